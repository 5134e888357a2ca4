#include "evaluation/formeinlesen.h"
#include "core/safefile.h"

#include "archive/archiveform.h"
#include "core/errors.h"
#include "core/fileopen.h"
#include "core/numberformat.h"
#include "evaluation/chartitems.h"
#include "evaluation/chartpicture.h"
#include "evaluation/resistance.h"
#include "evaluation/resulttext.h"
#include "files/csvexport.h"
#include "report/testreport.h"
#include "widgets/dialogs.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPalette>
#include <QPlainTextEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QRadioButton>
#include <QSaveFile>
#include <QSettings>
#include <QShortcut>
#include <QStatusBar>
#include <QTableWidget>
#include <QToolButton>
#include <qcustomplot.h>

#include <cmath>
#include <cstdint>

namespace {

// Design sizes of the window (client area) and its controls.
constexpr int DesignWidth = 950;
constexpr int DesignHeight = 635;
constexpr int StatusBarHeight = 23;
constexpr int CrosshairRadius = 4; // pixels, horizontal distance only
constexpr int VergleichButtonWidth = 80;
// "Live" above "CSV" in one column: the controls on the left take no more room than the
// X-axis choice on the right, so the centred legend between them keeps its space.
constexpr int SmallButtonWidth = 64;
constexpr int PdfButtonWidth = 56;
constexpr int MemoLeft = 62 + VergleichButtonWidth + 6 + SmallButtonWidth + 6 + PdfButtonWidth + 6;

const QColor ButtonFace(240, 240, 240);
const QColor Blue = QColor::fromRgb(LoadedFileColour);
const QColor Orange(255, 128, 0);
const QColor Lime(0, 255, 0);
const QColor Green = QColor::fromRgb(NominalLineColour);
const QColor Red = QColor::fromRgb(EndVoltageLineColour);
const QColor Grey(128, 128, 128);
const QColor Purple(128, 0, 128);

const QString ModeLoadTest = QStringLiteral("Belastungstest");

// Longest text line that the chart draws. A header value can be up to a whole file line
// long; laying out a million characters would take seconds on every replot, and no
// window shows more than a few hundred characters of a line anyway.
constexpr qsizetype MaxShownLineLength = 300;

QStringList ShownLines(QStringList lines)
{
    for (QString& line : lines)
        if (line.size() > MaxShownLineLength)
            line = line.left(MaxShownLineLength - 1) + QChar(0x2026);
    return lines;
}

QFont ChartFont(int pixelSize, bool bold)
{
    QFont font(ChartFontFamily());
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}

// The controls that lie on the chart take its colours, black on white and button face,
// whatever the desktop's palette: on a dark desktop they would draw light text on the white chart.
QPalette ChartControlPalette()
{
    QPalette p(Qt::black, ButtonFace, Qt::white, QColor(160, 160, 160), QColor(200, 200, 200), Qt::black, Qt::white,
               Qt::white, Qt::white);
    p.setColor(QPalette::Highlight, QColor(0, 120, 215));
    p.setColor(QPalette::HighlightedText, Qt::white);
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, QColor(120, 120, 120));
    return p;
}

// A compared file's button in the table: a bold cross in its curve's colour on the chart's
// button face.
void SetCurveColour(QToolButton* button, const QColor& colour)
{
    QPalette pal = ChartControlPalette();
    pal.setColor(QPalette::ButtonText, colour);
    button->setPalette(pal);
    QFont bold = button->font();
    bold.setBold(true);
    button->setFont(bold);
}

QPen SeriesPen(const QColor& colour, int width, Qt::PenStyle style = Qt::SolidLine)
{
    QPen pen(colour, width, style);
    pen.setCapStyle(Qt::FlatCap);
    pen.setJoinStyle(Qt::RoundJoin);
    return pen;
}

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
    for (int y = 9; y <= 21; y += 4)
        p.drawLine(QPointF(8, y + 0.5), QPointF(19, y + 0.5));
    p.setPen(QPen(QColor(30, 60, 160), 4, Qt::SolidLine, Qt::FlatCap));
    p.drawLine(QPointF(28, 8), QPointF(15, 25));
    p.setPen(QPen(QColor(230, 170, 60), 4, Qt::SolidLine, Qt::FlatCap));
    p.drawLine(QPointF(16.2, 23.4), QPointF(14.4, 25.8));
    return QIcon(pixmap);
}

bool IsDatFile(const QUrl& url)
{
    return url.isLocalFile() && url.toLocalFile().endsWith(QStringLiteral(".dat"), Qt::CaseInsensitive);
}

// Header and rows of one file.
void ReadMeasurementFile(const QString& fileName, TParam& param, TChartRows& rows, TStatistics& stats)
{
    QFile file;
    OpenMeasurementFile(file, fileName);
    TDeviceLineReader reader(file, QDir::toNativeSeparators(fileName));
    ReadFileHeader(reader, param);
    ReadChartRows(reader, rows, stats);
    if (rows.size() == 0)
        ThrowNoMeasurements(fileName);
}

// The internal resistance of a stepped-load test (the two-step DC method), pack milliohms.
std::optional<double> LoadTestResistance(const TParam& param, const TChartRows& rows)
{
    if (param.Testmodus != ModeLoadTest)
        return std::nullopt;
    const std::optional<TDcResistance> r = DcResistance(rows, param.Zellen);
    return r ? std::optional<double>(r->Pack) : std::nullopt;
}

int ReadIniInteger(QSettings& ini, const QString& key, int fallback)
{
    bool ok = false;
    const int value = ini.value(key, fallback).toInt(&ok);
    return ok ? value : fallback;
}

} // namespace

QString ChartFontFamily()
{
    static const QString family = [] {
        const QStringList installed = QFontDatabase::families();
        for (const char* name : {"Arial Unicode MS", "Arial", "Liberation Sans", "DejaVu Sans"})
            if (installed.contains(QLatin1String(name)))
                return QString::fromLatin1(name);
        return QStringLiteral("Sans Serif");
    }();
    return family;
}

// ---------------------------------------------------------------------------------------
// Creation

