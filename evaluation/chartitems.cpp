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
    return FForm == Label5_2 ? FormatMark5_2(tick) : FormatMarkG9(tick);
}

// ---------------------------------------------------------------------------------------

TConstantLine::TConstantLine(QCPAxis* keyAxis, QCPAxis* valueAxis) : QCPAbstractPlottable(keyAxis, valueAxis)
{
    setSelectable(QCP::stNone);
    setBrush(Qt::NoBrush);
}

double TConstantLine::selectTest(const QPointF&, bool, QVariant*) const
{
    return -1;
}

QCPRange TConstantLine::getKeyRange(bool& foundRange, QCP::SignDomain) const
{
    foundRange = false;
    return {};
}

QCPRange TConstantLine::getValueRange(bool& foundRange, QCP::SignDomain, const QCPRange&) const
{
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
    painter->drawLine(QLineF(rect.left(), y, rect.right() + 1, y));
}

void TConstantLine::drawLegendIcon(QCPPainter* painter, const QRectF& rect) const
{
    applyDefaultAntialiasingHint(painter);
    painter->setPen(mPen);
    painter->drawLine(QLineF(rect.left(), rect.center().y(), rect.right() + 1, rect.center().y()));
}

// ---------------------------------------------------------------------------------------

TChartTextElement::TChartTextElement(QCustomPlot* plot, const QColor& background)
    : QCPTextElement(plot), FBackground(background)
{
}

void TChartTextElement::draw(QCPPainter* painter)
{
    painter->fillRect(mOuterRect, FBackground);
    QCPTextElement::draw(painter);
}

// ---------------------------------------------------------------------------------------

int PlotLeftPixel(const QCustomPlot* plot)
{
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
    return {PlotLeftPixel(mParentPlot) + FOffsetX, PlotBottomPixel(mParentPlot) + FOffsetY};
}

void TResultBox::applyDefaultAntialiasingHint(QCPPainter* painter) const
{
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
    painter->setAntialiasing(false);
    fill(x + 4, y + 4, x + 224, y + 199, Silver); // shadow
    fill(x, y, x + 220, y + 196, Qt::black);      // frame
    fill(x + 1, y + 1, x + 219, y + 194, Cream);  // face
    const QFont font = mParentPlot->yAxis->tickLabelFont();
    painter->setFont(font);
    painter->setPen(Qt::black);
    const QFontMetrics metrics(font);
    for (int n = 0; n < FLines.size(); ++n) {
        if (FLines[n].isEmpty())
            continue;
        painter->drawText(QPointF(x + 5, y + 5 + 14 * n + metrics.ascent()), FLines[n]);
    }
}
