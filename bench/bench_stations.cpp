// Four simulated testers at one bench, the program as a whole process on an X server of its
// own (Xvfb): each tester's poll period (from the simulators' received frames), the CPU of the
// whole program while it polls four idle testers, and its answer to an X round trip (a
// _NET_WM_PING, answered on the GUI thread) while it polls them, and again while one test runs
// and the evaluation window follows its recording. Beside it the bare Qt window, pinged the
// same way for the same time. Prints the figures; asserts nothing.
#include "bench/xprobe.h"
#include "bench/xserver.h"
#include "tests/support/simprocess.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>
#include <xcb/xcb.h>

namespace {

const QString PollFrame = QStringLiteral("24 76 2A");

// The X probe with the main window's chart shortcut.
class TPinger : public TXProbe {
public:
    explicit TPinger(const QString& display) : TXProbe(display)
    {
        if (connected())
            FKeyD = KeyCode(0x64); // d
    }
    bool ok() const { return connected() && FKeyD; }

    // Ctrl+D into `window`: the main window's chart button.
    void controlD(xcb_window_t window)
    {
        xcb_set_input_focus(FC, XCB_INPUT_FOCUS_POINTER_ROOT, window, XCB_CURRENT_TIME);
        SendKey(window, XCB_KEY_PRESS, FKeyD, XCB_MOD_MASK_CONTROL);
        SendKey(window, XCB_KEY_RELEASE, FKeyD, XCB_MOD_MASK_CONTROL);
        xcb_flush(FC);
    }

private:
    xcb_keycode_t FKeyD = 0;
};

// CPU time of all threads of a process in ns (the scheduler's own count).
double CpuNs(qint64 pid)
{
    double sum = 0;
    const QStringList tasks =
        QDir(QStringLiteral("/proc/%1/task").arg(pid)).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& task : tasks) {
        QFile f(QStringLiteral("/proc/%1/task/%2/schedstat").arg(pid).arg(task));
        if (f.open(QIODevice::ReadOnly))
            sum += f.readAll().split(' ').value(0).toDouble();
    }
    return sum;
}

// The moments (ms) each simulator received a poll.
struct TPolls {
    std::vector<std::unique_ptr<TSimProcess>>& Sims;
    std::vector<int> Seen;
    std::vector<std::vector<double>> At;
    bool On = false;
    void Take(const QElapsedTimer& clock)
    {
        for (size_t i = 0; i < Sims.size(); ++i) {
            const QStringList rx = Sims[i]->received();
            for (int k = Seen[i]; k < rx.size(); ++k)
                if (On && rx[k] == PollFrame)
                    At[i].push_back(double(clock.nsecsElapsed()) / 1e6);
            Seen[i] = int(rx.size());
        }
    }
};

void PrintDelays(const char* what, std::vector<double> d)
{
    if (d.empty()) {
        std::printf("  %-44s no answers\n", what);
        return;
    }
    std::sort(d.begin(), d.end());
    const auto at = [&](double q) { return d[std::min(d.size() - 1, size_t(double(d.size()) * q))]; };
    std::printf("  %-44s p50 %6.2f  p99 %6.2f  max %6.2f ms  (%zu)\n", what, at(0.5), at(0.99), d.back(), d.size());
}

