// End to end: the main window on the real serial port against the simulated tester.
#include "device/qtserialport.h"
#include "mainwindow/mainform.h"
#include "session/session.h"
#include "tests/support/fakedialogs.h"
#include "tests/support/simrig.h"
#include "widgets/displaywidgets.h"
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <memory>

namespace {
// Selects a list entry as the user would.
void choose(QComboBox* box, int index)
{
    // setCurrentIndex does not emit activated, which Qt sends only for a choice by the user, so
    // the signal is emitted by hand for whatever in the form listens to it.
    box->setCurrentIndex(index);
    emit box->activated(index);
}
} // namespace

// Each test starts its own simulator and main window through TSimRig. The exchange goes on in the
// event loop, so results are awaited with QTRY macros, which keep that loop running; plain
// comparisons are for what must already hold at that point.
class TstE2EMain : public QObject {
    Q_OBJECT
private slots:
    void connectsPollsAndShowsValues();
    void silentTesterAndRecovery();
    void vanishingDeviceAndReturn();
    void sendStartAndEndByItself();
    void stopRunningTest();
};

void TstE2EMain::connectsPollsAndShowsValues()
{
    TSimRig e({"--speed", "1"});
    QVERIFY(e.start());
    TMainForm& m = *e.m;
    QCOMPARE(m.StatusText(2), QStringLiteral("Verbunden mit ") + e.sim.linkPath());
    // the first ticks read the tester's parameters (empty name field) and its live values
    QTRY_COMPARE_WITH_TIMEOUT(m.TestNameEdit->text(), QStringLiteral("Sim-Akku"), 15000);
    QTRY_VERIFY_WITH_TIMEOUT(m.SpannungLED->text() != QStringLiteral("  0.000V"), 15000);
    QVERIFY(m.TesterResponds());
    QCOMPARE(m.StatusText(1), QString());
    QCOMPARE(m.StatusText(0), QStringLiteral("Bereit..."));
    QCOMPARE(m.BatterietypComboBox->currentText(), QStringLiteral("NiMH"));
    QCOMPARE(m.ZeitLED->text(), QStringLiteral("00:00:00"));
    QVERIFY(m.ComGroupBox->isHidden());
    // The frame is $v*, the regular poll, as the simulator logged it on its side of the port.
    QTRY_VERIFY_WITH_TIMEOUT(e.sim.received().contains(QStringLiteral("24 76 2A")), 9000);
}

void TstE2EMain::silentTesterAndRecovery()
{
    TSimRig e;
    QVERIFY(e.start());
    TMainForm& m = *e.m;
    // The tester has to be answering first, otherwise the message awaited below could stem from
    // the start-up.
    QTRY_VERIFY_WITH_TIMEOUT(m.SpannungLED->text() != QStringLiteral("  0.000V"), 15000);
    e.sim.command("silent on");
    QTRY_COMPARE_WITH_TIMEOUT(m.StatusText(1), QStringLiteral("LT604 antwortet nicht..."), 15000);
    QVERIFY(!m.TesterResponds());
    QTRY_VERIFY_WITH_TIMEOUT(!m.ComGroupBox->isHidden(), 6000);
    e.sim.command("silent off");
    QTRY_COMPARE_WITH_TIMEOUT(m.StatusText(1), QString(), 15000);
    QVERIFY(m.TesterResponds());
    QTRY_VERIFY_WITH_TIMEOUT(m.ComGroupBox->isHidden(), 6000);
}

void TstE2EMain::vanishingDeviceAndReturn()
{
    TSimRig e;
    QVERIFY(e.start());
    TMainForm& m = *e.m;
    QTRY_VERIFY_WITH_TIMEOUT(m.SpannungLED->text() != QStringLiteral("  0.000V"), 15000);
    e.sim.command("vanish");
    QTRY_COMPARE_WITH_TIMEOUT(m.StatusText(2), QStringLiteral("Nicht verbunden"), 15000);
    QCOMPARE(m.StatusText(1), QStringLiteral("LT604 antwortet nicht..."));
    // With the device gone the port itself is closed, and the session keeps trying to reopen it
    // without a report to the user.
    QVERIFY(!m.Session().Port().isOpen());
    QVERIFY(m.Session().RetryActive());
    QVERIFY(e.dialogs.reports.isEmpty());
    // the port stays quiet while gone: a few ticks pass without error or busy loop
    QTest::qWait(1200);
    QVERIFY(e.dialogs.reports.isEmpty());
    e.sim.command("return");
    // The port reopens without any action in the window; the tester's answer can come later, so
    // the panel is awaited on its own.
    QTRY_VERIFY_WITH_TIMEOUT(m.Session().Port().isOpen(), 15000);
    QTRY_COMPARE_WITH_TIMEOUT(m.StatusText(1), QString(), 15000);
    QVERIFY(m.StatusText(2).startsWith(QStringLiteral("Verbunden mit ")));
    QVERIFY(m.TesterResponds());
    QVERIFY(e.dialogs.reports.isEmpty());
}