TFormEinlesen::TFormEinlesen(QSettings& iniFile, TDialogs& dialogs, QWidget* parent, TUse use)
    : QWidget(parent, Qt::Window), FIniFile(iniFile), FDialogs(dialogs)
{
    setWindowTitle(QStringLiteral("Einlesen"));
    resize(DesignWidth, DesignHeight);

    Chart = new QCustomPlot(this);
    Chart->setBackground(Qt::white);
    Chart->setCursor(Qt::PointingHandCursor);
    Chart->setMouseTracking(true);
    Chart->setAutoAddPlottableToLegend(false);
    Chart->setAntialiasedElements(QCP::aePlottables | QCP::aeItems | QCP::aeLegendItems);
    Chart->setNotAntialiasedElements(QCP::aeGrid | QCP::aeAxes | QCP::aeSubGrid | QCP::aeZeroLine);
    Chart->setNoAntialiasingOnDrag(false);
    Chart->setPlottingHint(QCP::phCacheLabels, true);

    // Axes: both with grey grid lines, bold titles, marks 13 pixels high.
    const QFont markFont = ChartFont(13, false);
    const QFont titleFont = ChartFont(13, true);
    for (QCPAxis* axis : {Chart->xAxis, Chart->yAxis}) {
        axis->setTickLabelFont(markFont);
        axis->setLabelFont(titleFont);
        axis->grid()->setPen(QPen(Grey, 1, Qt::DotLine));
        axis->grid()->setSubGridVisible(false);
        axis->setSubTicks(false);
        axis->setTickLengthIn(0);
        axis->setTickLengthOut(4);
    }
    Chart->xAxis->setTickLabelPadding(0);
    Chart->yAxis->setLabel(QStringLiteral("Spannung in V"));
    Chart->xAxis->setLabel(QStringLiteral("Zeit in s"));

    FXTicker.reset(new TNiceStepTicker(TNiceStepTicker::ByCount, TNiceStepTicker::LabelG9));
    FXTicker->SetSteps(ParseNiceSteps(QStringLiteral("30|60|90|180|360")));
    Chart->xAxis->setTicker(FXTicker);
    QCPAxisRect* axisRect = Chart->axisRect();
    FYTicker.reset(new TNiceStepTicker(TNiceStepTicker::ByPixels, TNiceStepTicker::Label5_2,
                                       [axisRect] { return double(axisRect->height()); }));
    FYTicker->SetSteps(ParseNiceSteps(QStringLiteral("0.1|0.2|0.5|1.0")));
    Chart->yAxis->setTicker(FYTicker);

    // Series in the chart's order, which is also the legend's.
    auto addGraph = [this](const QString& name, const QColor& colour, int width, bool visible) {
        auto* series = new TRowSeries(Chart->xAxis, Chart->yAxis);
        series->setName(name);
        series->setPen(SeriesPen(colour, width));
        series->setVisible(visible);
        return series;
    };
    auto addLine = [this](const QString& name, const QColor& colour) {
        auto* line = new TConstantLine(Chart->xAxis, Chart->yAxis);
        line->setName(name);
        line->setPen(SeriesPen(colour, 2));
        return line;
    };
    Chart_U = addGraph(QStringLiteral("Akkuspannung"), Blue, 2, true);
    Chart_I = addGraph(QStringLiteral("Strom in A"), Orange, 2, false);
    Chart_P = addGraph(QStringLiteral("Leistung in W"), Lime, 1, false);
    Chart_Ah_U = addGraph(QStringLiteral("Akkuspannung"), Blue, 2, false);
    Chart_Unenn = addLine(QStringLiteral("Nennspannung"), Green);
    Chart_Umin = addLine(QStringLiteral("Entladeschlussspannung"), Red);
    Chart_Wh_U = addGraph(QStringLiteral("Akkuspannung"), Blue, 2, false);
    Chart_Ri = addGraph(QStringLiteral("Innenwiderstand in m") + QChar(0x03A9), Purple, 1, false);
    Chart_Ri->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssCircle, Purple, Purple, 4));
    Chart_Ri->SetLines(false);

    // Layout rows: title, plot, legend, foot (the foot only while it has text).
    QCPLayoutGrid* layout = Chart->plotLayout();
    layout->setRowSpacing(0);
    layout->insertRow(0);
    FTitle = new TChartTextElement(Chart, ButtonFace);
    FTitle->setFont(ChartFont(15, true));
    FTitle->setTextColor(Blue);
    FTitle->setMargins(QMargins(0, 0, 0, 0));
    FTitle->setText(DesignTitleLines().join(u'\n'));
    layout->addElement(0, 0, FTitle);

    auto* legendRow = new QCPLayoutGrid;
    layout->addElement(2, 0, legendRow);
    legendRow->addElement(0, 0, new QCPLayoutElement(Chart));
    legendRow->addElement(0, 1, Chart->legend);
    legendRow->addElement(0, 2, new QCPLayoutElement(Chart));
    legendRow->setColumnStretchFactor(0, 1);
    legendRow->setColumnStretchFactor(1, 0.001);
    legendRow->setColumnStretchFactor(2, 1);
    legendRow->setMargins(QMargins(0, 2, 0, 4));
    Chart->legend->setVisible(true);
    Chart->legend->setFillOrder(QCPLegend::foColumnsFirst);
    Chart->legend->setWrap(4);
    Chart->legend->setIconSize(15, 10);
    Chart->legend->setIconTextPadding(6);
    Chart->legend->setColumnSpacing(6);
    Chart->legend->setRowSpacing(1);
    // Room around the texts for their descenders and their last letter.
    Chart->legend->setMargins(QMargins(4, 2, 4, 4));
    Chart->legend->setFont(ChartFont(12, false));
    Chart->legend->setSelectableParts(QCPLegend::spNone);
    layout->setRowStretchFactor(0, 0.001);
    layout->setRowStretchFactor(1, 1);
    layout->setRowStretchFactor(2, 0.001);

    FFoot = new TChartTextElement(Chart, ButtonFace);
    FFoot->setFont(ChartFont(13, false));
    FFoot->setTextColor(Blue);
    FFoot->setMargins(QMargins(120, 4, 0, 4));
    FFoot->setTextFlags(Qt::AlignLeft | Qt::AlignVCenter);
    FFoot->setVisible(false);

    // The result block above the legend; the crosshair on its own buffered layer on top,
    // so that a mouse move redraws only that layer.
    Chart->addLayer(QStringLiteral("result"), Chart->layer(QStringLiteral("legend")), QCustomPlot::limAbove);
    FResultBox = new TResultBox(Chart, QStringLiteral("result"));
    FCrosshairLayer = Chart->layer(QStringLiteral("overlay"));
    FCrosshairLayer->setMode(QCPLayer::lmBuffered);
    FCrosshairLine = new QCPItemStraightLine(Chart);
    FCrosshairLine->setLayer(FCrosshairLayer);
    FCrosshairLine->setPen(QPen(QColor(60, 60, 60), 1, Qt::DashLine));
    FCrosshairLine->setSelectable(false);
    FCrosshairLine->setVisible(false);
    FCrosshairLine->point1->setCoords(0, 0);
    FCrosshairLine->point2->setCoords(0, 1);

    // Design extent.
    Chart->xAxis->setRange(0, 3600);
    Chart->yAxis->setRange(0, 10);

    if (use == TUse::Window) {
        CreateControls();
        ConnectControls();
    }
    FormCreate();
    SetSeriesSources();
    UpdateLegend();
    UpdateResultBox();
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

    VergleichTable = new QTableWidget(0, 6, this);
    VergleichTable->setCornerButtonEnabled(false);
    if (auto* corner = VergleichTable->findChild<QAbstractButton*>())
        corner->setAccessibleName(QStringLiteral("Alle Zeilen"));
    VergleichTable->setHorizontalHeaderLabels({QString(), QStringLiteral("Test"), QStringLiteral("Kapazität"),
                                               QStringLiteral("Energie"), QStringLiteral("Dauer"),
                                               QStringLiteral("Innenwiderstand")});
    VergleichTable->setAccessibleName(QStringLiteral("Verglichene Dateien"));
    VergleichTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    VergleichTable->setSelectionMode(QAbstractItemView::NoSelection);
    VergleichTable->verticalHeader()->hide();
    VergleichTable->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    VergleichTable->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    VergleichTable->verticalHeader()->setDefaultSectionSize(22);
    VergleichTable->hide();
    // The compared files' names are written in their curves' colours, made for the white chart.
    VergleichTable->setPalette(ChartControlPalette());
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
    ConnectGuarded(PdfButton, &QToolButton::clicked, this, FDialogs, &TFormEinlesen::PdfButtonClick);
    ConnectGuarded(DruckenAction, &QAction::triggered, this, FDialogs, &TFormEinlesen::DruckenActionExecute);
    connect(BitBtn1, &QToolButton::clicked, this, &TFormEinlesen::BitBtn1Click);
    connect(Chart, &QCustomPlot::mousePress, this, &TFormEinlesen::ChartMouseDown);
    connect(Chart, &QCustomPlot::mouseMove, this, &TFormEinlesen::ChartMouseMove);
    connect(Chart, &QCustomPlot::mouseWheel, this, &TFormEinlesen::ChartMouseWheel);
}

