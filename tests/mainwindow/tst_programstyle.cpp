// The program's style draws what Fusion draws, without reading Fusion's image files: group
// box frames and the toolbar come out pixel for pixel the same, the toolbar's extension button
// has a picture, and building and painting the main window loads no image format plugin (each
// one costs the start a library load), nor the libraries that only the workbook export and the
// archive's hashing need. Nor does painting it wait for Qt's thread pool.
#include "tests/mainwindow/mainfixture.h"
#include "tests/support/styleparts.h"
#include "widgets/displaywidgets.h"
#include "widgets/formhelpers.h"
#include "widgets/icons.h"
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QGroupBox>
#include <QPainter>
#include <QPixmapCache>
#include <QSemaphore>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <QToolBar>
#include <QVBoxLayout>
#include <tuple>

Q_DECLARE_METATYPE(TStylePart)

class TstProgramStyle : public QObject {
    Q_OBJECT
private slots:
    void mainWindowLoadsOnlyWhatItNeeds();
    void groupBoxLikeFusion_data();
    void groupBoxLikeFusion();
    void partsLikeFusion_data();
    void partsLikeFusion();
    void piecesDrawWhatTheWholeDraws_data();
    void piecesDrawWhatTheWholeDraws();
    void mainWindowPaintsWithoutThePool();
    void partsPaintWithoutThePool_data();
    void partsPaintWithoutThePool();
    void extensionButtonHasAPicture();
    void otherStylesKeepTheirFrame();
    void toolbarIconsPreparedAsDrawn();
};

namespace {
bool loaded(const char* part)
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(part);
}
bool imagePluginLoaded()
{
    return loaded("/imageformats/");
}

QImage render(QWidget& w)
{
    QImage image(w.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    w.render(&image);
    return image;
}
} // namespace

// First, while this process has read no image yet.
void TstProgramStyle::mainWindowLoadsOnlyWhatItNeeds()
{
    QVERIFY(!imagePluginLoaded());
    QApplication::setStyle(new TProgramStyle);
    {
        TMainFixture fixture;
        fixture.form->show();
        QVERIFY(QTest::qWaitForWindowExposed(fixture.form.get()));
        QVERIFY(!render(*fixture.form).isNull());
    }
    QVERIFY2(!imagePluginLoaded(), "an image file was read while the main window was built or painted");
    QVERIFY(!loaded("libxlsxwriter"));
    QVERIFY(!loaded("libcrypto"));
    // Fusion itself reads its frame from a file: the check above can see that.
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QGroupBox box(QStringLiteral("Titel"));
    box.resize(120, 80);
    render(box);
    QVERIFY(imagePluginLoaded());
}

void TstProgramStyle::groupBoxLikeFusion_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<bool>("checkable");
    QTest::addColumn<bool>("flat");
    QTest::addColumn<QSize>("size");
    QTest::newRow("titled") << QStringLiteral(" Testparameter ") << false << false << QSize(272, 376);
    QTest::newRow("untitled") << QString() << false << false << QSize(200, 60);
    QTest::newRow("checkable") << QStringLiteral("Vergleich") << true << false << QSize(160, 90);
    QTest::newRow("untitled checkable") << QString() << true << false << QSize(160, 90);
    QTest::newRow("flat") << QStringLiteral("Flach") << false << true << QSize(160, 90);
    QTest::newRow("small") << QStringLiteral("x") << false << false << QSize(14, 30);
}

void TstProgramStyle::groupBoxLikeFusion()
{
    QFETCH(QString, title);
    QFETCH(bool, checkable);
    QFETCH(bool, flat);
    QFETCH(QSize, size);
    std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
    TProgramStyle ours(QStyleFactory::create(QStringLiteral("Fusion")));
    QImage pictures[2];
    for (int i = 0; i < 2; ++i) {
        QWidget page;
        page.setStyle(i == 0 ? fusion.get() : static_cast<QStyle*>(&ours));
        page.resize(size + QSize(10, 10));
        auto* box = new QGroupBox(title, &page);
        box->setStyle(page.style());
        box->setCheckable(checkable);
        box->setFlat(flat);
        box->setGeometry(QRect(QPoint(5, 5), size));
        pictures[i] = render(page);
    }
    QCOMPARE(pictures[1], pictures[0]);
}

void TstProgramStyle::partsLikeFusion_data()
{
    QTest::addColumn<TStylePart>("part");
    QTest::newRow("toolbar as wide as the main window") << TStylePart::Toolbar;
    QTest::newRow("tall scroll bar") << TStylePart::VerticalBar;
    QTest::newRow("wide scroll bar") << TStylePart::HorizontalBar;
    QTest::newRow("progress bar") << TStylePart::ProgressBar;
    QTest::newRow("text of the review window") << TStylePart::Text;
}

