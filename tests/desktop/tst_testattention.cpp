// What the desktop hears of the tests: the notice's texts, the hold on sleep while any tester
// runs a test, the calls on a session and a system bus of the test's own (stand-in services
// that record them), a click that asks for the chart, nothing that fails or waits without a
// bus, and a test run to its end on the simulator.
#include "desktop/dbusdesktop.h"
#include "desktop/testattention.h"
#include "device/qtserialport.h"
#include "recording/liverecorder.h"
#include "session/session.h"
#include "station/station.h"
#include "tests/desktop/dbusstandin.h"
#include "tests/support/fakeport.h"
#include "tests/support/simprocess.h"
#include <QElapsedTimer>
#include <QProcess>
#include <QSettings>
#include <QSignalSpy>
#include <QtTest>
#include <csignal>

namespace {

// Records every call as a line.
class TRecordingServices : public TDesktopServices {
public:
    QStringList Calls;
    void Notify(int key, const QString& summary, const QString& body, bool clickable) override
    {
        Calls << QStringLiteral("notify %1 %2 | %3%4").arg(key).arg(summary, body, clickable ? " | klickbar" : "");
    }
    void HoldSleep(const QString& why) override { Calls << QStringLiteral("hold ") + why; }
    void ReleaseSleep() override { Calls << QStringLiteral("release"); }
    void Click(int key) { emit NoticeClicked(key); }
};

// A session that is only a source of the signals a test's life sends.
struct TQuietTester {
    TFakeSerialPort port;
    TFakeSleeper sleeper;
    TTesterSession session{port, sleeper};
    void Start(const QString& name)
    {
        TParameterBlock block;
        block.setName(name);
        emit session.TestStarted(block);
    }
    void Live(int32_t seconds, int32_t milliampHours)
    {
        TLiveValues live;
        live.Zeit = seconds;
        live.Ladung = milliampHours;
        emit session.LiveValuesRead(live);
    }
    void End(TTestEndReason reason) { emit session.TestEnded(TTestEnd{reason, 100}); }
};

} // namespace

class TstTestAttention : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void noticeTexts_data();
    void noticeTexts();
    void holdWhileAnyTestRuns();
    void clickShowsTheTestsChart();
    void callsOnTheBuses();
    void holdAnsweredAfterTheEnd();
    void nothingFailsWithoutBus_data();
    void nothingFailsWithoutBus();
    void testOnTheSimulator();
    void programTellsTheDesktop();

private:
    std::unique_ptr<TTestBus> FSessionBus, FSystemBus;
    TNotificationStandIn FNotices;
    TLoginStandIn FLogin;
};

void TstTestAttention::initTestCase()
{
    FSessionBus = std::make_unique<TTestBus>(QStringLiteral("session"));
    FSystemBus = std::make_unique<TTestBus>(QStringLiteral("system"));
    QVERIFY2(!FSessionBus->Start().isEmpty(), "dbus-daemon (scripts/deps --dev) does not start");
    QVERIFY(!FSystemBus->Start().isEmpty());
    QVERIFY(FNotices.Register(FSessionBus->Connect(QStringLiteral("standin"))));
    QVERIFY(FLogin.Register(FSystemBus->Connect(QStringLiteral("standin"))));
}

void TstTestAttention::noticeTexts_data()
{
    QTest::addColumn<QString>("tester");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("reason");
    QTest::addColumn<double>("capacity");
    QTest::addColumn<QString>("summary");
    QTest::addColumn<QString>("body");
    QTest::newRow("end voltage") << "LT604"
                                 << "Akku1" << int(TTestEndReason::EndVoltage) << 1.2345
                                 << QStringLiteral("LT604: Test \u201EAkku1\u201C ist zu Ende")
                                 << QStringLiteral("Entladeschlussspannung erreicht.\nGemessene Kapazität: 1,234 Ah");
    QTest::newRow("second tester, stopped") << "LT604-2"
                                            << "Zelle 7" << int(TTestEndReason::StoppedFromPc) << 0.0
                                            << QStringLiteral("LT604-2: Test \u201EZelle 7\u201C ist zu Ende")
                                            << QStringLiteral("Am PC gestoppt.\nGemessene Kapazität: 0,000 Ah");
    QTest::newRow("no name, no reply with a charge")
        << "LT604"
        << "" << int(TTestEndReason::MaxDuration) << -1.0 << QStringLiteral("LT604: Test ist zu Ende")
        << QStringLiteral("Maximale Testdauer erreicht.");
    QTest::newRow("contact lost") << "LT604"
                                  << "Akku1" << int(TTestEndReason::ContactLost) << 2.5
                                  << QStringLiteral("LT604: Test \u201EAkku1\u201C \u2013 Verbindung verloren")
                                  << QStringLiteral("Verbindung zum LT604 verloren; der Test läuft dort weiter.\n"
                                                    "Gemessene Kapazität: 2,500 Ah");
}

