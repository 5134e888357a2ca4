#include "archive/matchform.h"
#include "core/safefile.h"
#include "evaluation/chartwindow.h"
#include "report/packreport.h"
#include "widgets/dialogs.h"
#include "widgets/formhelpers.h"

#include <QDir>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

TMatchForm::TMatchForm(TDialogs& dialogs, QWidget* parent) : QDialog(parent), FDialogs(dialogs)
{
    setWindowTitle(QStringLiteral("Pack zusammenstellen"));
    setAccessibleName(windowTitle());
    auto* layout = new QVBoxLayout(this);
    ZellenLabel = new QLabel(this);
    ZellenLabel->setAccessibleName(QStringLiteral("Gewählte Zellen"));
    layout->addWidget(ZellenLabel);

    auto* settings = new QHBoxLayout;
    layout->addLayout(settings);
    SSpin = new QSpinBox(this);
    SSpin->setRange(1, 1000);
    SSpin->setValue(13);
    SSpin->setSuffix(QStringLiteral(" S"));
    Describe(SSpin, QStringLiteral("Gruppen in Reihe (S)"));
    PSpin = new QSpinBox(this);
    PSpin->setRange(1, 1000);
    PSpin->setValue(4);
    PSpin->setSuffix(QStringLiteral(" P"));
    Describe(PSpin, QStringLiteral("Zellen je Gruppe parallel (P)"));
    GewichtSlider = new QSlider(Qt::Horizontal, this);
    GewichtSlider->setRange(0, 100);
    GewichtSlider->setValue(20);
    GewichtSlider->setPageStep(10);
    Describe(GewichtSlider, QStringLiteral("Gewicht des Innenwiderstands in Prozent"),
             QStringLiteral("0: nur Kapazität; 100: nur Innenwiderstand (wo jede Zelle einen hat)"));
    auto* sLabel = new QLabel(QStringLiteral("&Reihe:"), this);
    sLabel->setBuddy(SSpin);
    auto* pLabel = new QLabel(QStringLiteral("&Parallel:"), this);
    pLabel->setBuddy(PSpin);
    auto* wLabel = new QLabel(QStringLiteral("&Gewicht Innenwiderstand:"), this);
    wLabel->setBuddy(GewichtSlider);
    ZuordnenButton = new QPushButton(QStringLiteral("&Zuordnen"), this);
    Describe(ZuordnenButton, QStringLiteral("Zuordnen"));
    ZuordnenButton->setDefault(true);
    settings->addWidget(sLabel);
    settings->addWidget(SSpin);
    settings->addWidget(pLabel);
    settings->addWidget(PSpin);
    settings->addWidget(wLabel);
    settings->addWidget(GewichtSlider, 1);
    settings->addWidget(ZuordnenButton);

    GruppenTable = new QTableWidget(0, 5, this);
    GruppenTable->setHorizontalHeaderLabels({QStringLiteral("Gruppe"), QStringLiteral("Zellen"),
                                             QStringLiteral("Kapazität Ah"), QStringLiteral("Abweichung"),
                                             QStringLiteral("Ri mΩ (parallel)")});
    GruppenTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    GruppenTable->verticalHeader()->hide();
    GruppenTable->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    GruppenTable->setTabKeyNavigation(false);
    Describe(GruppenTable, QStringLiteral("Gruppen des Packs"));
    layout->addWidget(GruppenTable, 1);

    StreuungLabel = new QLabel(this);
    StreuungLabel->setAccessibleName(QStringLiteral("Streuung"));
    StreuungLabel->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    layout->addWidget(StreuungLabel);
    SchrankeLabel = new QLabel(this);
    SchrankeLabel->setWordWrap(true);
    SchrankeLabel->setAccessibleName(QStringLiteral("Untere Schranke"));
    layout->addWidget(SchrankeLabel);

    auto* buttons = new QHBoxLayout;
    layout->addLayout(buttons);
    buttons->addStretch(1);
    CsvButton = new QPushButton(QStringLiteral("&CSV speichern..."), this);
    Describe(CsvButton, QStringLiteral("CSV speichern"), QStringLiteral("Speichert die Zuordnung als CSV-Datei"));
    CsvButton->setEnabled(false);
    buttons->addWidget(CsvButton);
    PdfButton = new QPushButton(QStringLiteral("Als P&DF speichern..."), this);
    Describe(PdfButton, QStringLiteral("Als PDF speichern"),
             QStringLiteral("Speichert den Packbericht: Gruppen, Streuung und jede Zelle mit ihrer Klasse"));
    PdfButton->setEnabled(false);
    buttons->addWidget(PdfButton);
    auto* close = new QPushButton(QStringLiteral("Schließen"), this);
    Describe(close, QStringLiteral("Schließen"));
    buttons->addWidget(close);

    ConnectGuarded(ZuordnenButton, &QPushButton::clicked, this, FDialogs, &TMatchForm::ZuordnenButtonClick);
    ConnectGuarded(CsvButton, &QPushButton::clicked, this, FDialogs, &TMatchForm::CsvButtonClick);
    ConnectGuarded(PdfButton, &QPushButton::clicked, this, FDialogs, &TMatchForm::PdfButtonClick);
    connect(close, &QPushButton::clicked, this, &QDialog::close);
    resize(820, 560);
}

