// Draws the program's icon from one list of shapes into the scalable SVG and the PNG sizes
// of the hicolor theme, so that every size shows the same picture.
// Usage: lt604-mkicons OUTDIR  (writes OUTDIR/lt604.svg and OUTDIR/SIZE/lt604.png)
#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <cstdio>
#include <vector>

namespace {

// Png scales by this value, while the header in Svg has its 64 written out; a change has to be
// made in both or the two pictures differ.
constexpr double Canvas = 64; // design units of the picture

struct TRoundRect {
    QRectF Rect;
    double Radius;
    QColor Fill;
    QColor Stroke;
    double Width;
};

struct TLine {
    QPolygonF Points;
    QColor Colour;
    double Width;
};

// A battery lying on its side with a discharge curve falling to the end-of-discharge line.
const std::vector<TRoundRect> Rects = {
    {{3, 13, 50, 38}, 6, QColor(0xF6, 0xF7, 0xF9), QColor(0x2B, 0x2F, 0x36), 3},
    {{53, 24, 7, 16}, 2, QColor(0x2B, 0x2F, 0x36), QColor(0x2B, 0x2F, 0x36), 1},
};
// Drawn in list order and after the rectangles, so the curve covers the red line where they meet
// at (47, 42).
const std::vector<TLine> Lines = {
    {QPolygonF(QList<QPointF>{{9, 42}, {47, 42}}), QColor(0xD0, 0x20, 0x20), 2.5},
    {QPolygonF(QList<QPointF>{{9, 20}, {16, 23.5}, {24, 25.5}, {32, 27.5}, {38, 29.5}, {42, 32}, {45, 36}, {47, 42}}),
     QColor(0x1E, 0x3C, 0xA0), 4},
};

QString SvgColour(const QColor& c)
{
    // HexRgb gives the #rrggbb form without alpha, so a translucent colour would come out opaque
    // in the SVG.
    return c.name(QColor::HexRgb);
}

QString Number(double v)
{
    // QString::number writes a decimal point whatever the locale. A decimal comma would break the
    // point lists, where the comma separates x and y.
    return QString::number(v, 'g', 6);
}

QByteArray Svg()
{
    QString out = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                 "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"64\" height=\"64\" "
                                 "viewBox=\"0 0 64 64\">\n");
    for (const TRoundRect& r : Rects)
        out += QStringLiteral("  <rect x=\"%1\" y=\"%2\" width=\"%3\" height=\"%4\" rx=\"%5\" fill=\"%6\" "
                              "stroke=\"%7\" stroke-width=\"%8\"/>\n")
                   .arg(Number(r.Rect.x()), Number(r.Rect.y()), Number(r.Rect.width()), Number(r.Rect.height()),
                        Number(r.Radius), SvgColour(r.Fill), SvgColour(r.Stroke), Number(r.Width));
    for (const TLine& l : Lines) {
        QStringList points;
        for (const QPointF& p : l.Points)
            points << Number(p.x()) + u',' + Number(p.y());
        out += QStringLiteral("  <polyline points=\"%1\" fill=\"none\" stroke=\"%2\" stroke-width=\"%3\" "
                              "stroke-linecap=\"round\" stroke-linejoin=\"round\"/>\n")
                   .arg(points.join(u' '), SvgColour(l.Colour), Number(l.Width));
    }
    out += QStringLiteral("</svg>\n");
    return out.toUtf8();
}

QImage Png(int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined pixels, and the area around the battery is not painted
    // afterwards.
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // The scale applies to pen widths too: at size 16 the factor is 0.25 and the curve of width 4
    // becomes one pixel wide.
    p.scale(size / Canvas, size / Canvas);
    for (const TRoundRect& r : Rects) {
        p.setPen(QPen(r.Stroke, r.Width));
        p.setBrush(r.Fill);
        p.drawRoundedRect(r.Rect, r.Radius, r.Radius);
    }
    p.setBrush(Qt::NoBrush);
    for (const TLine& l : Lines) {
        p.setPen(QPen(l.Colour, l.Width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPolyline(l.Points);
    }
    // The painter has to let go of the image before it is handed to the caller.
    p.end();
    return image;
}

bool WriteFile(const QString& name, const QByteArray& data)
{
    QFile file(name);
    // Data may still sit in the buffer after write, so a full disk can show up first in flush. An
    // existing file is emptied on opening.
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size() && file.flush();
}

} // namespace

// Returns 2 for a wrong call and 1 at the first output that fails; files written before that stay
// in place.
int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "Aufruf: lt604-mkicons AUSGABEORDNER\n");
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    if (!out.mkpath(QStringLiteral(".")) || !WriteFile(out.filePath(QStringLiteral("lt604.svg")), Svg())) {
        std::fprintf(stderr, "lt604-mkicons: %s kann nicht geschrieben werden\n", argv[1]);
        return 1;
    }
    for (int size : {16, 24, 32, 48, 64, 128, 256}) {
        const QString dir = out.filePath(QString::number(size));
        // The directory is made first because save does not create it. The image format follows
        // from the .png ending.
        if (!QDir().mkpath(dir) || !Png(size).save(dir + QStringLiteral("/lt604.png"))) {
            std::fprintf(stderr, "lt604-mkicons: PNG %d kann nicht geschrieben werden\n", size);
            return 1;
        }
    }
    return 0;
}