TFormEinlesen::~TFormEinlesen() = default;

void TFormEinlesen::FormCreate()
{
    FResultBoxVisible = true;
    FResultBoxX = 5;
    FResultBoxY = -200;
}

// ---------------------------------------------------------------------------------------
// Window place and controls

bool TFormEinlesen::event(QEvent* e)
{
    if (e->type() == QEvent::WindowActivate)
        FormActivate();
    return QWidget::event(e);
}

void TFormEinlesen::FormActivate()
{
    const int left = ReadIniInteger(FIniFile, QStringLiteral("Chart/Left"), 0);
    const int top = ReadIniInteger(FIniFile, QStringLiteral("Chart/Top"), 0);
    const int width = ReadIniInteger(FIniFile, QStringLiteral("Chart/Width"), DesignWidth);
    const int height = ReadIniInteger(FIniFile, QStringLiteral("Chart/Height"), DesignHeight);
    move(left, top);
    resize(width, height);
}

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
    // A window for pictures only has the chart alone, at the size it has on screen.
    const int w = width();
    const int tableHeight = FCompare.empty() || !VergleichTable ? 0 : CompareTableHeight();
    const int chartHeight = std::max(0, height() - StatusBarHeight - tableHeight);
    Chart->setGeometry(0, 0, w, chartHeight);
    if (!StatusBar)
        return;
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
    return FTitle->text().split(u'\n');
}

QStringList TFormEinlesen::FootText() const
{
    return FFoot->visible() ? FFoot->text().split(u'\n') : QStringList();
}

int TFormEinlesen::XAchseItem() const
{
    return XAchseButtons ? XAchseButtons->checkedId() : int(XAchseZeit);
}

QPoint TFormEinlesen::ResultBoxCorner() const
{
    return FResultBox->Corner();
}

QSize TFormEinlesen::ResultBoxSize() const
{
    return FResultBox->FrameSize();
}

QStringList TFormEinlesen::ResultBoxLines() const
{
    return FResultBox->Lines();
}

// ---------------------------------------------------------------------------------------
// Loading

void TFormEinlesen::LoadFile(const QString& fileName)
{
    ReadIntoChart(fileName, true);
    StopFollowing();
    emit FileLoaded(fileName);
}

void TFormEinlesen::ReadIntoChart(const QString& fileName, bool needRows)
{
    // The file is opened before anything changes, so that a file that cannot be opened
    // leaves the chart, the parameters and the proposed picture name as they were.
    QFile file;
    OpenMeasurementFile(file, fileName);

    FCrosshairEnabled = false;
    FCrosshairLine->setVisible(false);
    TParam param = Param;
    param.Kapazitaet = 0;
    param.Entladespannung = 0;
    try {
        TDeviceLineReader reader(file, QDir::toNativeSeparators(fileName));
        ReadFileHeader(reader, param);
        ReadChartData(reader, param, needRows ? fileName : QString());
    } catch (...) {
        FCrosshairEnabled = true;
        throw;
    }
    file.close();
    ShowLoadedFile(fileName);
}

TFormEinlesen::TMeasurement TFormEinlesen::ReadMeasurement(const QString& fileName)
{
    TMeasurement measurement;
    ReadMeasurementFile(fileName, measurement.Param, measurement.Rows, measurement.Stats);
    return measurement;
}

void TFormEinlesen::LoadMeasurement(const QString& fileName, TMeasurement measurement)
{
    FCrosshairEnabled = false;
    FCrosshairLine->setVisible(false);
    ApplyChartData(measurement.Param, std::move(measurement.Rows), measurement.Stats);
    ShowLoadedFile(fileName);
    emit FileLoaded(fileName);
}