void TstTestAttention::noticeTexts()
{
    QFETCH(QString, tester);
    QFETCH(QString, name);
    QFETCH(int, reason);
    QFETCH(double, capacity);
    QFETCH(QString, summary);
    QFETCH(QString, body);
    TTestNotice notice{tester, name, TTestEndReason(reason), capacity, QString()};
    QCOMPARE(NoticeSummary(notice), summary);
    QCOMPARE(NoticeBody(notice), body);
}

void TstTestAttention::holdWhileAnyTestRuns()
{
    TRecordingServices services;
    auto attention = std::make_unique<TTestAttention>(services);
    TQuietTester one, two;
    attention->Watch(QStringLiteral("LT604"), one.session, nullptr);
    attention->Watch(QStringLiteral("LT604-2"), two.session, nullptr);
    QSignalSpy noticed(attention.get(), &TTestAttention::TestNoticed);
    const QString hold = QStringLiteral("hold ") + SleepInhibitReason();

    one.Start(QStringLiteral("A"));
    one.Live(10, 100);
    two.Start(QStringLiteral("B"));
    one.Start(QStringLiteral("A")); // the session says it again after a lost contact: one hold still
    two.Live(5, 40);
    two.End(TTestEndReason::StoppedFromPc);
    two.Live(0, 0); // a reply after the end changes nothing
    QCOMPARE(services.Calls,
             QStringList({hold, QStringLiteral("notify 1 LT604-2: Test \u201EB\u201C ist zu Ende | Am PC gestoppt.\n"
                                               "Gemessene Kapazität: 0,040 Ah")}));
    one.Live(20, 250);
    one.Live(0, 0); // the replies after the end show no charge: the last one during the test counts
    one.End(TTestEndReason::EndVoltage);
    one.End(TTestEndReason::EndVoltage); // said once per test; a second word is not a second end
    QCOMPARE(services.Calls.mid(2),
             QStringList({QStringLiteral("release"), QStringLiteral("notify 2 LT604: Test \u201EA\u201C ist zu Ende | "
                                                                    "Entladeschlussspannung erreicht.\nGemessene "
                                                                    "Kapazität: 0,250 Ah")}));
    QCOMPARE(noticed.count(), 2);
    QCOMPARE(attention->RunningTests(), 0);

    // The program ends while a test runs: the hold goes with it.
    one.Start(QStringLiteral("C"));
    services.Calls.clear();
    attention.reset();
    QCOMPARE(services.Calls, QStringList{QStringLiteral("release")});
}

void TstTestAttention::clickShowsTheTestsChart()
{
    TRecordingServices services;
    TTestAttention attention(services);
    TQuietTester tester;
    QTemporaryDir dir;
    TLiveRecorder recorder(dir.path());
    attention.Watch(QStringLiteral("LT604"), tester.session, &recorder);
    QSignalSpy chart(&attention, &TTestAttention::ChartRequested);

    emit recorder.RecordingStarted(QStringLiteral("/d/a_live.dat"), false);
    tester.Start(QStringLiteral("A"));
    tester.End(TTestEndReason::EndVoltage);
    QVERIFY(services.Calls.last().endsWith(QStringLiteral("| klickbar")));
    // The next test's recording is not this notice's.
    tester.Start(QStringLiteral("B"));
    emit recorder.RecordingStarted(QStringLiteral("/d/b_live.dat"), false);
    services.Click(1);
    QCOMPARE(chart.count(), 1);
    QCOMPARE(chart.takeFirst().at(0).toString(), QStringLiteral("/d/a_live.dat"));
    // A test whose recording is named only as it finishes.
    TQuietTester late;
    attention.Watch(QStringLiteral("LT604-2"), late.session, &recorder);
    tester.End(TTestEndReason::StoppedFromPc); // key 2, file b
    late.Start(QStringLiteral("C"));
    late.End(TTestEndReason::EndedAtTester); // key 3: its recorder has named no file yet
    services.Click(3);
    QCOMPARE(chart.count(), 0);
    emit recorder.RecordingFinished(QStringLiteral("/d/c_live.dat"));
    services.Click(3);
    services.Click(99); // no such notice
    QCOMPARE(chart.count(), 1);
    QCOMPARE(chart.takeFirst().at(0).toString(), QStringLiteral("/d/c_live.dat"));
}

