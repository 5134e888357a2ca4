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
    double StepFor(const QCPRange& range) { return getTickStep(range); }

protected:
    double getTickStep(const QCPRange& range) override;
    int getSubTickCount(double tickStep) override;
    QString getTickLabel(double tick, const QLocale& locale, QChar formatChar, int precision) override;

private:
    TRule FRule;
    TLabelForm FForm;
    std::function<double()> FPixels;
    QList<double> FSteps;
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
// edges; it is drawn with every replot, so every export carries it.
class TResultBox : public QCPLayerable {
    Q_OBJECT
public:
    TResultBox(QCustomPlot* plot, const QString& layer);
    void SetLines(const QStringList& lines) { FLines = lines; }
    const QStringList& Lines() const { return FLines; }
    void SetPlace(bool visible, int offsetX, int offsetY);
    // The corner (x, y) of the block in pixels for the current plot area.
    QPoint Corner() const;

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
