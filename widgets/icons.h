#pragma once
#include <QIcon>
#include <QProxyStyle>

// The toolbar's image list, drawn by the program itself (crisp at any scale).
// Index: 0 exit, 1 open file, 2 save picture, 3 calibration, 4 chart, 5 information, 6 clipboard,
// 7 archive, 8 bench overview, 9 and 10 the toolbar's extension button (horizontal, vertical).
QIcon ToolbarIcon(int index);
// The same, drawn at once (on another thread) at the size and scale it will mostly be shown at.
QIcon ToolbarIcon(int index, QSize usual, qreal scale);

// The program's style: the platform's (or the one asked for with -style), with the toolbar's
// extension button drawn like the other toolbar pictures, and Fusion's group box frame
// drawn without its image file. Tall or wide parts are drawn in pieces that the raster
// engine does not hand to its thread pool.
class TProgramStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;
    QIcon standardIcon(StandardPixmap icon, const QStyleOption* option = nullptr,
                       const QWidget* widget = nullptr) const override;
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget = nullptr) const override;
};
