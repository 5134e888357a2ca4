#include "evaluation/chartview.h"

#include "evaluation/chartitems.h"
#include "evaluation/chartpicture.h"
#include "evaluation/resulttext.h"

#include <QFontDatabase>
#include <QPaintDevice>
#include <QPainter>
#include <QPicture>
#include <qcustomplot.h>

#include <algorithm>
#include <cmath>

namespace {

constexpr int CrosshairRadius = 4; // pixels, horizontal distance only

const QColor Blue = QColor::fromRgb(LoadedFileColour);
const QColor Orange(255, 128, 0);
const QColor Lime(0, 255, 0);
const QColor Green = QColor::fromRgb(NominalLineColour);
const QColor Red = QColor::fromRgb(EndVoltageLineColour);
const QColor Grey(128, 128, 128);
const QColor Purple(128, 0, 128);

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

QPen SeriesPen(const QColor& colour, int width, Qt::PenStyle style = Qt::SolidLine)
{
    QPen pen(colour, width, style);
    pen.setCapStyle(Qt::FlatCap);
    pen.setJoinStyle(Qt::RoundJoin);
    return pen;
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

QPalette ChartControlPalette()
{
    QPalette p(Qt::black, ChartButtonFace, Qt::white, QColor(160, 160, 160), QColor(200, 200, 200), Qt::black,
               Qt::white, Qt::white, Qt::white);
    p.setColor(QPalette::Highlight, QColor(0, 120, 215));
    p.setColor(QPalette::HighlightedText, Qt::white);
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, QColor(120, 120, 120));
    return p;
}

// ---------------------------------------------------------------------------------------
// Creation

TChartView::TChartView(const TChartModel& model, QWidget* plotParent) : FModel(model)
{
    if (plotParent) {
        FPlot = new QCustomPlot(plotParent);
    } else {
        FOwnPlot = std::make_unique<QCustomPlot>();
        FPlot = FOwnPlot.get();
    }
    QCustomPlot* chart = FPlot;
    chart->setBackground(Qt::white);
    chart->setCursor(Qt::PointingHandCursor);
    chart->setMouseTracking(true);
    chart->setAutoAddPlottableToLegend(false);
    chart->setAntialiasedElements(QCP::aePlottables | QCP::aeItems | QCP::aeLegendItems);
    chart->setNotAntialiasedElements(QCP::aeGrid | QCP::aeAxes | QCP::aeSubGrid | QCP::aeZeroLine);
    chart->setNoAntialiasingOnDrag(false);
    chart->setPlottingHint(QCP::phCacheLabels, true);

    // Axes: both with grey grid lines, bold titles, marks 13 pixels high.
    const QFont markFont = ChartFont(13, false);
    const QFont titleFont = ChartFont(13, true);
    for (QCPAxis* axis : {chart->xAxis, chart->yAxis}) {
        axis->setTickLabelFont(markFont);
        axis->setLabelFont(titleFont);
        axis->grid()->setPen(QPen(Grey, 1, Qt::DotLine));
        axis->grid()->setSubGridVisible(false);
        axis->setSubTicks(false);
        axis->setTickLengthIn(0);
        axis->setTickLengthOut(4);
    }
    chart->xAxis->setTickLabelPadding(0);
    chart->yAxis->setLabel(QStringLiteral("Spannung in V"));
    chart->xAxis->setLabel(QStringLiteral("Zeit in s"));

    FXTicker.reset(new TNiceStepTicker(TNiceStepTicker::ByCount, TNiceStepTicker::LabelG9));
    FXTicker->SetSteps(ParseNiceSteps(QStringLiteral("30|60|90|180|360")));
    chart->xAxis->setTicker(FXTicker);
    QCPAxisRect* axisRect = chart->axisRect();
    FYTicker.reset(new TNiceStepTicker(TNiceStepTicker::ByPixels, TNiceStepTicker::Label5_2,
                                       [axisRect] { return double(axisRect->height()); }));
    FYTicker->SetSteps(ParseNiceSteps(QStringLiteral("0.1|0.2|0.5|1.0")));
    chart->yAxis->setTicker(FYTicker);

    // Series in the chart's order, which is also the legend's.
    auto addGraph = [chart](const QString& name, const QColor& colour, int width, bool visible) {
        auto* series = new TRowSeries(chart->xAxis, chart->yAxis);
        series->setName(name);
        series->setPen(SeriesPen(colour, width));
        series->setVisible(visible);
        return series;
    };
    auto addLine = [chart](const QString& name, const QColor& colour) {
        auto* line = new TConstantLine(chart->xAxis, chart->yAxis);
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
    QCPLayoutGrid* layout = chart->plotLayout();
    layout->setRowSpacing(0);
    layout->insertRow(0);
    FTitle = new TChartTextElement(chart, ChartButtonFace);
    FTitle->setFont(ChartFont(15, true));
    FTitle->setTextColor(Blue);
    FTitle->setMargins(QMargins(0, 0, 0, 0));
    FTitle->setText(DesignTitleLines().join(u'\n'));
    layout->addElement(0, 0, FTitle);

    auto* legendRow = new QCPLayoutGrid;
    layout->addElement(2, 0, legendRow);
    legendRow->addElement(0, 0, new QCPLayoutElement(chart));
    legendRow->addElement(0, 1, chart->legend);
    legendRow->addElement(0, 2, new QCPLayoutElement(chart));
    legendRow->setColumnStretchFactor(0, 1);
    legendRow->setColumnStretchFactor(1, 0.001);
    legendRow->setColumnStretchFactor(2, 1);
    legendRow->setMargins(QMargins(0, 2, 0, 4));
    chart->legend->setVisible(true);
    chart->legend->setFillOrder(QCPLegend::foColumnsFirst);
    chart->legend->setWrap(4);
    chart->legend->setIconSize(15, 10);
    chart->legend->setIconTextPadding(6);
    chart->legend->setColumnSpacing(6);
    chart->legend->setRowSpacing(1);
    // Room around the texts for their descenders and their last letter.
    chart->legend->setMargins(QMargins(4, 2, 4, 4));
    chart->legend->setFont(ChartFont(12, false));
    chart->legend->setSelectableParts(QCPLegend::spNone);
    layout->setRowStretchFactor(0, 0.001);
    layout->setRowStretchFactor(1, 1);
    layout->setRowStretchFactor(2, 0.001);

    FFoot = new TChartTextElement(chart, ChartButtonFace);
    FFoot->setFont(ChartFont(13, false));
    FFoot->setTextColor(Blue);
    FFoot->setMargins(QMargins(120, 4, 0, 4));
    FFoot->setTextFlags(Qt::AlignLeft | Qt::AlignVCenter);
    FFoot->setVisible(false);

    // The result block above the legend; the crosshair on its own buffered layer on top,
    // so that a mouse move redraws only that layer.
    chart->addLayer(QStringLiteral("result"), chart->layer(QStringLiteral("legend")), QCustomPlot::limAbove);
    FResultBox = new TResultBox(chart, QStringLiteral("result"));
    FCrosshairLayer = chart->layer(QStringLiteral("overlay"));
    FCrosshairLayer->setMode(QCPLayer::lmBuffered);
    FCrosshairLine = new QCPItemStraightLine(chart);
    FCrosshairLine->setLayer(FCrosshairLayer);
    FCrosshairLine->setPen(QPen(QColor(60, 60, 60), 1, Qt::DashLine));
    FCrosshairLine->setSelectable(false);
    FCrosshairLine->setVisible(false);
    FCrosshairLine->point1->setCoords(0, 0);
    FCrosshairLine->point2->setCoords(0, 1);

    // Design extent.
    chart->xAxis->setRange(0, 3600);
    chart->yAxis->setRange(0, 10);

    CompareFilesChanged();
    UpdateResultBox();
}

TChartView::~TChartView() = default;

void TChartView::SetSize(const QSize& size)
{
    FPlot->resize(size);
    FPlot->setViewport(FPlot->rect());
}

void TChartView::Replot()
{
    FPlot->replot(QCustomPlot::rpQueuedReplot);
}

// ---------------------------------------------------------------------------------------
// What the chart shows

void TChartView::SetXAchse(int item)
{
    FXAchse = item;
    switch (item) {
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
    if (item != XAchseNone) {
        Chart_Ri->setVisible(item == XAchseRi);
        // The voltage lines belong to the voltage views.
        Chart_Unenn->setVisible(item != XAchseRi);
        Chart_Umin->setVisible(item != XAchseRi);
    }
    SetSeriesSources();
    UpdateLegend();
    FCrosshairLine->setVisible(false);
    SetupAxes();
}

void TChartView::SetCurrentShown(bool shown)
{
    Chart_I->setVisible(shown);
    SetSeriesSources();
    UpdateLegend();
    SetupAxes();
}

void TChartView::SetPowerShown(bool shown)
{
    Chart_P->setVisible(shown);
    SetSeriesSources();
    UpdateLegend();
    SetupAxes();
}

// ---------------------------------------------------------------------------------------
// From the model

void TChartView::CompareFilesChanged()
{
    // Named with the legend, where a name depends on the other files.
    for (const TCompareSeries& s : FCompare)
        for (TRowSeries* series : {s.U, s.I, s.P})
            FPlot->removePlottable(series);
    FCompare.clear();
    for (int i = 0; i < FModel.CompareCount(); ++i) {
        const QColor colour = QColor::fromRgb(FModel.Compared(i)->Colour);
        auto make = [this, &colour](int width, Qt::PenStyle style) {
            auto* series = new TRowSeries(FPlot->xAxis, FPlot->yAxis);
            series->setPen(SeriesPen(colour, width, style));
            return series;
        };
        FCompare.push_back({make(2, Qt::SolidLine), make(2, Qt::DashLine), make(1, Qt::DotLine)});
    }
    SetSeriesSources();
    UpdateLegend();
}

void TChartView::SetSeriesSources()
{
    // The series draw from the rows' lists; the normalised view only scales them.
    const TChartFile& loaded = FModel.Loaded();
    const TChartRows& rows = loaded.Rows;
    const TNormScale scale = NormScale(loaded.Param, FNormalised);
    Chart_U->SetSource(&rows.t, &rows.U, loaded.SortedT, 1, scale.U);
    Chart_I->SetSource(&rows.t, &rows.I, loaded.SortedT);
    Chart_P->SetSource(&rows.t, &rows.P, loaded.SortedT);
    Chart_Ah_U->SetSource(&rows.C, &rows.U, loaded.SortedC, scale.C, scale.U);
    Chart_Wh_U->SetSource(&rows.E, &rows.U, loaded.SortedE, scale.E, scale.U);
    Chart_Ri->SetSource(&loaded.Resistance.C, &loaded.Resistance.R, IsAscending(loaded.Resistance.C));
    Chart_Umin->SetPosition(loaded.Param.Entladespannung * scale.U);
    Chart_Unenn->SetPosition(loaded.Param.Nominalspannung * scale.U);

    const int item = FXAchse;
    const bool voltage = item == XAchseZeit || item == XAchseAh || item == XAchseWh;
    for (size_t i = 0; i < FCompare.size(); ++i) {
        const TChartFile& f = *FModel.Compared(int(i));
        const TCompareSeries& s = FCompare[i];
        const TNormScale fs = NormScale(f.Param, FNormalised);
        if (item == XAchseAh)
            s.U->SetSource(&f.Rows.C, &f.Rows.U, f.SortedC, fs.C, fs.U);
        else if (item == XAchseWh)
            s.U->SetSource(&f.Rows.E, &f.Rows.U, f.SortedE, fs.E, fs.U);
        else
            s.U->SetSource(&f.Rows.t, &f.Rows.U, f.SortedT, 1, fs.U);
        s.I->SetSource(&f.Rows.t, &f.Rows.I, f.SortedT);
        s.P->SetSource(&f.Rows.t, &f.Rows.P, f.SortedT);
        // Current and power of the compared files as the loaded file's are switched on.
        s.U->setVisible(voltage);
        s.I->setVisible(item == XAchseZeit && Chart_I->visible());
        s.P->setVisible(item == XAchseZeit && Chart_P->visible());
    }
}

void TChartView::UpdateTitle()
{
    FTitle->setText(ShownLines(FModel.TitleLines()).join(u'\n'));
}

void TChartView::UpdateLegend()
{
    // Only shown series have a legend entry, in the chart's order.
    // With compared files, each file's voltage curve carries its test name.
    FPlot->legend->clearItems();
    const QString first = FCompare.empty() ? QStringLiteral("Akkuspannung") : FModel.Loaded().Name;
    for (TRowSeries* series : {Chart_U, Chart_Ah_U, Chart_Wh_U})
        series->setName(first);
    for (size_t i = 0; i < FCompare.size(); ++i) {
        const QString& name = FModel.Compared(int(i))->Name;
        FCompare[i].U->setName(name);
        FCompare[i].I->setName(QStringLiteral("Strom: ") + name);
        FCompare[i].P->setName(QStringLiteral("Leistung: ") + name);
    }
    if (FModel.HasFile())
        UpdateTitle();
    QList<QCPAbstractPlottable*> order = {Chart_U,     Chart_I,    Chart_P,    Chart_Ah_U,
                                          Chart_Unenn, Chart_Umin, Chart_Wh_U, Chart_Ri};
    for (const TCompareSeries& s : FCompare)
        order << s.U << s.I << s.P;
    for (QCPAbstractPlottable* series : order)
        if (series->visible())
            FPlot->legend->addItem(new TLegendItem(FPlot->legend, series));
}

void TChartView::UpdateResultBox()
{
    FResultBox->SetLines(ShownLines(FModel.ResultLines()));
    FResultBox->SetPlace(FResultBoxVisible, FResultBoxX, FResultBoxY);
}

void TChartView::ShowLoaded()
{
    SetSeriesSources();
    Chart_U->setScatterStyle(QCPScatterStyle::ssNone);
    UpdateTitle();
    UpdateResultBox();
    UpdateLegend();
    SetupAxes();
}

// ---------------------------------------------------------------------------------------
// Axes

void TChartView::SetupAxes()
{
    const int item = FXAchse;
    const TChartFile& loaded = FModel.Loaded();
    const TNormScale scale = NormScale(loaded.Param, FNormalised);
    // One file alone keeps its own statistics; several files, or the normalised view, take
    // statistics over all shown curves.
    const TStatistics stats = FModel.ShownStatistics(FNormalised);
    const TResistance& resistance = loaded.Resistance;

    double xMin = FPlot->xAxis->range().lower;
    double xMax = FPlot->xAxis->range().upper;
    const auto x = item == XAchseRi ? XAxisSetup(XAchseAh, loaded.Stats) : XAxisSetup(item, stats, FNormalised);
    if (x) {
        xMin = 0;
        xMax = x->Max;
        FPlot->xAxis->setLabel(x->Title);
        FXTicker->SetSteps(ParseNiceSteps(x->Steps));
        FXTicker->SetFixedStep(x->FixedStep);
        FXTicker->SetLabelDivisor(x->LabelDivisor);
        if (x->MarkersU)
            Chart_U->setScatterStyle(*x->MarkersU ? QCPScatterStyle(QCPScatterStyle::ssSquare, Blue, Blue, 5)
                                                  : QCPScatterStyle(QCPScatterStyle::ssNone));
    }
    // The points of a stepped-load test lie at its start: the axis ends a little after them.
    if (item == XAchseRi && resistance.size() > 0) {
        const double last = *std::max_element(resistance.C.cbegin(), resistance.C.cend());
        if (last > 0 && std::isfinite(last))
            xMax = std::min(xMax, last * 1.25);
    }
    // The plot ends far enough from the right edge for the mark at its end: the chart does
    // not draw a mark text that would stick out of the picture.
    {
        const QFontMetrics metrics(FPlot->xAxis->tickLabelFont());
        const double divisor = x ? x->LabelDivisor : 1;
        const int half = (metrics.horizontalAdvance(FormatMarkG9(xMax / divisor)) + 1) / 2;
        FPlot->axisRect()->setMinimumMargins(QMargins(0, 0, half + 4, 0));
    }
    TYRange y;
    if (item == XAchseRi) {
        const double top = resistance.size() > 0 ? *std::max_element(resistance.R.cbegin(), resistance.R.cend()) : 0;
        const double bottom = resistance.size() > 0 ? *std::min_element(resistance.R.cbegin(), resistance.R.cend()) : 0;
        y.Min = bottom < 0 ? std::floor(bottom / 10) * 10 : 0;
        // The points sit in the upper part, clear of the result block in the lower left.
        y.Max = top > 0 && std::isfinite(top) ? (std::floor(top * 1.5 / 10) + 1) * 10 : 10;
        FPlot->yAxis->setLabel(QStringLiteral("Innenwiderstand in m") + QChar(0x03A9));
    } else {
        y = YAxisRange(stats, Chart_I->visible(), loaded.Param.Entladespannung * scale.U,
                       loaded.Param.Nominalspannung * scale.U);
        FPlot->yAxis->setLabel(FNormalised ? QStringLiteral("Spannung je Zelle in V")
                                           : QStringLiteral("Spannung in V"));
    }
    ApplyExtent(xMin, xMax, y.Min, y.Max);
    Replot();
}

void TChartView::ApplyExtent(double xMin, double xMax, double yMin, double yMax)
{
    // Values no measurement can have (garbage in a file): the chart goes on showing what it
    // showed before, and says so.
    if (!ExtentWithinLimit(xMin, xMax, yMin, yMax)) {
        emit Message(QStringLiteral("Die Werte dieser Datei liegen außerhalb des darstellbaren Bereichs; "
                                    "das Diagramm zeigt den bisherigen Bereich."));
        return;
    }
    FPlot->xAxis->setRange(xMin, xMax);
    FPlot->yAxis->setRange(yMin, yMax);
    FFullXMin = FPlot->xAxis->range().lower;
    FFullXMax = FPlot->xAxis->range().upper;
}

std::optional<std::pair<double, double>> TChartView::ZoomedRange() const
{
    const QCPRange x = FPlot->xAxis->range();
    if (x.lower == FFullXMin && x.upper == FFullXMax)
        return std::nullopt;
    return std::pair{x.lower, x.upper};
}

void TChartView::SetXRange(const std::pair<double, double>& range)
{
    FPlot->xAxis->setRange(range.first, range.second);
}

void TChartView::SetupAxesKeepingZoom()
{
    // The extent grows with the test; a range the user zoomed into stays where it is.
    const auto zoomed = ZoomedRange();
    SetupAxes();
    if (zoomed)
        SetXRange(*zoomed);
}

// ---------------------------------------------------------------------------------------
// Mouse

void TChartView::ResultBoxPress(const QPoint& pos, Qt::MouseButton button)
{
    const int L = PlotLeftPixel(FPlot);
    const int B = PlotBottomPixel(FPlot);
    switch (button) {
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
    Replot();
}

qsizetype TChartView::MoveCrosshair(double pixelX)
{
    const QCPAxis* axis = FPlot->xAxis;
    const double x = axis->pixelToCoord(pixelX);
    const double radius = std::fabs(axis->pixelToCoord(pixelX + CrosshairRadius) - x);
    qsizetype best = -1;
    double bestDistance = 0;
    double key = 0;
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
            key = xs[i] * keyScale;
        }
    };
    const TChartFile& loaded = FModel.Loaded();
    const TChartRows& rows = loaded.Rows;
    const TNormScale scale = NormScale(loaded.Param, FNormalised);
    search(Chart_U, rows.t, loaded.SortedT, 1);
    search(Chart_I, rows.t, loaded.SortedT, 1);
    search(Chart_P, rows.t, loaded.SortedT, 1);
    search(Chart_Ah_U, rows.C, loaded.SortedC, scale.C);
    search(Chart_Wh_U, rows.E, loaded.SortedE, scale.E);
    if (Chart_Ri->visible()) {
        // A resistance point stands for the later row of its pair.
        const qsizetype bestBefore = best;
        search(Chart_Ri, loaded.Resistance.C, Chart_Ri->Sorted(), 1);
        if (best != bestBefore)
            best = loaded.Resistance.Row.value(best, -1);
    }

    const bool wasVisible = FCrosshairLine->visible();
    const double oldKey = FCrosshairLine->point1->coords().x();
    if (best >= 0) {
        FCrosshairLine->point1->setCoords(key, 0);
        FCrosshairLine->point2->setCoords(key, 1);
    }
    FCrosshairLine->setVisible(best >= 0);
    if (wasVisible != (best >= 0) || (best >= 0 && oldKey != key))
        FCrosshairLayer->replot();
    return best;
}

void TChartView::HideCrosshair()
{
    FCrosshairLine->setVisible(false);
}

void TChartView::ZoomAt(double pixelX, double steps)
{
    if (steps == 0)
        return;
    const QCPRange range = FPlot->xAxis->range();
    const double centre = FPlot->xAxis->pixelToCoord(pixelX);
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
    const QCPRange y = FPlot->yAxis->range();
    if (!ExtentWithinLimit(lower, upper, y.lower, y.upper))
        return;
    FPlot->xAxis->setRange(lower, upper);
    FCrosshairLine->setVisible(false);
    Replot();
}

// ---------------------------------------------------------------------------------------
// Texts

void TChartView::SetFoot(const QStringList& lines)
{
    QCPLayoutGrid* layout = FPlot->plotLayout();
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
    Replot();
}

QStringList TChartView::FootText() const
{
    return FFoot->visible() ? FFoot->text().split(u'\n') : QStringList();
}

QStringList TChartView::TitleText() const
{
    return FTitle->text().split(u'\n');
}

void TChartView::SetResultBox(bool visible, int offsetX, int offsetY)
{
    FResultBoxVisible = visible;
    FResultBoxX = offsetX;
    FResultBoxY = offsetY;
    UpdateResultBox();
}

QPoint TChartView::ResultBoxCorner() const
{
    return FResultBox->Corner();
}

QSize TChartView::ResultBoxSize() const
{
    return FResultBox->FrameSize();
}

QStringList TChartView::ResultBoxLines() const
{
    return FResultBox->Lines();
}

// ---------------------------------------------------------------------------------------
// Drawing

template <typename F> void TChartView::WithoutCrosshair(F&& paint)
{
    // The crosshair follows the pointer on screen only; pictures show the chart itself.
    const bool shown = FCrosshairLine->visible();
    FCrosshairLine->setVisible(false);
    try {
        paint();
    } catch (...) {
        FCrosshairLine->setVisible(shown);
        throw;
    }
    FCrosshairLine->setVisible(shown);
}

void TChartView::LayOut()
{
    for (auto phase : {QCPLayoutElement::upPreparation, QCPLayoutElement::upMargins, QCPLayoutElement::upLayout})
        FPlot->plotLayout()->update(phase);
}

QImage TChartView::Picture(const QSize& size)
{
    QImage image;
    WithoutCrosshair([&] {
        if (size == FPlot->size()) {
            image = ChartPicture(*FPlot);
            return;
        }
        // Laid out for the picture's size, then back to the plot's own.
        const QRect viewport = FPlot->viewport();
        FPlot->setViewport(QRect(QPoint(0, 0), size));
        try {
            image = ChartPicture(*FPlot, size);
        } catch (...) {
            FPlot->setViewport(viewport);
            LayOut();
            throw;
        }
        FPlot->setViewport(viewport);
        LayOut();
    });
    return image;
}

void TChartView::Render(QCPPainter& painter, const QRectF& target, const QSize& layoutSize)
{
    if (!painter.isActive() || target.isEmpty() || layoutSize.isEmpty())
        return;
    WithoutCrosshair([&] {
        const QRect viewport = FPlot->viewport();
        FPlot->setViewport(QRect(QPoint(0, 0), layoutSize));
        LayOut();
        painter.save();
        painter.translate(target.topLeft());
        painter.setClipRect(QRectF(QPointF(0, 0), target.size()), Qt::IntersectClip);
        painter.scale(target.width() / layoutSize.width(), target.height() / layoutSize.height());
        // Texts as text, never as cached pictures of them.
        const auto modes = painter.modes();
        painter.setModes(QCPPainter::pmVectorized | QCPPainter::pmNoCaching);
        FPlot->toPainter(&painter, layoutSize.width(), layoutSize.height());
        painter.setModes(modes);
        painter.restore();
        FPlot->setViewport(viewport);
        LayOut();
    });
}

void TChartView::Render(QPainter& painter, const QRectF& target, const QSize& layoutSize)
{
    if (!painter.isActive() || target.isEmpty())
        return;
    // The chart is laid out for the target as a 96-dpi screen would show it, so that its
    // texts keep their size to the whole on paper too, and scaled into the target.
    const QPaintDevice* device = painter.device();
    const double scale = device && device->logicalDpiX() > 0 ? device->logicalDpiX() / 96.0 : 1.0;
    const QSize size = layoutSize.isValid() && !layoutSize.isEmpty()
                           ? layoutSize
                           : QSize(std::max(1, int(std::lround(target.width() / scale))),
                                   std::max(1, int(std::lround(target.height() / scale))));
    // Recorded as drawing commands, replayed into the painter: lines, areas and text stay
    // what they are (the plot draws with a painter of its own kind, which cannot take over
    // another painter's device).
    QPicture picture;
    WithoutCrosshair([&] {
        const QRect viewport = FPlot->viewport();
        FPlot->setViewport(QRect(QPoint(0, 0), size));
        LayOut();
        {
            QCPPainter recorder(&picture);
            // Lines at their exact places for vector devices; on pixels at whole pixels, as
            // on screen.
            const bool pixels =
                device && (device->devType() == QInternal::Image || device->devType() == QInternal::Pixmap);
            recorder.setMode(QCPPainter::pmVectorized, !pixels);
            FPlot->toPainter(&recorder, size.width(), size.height());
        }
        FPlot->setViewport(viewport);
        LayOut();
    });
    // A recording replays scaled from the default resolution to its device's: that part
    // of the scale is left to it.
    const double replayX =
        device && device->logicalDpiX() > 0 ? double(device->logicalDpiX()) / picture.logicalDpiX() : 1.0;
    const double replayY =
        device && device->logicalDpiY() > 0 ? double(device->logicalDpiY()) / picture.logicalDpiY() : 1.0;
    painter.save();
    painter.translate(target.topLeft());
    painter.scale(target.width() / size.width() / replayX, target.height() / size.height() / replayY);
    painter.setClipRect(QRectF(0, 0, size.width() * replayX, size.height() * replayY), Qt::IntersectClip);
    painter.drawPicture(QPointF(0, 0), picture);
    painter.restore();
}
