// The chart view without a window: it draws from the chart model into pictures of any size
// and into any painter, a PDF writer's as lines and text.
#include "evaluation/chartitems.h"
#include "evaluation/chartmodel.h"
#include "evaluation/chartview.h"

#include <QFile>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>
#include <QtTest>
#include <qcustomplot.h>

namespace {

const QString SmallFile = QStringLiteral(LT604_TEST_DATA "/eval_cc.dat");
const QString StepsFile = QStringLiteral(LT604_TEST_DATA "/eval_steps.dat");

// A model with the file loaded and a view drawing it at the window's chart size, laid out
// as the command-line export lays it out.
struct TViewRig {
    TChartModel model;
    TChartView view{model};
    explicit TViewRig(const QStringList& files)
    {
        view.SetSize(ChartDesignSize);
        view.LayOut();
        model.SetLoaded(ReadChartFile(files.first()));
        for (qsizetype i = 1; i < files.size(); ++i)
            model.AddCompare(ReadChartFile(files[i]));
        view.CompareFilesChanged();
        view.ShowLoaded();
        view.LayOut();
    }
};

qsizetype DifferentPixels(const QImage& a, const QImage& b)
{
    if (a.size() != b.size())
        return -1;
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    qsizetype count = 0;
    for (int row = 0; row < x.height(); ++row)
        for (int col = 0; col < x.width(); ++col)
            count += x.pixel(col, row) != y.pixel(col, row);
    return count;
}

// Pixels whose colours differ by more than a smoothed edge does; -1 for another size.
qsizetype FarPixels(const QImage& a, const QImage& b)
{
    if (a.size() != b.size())
        return -1;
    qsizetype far = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QColor p = a.pixelColor(x, y), q = b.pixelColor(x, y);
            far += std::abs(p.red() - q.red()) + std::abs(p.green() - q.green()) + std::abs(p.blue() - q.blue()) > 300;
        }
    return far;
}

} // namespace

class TstChartView : public QObject {
    Q_OBJECT
private slots:
    void pdfGetsLinesAndText_data();
    void pdfGetsLinesAndText();
    void renderIntoAPictureIsThePicture();
    void pictureOfAnotherSizeLeavesThePlotAsItWas();
    void crosshairStaysOffPictures();
};

void TstChartView::pdfGetsLinesAndText_data()
{
    QTest::addColumn<QStringList>("files");
    QTest::newRow("one file") << QStringList{SmallFile};
    QTest::newRow("compared") << QStringList{SmallFile, StepsFile};
}

void TstChartView::pdfGetsLinesAndText()
{
    QFETCH(QStringList, files);
    TViewRig rig(files);
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("bericht.pdf"));
    {
        QPdfWriter writer(pdf);
        writer.setResolution(1200);
        writer.setPageSize(QPageSize(QPageSize::A4));
        writer.setPageOrientation(QPageLayout::Landscape);
        writer.setPdfVersion(QPagedPaintDevice::PdfVersion_1_6);
        QPainter painter(&writer);
        // A chart of 16 x 10 cm, 2 cm from the page's corner: laid out as 605 x 378 pixels.
        const double perCm = 1200 / 2.54;
        rig.view.Render(painter, QRectF(2 * perCm, 2 * perCm, 16 * perCm, 10 * perCm));
    }
    QFile file(pdf);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    QVERIFY(bytes.startsWith("%PDF-"));
    // Text as text, in the chart's font, and no picture of the chart: the page has no image.
    QVERIFY2(bytes.contains("/Type /Font") || bytes.contains("/Type/Font"), "no font in the PDF");
    QVERIFY2(!bytes.contains("/Subtype /Image") && !bytes.contains("/Subtype/Image"), "an image in the PDF");
    QVERIFY(bytes.contains(ChartFontFamily().remove(u' ').toLatin1()));
    // The plot keeps its own size for the window and the PNG export.
    QCOMPARE(rig.view.Plot()->viewport().size(), ChartDesignSize);
}

void TstChartView::renderIntoAPictureIsThePicture()
{
    // Into a picture Render draws what Picture gives, up to the edges of smoothed lines and
    // letters (a replayed recording places them a fraction of a pixel apart): laid out at
    // the picture's size on 96 dpi, and at the same layout scaled on 192 dpi.
    TViewRig rig({StepsFile});
    const QImage picture = rig.view.Picture(ChartDesignSize);
    for (const int factor : {1, 2}) {
        QImage rendered(ChartDesignSize * factor, QImage::Format_RGB32);
        rendered.setDotsPerMeterX(3780 * factor);
        rendered.setDotsPerMeterY(3780 * factor);
        rendered.fill(Qt::white);
        {
            QPainter painter(&rendered);
            rig.view.Render(painter, QRectF(QPointF(0, 0), QSizeF(ChartDesignSize * factor)));
        }
        if (factor > 1)
            rendered = rendered.scaled(ChartDesignSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        const qsizetype far = FarPixels(rendered, picture);
        QVERIFY2(far >= 0 && far < picture.width() * picture.height() / 100,
                 qPrintable(QStringLiteral("x%1: %2 pixels far off").arg(factor).arg(far)));
    }
    // A chart of another file is far off: the comparison sees a difference.
    TViewRig other({SmallFile});
    QVERIFY(FarPixels(other.view.Picture(ChartDesignSize), picture) > picture.width() * picture.height() / 100);
}

void TstChartView::pictureOfAnotherSizeLeavesThePlotAsItWas()
{
    TViewRig rig({SmallFile});
    const QImage before = rig.view.Picture(ChartDesignSize);
    const QImage large = rig.view.Picture(QSize(1900, 1224));
    QCOMPARE(large.size(), QSize(1900, 1224));
    QVERIFY(DifferentPixels(large.scaled(ChartDesignSize), before) != 0); // laid out anew, not scaled
    QCOMPARE(rig.view.Plot()->viewport().size(), ChartDesignSize);
    QCOMPARE(DifferentPixels(rig.view.Picture(ChartDesignSize), before), 0);
}

void TstChartView::crosshairStaysOffPictures()
{
    TViewRig rig({SmallFile});
    const QImage before = rig.view.Picture(ChartDesignSize);
    const TRowSeries* u = rig.view.Chart_U;
    const double x = rig.view.Plot()->xAxis->coordToPixel(u->Key(u->dataCount() / 2));
    QCOMPARE(rig.view.MoveCrosshair(x), qsizetype(u->dataCount() / 2));
    QCOMPARE(DifferentPixels(rig.view.Picture(ChartDesignSize), before), 0);
}

QTEST_MAIN(TstChartView)
#include "tst_chartview.moc"
