// The simulator end to end: a real QSerialPort on its link path, the control lines on its
// stdin. Every wait waits for bytes or for a line of the simulator, with generous limits.
#include "sim/simmodel.h"
#include "tests/support/simprocess.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSerialPort>
#include <QtTest>
#include <memory>

namespace {

std::unique_ptr<QSerialPort> OpenPort(const QString& path, bool quiet = false)
{
    auto port = std::make_unique<QSerialPort>();
    port->setPortName(path);
    port->setBaudRate(115200);
    port->setDataBits(QSerialPort::Data8);
    port->setParity(QSerialPort::NoParity);
    port->setStopBits(QSerialPort::OneStop);
    port->setFlowControl(QSerialPort::NoFlowControl);
    if (!port->open(QIODevice::ReadWrite)) {
        if (!quiet)
            qWarning() << "open" << path << port->errorString();
        return nullptr;
    }
    // DTR/RTS cannot be set on a pty; best effort as the program does.
    port->setDataTerminalReady(false);
    port->setRequestToSend(false);
    port->clearError();
    return port;
}

// Writes a command and collects the reply until `expected` bytes came or `timeoutMs` passed.
QByteArray Exchange(QSerialPort& port, const QByteArray& command, int expected, int timeoutMs = 3000)
{
    port.clear();
    port.write(command);
    port.waitForBytesWritten(1000);
    QByteArray reply;
    QDeadlineTimer deadline(timeoutMs);
    while (reply.size() < expected && !deadline.hasExpired()) {
        if (port.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime()))))
            reply += port.readAll();
    }
    reply += port.readAll();
    return reply;
}

// Bytes that arrive within `ms` (used where nothing, or nothing more, must come).
QByteArray Extra(QSerialPort& port, int ms)
{
    QByteArray more;
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired())
        if (port.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime()))))
            more += port.readAll();
    return more;
}

int I32(const QByteArray& b, int at)
{
    return qFromLittleEndian<qint32>(b.constData() + at);
}
int U16(const QByteArray& b, int at)
{
    return qFromLittleEndian<quint16>(b.constData() + at);
}

QByteArray DefaultBlockBytes()
{
    const lt604sim::TBlock b = lt604sim::DefaultBlock();
    return QByteArray(reinterpret_cast<const char*>(b.data()), lt604sim::BlockSize);
}

} // namespace

class TSimulatorTest : public QObject {
    Q_OBJECT
private slots:
    void liveValues();
    void writeAndReadBlock_data();
    void writeAndReadBlock();
    void firmware();
    void download();
    void testEnds_data();
    void testEnds();
    void silentShortGarbage();
    void flippedSplitDrifting();
    void vanishAndReturn_data();
    void vanishAndReturn();
    void vanishOnCommand_data();
    void vanishOnCommand();
};

void TSimulatorTest::liveValues()
{
    TSimProcess sim;
    QVERIFY(sim.start());
    auto port = OpenPort(sim.linkPath());
    QVERIFY(port);
    // Noise and a broken frame before the command: exactly one reply.
    const QByteArray live = Exchange(*port, QByteArray("\x01$x*$v$v*", 9), 28);
    QCOMPARE(live.size(), 28);
    QCOMPARE(Extra(*port, 100).size(), 0);
    QCOMPARE(I32(live, 0), 0);
    QVERIFY(U16(live, 4) > 4000 && U16(live, 4) < 6000); // four fresh NiMH cells
    QCOMPARE(U16(live, 6), 0);
    QCOMPARE(U16(live, 20), 22);
    QVERIFY(sim.waitForLine(QStringLiteral("RX "), 15000));
    QCOMPARE(sim.received(), QStringList{QStringLiteral("24 76 2A")});

    // The electronic load: current flows, the voltage sags.
    port->write(QByteArray::fromHex("244903E82A"));
    QVERIFY(sim.waitForLine(QStringLiteral("LOAD 1000"), 15000));
    const QByteArray loaded = Exchange(*port, "$v*", 28);
    QCOMPARE(loaded.size(), 28);
    QCOMPARE(U16(loaded, 6), 1000);
    QVERIFY(U16(loaded, 4) < U16(live, 4));
    QCOMPARE(U16(loaded, 24), 1000 * 4 + U16(loaded, 26));
    const QString state = sim.query(QStringLiteral("state"), QStringLiteral("STATE "));
    QVERIFY2(state.contains(QLatin1String("running=0 elapsed=0 ")) &&
                 state.contains(QLatin1String(" I=1000 load=1000 mode=1 name=Sim-Akku ")),
             qPrintable(state));
}

