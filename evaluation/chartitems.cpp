/*
 * Supplies the custom parts of a QCustomPlot chart: axis ticks, a horizontal line, data curves,
 * legend and text elements, and a framed box of result lines. QCustomPlot calls the overridden
 * methods while it lays out and paints, so the setters here just store state for the next replot.
 * The ticker chooses a step first and then the positions. Curves read their rows through borrowed
 * pointers and convert them to pixels through their axes. The box derives its corner from the axes
 * and its size from its text on each call, so it follows a changed layout.
 */
#include "evaluation/chartitems.h"

#include "evaluation/chartmath.h"

#include <cmath>

// ---------------------------------------------------------------------------------------

TNiceStepTicker::TNiceStepTicker(TRule rule, TLabelForm form, std::function<double()> pixels)
    : FRule(rule), FForm(form), FPixels(std::move(pixels))
{
}

double TNiceStepTicker::getTickStep(const QCPRange& range)
{
    // Without a pixel callback the pixel rule cannot work, so the ticker falls back to the rule by
    // count.
    if (FRule == ByPixels && FPixels)
        return NiceStepByPixels(range.lower, range.upper, FPixels(), FSteps, MinMarkSpacingPixels);
    return NiceStepByCount(range.lower, range.upper, FSteps);
}

int TNiceStepTicker::getSubTickCount(double)
{
    return 0;
}

QString TNiceStepTicker::getTickLabel(double tick, const QLocale&, QChar, int)
{
    // The divisor changes the text alone; the tick stays at its undivided axis coordinate.
    const double shown = tick / FLabelDivisor;
    return FForm == Label5_2 ? FormatMark5_2(shown) : FormatMarkG9(shown);
}

QVector<double> TNiceStepTicker::createTickVector(double tickStep, const QCPRange& range)
{
    // A positive fixed step overrides whatever getTickStep worked out; zero or less leaves the
    // computed step in force.
    if (FFixedStep > 0)
        tickStep = FFixedStep;
    return TickPositions(range.lower, range.upper, tickStep);
}

QList<double> TNiceStepTicker::TicksFor(const QCPRange& range)
{
    // Takes the same two steps as the axis does, so a fixed step applies here too.
    return createTickVector(getTickStep(range), range);
}

// ---------------------------------------------------------------------------------------

TConstantLine::TConstantLine(QCPAxis* keyAxis, QCPAxis* valueAxis) : QCPAbstractPlottable(keyAxis, valueAxis)
{
    setSelectable(QCP::stNone);
    setBrush(Qt::NoBrush);
}

double TConstantLine::selectTest(const QPointF&, bool, QVariant*) const
{
    // A negative distance tells QCustomPlot that the click did not hit this item.
    return -1;
}

QCPRange TConstantLine::getKeyRange(bool& foundRange, QCP::SignDomain) const
{
    // The line has no keys of its own, so rescaling the key axis ignores it.
    foundRange = false;
    return {};
}

QCPRange TConstantLine::getValueRange(bool& foundRange, QCP::SignDomain, const QCPRange&) const
{
    // Reported as a range of zero width, so that rescaling the value axis brings the line into
    // view.
    foundRange = true;
    return QCPRange(FPosition, FPosition);
}

void TConstantLine::draw(QCPPainter* painter)
{
    QCPAxis* valueAxis = mValueAxis.data();
    QCPAxis* keyAxis = mKeyAxis.data();
    if (!valueAxis || !keyAxis)
        return;
    if (!valueAxis->range().contains(FPosition))
        return;
    const double y = valueAxis->coordToPixel(FPosition);
    const QRect rect = keyAxis->axisRect()->rect();
    applyDefaultAntialiasingHint(painter);
    painter->setPen(mPen);
    // QRect::right() is left + width - 1, hence the added pixel: with left 50 and width 400 the
    // line runs from 50 to 450.
    painter->drawLine(QLineF(rect.left(), y, rect.right() + 1, y));
}

