// End to end on the simulated tester: a whole calibration walk and the information window,
// through the real serial port code and the main window's 500 ms poll.
#include "app/shell.h"
#include "calibration/kalibform.h"
#include "device/deviceinfo.h"
#include "device/protocol.h"
#include "device/qtserialport.h"
#include "mainwindow/aboutform.h"
#include "mainwindow/mainform.h"
#include "session/session.h"
#include "tests/support/fakedialogs.h"
#include "tests/support/simrig.h"
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <memory>

namespace {
QString hex(const QByteArray& frame)
{
    return QString::fromLatin1(frame.toHex(' ').toUpper());
}
} // namespace

class TstCalibrationSim : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void calibrationWalk();
    void informationWindow();

private:
    void walk(); // runs inside the modal calibration window
    std::unique_ptr<TSimRig> rig;
    int raw200 = -1, raw1000 = -1;
};

void TstCalibrationSim::init()
{
    rig = std::make_unique<TSimRig>();
    QVERIFY(rig->start());
    rig->dialogs.defaultAnswer = true;
    QVERIFY(rig->port.isOpen());
    // The poll has delivered a voltage reading.
    QTRY_VERIFY_WITH_TIMEOUT(rig->m->TesterResponds() && !rig->shell->KalibForm->U_MesswertEdit->text().isEmpty(),
                             15000);
}

void TstCalibrationSim::cleanup()
{
    rig.reset();
}

void TstCalibrationSim::walk()
{
    TKalibForm* k = rig->shell->KalibForm;
    // The offset reading comes in once the window is open.
    QTRY_VERIFY_WITH_TIMEOUT(!k->I_OffsetEdit->text().isEmpty(), 9000);
    k->I200Button->click();
    QTRY_VERIFY_WITH_TIMEOUT(!k->I200_MesswertRawEdit->text().isEmpty(), 15000);
    k->I_Istwert200Edit->setValue(201);
    k->I1000Button->click(); // "Ja": the multimeter is on its high range
    QVERIFY(k->R_GroupBox->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(!k->I1000_MesswertRawEdit->text().isEmpty(), 15000);
    QVERIFY(k->I1000_MesswertEdit->text().toInt() > 500);
    k->I_Istwert1000Edit->setValue(1003);
    raw200 = k->I200_MesswertRawEdit->text().toInt();
    raw1000 = k->I1000_MesswertRawEdit->text().toInt();
    k->I_KalibButton->click();
    k->UR_IstwertEdit->setValue(11500);
    k->I_KalibButton1->click();
}

void TstCalibrationSim::calibrationWalk()
{
    TKalibForm* k = rig->shell->KalibForm;
    // Everything sent so far has been logged once the simulator answers a control line.
    QVERIFY(!rig->sim.query(QStringLiteral("state"), QStringLiteral("STATE")).isEmpty());
    const int before = int(rig->sim.received().size());
    QTimer::singleShot(0, k, [this, k] {
        walk();
        k->ExitKalibButton->click(); // also when the walk failed, so that the modal window ends
    });
    rig->shell->MainForm->SetupToolButton->click();
    QVERIFY(!k->isVisible());
    QVERIFY(!QTest::currentTestFailed());
    QVERIFY(raw200 > 0 && raw1000 > 0);
    QVERIFY(rig->dialogs.errors.isEmpty());
    QVERIFY(rig->dialogs.reports.isEmpty());

    const QStringList expected{
        hex(Protocol::LoadCurrentFrame(0)), // calibration button
        hex(Protocol::LoadCurrentFrame(0)), // opening
        hex(Protocol::LoadCurrentFrame(200)),
        hex(Protocol::LoadCurrentFrame(1000)),
        hex(Protocol::CurrentCalibFrame(201, uint32_t(raw200), 1003, uint32_t(raw1000))),
        hex(Protocol::LeadResistanceFrame(11500)),
        hex(Protocol::LoadCurrentFrame(0)), // "Fertig"
    };
    // Everything but the poll's reads, in the order received.
    const auto calibrationFrames = [&] {
        QStringList frames;
        const QStringList rx = rig->sim.received().mid(before);
        for (const QString& line : rx)
            if (line != hex(Protocol::LiveValues) && line != hex(Protocol::ReadParams))
                frames << line;
        return frames;
    };
    QTRY_VERIFY_WITH_TIMEOUT(calibrationFrames().size() >= expected.size(), 9000);
    QCOMPARE(calibrationFrames(), expected);
    const QString state = rig->sim.query(QStringLiteral("state"), QStringLiteral("STATE"));
    QVERIFY2(state.contains(QStringLiteral(" load=0 ")), qPrintable(state));
    QVERIFY2(state.contains(QStringLiteral(" I=0 ")), qPrintable(state));
}

void TstCalibrationSim::informationWindow()
{
    TAbout_Form* about = rig->shell->About_Form;
    QString shownLabel;
    bool shown = false;
    QTimer::singleShot(0, about, [&] {
        shown = about->isVisible();
        shownLabel = about->FirmwareCopyrightLabel->text();
        about->ExitButton->click();
    });
    rig->shell->MainForm->ToolButton3->click();
    QVERIFY(shown);
    QCOMPARE(rig->shell->About_Form->FirmwareVersion(), QStringLiteral("1.5"));
    const QString text = QStringLiteral("LT604 Simulator - Testgeraet ohne Hardware");
    QCOMPARE(shownLabel, text + QString(DeviceInfo::CopyrightLength - text.size(), QLatin1Char(' ')));
    QVERIFY(rig->dialogs.reports.isEmpty());
}

QTEST_MAIN(TstCalibrationSim)
#include "tst_calibration_sim.moc"
