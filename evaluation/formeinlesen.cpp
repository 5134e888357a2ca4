#include "evaluation/formeinlesen.h"

#include "archive/archive.h"

#include "core/errors.h"
#include "evaluation/chartexport.h"
#include "evaluation/chartitems.h"
#include "evaluation/chartpicture.h"
#include "evaluation/comparetable.h"
#include "evaluation/resulttext.h"
#include "evaluation/xlsxexport.h"
#include "files/csvexport.h"
#include "report/testreport.h"
#include "widgets/dialogs.h"

#include <QButtonGroup>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QRadioButton>
#include <QScopeGuard>
#include <QSettings>
#include <QShortcut>
#include <QStatusBar>
#include <QToolButton>
#include <qcustomplot.h>

#include <algorithm>

namespace {

// Design sizes of the window (client area) and its controls.
constexpr int DesignWidth = 950;
constexpr int DesignHeight = 635;
constexpr int StatusBarHeight = 23;
constexpr int VergleichButtonWidth = 80;
// "Live" above "CSV" in one column: the controls on the left take no more room than the
// X-axis choice on the right, so the centred legend between them keeps its space.
constexpr int SmallButtonWidth = 64;
constexpr int PdfButtonWidth = 56;
constexpr int MemoLeft = 62 + VergleichButtonWidth + 6 + SmallButtonWidth + 6 + PdfButtonWidth + 6;

// Picture of the comment button: a sheet with a pencil.
QIcon CommentIcon()
{
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::darkGray, 1));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(4.5, 3.5, 18, 24));
    p.setPen(QPen(QColor(90, 90, 90), 1));
    // Four text lines at y = 9, 13, 17 and 21. The added half pixel puts a line one pixel wide
    // onto one pixel row; on whole coordinates antialiasing would smear it over two.
    for (int y = 9; y <= 21; y += 4)
        p.drawLine(QPointF(8, y + 0.5), QPointF(19, y + 0.5));
    p.setPen(QPen(QColor(30, 60, 160), 4, Qt::SolidLine, Qt::FlatCap));
    p.drawLine(QPointF(28, 8), QPointF(15, 25));
    p.setPen(QPen(QColor(230, 170, 60), 4, Qt::SolidLine, Qt::FlatCap));
    // Drawn after the blue shaft, since the tip has to cover its lower end.
    p.drawLine(QPointF(16.2, 23.4), QPointF(14.4, 25.8));
    return QIcon(pixmap);
}

// A web address ending in .dat is refused, because only a local file has a path that can be
// opened. The case of the ending does not matter.
bool IsDatFile(const QUrl& url)
{
    return url.isLocalFile() && url.toLocalFile().endsWith(QStringLiteral(".dat"), Qt::CaseInsensitive);
}

int ReadIniInteger(QSettings& ini, const QString& key, int fallback)
{
    // A missing key yields the fallback through value(), and a text that is no integer yields it
    // through ok. Without the second test, "abc" would count as 0.
    bool ok = false;
    const int value = ini.value(key, fallback).toInt(&ok);
    return ok ? value : fallback;
}

} // namespace

// ---------------------------------------------------------------------------------------
// Creation

TFormEinlesen::TFormEinlesen(QSettings& iniFile, TDialogs& dialogs, QWidget* parent)
    : TChartWindow(parent, Qt::Window), FIniFile(iniFile), FDialogs(dialogs)
{
    setWindowTitle(QStringLiteral("Einlesen"));
    resize(DesignWidth, DesignHeight);

    FView = std::make_unique<TChartView>(FModel, this);
    Chart = FView->Plot();
    Chart_U = FView->Chart_U;
    Chart_I = FView->Chart_I;
    Chart_P = FView->Chart_P;
    Chart_Ah_U = FView->Chart_Ah_U;
    Chart_Unenn = FView->Chart_Unenn;
    Chart_Umin = FView->Chart_Umin;
    Chart_Wh_U = FView->Chart_Wh_U;
    Chart_Ri = FView->Chart_Ri;
    connect(FView.get(), &TChartView::Message, this, &TFormEinlesen::SetStatusText);

    CreateControls();
    ConnectControls();
    FormCreate();
    LayoutControls();
}

