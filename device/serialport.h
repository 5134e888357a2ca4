#pragma once
// The serial port as the program needs it. The real one wraps QSerialPort; tests use an
// in-process fake that records every byte written and every clear.
#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <condition_variable>
#include <mutex>

class TSerialPort : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~TSerialPort() override = default;

    virtual void setPortName(const QString& name) = 0;
    virtual QString portName() const = 0;
    // 115200 baud, 8N1, no flow control, DTR/RTS inactive. False on failure; see errorString().
    virtual bool open() = 0;
    virtual void close() = 0;
    virtual bool isOpen() const = 0;
    virtual QString errorString() const = 0;
    // After a failed open for lack of permission, or because another program holds the port: a
    // short German text for the status bar that names the device and the group that may open
    // it, or the program that holds it; empty otherwise (a device that is not there).
    virtual QString accessProblem() const { return {}; }
    // Discard every byte received and not yet read (nothing written is still waiting: a write
    // returns once its bytes have left). Raise TSerialError when the port fails.
    virtual void clear() = 0;
    virtual void write(const QByteArray& bytes) = 0;
    // Blocks until `count` bytes arrived, or `silenceMs` passed after the last byte, or
    // 50 ms + 10 ms x count passed; the first byte is awaited at most 2 s. Returns what
    // arrived (possibly nothing).
    virtual QByteArray read(int count, int silenceMs = 20) = 0;
    // Ends a read that is waiting, from any thread (the program ends). Later reads wait again.
    virtual void abortRead() {}
    // Names of the system's serial ports, sorted as text.
    virtual QStringList availablePorts() const = 0;

signals:
    // The device went away (adapter unplugged, pseudo-terminal closed); the port has closed.
    void vanished();
};

// Blocking pause of the session's thread; tests replace it to run without real waits.
class TSleeper {
public:
    virtual ~TSleeper() = default;
    virtual void sleep(int ms) = 0;
    // Ends a running pause early, from any thread (the program ends).
    virtual void wake() {}
};

class TRealSleeper : public TSleeper {
public:
    void sleep(int ms) override;
    void wake() override;

private:
    std::mutex FMutex;
    std::condition_variable FWake;
    bool FWoken = false;
};
