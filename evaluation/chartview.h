#pragma once
// The evaluation chart drawn from a chart model (evaluation/chartmodel.h): the series of the
// loaded and the compared files, the constant lines, axes, legend, title and foot, the
// result block, the crosshair and the zoomed X range. It owns a QCustomPlot: the evaluation
// window shows it; the command-line export and reports only draw it, into a picture or into
// any painter (a PDF writer's included), at any size.
#include "evaluation/chartmodel.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QObject>
#include <QPalette>
#include <QPoint>
#include <QRectF>
#include <QSharedPointer>
#include <QSize>
#include <QStringList>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QCPItemStraightLine;
class QCPLayer;
class QCPPainter;
class QCustomPlot;
class QPainter;
class QWidget;
class TChartTextElement;
class TConstantLine;
class TNiceStepTicker;
class TResultBox;
class TRowSeries;

// Font family of the chart: "Arial Unicode MS" where installed, else a sans-serif font
// with the German characters.
QString ChartFontFamily();
// The controls that lie on the chart take its colours, black on white and button face,
// whatever the desktop's palette: on a dark desktop they would draw light text on the white chart.
QPalette ChartControlPalette();
inline const QColor ChartButtonFace{240, 240, 240};
// The chart's size in the evaluation window as it opens (the window less its status bar):
// the size of the command-line export's pictures.
inline constexpr QSize ChartDesignSize{950, 612};

class TChartView : public QObject {
    Q_OBJECT
public:
    // The chart's plot becomes a child of `plotParent` (a window that shows it); without
    // one the view keeps a plot of its own that is never shown. The model outlives the view;
    // after each change of it the view is told what changed (the calls below).
    explicit TChartView(const TChartModel& model, QWidget* plotParent = nullptr);
    ~TChartView() override;

    QCustomPlot* Plot() const { return FPlot; }
    // Size of a plot that is never shown (a shown one takes the size its window gives it).
    void SetSize(const QSize& size);
    // Lays the chart out for its viewport (a plot never shown gets no resize event).
    void LayOut();

    // What the chart shows. The X-axis choice switches the series of the choice on and the
    // others off; current and power are shown over time only.
    int XAchse() const { return FXAchse; }
    void SetXAchse(int item);
    bool Normalised() const { return FNormalised; }
    void SetNormalised(bool normalised) { FNormalised = normalised; }
    void SetCurrentShown(bool shown);
    void SetPowerShown(bool shown);

    // After the model changed. The series of the compared files follow the model's list.
    void CompareFilesChanged();
    // The series draw from the model's rows again (after a load, a row, a view change).
    void SetSeriesSources();
    void UpdateLegend();
    void UpdateTitle();
    void UpdateResultBox();
    // Extent and bottom axis for the shown files and the choice; the range shown before
    // stays when it is valid no more (garbage in a file), with Message() saying so.
    void SetupAxes();
    // SetupAxes for a grown file: a range the user zoomed into stays where it is.
    void SetupAxesKeepingZoom();
    // The X range the user zoomed into; nothing while the whole extent is shown.
    std::optional<std::pair<double, double>> ZoomedRange() const;
    void SetXRange(const std::pair<double, double>& range);
    // A new loaded file: its series, markers off, title, result block, legend, axes.
    void ShowLoaded();
    void Replot();

    // The user's hand on the chart. A press places, hides or homes the result block (left,
    // right, middle button); the wheel zooms the X axis around the pointer, never beyond
    // the extent; the crosshair marks the row nearest to the pointer's column within 4
    // pixels over the shown series and gives its index (-1: none).
    void ResultBoxPress(const QPoint& position, Qt::MouseButton button);
    void ZoomAt(double pixelX, double steps);
    qsizetype MoveCrosshair(double pixelX);
    void HideCrosshair();

    // The comment in the chart's foot; an empty list takes the foot away.
    void SetFoot(const QStringList& lines);
    QStringList FootText() const;
    QStringList TitleText() const;
    // The result block's place (offset of its corner from the plot's left and bottom edges)
    // and whether it shows.
    void SetResultBox(bool visible, int offsetX, int offsetY);
    bool ResultBoxVisible() const { return FResultBoxVisible; }
    QPoint ResultBoxOffset() const { return {FResultBoxX, FResultBoxY}; }
    QPoint ResultBoxCorner() const;
    QSize ResultBoxSize() const;
    QStringList ResultBoxLines() const;

    // The chart at `size` as a picture, 96 dots per inch: what the PNG export writes and the
    // clipboard gets. At the plot's own size it is the chart as the window shows it, pixel
    // for pixel (without the crosshair).
    QImage Picture(const QSize& size);
    // Draws the chart into `target` of any painter: laid out for the size the target has
    // at 96 dots per inch of the painter's device and scaled to it, as lines and text
    // (a PDF writer's painter gets vectors, no picture of the chart). With a `layoutSize` the
    // chart is laid out for that many pixels instead (a report that keeps the window's
    // proportions of fonts to chart) and scaled into the target all the same.
    void Render(QPainter& painter, const QRectF& target, const QSize& layoutSize = QSize());
    // Render for a painter of the plot's own kind (a report's page): the chart laid out for
    // `layoutSize` goes straight into it, scaled into `target`, as lines and text, without
    // being recorded first.
    void Render(QCPPainter& painter, const QRectF& target, const QSize& layoutSize);

    // Series of the loaded file in the chart's order.
    TRowSeries* Chart_U = nullptr;
    TRowSeries* Chart_I = nullptr;
    TRowSeries* Chart_P = nullptr;
    TRowSeries* Chart_Ah_U = nullptr;
    TConstantLine* Chart_Unenn = nullptr;
    TConstantLine* Chart_Umin = nullptr;
    TRowSeries* Chart_Wh_U = nullptr;
    TRowSeries* Chart_Ri = nullptr; // internal resistance over charge (item "Ri")

signals:
    // A note for the status bar (values outside the range the chart can show).
    void Message(const QString& text);

private:
    struct TCompareSeries {
        TRowSeries* U = nullptr;
        TRowSeries* I = nullptr;
        TRowSeries* P = nullptr;
    };
    void ApplyExtent(double xMin, double xMax, double yMin, double yMax);
    template <typename F> void WithoutCrosshair(F&& paint);

    const TChartModel& FModel;
    std::unique_ptr<QCustomPlot> FOwnPlot; // a plot never shown
    QCustomPlot* FPlot = nullptr;
    TChartTextElement* FTitle = nullptr;
    TChartTextElement* FFoot = nullptr;
    TResultBox* FResultBox = nullptr;
    QCPLayer* FCrosshairLayer = nullptr;
    QCPItemStraightLine* FCrosshairLine = nullptr;
    QSharedPointer<TNiceStepTicker> FXTicker;
    QSharedPointer<TNiceStepTicker> FYTicker;
    std::vector<TCompareSeries> FCompare;

    int FXAchse = XAchseZeit;
    bool FNormalised = false;
    double FFullXMin = 0, FFullXMax = 3600; // extent last set by SetupAxes (zoom limit)
    bool FResultBoxVisible = true;
    int FResultBoxX = 5;
    int FResultBoxY = -200;
};
