#pragma once
// Xvfb for the benchmarks that watch a whole program on an X server.
#include <QProcess>
#include <QStandardPaths>
#include <QString>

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

// Ends a program started for a benchmark, killed when it does not end by itself.
inline void StopProcess(QProcess& process)
{
    process.terminate();
    if (!process.waitForFinished(10000))
        process.kill();
}
