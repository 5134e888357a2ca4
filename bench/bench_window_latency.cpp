// How fast the program answers the user while it works, seen from outside on an X server of
// its own (Xvfb), as a whole process: an X round trip that Qt answers on its GUI thread (a
// _NET_WM_PING sent to the main window, timed until the reply reaches the root window, see
// bench/xprobe.h) and a
// key echo (a key sent into the test-name field, timed until the field's pixels change).
// Measured while the records of a full-memory download arrive, and around the moment the
// review window opens (the last second before it is mapped and two seconds after). Beside it a
// bare Qt window with a text field at the same place, probed the same way for the same time,
// the two taking turns; where the review window opened, it opens a plain window with a text of
// the same number of lines, shown at once as a plain Qt program shows it. Prints p50, p99 and
// max; asserts nothing.
#include "bench/xprobe.h"
#include "bench/xserver.h"
#include "tests/support/simprocess.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <poll.h>
#include <vector>
#include <xcb/xcb.h>

namespace {

// Where both windows have their text field, and the Download button of the main window, in
// window coordinates.
constexpr int FieldX = 72, FieldY = 70, FieldW = 164, FieldH = 17;
constexpr int DownloadX = 282 + 4 + 250 + 55, DownloadY = 48 + 234 + 20;
constexpr double ReviewBeforeMs = 1000, ReviewAfterMs = 2000;
constexpr int EchoTimeoutMs = 1000;
// A typed letter and its removal each change many pixels of the field; the caret blinking
// alone changes one column.
constexpr int EchoPixels = 24;
// A pixel of the field's ground, right of any text the probes type.
constexpr size_t Ground = size_t(FieldH / 2 * FieldW + FieldW - 3);

enum class TPhase { Idle, Download, Review, None };
constexpr double IdleMs = 3000;

struct TSample {
    double At; // ms since the probing began
    double Ms; // the answer's delay
    bool Ping; // false: key echo
};

// The X probe with a key echo: a key sent into the window's text field, timed until the
// field's pixels change.
class TProbe : public TXProbe {
public:
    explicit TProbe(const QString& display) : TXProbe(display)
    {
        if (!connected())
            return;
        FKeyW = KeyCode(0x77);           // w
        FKeyBackSpace = KeyCode(0xff08); // BackSpace
    }
    bool ok() const { return connected() && FKeyW && FKeyBackSpace; }

    // Types a letter (or removes it) in the window's text field: the delay until the field shows
    // it; NoInput when the field takes no input now (disabled: its ground is not white), Lost
    // when nothing showed or the field changed its state meanwhile.
    static constexpr double NoInput = -2, Lost = -1;
    double echo(xcb_window_t window, bool backSpace, const QElapsedTimer& clock)
    {
        const std::vector<uint32_t> before = field(window);
        if (before.empty() || (before[Ground] & 0xffffff) != 0xffffff)
            return NoInput;
        // The window a key goes to is the one with the input focus: another window of the
        // program may have taken it.
        xcb_set_input_focus(FC, XCB_INPUT_FOCUS_POINTER_ROOT, window, XCB_CURRENT_TIME);
        const qint64 start = clock.nsecsElapsed();
        SendKey(window, XCB_KEY_PRESS, backSpace ? FKeyBackSpace : FKeyW);
        SendKey(window, XCB_KEY_RELEASE, backSpace ? FKeyBackSpace : FKeyW);
        xcb_flush(FC);
        while (clock.nsecsElapsed() - start < EchoTimeoutMs * 1000000LL) {
            const std::vector<uint32_t> now = field(window);
            if (now.size() != before.size() || now[Ground] != before[Ground])
                return Lost;
            int changed = 0;
            for (size_t i = 0; i < now.size(); ++i)
                changed += now[i] != before[i];
            if (changed >= EchoPixels)
                return double(clock.nsecsElapsed() - start) / 1e6;
            pump(clock, 0);
            QThread::usleep(200);
        }
        return Lost;
    }

private:
    std::vector<uint32_t> field(xcb_window_t window)
    {
        auto* r = xcb_get_image_reply(
            FC, xcb_get_image(FC, XCB_IMAGE_FORMAT_Z_PIXMAP, window, FieldX, FieldY, FieldW, FieldH, ~0u), nullptr);
        if (!r)
            return {};
        std::vector<uint32_t> pixels(size_t(xcb_get_image_data_length(r)) / 4);
        std::memcpy(pixels.data(), xcb_get_image_data(r), pixels.size() * 4);
        std::free(r);
        return pixels;
    }

