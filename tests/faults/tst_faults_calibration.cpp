// The device vanishing during a calibration, end to end against the simulated tester: the
// modal calibration window must still close, and the program must find the tester again.
#include "calibration/kalibform.h"
#include "device/protocol.h"
#include "tests/faults/faultrig.h"
#include <QPushButton>
#include <QTest>
#include <QToolButton>

namespace {
enum TWhen { AtThe1000mAStep, OnFertig };
QString Hex(const QByteArray& frame)
{
    return QString::fromLatin1(frame.toHex(' ').toUpper());
}
} // namespace

class TstFaultsCalibration : public QObject {
    Q_OBJECT
private slots:
    void vanishDuringCalibration_data();
    void vanishDuringCalibration();

private:
    // Runs inside the modal window; returns early when a check fails.
    void walk(TFaultRig& rig, TWhen when);
    // Opens the calibration window, runs `inside` in it and closes it with "Fertig" (also
    // when `inside` failed). False when the window did not close.
    static bool RunCalibration(TFaultRig& rig, const std::function<void()>& inside);
};

bool TstFaultsCalibration::RunCalibration(TFaultRig& rig, const std::function<void()>& inside)
{
    TKalibForm* k = rig.shell->KalibForm;
    QTimer::singleShot(0, k, [k, inside] {
        inside();
        k->ExitKalibButton->click();
    });
    // Should "Fertig" not close the window, this ends the modal loop so that the test fails
    // instead of hanging.
    bool forced = false;
    QTimer rescue;
    rescue.setSingleShot(true);
    QObject::connect(&rescue, &QTimer::timeout, k, [k, &forced] {
        if (k->isVisible()) {
            forced = true;
            k->done(QDialog::Rejected);
        }
    });
    rescue.start(30000);
    rig.m->SetupToolButton->click();
    return !forced && !k->isVisible();
}

void TstFaultsCalibration::walk(TFaultRig& rig, TWhen when)
{
    TKalibForm* k = rig.shell->KalibForm;
    TMainForm& m = *rig.m;
    QTRY_VERIFY_WITH_TIMEOUT(!k->I_OffsetEdit->text().isEmpty(), 9000);
    k->I200Button->click();
    QTRY_VERIFY_WITH_TIMEOUT(!k->I200_MesswertRawEdit->text().isEmpty(), 15000);
    if (when == AtThe1000mAStep) {
        // The tester takes the 1000 mA frame and is gone.
        QVERIFY(rig.arm(QStringLiteral("vanish-on I")));
        k->I1000Button->click();
        QVERIFY(rig.sim.waitForLine(QStringLiteral("FIRED I"), 15000));
        QTRY_COMPARE_WITH_TIMEOUT(m.StatusText(2), NotConnected, 15000);
        QVERIFY(!m.TesterResponds());
        QVERIFY(k->isVisible());
    } else {
        k->I1000Button->click();
        QTRY_VERIFY_WITH_TIMEOUT(!k->I1000_MesswertRawEdit->text().isEmpty(), 15000);
        // The tester takes "Fertig"'s 0 mA frame and is gone.
        QVERIFY(rig.arm(QStringLiteral("vanish-on I")));
    }
}

void TstFaultsCalibration::vanishDuringCalibration_data()
{
    QTest::addColumn<int>("when");
    QTest::addColumn<int>("loadAfter"); // mA the simulated tester holds once it is back
    QTest::newRow("gone at the 1000 mA step") << int(AtThe1000mAStep) << 1000;
    QTest::newRow("gone on Fertig's 0 mA") << int(OnFertig) << 0;
}

void TstFaultsCalibration::vanishDuringCalibration()
{
    QFETCH(int, when);
    QFETCH(int, loadAfter);
    TFaultRig rig;
    rig.dialogs.defaultAnswer = true;
    QVERIFY(rig.start());
    TMainForm& m = *rig.m;
    QTRY_VERIFY_WITH_TIMEOUT(rig.answering() && !rig.shell->KalibForm->U_MesswertEdit->text().isEmpty(), 10000);

    QVERIFY(RunCalibration(rig, [&] { walk(rig, TWhen(when)); }));
    QVERIFY(!QTest::currentTestFailed());
    // Closing sends nothing to a tester that is gone, and says nothing.
    QVERIFY2(rig.noMessages(), qPrintable(rig.messages()));
    QTRY_COMPARE_WITH_TIMEOUT(m.StatusText(2), NotConnected, 15000);
    QCOMPARE(rig.sim.lines().filter(QStringLiteral("FIRED I")).size(), 1);
    QVERIFY(rig.sim.received().last() == Hex(Protocol::LoadCurrentFrame(when == AtThe1000mAStep ? 1000 : 0)));

    rig.sim.command(QStringLiteral("return"));
    QTRY_VERIFY_WITH_TIMEOUT(rig.answering(), 24000);
    // The device kept the load it had when it went: the program cannot have switched it off.
    QString state = rig.sim.query(QStringLiteral("state"), QStringLiteral("STATE "));
    QVERIFY2(state.contains(QStringLiteral(" load=%1 ").arg(loadAfter)), qPrintable(state));
    // Opening the calibration window again switches the load off.
    QVERIFY(RunCalibration(rig, [] {}));
    QVERIFY2(rig.noMessages(), qPrintable(rig.messages()));
    QTRY_VERIFY_WITH_TIMEOUT(
        rig.sim.query(QStringLiteral("state"), QStringLiteral("STATE ")).contains(QStringLiteral(" load=0 ")), 9000);
    QVERIFY(rig.answering());
}

QTEST_MAIN(TstFaultsCalibration)
#include "tst_faults_calibration.moc"
