/*
 * Paints a dot-matrix text display, a temperature bar, a two-colour lamp and a logo, and gives
 * them names for assistive technology. A setter returns early when nothing changes; otherwise it
 * stores the value and schedules a repaint, and where the spoken text changes too it sends an
 * accessibility event. A client can then ask TDisplayAccessible for the name, which is read from
 * the widget's current state. InstallDisplayAccessibility() has to run before Qt first creates an
 * interface for one of these widgets, because Qt caches interfaces.
 */
#include "device/displaywidgets.h"
#include <QAccessible>
#include <QAccessibleWidget>
#include <QPainter>
#include <QPainterPath>
#include <array>

namespace {
// 5 x 7 dot-matrix glyphs, one byte per row, bit 4 = left column.
struct TGlyph {
    QChar ch;
    std::array<uint8_t, 7> rows;
};
// The lookup is case-sensitive: 'H' and 'h' are separate glyphs. A character used in a display
// text needs an entry here, or its cell stays dark.
const TGlyph Glyphs[] = {
    {u'0', {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}},
    {u'1', {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {u'2', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}},
    {u'3', {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E}},
    {u'4', {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}},
    {u'5', {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E}},
    {u'6', {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}},
    {u'7', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}},
    {u'8', {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}},
    {u'9', {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}},
    {u':', {0x00, 0x0C, 0x0C, 0x00, 0x0C, 0x0C, 0x00}},
    {u'-', {0x00, 0x00, 0x00, 0x1F, 0x00, 0x00, 0x00}},
    {u'V', {0x11, 0x11, 0x11, 0x11, 0x11, 0x0A, 0x04}},
    {u'A', {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
    {u'W', {0x11, 0x11, 0x11, 0x15, 0x15, 0x15, 0x0A}},
    {u'H', {0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
    {u'h', {0x10, 0x10, 0x16, 0x19, 0x11, 0x11, 0x11}},
    {u'C', {0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E}},
    {u'?', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x00, 0x04}},
};

// Returns null for a character without a glyph, the space included; paintEvent() then draws the
// cell with all its dots unlit.
const std::array<uint8_t, 7>* glyphFor(QChar c)
{
    for (const TGlyph& g : Glyphs)
        if (g.ch == c)
            return &g.rows;
    return nullptr;
}

// Cells of a text: a "." joins the cell before it, as on a segment display.
struct TCell {
    QChar ch;
    // Drawn in the gap column after the cell, so a point takes up no cell of its own.
    bool point;
};
QList<TCell> cellsOf(const QString& text)
{
    QList<TCell> cells;
    for (QChar c : text) {
        // "12.5V" becomes four cells: 1, 2 with point, 5, V. A point at the start, or a second one
        // in a row, has no free cell to join and gets a blank cell: "1..5" becomes 1 with point,
        // blank with point, 5.
        if (c == u'.' && !cells.isEmpty() && !cells.last().point)
            cells.last().point = true;
        else if (c == u'.')
            cells << TCell{u' ', true};
        else
            cells << TCell{c, false};
    }
    return cells;
}

// Holds no copy of the text: each query asks the widget, so the answer matches what the widget
// last stored.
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
            if (qobject_cast<TLogo*>(widget()))
                return QStringLiteral("LT604");
        }
        if (t == QAccessible::Description)
            return widget()->toolTip();
        // Other kinds of text, and the name of a widget that none of the casts matched, come from
        // Qt's default.
        return QAccessibleWidget::text(t);
    }
};

// Qt calls this with the class names along an object's inheritance chain; null tells it to go on
// looking. The names compared here must equal the meta-object class names, so renaming a widget
// class means changing them too. Qt takes ownership of the returned interface.
QAccessibleInterface* displayFactory(const QString& className, QObject* object)
{
    auto* w = qobject_cast<QWidget*>(object);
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

// The event is NameChanged because the state is part of the name. Call it after the field is
// stored, since a client may read the name while the event is being handled.
void announce(QWidget* w)
{
    if (QAccessible::isActive()) {
        QAccessibleEvent ev(w, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&ev);
    }
}
} // namespace

void InstallDisplayAccessibility()
{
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
    // Qt no longer clears the background, so paintEvent() must cover the whole rectangle; its
    // black fill does that.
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
    FLit = c;
    // No announce() here: the colour is not part of the accessible name.
    update();
}

QSize TLedDisplay::sizeHint() const { return QSize(FCells * 18 + 8, 34); }

void TLedDisplay::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), Qt::black);
    const QList<TCell> cells = cellsOf(FText);
    // A text longer than FCells is not cut off; more cells are laid out and all dots shrink to
    // fit.
    const int count = std::max<int>(FCells, int(cells.size()));
    // Each cell: 5 dot columns plus one column of gap; the text is right-aligned in the cells.
    const qreal margin = 3;
    const qreal pitchX = (width() - 2 * margin) / (count * 6.0);
    const qreal pitchY = (height() - 2 * margin) / 7.0;
    // The smaller pitch serves both directions, which keeps the dot grid square. At the size hint
    // for 5 cells, 98 x 34, the width allows 92 / 30 = 3.07 and the height 28 / 7 = 4, so 3.07 is
    // used and the rest becomes border.
    const qreal pitch = std::min(pitchX, pitchY);
    const qreal dot = pitch * 0.78;
    const qreal totalW = count * 6 * pitch;
    const qreal x0 = (width() - totalW) / 2 + pitch * 0.5;
    const qreal y0 = (height() - 7 * pitch) / 2;
    const QColor unlit = unlitColor();
    // Number of blank cells on the left: 3 text cells in a display of 5 start at index 2.
    const int first = count - int(cells.size());
    for (int i = 0; i < count; ++i) {
        const TCell cell = i >= first ? cells[i - first] : TCell{u' ', false};
        const auto* glyph = glyphFor(cell.ch);
        const qreal cx = x0 + i * 6 * pitch;
        for (int r = 0; r < 7; ++r)
            for (int c = 0; c < 5; ++c) {
                // Bit 4 is the left column, hence the shift by 4 - c: row 0x11 lights columns 0
                // and 4. The null test comes first and guards the dereference.
                const bool on = glyph && ((*glyph)[size_t(r)] >> (4 - c)) & 1;
                p.setPen(Qt::NoPen);
                p.setBrush(on ? FLit : unlit);
                p.drawEllipse(QRectF(cx + c * pitch, y0 + r * pitch, dot, dot));
            }
        // decimal point in the gap column after the cell
        p.setBrush(cell.point ? FLit : unlit);
        p.drawEllipse(QRectF(cx + 5 * pitch, y0 + 6 * pitch, dot, dot));
    }
}