void TMatchForm::SetCells(std::vector<TMatchCell> cells, const TGradeThresholds& thresholds)
{
    FCells = std::move(cells);
    FThresholds = thresholds;
    FResult = TMatchResult();
    GruppenTable->setRowCount(0);
    CsvButton->setEnabled(false);
    PdfButton->setEnabled(false);
    StreuungLabel->clear();
    SchrankeLabel->clear();
    const auto withR =
        std::count_if(FCells.begin(), FCells.end(), [](const TMatchCell& c) { return c.Resistance > 0; });
    ZellenLabel->setText(
        QStringLiteral("%1 Zellen gewählt, %2 davon mit Innenwiderstand.").arg(FCells.size()).arg(withR));
}

void TMatchForm::ZuordnenButtonClick()
{
    TMatchOptions options;
    options.S = SSpin->value();
    options.P = PSpin->value();
    options.ResistanceWeight = GewichtSlider->value() / 100.0;
    FResult = MatchCells(FCells, options);
    if (!FResult.Valid) {
        CsvButton->setEnabled(false);
        PdfButton->setEnabled(false);
        GruppenTable->setRowCount(0);
        FDialogs.error(this, QStringLiteral("Pack zusammenstellen"), FResult.Error);
        return;
    }
    ShowResult();
}

void TMatchForm::ShowResult()
{
    const TMatchResult& r = FResult;
    GruppenTable->setRowCount(int(r.Groups.size()));
    for (int g = 0; g < int(r.Groups.size()); ++g) {
        const QStringList texts = PackGroupTexts(FCells, r, g);
        for (int col = 0; col < texts.size(); ++col) {
            auto* item = new QTableWidgetItem(texts[col]);
            if (col != 1)
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            GruppenTable->setItem(g, col, item);
        }
    }
    GruppenTable->resizeColumnToContents(0);
    GruppenTable->resizeColumnToContents(2);
    GruppenTable->resizeColumnToContents(3);
    StreuungLabel->setText(PackSpreadText(r, FThresholds));
    SchrankeLabel->setText(PackBoundText(r));
    CsvButton->setEnabled(true);
    PdfButton->setEnabled(true);
}

// Exports the stored result, not the current settings. The check for a valid result has to come
// first, because the proposed name reads the first group.
void TMatchForm::CsvButtonClick()
{
    if (!FResult.Valid)
        return;
    // S and P come from the result, so moving the spin boxes after matching doesn't change the
    // name: 13 groups of 4 give "Pack_13S4P.csv".
    const QString proposal =
        QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation))
            .filePath(
                QStringLiteral("Pack_%1S%2P.csv").arg(FResult.Groups.size()).arg(FResult.Groups.front().Cells.size()));
    const QString file =
        FDialogs.saveFileName(this, QStringLiteral("Zuordnung als CSV speichern"), proposal,
                              QStringLiteral("CSV-Dateien (*.csv);;alle Dateien (*.*)"), QStringLiteral("csv"));
    // No file name was chosen, so nothing is written.
    if (file.isEmpty())
        return;
    WriteFileAtomically(file, MatchCsv(FCells, FResult));
}

void TMatchForm::PdfButtonClick()
{
    if (!FResult.Valid)
        return;
    const QString proposal =
        QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation))
            .filePath(
                QStringLiteral("Pack_%1S%2P.pdf").arg(FResult.Groups.size()).arg(FResult.Groups.front().Cells.size()));
    const QString file = FDialogs.saveFileName(this, QStringLiteral("Packbericht als PDF speichern"), proposal,
                                               QStringLiteral("PDF-Dokument (*.pdf)"), QStringLiteral("pdf"));
    if (file.isEmpty())
        return;
    Charts().WritePackReport(FCells, FResult, FThresholds, file);
}
