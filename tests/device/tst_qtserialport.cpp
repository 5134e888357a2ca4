// The real port component on a pseudo-terminal: reads end by count, by the pause after the
// last byte, or by the total time; a silent device never holds the caller for minutes.
#include "device/qtserialport.h"
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSerialPortInfo>
#include <QTemporaryDir>
#include <QTest>
#include <fcntl.h>
#include <stdexcept>
#include <stdlib.h>
#include <unistd.h>

class TstQtSerialPort : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void readEndsAtCount();
    void readEndsAfterPause();
    void silentDeviceIsNotAHang();
    void clearDiscardsWaitingBytes();
    void missingDeviceThenThere();
    void secondPortOnTheSameDevice();
    void portListAsTheLibraryHasIt();
    void portListFromTheTtyClass();

private:
    QByteArray readMaster()
    {
        char buf[64];
        const ssize_t n = ::read(FMaster, buf, sizeof buf);
        return n > 0 ? QByteArray(buf, int(n)) : QByteArray();
    }
    int FMaster = -1;
    TQtSerialPort* FPort = nullptr;
};

void TstQtSerialPort::init()
{
    FMaster = posix_openpt(O_RDWR | O_NOCTTY);
    QVERIFY(FMaster >= 0);
    QVERIFY(grantpt(FMaster) == 0 && unlockpt(FMaster) == 0);
    FPort = new TQtSerialPort;
    FPort->setPortName(QString::fromLocal8Bit(ptsname(FMaster)));
    QVERIFY2(FPort->open(), qPrintable(FPort->errorString()));
}

void TstQtSerialPort::cleanup()
{
    delete FPort;
    FPort = nullptr;
    if (FMaster >= 0)
        ::close(FMaster);
    FMaster = -1;
}

void TstQtSerialPort::readEndsAtCount()
{
    QVERIFY(::write(FMaster, "abcdefgh", 8) == 8);
    QCOMPARE(FPort->read(5), QByteArray("abcde"));
    QCOMPARE(FPort->read(3), QByteArray("fgh")); // the rest stays for the next read
}

void TstQtSerialPort::readEndsAfterPause()
{
    QVERIFY(::write(FMaster, "xyz", 3) == 3);
    QElapsedTimer t;
    t.start();
    QCOMPARE(FPort->read(28), QByteArray("xyz")); // short reply: ends 20 ms after the last byte
    QVERIFY(t.elapsed() < 330);
}

void TstQtSerialPort::silentDeviceIsNotAHang()
{
    QElapsedTimer t;
    t.start();
    QCOMPARE(FPort->read(4 * 16384), QByteArray()); // 50 ms + 10 ms x 65536 would be 11 minutes
    QVERIFY(t.elapsed() < 10000);
    QVERIFY(t.elapsed() >= TQtSerialPort::FirstByteTimeout - 50);
}

void TstQtSerialPort::clearDiscardsWaitingBytes()
{
    QVERIFY(::write(FMaster, "stale", 5) == 5);
    QTest::qWait(50);
    FPort->clear();
    QVERIFY(::write(FMaster, "new", 3) == 3);
    QCOMPARE(FPort->read(3), QByteArray("new"));
    FPort->write(QByteArrayLiteral("$v*"));
    ::fcntl(FMaster, F_SETFL, ::fcntl(FMaster, F_GETFL) | O_NONBLOCK);
    QByteArray got;
    QTRY_VERIFY_WITH_TIMEOUT((got += readMaster()).size() >= 3, 6000);
    QCOMPARE(got, QByteArray("$v*"));
}