void TstTestAttention::callsOnTheBuses()
{
    FNotices.Calls.clear();
    FLogin.Calls.clear();
    // As the program makes them: each bus is connected when it is first needed, so that the
    // start waits for neither.
    int sessionConnects = 0, systemConnects = 0;
    TDBusDesktopServices services(
        [this, &sessionConnects] {
            ++sessionConnects;
            return FSessionBus->Connect(QStringLiteral("program"));
        },
        [this, &systemConnects] {
            ++systemConnects;
            return FSystemBus->Connect(QStringLiteral("program"));
        });
    TTestAttention attention(services);
    TQuietTester tester;
    QTemporaryDir dir;
    TLiveRecorder recorder(dir.path());
    attention.Watch(QStringLiteral("LT604"), tester.session, &recorder);
    QSignalSpy chart(&attention, &TTestAttention::ChartRequested);
    QCOMPARE(sessionConnects + systemConnects, 0);

    tester.Start(QStringLiteral("Akku1"));
    emit recorder.RecordingStarted(dir.filePath(QStringLiteral("a_live.dat")), false);
    QTRY_VERIFY(services.SleepHeld());
    QCOMPARE(systemConnects, 1);
    QCOMPARE(FLogin.Calls,
             QStringList{QStringLiteral("sleep:idle|LT604|") + SleepInhibitReason() + QStringLiteral("|block")});
    const int hold = int(FLogin.Ends.size()) - 1;
    QVERIFY(FLogin.Held(hold));
    QVERIFY(FNotices.Calls.isEmpty());

    tester.Live(3600, 1234);
    tester.End(TTestEndReason::EndVoltage);
    QTRY_VERIFY(!FLogin.Held(hold)); // the descriptor is closed: logind lets the PC sleep again
    QVERIFY(!services.SleepHeld());
    QTRY_COMPARE(FNotices.Calls.size(), 1);
    const TNotificationStandIn::TCall call = FNotices.Calls.first();
    QCOMPARE(call.App, QStringLiteral("LT604"));
    QCOMPARE(call.Icon, QStringLiteral("lt604"));
    QCOMPARE(call.Replaces, 0u);
    QCOMPARE(call.Summary, QStringLiteral("LT604: Test \u201EAkku1\u201C ist zu Ende"));
    QCOMPARE(call.Body, QStringLiteral("Entladeschlussspannung erreicht.\nGemessene Kapazität: 1,234 Ah"));
    QCOMPARE(call.Actions, QStringList({QStringLiteral("default"), QStringLiteral("Diagramm zeigen")}));
    QCOMPARE(call.Hints.value(QStringLiteral("desktop-entry")).toString(), QStringLiteral("de.quvex.lt604"));
    QCOMPARE(call.Timeout, -1);
    services.Connect(); // as the shell does after the first frame: nothing new
    QCOMPARE(sessionConnects, 1);
    QCOMPARE(systemConnects, 1);

    // Two more tests, three notices. The service answers in order: once a click on the third
    // shows its chart, all three ids are known.
    for (const char* name : {"b", "c"}) {
        tester.Start(QString::fromLatin1(name));
        emit recorder.RecordingStarted(dir.filePath(QString::fromLatin1(name) + QStringLiteral("_live.dat")), false);
        tester.End(TTestEndReason::StoppedFromPc);
    }
    QTRY_COMPARE(FNotices.Calls.size(), 3);
    auto shows = [&chart, &dir](const char* name) {
        const QString file = dir.filePath(QString::fromLatin1(name) + QStringLiteral("_live.dat"));
        return std::any_of(chart.cbegin(), chart.cend(),
                           [&file](const QList<QVariant>& s) { return s.at(0).toString() == file; });
    };
    QTRY_VERIFY((FNotices.Click(3), shows("c")));
    // Another action, or another program's notice, shows nothing: signals come in order, so
    // once the click on the second after them has shown its chart, they were taken too.
    FNotices.Click(1, QStringLiteral("andere"));
    FNotices.Click(7);
    FNotices.Click(2);
    QTRY_VERIFY(shows("b"));
    QVERIFY(!shows("a"));
    FNotices.Click(1);
    QTRY_VERIFY(shows("a"));
}