void TFormEinlesen::CreateControls()
{
    // The X-axis choice, the comment button and memo lie over the chart's lower edge.
    XAchseRadioGroup = new QGroupBox(QStringLiteral(" X-Achse "), this);
    auto* radioLayout = new QHBoxLayout(XAchseRadioGroup);
    radioLayout->setContentsMargins(6, 0, 6, 2);
    XAchseButtons = new QButtonGroup(this);
    const QStringList items = {QStringLiteral("Zeit"), QStringLiteral("Ah"), QStringLiteral("Wh"),
                               QStringLiteral("&Ri")};
    for (int i = 0; i < items.size(); ++i) {
        auto* button = new QRadioButton(items[i], XAchseRadioGroup);
        XAchseButtons->addButton(button, i);
        radioLayout->addWidget(button);
    }
    XAchseButtons->button(XAchseRi)->setToolTip(QStringLiteral("Innenwiderstand über der entnommenen Kapazität"));
    XAchseButtons->button(XAchseRi)->setAccessibleDescription(XAchseButtons->button(XAchseRi)->toolTip());
    XAchseButtons->button(0)->setChecked(true);
    XAchseRadioGroup->setPalette(ChartControlPalette());

    // Comparison of several files and the extra curves: one button with its menu beside
    // the comment button, clear of the legend and the axis title.
    VergleichButton = new QToolButton(this);
    VergleichButton->setText(QStringLiteral("&Vergleich"));
    VergleichButton->setToolTip(QStringLiteral("Dateien vergleichen, normierte Ansicht, Strom und Leistung"));
    VergleichButton->setAccessibleName(QStringLiteral("Vergleich"));
    VergleichButton->setAccessibleDescription(VergleichButton->toolTip());
    VergleichButton->setPopupMode(QToolButton::InstantPopup);
    auto* menu = new QMenu(VergleichButton);
    VergleichAddAction = menu->addAction(QStringLiteral("&Datei zum Vergleich hinzufügen..."));
    menu->addSeparator();
    NormiertAction = menu->addAction(QStringLiteral("&Normiert: Spannung je Zelle, Kapazität in %"));
    StromAction = menu->addAction(QStringLiteral("&Strom zeigen"));
    LeistungAction = menu->addAction(QStringLiteral("&Leistung zeigen"));
    for (QAction* action : {NormiertAction, StromAction, LeistungAction})
        action->setCheckable(true);
    menu->addSeparator();
    VergleichClearAction = menu->addAction(QStringLiteral("&Alle Vergleichsdateien entfernen"));
    VergleichClearAction->setEnabled(false);
    VergleichButton->setMenu(menu);

    // Follow mode: the recording of a running test grows in the chart.
    LiveButton = new QToolButton(this);
    LiveButton->setText(QStringLiteral("&Live"));
    LiveButton->setCheckable(true);
    LiveButton->setToolTip(QStringLiteral("Dem laufenden Test folgen: die Kurve wächst mit jedem Messwert"));
    LiveButton->setAccessibleName(QStringLiteral("Laufendem Test folgen"));
    LiveButton->setAccessibleDescription(LiveButton->toolTip());
    LiveButton->setEnabled(false);

    // The rows for a spreadsheet; German form unless the menu says otherwise.
    CsvButton = new QToolButton(this);
    CsvButton->setText(QStringLiteral("&CSV"));
    CsvButton->setToolTip(QStringLiteral("Messwerte als CSV-Tabelle speichern..."));
    CsvButton->setAccessibleName(CsvButton->toolTip());
    CsvButton->setPopupMode(QToolButton::MenuButtonPopup);
    auto* csvMenu = new QMenu(CsvButton);
    CsvInternationalAction = csvMenu->addAction(
        QStringLiteral("&Internationale Form: \",\" trennt die Spalten, \".\" ist das Dezimalzeichen"));
    CsvInternationalAction->setCheckable(true);
    XlsxAction = csvMenu->addAction(QStringLiteral("Als &Excel-Mappe (.xlsx)…"));
    CsvButton->setMenu(csvMenu);
    CsvButton->setEnabled(false);

    // The test report of the loaded file, one A4 page.
    PdfButton = new QToolButton(this);
    PdfButton->setText(QStringLiteral("PDF"));
    PdfButton->setToolTip(QStringLiteral("Testbericht als PDF speichern... (Strg+P)"));
    PdfButton->setAccessibleName(QStringLiteral("Testbericht als PDF speichern"));
    PdfButton->setAccessibleDescription(PdfButton->toolTip());
    PdfButton->setPopupMode(QToolButton::MenuButtonPopup);
    auto* pdfMenu = new QMenu(PdfButton);
    DruckenAction = pdfMenu->addAction(QStringLiteral("Testbericht &drucken..."));
    DruckenAction->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_P));
    DruckenAction->setShortcutContext(Qt::WindowShortcut);
    DruckenAction->setEnabled(false);
    addAction(DruckenAction); // its shortcut works while the menu is closed
    PdfButton->setMenu(pdfMenu);
    PdfButton->setEnabled(false);
    ChoosePrinter = [](QPrinter& printer, QWidget* parent) {
        QPrintDialog dialog(&printer, parent);
        dialog.setWindowTitle(QStringLiteral("Testbericht drucken"));
        return dialog.exec() == QDialog::Accepted;
    };
    auto* pdfShortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_P), this);
    pdfShortcut->setContext(Qt::WindowShortcut);
    connect(pdfShortcut, &QShortcut::activated, PdfButton, [this] {
        if (PdfButton->isEnabled())
            PdfButton->click();
    });

    // The menu text without its mnemonic names the loaded file's button in the table.
    VergleichTable = new TCompareTable(VergleichClearAction->iconText(), this);
    setAcceptDrops(true);

    BitBtn1 = new QToolButton(this);
    BitBtn1->setToolTip(QStringLiteral("Kommentar eingeben/ändern..."));
    BitBtn1->setIcon(CommentIcon());
    BitBtn1->setIconSize(QSize(32, 32));
    BitBtn1->setAccessibleName(BitBtn1->toolTip());
    for (QWidget* control : std::initializer_list<QWidget*>{BitBtn1, VergleichButton, LiveButton, CsvButton, PdfButton})
        control->setPalette(ChartControlPalette());
    Memo = new QPlainTextEdit(this);
    Memo->setAccessibleName(QStringLiteral("Kommentar"));
    Memo->hide();

    StatusBar = new QStatusBar(this);
    StatusBar->setSizeGripEnabled(false);
    FStatusLabel = new QLabel(StatusBar);
    QFont bold = FStatusLabel->font();
    bold.setBold(true);
    FStatusLabel->setFont(bold);
    StatusBar->addWidget(FStatusLabel, 1);

    // The controls over the chart's lower edge never overlap: the window is not made smaller
    // than they need side by side.
    setMinimumSize(MemoLeft + 100 + 6 + std::max(136, XAchseRadioGroup->sizeHint().width()) + 25, 400);
}

