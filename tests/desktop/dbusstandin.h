#pragma once
// A D-Bus daemon of the test's own (`dbus-daemon --session` on a socket in a private folder)
// and stand-ins for the two services the program talks to, which record every call: the
// desktop's notification service and logind's manager. The stand-ins live in the test's
// process, on connections of their own, so the program's calls travel through the daemon as
// they would on a desktop.
#include "tests/support/busdaemon.h"
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariantMap>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

class TTestBus {
public:
    explicit TTestBus(const QString& name) : FName(name) {}
    ~TTestBus()
    {
        if (!FAddress.isEmpty())
            QDBusConnection::disconnectFromBus(FName);
    }
    // Starts the daemon; its address, or empty when it could not start.
    QString Start()
    {
        FAddress = FDaemon.Start();
        return FAddress;
    }
    QString Address() const { return FAddress; }
    // A connection of the test's own to this bus (each name once).
    QDBusConnection Connect(const QString& who) const
    {
        return QDBusConnection::connectToBus(FAddress, FName + QLatin1Char('-') + who);
    }

private:
    QString FName;
    TBusDaemon FDaemon;
    QString FAddress;
};

// org.freedesktop.Notifications: records each notice, answers with ids from 1, and clicks.
class TNotificationStandIn : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct TCall {
        QString App, Icon, Summary, Body;
        uint Replaces = 0;
        QStringList Actions;
        QVariantMap Hints;
        int Timeout = 0;
    };
    QList<TCall> Calls;
    QDBusConnection Bus{QString()};

    bool Register(const QDBusConnection& bus)
    {
        Bus = bus;
        return Bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), this,
                                  QDBusConnection::ExportAllSlots) &&
               Bus.registerService(QStringLiteral("org.freedesktop.Notifications"));
    }
    // The user clicks notice `id` (the service's own number, as Notify returned it).
    void Click(uint id, const QString& action = QStringLiteral("default"))
    {
        QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
                                                         QStringLiteral("org.freedesktop.Notifications"),
                                                         QStringLiteral("ActionInvoked"));
        signal << id << action;
        Bus.send(signal);
    }

public slots:
    uint Notify(const QString& app, uint replaces, const QString& icon, const QString& summary, const QString& body,
                const QStringList& actions, const QVariantMap& hints, int timeout)
    {
        Calls.append({app, icon, summary, body, replaces, actions, hints, timeout});
        return uint(Calls.size());
    }
    QStringList GetCapabilities() { return {QStringLiteral("actions"), QStringLiteral("body")}; }
    void CloseNotification(uint) {}
};

// org.freedesktop.login1.Manager: records each Inhibit and hands out the write end of a pipe,
// whose read end it keeps: the hold ends when the read end sees the pipe closed.
class TLoginStandIn : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")
public:
    QStringList Calls; // "what|who|why|mode"
    QList<int> Ends;   // read ends, one per hold handed out

    ~TLoginStandIn() override
    {
        for (int fd : Ends)
            ::close(fd);
    }
    bool Register(const QDBusConnection& bus)
    {
        QDBusConnection b = bus;
        return b.registerObject(QStringLiteral("/org/freedesktop/login1"), this, QDBusConnection::ExportAllSlots) &&
               b.registerService(QStringLiteral("org.freedesktop.login1"));
    }
    // The hold handed out `index`-th is still held by someone.
    bool Held(int index) const
    {
        pollfd p{Ends.value(index, -1), POLLIN, 0};
        return p.fd >= 0 && ::poll(&p, 1, 0) == 0; // nothing readable: no hang-up yet
    }

public slots:
    QDBusUnixFileDescriptor Inhibit(const QString& what, const QString& who, const QString& why, const QString& mode)
    {
        Calls << QStringList{what, who, why, mode}.join(QLatin1Char('|'));
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            return {};
        Ends << fds[0];
        QDBusUnixFileDescriptor hold(fds[1]); // a copy of its own
        ::close(fds[1]);
        return hold;
    }
};