void TConstantLine::drawLegendIcon(QCPPainter* painter, const QRectF& rect) const
{
    applyDefaultAntialiasingHint(painter);
    painter->setPen(mPen);
    painter->drawLine(QLineF(rect.left(), rect.center().y(), rect.right() + 1, rect.center().y()));
}

// ---------------------------------------------------------------------------------------

QRect TLegendItem::clipRect() const
{
    // Clipping to the whole legend lets an item paint past its own bounds but not past the
    // legend's. An item without a legend keeps its own rectangle.
    return mParentLegend ? mParentLegend->outerRect() : mOuterRect;
}

// ---------------------------------------------------------------------------------------

TRowSeries::TRowSeries(QCPAxis* keyAxis, QCPAxis* valueAxis) : QCPAbstractPlottable(keyAxis, valueAxis)
{
    setSelectable(QCP::stNone);
    setBrush(Qt::NoBrush);
}

// Keeps the pointers and copies nothing, so both lists must outlive their use here. `sorted` is a
// promise that the keys ascend: draw() runs a binary search on them without checking.
void TRowSeries::SetSource(const QList<double>* keys, const QList<double>* values, bool sorted, double keyScale,
                           double valueScale)
{
    FKeys = keys;
    FValues = values;
    FSorted = sorted;
    FKeyScale = keyScale;
    FValueScale = valueScale;
}

double TRowSeries::selectTest(const QPointF&, bool, QVariant*) const
{
    return -1;
}

QCPRange TRowSeries::getKeyRange(bool& foundRange, QCP::SignDomain) const
{
    foundRange = false;
    QCPRange range;
    for (int i = 0; i < dataCount(); ++i) {
        const double k = Key(i);
        if (!std::isfinite(k))
            continue;
        // The first finite key starts the range. Expanding the default range instead would pull in
        // 0: keys 5 and 7 would give 0 to 7 rather than 5 to 7.
        if (!foundRange)
            range = QCPRange(k, k);
        range.expand(k);
        foundRange = true;
    }
    return range;
}

QCPRange TRowSeries::getValueRange(bool& foundRange, QCP::SignDomain, const QCPRange&) const
{
    // The key range passed in is not used: the result covers the finite values of all rows, in
    // view or not.
    foundRange = false;
    QCPRange range;
    for (int i = 0; i < dataCount(); ++i) {
        const double v = Value(i);
        if (!std::isfinite(v))
            continue;
        if (!foundRange)
            range = QCPRange(v, v);
        range.expand(v);
        foundRange = true;
    }
    return range;
}

