/*
 * Each write queues the responder's reply in incoming, which read() drains; a closed port or a set
 * failure flag throws before the queue or event log changes.
 */
#include "tests/support/fakeport.h"
#include "core/errors.h"

bool TFakeSerialPort::open()
{
    ++openCalls;
    FOpen = openSucceeds;
    return FOpen;
}

void TFakeSerialPort::clear()
{
    if (!FOpen || failClear)
        throw TSerialError(QStringLiteral("clear failed"));
    events << QByteArrayLiteral("CLEAR");
    incoming.clear();
}

void TFakeSerialPort::write(const QByteArray& bytes)
{
    if (!FOpen || failWrite)
        throw TSerialError(QStringLiteral("write failed"));
    events << bytes;
    if (responder)
        incoming += responder(bytes);
}

QByteArray TFakeSerialPort::read(int count, int silenceMs)
{
    // Logged ahead of the failure check, so failed reads count too.
    readRequests << count;
    readSilences << silenceMs;
    if (!FOpen || failRead)
        throw TSerialError(QStringLiteral("read failed"));
    // Never waits: with 3 bytes queued, a count of 8 returns those 3.
    const QByteArray part = incoming.left(count);
    incoming.remove(0, part.size());
    return part;
}

QByteArray TFakeSerialPort::written() const
{
    QByteArray all;
    for (const QByteArray& e : events)
        if (e != "CLEAR")
            all += e;
    return all;
}

void TFakeSerialPort::vanish()
{
    // Closed first, so directly connected slots already find isOpen() false.
    FOpen = false;
    emit vanished();
}
