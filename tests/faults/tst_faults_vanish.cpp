// The device vanishing, end to end against the simulated tester on a pseudo-terminal:
// during the poll and during the parameter read, and the ways back (retry timer, Connect
// button).
#include "tests/faults/faultrig.h"
#include <QApplication>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

class TstFaultsVanish : public QObject {
    Q_OBJECT
private slots:
    void vanishDuringPoll_data();
    void vanishDuringPoll();
    void vanishDuringParameterRead_data();
    void vanishDuringParameterRead();
    void retryTimerAfterAbsentStart();
    void connectButtonAfterVanish();
};

void TstFaultsVanish::vanishDuringPoll_data()
{
    QTest::addColumn<QString>("fault"); // control line of the simulator
    QTest::newRow("idle, between ticks") << "vanish";
    QTest::newRow("at a tick, before the reply") << "vanish-on v";
}

void TstFaultsVanish::vanishDuringPoll()
{
    QFETCH(QString, fault);
    TFaultRig rig;
    QVERIFY(rig.start());
    TMainForm& m = *rig.m;
    QTRY_VERIFY_WITH_TIMEOUT(rig.answering(), 10000);
    QSignalSpy gone(&rig.port, &TSerialPort::vanished);

    if (fault == QLatin1String("vanish"))
        rig.sim.command(fault);
    else
        QVERIFY(rig.arm(fault));
    QVERIFY(rig.sim.waitForLine(QStringLiteral("VANISH"), 15000));
    QTRY_COMPARE_WITH_TIMEOUT(m.StatusText(2), NotConnected, 15000);
    QCOMPARE(m.StatusText(1), NoReply);
    QVERIFY(!m.TesterResponds());
    QVERIFY(!rig.port.isOpen());
    QVERIFY(m.Session().RetryActive());
    QVERIFY(!m.ComGroupBox->isHidden());
    QVERIFY2(rig.noMessages(), qPrintable(rig.messages()));

    // Qt 6.4 floods a vanished device with read errors; once the port is closed the event
    // loop must go quiet again.
    const double share = CpuShareOfEventLoop(2000);
    qInfo("CPU time while the device is gone: %.1f %% of the wall time", share * 100);
    QVERIFY2(share < 0.4, qPrintable(QString::number(share * 100, 'f', 1) + QStringLiteral(" %")));
    QCOMPARE(gone.count(), 1);
    QCOMPARE(m.StatusText(2), NotConnected);
    QCOMPARE(m.StatusText(0), QStringLiteral("Nicht bereit..."));
    QVERIFY2(rig.noMessages(), qPrintable(rig.messages()));

    // Marks on the displays that only a new reply can replace.
    m.ZeitLED->setText(QStringLiteral("--:--:--"));
    m.SpannungLED->setText(QStringLiteral("-.---V"));
    rig.sim.command(QStringLiteral("return"));
    QVERIFY(rig.sim.waitForLine(QStringLiteral("LINK "), 15000));
    QTRY_VERIFY_WITH_TIMEOUT(rig.port.isOpen(), 15000);
    QVERIFY(!m.Session().RetryActive());
    QTRY_VERIFY_WITH_TIMEOUT(rig.answering(), 15000);
    QTRY_VERIFY_WITH_TIMEOUT(m.ComGroupBox->isHidden(), 6000);
    QCOMPARE(m.StatusText(0), QStringLiteral("Bereit..."));
    QVERIFY(std::abs(ShownVoltage(m) - rig.simVoltage()) <= 50);
    QCOMPARE(gone.count(), 1);
    QVERIFY2(rig.noMessages(), qPrintable(rig.messages()));
}

namespace {
enum TParameterAction { SendButton, PollWithEmptyName };
}

void TstFaultsVanish::vanishDuringParameterRead_data()
{
    QTest::addColumn<int>("action");
    QTest::addColumn<QString>("fault");
    QTest::newRow("Parameter senden, gone at the read-back") << int(SendButton) << "vanish-on r";
    QTest::newRow("Parameter senden, gone after the block") << int(SendButton) << "vanish-on w";
    QTest::newRow("poll with an empty name") << int(PollWithEmptyName) << "vanish-on r";
}