void TRowSeries::draw(QCPPainter* painter)
{
    QCPAxis* keyAxis = mKeyAxis.data();
    QCPAxis* valueAxis = mValueAxis.data();
    const int n = dataCount();
    if (!keyAxis || !valueAxis || n == 0 || keyAxis->range().size() <= 0)
        return;
    const QCPRange keyRange = keyAxis->range();
    // The points in view plus one beyond each end, so that the lines run out of the plot.
    int begin = 0, end = n;
    // The search runs on unscaled keys, so the axis limits are divided by the scale. A negative
    // scale would swap the limits, so then, as with unsorted keys, the full list is drawn.
    if (FSorted && FKeyScale > 0) {
        const double lower = keyRange.lower / FKeyScale, upper = keyRange.upper / FKeyScale;
        begin = int(std::lower_bound(FKeys->cbegin(), FKeys->cbegin() + n, lower) - FKeys->cbegin());
        end = int(std::upper_bound(FKeys->cbegin(), FKeys->cbegin() + n, upper) - FKeys->cbegin());
        // With keys 0, 10, 20, 30, 40, scale 1 and a view of 12 to 28, the search gives begin 2
        // and end 3; widened to 1 and 4, it draws 10, 20 and 30. Even with no key in view at least
        // one row remains, so the indices begin and end - 1 used below are valid.
        begin = std::max(0, begin - 1);
        end = std::min(n, end + 1);
    }
    auto pixel = [&](int i) { return QPointF(keyAxis->coordToPixel(Key(i)), valueAxis->coordToPixel(Value(i))); };

    QVector<QPointF> lines;
    const double pixelSpan = std::fabs(keyAxis->coordToPixel(Key(begin)) - keyAxis->coordToPixel(Key(end - 1)));
    // At a span of 300 pixels the thinning starts above 602 points. It needs sorted keys, because
    // it relies on the points of one pixel column lying next to each other.
    if (FSorted && end - begin > 2 * pixelSpan + 2) {
        // More points than pixel columns: first, lowest, highest and last point of each.
        lines.reserve(int(4 * pixelSpan) + 8);
        int i = begin;
        while (i < end) {
            const QPointF first = pixel(i);
            const double column = std::floor(first.x());
            QPointF low = first, high = first, last = first;
            int j = i + 1;
            for (; j < end; ++j) {
                const QPointF p = pixel(j);
                if (std::floor(p.x()) != column)
                    break;
                // Pixel y grows downwards, so the lowest point on screen has the largest y.
                if (p.y() > low.y())
                    low = p;
                if (p.y() < high.y())
                    high = p;
                last = p;
            }
            lines.append(first);
            if (j - i > 1) {
                // Points at y 100, 80, 130, 110 in one column become 100, 80, 130, 110: first,
                // highest, lowest, last. A flat column needs no extremes, and a column with a
                // single point adds just that point.
                if (low.y() != high.y()) {
                    lines.append(QPointF(column, high.y()));
                    lines.append(QPointF(column, low.y()));
                }
                lines.append(last);
            }
            // j is at least i + 1, so the loop moves on even when a column holds one point.
            i = j;
        }
    } else {
        lines.reserve(end - begin);
        for (int i = begin; i < end; ++i)
            lines.append(pixel(i));
    }

    if (FLines && mPen.style() != Qt::NoPen && mPen.color().alpha() != 0) {
        applyDefaultAntialiasingHint(painter);
        painter->setPen(mPen);
        painter->setBrush(Qt::NoBrush);
        // Segment by segment; a point that is no number leaves a gap.
        for (int i = 1; i < lines.size(); ++i) {
            const QPointF& a = lines[i - 1];
            const QPointF& b = lines[i];
            if (std::isfinite(a.x()) && std::isfinite(a.y()) && std::isfinite(b.x()) && std::isfinite(b.y()))
                painter->drawLine(QLineF(a, b));
        }
    }
    if (!FScatterStyle.isNone()) {
        const QCPRange valueRange = valueAxis->range();
        applyScattersAntialiasingHint(painter);
        FScatterStyle.applyTo(painter, mPen);
        // Markers go over the original rows, not the thinned line points, and skip those outside
        // either axis range, including the extra row at each end.
        for (int i = begin; i < end; ++i) {
            const double k = Key(i), v = Value(i);
            if (keyRange.contains(k) && valueRange.contains(v))
                FScatterStyle.drawShape(painter, pixel(i));
        }
    }
}

void TRowSeries::drawLegendIcon(QCPPainter* painter, const QRectF& rect) const
{
    const double y = rect.top() + rect.height() / 2.0;
    if (FLines) {
        applyDefaultAntialiasingHint(painter);
        painter->setPen(mPen);
        painter->drawLine(QLineF(rect.left(), y, rect.right() + 5, y));
    }
    if (!FScatterStyle.isNone()) {
        applyScattersAntialiasingHint(painter);
        FScatterStyle.applyTo(painter, mPen);
        FScatterStyle.drawShape(painter, QRectF(rect).center());
    }
}

// ---------------------------------------------------------------------------------------

TChartTextElement::TChartTextElement(QCustomPlot* plot, const QColor& background)
    : QCPTextElement(plot), FBackground(background)
{
}

void TChartTextElement::draw(QCPPainter* painter)
{
    // Filled before the base class draws, or the background would cover the text. The outer
    // rectangle includes the margins.
    painter->fillRect(mOuterRect, FBackground);
    QCPTextElement::draw(painter);
}