void TFormEinlesen::ShowLoadedFile(const QString& fileName)
{
    // Why the test ended, where the file keeps it: a line after "ENDE", at the file's end.
    FEndReason = TTestEndReason::Unknown;
    QFile tail(fileName);
    if (QFileInfo(fileName).isFile() && tail.open(QIODevice::ReadOnly) &&
        tail.seek(std::max<qint64>(0, tail.size() - 256)))
        FEndReason = TestEndInFile(tail.read(256));
    FPictureFileName = ForcePngExtension(fileName);
    FLoadedFile = fileName;
    if (CsvButton)
        CsvButton->setEnabled(true);
    if (PdfButton) {
        PdfButton->setEnabled(true);
        DruckenAction->setEnabled(true);
    }
    Chart_U->setScatterStyle(QCPScatterStyle::ssNone);
    UpdateTitle();
    UpdateResultBox();
    UpdateLegend();
    SetStatusText(QString());
    SetupAxes();
    FCrosshairEnabled = true;
    Chart->replot(QCustomPlot::rpQueuedReplot);
}

void TFormEinlesen::ReadChartData(TLineReader& file, TParam& param, const QString& needRowsOf)
{
    TChartRows rows;
    TStatistics stats;
    ReadChartRows(file, rows, stats); // a read failure leaves here before anything changed
    // A file the user chose must hold rows; a running test's file may not have any yet.
    if (rows.size() == 0 && !needRowsOf.isEmpty())
        ThrowNoMeasurements(needRowsOf);
    ApplyChartData(param, std::move(rows), stats);
}

void TFormEinlesen::ApplyChartData(const TParam& param, TChartRows rows, const TStatistics& stats)
{
    Param = param;
    FStats = stats;
    FRows = std::move(rows);
    FSortedT = IsAscending(FRows.t);
    FSortedC = IsAscending(FRows.C);
    FSortedE = IsAscending(FRows.E);
    FResistance = InternalResistance(FRows);
    FInnenwiderstand = LoadTestResistance(Param, FRows);
    SetSeriesSources();
    UpdateCompareTable();
}

// ---------------------------------------------------------------------------------------
// CSV table

void TFormEinlesen::CsvButtonClick()
{
    if (FLoadedFile.isEmpty())
        return;
    const QFileInfo loaded(FLoadedFile);
    const QString proposal = loaded.dir().filePath(loaded.completeBaseName() + QStringLiteral(".csv"));
    const QString name = FDialogs.saveFileName(this, QStringLiteral("Messwerte als CSV-Tabelle speichern..."), proposal,
                                               QStringLiteral("CSV-Tabelle (*.csv)"), QStringLiteral("csv"));
    if (name.isEmpty())
        return;
    CheckWriteTarget(name, FLoadedFile);
    WriteCsv(FRows, name, CsvInternationalAction->isChecked() ? TCsvStyle::International : TCsvStyle::German);
    SetStatusText(QStringLiteral("Gespeichert: %1").arg(QDir::toNativeSeparators(name)));
}

// ---------------------------------------------------------------------------------------
// Test report

void TFormEinlesen::PdfButtonClick()
{
    if (FLoadedFile.isEmpty())
        return;
    const QFileInfo loaded(FLoadedFile);
    const QString proposal = loaded.dir().filePath(loaded.completeBaseName() + QStringLiteral(".pdf"));
    const QString name = FDialogs.saveFileName(this, QStringLiteral("Testbericht als PDF speichern..."), proposal,
                                               QStringLiteral("PDF-Dokument (*.pdf)"), QStringLiteral("pdf"));
    if (name.isEmpty())
        return;
    WriteTestReport({FLoadedFile}, name, TArchiveForm::ReadThresholds(FIniFile));
    SetStatusText(QStringLiteral("Gespeichert: %1").arg(QDir::toNativeSeparators(name)));
}

void TFormEinlesen::DruckenActionExecute()
{
    if (FLoadedFile.isEmpty())
        return;
    const TTestReport report = ReadTestReport(FLoadedFile, TArchiveForm::ReadThresholds(FIniFile));
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(QFileInfo(FLoadedFile).completeBaseName());
    if (!ChoosePrinter || !ChoosePrinter(printer, this))
        return;
    PrintTestReport({report}, printer);
    SetStatusText(QStringLiteral("Gedruckt: %1").arg(QFileInfo(FLoadedFile).fileName()));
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
    const TLiveFollow::TStep step = FFollow.RecordingStarted(file);
    UpdateLiveButton();
    if (step == TLiveFollow::TStep::ReadFile)
        StartFollowing();
}

