// Repaints of the parts the program's style draws in pieces or from a kept picture (a group
// box's frame, the toolbar's rim, a progress bar, scroll bars), each drawn by Qt's Fusion style
// beside it: microseconds per repaint, with the thread pool as the program has it. Qt's raster
// engine hands a fill of more than 95 spans to that pool and waits for its threads, which for
// these narrow, long parts costs more than the fill. Prints figures; asserts nothing.
#include "tests/support/styleparts.h"
#include "widgets/icons.h"
#include <QApplication>
#include <QElapsedTimer>
#include <QStyleFactory>
#include <QThreadPool>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace {
struct TPart {
    const char* Name;
    TStylePart Part;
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

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
    TProgramStyle ours(QStyleFactory::create(QStringLiteral("Fusion")));
    const auto none = [](QWidget&, int) {};
    const auto scroll = [](QWidget& w, int i) { static_cast<QScrollBar&>(w).setValue(i * 37 % 16384); };
    const TPart parts[] = {
        {"group box 272 x 376 (the parameters)", TStylePart::GroupBox, none},
        {"toolbar of a 654 px wide main window", TStylePart::Toolbar, none},
        {"progress bar 400 x 20, a download's step", TStylePart::ProgressBar,
         [](QWidget& w, int i) { static_cast<QProgressBar&>(w).setValue(i * 80 % 16384); }},
        {"scroll bar 15 x 480 (the review's text)", TStylePart::VerticalBar, scroll},
        {"scroll bar 480 x 15", TStylePart::HorizontalBar, scroll},
    };
    std::printf("== Repaints of the parts drawn in pieces, program style beside Qt's Fusion (%d threads in "
                "the pool) ==\n",
                QThreadPool::globalInstance()->maxThreadCount());
    for (const TPart& part : parts) {
        double us[2];
        for (int i = 0; i < 2; ++i) {
            const std::unique_ptr<QWidget> widget =
                MakeStylePart(part.Part, i == 0 ? static_cast<QStyle*>(&ours) : fusion.get());
            us[i] = RepaintMicroseconds(*widget, part.Change);
        }
        std::printf("%-44s %7.1f us   Fusion %7.1f us   %.2f x\n", part.Name, us[0], us[1], us[0] / us[1]);
    }
    return 0;
}