// ---------------------------------------------------------------------------------------

int PlotLeftPixel(const QCustomPlot* plot)
{
    // The lower end of the range lies at the left edge as long as the axis is not reversed.
    const QCPAxis* x = plot->xAxis;
    return int(std::lround(x->coordToPixel(x->range().lower)));
}

int PlotBottomPixel(const QCustomPlot* plot)
{
    const QCPAxis* y = plot->yAxis;
    return int(std::lround(y->coordToPixel(y->range().lower)));
}

TResultBox::TResultBox(QCustomPlot* plot, const QString& layer) : QCPLayerable(plot, layer) {}

void TResultBox::SetPlace(bool visible, int offsetX, int offsetY)
{
    FVisible = visible;
    FOffsetX = offsetX;
    FOffsetY = offsetY;
}

QPoint TResultBox::Corner() const
{
    // Offsets count from the lower left corner of the plot area; a negative offsetY moves the box
    // up.
    return {PlotLeftPixel(mParentPlot) + FOffsetX, PlotBottomPixel(mParentPlot) + FOffsetY};
}

QSize TResultBox::FrameSize() const
{
    // Must be the font that draw() uses, or the frame would not fit the text.
    const QFontMetrics metrics(mParentPlot->yAxis->tickLabelFont());
    int textWidth = 0;
    // A glyph can reach past its advance width, so the larger of the two measures counts.
    for (const QString& line : FLines)
        textWidth = std::max({textWidth, metrics.horizontalAdvance(line), metrics.boundingRect(line).right() + 1});
    const int lines = int(FLines.size());
    // Rows are 14 pixels apart and the last one needs its full font height. At a height of 16, 14
    // lines end at 5 + 182 + 16 = 203 and give a box 207 high; 10 lines end at 147 and the minimum
    // of 196 holds.
    const int textBottom = lines > 0 ? 5 + 14 * (lines - 1) + metrics.height() : 0;
    // 5 pixels of face left of the text, at least as much right of it; two of frame below.
    return {std::max(220, 5 + textWidth + 6), std::max(196, textBottom + 4)};
}

void TResultBox::applyDefaultAntialiasingHint(QCPPainter* painter) const
{
    // Smoothing is off so that the edges on whole pixels stay sharp.
    applyAntialiasingHint(painter, false, QCP::aeOther);
}

void TResultBox::draw(QCPPainter* painter)
{
    if (!FVisible)
        return;
    const QPoint c = Corner();
    const int x = c.x();
    const int y = c.y();
    // Rectangles given by two corners, the second one outside the filled area.
    auto fill = [painter](int x1, int y1, int x2, int y2, const QColor& colour) {
        painter->fillRect(QRect(x1, y1, x2 - x1, y2 - y1), colour);
    };
    const QSize size = FrameSize();
    const int w = size.width(), h = size.height();
    painter->setAntialiasing(false);
    // Painted from back to front, each covering part of the one before. What stays visible is a
    // shadow strip of 4 pixels on the right and 3 below, and a frame of 1 pixel, 2 at the bottom.
    fill(x + 4, y + 4, x + w + 4, y + h + 3, Silver); // shadow
    fill(x, y, x + w, y + h, Qt::black);              // frame
    fill(x + 1, y + 1, x + w - 1, y + h - 2, Cream);  // face
    const QFont font = mParentPlot->yAxis->tickLabelFont();
    painter->setFont(font);
    painter->setPen(Qt::black);
    const QFontMetrics metrics(font);
    for (int n = 0; n < FLines.size(); ++n) {
        // An empty line draws nothing but still takes up its row, since the position depends on n.
        if (FLines[n].isEmpty())
            continue;
        // drawText places the baseline at the given point, so the ascent is added to put the top
        // of the first row 5 pixels below the corner.
        painter->drawText(QPointF(x + 5, y + 5 + 14 * n + metrics.ascent()), FLines[n]);
    }
}