void TFormEinlesen::RowRecorded(const QString& file, qsizetype index, const QString& line)
{
    switch (FFollow.RowRecorded(file, index, FLoadedFile, FRows.size())) {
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
    if (FLoadedFile.isEmpty() || !QFileInfo(file).exists() || QFileInfo(file) != QFileInfo(FLoadedFile))
        return;
    FEndReason = end.Reason;
    UpdateResultBox();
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
    const QCPRange x = Chart->xAxis->range();
    const bool zoomed = FLoadedFile == liveFile && (x.lower != FFullXMin || x.upper != FFullXMax);
    try {
        ReadIntoChart(liveFile);
    } catch (const TUserError& e) {
        // Shown quietly: the next row tries again.
        SetStatusText(QString::fromStdString(e.what()));
        return true;
    }
    if (zoomed)
        Chart->xAxis->setRange(x);
    return true;
}

void TFormEinlesen::StopFollowing()
{
    FFollow.Stop();
    if (!LiveButton)
        return; // a window for pictures only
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
    LiveButton->setEnabled(!FFollow.File().isEmpty());
    LiveButton->setToolTip(FFollow.Running()
                               ? QStringLiteral("Dem laufenden Test folgen: die Kurve wächst mit jedem Messwert")
                               : QStringLiteral("Die letzte Aufzeichnung des PCs zeigen"));
    LiveButton->setAccessibleDescription(LiveButton->toolTip());
}

void TFormEinlesen::AppendRow(const QString& line)
{
    const qsizetype before = FRows.size();
    if (!AppendChartRow(line.toStdString(), FRows, FStats))
        return;
    if (before > 0) {
        FSortedT = FSortedT && FRows.t[before] >= FRows.t[before - 1];
        FSortedC = FSortedC && FRows.C[before] >= FRows.C[before - 1];
        FSortedE = FSortedE && FRows.E[before] >= FRows.E[before - 1];
    }
    AppendResistance(FRows, FResistance);
    FInnenwiderstand = LoadTestResistance(Param, FRows);
    SetSeriesSources();
    UpdateTitle();
    UpdateResultBox();
    if (!FCompare.empty())
        UpdateCompareTable();
    // The extent grows with the test; a range the user zoomed into stays where it is.
    const QCPRange x = Chart->xAxis->range();
    const bool zoomed = x.lower != FFullXMin || x.upper != FFullXMax;
    SetupAxes();
    if (zoomed)
        Chart->xAxis->setRange(x);
}

bool TFormEinlesen::Normalised() const
{
    return NormiertAction && NormiertAction->isChecked();
}

void TFormEinlesen::SetSeriesSources()
{
    // The series draw from the rows' lists; the normalised view only scales them.
    const TNormScale scale = NormScale(Param, Normalised());
    Chart_U->SetSource(&FRows.t, &FRows.U, FSortedT, 1, scale.U);
    Chart_I->SetSource(&FRows.t, &FRows.I, FSortedT);
    Chart_P->SetSource(&FRows.t, &FRows.P, FSortedT);
    Chart_Ah_U->SetSource(&FRows.C, &FRows.U, FSortedC, scale.C, scale.U);
    Chart_Wh_U->SetSource(&FRows.E, &FRows.U, FSortedE, scale.E, scale.U);
    Chart_Ri->SetSource(&FResistance.C, &FResistance.R, IsAscending(FResistance.C));
    Chart_Umin->SetPosition(Param.Entladespannung * scale.U);
    Chart_Unenn->SetPosition(Param.Nominalspannung * scale.U);

    const int item = XAchseItem();
    const bool voltage = item == XAchseZeit || item == XAchseAh || item == XAchseWh;
    for (const auto& f : FCompare) {
        const TNormScale s = NormScale(f->Param, Normalised());
        if (item == XAchseAh)
            f->U->SetSource(&f->Rows.C, &f->Rows.U, f->SortedC, s.C, s.U);
        else if (item == XAchseWh)
            f->U->SetSource(&f->Rows.E, &f->Rows.U, f->SortedE, s.E, s.U);
        else
            f->U->SetSource(&f->Rows.t, &f->Rows.U, f->SortedT, 1, s.U);
        f->I->SetSource(&f->Rows.t, &f->Rows.I, f->SortedT);
        f->P->SetSource(&f->Rows.t, &f->Rows.P, f->SortedT);
        f->U->setVisible(voltage);
        f->I->setVisible(item == XAchseZeit && StromAction && StromAction->isChecked());
        f->P->setVisible(item == XAchseZeit && LeistungAction && LeistungAction->isChecked());
    }
}

// ---------------------------------------------------------------------------------------
// Axes

void TFormEinlesen::XAchseRadioGroupClick()
{
    switch (XAchseItem()) {
    case XAchseZeit:
        Chart_U->setVisible(true);
        Chart_Ah_U->setVisible(false);
        Chart_Wh_U->setVisible(false);
        break;
    case XAchseAh:
        Chart_U->setVisible(false);
        Chart_I->setVisible(false);
        Chart_Ah_U->setVisible(true);
        Chart_Wh_U->setVisible(false);
        break;
    case XAchseWh:
        Chart_U->setVisible(false);
        Chart_I->setVisible(false);
        Chart_Ah_U->setVisible(false);
        Chart_Wh_U->setVisible(true);
        break;
    case XAchseRi:
        Chart_U->setVisible(false);
        Chart_I->setVisible(false);
        Chart_Ah_U->setVisible(false);
        Chart_Wh_U->setVisible(false);
        break;
    default:
        break;
    }
    const int item = XAchseItem();
    if (item != XAchseNone) {
        Chart_Ri->setVisible(item == XAchseRi);
        // The voltage lines belong to the voltage views.
        Chart_Unenn->setVisible(item != XAchseRi);
        Chart_Umin->setVisible(item != XAchseRi);
    }
    if (StromAction) {
        const QSignalBlocker blocker(StromAction);
        StromAction->setChecked(Chart_I->visible());
    }
    SetSeriesSources();
    UpdateLegend();
    FCrosshairLine->setVisible(false);
    SetupAxes();
}

void TFormEinlesen::StromActionChange()
{
    Chart_I->setVisible(StromAction->isChecked());
    SetSeriesSources();
    UpdateLegend();
    SetupAxes();
}

void TFormEinlesen::LeistungActionChange()
{
    Chart_P->setVisible(LeistungAction->isChecked());
    SetSeriesSources();
    UpdateLegend();
    SetupAxes();
}

void TFormEinlesen::NormiertActionChange()
{
    SetSeriesSources();
    UpdateLegend();
    FCrosshairLine->setVisible(false);
    SetupAxes();
}

void TFormEinlesen::SetupAxes()
{
    const int item = XAchseItem();
    const bool normalised = Normalised();
    const TNormScale scale = NormScale(Param, normalised);
    // One file alone keeps its own statistics; several files, or the normalised view, take
    // statistics over all shown curves.
    TStatistics stats = normalised ? ScaledStatistics(FRows, scale) : FStats;
    for (const auto& f : FCompare)
        stats.Merge(normalised ? ScaledStatistics(f->Rows, NormScale(f->Param, true)) : f->Stats);

    double xMin = Chart->xAxis->range().lower;
    double xMax = Chart->xAxis->range().upper;
    const auto x = item == XAchseRi ? XAxisSetup(XAchseAh, FStats) : XAxisSetup(item, stats, normalised);
    if (x) {
        xMin = 0;
        xMax = x->Max;
        Chart->xAxis->setLabel(x->Title);
        FXTicker->SetSteps(ParseNiceSteps(x->Steps));
        FXTicker->SetFixedStep(x->FixedStep);
        FXTicker->SetLabelDivisor(x->LabelDivisor);
        if (x->MarkersU)
            Chart_U->setScatterStyle(*x->MarkersU ? QCPScatterStyle(QCPScatterStyle::ssSquare, Blue, Blue, 5)
                                                  : QCPScatterStyle(QCPScatterStyle::ssNone));
    }
    // The points of a stepped-load test lie at its start: the axis ends a little after them.
    if (item == XAchseRi && FResistance.size() > 0) {
        const double last = *std::max_element(FResistance.C.cbegin(), FResistance.C.cend());
        if (last > 0 && std::isfinite(last))
            xMax = std::min(xMax, last * 1.25);
    }
    // The plot ends far enough from the right edge for the mark at its end: the chart does
    // not draw a mark text that would stick out of the picture.
    {
        const QFontMetrics metrics(Chart->xAxis->tickLabelFont());
        const double divisor = x ? x->LabelDivisor : 1;
        const int half = (metrics.horizontalAdvance(FormatMarkG9(xMax / divisor)) + 1) / 2;
        Chart->axisRect()->setMinimumMargins(QMargins(0, 0, half + 4, 0));
    }
    TYRange y;
    if (item == XAchseRi) {
        const double top = FResistance.size() > 0 ? *std::max_element(FResistance.R.cbegin(), FResistance.R.cend()) : 0;
        const double bottom =
            FResistance.size() > 0 ? *std::min_element(FResistance.R.cbegin(), FResistance.R.cend()) : 0;
        y.Min = bottom < 0 ? std::floor(bottom / 10) * 10 : 0;
        // The points sit in the upper part, clear of the result block in the lower left.
        y.Max = top > 0 && std::isfinite(top) ? (std::floor(top * 1.5 / 10) + 1) * 10 : 10;
        Chart->yAxis->setLabel(QStringLiteral("Innenwiderstand in m") + QChar(0x03A9));
    } else {
        y = YAxisRange(stats, Chart_I->visible(), Param.Entladespannung * scale.U, Param.Nominalspannung * scale.U);
        Chart->yAxis->setLabel(normalised ? QStringLiteral("Spannung je Zelle in V") : QStringLiteral("Spannung in V"));
    }
    ApplyExtent(xMin, xMax, y.Min, y.Max);
    Chart->replot(QCustomPlot::rpQueuedReplot);
}

void TFormEinlesen::ApplyExtent(double xMin, double xMax, double yMin, double yMax)
{
    // Values no measurement can have (garbage in a file): the chart goes on showing what it
    // showed before, and says so.
    if (!ExtentWithinLimit(xMin, xMax, yMin, yMax)) {
        SetStatusText(QStringLiteral("Die Werte dieser Datei liegen außerhalb des darstellbaren Bereichs; "
                                     "das Diagramm zeigt den bisherigen Bereich."));
        return;
    }
    Chart->xAxis->setRange(xMin, xMax);
    Chart->yAxis->setRange(yMin, yMax);
    FFullXMin = Chart->xAxis->range().lower;
    FFullXMax = Chart->xAxis->range().upper;
}

void TFormEinlesen::UpdateLegend()
{
    // Only shown series have a legend entry, in the chart's order.
    // With compared files, each file's voltage curve carries its test name.
    Chart->legend->clearItems();
    const QStringList names = FileNames();
    const QString first = FCompare.empty() ? QStringLiteral("Akkuspannung") : names[0];
    for (TRowSeries* series : {Chart_U, Chart_Ah_U, Chart_Wh_U})
        series->setName(first);
    for (size_t i = 0; i < FCompare.size(); ++i) {
        TCompareFile& f = *FCompare[i];
        f.Name = names.value(qsizetype(i) + 1);
        f.U->setName(f.Name);
        f.I->setName(QStringLiteral("Strom: ") + f.Name);
        f.P->setName(QStringLiteral("Leistung: ") + f.Name);
    }
    if (!FLoadedFile.isEmpty())
        UpdateTitle();
    QList<QCPAbstractPlottable*> order = {Chart_U,     Chart_I,    Chart_P,    Chart_Ah_U,
                                          Chart_Unenn, Chart_Umin, Chart_Wh_U, Chart_Ri};
    for (const auto& f : FCompare)
        order << f->U << f->I << f->P;
    for (QCPAbstractPlottable* series : order)
        if (series->visible())
            Chart->legend->addItem(new TLegendItem(Chart->legend, series));
}

void TFormEinlesen::UpdateResultBox()
{
    FResultBox->SetLines(ShownLines(ResultBlockLines(Param, FStats, FInnenwiderstand, FEndReason)));
    FResultBox->SetPlace(FResultBoxVisible, FResultBoxX, FResultBoxY);
}

// ---------------------------------------------------------------------------------------
// Mouse

void TFormEinlesen::ChartMouseDown(QMouseEvent* e)
{
    const int L = PlotLeftPixel(Chart);
    const int B = PlotBottomPixel(Chart);
    const QPoint pos = e->position().toPoint();
    switch (e->button()) {
    case Qt::LeftButton:
        FResultBoxX = pos.x() - L + 1;
        FResultBoxY = pos.y() - B;
        FResultBoxVisible = true;
        break;
    case Qt::RightButton:
        FResultBoxVisible = !FResultBoxVisible;
        break;
    case Qt::MiddleButton:
        FResultBoxVisible = true;
        FResultBoxX = 5;
        FResultBoxY = -200;
        break;
    default:
        break;
    }
    UpdateResultBox();
    Chart->replot(QCustomPlot::rpQueuedReplot);
}

qsizetype TFormEinlesen::FindCrosshairRow(double pixelX, double* keyOut) const
{
    const QCPAxis* axis = Chart->xAxis;
    const double x = axis->pixelToCoord(pixelX);
    const double radius = std::fabs(axis->pixelToCoord(pixelX + CrosshairRadius) - x);
    qsizetype best = -1;
    double bestDistance = 0;
    // The series' keys are the rows' lists times the series' key scale.
    auto search = [&](const TRowSeries* series, const QList<double>& xs, bool sorted, double keyScale) {
        if (!series->visible() || !(keyScale > 0))
            return;
        const qsizetype i = NearestByX(xs, x / keyScale, radius / keyScale, sorted);
        if (i < 0)
            return;
        const double d = std::fabs(xs[i] * keyScale - x);
        if (best < 0 || d < bestDistance) {
            best = i;
            bestDistance = d;
            *keyOut = xs[i] * keyScale;
        }
    };
    const TNormScale scale = NormScale(Param, Normalised());
    search(Chart_U, FRows.t, FSortedT, 1);
    search(Chart_I, FRows.t, FSortedT, 1);
    search(Chart_P, FRows.t, FSortedT, 1);
    search(Chart_Ah_U, FRows.C, FSortedC, scale.C);
    search(Chart_Wh_U, FRows.E, FSortedE, scale.E);
    if (Chart_Ri->visible()) {
        // A resistance point stands for the later row of its pair.
        double key = 0;
        qsizetype point = -1;
        const double bestBefore = best;
        const TRowSeries* ri = Chart_Ri;
        search(ri, FResistance.C, ri->Sorted(), 1);
        if (best != bestBefore) {
            point = best;
            key = *keyOut;
            best = FResistance.Row.value(point, -1);
            *keyOut = key;
        }
    }
    return best;
}

void TFormEinlesen::ChartMouseMove(QMouseEvent* e)
{
    if (!FCrosshairEnabled)
        return;
    double key = 0;
    const qsizetype index = FindCrosshairRow(e->position().x(), &key);
    const bool wasVisible = FCrosshairLine->visible();
    const double oldKey = FCrosshairLine->point1->coords().x();
    if (index >= 0) {
        FCrosshairLine->point1->setCoords(key, 0);
        FCrosshairLine->point2->setCoords(key, 1);
    }
    FCrosshairLine->setVisible(index >= 0);
    ChartToolsetDataPointCrosshairToolAfterMouseMove(index);
    if (wasVisible != (index >= 0) || (index >= 0 && oldKey != key))
        FCrosshairLayer->replot();
}

void TFormEinlesen::ChartToolsetDataPointCrosshairToolAfterMouseMove(qsizetype index)
{
    SetStatusText(CrosshairText(FRows, index));
}

void TFormEinlesen::SetStatusText(const QString& text)
{
    if (FStatusLabel)
        FStatusLabel->setText(text);
}

void TFormEinlesen::ChartMouseWheel(QWheelEvent* e)
{
    // The wheel zooms the X axis around the pointer, never beyond the computed extent.
    const double steps = e->angleDelta().y() / 120.0;
    if (steps == 0)
        return;
    const QCPRange range = Chart->xAxis->range();
    const double centre = Chart->xAxis->pixelToCoord(e->position().x());
    const double factor = std::pow(0.85, steps);
    double lower = centre + (range.lower - centre) * factor;
    double upper = centre + (range.upper - centre) * factor;
    const double fullWidth = FFullXMax - FFullXMin;
    if (upper - lower >= fullWidth) {
        lower = FFullXMin;
        upper = FFullXMax;
    } else if (upper - lower < fullWidth / 1000) {
        return;
    } else if (lower < FFullXMin) {
        upper += FFullXMin - lower;
        lower = FFullXMin;
    } else if (upper > FFullXMax) {
        lower -= upper - FFullXMax;
        upper = FFullXMax;
    }
    const QCPRange y = Chart->yAxis->range();
    if (!ExtentWithinLimit(lower, upper, y.lower, y.upper))
        return;
    Chart->xAxis->setRange(lower, upper);
    FCrosshairLine->setVisible(false);
    Chart->replot(QCustomPlot::rpQueuedReplot);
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
    SetFoot(text.isEmpty() ? QStringList() : text.split(u'\n'));
}

void TFormEinlesen::SetFoot(const QStringList& lines)
{
    QCPLayoutGrid* layout = Chart->plotLayout();
    const bool inLayout = FFoot->layout() != nullptr;
    if (lines.isEmpty()) {
        if (inLayout) {
            layout->take(FFoot);
            layout->simplify();
        }
        FFoot->setText(QString());
        FFoot->setVisible(false);
    } else {
        FFoot->setText(ShownLines(lines).join(u'\n'));
        FFoot->setVisible(true);
        if (!inLayout) {
            layout->addElement(layout->rowCount(), 0, FFoot);
            layout->setRowStretchFactor(layout->rowCount() - 1, 0.001);
        }
    }
    Chart->replot(QCustomPlot::rpQueuedReplot);
}

// ---------------------------------------------------------------------------------------
// Export

template <typename F> void TFormEinlesen::WithoutCrosshair(F&& paint)
{
    // The crosshair follows the pointer on screen only; pictures show the chart itself.
    const bool shown = FCrosshairLine->visible();
    FCrosshairLine->setVisible(false);
    LayoutControls();
    try {
        paint();
    } catch (...) {
        FCrosshairLine->setVisible(shown);
        throw;
    }
    FCrosshairLine->setVisible(shown);
}

QImage TFormEinlesen::ChartImage()
{
    QImage image;
    WithoutCrosshair([&] { image = ChartPicture(*Chart); });
    return image;
}

QByteArray TFormEinlesen::ChartPngBytes()
{
    return ChartPictureToPng(ChartImage());
}

void TFormEinlesen::SaveChartPng(const QString& fileName)
{
    CheckWriteTarget(fileName, FLoadedFile);
    SaveChartPicture(ChartImage(), fileName);
}

void TFormEinlesen::CopyChartToClipboard()
{
    CopyChartPicture(ChartImage());
}

// ---------------------------------------------------------------------------------------
// Comparison

QStringList TFormEinlesen::FileNames() const
{
    QStringList tests{Param.Testname};
    QStringList paths{FLoadedFile};
    for (const auto& f : FCompare) {
        tests << f->Param.Testname;
        paths << f->Path;
    }
    return DistinctNames(tests, paths);
}

QString TFormEinlesen::FirstFileName() const
{
    return FileNames().value(0);
}

void TFormEinlesen::UpdateTitle()
{
    QStringList lines = TitleLines(Param, FStats);
    // A compared file of the same test name: the title says which file is the loaded one.
    const QString first = FirstFileName();
    if (!lines.isEmpty() && !Param.Testname.isEmpty() && first != Param.Testname.left(60))
        lines[0] = first;
    FTitle->setText(ShownLines(lines).join(u'\n'));
}

QString TFormEinlesen::CompareFileName(int index) const
{
    return index >= 0 && index < CompareFileCount() ? FCompare[size_t(index)]->Name : QString();
}

void TFormEinlesen::AddCompareFile(const QString& fileName)
{
    auto f = std::make_unique<TCompareFile>();
    ReadMeasurementFile(fileName, f->Param, f->Rows, f->Stats); // throws before anything changes
    f->Path = fileName;
    f->SortedT = IsAscending(f->Rows.t);
    f->SortedC = IsAscending(f->Rows.C);
    f->SortedE = IsAscending(f->Rows.E);
    f->Innenwiderstand = LoadTestResistance(f->Param, f->Rows);
    f->Colour = QColor::fromRgb(CompareColours[FNextColour++ % std::size(CompareColours)]);
    auto make = [this, &f](const QString& name, int width, Qt::PenStyle style) {
        auto* series = new TRowSeries(Chart->xAxis, Chart->yAxis);
        series->setName(name);
        series->setPen(SeriesPen(f->Colour, width, style));
        return series;
    };
    // Named with the legend, where a name depends on the other files.
    f->U = make(QString(), 2, Qt::SolidLine);
    f->I = make(QString(), 2, Qt::DashLine);
    f->P = make(QString(), 1, Qt::DotLine);
    FCompare.push_back(std::move(f));
    SetSeriesSources();
    UpdateLegend();
    UpdateCompareTable();
    LayoutControls();
    FCrosshairLine->setVisible(false);
    SetupAxes();
}

void TFormEinlesen::RemoveCompareFile(int index)
{
    if (index < 0 || index >= CompareFileCount())
        return;
    const auto& f = FCompare[size_t(index)];
    for (TRowSeries* series : {f->U, f->I, f->P})
        Chart->removePlottable(series);
    FCompare.erase(FCompare.begin() + index);
    if (FCompare.empty())
        FNextColour = 0;
    UpdateLegend();
    UpdateCompareTable();
    LayoutControls();
    SetupAxes();
}

void TFormEinlesen::ClearCompareFiles()
{
    while (!FCompare.empty())
        RemoveCompareFile(CompareFileCount() - 1);
}

void TFormEinlesen::VergleichAddActionExecute()
{
    const QString dir = FLoadedFile.isEmpty() ? QString() : QFileInfo(FLoadedFile).absolutePath();
    const QString name = FDialogs.openFileName(this, QStringLiteral("Messwertdatei zum Vergleich hinzufügen..."), dir,
                                               QStringLiteral("LT604-Messwerte (*.dat)"), QStringLiteral("dat"));
    if (name.isEmpty())
        return;
    if (FLoadedFile.isEmpty())
        LoadFile(name);
    else
        AddCompareFile(name);
}

void TFormEinlesen::VergleichClearActionExecute()
{
    ClearCompareFiles();
}

int TFormEinlesen::CompareTableHeight() const
{
    const int rows = std::min(5, VergleichTable->rowCount());
    return VergleichTable->horizontalHeader()->sizeHint().height() + rows * 22 + 2 * VergleichTable->frameWidth();
}

void TFormEinlesen::UpdateCompareTable()
{
    if (!VergleichTable)
        return;
    VergleichClearAction->setEnabled(!FCompare.empty());
    VergleichTable->setRowCount(0);
    if (FCompare.empty())
        return;
    auto addRow = [this](const QColor& colour, const QString& name, const TStatistics& stats, std::optional<double> ri,
                         int compareIndex) {
        const int row = VergleichTable->rowCount();
        VergleichTable->insertRow(row);
        if (compareIndex < 0) {
            // The loaded file's row: its button ends the comparison.
            auto* clear = new QToolButton;
            clear->setText(QStringLiteral("\u2715"));
            clear->setToolTip(VergleichClearAction->iconText()); // the menu text without its mnemonic
            clear->setAccessibleName(clear->toolTip());
            SetCurveColour(clear, colour);
            connect(clear, &QToolButton::clicked, this, [this] {
                QMetaObject::invokeMethod(
                    this, [this] { RunGuarded(this, FDialogs, [this] { ClearCompareFiles(); }); },
                    Qt::QueuedConnection);
            });
            VergleichTable->setCellWidget(row, 0, clear);
        } else {
            auto* remove = new QToolButton;
            remove->setText(QStringLiteral("\u2715"));
            remove->setToolTip(QStringLiteral("Diese Datei aus dem Vergleich entfernen"));
            remove->setAccessibleName(QStringLiteral("Entfernen: ") + name);
            SetCurveColour(remove, colour);
            connect(remove, &QToolButton::clicked, this, [this, remove] {
                // The row of the button at the time of the click.
                for (int r = 1; r < VergleichTable->rowCount(); ++r)
                    if (VergleichTable->cellWidget(r, 0) == remove) {
                        const int index = r - 1;
                        QMetaObject::invokeMethod(
                            this,
                            [this, index] { RunGuarded(this, FDialogs, [this, index] { RemoveCompareFile(index); }); },
                            Qt::QueuedConnection);
                        return;
                    }
            });
            VergleichTable->setCellWidget(row, 0, remove);
        }
        auto* nameItem = new QTableWidgetItem(name);
        nameItem->setForeground(colour);
        VergleichTable->setItem(row, 1, nameItem);
        VergleichTable->setItem(row, 2, new QTableWidgetItem(FormatFixed(stats.Ah_Max, 3) + QStringLiteral(" Ah")));
        VergleichTable->setItem(row, 3, new QTableWidgetItem(FormatFixed(stats.Wh_Max, 3) + QStringLiteral(" Wh")));
        VergleichTable->setItem(row, 4, new QTableWidgetItem(FormatStorageTime(stats.t_Max)));
        VergleichTable->setItem(row, 5,
                                new QTableWidgetItem(ri ? FormatFixed(*ri, 1) + QStringLiteral(" m") + QChar(0x03A9)
                                                        : QStringLiteral("-")));
    };
    addRow(Blue, FirstFileName(), FStats, FInnenwiderstand, -1);
    for (size_t i = 0; i < FCompare.size(); ++i)
        addRow(FCompare[i]->Colour, FCompare[i]->Name, FCompare[i]->Stats, FCompare[i]->Innenwiderstand, int(i));
}

QString TFormEinlesen::CompareTableText(int row, int column) const
{
    const QTableWidgetItem* item = VergleichTable->item(row, column);
    return item ? item->text() : QString();
}

void TFormEinlesen::dragEnterEvent(QDragEnterEvent* e)
{
    const QList<QUrl> urls = e->mimeData()->urls();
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
            if (FLoadedFile.isEmpty())
                LoadFile(name);
            else
                AddCompareFile(name);
        });
    }
    e->acceptProposedAction();
}
