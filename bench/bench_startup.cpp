// The program's start as a whole process, seen from outside on an X server of its own (Xvfb):
// from exec to the main window on screen (mapped) and to its first paint, with the simulated
// tester on the configured port. Beside it the floor that every Qt Widgets program pays: a
// bare window with one label (bench_bare_window), started the same way. Twice: without a
// session bus, and with one as a desktop session has it (without, every Qt program tries to
// launch one as it starts). Prints figures; asserts nothing.
#include "bench/xserver.h"
#include "tests/support/busdaemon.h"
#include "tests/support/simprocess.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>
#include <xcb/xcb.h>

namespace {

struct TTimes {
    double Mapped = -1;  // ms from exec to the MapNotify of the first top-level window
    double Painted = -1; // ms to the first change of its pixels after mapping
};

// Watches the root window for a new top-level window and samples a few of its pixels.
class TWatcher {
public:
    explicit TWatcher(const QString& display)
    {
        FConnection = xcb_connect(display.toLatin1().constData(), nullptr);
        if (xcb_connection_has_error(FConnection))
            return;
        FRoot = xcb_setup_roots_iterator(xcb_get_setup(FConnection)).data->root;
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(FConnection, FRoot, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(FConnection);
    }
    ~TWatcher() { xcb_disconnect(FConnection); }
    bool ok() const { return !xcb_connection_has_error(FConnection); }

    // Waits for a top-level window to be mapped; its id, or 0 after `timeoutMs`.
    xcb_window_t waitForMap(const QElapsedTimer& clock, qint64 timeoutMs)
    {
        while (clock.elapsed() < timeoutMs) {
            while (xcb_generic_event_t* event = xcb_poll_for_event(FConnection)) {
                const bool map = (event->response_type & 0x7f) == XCB_MAP_NOTIFY;
                const xcb_window_t window = map ? reinterpret_cast<xcb_map_notify_event_t*>(event)->window : 0;
                const bool topLevel = map && reinterpret_cast<xcb_map_notify_event_t*>(event)->event == FRoot;
                std::free(event);
                if (topLevel)
                    return window;
            }
            QThread::usleep(100);
        }
        return 0;
    }

    // Nine pixels spread over the window (its inner part); empty when the window is gone.
    std::optional<std::vector<uint32_t>> sample(xcb_window_t window)
    {
        auto* geometry = xcb_get_geometry_reply(FConnection, xcb_get_geometry(FConnection, window), nullptr);
        if (!geometry)
            return std::nullopt;
        const int width = geometry->width, height = geometry->height;
        std::free(geometry);
        std::vector<xcb_get_image_cookie_t> cookies;
        for (int i = 1; i <= 3; ++i)
            for (int j = 1; j <= 3; ++j)
                cookies.push_back(xcb_get_image(FConnection, XCB_IMAGE_FORMAT_Z_PIXMAP, window, int16_t(width * i / 4),
                                                int16_t(height * j / 4), 1, 1, ~0u));
        std::vector<uint32_t> pixels;
        for (auto cookie : cookies) {
            auto* reply = xcb_get_image_reply(FConnection, cookie, nullptr);
            if (!reply)
                return std::nullopt;
            uint32_t pixel = 0;
            std::copy_n(xcb_get_image_data(reply), std::min(4, xcb_get_image_data_length(reply)),
                        reinterpret_cast<uint8_t*>(&pixel));
            pixels.push_back(pixel);
            std::free(reply);
        }
        return pixels;
    }

private:
    xcb_connection_t* FConnection = nullptr;
    xcb_window_t FRoot = 0;
};

TTimes RunOnce(const QString& program, const QString& workingFolder, const QProcessEnvironment& environment,
               const QString& display)
{
    TTimes times;
    TWatcher watcher(display);
    if (!watcher.ok()) {
        std::printf("  no connection to the X server %s\n", qPrintable(display));
        return times;
    }
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(workingFolder);
    QElapsedTimer clock;
    clock.start();
    process.start(program, {});
    const xcb_window_t window = watcher.waitForMap(clock, 10000);
    if (window) {
        times.Mapped = double(clock.nsecsElapsed()) / 1e6;
        // What the window shows when it appears is the server's (the root's) content; the
        // first flush of the program's painting changes it.
        const auto before = watcher.sample(window);
        while (before && clock.elapsed() < 10000) {
            const auto now = watcher.sample(window);
            if (!now)
                break;
            if (*now != *before) {
                times.Painted = double(clock.nsecsElapsed()) / 1e6;
                break;
            }
        }
    }
    StopProcess(process);
    return times;
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? -1 : values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Other builds of the program named on the command line are timed in the same turns, so
    // that a change can be measured against the build before it under the same load.
    QStringList programs{QStringLiteral(LT604_PROGRAM_PATH)};
    programs << QCoreApplication::arguments().mid(1);
    // LT604_BENCH_RUNS asks for more turns where a small difference must stand out.
    const int runs = std::max(9, qEnvironmentVariableIntValue("LT604_BENCH_RUNS"));
    std::printf("== Start as a whole process on Xvfb, median of %d runs (exec to mapped / to first paint) ==\n", runs);
    TXServer server;
    if (!server.start()) {
        std::printf("  Xvfb could not be started (scripts/deps)\n");
        return 0;
    }
    TSimProcess sim;
    QTemporaryDir folder;
    if (!sim.start() || !folder.isValid()) {
        std::printf("  the simulator could not be started\n");
        return 0;
    }
    QTemporaryDir unconnected; // names a port that is not there
    {
        QSettings ini(folder.filePath(QStringLiteral("LT604.ini")), QSettings::IniFormat);
        ini.setValue(QStringLiteral("COM/Port"), sim.linkPath());
        QSettings none(unconnected.filePath(QStringLiteral("LT604.ini")), QSettings::IniFormat);
        none.setValue(QStringLiteral("COM/Port"), unconnected.filePath(QStringLiteral("ttyNone")));
    }
    const auto measure = [&](const char* title, const QProcessEnvironment& environment) {
        std::printf("%s\n", title);
        std::vector<std::vector<double>> ourMapped(programs.size()), ourPainted(programs.size());
        std::vector<double> bareMapped, barePainted, aloneMapped, alonePainted;
        // The programs take turns, so that all meet the same load of the machine.
        for (int i = 0; i < runs; ++i) {
            for (qsizetype p = 0; p < programs.size(); ++p) {
                const TTimes ours = RunOnce(programs[p], folder.path(), environment, server.display());
                if (ours.Mapped < 0) {
                    std::printf("  a window did not appear\n");
                    return;
                }
                ourMapped[p].push_back(ours.Mapped);
                if (ours.Painted >= 0)
                    ourPainted[p].push_back(ours.Painted);
            }
            const TTimes alone = RunOnce(programs.front(), unconnected.path(), environment, server.display());
            aloneMapped.push_back(alone.Mapped);
            if (alone.Painted >= 0)
                alonePainted.push_back(alone.Painted);
            const TTimes bare =
                RunOnce(QStringLiteral(LT604_BARE_WINDOW_PATH), folder.path(), environment, server.display());
            if (bare.Mapped < 0) {
                std::printf("  a window did not appear\n");
                return;
            }
            bareMapped.push_back(bare.Mapped);
            if (bare.Painted >= 0)
                barePainted.push_back(bare.Painted);
        }
        const double barePaint = Median(barePainted);
        // Beside the ratio of the medians, the median of the ratios of each turn: the programs of
        // one turn ran within a second of each other, so that a machine whose speed drifts over
        // the minutes of the run (a shared one) moves both sides of each ratio alike.
        const auto turnRatio = [&barePainted](const std::vector<double>& painted) {
            std::vector<double> ratios;
            for (std::size_t i = 0; i < painted.size() && i < barePainted.size(); ++i)
                ratios.push_back(painted[i] / barePainted[i]);
            return Median(ratios);
        };
        const auto print = [&](const QString& label, const std::vector<double>& mapped,
                               const std::vector<double>& painted) {
            const double ourPaint = Median(painted);
            std::printf("%-44s %7.1f / %7.1f ms", qPrintable(label), Median(mapped), ourPaint);
            if (ourPaint > 0 && barePaint > 0 && painted.size() == barePainted.size())
                std::printf("   %.2f x the bare window (turn by turn: %.2f x)", ourPaint / barePaint,
                            turnRatio(painted));
            else if (ourPaint > 0 && barePaint > 0)
                std::printf("   %.2f x the bare window", ourPaint / barePaint);
            std::printf("\n");
        };
        for (qsizetype p = 0; p < programs.size(); ++p)
            print(p == 0 ? QStringLiteral("lt604, main window, simulator on the port") : programs[p], ourMapped[p],
                  ourPainted[p]);
        print(QStringLiteral("lt604, no tester on the port"), aloneMapped, alonePainted);
        std::printf("%-44s %7.1f / %7.1f ms\n", "bare Qt Widgets window with one label", Median(bareMapped), barePaint);
    };
    measure("-- without a session bus", XEnvironment(server.display()));
    TBusDaemon bus; // a session bus, as a desktop session has one
    const QString address = bus.Start();
    if (address.isEmpty()) {
        std::printf("  dbus-daemon could not be started (scripts/deps --dev)\n");
        return 0;
    }
    QProcessEnvironment desktop = XEnvironment(server.display());
    desktop.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);
    measure("-- with a session bus, as in a desktop session", desktop);
    return 0;
}