// ---------------------------------------------------------------- bar meter

TBarMeter::TBarMeter(QWidget* parent) : QWidget(parent) {}

void TBarMeter::setValue(int value)
{
    if (value == FValue)
        return;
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

// Gives the value as set, while the painted bar stops at the ends of the scale.
QString TBarMeter::shownText() const { return QStringLiteral("Temp. %1 °C").arg(FValue); }

void TBarMeter::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QFont f = font();
    f.setPixelSize(10);
    p.setFont(f);
    const QFontMetrics fm(f);
    // The 4 pixels left at the bottom hold the lower half of the marker when the value is at FMin.
    const int top = fm.height() + 4, bottom = height() - 4;
    const QRectF tube(width() / 2.0 - 7, top, 14, bottom - top);
    // caption and unit
    p.setPen(palette().color(QPalette::WindowText));
    p.drawText(QRectF(0, 0, width(), fm.height() + 2), Qt::AlignHCenter | Qt::AlignTop, QStringLiteral("Temp. °C"));
    // scale marks every 10
    for (int v = FMin; v <= FMax; v += 10) {
        // FMin falls on the bottom edge of the tube and FMax on the top edge. The bar height below
        // uses the same proportion, so bar and marks agree only while both formulas stay alike.
        // FMax must be greater than FMin.
        const qreal y = bottom - (v - FMin) * (bottom - top) / qreal(FMax - FMin);
        p.drawLine(QPointF(tube.right() + 2, y), QPointF(tube.right() + 6, y));
        p.drawText(QRectF(tube.right() + 7, y - fm.height() / 2.0, width(), fm.height()), Qt::AlignLeft | Qt::AlignVCenter,
                   QString::number(v));
    }
    p.setPen(QColor(0x80, 0x80, 0x80));
    p.setBrush(Qt::white);
    p.drawRoundedRect(tube, 3, 3);
    // Keeps bar and marker inside the tube when the value lies outside the scale.
    const int v = std::clamp(FValue, FMin, FMax);
    const qreal h = (v - FMin) * tube.height() / (FMax - FMin);
    p.setPen(Qt::NoPen);
    p.setBrush(FBar);
    p.drawRoundedRect(QRectF(tube.left() + 2, tube.bottom() - h, tube.width() - 4, h), 2, 2);
    // marker at the value
    const qreal my = tube.bottom() - h;
    QPainterPath marker;
    // The tip points right at the tube, level with the top of the bar.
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

// Names colour and state in words, for example "Rot, leuchtet"; both setters announce because each
// changes this text.
QString TLamp::shownText() const
{
    return (FRed ? QStringLiteral("Rot") : QStringLiteral("Grün")) +
           (FLit ? QStringLiteral(", leuchtet") : QStringLiteral(", aus"));
}

void TLamp::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The inset leaves room for the outline, whose 1.2 wide pen reaches 0.6 beyond the ellipse.
    const QRectF r = QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5);
    QColor base = FRed ? QColor(230, 20, 20) : QColor(20, 200, 40);
    if (!FLit)
        base = FRed ? QColor(110, 60, 60) : QColor(60, 100, 65);
    // The centre sits a fifth of the size up and to the left, which puts the highlight there and
    // makes the disc look domed.
    QRadialGradient g(r.center() - QPointF(r.width() / 5, r.height() / 5), r.width() * 0.7);
    g.setColorAt(0, FLit ? base.lighter(170) : base.lighter(115));
    g.setColorAt(1, base.darker(FLit ? 110 : 130));
    p.setBrush(g);
    p.setPen(QPen(QColor(60, 60, 60), 1.2));
    p.drawEllipse(r);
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
    // Positions and sizes derive from the height alone, so a wider widget only gains free space on
    // the right.
    const QRectF cell(r.left() + s * 0.18, r.top() + s * 0.28, s * 0.5, s * 0.46);
    p.setPen(QPen(Qt::white, 2));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(cell, 3, 3);
    p.fillRect(QRectF(cell.right(), cell.center().y() - s * 0.07, s * 0.06, s * 0.14), Qt::white);
    p.fillRect(QRectF(cell.left() + 3, cell.top() + 3, cell.width() * 0.45, cell.height() - 6), QColor(90, 220, 110));
    QFont f = font();
    f.setBold(true);
    // A widget 40 pixels high leaves s = 36 after the inset, and 12.96 is truncated to 12 pixels.
    f.setPixelSize(int(s * 0.36));
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(QRectF(cell.right() + s * 0.15, r.top(), r.width(), r.height()), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("LT604"));
}