void TSimulatorTest::writeAndReadBlock_data()
{
    QTest::addColumn<QByteArray>("block");
    QByteArray plain = DefaultBlockBytes();
    plain[lt604sim::off::Zellen] = 6;
    QTest::newRow("changed cells") << plain;
    // Frame bytes inside the payload must not confuse the receiver.
    QByteArray framing(lt604sim::BlockSize, '*');
    for (int k = 0; k < framing.size(); k += 3)
        framing[k] = '$';
    QTest::newRow("payload of $ and *") << framing;
}

void TSimulatorTest::writeAndReadBlock()
{
    QFETCH(QByteArray, block);
    TSimProcess sim;
    QVERIFY(sim.start());
    auto port = OpenPort(sim.linkPath());
    QVERIFY(port);
    QCOMPARE(Exchange(*port, "$r*", 49), DefaultBlockBytes());

    // Written as the program does: "$w", the block, "*".
    port->clear();
    port->write("$w");
    port->write(block);
    port->write("*");
    QVERIFY(sim.waitForLine(QStringLiteral("BLOCK WRITTEN"), 15000));
    QCOMPARE(Exchange(*port, "$r*", 49), block);
    QCOMPARE(sim.query(QStringLiteral("block"), QStringLiteral("BLOCK ")),
             QStringLiteral("BLOCK ") + QString::fromLatin1(block.toHex().toUpper()));
    QCOMPARE(sim.received().value(1), QString::fromLatin1(("$w" + block + "*").toHex(' ').toUpper()));

    port->write("$R*");
    QVERIFY(sim.waitForLine(QStringLiteral("RESET"), 15000));
    QCOMPARE(Exchange(*port, "$r*", 49), DefaultBlockBytes());
}

void TSimulatorTest::firmware()
{
    TSimProcess sim;
    QVERIFY(sim.start());
    auto port = OpenPort(sim.linkPath());
    QVERIFY(port);
    QCOMPARE(Exchange(*port, "$V*", 1), QByteArray("\x15", 1));
    const QByteArray text = Exchange(*port, "$C*", 56);
    QCOMPARE(text.size(), 56);
    QVERIFY(text.startsWith("LT604 Simulator"));
    QCOMPARE(text.at(55), '\0');
}

void TSimulatorTest::download()
{
    TSimProcess sim({QStringLiteral("--prefill"), QStringLiteral("250")});
    QVERIFY(sim.start());
    int interval = 0;
    const QStringList records = sim.storeRecords(&interval);
    QCOMPARE(records.size(), 250);
    QCOMPARE(interval, 1);
    auto port = OpenPort(sim.linkPath());
    QVERIFY(port);
    QElapsedTimer clock;
    clock.start();
    const QByteArray answer = Exchange(*port, "$d*", 3 + 1000, 10000);
    // The records are held back for (250 div 100) x 100 ms after the command; a lower
    // bound only, which no load of the machine can break.
    QVERIFY(clock.elapsed() >= 200);
    QCOMPARE(answer.size(), 1003);
    QCOMPARE(U16(answer, 0), 250);
    QCOMPARE(int(quint8(answer.at(2))), 1);
    for (int k = 0; k < 250; ++k) {
        const QString row = QStringLiteral("%1 %2").arg(U16(answer, 3 + 4 * k)).arg(U16(answer, 5 + 4 * k));
        QCOMPARE(row, records[k]);
    }
}

void TSimulatorTest::testEnds_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("testdauer");
    QTest::addColumn<bool>("stop");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<int>("minRecords");
    QTest::addColumn<int>("maxRecords");
    // 100 mAh at 1 A: about six simulated minutes, under a second at speed 500.
    QTest::newRow("end voltage") << QStringList{"--speed", "500", "--capacity", "100"} << 0 << false << "voltage" << 300
                                 << 360;
    QTest::newRow("duration") << QStringList{"--speed", "500"} << 120 << false << "duration" << 120 << 120;
    QTest::newRow("stop") << QStringList{} << 0 << true << "stop" << 0 << 60;
}

