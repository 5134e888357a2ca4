#pragma once
// A program run by a test to its end: exit code (-2 after a crash, -1 when it did not end
// within a minute and was killed) and what it printed.
#include <QProcess>
#include <QString>

struct TToolRun {
    int ExitCode = -1;
    QString Out;
    QString Err;
};

// Waits for a started process and collects its run.
inline TToolRun FinishToolRun(QProcess& process)
{
    TToolRun run;
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        run.Err = QStringLiteral("<did not end>");
        return run;
    }
    run.ExitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2;
    run.Out = QString::fromUtf8(process.readAllStandardOutput());
    run.Err = QString::fromUtf8(process.readAllStandardError());
    return run;
}
