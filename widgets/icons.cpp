#include "widgets/icons.h"
#include "widgets/drawahead.h"
#include "widgets/formhelpers.h"
#include <QApplication>
#include <QGroupBox>
#include <QIconEngine>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPixmapCache>
#include <QStyle>
#include <QStyleOption>
#include <algorithm>
#include <qdrawutil.h>

namespace {
void drawIcon(QPainter& p, int index)
{
    // Coordinates on a 32 x 32 grid.
    p.setRenderHint(QPainter::Antialiasing);
    const QColor ink(40, 50, 70);
    QPen pen(ink, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    switch (index) {
    case 0: { // exit: power symbol
        p.setPen(QPen(QColor(190, 30, 30), 3.2, Qt::SolidLine, Qt::RoundCap));
        p.drawArc(QRectF(6, 7, 20, 20), 120 * 16, 300 * 16);
        p.drawLine(QPointF(16, 4), QPointF(16, 16));
        break;
    }
    case 1: { // open: folder with a sheet
        p.setBrush(QColor(250, 250, 250));
        p.drawRect(QRectF(9, 4, 15, 14));
        p.drawLine(QPointF(12, 8), QPointF(21, 8));
        p.drawLine(QPointF(12, 12), QPointF(21, 12));
        p.setBrush(QColor(240, 190, 60));
        QPainterPath folder;
        folder.moveTo(3, 12);
        folder.lineTo(11, 12);
        folder.lineTo(13, 15);
        folder.lineTo(29, 15);
        folder.lineTo(27, 28);
        folder.lineTo(5, 28);
        folder.closeSubpath();
        p.drawPath(folder);
        break;
    }
    case 2: { // save picture: disk
        p.setBrush(QColor(60, 110, 190));
        p.drawRoundedRect(QRectF(4, 4, 24, 24), 2, 2);
        p.setBrush(Qt::white);
        p.drawRect(QRectF(9, 4, 14, 9));
        p.setBrush(QColor(200, 210, 225));
        p.drawRect(QRectF(8, 18, 16, 10));
        p.fillRect(QRectF(18, 6, 3, 5), ink);
        break;
    }
    case 3: { // calibration: meter dial with a needle
        p.setBrush(QColor(250, 250, 240));
        p.drawRoundedRect(QRectF(3, 6, 26, 20), 3, 3);
        p.setPen(QPen(ink, 1.5));
        for (int i = 0; i <= 4; ++i) {
            const qreal a = (200 - i * 35) * M_PI / 180.0;
            p.drawLine(QPointF(16 + 10 * std::cos(a), 23 - 10 * std::sin(a)),
                       QPointF(16 + 12.5 * std::cos(a), 23 - 12.5 * std::sin(a)));
        }
        p.setPen(QPen(QColor(200, 30, 30), 2, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(16, 23), QPointF(23, 13));
        p.setBrush(ink);
        p.setPen(Qt::NoPen);
        p.drawEllipse(QPointF(16, 23), 2, 2);
        break;
    }
    case 4: { // chart: axes with a discharge curve
        p.drawLine(QPointF(5, 4), QPointF(5, 27));
        p.drawLine(QPointF(5, 27), QPointF(29, 27));
        p.setPen(QPen(QColor(30, 80, 220), 2.4, Qt::SolidLine, Qt::RoundCap));
        QPainterPath curve;
        curve.moveTo(6, 8);
        curve.cubicTo(10, 12, 20, 12, 23, 15);
        curve.cubicTo(25, 17, 26, 22, 28, 25);
        p.drawPath(curve);
        p.setPen(QPen(QColor(200, 30, 30), 1.5, Qt::DashLine));
        p.drawLine(QPointF(6, 22), QPointF(29, 22));
        break;
    }
    case 5: { // information: "i" in a circle
        p.setBrush(QColor(40, 110, 200));
        p.setPen(Qt::NoPen);
        p.drawEllipse(QRectF(3, 3, 26, 26));
        p.setBrush(Qt::white);
        p.drawEllipse(QPointF(16, 9.5), 2.2, 2.2);
        p.drawRoundedRect(QRectF(14, 13, 4, 12), 1.5, 1.5);
        break;
    }
    case 6: { // clipboard with a small chart
        p.setBrush(QColor(190, 140, 90));
        p.drawRoundedRect(QRectF(5, 5, 22, 25), 2, 2);
        p.setBrush(Qt::white);
        p.drawRect(QRectF(8, 9, 16, 18));
        p.setBrush(QColor(150, 150, 150));
        p.drawRoundedRect(QRectF(11, 3, 10, 5), 1.5, 1.5);
        p.setPen(QPen(QColor(30, 80, 220), 1.8));
        p.drawPolyline(QPolygonF({QPointF(10, 14), QPointF(15, 16), QPointF(19, 18), QPointF(22, 24)}));
        break;
    }
    case 7: { // archive: a drawer of index cards
        p.setBrush(QColor(250, 250, 250));
        p.drawRect(QRectF(8, 4, 16, 12));
        p.drawLine(QPointF(11, 8), QPointF(21, 8));
        p.drawLine(QPointF(11, 12), QPointF(21, 12));
        p.setBrush(QColor(120, 140, 170));
        p.drawRoundedRect(QRectF(3, 14, 26, 14), 2, 2);
        p.setBrush(QColor(230, 230, 230));
        p.drawRoundedRect(QRectF(12, 18, 8, 4), 1, 1);
        break;
    }
    case 8: { // bench overview: a table of testers, one row each
        p.setBrush(QColor(250, 250, 250));
        p.drawRect(QRectF(3, 5, 26, 22));
        p.fillRect(QRectF(4, 6, 25, 5), QColor(40, 110, 200));
        p.setPen(QPen(ink, 1.5));
        for (qreal y : {16.0, 21.0})
            p.drawLine(QPointF(3, y), QPointF(29, y));
        p.drawLine(QPointF(12, 11), QPointF(12, 27));
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(40, 160, 60));
        p.drawEllipse(QPointF(7.5, 13.5), 1.8, 1.8);
        p.setBrush(QColor(200, 30, 30));
        p.drawEllipse(QPointF(7.5, 18.5), 1.8, 1.8);
        p.setBrush(QColor(40, 160, 60));
        p.drawEllipse(QPointF(7.5, 24), 1.8, 1.8);
        break;
    }
    case 9:    // toolbar extension: two chevrons pointing right
    case 10: { // the same pointing down, for a vertical toolbar
        if (index == 10)
            p.setTransform(QTransform(0, 1, 1, 0, 0, 0), true);
        p.setPen(QPen(QGuiApplication::palette().color(QPalette::ButtonText), 3, Qt::SolidLine, Qt::RoundCap,
                      Qt::RoundJoin));
        for (qreal x : {7.0, 17.0})
            p.drawPolyline(QPolygonF({QPointF(x, 8), QPointF(x + 8, 16), QPointF(x, 24)}));
        break;
    }
    default:
        break;
    }
}

// Draws the picture at the size and pixel ratio it is asked for, when it is first asked for,
// so that no scale that no screen uses is drawn at all; the toolbar's usual size is drawn
// ahead on the drawing thread while the window is built. Other modes than Normal (a disabled
// button) get the style's usual treatment.
class TToolbarIconEngine : public QIconEngine {
public:
    explicit TToolbarIconEngine(int index) : FIndex(index) {}
    // The usual size, drawn at once on another thread while the window is built: the window's
    // first paint then only takes it.
    TToolbarIconEngine(int index, QSize usual, qreal scale) : FIndex(index), FUsual(usual), FUsualScale(scale)
    {
        FPrepared = DrawAhead([index, usual, scale] { return draw(index, (QSizeF(usual) * scale).toSize(), scale); });
    }
    QIconEngine* clone() const override { return new TToolbarIconEngine(FIndex); }
    QString key() const override { return QStringLiteral("lt604-toolbar"); }
    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override { return size; }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return scaledPixmap(size, mode, state, 1.0);
    }
    // `size` in the device's pixels (QIcon asks for the logical size times `scale`).
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State, qreal scale) override
    {
        if (size.isEmpty())
            return {};
        const QString cacheKey = QStringLiteral("lt604-toolbar-%1-%2x%3-%4-%5")
                                     .arg(FIndex)
                                     .arg(size.width())
                                     .arg(size.height())
                                     .arg(int(mode))
                                     .arg(scale);
        QPixmap pm;
        if (QPixmapCache::find(cacheKey, &pm))
            return pm;
        if (FPrepared.valid() && size == (QSizeF(FUsual) * FUsualScale).toSize() && scale == FUsualScale)
            pm = QPixmap::fromImage(FPrepared.get());
        else
            pm = QPixmap::fromImage(draw(FIndex, size, scale));
        if (mode != QIcon::Normal) {
            QStyleOption option;
            option.palette = QGuiApplication::palette();
            pm = QApplication::style()->generatedIconPixmap(mode, pm, &option);
        }
        QPixmapCache::insert(cacheKey, pm);
        return pm;
    }
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        const qreal scale = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        painter->drawPixmap(rect, scaledPixmap((QSizeF(rect.size()) * scale).toSize(), mode, state, scale));
    }