void TSimulatorTest::testEnds()
{
    QFETCH(QStringList, args);
    QFETCH(int, testdauer);
    QFETCH(bool, stop);
    QFETCH(QString, reason);
    QFETCH(int, minRecords);
    QFETCH(int, maxRecords);
    TSimProcess sim(args);
    QVERIFY(sim.start());
    auto port = OpenPort(sim.linkPath());
    QVERIFY(port);
    QByteArray block = DefaultBlockBytes();
    block[lt604sim::off::Testdauer] = char(testdauer & 0xFF);
    block[lt604sim::off::Testdauer + 1] = char(testdauer >> 8);
    port->write("$w" + block + "*");
    QVERIFY(sim.waitForLine(QStringLiteral("BLOCK WRITTEN"), 15000));

    port->write("$s*");
    QVERIFY(sim.waitForLine(QStringLiteral("TEST START"), 15000));
    if (stop) {
        // Running: the elapsed time is never 0 and the set current flows.
        const QByteArray live = Exchange(*port, "$v*", 28);
        QCOMPARE(live.size(), 28);
        QVERIFY(I32(live, 0) >= 1);
        QCOMPARE(U16(live, 6), 1000);
        port->write("$S*");
    }
    QVERIFY(sim.waitForLine(QStringLiteral("TEST END"), 60000));
    QCOMPARE(sim.lines().filter(QStringLiteral("TEST END")), QStringList{QStringLiteral("TEST END ") + reason});

    const QByteArray after = Exchange(*port, "$v*", 28);
    QCOMPARE(after.size(), 28);
    QCOMPARE(I32(after, 0), 0);
    QCOMPARE(U16(after, 6), 0);

    int interval = 0;
    const QStringList records = sim.storeRecords(&interval);
    QCOMPARE(interval, 1);
    QVERIFY2(records.size() >= minRecords && records.size() <= maxRecords, qPrintable(QString::number(records.size())));
    for (const QString& r : records)
        QCOMPARE(r.section(QLatin1Char(' '), 1, 1), QStringLiteral("1000"));
    if (reason == QLatin1String("voltage")) {
        QVERIFY(records.last().section(QLatin1Char(' '), 0, 0).toInt() >= 4000);
        QVERIFY(records.last().section(QLatin1Char(' '), 0, 0).toInt() < 4200);
        // The charge of the test stays in the live record: 1 A for one second per record.
        QVERIFY(qAbs(I32(after, 12) - records.size() / 3.6) <= 2);
        // A second test starts from the empty battery and ends almost at once.
        port->write("$s*");
        QVERIFY(sim.waitForLine(QStringLiteral("TEST END voltage"), 30000));
        QVERIFY(sim.storeRecords().size() < 30);
    }
}

void TSimulatorTest::silentShortGarbage()
{
    TSimProcess sim;
    QVERIFY(sim.start());
    auto port = OpenPort(sim.linkPath());
    QVERIFY(port);

    sim.command(QStringLiteral("silent on"));
    QVERIFY(sim.query(QStringLiteral("state"), QStringLiteral("STATE ")).startsWith(QLatin1String("STATE ")));
    port->write("$v*");
    QVERIFY(sim.waitForLine(QStringLiteral("RX 24 76 2A"), 15000)); // received and logged ...
    QCOMPARE(Extra(*port, 300).size(), 0);                          // ... but not answered

    sim.command(QStringLiteral("silent off"));
    sim.command(QStringLiteral("short on"));
    QVERIFY(sim.query(QStringLiteral("state"), QStringLiteral("STATE ")).startsWith(QLatin1String("STATE ")));
    QByteArray reply = Exchange(*port, "$v*", 28, 500);
    QCOMPARE(reply.size(), 14);
    QCOMPARE(Exchange(*port, "$r*", 49, 500).size(), 24);

    sim.command(QStringLiteral("short off"));
    sim.command(QStringLiteral("garbage on"));
    QVERIFY(sim.query(QStringLiteral("state"), QStringLiteral("STATE ")).startsWith(QLatin1String("STATE ")));
    for (int k = 0; k < 5; ++k) {
        port->clear();
        port->write("$v*");
        QVERIFY(sim.waitForLine(QStringLiteral("RX 24 76 2A"), 15000));
        reply = Extra(*port, 200);
        QVERIFY(!reply.isEmpty());
        QVERIFY(reply.size() != 28);
    }

    sim.command(QStringLiteral("garbage off"));
    QVERIFY(sim.query(QStringLiteral("state"), QStringLiteral("STATE ")).startsWith(QLatin1String("STATE ")));
    QCOMPARE(Exchange(*port, "$v*", 28).size(), 28);
}

