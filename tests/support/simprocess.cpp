/*
 * Drives a child process over its standard input and output: command() writes a line, collect()
 * turns output bytes into stored lines, and waitFrom() searches those by prefix. Lines stay in
 * FLines for good, so a search needs a start index. waitForLine() keeps its own in FMark, while
 * query() and storeRecords() use the list's size before they send and leave FMark alone. Call
 * start() before sending commands.
 */
#include "tests/support/simprocess.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

TSimProcess::TSimProcess(const QStringList& extraArgs) : FArgs(extraArgs)
{
    FProcess.setProcessChannelMode(QProcess::ForwardedErrorChannel);
}

TSimProcess::~TSimProcess()
{
    if (FProcess.state() == QProcess::NotRunning)
        return;
    command(QStringLiteral("quit"));
    // Waiting also sends the buffered "quit". A child that ignores it is killed, so two waits of 3
    // s bound the shutdown.
    if (!FProcess.waitForFinished(3000)) {
        FProcess.kill();
        FProcess.waitForFinished(3000);
    }
}

QString TSimProcess::linkPath() const
{
    return FDir.filePath(QStringLiteral("ttyLT604"));
}

bool TSimProcess::start(int timeoutMs)
{
    if (!FDir.isValid())
        return false;
    FProcess.start(QStringLiteral(LT604_SIM_PATH), FArgs + QStringList{QStringLiteral("--link"), linkPath()});
    if (!FProcess.waitForStarted(timeoutMs))
        return false;
    // This wait gets the full timeoutMs again, so start() may take about twice that.
    return waitForLine(QStringLiteral("LINK "), timeoutMs);
}

void TSimProcess::command(const QString& line)
{
    FProcess.write(line.toUtf8() + '\n');
}

void TSimProcess::collect()
{
    // A read can end inside a line; the rest stays in FPartial until its newline comes. Decoding
    // whole lines also keeps multi-byte characters intact.
    FPartial += FProcess.readAllStandardOutput();
    qsizetype eol;
    while ((eol = FPartial.indexOf('\n')) >= 0) {
        const QString line = QString::fromUtf8(FPartial.left(eol));
        FPartial.remove(0, eol + 1);
        if (line.startsWith(QLatin1String("LINK "))) {
            const QStringList parts = line.split(QLatin1Char(' '));
            FDevice = parts.value(2);
        }
        FLines << line;
    }
}

int TSimProcess::waitFrom(int from, const QString& prefix, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    // Kept between calls of find(), so lines already tested are not searched again.
    int next = from;
    const auto find = [&]() -> int {
        collect();
        for (; next < FLines.size(); ++next)
            if (FLines[next].startsWith(prefix))
                return next;
        return -1;
    };
    int found = find();
    while (found < 0 && !deadline.hasExpired() && FProcess.state() == QProcess::Running) {
        // Wake on output, on the end of the process or at the deadline; other events run.
        QEventLoop loop;
        QTimer timer;
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
        QObject::connect(&FProcess, &QProcess::readyReadStandardOutput, &loop, &QEventLoop::quit);
        QObject::connect(&FProcess, &QProcess::finished, &loop, &QEventLoop::quit);
        timer.start(std::max<qint64>(1, deadline.remainingTime()));
        loop.exec();
        found = find();
    }
    // Output may arrive together with the process's end or the deadline, so look once more.
    if (found < 0)
        found = find();
    return found;
}

bool TSimProcess::waitForLine(const QString& prefix, int timeoutMs)
{
    const int found = waitFrom(FMark, prefix, timeoutMs);
    if (found < 0)
        return false;
    FMark = found + 1;
    return true;
}

QString TSimProcess::query(const QString& line, const QString& prefix, int timeoutMs)
{
    collect();
    // Taken after collect() and before sending, so an older line with the same prefix cannot pass
    // for the answer.
    const int from = FLines.size();
    command(line);
    const int found = waitFrom(from, prefix, timeoutMs);
    return found < 0 ? QString() : FLines[found];
}

QStringList TSimProcess::storeRecords(int* interval)
{
    collect();
    const int from = FLines.size();
    command(QStringLiteral("store"));
    const int head = waitFrom(from, QStringLiteral("STORE "), 15000);
    if (head < 0)
        return {};
    const int end = waitFrom(head + 1, QStringLiteral("END"), 10000);
    if (end < 0)
        return {};
    // The third field: "STORE 120 10" gives 10. On a failed wait the caller's value stays
    // untouched.
    if (interval)
        *interval = FLines[head].section(QLatin1Char(' '), 2, 2).toInt();
    // The block is written in one piece, so nothing else lies between its lines.
    return FLines.mid(head + 1, end - head - 1);
}

QStringList TSimProcess::received()
{
    collect();
    QStringList rx;
    for (const QString& line : std::as_const(FLines))
        if (line.startsWith(QLatin1String("RX ")))
            rx << line.mid(3);
    return rx;
}

QStringList TSimProcess::lines()
{
    collect();
    return FLines;
}
