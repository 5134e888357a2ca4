#pragma once
// Pictures of a chart as it draws itself (no caches, white ground first): what the evaluation
// window's picture export writes, the clipboard gets and the command-line export saves. Only
// the chart is drawn, at its current size; no window takes part.
#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

class QCustomPlot;

// The chart laid out at its current size and drawn, marked 96 dots per inch.
QImage ChartPicture(QCustomPlot& chart);
// The same at `size`: the chart's viewport must have that size already.
QImage ChartPicture(QCustomPlot& chart, const QSize& size);
// A picture as PNG file bytes; an opaque picture's pixels are deflated fast.
QByteArray ChartPictureToPng(const QImage& image);
// Writes the picture as a PNG file, as a whole or not at all. Throws TUserError with the
// German reason naming the file.
void SaveChartPicture(const QImage& image, const QString& fileName);
// Puts the picture on the clipboard.
void CopyChartPicture(const QImage& image);
