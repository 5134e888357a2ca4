#include "evaluation/comparetable.h"

#include "core/numberformat.h"
#include "evaluation/chartmodel.h"
#include "evaluation/chartview.h"

#include <QAbstractButton>
#include <QHeaderView>
#include <QToolButton>

namespace {

constexpr int RowHeight = 22;

// A file's button: a bold cross in its curve's colour on the chart's button face.
QToolButton* CrossButton(const QColor& colour)
{
    auto* button = new QToolButton;
    button->setText(QStringLiteral("\u2715"));
    QPalette pal = ChartControlPalette();
    pal.setColor(QPalette::ButtonText, colour);
    button->setPalette(pal);
    QFont bold = button->font();
    bold.setBold(true);
    button->setFont(bold);
    return button;
}

} // namespace

TCompareTable::TCompareTable(const QString& clearText, QWidget* parent)
    : QTableWidget(0, 6, parent), FClearText(clearText)
{
    setCornerButtonEnabled(false);
    if (auto* corner = findChild<QAbstractButton*>())
        corner->setAccessibleName(QStringLiteral("Alle Zeilen"));
    setHorizontalHeaderLabels({QString(), QStringLiteral("Test"), QStringLiteral("Kapazität"),
                               QStringLiteral("Energie"), QStringLiteral("Dauer"), QStringLiteral("Innenwiderstand")});
    setAccessibleName(QStringLiteral("Verglichene Dateien"));
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::NoSelection);
    verticalHeader()->hide();
    horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    verticalHeader()->setDefaultSectionSize(RowHeight);
    hide();
    // The compared files' names are written in their curves' colours, made for the white chart.
    setPalette(ChartControlPalette());
}

int TCompareTable::WantedHeight() const
{
    const int rows = std::min(5, rowCount());
    return horizontalHeader()->sizeHint().height() + rows * RowHeight + 2 * frameWidth();
}

void TCompareTable::Update(const TChartModel& model)
{
    setRowCount(0);
    if (model.CompareCount() == 0)
        return;
    for (int index = 0; index < model.FileCount(); ++index) {
        const TChartFile& f = model.File(index);
        const QColor colour = QColor::fromRgb(f.Colour);
        const int row = rowCount();
        insertRow(row);
        QToolButton* button = CrossButton(colour);
        if (index == 0) {
            // The loaded file's row: its button ends the comparison.
            button->setToolTip(FClearText);
            button->setAccessibleName(FClearText);
            connect(button, &QToolButton::clicked, this,
                    [this] { QMetaObject::invokeMethod(this, &TCompareTable::ClearRequested, Qt::QueuedConnection); });
        } else {
            button->setToolTip(QStringLiteral("Diese Datei aus dem Vergleich entfernen"));
            button->setAccessibleName(QStringLiteral("Entfernen: ") + f.Name);
            connect(button, &QToolButton::clicked, this, [this, button] {
                // The row of the button at the time of the click.
                for (int r = 1; r < rowCount(); ++r)
                    if (cellWidget(r, 0) == button) {
                        const int compareIndex = r - 1;
                        QMetaObject::invokeMethod(
                            this, [this, compareIndex] { emit RemoveRequested(compareIndex); }, Qt::QueuedConnection);
                        return;
                    }
            });
        }
        setCellWidget(row, 0, button);
        auto* nameItem = new QTableWidgetItem(f.Name);
        nameItem->setForeground(colour);
        setItem(row, 1, nameItem);
        setItem(row, 2, new QTableWidgetItem(FormatFixed(f.Stats.Ah_Max, 3) + QStringLiteral(" Ah")));
        setItem(row, 3, new QTableWidgetItem(FormatFixed(f.Stats.Wh_Max, 3) + QStringLiteral(" Wh")));
        setItem(row, 4, new QTableWidgetItem(FormatStorageTime(f.Stats.t_Max)));
        setItem(row, 5,
                new QTableWidgetItem(f.Innenwiderstand
                                         ? FormatFixed(*f.Innenwiderstand, 1) + QStringLiteral(" m") + QChar(0x03A9)
                                         : QStringLiteral("-")));
    }
}

QString TCompareTable::Text(int row, int column) const
{
    const QTableWidgetItem* it = item(row, column);
    return it ? it->text() : QString();
}