private:
    // Touches nothing of the engine's, so that it may run on any thread.
    // `pixels`: the picture's size in the device's pixels.
    static QImage draw(int index, QSize pixels, qreal scale)
    {
        QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            QPainter p(&image);
            p.scale(image.width() / 32.0, image.height() / 32.0);
            drawIcon(p, index);
        }
        image.setDevicePixelRatio(scale);
        return image;
    }

    int FIndex;
    QSize FUsual;
    qreal FUsualScale = 0;
    std::shared_future<QImage> FPrepared;
};
} // namespace

QIcon ToolbarIcon(int index)
{
    // QIcon takes ownership of the engine. Nothing is drawn yet, and the index is not checked.
    return QIcon(new TToolbarIconEngine(index));
}

QIcon ToolbarIcon(int index, QSize usual, qreal scale)
{
    return QIcon(new TToolbarIconEngine(index, usual, scale));
}

QIcon TProgramStyle::standardIcon(StandardPixmap icon, const QStyleOption* option, const QWidget* widget) const
{
    // The style's own pictures for these are image files, and the first image file read
    // loads every image format plugin Qt has (and their libraries): milliseconds at every
    // start for a button that only shows when the toolbar is too narrow.
    if (icon == SP_ToolBarHorizontalExtensionButton)
        return ToolbarIcon(9);
    if (icon == SP_ToolBarVerticalExtensionButton)
        return ToolbarIcon(10);
    return QProxyStyle::standardIcon(icon, option, widget);
}

