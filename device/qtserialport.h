#pragma once
#include "device/portholder.h"
#include "device/serialport.h"
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QSerialPort>
#include <atomic>

// TSerialPort over QSerialPort. On Qt 6.4 a vanished device floods errorOccurred(ReadError)
// with isOpen() still true; the first such error closes the port (queued) and emits vanished().
class TQtSerialPort : public TSerialPort {
    Q_OBJECT
public:
    explicit TQtSerialPort(QObject* parent = nullptr);
    ~TQtSerialPort() override;

    void setPortName(const QString& name) override;
    QString portName() const override;
    bool open() override;
    void close() override;
    bool isOpen() const override;
    QString errorString() const override;
    QString accessProblem() const override { return FAccessProblem; }
    void clear() override;
    void write(const QByteArray& bytes) override;
    QByteArray read(int count, int silenceMs = 20) override;
    void abortRead() override { FAbort = true; }
    QStringList availablePorts() const override;
    // The names of the serial ports there are now, sorted: the ones QSerialPortInfo lists.
    // On Linux read from the kernel's tty class (`classDir`) with the devices in `deviceDir`.
    static QStringList ListPorts(const QString& classDir = QStringLiteral("/sys/class/tty"),
                                 const QString& deviceDir = QStringLiteral("/dev"));
    // Longest wait for the first byte of a reply, ms.
    static constexpr qint64 FirstByteTimeout = 2000;

private:
    void onError(QSerialPort::SerialPortError error);
    void failIfGone() const;
    QString OpenErrorText();
    QString InUseText(const QString& device);
    void DrainOutput(const QDeadlineTimer& deadline);
    QSerialPort FPort{this}; // a child, so that it moves to the session's thread with us
    QString FName;
    QString FLastError;
    QString FAccessProblem;
    // Who held the port at the last failed open, and when that was looked up.
    std::optional<TPortHolder> FHolder;
    QString FHolderDevice;
    QElapsedTimer FHolderLookedUp;
    static constexpr qint64 HolderLookupInterval = 10000; // ms
    bool FGone = false;
    bool FCloseQueued = false;
    std::atomic<bool> FAbort{false};
};
