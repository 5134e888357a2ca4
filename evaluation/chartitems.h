#pragma once
// Plot pieces of the evaluation window's chart built on QCustomPlot: the nice-step axis
// ticker, the horizontal constant line with its legend entry, text elements with a
// background, and the result block drawn on its own layer.
#include <qcustomplot.h>

#include <QColor>
#include <QList>
#include <QStringList>
#include <functional>

// Ticks at a nice step chosen by the pure rules of evaluation/chartmath.h.
class TNiceStepTicker : public QCPAxisTicker {
public:
    enum TRule { ByCount, ByPixels };
    enum TLabelForm { LabelG9, Label5_2 };
    // `pixels` gives the axis length in pixels (ByPixels only).
    TNiceStepTicker(TRule rule, TLabelForm form, std::function<double()> pixels = {});
    void SetSteps(const QList<double>& steps) { FSteps = steps; }
    const QList<double>& Steps() const { return FSteps; }
    // A fixed mark distance (0: chosen by the rule) and the divisor of the mark texts.
    void SetFixedStep(double step) { FFixedStep = step; }
    void SetLabelDivisor(double divisor) { FLabelDivisor = divisor > 0 ? divisor : 1; }
    double StepFor(const QCPRange& range) { return getTickStep(range); }
    QList<double> TicksFor(const QCPRange& range);

protected:
    double getTickStep(const QCPRange& range) override;
    int getSubTickCount(double tickStep) override;
    QString getTickLabel(double tick, const QLocale& locale, QChar formatChar, int precision) override;
    QVector<double> createTickVector(double tickStep, const QCPRange& range) override;

private:
    TRule FRule;
    TLabelForm FForm;
    std::function<double()> FPixels;
    QList<double> FSteps;
    double FFixedStep = 0;
    double FLabelDivisor = 1;
};

// A line series that draws straight from the lists of a file's rows (no copy of the points):
// x from one list, y from another, each multiplied by a scale. Joins the points in list
// order with straight lines; where more points than pixels are in view, each pixel column
// is drawn from its first, lowest, highest and last point.
class TRowSeries : public QCPAbstractPlottable {
    Q_OBJECT
public:
    TRowSeries(QCPAxis* keyAxis, QCPAxis* valueAxis);
    // The lists must outlive the series or be replaced by the next call; `sorted`: the keys
    // ascend, which allows searching the visible part.
    void SetSource(const QList<double>* keys, const QList<double>* values, bool sorted, double keyScale = 1,
                   double valueScale = 1);
    void ClearSource() { SetSource(nullptr, nullptr, true); }
    int dataCount() const { return FKeys && FValues ? int(std::min(FKeys->size(), FValues->size())) : 0; }
    double Key(int i) const { return (*FKeys)[i] * FKeyScale; }
    double Value(int i) const { return (*FValues)[i] * FValueScale; }
    bool Sorted() const { return FSorted; }
    void setScatterStyle(const QCPScatterStyle& style) { FScatterStyle = style; }
    const QCPScatterStyle& scatterStyle() const { return FScatterStyle; }
    // Draw lines between the points (true) or only the markers.
    void SetLines(bool lines) { FLines = lines; }

    double selectTest(const QPointF& pos, bool onlySelectable, QVariant* details = nullptr) const override;
    QCPRange getKeyRange(bool& foundRange, QCP::SignDomain inSignDomain = QCP::sdBoth) const override;
    QCPRange getValueRange(bool& foundRange, QCP::SignDomain inSignDomain = QCP::sdBoth,
                           const QCPRange& inKeyRange = QCPRange()) const override;

protected:
    void draw(QCPPainter* painter) override;
    void drawLegendIcon(QCPPainter* painter, const QRectF& rect) const override;

private:
    const QList<double>* FKeys = nullptr;
    const QList<double>* FValues = nullptr;
    bool FSorted = true;
    bool FLines = true;
    double FKeyScale = 1;
    double FValueScale = 1;
    QCPScatterStyle FScatterStyle;
};

// Marks of the left axis lie at least this far apart.
inline constexpr double MinMarkSpacingPixels = 25;

// A horizontal line over the whole plot width at one value, with a legend entry.
class TConstantLine : public QCPAbstractPlottable {
    Q_OBJECT
public:
    TConstantLine(QCPAxis* keyAxis, QCPAxis* valueAxis);
    void SetPosition(double value) { FPosition = value; }
    double Position() const { return FPosition; }

    double selectTest(const QPointF& pos, bool onlySelectable, QVariant* details = nullptr) const override;
    QCPRange getKeyRange(bool& foundRange, QCP::SignDomain inSignDomain = QCP::sdBoth) const override;
    QCPRange getValueRange(bool& foundRange, QCP::SignDomain inSignDomain = QCP::sdBoth,
                           const QCPRange& inKeyRange = QCPRange()) const override;

protected:
    void draw(QCPPainter* painter) override;
    void drawLegendIcon(QCPPainter* painter, const QRectF& rect) const override;

private:
    double FPosition = 0;
};

// A legend entry whose text may reach into the legend's margins and row spacing: an entry is
// only as high as its font's line, and the descenders of some letters ("g", "p") reach a
// pixel or two below it.
class TLegendItem : public QCPPlottableLegendItem {
    Q_OBJECT
public:
    using QCPPlottableLegendItem::QCPPlottableLegendItem;

protected:
    QRect clipRect() const override;
};

// A text element that fills its whole row with a background colour first.
class TChartTextElement : public QCPTextElement {
    Q_OBJECT
public:
    TChartTextElement(QCustomPlot* plot, const QColor& background);

protected:
    void draw(QCPPainter* painter) override;

private:
    QColor FBackground;
};

// The "Testergebnisse" block. Its place is an offset from the plot area's left and bottom
// edges; it is drawn with every replot, so every export carries it. The frame is 220 x 196
// pixels unless its text needs more: it is measured with the font it is drawn in.
class TResultBox : public QCPLayerable {
    Q_OBJECT
public:
    TResultBox(QCustomPlot* plot, const QString& layer);
    void SetLines(const QStringList& lines) { FLines = lines; }
    const QStringList& Lines() const { return FLines; }
    void SetPlace(bool visible, int offsetX, int offsetY);
    // The corner (x, y) of the block in pixels for the current plot area.
    QPoint Corner() const;
    // Size of the frame (the shadow lies 4 pixels further right and down).
    QSize FrameSize() const;

    static inline const QColor Silver{192, 192, 192};
    static inline const QColor Cream{255, 251, 240};

protected:
    void applyDefaultAntialiasingHint(QCPPainter* painter) const override;
    void draw(QCPPainter* painter) override;

private:
    QStringList FLines;
    bool FVisible = true;
    int FOffsetX = 5;
    int FOffsetY = -200;
};

// Left and bottom edge of the plot area: the pixels of the visible range's lower bounds.
int PlotLeftPixel(const QCustomPlot* plot);
int PlotBottomPixel(const QCustomPlot* plot);
