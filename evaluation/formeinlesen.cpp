#include "evaluation/formeinlesen.h"

#include "app/dialogs.h"
#include "core/errors.h"
#include "evaluation/chartitems.h"
#include "evaluation/resulttext.h"

#include <QButtonGroup>
#include <QClipboard>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSettings>
#include <QStatusBar>
#include <QToolButton>
#include <qcustomplot.h>

#include <cmath>

namespace {

// Design sizes of the window (client area) and its controls.
constexpr int DesignWidth = 950;
constexpr int DesignHeight = 635;
constexpr int StatusBarHeight = 23;
constexpr int CrosshairRadius = 4; // pixels, horizontal distance only

const QColor ButtonFace(240, 240, 240);
const QColor Blue(0, 0, 255);
const QColor Orange(255, 128, 0);
const QColor Lime(0, 255, 0);
const QColor Green(0, 128, 0);
const QColor Red(255, 0, 0);
const QColor Grey(128, 128, 128);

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

QPen SeriesPen(const QColor& colour, int width)
{
    QPen pen(colour, width);
    pen.setCapStyle(Qt::FlatCap);
    pen.setJoinStyle(Qt::RoundJoin);
    return pen;
}

QString OpenErrorText(const QString& fileName, const QFile& file)
{
    const QFileInfo info(fileName);
    const QString name = QDir::toNativeSeparators(fileName);
    if (!info.exists())
        return QStringLiteral("Die Messwertdatei \"%1\" wurde nicht gefunden.").arg(name);
    if (info.isDir())
        return QStringLiteral("\"%1\" ist ein Ordner und keine Messwertdatei.").arg(name);
    if (!info.isReadable())
        return QStringLiteral("Die Messwertdatei \"%1\" kann nicht geöffnet werden: keine Leserechte.").arg(name);
    return QStringLiteral("Die Messwertdatei \"%1\" kann nicht geöffnet werden (%2).").arg(name, file.errorString());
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

TFormEinlesen::TFormEinlesen(QSettings& iniFile, TDialogs& dialogs, QWidget* parent)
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
        QCPGraph* graph = Chart->addGraph(Chart->xAxis, Chart->yAxis);
        graph->setName(name);
        graph->setPen(SeriesPen(colour, width));
        graph->setLineStyle(QCPGraph::lsLine);
        graph->setScatterStyle(QCPScatterStyle::ssNone);
        graph->setAdaptiveSampling(true);
        graph->setVisible(visible);
        graph->setSelectable(QCP::stNone);
        return graph;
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
    Chart->legend->setMargins(QMargins(1, 1, 1, 1));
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

    // The X-axis choice, the comment button and memo lie over the chart's lower edge.
    XAchseRadioGroup = new QGroupBox(QStringLiteral(" X-Achse "), this);
    auto* radioLayout = new QHBoxLayout(XAchseRadioGroup);
    radioLayout->setContentsMargins(6, 0, 6, 2);
    XAchseButtons = new QButtonGroup(this);
    const QStringList items = {QStringLiteral("Zeit"), QStringLiteral("Ah"), QStringLiteral("Wh")};
    for (int i = 0; i < items.size(); ++i) {
        auto* button = new QRadioButton(items[i], XAchseRadioGroup);
        XAchseButtons->addButton(button, i);
        radioLayout->addWidget(button);
    }
    XAchseButtons->button(0)->setChecked(true);

    BitBtn1 = new QToolButton(this);
    BitBtn1->setToolTip(QStringLiteral("Kommentar eingeben/ändern..."));
    BitBtn1->setIcon(CommentIcon());
    BitBtn1->setIconSize(QSize(32, 32));
    BitBtn1->setAccessibleName(BitBtn1->toolTip());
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

    // Handlers, all in one place.
    connect(XAchseButtons, &QButtonGroup::idClicked, this, [this](int) { XAchseRadioGroupClick(); });
    connect(BitBtn1, &QToolButton::clicked, this, &TFormEinlesen::BitBtn1Click);
    connect(Chart, &QCustomPlot::mousePress, this, &TFormEinlesen::ChartMouseDown);
    connect(Chart, &QCustomPlot::mouseMove, this, &TFormEinlesen::ChartMouseMove);
    connect(Chart, &QCustomPlot::mouseWheel, this, &TFormEinlesen::ChartMouseWheel);

    FormCreate();
    UpdateLegend();
    UpdateResultBox();
    LayoutControls();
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
    const int w = width();
    const int chartHeight = std::max(0, height() - StatusBarHeight);
    Chart->setGeometry(0, 0, w, chartHeight);
    StatusBar->setGeometry(0, chartHeight, w, StatusBarHeight);
    // The radio group grows where the style's texts need more than the design size.
    const QSize hint = XAchseRadioGroup->sizeHint();
    const int groupWidth = std::max(136, hint.width());
    const int groupHeight = std::max(48, hint.height());
    XAchseRadioGroup->setGeometry(w - 25 - groupWidth, chartHeight - 4 - groupHeight, groupWidth, groupHeight);
    BitBtn1->setGeometry(7, chartHeight - 2 - 46, 48, 46);
    Memo->setGeometry(62, chartHeight - 2 - 46, 656, 46);
}

QString TFormEinlesen::StatusText() const
{
    return FStatusLabel->text();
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
    return XAchseButtons->checkedId();
}

QPoint TFormEinlesen::ResultBoxCorner() const
{
    return FResultBox->Corner();
}

// ---------------------------------------------------------------------------------------
// Loading

void TFormEinlesen::LoadFile(const QString& fileName)
{
    // The file is opened before anything changes, so that a file that cannot be opened
    // leaves the chart, the parameters and the proposed picture name as they were.
    QFile file(fileName);
    if (QFileInfo(fileName).isDir() || !file.open(QIODevice::ReadOnly))
        throw TUserError(OpenErrorText(fileName, file));

    FCrosshairEnabled = false;
    FCrosshairLine->setVisible(false);
    TParam param = Param;
    param.Kapazitaet = 0;
    param.Entladespannung = 0;
    try {
        TDeviceLineReader reader(file, QDir::toNativeSeparators(fileName));
        ReadFileHeader(reader, param);
        ReadChartData(reader, param);
    } catch (...) {
        FCrosshairEnabled = true;
        throw;
    }
    FPictureFileName = ForcePngExtension(fileName);
    Chart_U->setScatterStyle(QCPScatterStyle::ssNone);
    FTitle->setText(ShownLines(TitleLines(Param, FStats)).join(u'\n'));
    UpdateResultBox();
    SetupAxes();
    file.close();
    FCrosshairEnabled = true;
    FStatusLabel->clear();
    Chart->replot(QCustomPlot::rpQueuedReplot);
}

void TFormEinlesen::ReadChartData(TLineReader& file, TParam& param)
{
    TChartRows rows;
    TStatistics stats;
    ReadChartRows(file, rows, stats); // a read failure leaves here before anything changed

    Param = param;
    FStats = stats;
    FRows = std::move(rows);
    Chart_Umin->SetPosition(Param.Entladespannung);
    Chart_Unenn->SetPosition(Param.Nominalspannung);
    FSortedT = IsAscending(FRows.t);
    FSortedC = IsAscending(FRows.C);
    FSortedE = IsAscending(FRows.E);
    Chart_U->setData(FRows.t, FRows.U, FSortedT);
    Chart_I->setData(FRows.t, FRows.I, FSortedT);
    Chart_P->setData(FRows.t, FRows.P, FSortedT);
    Chart_Ah_U->setData(FRows.C, FRows.U, FSortedC);
    Chart_Wh_U->setData(FRows.E, FRows.U, FSortedE);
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
    default:
        break;
    }
    UpdateLegend();
    FCrosshairLine->setVisible(false);
    SetupAxes();
}

