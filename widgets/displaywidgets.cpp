#include "widgets/displaywidgets.h"
#include "widgets/formhelpers.h"
#include <QAccessible>
#include <QAccessibleWidget>
#include <QPainter>
#include <QPainterPath>
#include <array>

namespace {
// Cells of a text: a "." joins the cell before it, as on a segment display.
struct TCell {
    QChar ch;
    bool point;
};
QList<TCell> cellsOf(const QString& text)
{
    QList<TCell> cells;
    for (QChar c : text) {
        // "12.5" gives three cells: "1", "2" with a point, and "5". A leading point, or one after
        // a cell that already has its point, gets a blank cell of its own.
        if (c == u'.' && !cells.isEmpty() && !cells.last().point)
            cells.last().point = true;
        else if (c == u'.')
            cells << TCell{u' ', true};
        else
            cells << TCell{c, false};
    }
    return cells;
}

class TDisplayAccessible : public QAccessibleWidget {
public:
    TDisplayAccessible(QWidget* w, QAccessible::Role role) : QAccessibleWidget(w, role) {}
    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name) {
            if (auto* led = qobject_cast<TLedDisplay*>(widget()))
                return led->text();
            if (auto* meter = qobject_cast<TBarMeter*>(widget()))
                return meter->shownText();
            if (auto* lamp = qobject_cast<TLamp*>(widget()))
                return lamp->shownText();
            // The logo has no state, so its name is the text it paints.
            if (qobject_cast<TLogo*>(widget()))
                return QStringLiteral("LT604");
        }
        if (t == QAccessible::Description)
            return widget()->toolTip();
        return QAccessibleWidget::text(t);
    }
};

QAccessibleInterface* displayFactory(const QString& className, QObject* object)
{
    auto* w = qobject_cast<QWidget*>(object);
    // Null means that this factory does not serve the object, which leaves it to Qt's other
    // factories.
    if (!w)
        return nullptr;
    if (className == QLatin1String("TLedDisplay") || className == QLatin1String("TLogo"))
        return new TDisplayAccessible(w, QAccessible::StaticText);
    if (className == QLatin1String("TBarMeter"))
        return new TDisplayAccessible(w, QAccessible::ProgressBar);
    if (className == QLatin1String("TLamp"))
        return new TDisplayAccessible(w, QAccessible::Indicator);
    return nullptr;
}

void announce(QWidget* w)
{
    // Builds no event while no assistive tool is listening.
    if (QAccessible::isActive()) {
        QAccessibleEvent ev(w, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&ev);
    }
}
} // namespace

void InstallDisplayAccessibility()
{
    // Makes repeated calls harmless: the factory is registered once.
    static bool done = false;
    if (!done) {
        QAccessible::installFactory(displayFactory);
        done = true;
    }
}

// ---------------------------------------------------------------- LED display