// Drawn in pieces, what Fusion draws in one.
void TstProgramStyle::partsLikeFusion()
{
    QFETCH(TStylePart, part);
    std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
    TProgramStyle ours(QStyleFactory::create(QStringLiteral("Fusion")));
    const QImage theirs = render(*MakeStylePart(part, fusion.get()));
    QCOMPARE(render(*MakeStylePart(part, &ours)), theirs);
}

void TstProgramStyle::piecesDrawWhatTheWholeDraws_data()
{
    QTest::addColumn<int>("shape");
    QTest::addColumn<Qt::Orientation>("along");
    QTest::addColumn<int>("size");
    for (const auto& [name, along, size] :
         {std::tuple{"strips", Qt::Vertical, PieceLength}, std::tuple{"thin strips", Qt::Vertical, 3},
          std::tuple{"bands", Qt::Horizontal, PieceLength}}) {
        QTest::addRow("smoothed lamp, %s", name) << 0 << along << size;
        QTest::addRow("lines over a gradient, %s", name) << 1 << along << size;
        if (along == Qt::Vertical)
            QTest::addRow("stretched picture, %s", name) << 2 << along << size;
    }
}

// Pieces that do not divide the area evenly, with antialiasing, gradients and scaling.
void TstProgramStyle::piecesDrawWhatTheWholeDraws()
{
    QFETCH(int, shape);
    QFETCH(Qt::Orientation, along);
    QFETCH(int, size);
    const QRect area(3, 5, 301, 157);
    QImage stripes(7, 5, QImage::Format_ARGB32);
    for (int y = 0; y < stripes.height(); ++y)
        for (int x = 0; x < stripes.width(); ++x)
            stripes.setPixel(x, y, qRgba(40 * x, 50 * y, 200, 60 + 30 * y));
    const auto draw = [&](QPainter& p) {
        switch (shape) {
        case 0: {
            p.setRenderHint(QPainter::Antialiasing);
            QRadialGradient g(QPointF(120, 60), 140);
            g.setColorAt(0, QColor(80, 240, 90));
            g.setColorAt(1, QColor(10, 90, 20));
            p.setBrush(g);
            p.setPen(QPen(QColor(60, 60, 60), 1.2));
            p.drawEllipse(QRectF(area).adjusted(1.5, 1.5, -1.5, -1.5));
            break;
        }
        case 1: {
            QLinearGradient g(area.topLeft(), area.bottomLeft());
            g.setColorAt(0, QColor(250, 250, 250));
            g.setColorAt(1, QColor(230, 230, 230));
            p.fillRect(area, g);
            p.setPen(QColor(255, 255, 255, 90));
            p.drawLine(area.bottomLeft(), area.bottomRight());
            p.setPen(QColor(0, 0, 0, 60));
            p.drawLine(area.left(), area.bottom() - 1, area.right(), area.bottom() - 1);
            break;
        }
        default:
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            p.drawImage(QRectF(area), stripes, QRectF(1, 1, 5, 3));
        }
    };
    QImage whole(320, 180, QImage::Format_ARGB32_Premultiplied), pieces = whole;
    whole.fill(QColor(239, 239, 239));
    pieces.fill(QColor(239, 239, 239));
    {
        QPainter p(&whole);
        draw(p);
    }
    {
        QPainter p(&pieces);
        DrawInPieces(&p, area, along, size, [&] { draw(p); });
    }
    QCOMPARE(pieces, whole);
}

namespace {
// Qt's raster engine hands large fills to its global thread pool and waits for them. With the
// pool's only thread held up, painting still ends at once: nothing of it went there (the main
// window's first frame paid a thread's wake-up some twenty times before, the progress bar
// twice at each repaint, a scroll bar four times). The window is shown and painted first.
// How long painting `window` took with the pool's thread held for 5 s.
qint64 PaintWithThePoolHeld(QWidget& window)
{
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        return -1;
    QThreadPool* pool = QThreadPool::globalInstance();
    const int threads = pool->maxThreadCount();
    pool->setMaxThreadCount(1);
    QSemaphore started, release;
    pool->start([&] {
        started.release();
        release.tryAcquire(1, 5000);
    });
    started.acquire();
    QElapsedTimer clock;
    clock.start();
    const QImage picture = render(window);
    const qint64 took = clock.elapsed();
    release.release();
    pool->waitForDone();
    pool->setMaxThreadCount(threads);
    return picture.isNull() ? -1 : took;
}
} // namespace

