#pragma once
// The desktop's services over D-Bus: notices through the freedesktop notification service
// (org.freedesktop.Notifications on the session bus, the action "default" is a click), the
// hold on sleep through logind (org.freedesktop.login1.Manager.Inhibit on the system bus,
// "sleep:idle", which answers with a file descriptor that holds until it is closed).
//
// Every call is sent without waiting for its answer; the answer is taken when it comes. A bus
// that is not there (a bare X server, CI) or a service that is missing makes every call a
// no-op: nothing fails and nothing waits. No widgets.
#include "desktop/testattention.h"
#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QHash>
#include <functional>
#include <optional>

class TDBusDesktopServices : public TDesktopServices {
    Q_OBJECT
public:
    // The program: QDBusConnection::sessionBus() and systemBus(); tests: buses of their own.
    TDBusDesktopServices(const QDBusConnection& sessionBus, const QDBusConnection& systemBus,
                         QObject* parent = nullptr);
    // Buses that are connected when they are first needed, or at Connect(): connecting waits
    // for each bus's answer (milliseconds that a start should not spend before its first frame).
    using TBus = std::function<QDBusConnection()>;
    TDBusDesktopServices(TBus sessionBus, TBus systemBus, QObject* parent = nullptr);
    ~TDBusDesktopServices() override;

    // Connects both buses now, where that has not happened yet.
    void Connect();

    void Notify(int key, const QString& summary, const QString& body, bool clickable) override;
    void HoldSleep(const QString& why) override;
    void ReleaseSleep() override;

    // A hold is in force (logind answered and the test still runs).
    bool SleepHeld() const { return FInhibitor.has_value(); }

    static constexpr const char* NotificationService = "org.freedesktop.Notifications";
    static constexpr const char* NotificationPath = "/org/freedesktop/Notifications";
    static constexpr const char* LoginService = "org.freedesktop.login1";
    static constexpr const char* LoginPath = "/org/freedesktop/login1";
    static constexpr const char* LoginManager = "org.freedesktop.login1.Manager";

private slots:
    // Signals of the notification service (QtDBus connects them by signature).
    void ActionInvoked(uint id, const QString& action);
    void NotificationClosed(uint id, uint reason);

private:
    QDBusConnection& Session();
    QDBusConnection& System();

    TBus FSessionBus, FSystemBus;
    std::optional<QDBusConnection> FSession, FSystem;
    QHash<uint, int> FKeys; // the service's notice id -> our key
    bool FWanted = false;   // a hold is asked for
    int FGeneration = 0;    // which request an answer belongs to
    std::optional<QDBusUnixFileDescriptor> FInhibitor;
};
