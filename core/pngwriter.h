#pragma once
// PNG files of opaque pictures, written straight from their pixels.
#include <QByteArray>
#include <QtGlobal>

// An 8-bit RGB PNG file of `width` x `height` pixels held as 32-bit words 0xffRRGGBB, row by
// row `bytesPerLine` apart (the layout of an RGB32 picture). `dotsPerMeter` > 0 goes into the
// file as its resolution. The rows are stored unfiltered and deflated at the fastest level:
// pictures of charts (large plain areas, thin lines) come out no larger than with the usual
// settings, in a fraction of the time. Empty when the size is impossible or zlib fails.
QByteArray PngFromRgb32(const uchar* pixels, int width, int height, qsizetype bytesPerLine, int dotsPerMeter);
