#include "device/qtserialport.h"
#include "core/errors.h"
#include "device/portholder.h"
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSerialPortInfo>
#include <QThread>
#include <algorithm>
#ifdef Q_OS_UNIX
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#endif
#ifdef Q_OS_LINUX
#include <QFile>
#include <climits>
#include <dirent.h>
#include <fcntl.h>
#include <linux/serial.h>
#endif

void TRealSleeper::sleep(int ms)
{
    if (ms <= 0)
        return;
    std::unique_lock lock(FMutex);
    FWake.wait_for(lock, std::chrono::milliseconds(ms), [this] { return FWoken; });
}

void TRealSleeper::wake()
{
    {
        const std::lock_guard lock(FMutex);
        FWoken = true;
    }
    FWake.notify_all();
}

TQtSerialPort::TQtSerialPort(QObject* parent) : TSerialPort(parent)
{
    connect(&FPort, &QSerialPort::errorOccurred, this, &TQtSerialPort::onError);
}

TQtSerialPort::~TQtSerialPort()
{
    if (FPort.isOpen())
        FPort.close();
}

void TQtSerialPort::setPortName(const QString& name)
{
    FName = name;
}
QString TQtSerialPort::portName() const
{
    return FName;
}

bool TQtSerialPort::open()
{
    if (FPort.isOpen())
        FPort.close();
    FGone = false;
    FAbort = false;
    // A full path (such as a pseudo-terminal or a link to it) opens as it stands.
    FPort.setPortName(FName);
    FPort.setBaudRate(QSerialPort::Baud115200);
    FPort.setDataBits(QSerialPort::Data8);
    FPort.setParity(QSerialPort::NoParity);
    FPort.setStopBits(QSerialPort::OneStop);
    FPort.setFlowControl(QSerialPort::NoFlowControl);
    FPort.setReadBufferSize(0);
    FAccessProblem.clear();
    // A device that is not there cannot open. Saying so at once spares QSerialPort's lock
    // file, which it would create, sync to disk and remove again on every try of the
    // once-a-second retry while the tester is unplugged.
    const bool path = FName.startsWith(QLatin1Char('/')) || FName.startsWith(QLatin1String("./")) ||
                      FName.startsWith(QLatin1String("../"));
    if (!FName.isEmpty() && !QFileInfo::exists(path ? FName : QStringLiteral("/dev/") + FName)) {
        FLastError = QStringLiteral("Das Gerät wurde nicht gefunden.");
        return false;
    }
    if (!FPort.open(QIODevice::ReadWrite)) {
        FLastError = OpenErrorText();
        FPort.clearError();
        return false;
    }
    // Best effort: a pseudo-terminal refuses these line controls and is usable all the same.
    FPort.setDataTerminalReady(false);
    FPort.setRequestToSend(false);
    FPort.clearError();
    return true;
}

QString TQtSerialPort::OpenErrorText()
{
    switch (FPort.error()) {
    case QSerialPort::PermissionError: {
        // The system's port list leaves out pseudo-terminals and links: then the device is the
        // path the port was opened by, as QSerialPort makes it from a bare name.
        QString device = QSerialPortInfo(FPort).systemLocation();
        if (device.isEmpty())
            device = FName.startsWith(QLatin1Char('/')) ? FName : QStringLiteral("/dev/") + FName;
        // Qt says "permission" also for a port that another program holds (its lock file, or
        // the device kept exclusive): only a device this user may not open is a matter of groups.
        if (::access(QFile::encodeName(device).constData(), R_OK | W_OK) == 0)
            return InUseText(device);
        const QString group = QFileInfo(device).group();
        if (group.isEmpty()) {
            FAccessProblem = QStringLiteral("Keine Berechtigung für %1").arg(device);
            return FAccessProblem + QLatin1Char('.');
        }
        // The short form fits the main window's message panel; the open error explains it.
        FAccessProblem = QStringLiteral("Keine Berechtigung für %1 (Gruppe \"%2\")").arg(device, group);
        return QStringLiteral("Keine Berechtigung für %1: nur Mitglieder der Gruppe \"%2\" dürfen die Schnittstelle "
                              "öffnen (siehe README).")
            .arg(device, group);
    }
    case QSerialPort::DeviceNotFoundError:
        return QStringLiteral("Das Gerät wurde nicht gefunden.");
    case QSerialPort::OpenError:
        return QStringLiteral("Die Schnittstelle ist bereits geöffnet.");
    default:
        return FPort.errorString();
    }
}