    xcb_keycode_t FKeyW = 0, FKeyBackSpace = 0;
};

struct TRun {
    std::vector<TSample> Samples;
    double ReviewAt = -1; // ms since the probing began when the review window was mapped
    int Lost = 0;         // keys that never showed
    int NoInput = 0;      // probes without a key: the field took no input then
    bool Ok = false;
};

// Probes `window` in turns (ping, key, ping, key...) until `ms` after `origin` (both on
// `clock`), or until `stop` says so.
template <class Stop>
void Probe(TProbe& probe, xcb_window_t window, const QElapsedTimer& clock, double origin, double ms, TRun& run,
           Stop stop)
{
    bool backSpace = false;
    while (double(clock.elapsed()) - origin < ms && !stop()) {
        run.Samples.push_back({double(clock.elapsed()) - origin, probe.ping(window, clock), true});
        const double key = probe.echo(window, backSpace, clock);
        if (key >= 0) {
            run.Samples.push_back({double(clock.elapsed()) - origin, key, false});
            backSpace = !backSpace;
        } else if (key == TProbe::NoInput) {
            ++run.NoInput;
        } else {
            ++run.Lost;
        }
        probe.pump(clock, 10);
    }
}

// The program with a full tester memory: start, wait for the tester to answer, Download, probe
// until two seconds after the review window is mapped.
TRun RunProgram(const QString& display, int records)
{
    TRun run;
    TSimProcess sim({QStringLiteral("--prefill"), QString::number(records)});
    QTemporaryDir folder;
    if (!sim.start() || !folder.isValid())
        return run;
    {
        QSettings ini(folder.filePath(QStringLiteral("LT604.ini")), QSettings::IniFormat);
        ini.setValue(QStringLiteral("COM/Port"), sim.linkPath());
    }
    TProbe probe(display);
    if (!probe.ok())
        return run;
    QProcess process;
    process.setProcessEnvironment(XEnvironment(display));
    process.setWorkingDirectory(folder.path());
    QElapsedTimer clock;
    clock.start();
    process.start(QStringLiteral(LT604_PROGRAM_PATH), {});
    while (!probe.mappedSince(0).first && clock.elapsed() < 15000)
        probe.pump(clock, 10);
    const xcb_window_t main = probe.mappedSince(0).first;
    if (!main) {
        StopProcess(process);
        return run;
    }
    // The tester answers within a few polls; the button does nothing before. Then three
    // seconds of the program polling an idle tester.
    probe.pump(clock, 1500);
    Probe(probe, main, clock, double(clock.elapsed()) + IdleMs, 0, run, [] { return false; });
    probe.click(main, DownloadX, DownloadY);
    const double clicked = double(clock.elapsed());
    const auto review = [&] { return probe.mappedSince(clicked + 1).first; };
    Probe(probe, main, clock, clicked, 180000, run, [&] {
        const auto [window, at] = probe.mappedSince(clicked + 1);
        if (window && run.ReviewAt < 0)
            run.ReviewAt = at - clicked;
        return window && clock.elapsed() > at + ReviewAfterMs;
    });
    run.Ok = review() != 0;
    StopProcess(process);
    return run;
}

// The bare window probed for as long as the program was, with the same phases; at `reviewAt`
// it opens its window of `records` lines.
TRun RunBare(const QString& display, double ms, double reviewAt, int records)
{
    TRun run;
    TProbe probe(display);
    if (!probe.ok())
        return run;
    QProcess process;
    process.setProcessEnvironment(XEnvironment(display));
    QElapsedTimer clock;
    clock.start();
    process.start(QStringLiteral(LT604_BARE_WINDOW_PATH),
                  {QStringLiteral("--field"), QStringLiteral("--review-on-input")});
    while (!probe.mappedSince(0).first && clock.elapsed() < 15000)
        probe.pump(clock, 10);
    const xcb_window_t window = probe.mappedSince(0).first;
    if (window) {
        probe.pump(clock, 1500);
        const double origin = double(clock.elapsed()) + IdleMs;
        bool opened = false;
        Probe(probe, window, clock, origin, ms, run, [&] {
            if (!opened && double(clock.elapsed()) - origin >= reviewAt) {
                process.write(QStringLiteral("review %1\n").arg(records).toLatin1());
                opened = true;
            }
            return false;
        });
        run.ReviewAt = reviewAt;
        run.Ok = true;
    }
    StopProcess(process);
    return run;
}

TPhase PhaseOf(const TSample& s, double reviewAt)
{
    if (s.At < 0)
        return TPhase::Idle;
    if (s.At < reviewAt - ReviewBeforeMs)
        return TPhase::Download;
    if (s.At <= reviewAt + ReviewAfterMs)
        return TPhase::Review;
    return TPhase::None;
}

// `d`: the delays with their moments (s from the click).
void Print(const char* what, std::vector<std::pair<double, double>> d)
{
    if (d.empty()) {
        std::printf("  %-30s no answers\n", what);
        return;
    }
    std::sort(d.begin(), d.end());
    const auto at = [&](double q) { return d[std::min(d.size() - 1, size_t(double(d.size()) * q))].first; };
    std::printf("  %-30s p50 %6.2f  p99 %6.2f  max %6.2f ms at %5.1f s  (%zu)\n", what, at(0.5), at(0.99),
                d.back().first, d.back().second, d.size());
}

void Report(const char* who, const std::vector<TRun>& runs)
{
    for (TPhase phase : {TPhase::Idle, TPhase::Download, TPhase::Review}) {
        std::vector<std::pair<double, double>> pings, keys;
        for (const TRun& run : runs)
            for (const TSample& s : run.Samples)
                if (PhaseOf(s, run.ReviewAt) == phase)
                    (s.Ping ? pings : keys).emplace_back(s.Ms, s.At / 1000);
        const char* when = phase == TPhase::Idle       ? "tester idle, before the download"
                           : phase == TPhase::Download ? "records arriving"
                                                       : "review window opening";
        std::printf("%s, %s:\n", who, when);
        Print("_NET_WM_PING round trip", pings);
        Print("key echo in the text field", keys);
    }
    int lost = 0, noInput = 0;
    for (const TRun& run : runs) {
        lost += run.Lost;
        noInput += run.NoInput;
    }
    std::printf(
        "  %d probes without a key (the field disabled, as during a download), %d keys not shown within %d ms\n",
        noInput, lost, EchoTimeoutMs);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int rounds =
        qEnvironmentVariableIsSet("LT604_BENCH_ROUNDS") ? qEnvironmentVariableIntValue("LT604_BENCH_ROUNDS") : 2;
    const int records = 16384;
    std::printf("== Window latency as a whole process on Xvfb, download of %d records, %d rounds "
                "(goal: no worse than the bare window, p99 <= 16 ms) ==\n",
                records, rounds);
    TXServer server;
    if (!server.start()) {
        std::printf("  Xvfb could not be started (scripts/deps)\n");
        return 0;
    }
    std::vector<TRun> ours, bare;
    // The two programs take turns, so that both meet the same load of the machine.
    for (int i = 0; i < rounds; ++i) {
        TRun run = RunProgram(server.display(), records);
        if (!run.Ok) {
            std::printf("  the review window did not appear\n");
            return 0;
        }
        const double length = run.Samples.empty() ? 0 : run.Samples.back().At;
        bare.push_back(RunBare(server.display(), length, run.ReviewAt, records));
        ours.push_back(std::move(run));
    }
    for (const TRun& run : ours)
        std::printf("review window mapped %.1f s after the Download button was clicked\n", run.ReviewAt / 1000);
    Report("lt604", ours);
    Report("bare Qt window (at the review: a plain window with the same lines)", bare);
    return 0;
}