std::vector<double> PingFor(TPinger& pinger, xcb_window_t window, const QElapsedTimer& clock, int ms)
{
    std::vector<double> d;
    const qint64 end = clock.elapsed() + ms;
    while (clock.elapsed() < end) {
        d.push_back(pinger.ping(window, clock));
        pinger.pump(clock, 20);
    }
    return d;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // LT604_BENCH_TESTERS=1 gives the same figures for the program with one tester.
    const int Testers = qEnvironmentVariableIsSet("LT604_BENCH_TESTERS")
                            ? std::max(1, qEnvironmentVariableIntValue("LT604_BENCH_TESTERS"))
                            : 4;
    const int seconds =
        qEnvironmentVariableIsSet("LT604_BENCH_SECONDS") ? qEnvironmentVariableIntValue("LT604_BENCH_SECONDS") : 15;
    std::printf("== %d testers at one bench as a whole process on Xvfb, %d s a phase (goals: poll period 500 ms "
                "within 20 ms, CPU <= 1 %% of a core at idle polling, ping p99 <= 16 ms, max <= 50 ms) ==\n",
                Testers, seconds);
    TXServer server;
    if (!server.start()) {
        std::printf("  Xvfb could not be started (scripts/deps)\n");
        return 0;
    }
    std::vector<std::unique_ptr<TSimProcess>> sims;
    QTemporaryDir folder;
    {
        QSettings ini(folder.filePath(QStringLiteral("LT604.ini")), QSettings::IniFormat);
        QStringList further;
        for (int i = 0; i < Testers; ++i) {
            sims.push_back(std::make_unique<TSimProcess>());
            if (!sims.back()->start()) {
                std::printf("  the simulator did not start\n");
                return 0;
            }
            ini.setValue(i == 0 ? QStringLiteral("COM/Port") : QStringLiteral("LT604-%1/COM/Port").arg(i + 1),
                         sims.back()->linkPath());
            if (i > 0)
                further << QString::number(i + 1);
        }
        if (!further.isEmpty())
            ini.setValue(QStringLiteral("Tester/Liste"), further.join(QLatin1Char(',')));
    }
    TPinger pinger(server.display());
    if (!pinger.ok())
        return 0;
    TPolls polls{sims, std::vector<int>(sims.size(), 0), std::vector<std::vector<double>>(sims.size())};
    QElapsedTimer clock;
    clock.start();
    pinger.OnPump = [&] { polls.Take(clock); };
    QProcess process;
    process.setProcessEnvironment(XEnvironment(server.display()));
    process.setWorkingDirectory(folder.path());
    process.start(QStringLiteral(LT604_PROGRAM_PATH), {});
    // The main windows and, with several testers, the overview.
    const size_t windows = size_t(Testers + (Testers > 1 ? 1 : 0));
    while (pinger.mappedCount() < windows && clock.elapsed() < 20000)
        pinger.pump(clock, 10);
    if (pinger.mappedCount() < windows) {
        std::printf("  the windows did not appear (%zu mapped)\n", pinger.mappedCount());
        StopProcess(process);
        return 0;
    }
    const xcb_window_t main = pinger.mappedAt(0);
    pinger.pump(clock, 3000); // every tester answers and shows its parameters

    // Idle polling: the poll period and the CPU, with nobody probing.
    polls.On = true;
    const double cpu0 = CpuNs(process.processId());
    const double t0 = double(clock.nsecsElapsed());
    pinger.pump(clock, seconds * 1000);
    const double cpuIdle = (CpuNs(process.processId()) - cpu0) / (double(clock.nsecsElapsed()) - t0) * 100;
    polls.On = false;
    const std::vector<std::vector<double>> idlePolls = polls.At;
    for (auto& at : polls.At)
        at.clear();
    const std::vector<double> idlePings = PingFor(pinger, main, clock, seconds * 1000);

    // The first tester starts a test; its main window's chart button opens the evaluation
    // window on the recording, which it follows.
    sims[0]->command(QStringLiteral("start"));
    pinger.pump(clock, 4000);
    const size_t before = pinger.mappedCount();
    pinger.controlD(main);
    const qint64 chartBy = clock.elapsed() + 5000;
    while (pinger.mappedCount() == before && clock.elapsed() < chartBy)
        pinger.pump(clock, 10);
    const bool chartShown = pinger.mappedCount() > before;
    pinger.pump(clock, 1000);
    polls.On = true;
    const double cpu1 = CpuNs(process.processId());
    const double t1 = double(clock.nsecsElapsed());
    const std::vector<double> followPings = PingFor(pinger, main, clock, seconds * 1000);
    const double cpuFollow = (CpuNs(process.processId()) - cpu1) / (double(clock.nsecsElapsed()) - t1) * 100;
    polls.On = false;
    StopProcess(process);

    // The bare window, pinged as long.
    std::vector<double> barePings;
    {
        QProcess bare;
        bare.setProcessEnvironment(XEnvironment(server.display()));
        const size_t had = pinger.mappedCount();
        bare.start(QStringLiteral(LT604_BARE_WINDOW_PATH), {QStringLiteral("--field")});
        const qint64 mappedBy = clock.elapsed() + 15000;
        while (pinger.mappedCount() == had && clock.elapsed() < mappedBy && bare.state() != QProcess::NotRunning)
            pinger.pump(clock, 10);
        if (pinger.mappedCount() > had) {
            pinger.pump(clock, 1500);
            barePings = PingFor(pinger, pinger.mappedAt(pinger.mappedCount() - 1), clock, seconds * 1000);
        }
        StopProcess(bare);
    }

    std::printf("Poll period of each tester (ms between two \"$v*\"):\n");
    const auto printPolls = [](const char* when, const std::vector<std::vector<double>>& all) {
        for (size_t i = 0; i < all.size(); ++i) {
            std::vector<double> d;
            for (size_t k = 1; k < all[i].size(); ++k)
                d.push_back(all[i][k] - all[i][k - 1]);
            if (d.empty()) {
                std::printf("  %s, tester %zu: no polls\n", when, i + 1);
                continue;
            }
            double sum = 0;
            for (double x : d)
                sum += x;
            std::sort(d.begin(), d.end());
            std::printf("  %s, tester %zu: mean %6.1f  min %6.1f  max %6.1f  (%zu)\n", when, i + 1,
                        sum / double(d.size()), d.front(), d.back(), d.size());
        }
    };
    printPolls("idle", idlePolls);
    printPolls("test and chart", polls.At);
    std::printf("CPU of the whole program (%% of one core):\n");
    std::printf("  %-44s %6.3f %%\n", "testers polling, idle, no probes", cpuIdle);
    std::printf("  %-44s %6.3f %%\n", "one test followed by the chart, with pings", cpuFollow);
    std::printf("_NET_WM_PING round trip of the first main window:\n");
    PrintDelays("testers polling, idle", idlePings);
    PrintDelays(chartShown ? "one test, evaluation window following" : "one test (the chart did not appear)",
                followPings);
    PrintDelays("bare Qt window (anchor)", barePings);
    return 0;
}
