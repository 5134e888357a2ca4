#include "evaluation/chartpicture.h"

#include "core/errors.h"
#include "core/pngwriter.h"
#include "core/safefile.h"

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <qcustomplot.h>

#include <algorithm>
#include <cstdint>
#include <sys/mman.h>

namespace {

// An empty RGB32 picture whose pixels lie in memory asked for in large pages where the
// system offers them. A fresh picture of the chart's size is over 2 MB: in small pages it
// takes hundreds of page faults to touch, which costs more than drawing the chart.
QImage LargePageImage(const QSize& size)
{
    constexpr size_t LargePage = size_t(2) << 20;
    const int width = std::max(1, size.width());
    const int height = std::max(1, size.height());
    const size_t bytesPerLine = size_t(width) * 4;
    const size_t bytes = bytesPerLine * size_t(height);
    // Whole large pages, and one more to find where they begin.
    const size_t mapped = (bytes + LargePage - 1) / LargePage * LargePage + LargePage;
    void* memory = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED)
        return QImage(width, height, QImage::Format_RGB32);
    uchar* pixels = static_cast<uchar*>(memory);
    pixels += (LargePage - reinterpret_cast<uintptr_t>(pixels) % LargePage) % LargePage;
    madvise(pixels, mapped - LargePage, MADV_HUGEPAGE); // a hint: without it, small pages
    struct TMapping {
        void* Memory;
        size_t Bytes;
    };
    auto release = [](void* info) {
        const auto* mapping = static_cast<TMapping*>(info);
        munmap(mapping->Memory, mapping->Bytes);
        delete mapping;
    };
    return QImage(pixels, width, height, qsizetype(bytesPerLine), QImage::Format_RGB32, release,
                  new TMapping{memory, mapped});
}

} // namespace

QImage ChartPicture(QCustomPlot& chart)
{
    return ChartPicture(chart, chart.size());
}

QImage ChartPicture(QCustomPlot& chart, const QSize& size)
{
    // Lay the chart out at its size first: the marks of the left axis depend on it. The
    // picture's own drawing lays it out once more and draws; a replot here would draw the
    // whole chart once more into the screen's buffers for nothing.
    for (auto phase : {QCPLayoutElement::upPreparation, QCPLayoutElement::upMargins, QCPLayoutElement::upLayout})
        chart.plotLayout()->update(phase);
    // Drawn as the chart draws itself into a picture (no caches, white ground first), onto
    // pixels of our own.
    QImage image = LargePageImage(size);
    image.fill(Qt::white);
    {
        QCPPainter painter(&image);
        chart.toPainter(&painter, size.width(), size.height());
    }
    // 96 dots per inch, as the chart's own PNG export marks its pictures.
    image.setDotsPerMeterX(3780);
    image.setDotsPerMeterY(3780);
    return image;
}

QByteArray ChartPictureToPng(const QImage& image)
{
    // The chart is opaque: its pixels go into the file as they are, deflated fast (Qt's own
    // writer tries every row filter at full compression and takes several times as long).
    if (image.format() == QImage::Format_RGB32)
        return PngFromRgb32(image.constBits(), image.width(), image.height(), image.bytesPerLine(),
                            image.dotsPerMeterX());
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

void SaveChartPicture(const QImage& image, const QString& fileName)
{
    const QByteArray bytes = ChartPictureToPng(image);
    if (bytes.isEmpty())
        throw TUserError(QStringLiteral("Das Diagramm kann nicht als Bild erzeugt werden."));
    // As a whole or not at all; the message names the file and the reason in German.
    WriteFileAtomically(fileName, bytes);
}

void CopyChartPicture(const QImage& image)
{
    QGuiApplication::clipboard()->setImage(image);
}
