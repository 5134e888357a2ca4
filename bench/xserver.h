#pragma once
// Xvfb for the benchmarks that watch a whole program on an X server.
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QTemporaryDir>

// An X server of its own: Xvfb picks a free display and names it on its standard output.
class TXServer {
public:
    bool start()
    {
        const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        if (xvfb.isEmpty())
            return false;
        FProcess.start(xvfb, {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                              QStringLiteral("0"), QStringLiteral("1280x1024x24"), QStringLiteral("-nolisten"),
                              QStringLiteral("tcp"), QStringLiteral("-noreset")});
        if (!FProcess.waitForStarted(5000))
            return false;
        while (!FProcess.canReadLine() && FProcess.waitForReadyRead(10000)) {
        }
        const QByteArray number = FProcess.readLine().trimmed();
        if (number.isEmpty())
            return false;
        FDisplay = QStringLiteral(":") + QString::fromLatin1(number);
        return true;
    }
    ~TXServer()
    {
        FProcess.terminate();
        if (!FProcess.waitForFinished(5000))
            FProcess.kill();
    }
    QString display() const { return FDisplay; }

private:
    QProcess FProcess;
    QString FDisplay;
};

// The environment of a program started on the X server `display`, on Qt's X platform.
inline QProcessEnvironment XEnvironment(const QString& display)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    return env;
}

// A session bus of its own (dbus-daemon on a socket in a private folder), as a desktop session
// has one: without it every Qt program spends its start trying to launch one.
class TSessionBus {
public:
    ~TSessionBus()
    {
        FDaemon.kill();
        FDaemon.waitForFinished();
    }
    // The bus's address, or empty where dbus-daemon does not start.
    QString start()
    {
        if (!FDir.isValid())
            return {};
        FDaemon.start(QStringLiteral("dbus-daemon"),
                      {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                       QStringLiteral("--print-address=1"),
                       QStringLiteral("--address=unix:path=") + FDir.filePath(QStringLiteral("bus"))});
        if (!FDaemon.waitForStarted(5000))
            return {};
        while (!FDaemon.canReadLine() && FDaemon.waitForReadyRead(10000)) {
        }
        return QString::fromUtf8(FDaemon.readLine()).trimmed();
    }

private:
    QTemporaryDir FDir;
    QProcess FDaemon;
};

// Ends a program started for a benchmark, killed when it does not end by itself.
inline void StopProcess(QProcess& process)
{
    process.terminate();
    if (!process.waitForFinished(10000))
        process.kill();
}