void TstTestAttention::holdAnsweredAfterTheEnd()
{
    // A test so short that it ended before logind answered: the hold it brings is let go.
    FLogin.Calls.clear();
    TDBusDesktopServices services(FSessionBus->Connect(QStringLiteral("short")),
                                  FSystemBus->Connect(QStringLiteral("short")));
    services.HoldSleep(QStringLiteral("kurz"));
    services.ReleaseSleep();
    QTRY_COMPARE(FLogin.Calls.size(), 1);
    const int hold = int(FLogin.Ends.size()) - 1;
    QTRY_VERIFY(!FLogin.Held(hold));
    QVERIFY(!services.SleepHeld());
}

void TstTestAttention::nothingFailsWithoutBus_data()
{
    QTest::addColumn<bool>("busThere"); // a bus, but nobody offers the services there
    QTest::newRow("no bus") << false;
    QTest::newRow("no services") << true;
}

void TstTestAttention::nothingFailsWithoutBus()
{
    QFETCH(bool, busThere);
    std::unique_ptr<TTestBus> empty;
    QString address = QStringLiteral("unix:path=/nonexistent/lt604-bus");
    if (busThere) {
        empty = std::make_unique<TTestBus>(QStringLiteral("empty"));
        address = empty->Start();
        QVERIFY(!address.isEmpty());
    }
    const QString name = QStringLiteral("without-%1").arg(busThere);
    {
        const QDBusConnection bus = QDBusConnection::connectToBus(address, name);
        QCOMPARE(bus.isConnected(), busThere);
        TDBusDesktopServices services(bus, bus);
        TTestAttention attention(services);
        TQuietTester tester;
        attention.Watch(QStringLiteral("LT604"), tester.session, nullptr);
        QSignalSpy noticed(&attention, &TTestAttention::TestNoticed);
        QElapsedTimer clock;
        clock.start();
        tester.Start(QStringLiteral("A"));
        tester.Live(5, 10);
        tester.End(TTestEndReason::EndVoltage);
        tester.Start(QStringLiteral("B"));
        // Every call came back at once: far below the 25 s a blocking call would wait.
        QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(noticed.count(), 1); // the window's own part still happens
        QTest::qWait(200);            // the bus's error answers arrive and change nothing
        QVERIFY(!services.SleepHeld());
    }
    QDBusConnection::disconnectFromBus(name);
}