void TstQtSerialPort::missingDeviceThenThere()
{
    // As the retry meets an unplugged tester: a link that is not there, one that points
    // nowhere, a bare name without its device; then the link back, which opens.
    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("lt604"));
    TQtSerialPort port;
    port.setPortName(link);
    QVERIFY(!port.open());
    QCOMPARE(port.errorString(), QStringLiteral("Das Gerät wurde nicht gefunden."));
    QVERIFY(QFile::link(dir.filePath(QStringLiteral("gone")), link));
    QVERIFY(!port.open());
    QCOMPARE(port.errorString(), QStringLiteral("Das Gerät wurde nicht gefunden."));
    TQtSerialPort bare;
    bare.setPortName(QStringLiteral("ttyLT604-nicht-da"));
    QVERIFY(!bare.open());
    QCOMPARE(bare.errorString(), QStringLiteral("Das Gerät wurde nicht gefunden."));

    FPort->close(); // the device is opened exclusively
    QVERIFY(QFile::remove(link));
    QVERIFY(QFile::link(QString::fromLocal8Bit(ptsname(FMaster)), link));
    QVERIFY2(port.open(), qPrintable(port.errorString()));
    QVERIFY(port.isOpen());
}

void TstQtSerialPort::secondPortOnTheSameDevice()
{
    // Two testers of this program set to one port: the second says that this program has it,
    // not "another program" or a permission.
    const QString device = QString::fromLocal8Bit(ptsname(FMaster));
    TQtSerialPort second;
    second.setPortName(device);
    QVERIFY(!second.open());
    QCOMPARE(second.errorString(),
             QStringLiteral("Die Schnittstelle %1 ist in diesem Programm schon für einen anderen Tester geöffnet.")
                 .arg(device));
    QCOMPARE(second.accessProblem(), QStringLiteral("%1 ist in diesem Programm schon geöffnet").arg(device));
    // Once the first lets go, the second opens; its message is gone with the failure.
    FPort->close();
    QVERIFY2(second.open(), qPrintable(second.errorString()));
    QVERIFY(second.accessProblem().isEmpty());
}

// On this machine the names are the serial library's own.
void TstQtSerialPort::portListAsTheLibraryHasIt()
{
    QStringList library;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts())
        library << info.portName();
    library.sort();
    QCOMPARE(TQtSerialPort::ListPorts(), library);
}

// A tty class of every kind: a tty with a device is a port, an 8250 UART only where it
// answers as one (here none does: its device is a plain file); without a device only the
// Bluetooth, null-modem and gadget ttys count.
void TstQtSerialPort::portListFromTheTtyClass()
{
    QTemporaryDir sys, dev;
    QDir root(sys.path());
    const auto tty = [&root](const QString& name, const QString& driver = {}, bool device = true) {
        QVERIFY(root.mkpath(device ? name + QStringLiteral("/device") : name));
        if (!driver.isEmpty())
            QVERIFY(QFile::link(QStringLiteral("../../../bus/platform/drivers/") + driver,
                                root.filePath(name + QStringLiteral("/device/driver"))));
    };
    tty(QStringLiteral("ttyS0"), QStringLiteral("serial8250"));
    tty(QStringLiteral("ttyS1"), QStringLiteral("port"));
    tty(QStringLiteral("ttyUSB0"), QStringLiteral("ftdi_sio"));
    tty(QStringLiteral("ttyACM0"));
    tty(QStringLiteral("tty1"), {}, false);
    tty(QStringLiteral("console"), {}, false);
    tty(QStringLiteral("rfcomm3"), {}, false);
    tty(QStringLiteral("rfcomm300"), {}, false);
    tty(QStringLiteral("tnt0"), {}, false);
    tty(QStringLiteral("ttyGS0"), {}, false);
    QFile uart(QDir(dev.path()).filePath(QStringLiteral("ttyS0")));
    QVERIFY(uart.open(QIODevice::WriteOnly));
    uart.close();
    QCOMPARE(TQtSerialPort::ListPorts(sys.path(), dev.path()),
             (QStringList{QStringLiteral("rfcomm3"), QStringLiteral("tnt0"), QStringLiteral("ttyACM0"),
                          QStringLiteral("ttyGS0"), QStringLiteral("ttyS1"), QStringLiteral("ttyUSB0")}));
    QVERIFY(TQtSerialPort::ListPorts(sys.filePath(QStringLiteral("fehlt")), dev.path()).isEmpty());
}

QTEST_GUILESS_MAIN(TstQtSerialPort)
#include "tst_qtserialport.moc"