TLedDisplay::TLedDisplay(int cells, const QString& text, const QColor& lit, QWidget* parent)
    : QWidget(parent), FCells(cells), FText(text), FLit(lit)
{
    // Promises Qt that paintEvent() covers the whole area, so the background is not cleared first.
    // The black fill there must stay, or old pixels would show through.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TLedDisplay::setText(const QString& text)
{
    if (text == FText)
        return;
    FText = text;
    update();
    announce(this);
}

void TLedDisplay::setLitColor(const QColor& c)
{
    if (c == FLit)
        return;
    // The colour is not part of the accessible name, so a repaint is enough.
    FLit = c;
    update();
}

QSize TLedDisplay::sizeHint() const
{
    // Five cells ask for 98 by 34 pixels.
    return QSize(FCells * 18 + 8, 34);
}

namespace {
// Seven segments a..g as bits 0..6.
int segmentsOf(QChar c)
{
    // Indexed by the digit's value. For example, 0x06 sets bits 1 and 2, so segments b and c light
    // up and form a 1.
    static const int digits[10] = {0x3F, 0x06, 0x5B, 0x4F, 0x66, 0x6D, 0x7D, 0x07, 0x7F, 0x6F};
    // isDigit() also accepts digits of other scripts; digitValue() maps them to 0..9, so the index
    // stays in range.
    if (c.isDigit())
        return digits[c.digitValue()];
    // Bit 6 alone: the middle bar g.
    if (c == u'-')
        return 0x40;
    // Other characters light no segment, so their cell shows all seven unlit.
    return 0;
}

// One segment: an elongated hexagon from p1 to p2 with thickness t.
QPolygonF segment(QPointF p1, QPointF p2, qreal t)
{
    // The points must run left to right or top to bottom, otherwise the outline crosses itself.
    // From (0,0) to (10,0) with t = 4, the tips are the end points and the long edges run from x =
    // 2 to 8 at y = -2 and 2.
    const bool horizontal = qFuzzyCompare(p1.y(), p2.y());
    const qreal h = t / 2;
    if (horizontal)
        return QPolygonF({QPointF(p1.x(), p1.y()), QPointF(p1.x() + h, p1.y() - h), QPointF(p2.x() - h, p2.y() - h),
                          QPointF(p2.x(), p2.y()), QPointF(p2.x() - h, p2.y() + h), QPointF(p1.x() + h, p1.y() + h)});
    return QPolygonF({QPointF(p1.x(), p1.y()), QPointF(p1.x() + h, p1.y() + h), QPointF(p2.x() + h, p2.y() - h),
                      QPointF(p2.x(), p2.y()), QPointF(p2.x() - h, p2.y() - h), QPointF(p1.x() - h, p1.y() + h)});
}
} // namespace

void TLedDisplay::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), Qt::black);
    const QList<TCell> cells = cellsOf(FText);
    const int count = std::max<int>(FCells, int(cells.size()));
    const qreal margin = 3;
    const qreal cellW = (width() - 2 * margin) / count;
    const qreal innerH = height() - 2 * margin - 2;
    const qreal digitW = std::min(cellW * 0.62, innerH * 0.55);
    const qreal t = std::max(1.5, digitW * 0.2);
    const QColor unlit = unlitColor();
    const int first = count - int(cells.size());
    p.setPen(Qt::NoPen);
    QFont letterFont = font();
    letterFont.setBold(true);
    letterFont.setPixelSize(std::max(6, int(innerH * 0.8)));
    // The segments and points of all cells go into two shapes, lit and unlit, each filled once:
    // one fill of the display's few hundred corners instead of one for each of its segments.
    QPainterPath lit, unlitShape;
    lit.setFillRule(Qt::WindingFill);
    unlitShape.setFillRule(Qt::WindingFill);
    for (int i = 0; i < count; ++i) {
        const TCell cell = i >= first ? cells[i - first] : TCell{u' ', false};
        const qreal left = margin + i * cellW + (cellW - digitW) / 2 - cellW * 0.06;
        const qreal top = margin + 1 + t / 2, bottom = margin + 1 + innerH - t / 2, mid = (top + bottom) / 2;
        const qreal l = left + t / 2, r = left + digitW - t / 2;
        if (cell.ch == u':') {
            const qreal d = t * 1.1, cx = margin + i * cellW + cellW / 2 - d / 2;
            lit.addRect(QRectF(cx, (top + mid) / 2 - d / 2, d, d));
            lit.addRect(QRectF(cx, (mid + bottom) / 2 - d / 2, d, d));
        } else if (cell.ch.isLetter()) {
            p.setPen(FLit);
            p.setFont(letterFont);
            p.drawText(QRectF(margin + i * cellW, margin, cellW, height() - 2 * margin), Qt::AlignCenter,
                       QString(cell.ch));
            p.setPen(Qt::NoPen);
        } else {
            const int mask = segmentsOf(cell.ch);
            const QPolygonF segs[7] = {
                segment(QPointF(l, top), QPointF(r, top), t),       // a
                segment(QPointF(r, top), QPointF(r, mid), t),       // b
                segment(QPointF(r, mid), QPointF(r, bottom), t),    // c
                segment(QPointF(l, bottom), QPointF(r, bottom), t), // d
                segment(QPointF(l, mid), QPointF(l, bottom), t),    // e
                segment(QPointF(l, top), QPointF(l, mid), t),       // f
                segment(QPointF(l, mid), QPointF(r, mid), t),       // g
            };
            for (int sgm = 0; sgm < 7; ++sgm)
                ((mask >> sgm) & 1 ? lit : unlitShape).addPolygon(segs[sgm]);
        }
        // the decimal point sits right of its cell's digit, at the foot
        if (cell.point || cell.ch.isDigit() || cell.ch == u' ') {
            const qreal d = t * 1.1;
            (cell.point ? lit : unlitShape).addEllipse(QRectF(left + digitW + t * 0.35, bottom - d / 2, d, d));
        }
    }
    p.fillPath(unlitShape, unlit);
    p.fillPath(lit, FLit);
}

// ---------------------------------------------------------------- bar meter

TBarMeter::TBarMeter(QWidget* parent) : QWidget(parent) {}

void TBarMeter::setValue(int value)
{
    if (value == FValue)
        return;
    // Stored without clamping, so shownText() names the real value even when the bar is at its
    // limit: 80 reads "Temp. 80 °C" while the bar stops at 65.
    FValue = value;
    update();
    announce(this);
}

void TBarMeter::setBarColor(const QColor& c)
{
    if (c == FBar)
        return;
    FBar = c;
    update();
}

QString TBarMeter::shownText() const
{
    return QStringLiteral("Temp. %1 °C").arg(FValue);
}