void TFormEinlesen::ConnectControls()
{
    // Handlers, all in one place.
    // React to the change of state, whatever caused it: a click, a key or an accessibility
    // "toggle" action (which emits no click).
    // A click on the item already chosen changes no state and still sets the axes up anew
    // (a click that changes the item runs the handler twice, which changes nothing more).
    connect(XAchseButtons, &QButtonGroup::idToggled, this, [this](int, bool checked) {
        if (checked)
            RunGuarded(this, FDialogs, [this] { XAchseRadioGroupClick(); });
    });
    connect(XAchseButtons, &QButtonGroup::idClicked, this,
            [this](int) { RunGuarded(this, FDialogs, [this] { XAchseRadioGroupClick(); }); });
    ConnectGuarded(VergleichAddAction, &QAction::triggered, this, FDialogs, &TFormEinlesen::VergleichAddActionExecute);
    ConnectGuarded(VergleichClearAction, &QAction::triggered, this, FDialogs,
                   &TFormEinlesen::VergleichClearActionExecute);
    ConnectGuarded(NormiertAction, &QAction::toggled, this, FDialogs, &TFormEinlesen::NormiertActionChange);
    ConnectGuarded(StromAction, &QAction::toggled, this, FDialogs, &TFormEinlesen::StromActionChange);
    ConnectGuarded(LeistungAction, &QAction::toggled, this, FDialogs, &TFormEinlesen::LeistungActionChange);
    ConnectGuarded(LiveButton, &QToolButton::toggled, this, FDialogs, &TFormEinlesen::LiveButtonToggle);
    ConnectGuarded(CsvButton, &QToolButton::clicked, this, FDialogs, &TFormEinlesen::CsvButtonClick);
    ConnectGuarded(XlsxAction, &QAction::triggered, this, FDialogs, &TFormEinlesen::XlsxActionExecute);
    ConnectGuarded(PdfButton, &QToolButton::clicked, this, FDialogs, &TFormEinlesen::PdfButtonClick);
    ConnectGuarded(DruckenAction, &QAction::triggered, this, FDialogs, &TFormEinlesen::DruckenActionExecute);
    connect(BitBtn1, &QToolButton::clicked, this, &TFormEinlesen::BitBtn1Click);
    connect(Chart, &QCustomPlot::mousePress, this, &TFormEinlesen::ChartMouseDown);
    connect(Chart, &QCustomPlot::mouseMove, this, &TFormEinlesen::ChartMouseMove);
    connect(Chart, &QCustomPlot::mouseWheel, this, &TFormEinlesen::ChartMouseWheel);
    // The table's buttons, after their click has been handled.
    connect(VergleichTable, &TCompareTable::ClearRequested, this,
            [this] { RunGuarded(this, FDialogs, [this] { ClearCompareFiles(); }); });
    connect(VergleichTable, &TCompareTable::RemoveRequested, this,
            [this](int index) { RunGuarded(this, FDialogs, [this, index] { RemoveCompareFile(index); }); });
}