void TstTestAttention::testOnTheSimulator()
{
    // A pack that empties within seconds, on a tester of its own with a recorder, as in the
    // program: the hold while it runs, the notice with reason and capacity, and a click that
    // asks for the chart of its recording.
    FNotices.Calls.clear();
    FLogin.Calls.clear();
    QTemporaryDir dir;
    const QString data = dir.filePath(QStringLiteral("dat")) + QLatin1Char('/');
    QVERIFY(QDir().mkpath(data));
    TSimProcess sim(
        {QStringLiteral("--speed"), QStringLiteral("20"), QStringLiteral("--capacity"), QStringLiteral("30")});
    QVERIFY(sim.start());
    TQtSerialPort port;
    TRealSleeper sleeper;
    TStation station(1, port, sleeper, data, true);
    station.StartRecorder();
    TDBusDesktopServices services(FSessionBus->Connect(QStringLiteral("sim")),
                                  FSystemBus->Connect(QStringLiteral("sim")));
    TTestAttention attention(services);
    attention.Watch(station);
    QSignalSpy noticed(&attention, &TTestAttention::TestNoticed);
    QSignalSpy chart(&attention, &TTestAttention::ChartRequested);
    bool responds = false;
    connect(&station.Session(), &TTesterSession::RespondingChanged, this, [&responds](bool r) { responds = r; });
    station.Session().RequestStartUp(sim.linkPath());
    station.Session().RequestStartPolling();
    QTRY_VERIFY_WITH_TIMEOUT(responds, 15000);

    station.Session().RequestStartTest();
    QTRY_VERIFY_WITH_TIMEOUT(services.SleepHeld(), 15000);
    QCOMPARE(FLogin.Calls.size(), 1);
    const int hold = int(FLogin.Ends.size()) - 1;
    QVERIFY(FLogin.Held(hold));
    QVERIFY(FNotices.Calls.isEmpty());

    QTRY_COMPARE_WITH_TIMEOUT(noticed.count(), 1, 60000);
    const auto notice = noticed.first().at(0).value<TTestNotice>();
    QCOMPARE(notice.Reason, TTestEndReason::EndVoltage);
    QVERIFY2(notice.CapacityAh > 0.02 && notice.CapacityAh < 0.04, qPrintable(QString::number(notice.CapacityAh)));
    QTRY_VERIFY(!FLogin.Held(hold));
    QTRY_COMPARE(FNotices.Calls.size(), 1);
    QCOMPARE(FNotices.Calls.first().Summary, QStringLiteral("LT604: Test \u201ESim-Akku\u201C ist zu Ende"));
    QVERIFY2(FNotices.Calls.first().Body.startsWith(QStringLiteral("Entladeschlussspannung erreicht.\nGemessene "
                                                                   "Kapazität: 0,0")),
             qPrintable(FNotices.Calls.first().Body));
    QTRY_VERIFY((FNotices.Click(1), chart.count() > 0));
    const QString file = chart.first().at(0).toString();
    QVERIFY2(file.startsWith(data) && file.endsWith(QStringLiteral("_live.dat")), qPrintable(file));
    QVERIFY(QFileInfo::exists(file));
}

void TstTestAttention::programTellsTheDesktop()
{
    // The program itself, on the two buses of the test: a test started at the tester's own
    // button holds off sleep while it runs, and its end is a notice.
    FNotices.Calls.clear();
    FLogin.Calls.clear();
    const int holdsBefore = int(FLogin.Ends.size());
    TSimProcess sim(
        {QStringLiteral("--speed"), QStringLiteral("20"), QStringLiteral("--capacity"), QStringLiteral("30")});
    QVERIFY(sim.start());
    QTemporaryDir bench, runtime;
    {
        QSettings ini(bench.filePath(QStringLiteral("LT604.ini")), QSettings::IniFormat);
        ini.setValue(QStringLiteral("COM/Port"), sim.linkPath());
    }
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), FSessionBus->Address());
    env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), FSystemBus->Address());
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(LT604_PROGRAM_PATH), {QStringLiteral("--datenordner"), bench.path()});
    QVERIFY(program.waitForStarted(10000));
    const auto end = qScopeGuard([&program] {
        ::kill(pid_t(program.processId()), SIGTERM);
        if (!program.waitForFinished(20000))
            program.kill();
        program.waitForFinished();
    });
    QVERIFY(sim.waitForLine(QStringLiteral("RX"), 30000)); // the program polls
    sim.command(QStringLiteral("start"));
    QTRY_COMPARE_WITH_TIMEOUT(FLogin.Calls.size(), 1, 30000);
    QVERIFY(FLogin.Calls.first().startsWith(QStringLiteral("sleep:idle|LT604|")));
    QTRY_COMPARE_WITH_TIMEOUT(FNotices.Calls.size(), 1, 60000);
    QCOMPARE(FNotices.Calls.first().Summary, QStringLiteral("LT604: Test \u201ESim-Akku\u201C ist zu Ende"));
    QVERIFY(FNotices.Calls.first().Body.startsWith(QStringLiteral("Entladeschlussspannung erreicht.")));
    QTRY_VERIFY(!FLogin.Held(holdsBefore));
}

QTEST_GUILESS_MAIN(TstTestAttention)
#include "tst_testattention.moc"
