#pragma once
// The program ends in order however it is asked to: SIGTERM (logout, shutdown, kill), SIGHUP
// (terminal closed) and SIGINT quit the event loop, so that the windows' end steps run (an
// electronic load switched off, the settings written). A lost display connection ends the
// process through exit(), past every window: the emergency stop registered here still
// switches each tester's load off on the way out. SIGKILL cannot be caught; the tester's own stop
// applies then.
#include <functional>

class QObject;

// Once per process; `parent` owns the notifier.
void InstallOrderlyEndOnSignals(QObject* parent);

// True once one of those signals arrived: from then on nothing may wait for a user (no box,
// no question); a message goes to standard error instead.
bool OrderlyEndRequested();

// What must reach each tester even when the process ends without the windows' end steps:
// one entry per station, under a key of the caller's (the station). Each runs at most once;
// an entry is removed once the orderly end has done its part.
void AddEmergencyStop(const void* key, std::function<void()> stop);
void RemoveEmergencyStop(const void* key);
// Runs every entry still there and removes them (at exit; tests call it directly).
void RunEmergencyStops();
