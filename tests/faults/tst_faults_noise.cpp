// Noise on the link, end to end against the simulated tester on a pseudo-terminal: replies
// of random bytes and wrong length, and replies cut short.
#include "tests/faults/faultrig.h"
#include <QPushButton>
#include <QTest>

class TstFaultsNoise : public QObject {
    Q_OBJECT
private slots:
    void noiseAndCutReplies_data();
    void noiseAndCutReplies();
};

void TstFaultsNoise::noiseAndCutReplies_data()
{
    QTest::addColumn<QString>("mode");
    QTest::newRow("cut replies") << "short";
    QTest::newRow("garbage") << "garbage";
}

void TstFaultsNoise::noiseAndCutReplies()
{
    QFETCH(QString, mode);
    TFaultRig rig;
    QVERIFY(rig.start());
    TMainForm& m = *rig.m;
    QTRY_VERIFY_WITH_TIMEOUT(rig.answering(), 10000);

    rig.sim.command(mode + QStringLiteral(" on"));
    QVERIFY(!rig.sim.query(QStringLiteral("state"), QStringLiteral("STATE ")).isEmpty());
    // What every tick leaves behind (connected after the window's own handler).
    QStringList ticks;
    QObject probe;
    QObject::connect(&m.Session(), &TTesterSession::TickDone, &probe, [&] {
        ticks << QStringLiteral("%1|%2").arg(m.TesterResponds()).arg(m.StatusText(1).startsWith(NoReply));
    });
    const int polls = rig.framesReceived(QStringLiteral("24 76 2A"));
    QTRY_VERIFY_WITH_TIMEOUT(rig.framesReceived(QStringLiteral("24 76 2A")) >= polls + 4 && ticks.size() >= 4, 10000);
    // A reply of any length counts as one: the tester keeps answering.
    QCOMPARE(ticks.filter(QStringLiteral("1|0")).size(), ticks.size());
    QVERIFY(m.ComGroupBox->isHidden());
    QVERIFY(rig.port.isOpen());

    // The parameter read with such replies: every editor control stays in its range. (The
    // handler is called directly: noise in the elapsed time makes the window show a running
    // test, which disables the button.)
    const int reads = rig.framesReceived(QStringLiteral("24 72 2A"));
    for (int k = 0; k < 4; ++k) {
        m.ReadParameterButtonClick();
        const QStringList bad = EditorOutOfRange(m);
        QVERIFY2(bad.isEmpty(), qPrintable(bad.join(QLatin1String(", "))));
    }
    QTRY_VERIFY_WITH_TIMEOUT(rig.framesReceived(QStringLiteral("24 72 2A")) >= reads + 4, 15000);
    QVERIFY(m.TesterResponds());
    QVERIFY2(rig.noMessages(), qPrintable(rig.messages()));

    rig.sim.command(mode + QStringLiteral(" off"));
    QVERIFY(!rig.sim.query(QStringLiteral("state"), QStringLiteral("STATE ")).isEmpty());
    const int voltage = rig.simVoltage();
    QTRY_VERIFY_WITH_TIMEOUT(rig.answering() && std::abs(ShownVoltage(m) - voltage) <= 50 &&
                                 m.StatusText(0) == QStringLiteral("Bereit..."),
                             15000);
    QCOMPARE(m.StromLED->text(), QStringLiteral("  0.000A"));
    // A clean read gives the tester's parameters again.
    m.ReadParameterButton->click();
    QCOMPARE(m.TestNameEdit->text(), QStringLiteral("Sim-Akku"));
    QCOMPARE(m.ZellenzahlEdit->value(), 4);
    QCOMPARE(m.BatterietypComboBox->currentText(), QStringLiteral("NiMH"));
    QVERIFY2(rig.noMessages(), qPrintable(rig.messages()));
}

QTEST_MAIN(TstFaultsNoise)
#include "tst_faults_noise.moc"