TFormEinlesen::~TFormEinlesen() = default;

void TFormEinlesen::FormCreate()
{
    FView->SetResultBox(true, 5, -200);
}

// ---------------------------------------------------------------------------------------
// Window place and controls

bool TFormEinlesen::event(QEvent* e)
{
    if (e->type() == QEvent::WindowActivate)
        FormActivate();
    return QWidget::event(e);
}

// Runs at every activation, not just the first, and puts the window back to the stored place.
// Missing or unreadable entries give the corner 0, 0 and the design size, each value on its own.
void TFormEinlesen::FormActivate()
{
    const int left = ReadIniInteger(FIniFile, QStringLiteral("Chart/Left"), 0);
    const int top = ReadIniInteger(FIniFile, QStringLiteral("Chart/Top"), 0);
    const int width = ReadIniInteger(FIniFile, QStringLiteral("Chart/Width"), DesignWidth);
    const int height = ReadIniInteger(FIniFile, QStringLiteral("Chart/Height"), DesignHeight);
    move(left, top);
    resize(width, height);
}

// Pairs with FormActivate. x() and y() include the window frame just as move() does, and width()
// and height() leave it out just as resize() does, so the window does not creep from one session
// to the next.
void TFormEinlesen::FormDestroy()
{
    FIniFile.setValue(QStringLiteral("Chart/Left"), x());
    FIniFile.setValue(QStringLiteral("Chart/Top"), y());
    FIniFile.setValue(QStringLiteral("Chart/Width"), width());
    FIniFile.setValue(QStringLiteral("Chart/Height"), height());
}

void TFormEinlesen::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    LayoutControls();
}