void TstFaultsVanish::vanishDuringParameterRead()
{
    QFETCH(int, action);
    QFETCH(QString, fault);
    TFaultRig rig;
    QVERIFY(rig.start());
    TMainForm& m = *rig.m;
    QTRY_VERIFY_WITH_TIMEOUT(rig.answering() && m.TestNameEdit->text() == QStringLiteral("Sim-Akku"), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(m.SendParameterButton->isEnabled(), 9000);

    // The user's set-up differs from the tester's; no tick runs while it is made.
    m.Session().StopPolling();
    if (action == PollWithEmptyName) {
        m.TestNameEdit->clear();
    } else {
        m.ZellenzahlEdit->setValue(6);
        m.KapazitaetEdit->setValue(3000);
    }
    const QStringList shown = EditorState(m);
    // The simulator's log may lag behind: the read that filled the name is in it first.
    QTRY_VERIFY_WITH_TIMEOUT(rig.framesReceived(QStringLiteral("24 72 2A")) >= 1, 9000);
    const int reads = rig.framesReceived(QStringLiteral("24 72 2A"));
    QVERIFY(rig.arm(fault));

    QElapsedTimer clock;
    clock.start();
    if (action == SendButton) {
        m.SendParameterButton->click();
        // The write, the 1000 ms wait, the read-back and no more.
        qInfo("the button handler took %lld ms", clock.elapsed());
    }
    m.Session().RequestStartPolling();

    QVERIFY(rig.sim.waitForLine(QStringLiteral("VANISH"), 15000));
    QTRY_COMPARE_WITH_TIMEOUT(m.StatusText(2), NotConnected, 15000);
    // Gone after the block, the device never sees the read-back.
    QCOMPARE(rig.framesReceived(QStringLiteral("24 72 2A")) > reads, fault != QLatin1String("vanish-on w"));
    QVERIFY2(rig.noMessages(), qPrintable(rig.messages()));
    QCOMPARE(EditorState(m), shown);
    QVERIFY(!m.TesterResponds());
    QCOMPARE(m.StatusText(1), NoReply);
    QVERIFY(QApplication::overrideCursor() == nullptr);

    rig.sim.command(QStringLiteral("return"));
    QTRY_VERIFY_WITH_TIMEOUT(rig.answering(), 24000);
    QVERIFY2(rig.noMessages(), qPrintable(rig.messages()));
    if (action == PollWithEmptyName) {
        // The empty name field makes the poll read the parameters again.
        QTRY_COMPARE_WITH_TIMEOUT(m.TestNameEdit->text(), QStringLiteral("Sim-Akku"), 15000);
        return;
    }
    QCOMPARE(EditorState(m), shown);
    // A read now brings the block sent before the device went into the editor.
    m.ReadParameterButton->click();
    QVERIFY2(rig.noMessages(), qPrintable(rig.messages()));
    QCOMPARE(m.ZellenzahlEdit->value(), 6);
    QCOMPARE(m.KapazitaetEdit->value(), 3000);
    QVERIFY(!m.ParameterChanged());
}

void TstFaultsVanish::retryTimerAfterAbsentStart()
{
    TFaultRig rig;
    QVERIFY(rig.start(false));
    rig.sim.command(QStringLiteral("vanish"));
    QVERIFY(rig.sim.waitForLine(QStringLiteral("VANISH"), 15000));
    rig.startProgram();
    TMainForm& m = *rig.m;
    QCOMPARE(m.StatusText(2), NotConnected);
    QVERIFY(!m.TesterResponds());
    QVERIFY(!rig.port.isOpen());
    QVERIFY(m.Session().RetryActive());
    QVERIFY(!m.MesswerteGroupBox->isEnabled());
    QVERIFY(!m.ComComboBox->isHidden());
    // The list holds the system's ports only, never a pseudo-terminal or a link to one.
    QCOMPARE(m.ComComboBox->findText(rig.sim.linkPath()), -1);
    QVERIFY2(rig.noMessages(), qPrintable(rig.messages()));

    rig.sim.command(QStringLiteral("return"));
    QTRY_VERIFY_WITH_TIMEOUT(rig.port.isOpen(), 15000);
    QVERIFY(!m.Session().RetryActive());
    QTRY_VERIFY_WITH_TIMEOUT(rig.answering(), 15000);
    QVERIFY(m.MesswerteGroupBox->isEnabled());
    QVERIFY(m.ReadParameterButton->isEnabled());
    QTRY_COMPARE_WITH_TIMEOUT(m.TestNameEdit->text(), QStringLiteral("Sim-Akku"), 9000);
    QVERIFY2(rig.noMessages(), qPrintable(rig.messages()));
}

void TstFaultsVanish::connectButtonAfterVanish()
{
    TFaultRig rig;
    QVERIFY(rig.start());
    TMainForm& m = *rig.m;
    QTRY_VERIFY_WITH_TIMEOUT(rig.answering(), 10000);
    rig.sim.command(QStringLiteral("vanish"));
    QTRY_COMPARE_WITH_TIMEOUT(m.StatusText(2), NotConnected, 15000);
    // The user reconnects by hand: no retries meanwhile.
    m.Session().StopRetry();
    rig.sim.command(QStringLiteral("return"));
    QVERIFY(rig.sim.waitForLine(QStringLiteral("LINK "), 15000));

    // No entry selected: nothing happens.
    m.ComComboBox->setCurrentIndex(-1);
    m.ConnectButton->click();
    QVERIFY(!rig.port.isOpen());
    QCOMPARE(m.StatusText(2), NotConnected);
    QVERIFY2(rig.noMessages(), qPrintable(rig.messages()));

    // The list shows system ports only; the pseudo-terminal's link goes in by hand, beside
    // a name that does not open.
    const QString missing = rig.dir.filePath(QStringLiteral("ttyKEIN"));
    m.ComComboBox->addItem(missing);
    m.ComComboBox->addItem(rig.sim.linkPath());
    m.ComComboBox->setCurrentIndex(m.ComComboBox->findText(missing));
    m.ConnectButton->click();
    QCOMPARE(rig.dialogs.reports.size(), 1);
    QVERIFY2(rig.dialogs.reports.first().contains(QStringLiteral("kann nicht geöffnet werden")),
             qPrintable(rig.dialogs.reports.first()));
    QVERIFY(rig.dialogs.reports.first().contains(missing));
    QVERIFY(!rig.port.isOpen());
    QCOMPARE(m.StatusText(2), NotConnected);
    rig.dialogs.reports.clear();

    m.ComComboBox->setCurrentIndex(m.ComComboBox->findText(rig.sim.linkPath()));
    m.ConnectButton->click();
    QVERIFY2(rig.noMessages(), qPrintable(rig.messages()));
    QVERIFY(rig.port.isOpen());
    QCOMPARE(m.StatusText(2), QStringLiteral("Verbunden mit ") + rig.sim.linkPath());
    QVERIFY(!m.Session().RetryActive());
    QTRY_VERIFY_WITH_TIMEOUT(rig.answering(), 15000);
    QTRY_VERIFY_WITH_TIMEOUT(m.ComGroupBox->isHidden(), 6000);
    QVERIFY2(rig.noMessages(), qPrintable(rig.messages()));
}

QTEST_MAIN(TstFaultsVanish)
#include "tst_faults_vanish.moc"