QString TQtSerialPort::InUseText(const QString& device)
{
    // The retry timer tries every second; who holds the port is looked for once in a while.
    if (!FHolderLookedUp.isValid() || FHolderDevice != device || FHolderLookedUp.hasExpired(HolderLookupInterval)) {
        FHolder = FindPortHolder(device);
        FHolderDevice = device;
        FHolderLookedUp.start();
    }
    QString who;
    if (FHolder) {
        const QString pid = QStringLiteral("PID %1").arg(FHolder->Pid);
        who = FHolder->Program.isEmpty() ? pid : FHolder->Program + QStringLiteral(", ") + pid;
    }
    if (FHolder && FHolder->Pid == QCoreApplication::applicationPid()) {
        FAccessProblem = QStringLiteral("%1 ist in diesem Programm schon geöffnet").arg(device);
        return QStringLiteral("Die Schnittstelle %1 ist in diesem Programm schon für einen anderen Tester geöffnet.")
            .arg(device);
    }
    if (who.isEmpty()) {
        FAccessProblem = QStringLiteral("%1 ist belegt").arg(device);
        return QStringLiteral("Die Schnittstelle %1 wird von einem anderen Programm benutzt.").arg(device);
    }
    FAccessProblem = QStringLiteral("%1 ist belegt (%2)").arg(device, who);
    return QStringLiteral("Die Schnittstelle %1 wird von einem anderen Programm benutzt (%2).").arg(device, who);
}

void TQtSerialPort::close()
{
    if (FPort.isOpen())
        FPort.close();
}

bool TQtSerialPort::isOpen() const
{
    return FPort.isOpen() && !FGone;
}

QString TQtSerialPort::errorString() const
{
    return FLastError;
}

void TQtSerialPort::onError(QSerialPort::SerialPortError error)
{
    if (error == QSerialPort::ReadError || error == QSerialPort::ResourceError) {
        if (!FGone) {
            FGone = true;
            FLastError = FPort.errorString();
        }
        // Never close from inside the signal; once is enough however often it fires.
        if (!FCloseQueued) {
            FCloseQueued = true;
            QMetaObject::invokeMethod(
                this,
                [this] {
                    FCloseQueued = false;
                    if (FPort.isOpen())
                        FPort.close();
                    FPort.clearError();
                    emit vanished();
                },
                Qt::QueuedConnection);
        }
    }
}

void TQtSerialPort::failIfGone() const
{
    if (!FPort.isOpen() || FGone)
        throw TSerialError(QStringLiteral("Die serielle Schnittstelle %1 ist nicht geöffnet.").arg(FName));
}

void TQtSerialPort::clear()
{
    failIfGone();
    // Every write returns only once its bytes have left the driver, so the output queue is
    // empty here. It is not flushed: on a pseudo-terminal that flush would also throw away
    // what the other side has not read yet, such as the frame written just before.
    if (!FPort.clear(QSerialPort::Input) && FGone)
        failIfGone();
    FPort.readAll(); // whatever Qt buffered internally
}

void TQtSerialPort::write(const QByteArray& bytes)
{
    failIfGone();
    const qint64 written = FPort.write(bytes);
    if (written != bytes.size())
        throw TSerialError(QStringLiteral("Schreibfehler an %1: %2").arg(FName, FPort.errorString()));
    // Write timeout: 1000 ms + 100 ms per byte.
    QDeadlineTimer deadline(1000 + 100 * bytes.size());
    while (FPort.bytesToWrite() > 0) {
        if (!FPort.waitForBytesWritten(int(std::max<qint64>(1, deadline.remainingTime()))) || deadline.hasExpired()) {
            if (FGone)
                failIfGone();
            if (deadline.hasExpired())
                throw TSerialError(QStringLiteral("Zeitüberschreitung beim Schreiben an %1.").arg(FName));
        }
    }
    // The bytes are with the driver now; return only once they have left it, so that the
    // clearing before the next command cannot discard them.
    DrainOutput(deadline);
}

void TQtSerialPort::DrainOutput(const QDeadlineTimer& deadline)
{
#ifdef Q_OS_UNIX
    const auto fd = FPort.handle();
    if (fd < 0)
        return;
    int pending = 0;
    while (::ioctl(fd, TIOCOUTQ, &pending) == 0 && pending > 0 && !deadline.hasExpired())
        QThread::usleep(200);
#else
    Q_UNUSED(deadline);
#endif
}

