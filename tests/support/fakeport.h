#pragma once
// In-process serial port for tests: records every clear and every write, answers from a
// script, and can be told to fail or stay silent.
#include "device/serialport.h"
#include <QList>
#include <functional>

class TFakeSerialPort : public TSerialPort {
    Q_OBJECT
public:
    // What happened on the wire, in order: "CLEAR" for a clear, otherwise the bytes written.
    QList<QByteArray> events;
    // Called for every write with the bytes written; what it returns is queued for reading.
    std::function<QByteArray(const QByteArray&)> responder;
    QByteArray incoming;     // bytes waiting to be read
    QList<int> readRequests; // byte counts asked of read()
    QList<int> readSilences; // the silence that ends each of those reads, ms
    QStringList ports{QStringLiteral("ttyS0"), QStringLiteral("ttyUSB0")};
    bool openSucceeds = true;
    bool failClear = false, failWrite = false, failRead = false;
    int openCalls = 0;

    void setPortName(const QString& name) override { FName = name; }
    QString portName() const override { return FName; }
    bool open() override;
    void close() override { FOpen = false; }
    bool isOpen() const override { return FOpen; }
    QString errorString() const override { return QStringLiteral("Gerät nicht gefunden"); }
    QString accessProblemText; // what accessProblem() reports after a failed open
    QString accessProblem() const override { return openSucceeds ? QString() : accessProblemText; }
    void clear() override;
    void write(const QByteArray& bytes) override;
    QByteArray read(int count, int silenceMs = 20) override;
    QStringList availablePorts() const override { return ports; }

    // Every byte written, concatenated.
    QByteArray written() const;
    // The device disappears: the port closes and vanished() is emitted.
    void vanish();
    void forget()
    {
        events.clear();
        readRequests.clear();
        readSilences.clear();
    }

private:
    QString FName;
    bool FOpen = false;
};

// Sleeps that return at once; each one is recorded, and an optional hook runs at it.
class TFakeSleeper : public TSleeper {
public:
    QList<int> sleeps;
    std::function<void(int)> hook;
    void sleep(int ms) override
    {
        sleeps << ms;
        if (hook)
            hook(ms);
    }
};
