#pragma once
// A D-Bus daemon of its own (`dbus-daemon --session` on a socket in a private folder), for the
// tests that watch the program on a bus and for the benchmarks that start it as a desktop does.
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

class TBusDaemon {
public:
    ~TBusDaemon()
    {
        FDaemon.kill();
        FDaemon.waitForFinished();
    }
    // Starts the daemon; its address, or empty where it does not start.
    QString Start()
    {
        if (!FDir.isValid())
            return {};
        FDaemon.start(QStringLiteral("dbus-daemon"),
                      {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                       QStringLiteral("--print-address=1"),
                       QStringLiteral("--address=unix:path=") + FDir.filePath(QStringLiteral("bus"))});
        if (!FDaemon.waitForStarted(10000))
            return {};
        while (!FDaemon.canReadLine() && FDaemon.waitForReadyRead(10000)) {
        }
        return QString::fromUtf8(FDaemon.readLine()).trimmed();
    }

private:
    QTemporaryDir FDir;
    QProcess FDaemon;
};