// The faults a recording must stand: a flipped bit in the elapsed time, a reply whose tail
// comes late, a clock that runs fast; and a test started at the tester itself.
void TSimulatorTest::flippedSplitDrifting()
{
    TSimProcess sim({QStringLiteral("--speed"), QStringLiteral("10")});
    QVERIFY(sim.start());
    auto port = OpenPort(sim.linkPath());
    QVERIFY(port);
    sim.command(QStringLiteral("start"));
    QVERIFY(sim.waitForLine(QStringLiteral("TEST START"), 15000));
    QTest::qWait(300);
    const int before = I32(Exchange(*port, "$v*", 28), 0);
    QVERIFY(before >= 1);

    sim.command(QStringLiteral("flip-bit"));
    QVERIFY(sim.query(QStringLiteral("state"), QStringLiteral("STATE ")).startsWith(QLatin1String("STATE ")));
    const int flipped = I32(Exchange(*port, "$v*", 28), 0);
    QVERIFY2(flipped >= before + 65536 && flipped < before + 65536 + 60, qPrintable(QString::number(flipped)));
    QVERIFY(sim.waitForLine(QStringLiteral("FLIPPED"), 15000));
    const int after = I32(Exchange(*port, "$v*", 28), 0);
    QVERIFY(after >= before && after < before + 60); // once only

    sim.command(QStringLiteral("split-reply"));
    QVERIFY(sim.query(QStringLiteral("state"), QStringLiteral("STATE ")).startsWith(QLatin1String("STATE ")));
    const QByteArray head = Exchange(*port, "$v*", 28, 300);
    QCOMPARE(head.size(), 20);
    QCOMPARE(Extra(*port, 800).size(), 8); // the tail, late

    // 20 % fast: the reported time runs ahead of the simulated one.
    sim.command(QStringLiteral("drift 20"));
    const QString state = sim.query(QStringLiteral("state"), QStringLiteral("STATE "));
    const int elapsed = state.section(QStringLiteral("elapsed="), 1).section(QLatin1Char(' '), 0, 0).toInt();
    QVERIFY2(elapsed >= 1, qPrintable(state));
    QTest::qWait(1000);
    const QString later = sim.query(QStringLiteral("state"), QStringLiteral("STATE "));
    const int elapsedLater = later.section(QStringLiteral("elapsed="), 1).section(QLatin1Char(' '), 0, 0).toInt();
    QVERIFY2(elapsedLater - elapsed >= 11, qPrintable(later)); // 10 simulated seconds, 12 reported
    sim.command(QStringLiteral("drift x"));
    QVERIFY(sim.waitForLine(QStringLiteral("ERROR drift x"), 15000));
}

void TSimulatorTest::vanishAndReturn_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::newRow("by control lines") << QStringList{};
    QTest::newRow("by options") << QStringList{"--vanish-after", "0.3", "--return-after", "0.3"};
}

void TSimulatorTest::vanishAndReturn()
{
    QFETCH(QStringList, args);
    TSimProcess sim(args);
    QVERIFY(sim.start());
    QVERIFY(QFileInfo(sim.linkPath()).isSymLink());
    {
        auto port = OpenPort(sim.linkPath());
        QVERIFY(port);
        QCOMPARE(Exchange(*port, "$v*", 28).size(), 28);
        if (args.isEmpty())
            sim.command(QStringLiteral("vanish"));
        QVERIFY(sim.waitForLine(QStringLiteral("VANISH"), 10000));
        QVERIFY(!QFileInfo(sim.linkPath()).isSymLink());
        QVERIFY(!OpenPort(sim.linkPath(), true));
        port->close();
    }
    if (args.isEmpty())
        sim.command(QStringLiteral("return"));
    QVERIFY(sim.waitForLine(QStringLiteral("LINK "), 10000));
    QVERIFY(QFileInfo(sim.linkPath()).isSymLink());
    QCOMPARE(QFileInfo(sim.linkPath()).symLinkTarget(), sim.deviceName());
    auto port = OpenPort(sim.linkPath());
    QVERIFY(port);
    QCOMPARE(Exchange(*port, "$v*", 28).size(), 28);
    // Closing and reopening the port on the program's side does not disturb the simulator.
    port->close();
    QVERIFY(port->open(QIODevice::ReadWrite));
    QCOMPARE(Exchange(*port, "$V*", 1), QByteArray("\x15", 1));
}

