// The tester session on the test thread with the in-memory port: the bytes, waits and order
// of every exchange, and what it reports.
#include "core/tables.h"
#include "device/downloadtext.h"
#include "device/protocol.h"
#include "session/session.h"
#include "tests/support/fakeport.h"
#include "tests/support/testerreplies.h"
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

static const QByteArray Clear = QByteArrayLiteral("CLEAR");
static QByteArray Load(int mA)
{
    return Protocol::LoadCurrentFrame(uint32_t(mA));
}

// A scripted tester behind the fake port.
struct TTester : TTesterReplies {
    TFakeSerialPort port;
    TFakeSleeper sleeper;
    TTesterSession session{port, sleeper};

    TTester()
    {
        live.Spannung = 5000;
        block.Testmodus = 1;
        block.Strom = 1000;
        block.setName(QStringLiteral("Akku"));
        versionReply = QByteArray(1, char(0x15));
        copyrightReply = QByteArray("(c) Test").leftJustified(56, '\0');
        port.responder = [this](const QByteArray& w) { return Answer(w); };
    }
    // Start-up as the main window does it: open, the mode layout's "$I" 0, then polling.
    void startUp(int shownMode = 0)
    {
        session.RequestStartUp(QStringLiteral("ttyTEST"));
        session.RequestModeChanged(shownMode);
        session.StopTimers();
    }
};

class TstSession : public QObject {
    Q_OBJECT
private slots:
    void startUpAndFirstTicks();
    void tickWithNameAndSilence();
    void testFoundRunningReadsItsBlock();
    void sendParametersReadsBack();
    void commandsAndGates_data();
    void commandsAndGates();
    void firmware();
    void download_data();
    void download();
    void vanishAndRetry();
    void shutdownSwitchesLoadOff();
    void failuresBecomeSignals();
};

void TstSession::startUpAndFirstTicks()
{
    TTester t;
    QSignalSpy started(&t.session, &TTesterSession::StartedUp);
    t.startUp();
    QCOMPARE(started.size(), 1);
    QCOMPARE(started[0][0].toBool(), true);
    QCOMPARE(started[0][1].toString(), QStringLiteral("ttyTEST"));
    QCOMPARE(started[0][2].toStringList(), t.port.ports);
    QVERIFY(t.session.TesterResponds());

    QSignalSpy params(&t.session, &TTesterSession::ParametersRead);
    QSignalSpy live(&t.session, &TTesterSession::LiveValuesRead);
    QSignalSpy ticks(&t.session, &TTesterSession::TickDone);
    t.session.PollTick();
    // "$I" 0 of the mode layout, then the first tick: the block (its mode differs from the
    // one shown, so the load goes off once more), then the live values.
    QCOMPARE(t.port.events, (QList<QByteArray>{Load(0), Clear, "$r*", Load(0), Clear, "$v*"}));
    QCOMPARE(t.sleeper.sleeps, (QList<int>{250, 20}));
    QCOMPARE(t.port.readRequests, (QList<int>{49, 28}));
    QCOMPARE(params.size(), 1);
    QCOMPARE(params[0][0].value<TParameterBlock>().name(), QStringLiteral("Akku"));
    QCOMPARE(live.size(), 1);
    QCOMPARE(ticks.size(), 1);
    const TTickReport report = ticks[0][0].value<TTickReport>();
    QVERIFY(report.PortOpen && report.Responds);
    QCOMPARE(int(report.Live.Spannung), 5000);

    // Same mode again: no load frame; the electronic load is never switched off by a read.
    t.port.forget();
    t.session.RequestReadParameters();
    QCOMPARE(t.port.events, (QList<QByteArray>{Clear, "$r*"}));
    t.block.Testmodus = ModeElectronicLoad;
    t.port.forget();
    t.session.RequestReadParameters();
    QCOMPARE(t.port.events, (QList<QByteArray>{Clear, "$r*"}));
}

void TstSession::tickWithNameAndSilence()
{
    TTester t;
    t.startUp(1);
    t.session.RequestNameEmpty(false);
    t.port.forget();
    t.session.PollTick();
    QCOMPARE(t.port.events, (QList<QByteArray>{Clear, "$v*"}));

    QSignalSpy responding(&t.session, &TTesterSession::RespondingChanged);
    QSignalSpy live(&t.session, &TTesterSession::LiveValuesRead);
    t.silent = true;
    t.session.PollTick();
    QVERIFY(!t.session.TesterResponds());
    QCOMPARE(responding.last()[0].toBool(), false);
    QCOMPARE(live.size(), 0);
    // A short reply counts: the fields it does not reach keep their values.
    t.silent = false;
    t.port.responder = [](const QByteArray&) { return QByteArray::fromHex("0500000034"); };
    t.session.PollTick();
    QVERIFY(t.session.TesterResponds());
    QCOMPARE(t.session.LastElapsed(), 5);
    QCOMPARE(int(t.session.Live().Spannung), 0x1334); // high byte of the earlier 5000 mV
}

