// Repaints of the parts the program's style draws in pieces or from a kept picture (a group
// box's frame, the toolbar's rim, a progress bar, scroll bars), each drawn by Qt's Fusion style
// beside it: microseconds per repaint, with the thread pool as the program has it. Qt's raster
// engine hands a fill of more than 95 spans to that pool and waits for its threads, which for
// these narrow, long parts costs more than the fill. Prints figures; asserts nothing.
#include "widgets/icons.h"
#include <QApplication>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QMainWindow>
#include <QProgressBar>
#include <QScrollBar>
#include <QStyleFactory>
#include <QThreadPool>
#include <QToolBar>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace {
struct TPart {
    const char* Name;
    std::function<std::unique_ptr<QWidget>()> Make;
    std::function<void(QWidget&, int)> Change; // a change before each repaint
};

// Median of `rounds` rounds of 200 repaints, in microseconds per repaint.
double RepaintMicroseconds(QWidget& widget, const std::function<void(QWidget&, int)>& change)
{
    QImage image(widget.size(), QImage::Format_RGB32);
    widget.render(&image); // the first paint fills the caches
    std::vector<double> rounds;
    for (int round = 0; round < 9; ++round) {
        QElapsedTimer clock;
        clock.start();
        for (int i = 0; i < 200; ++i) {
            change(widget, i);
            widget.render(&image);
        }
        rounds.push_back(double(clock.nsecsElapsed()) / 1e3 / 200);
    }
    std::sort(rounds.begin(), rounds.end());
    return rounds[rounds.size() / 2];
}

// A scroll bar of 480 pixels over a download's range.
std::unique_ptr<QWidget> ScrollBar(Qt::Orientation orientation)
{
    auto bar = std::make_unique<QScrollBar>(orientation);
    bar->setRange(0, 16384);
    bar->resize(orientation == Qt::Vertical ? QSize(15, 480) : QSize(480, 15));
    return bar;
}

void SetStyle(QWidget& widget, QStyle* style)
{
    widget.setStyle(style);
    for (QWidget* child : widget.findChildren<QWidget*>())
        child->setStyle(style);
}
} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
    TProgramStyle ours(QStyleFactory::create(QStringLiteral("Fusion")));
    const auto none = [](QWidget&, int) {};
    const auto scroll = [](QWidget& w, int i) { static_cast<QScrollBar&>(w).setValue(i * 37 % 16384); };
    const TPart parts[] = {
        {"group box 272 x 376 (the parameters)",
         [] {
             auto page = std::make_unique<QWidget>();
             page->resize(282, 386);
             (new QGroupBox(QStringLiteral(" Testparameter "), page.get()))->setGeometry(5, 5, 272, 376);
             return page;
         },
         none},
        {"toolbar of a 654 px wide main window",
         [] {
             auto window = std::make_unique<QMainWindow>();
             window->addToolBar(QStringLiteral("Werkzeuge"))->addAction(ToolbarIcon(0), QStringLiteral("Beenden"));
             window->setCentralWidget(new QWidget);
             window->resize(654, 60);
             return std::unique_ptr<QWidget>(std::move(window));
         },
         none},
        {"progress bar 400 x 20, a download's step",
         [] {
             auto bar = std::make_unique<QProgressBar>();
             bar->setRange(0, 16384);
             bar->resize(400, 20);
             return std::unique_ptr<QWidget>(std::move(bar));
         },
         [](QWidget& w, int i) { static_cast<QProgressBar&>(w).setValue(i * 80 % 16384); }},
        {"scroll bar 15 x 480 (the review's text)", [] { return ScrollBar(Qt::Vertical); }, scroll},
        {"scroll bar 480 x 15", [] { return ScrollBar(Qt::Horizontal); }, scroll},
    };
    std::printf("== Repaints of the parts drawn in pieces, program style beside Qt's Fusion (%d threads in "
                "the pool) ==\n",
                QThreadPool::globalInstance()->maxThreadCount());
    for (const TPart& part : parts) {
        double us[2];
        for (int i = 0; i < 2; ++i) {
            std::unique_ptr<QWidget> widget = part.Make();
            SetStyle(*widget, i == 0 ? static_cast<QStyle*>(&ours) : fusion.get());
            us[i] = RepaintMicroseconds(*widget, part.Change);
        }
        std::printf("%-44s %7.1f us   Fusion %7.1f us   %.2f x\n", part.Name, us[0], us[1], us[0] / us[1]);
    }
    return 0;
}
