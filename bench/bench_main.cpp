// Main window against the simulator: how long the GUI thread is blocked per poll tick
// (answering, with the parameter read, silent), start-up to the first shown window, peak memory.
#include "app/shell.h"
#include "device/qtserialport.h"
#include "mainwindow/mainform.h"
#include "session/session.h"
#include "tests/support/fakedialogs.h"
#include "tests/support/simrig.h"
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <sys/resource.h>

namespace {
struct TStats {
    double min = 0, median = 0, max = 0;
};

// Times `tick` alone, `count` times, and sorts the results to read min, median and max by
// position. `count` must be at least 1, since an empty list has no first element. For an even
// count the median is the upper middle value: 40 ticks give index 20.
TStats measure(int count, const std::function<void()>& tick)
{
    QList<double> ms;
    for (int i = 0; i < count; ++i) {
        QElapsedTimer t;
        t.start();
        tick();
        ms << t.nsecsElapsed() / 1e6;
        QTest::qWait(30); // let the simulator settle between ticks, as the 500 ms timer would
    }
    std::sort(ms.begin(), ms.end());
    return {ms.first(), ms[ms.size() / 2], ms.last()};
}

void print(const char* what, const TStats& s, const char* allowed)
{
    std::printf("%-44s min %7.1f  median %7.1f  max %7.1f ms   (allowed: %s)\n", what, s.min, s.median, s.max, allowed);
}
} // namespace

int main(int argc, char** argv)
{
    // Qt picks its platform when the application object is built, so this has to come first. A
    // value already in the environment wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    TSimRig rig;
    if (!rig.start(false)) {
        std::fprintf(stderr, "simulator did not start\n");
        return 1;
    }
    TSimProcess& sim = rig.sim;

    // The simulator is already up at this point, so its own start is not part of the figure.
    QElapsedTimer startup;
    startup.start();
    rig.startProgram();
    TMainForm& m = *rig.m;
    m.show();
    // On a timeout the figure is still printed, marked "(not exposed)".
    const bool exposed = QTest::qWaitForWindowExposed(&m);
    const double startupMs = startup.nsecsElapsed() / 1e6;
    // From here on the ticks to be timed are the ones called below.
    m.Session().StopTimers();

    std::printf("== Main window and serial link (simulator on a pseudo-terminal) ==\n");
    std::printf("%-44s %7.1f ms%s\n", "start-up to the first shown main window", startupMs,
                exposed ? "" : " (not exposed)");
    m.TestNameEdit->setText(QStringLiteral("Bench"));
    // One uncounted tick before the measured ones.
    m.Session().PollTick();
    print("poll tick, tester answering", measure(40, [&] { m.Session().PollTick(); }), "about 25");
    print("poll tick with parameter read (empty name)",
          measure(10,
                  [&] {
                      // Requested anew before each tick, so that all ten include the parameter
                      // read.
                      m.Session().RequestNameEmpty(true);
                      m.Session().PollTick();
                  }),
          "about 25 + 790");
    m.TestNameEdit->setText(QStringLiteral("Bench"));
    print("parameter read alone", measure(10, [&] { m.ReadParameters(); }), "up to 790");
    sim.command(QStringLiteral("silent on"));
    QTest::qWait(100);
    print("poll tick, tester silent", measure(6, [&] { m.Session().PollTick(); }), "at most 350");
    sim.command(QStringLiteral("silent off"));

    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // Linux gives ru_maxrss in KiB, as the highest value the process has reached so far.
    std::printf("%-44s %7.1f MB\n", "peak memory (resident, whole process)", usage.ru_maxrss / 1024.0);
    return 0;
}