void TFormEinlesen::SetupAxes()
{
    double xMin = Chart->xAxis->range().lower;
    double xMax = Chart->xAxis->range().upper;
    if (const auto x = XAxisSetup(XAchseItem(), FStats)) {
        xMin = 0;
        xMax = x->Max;
        Chart->xAxis->setLabel(x->Title);
        FXTicker->SetSteps(ParseNiceSteps(x->Steps));
        if (x->MarkersU)
            Chart_U->setScatterStyle(*x->MarkersU ? QCPScatterStyle(QCPScatterStyle::ssSquare, Blue, Blue, 5)
                                                  : QCPScatterStyle(QCPScatterStyle::ssNone));
    }
    const TYRange y = YAxisRange(FStats, Chart_I->visible(), Param.Entladespannung, Param.Nominalspannung);
    ApplyExtent(xMin, xMax, y.Min, y.Max);
    Chart->replot(QCustomPlot::rpQueuedReplot);
}

void TFormEinlesen::ApplyExtent(double xMin, double xMax, double yMin, double yMax)
{
    // Beyond the size limit the chart goes on showing what it showed before.
    if (!ExtentWithinLimit(xMin, xMax, yMin, yMax))
        return;
    Chart->xAxis->setRange(xMin, xMax);
    Chart->yAxis->setRange(yMin, yMax);
    FFullXMin = Chart->xAxis->range().lower;
    FFullXMax = Chart->xAxis->range().upper;
}

