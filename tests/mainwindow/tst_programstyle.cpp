// The program's style draws what Fusion draws, without reading Fusion's image files: group
// box frames and the toolbar come out pixel for pixel the same, the toolbar's extension button
// has a picture, and building and painting the main window loads no image format plugin (each
// one costs the start a library load), nor the libraries that only the workbook export and the
// archive's hashing need. Nor does painting it wait for Qt's thread pool.
#include "tests/mainwindow/mainfixture.h"
#include "widgets/displaywidgets.h"
#include "widgets/formhelpers.h"
#include "widgets/icons.h"
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QGroupBox>
#include <QMainWindow>
#include <QPainter>
#include <QPixmapCache>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QScrollBar>
#include <QSemaphore>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <QToolBar>
#include <QVBoxLayout>
#include <optional>
#include <tuple>

namespace {
// The parts drawn in pieces, each in a window of its own (the main window: all of them).
enum class TPart { Toolbar, VerticalBar, HorizontalBar, ProgressBar, Text, MainWindow };
} // namespace
Q_DECLARE_METATYPE(TPart)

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
    void paintsWithoutThePool_data();
    void paintsWithoutThePool();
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

namespace {
// A window with the part in `style`, at the size the program shows it.
std::unique_ptr<QWidget> MakePart(TPart part, QStyle* style)
{
    std::unique_ptr<QWidget> window;
    switch (part) {
    case TPart::Toolbar: {
        auto main = std::make_unique<QMainWindow>();
        QToolBar* bar = main->addToolBar(QStringLiteral("Werkzeuge"));
        bar->setStyle(style);
        bar->addAction(ToolbarIcon(0), QStringLiteral("Beenden"));
        main->setCentralWidget(new QWidget);
        main->resize(654, 120);
        window = std::move(main);
        break;
    }
    case TPart::VerticalBar:
    case TPart::HorizontalBar: {
        const bool vertical = part == TPart::VerticalBar;
        auto bar = std::make_unique<QScrollBar>(vertical ? Qt::Vertical : Qt::Horizontal);
        bar->setRange(0, 16384);
        bar->setPageStep(30);
        bar->setValue(5000);
        bar->resize(vertical ? QSize(15, 480) : QSize(480, 15));
        window = std::move(bar);
        break;
    }
    case TPart::ProgressBar: {
        auto bar = std::make_unique<QProgressBar>();
        bar->setRange(0, 16384);
        bar->setValue(7000);
        bar->resize(400, 20);
        window = std::move(bar);
        break;
    }
    case TPart::Text: {
        auto text = std::make_unique<QPlainTextEdit>();
        text->setLineWrapMode(QPlainTextEdit::NoWrap);
        QStringList lines;
        for (int i = 0; i < 2000; ++i)
            lines << QStringLiteral("%1;12,345;1,000;12,345;0,123;1,234").arg(i * 10);
        text->setPlainText(lines.join(u'\n'));
        text->resize(470, 482);
        window = std::move(text);
        break;
    }
    case TPart::MainWindow:
        break; // see paintsWithoutThePool
    }
    window->setStyle(style);
    for (QWidget* child : window->findChildren<QWidget*>())
        child->setStyle(style);
    if (window->layout())
        window->layout()->activate();
    return window;
}
} // namespace

void TstProgramStyle::partsLikeFusion_data()
{
    QTest::addColumn<TPart>("part");
    QTest::newRow("toolbar as wide as the main window") << TPart::Toolbar;
    QTest::newRow("tall scroll bar") << TPart::VerticalBar;
    QTest::newRow("wide scroll bar") << TPart::HorizontalBar;
    QTest::newRow("progress bar") << TPart::ProgressBar;
    QTest::newRow("text of the review window") << TPart::Text;
}

// Drawn in pieces, what Fusion draws in one.
void TstProgramStyle::partsLikeFusion()
{
    QFETCH(TPart, part);
    std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
    TProgramStyle ours(QStyleFactory::create(QStringLiteral("Fusion")));
    const QImage theirs = render(*MakePart(part, fusion.get()));
    QCOMPARE(render(*MakePart(part, &ours)), theirs);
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

void TstProgramStyle::paintsWithoutThePool_data()
{
    QTest::addColumn<TPart>("part");
    QTest::newRow("main window") << TPart::MainWindow;
    QTest::newRow("progress bar") << TPart::ProgressBar;
    QTest::newRow("text of the review window, again") << TPart::Text;
    QTest::newRow("wide scroll bar, again") << TPart::HorizontalBar;
}

// Qt's raster engine hands large fills to its global thread pool and waits for them. With the
// pool's only thread held up, painting still ends at once: nothing of it went there (the main
// window's first frame paid a thread's wake-up some twenty times before, the progress bar
// twice at each repaint, a scroll bar four times). A scroll bar's groove is drawn once for
// its size, in the window's first paint: "again" is each repaint after it.
void TstProgramStyle::paintsWithoutThePool()
{
    QFETCH(TPart, part);
    QApplication::setStyle(new TProgramStyle);
    std::optional<TMainFixture> fixture;
    std::unique_ptr<QWidget> made;
    QWidget* window = nullptr;
    if (part == TPart::MainWindow) {
        fixture.emplace();
        window = fixture->form.get();
    } else {
        made = MakePart(part, QApplication::style());
        window = made.get();
    }
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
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
    const QImage picture = render(*window);
    const qint64 took = clock.elapsed();
    release.release();
    pool->waitForDone();
    pool->setMaxThreadCount(threads);
    QVERIFY(!picture.isNull());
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