QByteArray TQtSerialPort::read(int count, int silenceMs)
{
    failIfGone();
    QByteArray result;
    if (count <= 0)
        return result;
    QElapsedTimer total;
    total.start();
    const qint64 totalLimit = 50 + 10LL * count;
    // A tester that announced a long block and then fell silent would hold the window for up
    // to 50 ms + 10 ms per byte (11 minutes for a full memory). The first byte of any reply
    // arrives within a few milliseconds, so waiting for it is capped.
    const qint64 firstByteLimit = std::min<qint64>(totalLimit, FirstByteTimeout);
    QElapsedTimer sinceByte;
    while (result.size() < count) {
        const qint64 have = FPort.bytesAvailable();
        if (have > 0) {
            result += FPort.read(std::min<qint64>(have, count - result.size()));
            sinceByte.start();
            continue;
        }
        qint64 left = (result.isEmpty() ? firstByteLimit : totalLimit) - total.elapsed();
        if (sinceByte.isValid())
            left = std::min<qint64>(left, silenceMs - sinceByte.elapsed());
        if (left <= 0 || FAbort)
            break;
        // In short steps, so that the end of the program is not held up by a long wait.
        FPort.waitForReadyRead(int(std::min<qint64>(left, 50)));
        if (FGone)
            failIfGone(); // the device is gone in the middle of a reply
    }
    return result;
}

QStringList TQtSerialPort::availablePorts() const
{
    return ListPorts();
}

#ifdef Q_OS_LINUX
namespace {

// An 8250 UART the kernel registered without hardware behind it reports the type "unknown".
bool UartPresent(const QString& device)
{
    const int fd = ::open(QFile::encodeName(device).constData(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return false;
    serial_struct info{};
    const bool present = ::ioctl(fd, TIOCGSERIAL, &info) == 0 && info.type != PORT_UNKNOWN;
    ::close(fd);
    return present;
}

// Ports without a device of their own: Bluetooth (rfcomm0 to rfcomm255), the tty0tty null
// modem and the USB gadget's serial function.
bool VirtualPort(const QString& name)
{
    if (name.startsWith(QLatin1String("rfcomm"))) {
        bool ok = false;
        const int number = QStringView(name).mid(6).toInt(&ok);
        return ok && number >= 0 && number <= 255;
    }
    return name.startsWith(QLatin1String("tnt")) || name.startsWith(QLatin1String("ttyGS"));
}

} // namespace
#endif

// The serial library asks udev about every tty of the system (some seventy even where there
// is one port) and reads each one's descriptions: about 7 ms, which the start of the window
// waits for. The same choice of names is read here from the tty class itself in half a
// millisecond: a tty with a device behind it (the class entry's "device" link) is a port,
// unless an 8250 UART without hardware; of the others only the virtual kinds above.
QStringList TQtSerialPort::ListPorts(const QString& classDir, const QString& deviceDir)
{
    QStringList names;
#ifdef Q_OS_LINUX
    DIR* dir = ::opendir(QFile::encodeName(classDir).constData());
    if (!dir)
        return names;
    const int at = ::dirfd(dir);
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArray entryName(entry->d_name);
        if (entryName.startsWith('.'))
            continue;
        // As udev names a device whose kernel name holds a '/'.
        const QString name = QFile::decodeName(entryName).replace(QLatin1Char('!'), QLatin1Char('/'));
        if (::faccessat(at, QByteArray(entryName + "/device").constData(), F_OK, AT_SYMLINK_NOFOLLOW) != 0) {
            if (VirtualPort(name))
                names << name;
            continue;
        }
        char target[PATH_MAX];
        const ssize_t length =
            ::readlinkat(at, QByteArray(entryName + "/device/driver").constData(), target, sizeof target - 1);
        const QByteArray driver = length > 0 ? QByteArray(target, length) : QByteArray();
        if (driver.endsWith("/serial8250") && !UartPresent(deviceDir + QLatin1Char('/') + name))
            continue;
        names << name;
    }
    ::closedir(dir);
#else
    Q_UNUSED(classDir);
    Q_UNUSED(deviceDir);
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts())
        names << info.portName();
#endif
    names.sort();
    return names;
}
