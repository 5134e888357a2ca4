// Two testers in one process, without windows: two stations on two simulated testers, each
// with its own wire, recording, reports and end steps.
#include "app/orderlyend.h"
#include "core/settingsfile.h"
#include "device/qtserialport.h"
#include "mainwindow/mainform.h"
#include "session/session.h"
#include "session/testend.h"
#include "station/station.h"
#include "tests/support/fakedialogs.h"
#include "tests/support/fakeport.h"
#include "tests/support/simprocess.h"
#include "widgets/dialogs.h"
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QWidget>
#include <QtTest>

namespace {
const QString StartFrame = QStringLiteral("24 73 2A");
const QString StopFrame = QStringLiteral("24 53 2A");
const QString LoadOff = QStringLiteral("24 49 00 00 2A");

// One tester at the bench: its simulator, port, sleeper and station, and what it reported.
struct TBench {
    TSimProcess sim;
    TQtSerialPort port;
    TRealSleeper sleeper;
    std::unique_ptr<TStation> station;
    QStringList events; // "start <name>", "end <key>", "gone", on the test's thread
    bool responds = false;

    explicit TBench(const QStringList& simArgs) : sim(simArgs) {}
    bool start(int number, const QString& dataDir, QObject* context)
    {
        if (!sim.start())
            return false;
        station = std::make_unique<TStation>(number, port, sleeper, dataDir, true);
        TTesterSession& s = station->Session();
        QObject::connect(&s, &TTesterSession::TestStarted, context,
                         [this](const TParameterBlock& b) { events << QStringLiteral("start ") + b.name(); });
        QObject::connect(&s, &TTesterSession::TestEnded, context,
                         [this](const TTestEnd& e) { events << QStringLiteral("end ") + TestEndKey(e.Reason); });
        QObject::connect(&s, &TTesterSession::Disconnected, context, [this] { events << QStringLiteral("gone"); });
        QObject::connect(&s, &TTesterSession::RespondingChanged, context, [this](bool r) { responds = r; });
        station->StartRecorder();
        s.RequestStartUp(sim.linkPath());
        s.RequestStartPolling();
        return true;
    }
    QStringList recordings() const
    {
        return QDir(station->RecordingFolder()).entryList({QStringLiteral("*_live.dat")}, QDir::Files);
    }
};
} // namespace

class TstStations : public QObject {
    Q_OBJECT
private slots:
    void twoTestersSideBySide();
    void settingsAndFolders();
    void reportsPerWindow();
    void secondWindowKeepsItsKeys();
};

void TstStations::twoTestersSideBySide()
{
    QTemporaryDir dir;
    const QString data = dir.filePath(QStringLiteral("dat")) + QLatin1Char('/');
    QVERIFY(QDir().mkpath(data));
    // The first pack empties within seconds; the second runs until it is stopped.
    TBench a({QStringLiteral("--speed"), QStringLiteral("20"), QStringLiteral("--capacity"), QStringLiteral("30")});
    TBench b({});
    QVERIFY(a.start(1, data, this));
    QVERIFY(b.start(2, data, this));
    QTRY_VERIFY_WITH_TIMEOUT(a.responds && b.responds, 15000);

    a.station->Session().RequestStartTest();
    QTRY_COMPARE_WITH_TIMEOUT(a.events, QStringList{QStringLiteral("start Sim-Akku")}, 15000);
    b.station->Session().RequestStartTest();
    QTRY_COMPARE_WITH_TIMEOUT(b.events, QStringList{QStringLiteral("start Sim-Akku")}, 15000);
    QTRY_VERIFY_WITH_TIMEOUT(b.station->Session().LastElapsed() >= 2, 15000);
    b.station->Session().RequestStopTest();

    QTRY_COMPARE_WITH_TIMEOUT(b.events, QStringList({QStringLiteral("start Sim-Akku"), QStringLiteral("end PC")}),
                              15000);
    QTRY_COMPARE_WITH_TIMEOUT(a.events, QStringList({QStringLiteral("start Sim-Akku"), QStringLiteral("end SPANNUNG")}),
                              30000);

    // Each wire carries its own tester's commands.
    QCOMPARE(a.sim.received().count(StartFrame), 1);
    QCOMPARE(b.sim.received().count(StartFrame), 1);
    QCOMPARE(a.sim.received().count(StopFrame), 0);
    QCOMPARE(b.sim.received().count(StopFrame), 1);

    // Each recording in its own folder, under the same name the test gives it.
    QTRY_COMPARE_WITH_TIMEOUT(a.recordings().size(), 1, 15000);
    QTRY_COMPARE_WITH_TIMEOUT(b.recordings().size(), 1, 15000);
    QCOMPARE(a.recordings(), b.recordings());
    QVERIFY(a.station->RecordingFolder() != b.station->RecordingFolder());

    // The second tester vanishes: only its station reports it.
    b.sim.command(QStringLiteral("vanish"));
    QTRY_VERIFY_WITH_TIMEOUT(b.events.contains(QStringLiteral("gone")), 15000);
    QTest::qWait(1000);
    QVERIFY(!a.events.contains(QStringLiteral("gone")));
    QVERIFY(a.responds);
    b.sim.command(QStringLiteral("return"));
    QTRY_VERIFY_WITH_TIMEOUT(b.responds, 15000);

    // The end of the program: every station's end steps, each load switched off on its wire.
    for (TBench* bench : {&a, &b}) {
        bench->station->SetLoadQuestion([] {
            TStation::TLoads loads;
            loads.ElectronicLoad = true;
            return loads;
        });
        AddEmergencyStop(bench->station.get(), [s = bench->station.get()] { s->EndSteps(); });
    }
    const qsizetype offA = a.sim.received().count(LoadOff);
    const qsizetype offB = b.sim.received().count(LoadOff);
    RunEmergencyStops();
    QTRY_COMPARE_WITH_TIMEOUT(a.sim.received().count(LoadOff), offA + 1, 15000);
    QTRY_COMPARE_WITH_TIMEOUT(b.sim.received().count(LoadOff), offB + 1, 15000);
    QVERIFY(!a.port.isOpen());
    QVERIFY(!b.port.isOpen());
    RunEmergencyStops(); // once only
    QTest::qWait(300);
    QCOMPARE(a.sim.received().count(LoadOff), offA + 1);
}