void TBarMeter::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QFont f = font();
    f.setPixelSize(10);
    p.setFont(f);
    const QFontMetrics fm(f);
    // Leaves the caption's line free above the tube.
    const int top = fm.height() + 4, bottom = height() - 4;
    const QRectF tube(width() * 0.3 - 6, top, 12, bottom - top);
    // caption and unit
    p.setPen(palette().color(QPalette::WindowText));
    p.drawText(QRectF(0, 0, width(), fm.height() + 2), Qt::AlignLeft | Qt::AlignTop, QStringLiteral("Temp. °C"));
    // scale marks every 10
    for (int v = FMin; v <= FMax; v += 10) {
        // Maps FMin to the bottom and FMax to the top. Marks stand at 15, 25 and so on up to 65;
        // the qreal divisor avoids integer division.
        const qreal y = bottom - (v - FMin) * (bottom - top) / qreal(FMax - FMin);
        p.drawLine(QPointF(tube.right() + 2, y), QPointF(tube.right() + 6, y));
        p.drawText(QRectF(tube.right() + 7, y - fm.height() / 2.0, width(), fm.height()),
                   Qt::AlignLeft | Qt::AlignVCenter, QString::number(v));
    }
    p.setPen(QColor(0x80, 0x80, 0x80));
    p.setBrush(Qt::white);
    p.drawRoundedRect(tube, 3, 3);
    // Keeps bar and marker inside the tube for values off the scale.
    const int v = std::clamp(FValue, FMin, FMax);
    // Must use the same scale as the marks: 40 gives 25 / 50, half the tube's height.
    const qreal h = (v - FMin) * tube.height() / (FMax - FMin);
    p.setPen(Qt::NoPen);
    p.setBrush(FBar);
    p.drawRoundedRect(QRectF(tube.left() + 2, tube.bottom() - h, tube.width() - 4, h), 2, 2);
    // marker at the value
    const qreal my = tube.bottom() - h;
    // A triangle whose tip points at the tube from the left, level with the bar's top and so
    // clamped with it.
    QPainterPath marker;
    marker.moveTo(tube.left() - 1, my);
    marker.lineTo(tube.left() - 7, my - 4);
    marker.lineTo(tube.left() - 7, my + 4);
    marker.closeSubpath();
    p.setBrush(Qt::blue);
    p.drawPath(marker);
}

// ---------------------------------------------------------------- lamp

TLamp::TLamp(QWidget* parent) : QWidget(parent) {}

void TLamp::setRed(bool red)
{
    if (red == FRed)
        return;
    FRed = red;
    update();
    announce(this);
}

void TLamp::setLit(bool lit)
{
    if (lit == FLit)
        return;
    FLit = lit;
    update();
    announce(this);
}

QString TLamp::shownText() const
{
    // Puts both states into words, such as "Rot, aus", so neither depends on seeing the colour.
    return (FRed ? QStringLiteral("Rot") : QStringLiteral("Grün")) +
           (FLit ? QStringLiteral(", leuchtet") : QStringLiteral(", aus"));
}

void TLamp::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5);
    QColor base = FRed ? QColor(230, 20, 20) : QColor(20, 200, 40);
    if (!FLit)
        base = FRed ? QColor(110, 60, 60) : QColor(60, 100, 65);
    QRadialGradient g(r.center() - QPointF(r.width() / 5, r.height() / 5), r.width() * 0.7);
    g.setColorAt(0, FLit ? base.lighter(170) : base.lighter(115));
    g.setColorAt(1, base.darker(FLit ? 110 : 130));
    p.setBrush(g);
    p.setPen(QPen(QColor(60, 60, 60), 1.2));
    // Each row of a smoothed circle is up to ten spans (see DrawInPieces).
    DrawInPieces(&p, rect(), Qt::Vertical, PieceLength / 10, [&] { p.drawEllipse(r); });
}

// ---------------------------------------------------------------- logo

void TLogo::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(2, 2, -2, -2);
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    g.setColorAt(0, QColor(30, 70, 140));
    g.setColorAt(1, QColor(15, 35, 80));
    p.setBrush(g);
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(r, 6, 6);
    // a battery symbol with a falling discharge curve
    const qreal s = r.height();
    // Sizes follow the height alone, so a wider logo does not stretch the symbol. With s = 50 the
    // cell is 25 by 23, placed 9 to the right and 14 down.
    const QRectF cell(r.left() + s * 0.18, r.top() + s * 0.28, s * 0.5, s * 0.46);
    p.setPen(QPen(Qt::white, 2));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(cell, 3, 3);
    p.fillRect(QRectF(cell.right(), cell.center().y() - s * 0.07, s * 0.06, s * 0.14), Qt::white);
    // Fills 45 % of the cell's width from the left, 3 pixels inside its outline.
    p.fillRect(QRectF(cell.left() + 3, cell.top() + 3, cell.width() * 0.45, cell.height() - 6), QColor(90, 220, 110));
    QFont f = font();
    f.setBold(true);
    f.setPixelSize(int(s * 0.36));
    p.setFont(f);
    p.setPen(Qt::white);
    // The rectangle reaches past the plate's right edge; with left alignment only its start
    // matters.
    p.drawText(QRectF(cell.right() + s * 0.15, r.top(), r.width(), r.height()), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("LT604"));
}