// With a test name in the editor the poll reads no block, except once for a test it finds
// running when the tester answers again (switched on, back, or free of another program).
void TstSession::testFoundRunningReadsItsBlock()
{
    TTester t;
    t.startUp(1);
    t.session.RequestNameEmpty(false);
    QSignalSpy params(&t.session, &TTesterSession::ParametersRead);
    const QList<QByteArray> live = {Clear, "$v*"};
    const QList<QByteArray> blockAndLive = {Clear, "$r*", Clear, "$v*"};
    struct TStep {
        bool silent;
        int32_t zeit;
        QList<QByteArray> wire;
    };
    const QList<TStep> steps = {
        {false, 0, live},   // idle tester: nothing to read
        {false, 120, live}, // a test appears; the next tick reads its block
        {false, 121, blockAndLive},
        {false, 122, live}, // once
        {true, 0, live},    // the tester is away ...
        {false, 300, live}, // ... and back during its test
        {false, 301, blockAndLive},
        {false, 302, live},
        {true, 0, live}, // away, and back with no test running: nothing read
        {false, 0, live},
        {false, 0, live},
    };
    int reads = 0;
    for (int i = 0; i < steps.size(); ++i) {
        t.silent = steps[i].silent;
        t.live.Zeit = steps[i].zeit;
        t.port.forget();
        t.session.PollTick();
        QVERIFY2(t.port.events == steps[i].wire, qPrintable(QString::number(i)));
        if (steps[i].wire == blockAndLive)
            ++reads;
        QCOMPARE(params.size(), reads);
    }
}

void TstSession::sendParametersReadsBack()
{
    TTester t;
    t.startUp(1);
    t.port.forget();
    TParameterBlock sent = t.block;
    sent.Strom = 1005; // not a multiple of 10 mA: goes out as it is
    sent.MaxStrom = 1234;
    QSignalSpy done(&t.session, &TTesterSession::SendParametersDone);
    QSignalSpy params(&t.session, &TTesterSession::ParametersRead);
    t.session.RequestSendParameters(sent);
    QCOMPARE(t.port.events, (QList<QByteArray>{Clear, "$w", sent.encode(), "*", Clear, "$r*"}));
    QCOMPARE(t.sleeper.sleeps, (QList<int>{1000, 250}));
    QCOMPARE(done.size(), 1);
    QCOMPARE(params.size(), 1);
}

void TstSession::commandsAndGates_data()
{
    QTest::addColumn<int>("command");
    QTest::addColumn<QList<QByteArray>>("frames");
    QTest::newRow("start") << 0 << QList<QByteArray>{Clear, "$s*"};
    QTest::newRow("stop") << 1 << QList<QByteArray>{Clear, "$S*"};
    QTest::newRow("load current") << 2 << QList<QByteArray>{Load(1000)};
    QTest::newRow("voltage calibration") << 3 << QList<QByteArray>{Protocol::VoltageCalibFrame(5000)};
    QTest::newRow("full reset") << 4 << QList<QByteArray>{Clear, "$R*", Clear, "$r*"};
}

void TstSession::commandsAndGates()
{
    QFETCH(int, command);
    QFETCH(QList<QByteArray>, frames);
    TTester t;
    t.startUp(1);
    auto run = [&] {
        switch (command) {
        case 0:
            return t.session.RequestStartTest();
        case 1:
            return t.session.RequestStopTest();
        case 2:
            return t.session.RequestLoadCurrent(1000);
        case 3:
            return t.session.RequestCalibrationFrame(Protocol::VoltageCalibFrame(5000));
        default:
            return t.session.RequestFullReset();
        }
    };
    t.port.forget();
    run();
    QCOMPARE(t.port.events, frames);
    // Nothing of it goes out while the tester does not answer.
    t.silent = true;
    t.session.PollTick();
    t.port.forget();
    run();
    QVERIFY(t.port.events.isEmpty());
}

void TstSession::firmware()
{
    TTester t;
    t.startUp(1);
    t.port.forget();
    QSignalSpy read(&t.session, &TTesterSession::FirmwareRead);
    t.session.RequestFirmware();
    QCOMPARE(t.port.events, (QList<QByteArray>{Clear, "$V*", Clear, "$C*"}));
    QCOMPARE(t.sleeper.sleeps, (QList<int>{20, 200, 20}));
    QCOMPARE(read.size(), 1);
    QCOMPARE(read[0][0].toString(), QStringLiteral("1.5"));
    QVERIFY(read[0][1].toString().startsWith(QStringLiteral("(c) Test")));
}