void TstProgramStyle::mainWindowPaintsWithoutThePool()
{
    QApplication::setStyle(new TProgramStyle);
    TMainFixture fixture;
    const qint64 took = PaintWithThePoolHeld(*fixture.form);
    QVERIFY(took >= 0);
    QVERIFY2(took < 4000, qPrintable(QStringLiteral("painting waited %1 ms for the thread pool").arg(took)));
}

void TstProgramStyle::partsPaintWithoutThePool_data()
{
    QTest::addColumn<TStylePart>("part");
    QTest::newRow("progress bar") << TStylePart::ProgressBar;
    QTest::newRow("text of the review window, again") << TStylePart::Text;
    QTest::newRow("wide scroll bar, again") << TStylePart::HorizontalBar;
}

// A scroll bar's groove is drawn once for its size, in the window's first paint: "again" is
// each repaint after it.
void TstProgramStyle::partsPaintWithoutThePool()
{
    QFETCH(TStylePart, part);
    QApplication::setStyle(new TProgramStyle);
    const std::unique_ptr<QWidget> window = MakeStylePart(part, QApplication::style());
    const qint64 took = PaintWithThePoolHeld(*window);
    QVERIFY(took >= 0);
    QVERIFY2(took < 4000, qPrintable(QStringLiteral("painting waited %1 ms for the thread pool").arg(took)));
}

void TstProgramStyle::extensionButtonHasAPicture()
{
    TProgramStyle style;
    for (auto which : {QStyle::SP_ToolBarHorizontalExtensionButton, QStyle::SP_ToolBarVerticalExtensionButton}) {
        const QImage picture = style.standardIcon(which).pixmap(16, 16).toImage();
        QVERIFY(!picture.isNull());
        int inked = 0;
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x)
                inked += qAlpha(picture.pixel(x, y)) > 128;
        QVERIFY2(inked > 10, "the extension button's picture is empty");
    }
    // A toolbar too narrow for its buttons shows the button.
    QToolBar bar;
    bar.setStyle(&style);
    for (int i = 0; i < 8; ++i)
        bar.addAction(ToolbarIcon(i), QStringLiteral("Knopf"));
    bar.resize(80, 40);
    bar.show();
    QVERIFY(QTest::qWaitForWindowExposed(&bar));
    QWidget* extension = bar.findChild<QWidget*>(QStringLiteral("qt_toolbar_ext_button"));
    QVERIFY(extension);
    QTRY_VERIFY(extension->isVisible());
}

// Another base style draws its own frame: nothing of Fusion's is put over it.
void TstProgramStyle::otherStylesKeepTheirFrame()
{
    std::unique_ptr<QStyle> windows(QStyleFactory::create(QStringLiteral("Windows")));
    QVERIFY(windows);
    TProgramStyle ours(QStyleFactory::create(QStringLiteral("Windows")));
    QImage pictures[2];
    for (int i = 0; i < 2; ++i) {
        QGroupBox box(QStringLiteral("Titel"));
        box.setStyle(i == 0 ? windows.get() : static_cast<QStyle*>(&ours));
        box.resize(120, 80);
        pictures[i] = render(box);
    }
    QCOMPARE(pictures[1], pictures[0]);
}

// The toolbar's pictures drawn ahead on another thread are the ones drawn when asked for.
void TstProgramStyle::toolbarIconsPreparedAsDrawn()
{
    for (int i = 0; i <= 8; ++i) {
        for (const qreal scale : {1.0, 2.0}) {
            const QIcon prepared = ToolbarIcon(i, QSize(32, 32), scale);
            QPixmapCache::clear(); // each picture drawn anew below, none taken from the cache
            const QImage ahead = prepared.pixmap(QSize(32, 32), scale).toImage();
            QPixmapCache::clear();
            const QImage asked = ToolbarIcon(i).pixmap(QSize(32, 32), scale).toImage();
            QCOMPARE(ahead.size(), QSize(32, 32) * scale); // drawn at the device's pixels
            QCOMPARE(ahead.devicePixelRatio(), scale);
            QCOMPARE(ahead, asked);
            QPixmapCache::clear();
            // Another size is drawn when asked for.
            QCOMPARE(prepared.pixmap(QSize(24, 24), scale).toImage(),
                     ToolbarIcon(i).pixmap(QSize(24, 24), scale).toImage());
        }
    }
}

QTEST_MAIN(TstProgramStyle)
#include "tst_programstyle.moc"