void TFormEinlesen::LayoutControls()
{
    // The chart fills the window above the status bar; the other controls keep their
    // distance to the left or right and to the bottom edge as designed.
    // The table of compared files, when there are any, lies between chart and status bar.
    const int w = width();
    const int tableHeight = FModel.CompareCount() == 0 ? 0 : VergleichTable->WantedHeight();
    const int chartHeight = std::max(0, height() - StatusBarHeight - tableHeight);
    Chart->setGeometry(0, 0, w, chartHeight);
    VergleichTable->setGeometry(0, chartHeight, w, tableHeight);
    VergleichTable->setVisible(tableHeight > 0);
    StatusBar->setGeometry(0, chartHeight + tableHeight, w, StatusBarHeight);
    // The radio group grows where the style's texts need more than the design size.
    const QSize hint = XAchseRadioGroup->sizeHint();
    const int groupWidth = std::max(136, hint.width());
    const int groupHeight = std::max(48, hint.height());
    const int groupLeft = w - 25 - groupWidth;
    XAchseRadioGroup->setGeometry(groupLeft, chartHeight - 4 - groupHeight, groupWidth, groupHeight);
    BitBtn1->setGeometry(7, chartHeight - 2 - 46, 48, 46);
    VergleichButton->setGeometry(62, chartHeight - 2 - 46, VergleichButtonWidth, 46);
    const int smallLeft = 62 + VergleichButtonWidth + 6;
    LiveButton->setGeometry(smallLeft, chartHeight - 2 - 46, SmallButtonWidth, 22);
    CsvButton->setGeometry(smallLeft, chartHeight - 2 - 22, SmallButtonWidth, 22);
    PdfButton->setGeometry(smallLeft + SmallButtonWidth + 6, chartHeight - 2 - 22, PdfButtonWidth, 22);
    Memo->setGeometry(MemoLeft, chartHeight - 2 - 46, std::max(0, std::min(656, groupLeft - 6 - MemoLeft)), 46);
}

QString TFormEinlesen::StatusText() const
{
    return FStatusLabel ? FStatusLabel->text() : QString();
}

QStringList TFormEinlesen::TitleText() const
{
    return FView->TitleText();
}

QStringList TFormEinlesen::FootText() const
{
    return FView->FootText();
}

int TFormEinlesen::XAchseItem() const
{
    return XAchseButtons->checkedId();
}

QPoint TFormEinlesen::ResultBoxCorner() const
{
    return FView->ResultBoxCorner();
}

QSize TFormEinlesen::ResultBoxSize() const
{
    return FView->ResultBoxSize();
}

QStringList TFormEinlesen::ResultBoxLines() const
{
    return FView->ResultBoxLines();
}

// ---------------------------------------------------------------------------------------
// Loading

void TFormEinlesen::LoadFile(const QString& fileName)
{
    ReadIntoChart(fileName, true);
    // Comes after the reading, so a file that fails to load leaves follow mode running. The signal
    // goes out last, when the new file is fully shown.
    StopFollowing();
    emit FileLoaded(fileName);
}

void TFormEinlesen::ReadIntoChart(const QString& fileName, bool needRows)
{
    // The file is read whole before anything changes, so that a file that cannot be read
    // leaves the chart, the parameters and the proposed picture name as they were.
    TChartFile file = ReadChartFile(fileName, FModel.HeaderStart(), needRows);
    // No read-out against a chart being filled.
    FCrosshairEnabled = false;
    FView->HideCrosshair();
    FModel.SetLoaded(std::move(file));
    UpdateCompareTable();
    FPictureFileName = ForcePngExtension(fileName);
    CsvButton->setEnabled(true);
    PdfButton->setEnabled(true);
    DruckenAction->setEnabled(true);
    SetStatusText(QString());
    FView->ShowLoaded();
    FCrosshairEnabled = true;
}

// ---------------------------------------------------------------------------------------
// CSV table

void TFormEinlesen::CsvButtonClick()
{
    if (!FModel.HasFile())
        return;
    const QString name =
        SaveRowsAsCsv(FDialogs, this, FModel.Loaded().Path, FModel.Loaded().Rows,
                      CsvInternationalAction->isChecked() ? TCsvStyle::International : TCsvStyle::German);
    if (!name.isEmpty())
        SetStatusText(QStringLiteral("Gespeichert: %1").arg(QDir::toNativeSeparators(name)));
}

