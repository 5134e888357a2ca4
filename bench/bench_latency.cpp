// How long the GUI thread takes to handle a posted event while the program talks to the
// simulated tester (session on its worker thread, as in the program): tester answering,
// silent, with an empty stored name (every tick also reads the parameters), and during a
// full-memory download, whose wall time is printed next to the protocol's own floor.
#include "app/shell.h"
#include "device/parameterblock.h"
#include "device/protocol.h"
#include "device/qtserialport.h"
#include "files/messwertform.h"
#include "mainwindow/mainform.h"
#include "session/session.h"
#include "tests/support/eventdelay.h"
#include "tests/support/simlink.h"
#include "tests/support/simrig.h"
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTest>
#include <algorithm>
#include <cstdio>

namespace {
// Posts an event every ~10 ms while `running` holds; returns the handling delays in ms.
template <class Running> QList<double> EventDelays(Running running)
{
    QList<double> delays;
    while (running()) {
        delays << PostedEventDelayMs();
        QTest::qWait(10);
    }
    return delays;
}

void Print(const char* what, QList<double> d)
{
    if (d.isEmpty())
        return;
    std::sort(d.begin(), d.end());
    const double p99 = d[std::min<qsizetype>(d.size() - 1, qsizetype(d.size() * 0.99))];
    std::printf("%-46s median %6.2f  p99 %6.2f  max %6.2f ms  (%lld events; goal p99 <= 16, max <= 50)\n", what,
                d[d.size() / 2], p99, d.last(), static_cast<long long>(d.size()));
}

template <class Done> QList<double> For(int ms, Done)
{
    QElapsedTimer t;
    t.start();
    return EventDelays([&] { return t.elapsed() < ms; });
}

template <class Pred> bool WaitUntil(Pred pred, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!pred() && t.elapsed() < ms)
        QTest::qWait(20);
    return pred();
}

bool StoreEmptyName(const QString& link)
{
    TParameterBlock block;
    block.Testmodus = 1;
    block.Batterietyp = 2;
    block.Zellen = 4;
    return SendToSimulator(link, {StoreBlockFrame(block)});
}
} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    std::printf("== GUI event latency, session on its worker thread (simulator on a pseudo-terminal) ==\n");
    {
        TSimRig rig({QStringLiteral("--prefill"), QStringLiteral("16384")});
        rig.threaded = true;
        if (!rig.start()) {
            std::fprintf(stderr, "simulator did not start\n");
            return 1;
        }
        TMainForm& m = *rig.m;
        WaitUntil([&] { return m.TesterResponds() && !m.TestNameEdit->text().isEmpty(); }, 5000);
        Print("tester answering (3 s)", For(3000, 0));
        rig.sim.command(QStringLiteral("silent on"));
        Print("tester silent (3 s)", For(3000, 0));
        rig.sim.command(QStringLiteral("silent off"));
        WaitUntil([&] { return m.TesterResponds(); }, 5000);

        QElapsedTimer wall;
        wall.start();
        m.ReadMesswerteButtonClick();
        const QList<double> during = EventDelays([&] { return m.DownloadRunning(); });
        const double seconds = wall.nsecsElapsed() / 1e9;
        Print("during a full-memory download", during);
        // The tester (and the simulator, which paces every byte at 115200 baud 8N1) sends the
        // 3 header bytes at once and the 65536 record bytes 163 x 100 ms later; the program's
        // prescribed waits (1000 ms + 163 x 100 ms) run meanwhile. The last byte arrives
        // 16.3 s + the wire time of all bytes after the command: the floor.
        const double wire = (3 + 65536) * 10.0 / 115200.0;
        const double floor = 16.3 + wire;
        std::printf("%-46s %6.2f s wall, floor %.2f s (records after 16.30 s + wire %.2f s): %.2f s after the last "
                    "byte\n",
                    "full-memory download", seconds, floor, wire, seconds - floor);
        if (!rig.shell->MesswertForm->isVisible())
            std::printf("  (the review window did not open)\n");
    }
    {
        TSimRig rig;
        rig.threaded = true;
        if (!rig.start(false) || !StoreEmptyName(rig.sim.linkPath()))
            return 1;
        rig.startProgram();
        TMainForm& m = *rig.m;
        WaitUntil([&] { return m.TesterResponds(); }, 5000);
        Print("empty stored name: every tick reads \"$r*\" (3 s)", For(3000, 0));
    }
    return 0;
}