void TstE2EMain::sendStartAndEndByItself()
{
    TSimRig e({"--speed", "100", "--capacity", "100"});
    QVERIFY(e.start());
    TMainForm& m = *e.m;
    // The form fills its fields from the tester while the name is empty. Waiting for the name
    // keeps that read from overwriting the entries made below.
    QTRY_COMPARE_WITH_TIMEOUT(m.TestNameEdit->text(), QStringLiteral("Sim-Akku"), 15000);
    // compose a set-up and send it: it is read back and Start becomes possible
    m.TestNameEdit->setText(QStringLiteral("E2E-Zelle"));
    choose(m.BatterietypComboBox, 2);
    m.ZellenzahlEdit->setValue(4);
    choose(m.TestmodusComboBox, 1);
    m.TestparameterIEdit->setValue(1.0);
    m.KapazitaetEdit->setValue(100);
    QVERIFY(m.ParameterChanged());
    // Unsent changes lock Start; it is released further down, once the set-up has been sent and
    // read back.
    QTRY_VERIFY_WITH_TIMEOUT(!m.StartTestButton->isEnabled(), 6000);
    m.SendParameterButton->click();
    QVERIFY(e.dialogs.reports.isEmpty());
    QVERIFY(!m.ParameterChanged());
    e.sim.query("block", "BLOCK ");
    QString block;
    // The assignment sits inside the condition, so each retry looks at the lines received by then;
    // value(0) is an empty string until one matches. 98 hex digits are 49 bytes.
    QTRY_VERIFY_WITH_TIMEOUT(
        !(block = e.sim.lines().filter(QRegularExpression("^BLOCK [0-9A-F]{98}$")).value(0)).isEmpty(), 9000);
    TParameterBlock sent;
    sent.applyReply(QByteArray::fromHex(block.section(' ', 1).toLatin1()));
    QCOMPARE(sent.name(), QStringLiteral("E2E-Zelle"));
    // The block scales the entries: 1.0 in the current field becomes 1000, and a capacity of 100
    // becomes 10. The end voltage of 4000 is not entered by the test; it follows from the chosen
    // type and the 4 cells, 1000 for each.
    QCOMPARE(int(sent.Strom), 1000);
    QCOMPARE(int(sent.Entladespannung), 4000);
    QCOMPARE(int(sent.Kapazitaet), 10);
    QTRY_VERIFY_WITH_TIMEOUT(m.StartTestButton->isEnabled(), 9000);
    m.StartTestButton->click();
    QTRY_COMPARE_WITH_TIMEOUT(m.StatusText(0), QStringLiteral("Test läuft..."), 15000);
    QVERIFY(m.TestLED->isRed());
    QVERIFY(m.StopTestButton->isEnabled());
    QVERIFY(m.StatusText(1).startsWith(QStringLiteral("konstanter Strom - Entladeschlussspannung = 4000mV")));
    // the simulated battery reaches its end voltage and the tester ends the test
    QVERIFY(e.sim.waitForLine("TEST END voltage", 30000));
    QTRY_COMPARE_WITH_TIMEOUT(m.StatusText(0), QStringLiteral("Bereit..."), 15000);
    QVERIFY(!m.TestLED->isRed());
    QVERIFY(m.ReadMesswerteButton->isEnabled());
    QVERIFY(m.AhLED->text() != QStringLiteral(" 0.000Ah"));
    QVERIFY(e.dialogs.reports.isEmpty());
}

void TstE2EMain::stopRunningTest()
{
    TSimRig e({"--speed", "5"});
    QVERIFY(e.start());
    TMainForm& m = *e.m;
    QTRY_VERIFY_WITH_TIMEOUT(m.StartTestButton->isEnabled(), 15000);
    m.StartTestButton->click();
    QTRY_COMPARE_WITH_TIMEOUT(m.StatusText(0), QStringLiteral("Test läuft..."), 15000);
    m.StopTestButton->click();
    // The question is asked during the click, so it can be read right after it; the rig's dialogs
    // say yes, and the stop goes out.
    QCOMPARE(e.dialogs.questions.last(), QStringLiteral("Laufenden Test wirklich\r\nabbrechen?"));
    // The simulator names the reason: stop here, voltage when the battery ended the test by
    // itself.
    QVERIFY(e.sim.waitForLine("TEST END stop", 15000));
    QTRY_COMPARE_WITH_TIMEOUT(m.StatusText(0), QStringLiteral("Bereit..."), 15000);
    QVERIFY(!m.StopTestButton->isEnabled());
}

QTEST_MAIN(TstE2EMain)
#include "tst_e2e_main.moc"
