// The PNG writer: every pixel reads back as it was, for pictures that compress well and
// pictures that do not, with odd sizes and padded rows; impossible sizes give no file.
#include "core/pngwriter.h"
#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QRandomGenerator>
#include <QTest>

namespace {

// The kind travels through the data tables as a plain int and is cast back in roundTrip, so the
// enum needs no meta-type registration.
enum class TContent { Chart, Noise, Single };

QImage Picture(TContent content, int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    switch (content) {
    case TContent::Chart: {
        image.fill(Qt::white);
        // The braces of this case end the painter before the image is returned; the picture must
        // not be handed on while a painter is still active on it.
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor(0, 0, 255), 2));
        p.drawLine(QPointF(3, height - 3), QPointF(width - 3, 2.5));
        p.setPen(QPen(QColor(128, 128, 128), 1, Qt::DotLine));
        for (int y = 10; y < height; y += 25)
            p.drawLine(0, y, width, y);
        p.drawText(QPointF(5, 15), QStringLiteral("Spannung in V"));
        break;
    }
    case TContent::Noise: {
        // Every byte differs: the compressed rows outgrow any first guess of their size.
        QRandomGenerator random(604);
        for (int y = 0; y < height; ++y) {
            auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < width; ++x)
                row[x] = 0xff000000u | (random.generate() & 0xffffffu);
        }
        break;
    }
    case TContent::Single:
        image.fill(QColor(12, 34, 56));
        break;
    }
    return image;
}

QImage Decoded(const QByteArray& png)
{
    QBuffer buffer;
    buffer.setData(png);
    // The reader opens the buffer itself. Qt's PNG decoder is the independent check on the writer,
    // and data it cannot decode gives a null image.
    QImageReader reader(&buffer, "PNG");
    return reader.read();
}

} // namespace

class TestPngWriter : public QObject {
    Q_OBJECT
private slots:
    void roundTrip_data();
    void roundTrip();
    void paddedRows();
    void impossibleSize_data();
    void impossibleSize();
};

void TestPngWriter::roundTrip_data()
{
    QTest::addColumn<int>("content");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::newRow("chart 950x612") << int(TContent::Chart) << 950 << 612;
    QTest::newRow("chart odd size") << int(TContent::Chart) << 333 << 77;
    QTest::newRow("noise") << int(TContent::Noise) << 401 << 203;
    QTest::newRow("one pixel") << int(TContent::Single) << 1 << 1;
    QTest::newRow("one row") << int(TContent::Noise) << 1000 << 1;
    QTest::newRow("one column") << int(TContent::Noise) << 1 << 500;
}

void TestPngWriter::roundTrip()
{
    QFETCH(int, content);
    QFETCH(int, width);
    QFETCH(int, height);
    const QImage image = Picture(TContent(content), width, height);
    // 3780 dots per metre are 96 dpi (3780 * 0.0254 = 96.01).
    const QByteArray png = PngFromRgb32(image.constBits(), width, height, image.bytesPerLine(), 3780);
    QVERIFY(png.startsWith("\x89PNG\r\n\x1a\n"));
    const QImage back = Decoded(png);
    QVERIFY(!back.isNull());
    QCOMPARE(back.size(), image.size());
    // The fourth byte of a pixel is mere filler in Format_RGB32 and must not turn into an alpha
    // channel.
    QVERIFY(!back.hasAlphaChannel());
    // The decoder may choose another pixel format, so the picture is converted before it is
    // compared.
    QCOMPARE(back.convertToFormat(QImage::Format_RGB32), image);
    QCOMPARE(back.dotsPerMeterX(), 3780);
    QCOMPARE(back.dotsPerMeterY(), 3780);
}

// Rows further apart than the pixels need (a picture cut out of a larger one).
void TestPngWriter::paddedRows()
{
    const QImage large = Picture(TContent::Noise, 300, 120);
    const QImage part = large.copy(17, 9, 101, 50);
    const uchar* start = large.constScanLine(9) + 17 * 4;
    // The rows lie 1200 bytes apart (300 * 4) while 101 pixels fill only 404; a writer that
    // stepped by the width would drift from the second row on.
    const QByteArray png = PngFromRgb32(start, 101, 50, large.bytesPerLine(), 0);
    const QImage back = Decoded(png);
    QCOMPARE(back.convertToFormat(QImage::Format_RGB32), part);
}

void TestPngWriter::impossibleSize_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("bytesPerLine");
    QTest::newRow("no width") << 0 << 10 << 40;
    QTest::newRow("negative height") << 10 << -1 << 40;
    // Ten pixels need 40 bytes, one more than the distance between the rows.
    QTest::newRow("rows overlap") << 10 << 10 << 39;
    // 2^29 rows of 4 bytes make 2^31 bytes, one more than a signed 32-bit int holds.
    QTest::newRow("too many pixels") << 1 << (1 << 29) << 4;
}

void TestPngWriter::impossibleSize()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, bytesPerLine);
    const QImage image = Picture(TContent::Single, 10, 10);
    // The buffer holds just 10 x 10 pixels, so a bad size has to be refused before pixels are read
    // by it.
    QVERIFY(PngFromRgb32(image.constBits(), width, height, bytesPerLine, 3780).isEmpty());
}

// Drawing text needs fonts and so a GUI application object, which the guiless main does not
// create.
QTEST_MAIN(TestPngWriter)
#include "tst_pngwriter.moc"