namespace {
// The frame Fusion draws around a group box, pixel for pixel: Fusion reads it from an image
// file (98 x 38), whose middle rows and columns are all alike. Here are its corners and one
// middle row and column, spread out again to the file's size.
QPixmap groupBoxFrame()
{
    static const quint32 condensed[13][13] = {
        {0x00ffffff, 0x00ffffff, 0x00ffffff, 0x00ffffff, 0x00ffffff, 0x00ffffff, 0x00ffffff, 0x00ffffff, 0x00ffffff,
         0x00ffffff, 0x00ffffff, 0x00ffffff, 0x00ffffff},
        {0x00ffffff, 0x0d272727, 0x345d5d5d, 0x346c6c6c, 0x32757575, 0x32757575, 0x32757575, 0x32757575, 0x32757575,
         0x32757575, 0x346c6c6c, 0x37666666, 0x0c151515},
        {0x00ffffff, 0x39626262, 0x1f5a5a5a, 0x0a000000, 0x08000000, 0x07000000, 0x07000000, 0x07000000, 0x07000000,
         0x08000000, 0x0a000000, 0x1e5e5e5e, 0x355b5b5b},
        {0x00ffffff, 0x346c6c6c, 0x09000000, 0x03000000, 0x03000000, 0x03000000, 0x03000000, 0x03000000, 0x03000000,
         0x03000000, 0x03000000, 0x09000000, 0x346c6c6c},
        {0x00ffffff, 0x32757575, 0x08000000, 0x03000000, 0x03000000, 0x03000000, 0x03000000, 0x03000000, 0x03000000,
         0x03000000, 0x03000000, 0x08000000, 0x32757575},
        {0x00ffffff, 0x32757575, 0x07000000, 0x03000000, 0x03000000, 0x03000000, 0x03000000, 0x03000000, 0x03000000,
         0x03000000, 0x03000000, 0x07000000, 0x32757575},
        {0x00ffffff, 0x32757575, 0x07000000, 0x03000000, 0x03000000, 0x03000000, 0x03000000, 0x03000000, 0x03000000,
         0x03000000, 0x03000000, 0x07000000, 0x32757575},
        {0x00ffffff, 0x32757575, 0x07000000, 0x03000000, 0x03000000, 0x03000000, 0x03000000, 0x03000000, 0x03000000,
         0x03000000, 0x03000000, 0x07000000, 0x32757575},
        {0x00ffffff, 0x32757575, 0x07000000, 0x03000000, 0x03000000, 0x03000000, 0x03000000, 0x03000000, 0x03000000,
         0x03000000, 0x03000000, 0x07000000, 0x32757575},
        {0x00ffffff, 0x32757575, 0x08000000, 0x03000000, 0x03000000, 0x03000000, 0x03000000, 0x03000000, 0x03000000,
         0x03000000, 0x03000000, 0x08000000, 0x32757575},
        {0x00ffffff, 0x346c6c6c, 0x09000000, 0x03000000, 0x03000000, 0x03000000, 0x03000000, 0x03000000, 0x03000000,
         0x03000000, 0x03000000, 0x09000000, 0x346c6c6c},
        {0x00ffffff, 0x355b5b5b, 0x1e5e5e5e, 0x0a000000, 0x08000000, 0x07000000, 0x07000000, 0x07000000, 0x07000000,
         0x08000000, 0x0a000000, 0x1f5a5a5a, 0x39626262},
        {0x00ffffff, 0x0c151515, 0x37666666, 0x346c6c6c, 0x32757575, 0x32757575, 0x32757575, 0x32757575, 0x32757575,
         0x32757575, 0x346c6c6c, 0x345d5d5d, 0x0d272727},
    };
    // Rows 0-5 and 7-12 of the table are the image's first and last six; row 6 stands for
    // all between (the same for columns).
    const int width = 98, height = 38;
    const auto index = [](int i, int size) { return i < 6 ? i : i >= size - 6 ? i - size + 13 : 6; };
    QImage image(width, height, QImage::Format_ARGB32);
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<quint32*>(image.scanLine(y));
        for (int x = 0; x < width; ++x)
            line[x] = condensed[index(y, height)][index(x, width)];
    }
    return QPixmap::fromImage(image);
}
} // namespace

void TProgramStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                                  const QWidget* widget) const
{
    // Fusion's group box frame is read from an image file as well (see above); the same
    // pixels, drawn the same way.
    if (element == PE_FrameGroupBox && baseStyle()->name().compare(QLatin1String("fusion"), Qt::CaseInsensitive) == 0) {
        static const QPixmap frame = groupBoxFrame();
        const int groupBoxTopMargin = 3;
        const auto* box = qobject_cast<const QGroupBox*>(widget);
        const int topMargin =
            box && !box->isCheckable() && box->title().isEmpty()
                ? groupBoxTopMargin
                : std::max(pixelMetric(PM_ExclusiveIndicatorHeight), option->fontMetrics.height()) + groupBoxTopMargin;
        // The frame's middle is one colour: filled as such, not stretched from the image pixel
        // by pixel (most of the box's area, and most of the time it took). Its rim is drawn
        // from the image as Fusion draws it, one band at a time.
        const QRect target = option->rect.adjusted(0, topMargin, 0, 0);
        const QRect middle = target.adjusted(6, 6, -6, -6);
        if (middle.isEmpty()) {
            qDrawBorderPixmap(painter, target, QMargins(6, 6, 6, 6), frame);
            return;
        }
        // The rim a band at a time, so that the stretched middle is left out: the tall sides in
        // strips (see DrawInPieces), the same pixels.
        const QRect bands[4] = {
            QRect(target.left(), target.top(), target.width(), 6),
            QRect(target.left(), middle.bottom() + 1, target.width(), target.bottom() - middle.bottom()),
            QRect(target.left(), middle.top(), 6, middle.height()),
            QRect(middle.right() + 1, middle.top(), target.right() - middle.right(), middle.height())};
        for (const QRect& band : bands)
            DrawInPieces(painter, band, Qt::Vertical, PieceLength,
                         [&] { qDrawBorderPixmap(painter, target, QMargins(6, 6, 6, 6), frame); });
        // The middle in strips that leave room for five spans a row, between opaque children.
        const int middleRows = PieceLength / 6;
        for (int top = middle.top(); top <= middle.bottom(); top += middleRows)
            painter->fillRect(
                QRect(middle.left(), top, middle.width(), std::min(middleRows, middle.bottom() + 1 - top)),
                QColor(0, 0, 0, 3));
        return;
    }
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}

void TProgramStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                                       const QWidget* widget) const
{
    // A scroll bar's groove runs along the whole bar, and Fusion clips a part of it by a clip of
    // its own, so that it cannot be drawn in pieces. It does not change with the slider: drawn
    // once for each size and palette into a picture kept in the pixmap cache, it is copied at
    // each repaint (the copy is no fill for the pool), and the buttons and the slider are drawn
    // over it as usual. Only where the copy gives the same pixels: no scaling, an opaque groove,
    // a bar that does not fade in and out.
    const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option);
    if (control == CC_ScrollBar && bar && (bar->subControls & SC_ScrollBarGroove) &&
        (bar->orientation == Qt::Vertical ? bar->rect.height() : bar->rect.width()) > PieceLength &&
        painter->deviceTransform().type() <= QTransform::TxTranslate && painter->opacity() == 1.0 &&
        painter->compositionMode() == QPainter::CompositionMode_SourceOver &&
        bar->palette.button().color().alpha() == 255 && !styleHint(SH_ScrollBar_Transient, option, widget)) {
        QStyleOptionSlider part = *bar;
        part.subControls = SC_ScrollBarGroove;
        part.activeSubControls = SC_None;
        part.styleObject = nullptr; // the groove's picture starts no animation
        const QString key = QStringLiteral("lt604-groove-%1x%2-%3-%4-%5-%6")
                                .arg(bar->rect.width())
                                .arg(bar->rect.height())
                                .arg(int(bar->orientation))
                                .arg(int(bar->direction))
                                .arg(bar->palette.cacheKey())
                                .arg(int(bar->palette.currentColorGroup()));
        QPixmap groove;
        if (!QPixmapCache::find(key, &groove)) {
            QImage picture(bar->rect.size(), QImage::Format_ARGB32_Premultiplied);
            picture.fill(Qt::transparent);
            {
                QPainter p(&picture);
                p.translate(-bar->rect.topLeft());
                p.setRenderHints(painter->renderHints());
                QProxyStyle::drawComplexControl(control, &part, &p, widget);
            }
            groove = QPixmap::fromImage(std::move(picture));
            QPixmapCache::insert(key, groove);
        }
        painter->drawPixmap(bar->rect.topLeft(), groove);
        part = *bar;
        part.subControls &= ~SC_ScrollBarGroove;
        QProxyStyle::drawComplexControl(control, &part, painter, widget);
        return;
    }
    QProxyStyle::drawComplexControl(control, option, painter, widget);
}

void TProgramStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                                const QWidget* widget) const
{
    // The lines of a toolbar's rim and a progress bar's groove run along the whole widget:
    // drawn a band of columns at a time (see DrawInPieces).
    if ((element == CE_ToolBar || element == CE_ProgressBarGroove) && option->rect.width() > PieceLength) {
        DrawInPieces(painter, option->rect, Qt::Horizontal, PieceLength,
                     [&] { QProxyStyle::drawControl(element, option, painter, widget); });
        return;
    }
    QProxyStyle::drawControl(element, option, painter, widget);
}
