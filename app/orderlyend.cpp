#include "app/orderlyend.h"
#include <QCoreApplication>
#include <QSocketNotifier>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {
int GSignalPipe[2] = {-1, -1};
std::atomic<bool> GSignalled{false};
static_assert(std::atomic<bool>::is_always_lock_free);

void OnSignal(int)
{
    GSignalled.store(true);
    const char byte = 1;
    // Only async-signal-safe calls here: the event loop does the rest.
    [[maybe_unused]] const auto written = ::write(GSignalPipe[1], &byte, 1);
}

std::mutex GStopMutex;
std::vector<std::pair<const void*, std::function<void()>>> GEmergencyStops;

void RunAtExit()
{
    RunEmergencyStops();
}
} // namespace

void InstallOrderlyEndOnSignals(QObject* parent)
{
    if (GSignalPipe[0] >= 0 || ::pipe2(GSignalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    auto* notifier = new QSocketNotifier(GSignalPipe[0], QSocketNotifier::Read, parent);
    QObject::connect(notifier, &QSocketNotifier::activated, parent, [] {
        char buffer[16];
        while (::read(GSignalPipe[0], buffer, sizeof buffer) > 0) {
        }
        // exit(), not quit(): it also ends a message box or dialog that runs its own loop
        // (quit() does nothing outside the main loop, before it starts, for example).
        QCoreApplication::exit(0);
    });
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int sig : {SIGTERM, SIGHUP, SIGINT})
        ::sigaction(sig, &action, nullptr);
    static const bool registered = [] { return std::atexit(RunAtExit) == 0; }();
    Q_UNUSED(registered);
}

bool OrderlyEndRequested()
{
    return GSignalled.load();
}

void AddEmergencyStop(const void* key, std::function<void()> stop)
{
    const std::lock_guard lock(GStopMutex);
    GEmergencyStops.emplace_back(key, std::move(stop));
}

void RemoveEmergencyStop(const void* key)
{
    const std::lock_guard lock(GStopMutex);
    std::erase_if(GEmergencyStops, [key](const auto& entry) { return entry.first == key; });
}

void RunEmergencyStops()
{
    decltype(GEmergencyStops) stops;
    {
        const std::lock_guard lock(GStopMutex);
        stops.swap(GEmergencyStops);
    }
    // Every tester gets its end steps, whatever another one's do.
    for (auto& [key, stop] : stops) {
        try {
            stop();
        } catch (...) {
        }
    }
}