void TSimulatorTest::vanishOnCommand_data()
{
    QTest::addColumn<QString>("arm");
    QTest::addColumn<QString>("confirm");
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<int>("sent"); // bytes of the reply that went out before the device vanished
    QTest::newRow("live values, before the reply") << "vanish-on v"
                                                   << "ARMED v 0" << QByteArray("$v*") << 0;
    QTest::newRow("live values, after 10 bytes") << "vanish-on v 10"
                                                 << "ARMED v 10" << QByteArray("$v*") << 10;
    QTest::newRow("reply shorter than the count") << "vanish-on V 5"
                                                  << "ARMED V 5" << QByteArray("$V*") << 1;
    QTest::newRow("download, in the records") << "vanish-on d 2003"
                                              << "ARMED d 2003" << QByteArray("$d*") << 2003;
}

void TSimulatorTest::vanishOnCommand()
{
    QFETCH(QString, arm);
    QFETCH(QString, confirm);
    QFETCH(QByteArray, command);
    QFETCH(int, sent);
    // 1000 records: the header goes out at once, the records a second later.
    TSimProcess sim({QStringLiteral("--prefill"), QStringLiteral("1000")});
    QVERIFY(sim.start());
    QStringList records;
    if (command == "$d*")
        records = sim.storeRecords();
    auto port = OpenPort(sim.linkPath());
    QVERIFY(port);
    const QString letter = QString::fromLatin1(command.mid(1, 1));

    // Armed, then disarmed: the next frame is answered as usual.
    QCOMPARE(sim.query(arm, QStringLiteral("ARMED ")), confirm);
    QCOMPARE(sim.query(QStringLiteral("vanish-on off"), QStringLiteral("ARMED ")), QStringLiteral("ARMED off"));
    QCOMPARE(Exchange(*port, "$v*", 28).size(), 28);
    QVERIFY(QFileInfo(sim.linkPath()).isSymLink());

    QCOMPARE(sim.query(arm, QStringLiteral("ARMED ")), confirm);
    port->clear();
    port->write(command);
    // Read whatever comes until the port reports the hang-up (a pty discards bytes not yet
    // read at that moment, so only an upper bound and the prefix are certain here).
    QByteArray got;
    QDeadlineTimer deadline(10000);
    while (!deadline.hasExpired() && port->error() == QSerialPort::NoError) {
        if (port->waitForReadyRead(50))
            got += port->readAll();
    }
    QVERIFY(sim.waitForLine(QStringLiteral("FIRED ") + letter + QLatin1Char(' ') + QString::number(sent), 15000));
    QVERIFY(sim.waitForLine(QStringLiteral("VANISH"), 15000));
    QVERIFY(!QFileInfo(sim.linkPath()).isSymLink());
    QVERIFY2(got.size() <= sent, qPrintable(QString::number(got.size())));
    if (command == "$d*") {
        // The header came a second before the records: it was read before the device went.
        QVERIFY(got.size() >= 3);
        QCOMPARE(U16(got, 0), 1000);
        for (int k = 0; 3 + 4 * k + 4 <= got.size(); ++k)
            QCOMPARE(QStringLiteral("%1 %2").arg(U16(got, 3 + 4 * k)).arg(U16(got, 5 + 4 * k)), records[k]);
    }
    port->close();

    // Once only: after "return" the same command is answered in full.
    sim.command(QStringLiteral("return"));
    QVERIFY(sim.waitForLine(QStringLiteral("LINK "), 10000));
    port = OpenPort(sim.linkPath());
    QVERIFY(port);
    const int full = command == "$d*" ? 3 + 4000 : command == "$V*" ? 1 : 28;
    QCOMPARE(Exchange(*port, command, full, 10000).size(), full);
    QCOMPARE(sim.lines().filter(QStringLiteral("FIRED")).size(), 1);
    QCOMPARE(sim.query(QStringLiteral("vanish-on x"), QStringLiteral("ERROR ")), QStringLiteral("ERROR vanish-on x"));
}

QTEST_GUILESS_MAIN(TSimulatorTest)
#include "tst_simulator.moc"
