#include "mainwindow/stationsform.h"
#include "station/stationsmodel.h"
#include "widgets/dialogs.h"
#include <QAbstractButton>
#include <QAction>
#include <QHeaderView>
#include <QInputDialog>
#include <QItemSelectionModel>
#include <QSerialPortInfo>
#include <QTableView>
#include <QToolBar>
#include <QToolButton>

namespace {
QString AskPortWithList(QWidget* parent, const QStringList& inUse)
{
    QStringList ports;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts())
        if (!inUse.contains(info.portName()) && !inUse.contains(info.systemLocation()))
            ports << info.systemLocation();
    bool ok = false;
    const QString port =
        QInputDialog::getItem(parent, QStringLiteral("Tester hinzufügen"),
                              QStringLiteral("Schnittstelle des weiteren Testers:"), ports, 0, true, &ok);
    return ok ? port.trimmed() : QString();
}
} // namespace

TStationsForm::TStationsForm(TStationsModel& model, TDialogs& dialogs, QWidget* parent)
    : QMainWindow(parent), FModel(model), FDialogs(dialogs)
{
    setWindowTitle(QStringLiteral("LT604 - Übersicht der Tester"));
    AskPort = AskPortWithList;

    auto* bar = new QToolBar(this);
    bar->setMovable(false);
    bar->setFloatable(false);
    bar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    bar->setAccessibleName(QStringLiteral("Werkzeugleiste"));
    addToolBar(Qt::TopToolBarArea, bar);
    auto action = [this, bar](const QString& text, const QKeySequence& keys, const QString& hint) {
        auto* a = new QAction(text, this);
        a->setShortcut(keys);
        a->setShortcutContext(Qt::WindowShortcut);
        a->setToolTip(QStringLiteral("%1 (%2)").arg(hint, keys.toString(QKeySequence::NativeText)));
        bar->addAction(a);
        if (auto* button = qobject_cast<QToolButton*>(bar->widgetForAction(a))) {
            button->setAccessibleName(text);
            button->setAccessibleDescription(hint);
            button->setFocusPolicy(Qt::TabFocus);
        }
        return a;
    };
    ShowTesterAction = action(QStringLiteral("Fenster zeigen"), QKeySequence(Qt::CTRL | Qt::Key_Return),
                              QStringLiteral("Das Fenster des gewählten Testers nach vorn holen"));
    bar->addSeparator();
    AddTesterAction = action(QStringLiteral("Tester hinzufügen…"), QKeySequence(Qt::CTRL | Qt::Key_N),
                             QStringLiteral("Einen weiteren Tester an einer anderen Schnittstelle anschließen"));
    RemoveTesterAction = action(QStringLiteral("Tester entfernen"), QKeySequence(Qt::CTRL | Qt::Key_Delete),
                                QStringLiteral("Den gewählten Tester vom Prüfplatz nehmen (sein Test läuft im "
                                               "Tester weiter)"));

    TesterTable = new QTableView(this);
    TesterTable->setModel(&model);
    TesterTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    TesterTable->setSelectionMode(QAbstractItemView::SingleSelection);
    TesterTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    TesterTable->setTabKeyNavigation(false); // Tab leaves the table for the toolbar
    TesterTable->verticalHeader()->hide();
    TesterTable->setWordWrap(false);
    // One tester at a time: the corner's "select all" has nothing to do.
    TesterTable->setCornerButtonEnabled(false);
    if (auto* corner = TesterTable->findChild<QAbstractButton*>())
        corner->setAccessibleName(QStringLiteral("Alle Tester"));
    TesterTable->horizontalHeader()->setSectionResizeMode(TStationsModel::Port, QHeaderView::ResizeToContents);
    // The state's longest text fits from the start: the column never jumps with the state.
    TesterTable->horizontalHeader()->resizeSection(
        TStationsModel::State,
        TesterTable->fontMetrics().horizontalAdvance(QStringLiteral("LT604 antwortet nicht...")) + 16);
    TesterTable->horizontalHeader()->setStretchLastSection(true);
    TesterTable->setAccessibleName(QStringLiteral("Tester am Prüfplatz"));
    TesterTable->setAccessibleDescription(
        QStringLiteral("Ein Tester je Zeile; Eingabe oder Doppelklick holt sein Fenster nach vorn"));
    setCentralWidget(TesterTable);
    // Every column at a glance, the reason of the last end included.
    resize(1120, 220);

    connect(TesterTable, &QTableView::activated, this, [this](const QModelIndex& index) {
        if (const int number = FModel.NumberAt(index.row()))
            emit ShowRequested(number);
    });
    // One click on the port brings the window up, as a link would.
    connect(TesterTable, &QTableView::clicked, this, [this](const QModelIndex& index) {
        if (index.column() == TStationsModel::Port)
            if (const int number = FModel.NumberAt(index.row()))
                emit ShowRequested(number);
    });
    ConnectGuarded(AddTesterAction, &QAction::triggered, this, FDialogs, &TStationsForm::AddTesterActionClick);
    ConnectGuarded(RemoveTesterAction, &QAction::triggered, this, FDialogs, &TStationsForm::RemoveTesterActionClick);
    ConnectGuarded(ShowTesterAction, &QAction::triggered, this, FDialogs, &TStationsForm::ShowTesterActionClick);
    connect(TesterTable->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this] { UpdateActions(); });
    connect(&model, &QAbstractItemModel::rowsInserted, this, [this] {
        // The keyboard always has a row to act on.
        if (!TesterTable->currentIndex().isValid())
            TesterTable->setCurrentIndex(FModel.index(0, 0));
        UpdateActions();
    });
    connect(&model, &QAbstractItemModel::rowsRemoved, this, [this] { UpdateActions(); });
    UpdateActions();
}

int TStationsForm::SelectedNumber() const
{
    const QModelIndex current = TesterTable->currentIndex();
    return current.isValid() ? FModel.NumberAt(current.row()) : 0;
}

void TStationsForm::UpdateActions()
{
    const int number = SelectedNumber();
    ShowTesterAction->setEnabled(number != 0);
    // The first tester is the program's own: it stays.
    RemoveTesterAction->setEnabled(number > 1);
}

void TStationsForm::ShowTesterActionClick()
{
    if (const int number = SelectedNumber())
        emit ShowRequested(number);
}

void TStationsForm::AddTesterActionClick()
{
    QStringList inUse;
    for (int row = 0; row < FModel.rowCount(); ++row)
        inUse << FModel.PortOf(FModel.NumberAt(row));
    const QString port = AskPort ? AskPort(this, inUse) : QString();
    if (port.isEmpty())
        return;
    if (inUse.contains(port)) {
        FDialogs.report(this, QStringLiteral("An der Schnittstelle %1 ist schon ein Tester.").arg(port));
        return;
    }
    emit AddRequested(port);
}

void TStationsForm::RemoveTesterActionClick()
{
    const int number = SelectedNumber();
    if (number <= 1)
        return;
    if (!FDialogs.ask(this, QStringLiteral("Tester an %1\r\nvom Prüfplatz nehmen?").arg(FModel.PortOf(number))))
        return;
    emit RemoveRequested(number);
}