// The file as an Excel workbook: numbers that stay numbers in a spreadsheet of any language.
// Written from the file itself (its header, rows and end), as the command line writes it.
void TFormEinlesen::XlsxActionExecute()
{
    if (!FModel.HasFile())
        return;
    const QFileInfo loaded(FModel.Loaded().Path);
    const QString proposal = loaded.dir().filePath(loaded.completeBaseName() + QStringLiteral(".xlsx"));
    const QString name = FDialogs.saveFileName(this, QStringLiteral("Messwerte als Excel-Mappe speichern..."), proposal,
                                               QStringLiteral("Excel-Mappe (*.xlsx)"), QStringLiteral("xlsx"));
    if (name.isEmpty())
        return;
    // A long test takes a few seconds (some 7 s a million rows).
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    const auto restore = qScopeGuard([] { QGuiApplication::restoreOverrideCursor(); });
    ExportXlsx(FModel.Loaded().Path, name);
    SetStatusText(QStringLiteral("Gespeichert: %1").arg(QDir::toNativeSeparators(name)));
}

// ---------------------------------------------------------------------------------------
// Test report

void TFormEinlesen::PdfButtonClick()
{
    if (!FModel.HasFile())
        return;
    const QString loadedFile = FModel.Loaded().Path;
    const QFileInfo loaded(loadedFile);
    const QString proposal = loaded.dir().filePath(loaded.completeBaseName() + QStringLiteral(".pdf"));
    const QString name = FDialogs.saveFileName(this, QStringLiteral("Testbericht als PDF speichern..."), proposal,
                                               QStringLiteral("PDF-Dokument (*.pdf)"), QStringLiteral("pdf"));
    if (name.isEmpty())
        return;
    WriteTestReport({loadedFile}, name, ReadGradeThresholds(FIniFile));
    SetStatusText(QStringLiteral("Gespeichert: %1").arg(QDir::toNativeSeparators(name)));
}

void TFormEinlesen::DruckenActionExecute()
{
    if (!FModel.HasFile())
        return;
    const QString loadedFile = FModel.Loaded().Path;
    const TTestReport report = ReadTestReport(loadedFile, ReadGradeThresholds(FIniFile));
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(QFileInfo(loadedFile).completeBaseName());
    if (!ChoosePrinter || !ChoosePrinter(printer, this))
        return;
    PrintTestReport({report}, printer);
    SetStatusText(QStringLiteral("Gedruckt: %1").arg(QFileInfo(loadedFile).fileName()));
}

// ---------------------------------------------------------------------------------------
// Following a running test

void TFormEinlesen::ShowFile(const QString& fileName)
{
    LoadFile(fileName);
    show();
    raise();
    activateWindow();
}

void TFormEinlesen::RecordingStarted(const QString& file)
{
    // FFollow decides what a message from the recording means, and this window only carries out
    // the returned step. The button is updated first, as StartFollowing goes on to press it.
    const TLiveFollow::TStep step = FFollow.RecordingStarted(file);
    UpdateLiveButton();
    if (step == TLiveFollow::TStep::ReadFile)
        StartFollowing();
}

void TFormEinlesen::RowRecorded(const QString& file, qsizetype index, const QString& line)
{
    switch (FFollow.RowRecorded(file, index, FModel.Loaded().Path, FModel.Loaded().Rows.size())) {
    case TLiveFollow::TStep::Nothing:
        break;
    case TLiveFollow::TStep::ReadFile:
        StartFollowing();
        break;
    case TLiveFollow::TStep::AppendRow:
        AppendRow(line);
        break;
    }
}

void TFormEinlesen::RecordingFinished(const QString& file)
{
    if (FFollow.RecordingFinished(file))
        UpdateLiveButton();
}

void TFormEinlesen::RecordingEndReason(const QString& file, const TTestEnd& end)
{
    if (FModel.SetEndReason(file, end.Reason))
        FView->UpdateResultBox();
}