void TstStations::settingsAndFolders()
{
    QTemporaryDir dir;
    TQtSerialPort p1, p2;
    TRealSleeper s1, s2;
    const QString data = dir.filePath(QStringLiteral("dat")) + QLatin1Char('/');
    TStation first(1, p1, s1, data, false);
    TStation second(2, p2, s2, data, false);
    // The first tester keeps what a program with one tester had.
    QCOMPARE(first.SettingsKey(QStringLiteral("COM/Port")), QStringLiteral("COM/Port"));
    QCOMPARE(first.RecordingFolder(), data);
    QCOMPARE(second.SettingsKey(QStringLiteral("COM/Port")), QStringLiteral("LT604-2/COM/Port"));
    QCOMPARE(second.RecordingFolder(), data + QStringLiteral("LT604-2/"));
    // Two keys in one file that do not meet.
    QSettings ini(dir.filePath(QStringLiteral("LT604.ini")), QSettings::IniFormat);
    ini.setValue(first.SettingsKey(QStringLiteral("COM/Port")), QStringLiteral("ttyUSB0"));
    ini.setValue(second.SettingsKey(QStringLiteral("COM/Port")), QStringLiteral("ttyUSB1"));
    QCOMPARE(ini.value(QStringLiteral("COM/Port")).toString(), QStringLiteral("ttyUSB0"));
    QCOMPARE(ini.value(QStringLiteral("LT604-2/COM/Port")).toString(), QStringLiteral("ttyUSB1"));
}

void TstStations::reportsPerWindow()
{
    // While one tester's report is open (its box runs the event loop, so the other tester's
    // ticks go on), a failure of the other tester is shown; a second one of the same window
    // is not stacked on the first.
    QWidget first, second;
    TFakeDialogs dialogs;
    int depth = 0;
    dialogs.onReport = [&](const QString&) {
        if (++depth > 1)
            return;
        ReportOnce(&second, dialogs, QStringLiteral("B"));
        ReportOnce(&first, dialogs, QStringLiteral("A again"));
    };
    ReportOnce(&first, dialogs, QStringLiteral("A"));
    QCOMPARE(dialogs.reports, QStringList({QStringLiteral("A"), QStringLiteral("B")}));
    // And each can report again once its box is closed.
    dialogs.onReport = nullptr;
    ReportOnce(&first, dialogs, QStringLiteral("A later"));
    QCOMPARE(dialogs.reports.last(), QStringLiteral("A later"));
}

void TstStations::secondWindowKeepsItsKeys()
{
    // The second tester's window opens its own port and writes its own keys into the one file.
    QTemporaryDir dir;
    TSettingsFile ini(dir.filePath(QStringLiteral("LT604.ini")));
    ini.Settings().setValue(QStringLiteral("COM/Port"), QStringLiteral("ttyUSB0"));
    ini.Settings().setValue(QStringLiteral("LT604-2/COM/Port"), QStringLiteral("ttyUSB7"));
    TFakeSerialPort port;
    TFakeSleeper sleeper;
    TFakeDialogs dialogs;
    const QString data = dir.filePath(QStringLiteral("dat")) + QLatin1Char('/');
    {
        TStation second(2, port, sleeper, data, false);
        TMainForm m(second.Session(), dialogs, ini, data,
                    [&second](const QString& key) { return second.SettingsKey(key); });
        second.Session().StopTimers();
        QCOMPARE(port.portName(), QStringLiteral("ttyUSB7"));
        m.move(40, 30);
        m.FormDestroy();
    }
    QCOMPARE(ini.Settings().value(QStringLiteral("COM/Port")).toString(), QStringLiteral("ttyUSB0"));
    QCOMPARE(ini.Settings().value(QStringLiteral("LT604-2/COM/Port")).toString(), QStringLiteral("ttyUSB7"));
    QVERIFY(ini.Settings().contains(QStringLiteral("LT604-2/Main/Left")));
    QVERIFY(!ini.Settings().contains(QStringLiteral("Main/Left")));
    QVERIFY(dialogs.reports.isEmpty());
}

QTEST_MAIN(TstStations)
#include "tst_stations.moc"