static QByteArray DownloadAnswer(int announced, int interval, int records)
{
    QByteArray a;
    a.append(char(announced & 0xFF)).append(char(announced >> 8)).append(char(interval));
    for (int i = 0; i < records; ++i) {
        const uint16_t u = uint16_t(3000 + i % 1000), c = 500;
        a.append(char(u & 0xFF)).append(char(u >> 8)).append(char(c & 0xFF)).append(char(c >> 8));
    }
    return a;
}

void TstSession::download_data()
{
    QTest::addColumn<int>("announced");
    QTest::addColumn<int>("delivered");
    QTest::addColumn<int>("steps");
    QTest::addColumn<int>("readBytes");
    QTest::newRow("250 records") << 250 << 250 << 2 << 1000;
    QTest::newRow("none") << 0 << 0 << 0 << 0;
    // The tester pauses for the count it announced, however many the store can take.
    QTest::newRow("20000 announced") << 20000 << 20000 << 200 << 65536;
}

void TstSession::download()
{
    QFETCH(int, announced);
    QFETCH(int, delivered);
    QFETCH(int, steps);
    QFETCH(int, readBytes);
    TTester t;
    t.startUp(1);
    t.downloadAnswer = DownloadAnswer(announced, 5, delivered);
    t.port.forget();
    t.sleeper.sleeps.clear();
    QSignalSpy progress(&t.session, &TTesterSession::DownloadAdvanced);
    QSignalSpy finished(&t.session, &TTesterSession::DownloadDone);
    TDownloadRequest request;
    request.Nennspannung = 4800;
    request.TestName = QStringLiteral("Akku");
    t.session.RequestDownload(request);
    QCOMPARE(t.port.events, (QList<QByteArray>{Clear, "$d*"}));
    QCOMPARE(t.sleeper.sleeps.first(), 1000);
    QCOMPARE(t.sleeper.sleeps.size(), 1 + steps);
    QCOMPARE(progress.size(), steps);
    QList<int> expectedReads{2, 1};
    if (readBytes > 0)
        expectedReads << readBytes;
    QCOMPARE(t.port.readRequests, expectedReads);
    // The records are read until a long silence, every other reply after 20 ms.
    if (readBytes > 0)
        QVERIFY(t.port.readSilences.last() >= 250);
    QCOMPARE(t.port.readSilences.first(), 20);
    QCOMPARE(finished.size(), 1);
    const QStringList lines = finished[0][0].toStringList();
    // The line at time 0, then one line per record kept.
    QCOMPARE(lines.filter(QRegularExpression(QStringLiteral("^\\d+\\t"))).size(), 1 + std::min(delivered, 16384));
}

void TstSession::vanishAndRetry()
{
    TTester t;
    t.startUp(1);
    QSignalSpy gone(&t.session, &TTesterSession::Disconnected);
    QSignalSpy connected(&t.session, &TTesterSession::Connected);
    t.port.vanish();
    QCOMPARE(gone.size(), 1);
    QVERIFY(!t.session.TesterResponds());
    QVERIFY(t.session.RetryActive());
    t.port.forget();
    t.session.PollTick(); // nothing goes to a closed port
    QVERIFY(t.port.events.isEmpty());
    t.port.openSucceeds = false;
    t.session.RetryTick();
    QVERIFY(t.session.RetryActive());
    t.port.openSucceeds = true;
    t.session.RetryTick();
    QVERIFY(!t.session.RetryActive());
    QCOMPARE(connected.size(), 1);
    QCOMPARE(connected[0][1].toBool(), true);
    t.session.PollTick();
    QVERIFY(t.session.TesterResponds());
}

void TstSession::shutdownSwitchesLoadOff()
{
    for (const bool load : {true, false}) {
        TTester t;
        t.startUp(ModeElectronicLoad);
        t.port.forget();
        QCOMPARE(t.session.Shutdown(load), QStringLiteral("ttyTEST"));
        QCOMPARE(t.port.events, load ? QList<QByteArray>{Load(0)} : QList<QByteArray>{});
        QVERIFY(!t.port.isOpen());
        // After the end nothing more goes out.
        t.session.RequestStartTest();
        t.session.PollTick();
        QCOMPARE(t.port.events.size(), load ? 1 : 0);
    }
}

void TstSession::failuresBecomeSignals()
{
    TTester t;
    t.startUp(1);
    QSignalSpy failed(&t.session, &TTesterSession::Failed);
    t.port.failWrite = true;
    t.session.RequestStartTest();
    t.session.PollTick();
    QCOMPARE(failed.size(), 2);
    QVERIFY(!failed[0][0].toString().isEmpty());
    // A failed connect names the port.
    QSignalSpy connectFailed(&t.session, &TTesterSession::ConnectFailed);
    t.port.openSucceeds = false;
    t.session.RequestConnect(QStringLiteral("ttyNONE"));
    QCOMPARE(connectFailed.size(), 1);
    QVERIFY(connectFailed[0][0].toString().contains(QStringLiteral("ttyNONE")));
}

QTEST_GUILESS_MAIN(TstSession)
#include "tst_session.moc"