bool TFormEinlesen::StartFollowing()
{
    // Set first: the button's toggle comes back here and finds the mode on.
    if (!FFollow.Start()) {
        StopFollowing();
        return false;
    }
    {
        const QSignalBlocker blocker(LiveButton);
        LiveButton->setChecked(true);
    }
    const QString liveFile = FFollow.File();
    // A range the user zoomed into the live file stays while it is read again.
    const auto zoomed = FModel.Loaded().Path == liveFile ? FView->ZoomedRange() : std::nullopt;
    try {
        ReadIntoChart(liveFile);
    } catch (const TUserError& e) {
        // Shown quietly: the next row tries again.
        SetStatusText(QString::fromStdString(e.what()));
        return true;
    }
    if (zoomed)
        FView->SetXRange(*zoomed);
    return true;
}

void TFormEinlesen::StopFollowing()
{
    FFollow.Stop();
    const QSignalBlocker blocker(LiveButton);
    LiveButton->setChecked(false);
}

void TFormEinlesen::LiveButtonToggle(bool checked)
{
    if (!checked) {
        StopFollowing();
        return;
    }
    if (!StartFollowing())
        SetStatusText(QStringLiteral("Es wird kein Test aufgezeichnet."));
}

void TFormEinlesen::UpdateLiveButton()
{
    // Used without a null test, so the recording's messages may go only to a window built with
    // controls. The button stays enabled after the test has ended, for showing the last recording.
    LiveButton->setEnabled(!FFollow.File().isEmpty());
    LiveButton->setToolTip(FFollow.Running()
                               ? QStringLiteral("Dem laufenden Test folgen: die Kurve wächst mit jedem Messwert")
                               : QStringLiteral("Die letzte Aufzeichnung des PCs zeigen"));
    LiveButton->setAccessibleDescription(LiveButton->toolTip());
}

void TFormEinlesen::AppendRow(const QString& line)
{
    if (!FModel.AppendRow(line.toStdString()))
        return;
    FView->SetSeriesSources();
    FView->UpdateTitle();
    FView->UpdateResultBox();
    if (FModel.CompareCount() > 0)
        UpdateCompareTable();
    FView->SetupAxesKeepingZoom();
}

bool TFormEinlesen::Normalised() const
{
    return NormiertAction->isChecked();
}

// ---------------------------------------------------------------------------------------
// What the chart shows

void TFormEinlesen::XAchseRadioGroupClick()
{
    FView->SetXAchse(XAchseItem());
    const QSignalBlocker blocker(StromAction);
    StromAction->setChecked(Chart_I->visible());
}

void TFormEinlesen::StromActionChange()
{
    FView->SetCurrentShown(StromAction->isChecked());
}

void TFormEinlesen::LeistungActionChange()
{
    FView->SetPowerShown(LeistungAction->isChecked());
}

void TFormEinlesen::NormiertActionChange()
{
    FView->SetNormalised(NormiertAction->isChecked());
    FView->SetSeriesSources();
    FView->UpdateLegend();
    FView->HideCrosshair();
    FView->SetupAxes();
}

// ---------------------------------------------------------------------------------------
// Mouse

void TFormEinlesen::ChartMouseDown(QMouseEvent* e)
{
    FView->ResultBoxPress(e->position().toPoint(), e->button());
}

void TFormEinlesen::ChartMouseMove(QMouseEvent* e)
{
    if (!FCrosshairEnabled)
        return;
    ChartToolsetDataPointCrosshairToolAfterMouseMove(FView->MoveCrosshair(e->position().x()));
}

void TFormEinlesen::ChartToolsetDataPointCrosshairToolAfterMouseMove(qsizetype index)
{
    SetStatusText(CrosshairText(FModel.Loaded().Rows, index));
}

void TFormEinlesen::SetStatusText(const QString& text)
{
    if (FStatusLabel)
        FStatusLabel->setText(text);
}

void TFormEinlesen::ChartMouseWheel(QWheelEvent* e)
{
    // The wheel zooms the X axis around the pointer, never beyond the computed extent.
    FView->ZoomAt(e->position().x(), e->angleDelta().y() / 120.0);
}

