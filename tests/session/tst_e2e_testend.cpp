// Why a test ended, end to end: the program on the simulated tester runs a test to each of
// its ends, and the session's word and the main window's status bar name the reason.
#include "session/session.h"
#include "session/testend.h"
#include "tests/support/simrig.h"
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStatusBar>
#include <QtTest>

Q_DECLARE_METATYPE(TTestEndReason)

class TstE2ETestEnd : public QObject {
    Q_OBJECT
private slots:
    void reasons_data();
    void reasons();
};

void TstE2ETestEnd::reasons_data()
{
    QTest::addColumn<QStringList>("simArgs");
    QTest::addColumn<int>("limitMinutes"); // sent before the start; 0 leaves the block as it is
    QTest::addColumn<QString>("action");   // what happens once the test runs
    QTest::addColumn<TTestEndReason>("reason");
    const auto args = [](std::initializer_list<const char*> list) {
        QStringList out;
        for (const char* a : list)
            out << QString::fromLatin1(a);
        return out;
    };
    // The simulator's pack: 4 NiMH cells at 1 A down to 4000 mV.
    QTest::newRow("end voltage, fast tester")
        << args({"--speed", "60", "--capacity", "100"}) << 0 << QString() << TTestEndReason::EndVoltage;
    QTest::newRow("time limit") << args({"--speed", "30"}) << 1 << QString() << TTestEndReason::MaxDuration;
    QTest::newRow("Stopp from the PC") << args({}) << 0 << QStringLiteral("stop") << TTestEndReason::StoppedFromPc;
    QTest::newRow("stop button at the tester")
        << args({"--speed", "10", "--stop-at", "30"}) << 0 << QString() << TTestEndReason::EndedAtTester;
    QTest::newRow("tester vanishes") << args({}) << 0 << QStringLiteral("vanish") << TTestEndReason::ContactLost;
    QTest::newRow("tester falls silent") << args({}) << 0 << QStringLiteral("silent on") << TTestEndReason::ContactLost;
}

void TstE2ETestEnd::reasons()
{
    QFETCH(QStringList, simArgs);
    QFETCH(int, limitMinutes);
    QFETCH(QString, action);
    QFETCH(TTestEndReason, reason);
    TSimRig rig(simArgs);
    QVERIFY(rig.start());
    TMainForm& m = *rig.m;
    TTesterSession& session = *rig.shell->Session;
    QSignalSpy started(&session, &TTesterSession::TestStarted);
    QSignalSpy ended(&session, &TTesterSession::TestEnded);
    QTRY_VERIFY_WITH_TIMEOUT(m.TesterResponds() && !m.TestNameEdit->text().isEmpty(), 15000);
    if (limitMinutes > 0) {
        m.TestDauerSpinEdit->setValue(limitMinutes);
        m.SendParameterButtonClick();
        QTRY_VERIFY_WITH_TIMEOUT(!m.ParameterChanged() && m.Block().Testdauer == limitMinutes * 60, 15000);
    }
    QTRY_VERIFY_WITH_TIMEOUT(m.StartTestButton->isEnabled(), 15000);
    m.StartTestButtonClick();
    QTRY_COMPARE_WITH_TIMEOUT(started.count(), 1, 15000);
    QCOMPARE(started.at(0).at(0).value<TParameterBlock>().name(), QStringLiteral("Sim-Akku"));
    QCOMPARE(started.at(0).at(0).value<TParameterBlock>().Testdauer, uint16_t(limitMinutes * 60));
    QTRY_COMPARE_WITH_TIMEOUT(m.StatusText(0), QStringLiteral("Test läuft..."), 15000);

    if (action == QLatin1String("stop")) {
        QTRY_VERIFY_WITH_TIMEOUT(m.LastElapsed() >= 2, 15000);
        m.StopTestButtonClick();
    } else if (!action.isEmpty()) {
        QTRY_VERIFY_WITH_TIMEOUT(m.LastElapsed() >= 2, 15000);
        rig.sim.command(action);
    }
    QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, 60000);
    const auto end = ended.at(0).at(0).value<TTestEnd>();
    QCOMPARE(end.Reason, reason);
    QVERIFY(end.ElapsedSeconds > 0);
    const QString note = m.statusBar()->currentMessage();
    QVERIFY2(note.contains(TestEndText(reason)), qPrintable(note));
    QCOMPARE(note.startsWith(QStringLiteral("Der Test ist zu Ende: ")), reason != TTestEndReason::ContactLost);
    // With LT604_SHOTS set to a folder, the main window is saved there as the note shows.
    if (const QString shots = qEnvironmentVariable("LT604_SHOTS"); !shots.isEmpty())
        m.grab().save(shots + QStringLiteral("/testend-%1.png").arg(TestEndKey(reason).toLower()));
    // Said once: the replies after the end start nothing and end nothing.
    QTest::qWait(1500);
    QCOMPARE(ended.count(), 1);
    QCOMPARE(started.count(), 1);
    QVERIFY2(rig.dialogs.reports.isEmpty(), qPrintable(rig.dialogs.reports.join(QLatin1Char('\n'))));
}

QTEST_MAIN(TstE2ETestEnd)
#include "tst_e2e_testend.moc"