void TFormEinlesen::UpdateLegend()
{
    // Only shown series have a legend entry, in the chart's order.
    Chart->legend->clearItems();
    for (QCPAbstractPlottable* series :
         {static_cast<QCPAbstractPlottable*>(Chart_U), static_cast<QCPAbstractPlottable*>(Chart_I),
          static_cast<QCPAbstractPlottable*>(Chart_P), static_cast<QCPAbstractPlottable*>(Chart_Ah_U),
          static_cast<QCPAbstractPlottable*>(Chart_Unenn), static_cast<QCPAbstractPlottable*>(Chart_Umin),
          static_cast<QCPAbstractPlottable*>(Chart_Wh_U)})
        if (series->visible())
            series->addToLegend();
}

void TFormEinlesen::UpdateResultBox()
{
    FResultBox->SetLines(ShownLines(ResultBlockLines(Param, FStats)));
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
    auto search = [&](const QCPGraph* series, const QList<double>& xs, bool sorted) {
        if (!series->visible())
            return;
        const qsizetype i = NearestByX(xs, x, radius, sorted);
        if (i < 0)
            return;
        const double d = std::fabs(xs[i] - x);
        if (best < 0 || d < bestDistance) {
            best = i;
            bestDistance = d;
            *keyOut = xs[i];
        }
    };
    search(Chart_U, FRows.t, FSortedT);
    search(Chart_I, FRows.t, FSortedT);
    search(Chart_P, FRows.t, FSortedT);
    search(Chart_Ah_U, FRows.C, FSortedC);
    search(Chart_Wh_U, FRows.E, FSortedE);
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
    FStatusLabel->setText(CrosshairText(FRows, index));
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

void TFormEinlesen::SaveChartPng(const QString& fileName)
{
    bool saved = false;
    WithoutCrosshair([&] { saved = Chart->savePng(fileName, 0, 0, 1.0); });
    if (!saved)
        throw TUserError(QStringLiteral("Das Diagramm kann nicht in die Datei \"%1\" gespeichert werden.")
                             .arg(QDir::toNativeSeparators(fileName)));
}

void TFormEinlesen::CopyChartToClipboard()
{
    QPixmap pixmap;
    WithoutCrosshair([&] { pixmap = Chart->toPixmap(0, 0, 1.0); });
    QGuiApplication::clipboard()->setImage(pixmap.toImage());
}