// ---------------------------------------------------------------------------------------
// Comment

void TFormEinlesen::BitBtn1Click()
{
    if (Memo->isHidden()) {
        Memo->show();
        Memo->raise();
        Memo->setFocus();
        return;
    }
    Memo->hide();
    const QString text = Memo->toPlainText();
    FView->SetFoot(text.isEmpty() ? QStringList() : text.split(u'\n'));
}

// ---------------------------------------------------------------------------------------
// Export

QSize TFormEinlesen::ChartSize()
{
    // The chart's place in the window as it is now, also while the window is hidden.
    LayoutControls();
    return Chart->size();
}

QImage TFormEinlesen::ChartImage()
{
    return FView->Picture(ChartSize());
}

QByteArray TFormEinlesen::ChartPngBytes()
{
    return ChartPictureToPng(ChartImage());
}

void TFormEinlesen::SaveChartPng(const QString& fileName)
{
    ::SaveChartPng(*FView, ChartSize(), fileName, FModel.Loaded().Path);
}

void TFormEinlesen::CopyChartToClipboard()
{
    ::CopyChartToClipboard(*FView, ChartSize());
}

// ---------------------------------------------------------------------------------------
// Comparison

QString TFormEinlesen::CompareFileName(int index) const
{
    const TChartFile* f = FModel.Compared(index);
    return f ? f->Name : QString();
}

void TFormEinlesen::CompareFilesChanged()
{
    FView->CompareFilesChanged();
    UpdateCompareTable();
    LayoutControls();
}

void TFormEinlesen::AddCompareFile(const QString& fileName)
{
    FModel.AddCompare(ReadChartFile(fileName)); // throws before anything changes
    CompareFilesChanged();
    FView->HideCrosshair();
    FView->SetupAxes();
}

void TFormEinlesen::RemoveCompareFile(int index)
{
    if (!FModel.RemoveCompare(index))
        return;
    CompareFilesChanged();
    FView->SetupAxes();
}

void TFormEinlesen::ClearCompareFiles()
{
    while (FModel.CompareCount() > 0)
        RemoveCompareFile(FModel.CompareCount() - 1);
}

void TFormEinlesen::VergleichAddActionExecute()
{
    const QString loaded = FModel.Loaded().Path;
    const QString dir = loaded.isEmpty() ? QString() : QFileInfo(loaded).absolutePath();
    const QString name = FDialogs.openFileName(this, QStringLiteral("Messwertdatei zum Vergleich hinzufügen..."), dir,
                                               QStringLiteral("LT604-Messwerte (*.dat)"), QStringLiteral("dat"));
    if (name.isEmpty())
        return;
    if (loaded.isEmpty())
        LoadFile(name);
    else
        AddCompareFile(name);
}

void TFormEinlesen::VergleichClearActionExecute()
{
    ClearCompareFiles();
}

void TFormEinlesen::UpdateCompareTable()
{
    VergleichClearAction->setEnabled(FModel.CompareCount() > 0);
    VergleichTable->Update(FModel);
}

QString TFormEinlesen::CompareTableText(int row, int column) const
{
    return VergleichTable->Text(row, column);
}

void TFormEinlesen::dragEnterEvent(QDragEnterEvent* e)
{
    const QList<QUrl> urls = e->mimeData()->urls();
    // One .dat file among the dragged ones is enough to accept; dropEvent passes over the rest.
    // Without acceptance here Qt sends no drop.
    if (std::any_of(urls.cbegin(), urls.cend(), IsDatFile))
        e->acceptProposedAction();
}

void TFormEinlesen::dropEvent(QDropEvent* e)
{
    // The first file dropped on an empty window is loaded, every further one compared.
    const QList<QUrl> urls = e->mimeData()->urls();
    for (const QUrl& url : urls) {
        if (!IsDatFile(url))
            continue;
        const QString name = url.toLocalFile();
        RunGuarded(this, FDialogs, [this, &name] {
            if (!FModel.HasFile())
                LoadFile(name);
            else
                AddCompareFile(name);
        });
    }
    e->acceptProposedAction();
}
