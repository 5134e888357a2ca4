// Main window against a fake port: start-up, polling, live display, editor, parameters, run control.
#include "mainfixture.h"
#include "session/session.h"
#include "widgets/dialogs.h"
#include "widgets/displaywidgets.h"
#include <QApplication>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QSpinBox>
#include <QTest>
#include <QToolButton>

// Drives the main form through a fake serial port, sleeper and dialogs and compares what goes out
// and what the controls show. A test sets the simulated tester's live values or parameter block,
// then calls a tick, a click handler or an editor change. The bytes sent are read from
// port.events, where Clear marks a clearing of the port ahead of a command; load current frames go
// out without it. Calling port.forget() just before the step under test keeps earlier traffic out
// of the comparison.
static const QByteArray Clear = QByteArrayLiteral("CLEAR");

// QTest runs the private slots as separate tests, and a slot ending in _data supplies the rows for
// the slot of the same name without it. The tests build their own form and port, so none relies on
// what another left behind.
class TstMainForm : public QObject {
    Q_OBJECT
private slots:
    void startupWithoutPort();
    void startupWithoutPermission();
    void startupWithPort();
    void settingsWrittenAtEnd();
    void silentReplyAndRecovery();
    void shortReplyKeepsPreviousFields();
    void liveDisplayTexts();
    void loadCurrentFrame();
    void vanishedDeviceAndRetry();
    void connectButton();
    void readParametersFillsEditor();
    void readParametersShortReply();
    void readParametersKeepsShownMode();
    void writeParametersBlock_data();
    void writeParametersBlock();
    void sendParametersReadsBack();
    void blockReadAndSentBackUnchanged();
    void storedPositionClamped_data();
    void storedPositionClamped();
    void emptiedEndVoltageReportsError();
    void editorRecommendations();
    void endVoltageColour();
    void modeLayout_data();
    void modeLayout();
    void modeChangeSwitchesLoadOff();
    void counterAndDurations();
    void everyEditMarksChanged();
    void startEnabling_data();
    void startEnabling();
    void startQuestions();
    void stopQuestion();
    void runningState();
    void electronicLoadCurrent();
    void commandsNeedAnsweringTester();
    void repeatedFailureReportedOnce();
};

// The port refuses to open here. The form must still come up, create its data directory, show the
// port selection and stay quiet until a retry succeeds.
void TstMainForm::startupWithoutPort()
{
    TMainFixture f(false);
    QCOMPARE(f.port.events.size(), 0);
    QCOMPARE(f.form->StatusText(2), QStringLiteral("Nicht verbunden"));
    QVERIFY(!f.form->TesterResponds());
    QVERIFY(!f.form->MesswerteGroupBox->isEnabled());
    // isHidden() reports the control's own hidden flag, so the check holds even while the window
    // itself is not on the screen. isVisible() would also depend on the parents being shown.
    QVERIFY(!f.form->ComComboBox->isHidden());
    QVERIFY(QDir(f.dir.filePath("dat")).exists());
    // nothing is sent while the port is closed, the poll included
    f.tick();
    QCOMPARE(f.port.events.size(), 0);
    QCOMPARE(f.form->StatusText(0), QStringLiteral("Nicht bereit..."));
    QVERIFY(!f.form->TestLED->isLit());
    // the retry timer opens the port once it appears
    f.port.openSucceeds = true;
    f.session->RetryTick();
    QVERIFY(f.port.isOpen());
    QVERIFY(!f.session->RetryActive());
    QVERIFY(f.form->StatusText(2).startsWith(QStringLiteral("Verbunden mit ")));
}

void TstMainForm::startupWithoutPermission()
{
    // No message box at start-up: the reason, device and group, go into the status bar.
    TFakeSerialPort port;
    // Both settings must be in place before the form is built, because the test checks what
    // construction alone leaves in the status bar.
    port.openSucceeds = false;
    port.accessProblemText = QStringLiteral("Keine Berechtigung für /dev/ttyUSB0: nur Mitglieder der Gruppe "
                                            "\"dialout\" dürfen die Schnittstelle öffnen (siehe README).");
    TFakeSleeper sleeper;
    TFakeDialogs dialogs;
    QTemporaryDir dir;
    TTesterSession session(port, sleeper);
    TMainForm form(session, dialogs, dir.path());
    // With the timers stopped, no poll or retry can slip in and change the status texts before
    // they are compared.
    session.StopTimers();
    QCOMPARE(form.StatusText(2), QStringLiteral("Nicht verbunden"));
    QCOMPARE(form.StatusText(1), port.accessProblemText);
    QVERIFY(dialogs.reports.isEmpty() && dialogs.errors.isEmpty());
}

void TstMainForm::startupWithPort()
{
    TFakeSerialPort port;
    TFakeSleeper sleeper;
    TFakeDialogs dialogs;
    QTemporaryDir dir;
    {
        // The inner block matters: QSettings writes its values out when it is destroyed, so the
        // file is complete before the form reads the port name from it.
        QSettings ini(dir.filePath("LT604.ini"), QSettings::IniFormat);
        ini.setValue("COM/Port", "/dev/ttyTEST");
    }
    TTesterSession session(port, sleeper);
    TMainForm form(session, dialogs, dir.path());
    session.StopTimers();
    QCOMPARE(port.portName(), QStringLiteral("/dev/ttyTEST"));
    QCOMPARE(form.StatusText(2), QStringLiteral("Verbunden mit /dev/ttyTEST"));
    QVERIFY(form.TesterResponds());
    QVERIFY(form.MesswerteGroupBox->isEnabled());
    QVERIFY(form.ComComboBox->isHidden());
    // the only start-up byte is the load switched off by the mode layout, without clearing
    QCOMPARE(port.events, QList<QByteArray>{QByteArray::fromHex("244900002a")});
    QCOMPARE(form.SpeicherzeitLabel->text(), QStringLiteral("4h 32m"));
    QCOMPARE(form.EntladespannungEdit->text(), QStringLiteral("0"));
    QCOMPARE(form.NominalspannungEdit->text(), QStringLiteral("0mV"));
    // Filling the controls during construction must not count as a user edit, otherwise the send
    // button would offer to transmit values nobody entered.
    QVERIFY(!form.ParameterChanged());
    QVERIFY(!form.SendParameterButton->isEnabled());
}

// Session and form live in an inner block, so they are gone before the ini file is opened again
// and the values read come from disk.
void TstMainForm::settingsWrittenAtEnd()
{
    QTemporaryDir dir;
    {
        TFakeSerialPort port;
        TFakeSleeper sleeper;
        TFakeDialogs dialogs;
        TTesterSession session(port, sleeper);
        TMainForm form(session, dialogs, dir.path());
        port.setPortName("ttyUSB5");
        form.move(40, 30);
        // Mode 5 is the electronic load, the case in which a current could still be flowing at
        // exit. Forgetting the events afterwards leaves only what FormDestroy() sends.
        TMainFixture::choose(form.TestmodusComboBox, 5);
        port.forget();
        form.FormDestroy();
        // the electronic load is switched off on the way out
        QCOMPARE(port.events, QList<QByteArray>{QByteArray::fromHex("244900002a")});
    }
    QSettings ini(dir.filePath("LT604.ini"), QSettings::IniFormat);
    QCOMPARE(ini.value("COM/Port").toString(), QStringLiteral("ttyUSB5"));
    QCOMPARE(ini.value("Main/Left").toInt(), 40);
    QCOMPARE(ini.value("Main/Top").toInt(), 30);
}

void TstMainForm::silentReplyAndRecovery()
{
    TMainFixture f;
    // An empty test name makes the poll read the parameters as well. With a name set, the tick
    // sends only the live value request, which the exact event list below relies on.
    f.form->TestNameEdit->setText("x");
    f.live.Spannung = 3700;
    f.tick();
    QCOMPARE(f.form->SpannungLED->text(), QStringLiteral("  3.700V"));
    f.silent = true;
    f.port.forget();
    // The simulated voltage changes while the tester is silent. The display must stay at 3.700V
    // now and jump to 1.000V after recovery, which proves that the later text comes from a new
    // reply.
    f.live.Spannung = 1000;
    f.tick();
    QCOMPARE(f.port.events, (QList<QByteArray>{Clear, "$v*"}));
    // One read request for the full live reply of 28 bytes; a silent tester is not asked a second
    // time within the same tick.
    QCOMPARE(f.port.readRequests, QList<int>{28});
    QCOMPARE(f.form->StatusText(1), QStringLiteral("LT604 antwortet nicht..."));
    QVERIFY(!f.form->TesterResponds());
    QVERIFY(!f.form->ComGroupBox->isHidden());
    QCOMPARE(f.form->SpannungLED->text(), QStringLiteral("  3.700V"));
    // commands that need the tester send nothing now
    f.port.forget();
    // The handlers are called directly, so it is their own check of TesterResponds() that stops
    // them, not a disabled button.
    f.form->StartTestButtonClick();
    f.form->ReadParameterButtonClick();
    QCOMPARE(f.port.events.size(), 0);
    f.silent = false;
    f.tick();
    QCOMPARE(f.form->StatusText(1), QString());
    QVERIFY(f.form->TesterResponds());
    QVERIFY(f.form->ComGroupBox->isHidden());
    QCOMPARE(f.form->SpannungLED->text(), QStringLiteral("  1.000V"));
}

// A reply cut short still counts as an answer. Fields it reaches are updated and the rest keep
// their last value: voltage goes from 4.000V to 3.900V, while the current stays at 1.500A although
// the tester now has 500 mA.
void TstMainForm::shortReplyKeepsPreviousFields()
{
    TMainFixture f;
    f.live.Strom = 1500;
    f.live.Spannung = 4000;
    f.tick();
    QCOMPARE(f.form->StromLED->text(), QStringLiteral("  1.500A"));
    f.live.Strom = 500;
    f.live.Spannung = 3900;
    f.liveReplyBytes = 6; // time and voltage only
    f.tick();
    QVERIFY(f.form->TesterResponds());
    QCOMPARE(f.form->SpannungLED->text(), QStringLiteral("  3.900V"));
    QCOMPARE(f.form->StromLED->text(), QStringLiteral("  1.500A"));
}

// Raw integers become fixed-width texts, padded on the left with spaces. Time is in seconds: 3725
// = 1 * 3600 + 2 * 60 + 5, shown as 01:02:05. Voltage is in mV, so 12345 becomes 12.345V.
void TstMainForm::liveDisplayTexts()
{
    TMainFixture f;
    QCOMPARE(f.form->ZeitLED->litColor(), QColor(Qt::green));
    f.live.Zeit = 3725;
    f.live.Spannung = 12345;
    f.live.Strom = 1500;
    f.live.Leistung = 1050;
    f.live.Ladung = 123456;
    f.live.Energie = 1234;
    f.live.Temperatur = 52;
    f.tick();
    QCOMPARE(f.form->ZeitLED->text(), QStringLiteral("01:02:05"));
    QCOMPARE(f.form->ZeitLED->litColor(), QColor(Qt::yellow));
    QCOMPARE(f.form->SpannungLED->text(), QStringLiteral(" 12.345V"));
    // 1050 is exactly halfway between 1.0 and 1.1 at one decimal, and the expected text is the
    // lower one. A change in the way the value is rounded shows up here first.
    QCOMPARE(f.form->LeistungLED->text(), QStringLiteral("    1.0W"));
    // The number of decimals depends on the size of the value: 123456 is rounded to 123.46, while
    // 1234 in the next line keeps three decimals as 1.234. Both texts stay eight characters wide.
    QCOMPARE(f.form->AhLED->text(), QStringLiteral("123.46Ah"));
    QCOMPARE(f.form->WhLED->text(), QStringLiteral(" 1.234Wh"));
    QCOMPARE(f.form->TemperaturMeter->value(), 52);
    QCOMPARE(f.form->TemperaturMeter->barColor(), QColor(0xFF, 0x80, 0x00));
    QCOMPARE(f.form->LastElapsed(), 3725);
}

// Pins the byte order of the load frame: 1000 mA is 0x03e8, sent as 03 e8. With the bytes swapped
// the tester would be told 0xe803, which is 59395 mA.
void TstMainForm::loadCurrentFrame()
{
    TMainFixture f;
    f.form->SetLoadCurrent(1000);
    QCOMPARE(f.port.events, QList<QByteArray>{QByteArray::fromHex("244903e82a")});
}

// Follows a device that disappears while in use. Losing it starts the retry timer, a failed
// attempt leaves the timer running, and a successful one stops it; the next tick then restores the
// answering state.
void TstMainForm::vanishedDeviceAndRetry()
{
    TMainFixture f;
    f.tick();
    f.port.vanish();
    QCOMPARE(f.form->StatusText(2), QStringLiteral("Nicht verbunden"));
    QVERIFY(f.session->RetryActive());
    f.port.forget();
    f.tick(); // an unopened port: no exchange, no error
    QCOMPARE(f.port.events.size(), 0);
    QVERIFY(f.dialogs.reports.isEmpty());
    f.port.openSucceeds = false;
    f.session->RetryTick();
    QVERIFY(f.session->RetryActive());
    f.port.openSucceeds = true;
    f.session->RetryTick();
    QVERIFY(!f.session->RetryActive());
    f.tick();
    QVERIFY(f.form->TesterResponds());
    QVERIFY(f.form->StatusText(2).startsWith(QStringLiteral("Verbunden mit")));
}

void TstMainForm::connectButton()
{
    TMainFixture f(false);
    // Index -1 means no selection. The number of open calls is compared, because a failed attempt
    // would otherwise look the same as no attempt.
    f.form->ComComboBox->setCurrentIndex(-1);
    const int opens = f.port.openCalls;
    f.form->ConnectButtonClick();
    QCOMPARE(f.port.openCalls, opens); // nothing selected: nothing happens
    f.form->ComComboBox->setCurrentIndex(1);
    f.form->ConnectButtonClick(); // failure is reported, naming the port
    QCOMPARE(f.dialogs.reports.size(), 1);
    QVERIFY(f.dialogs.reports[0].contains(QStringLiteral("ttyUSB0")));
    QVERIFY(!f.port.isOpen());
    f.port.openSucceeds = true;
    f.form->ConnectButtonClick();
    QCOMPARE(f.form->StatusText(2), QStringLiteral("Verbunden mit ttyUSB0"));
}

// Checks the way from the tester's block into the editor, including the units: capacity is stored
// in steps of 10, so 123 shows as 1230; 5400 s show as 90 minutes; 2500 mA show as 2.5 A. The
// nominal voltage is worked out from type and cells: 4 NiMH cells * 1200 mV = 4800 mV.
void TstMainForm::readParametersFillsEditor()
{
    TMainFixture f;
    f.block.Testmodus = 2;
    f.block.Leistung = 25;
    f.block.MaxStrom = 2500;
    f.block.Testdauer = 5400;
    f.block.Kapazitaet = 123;
    f.block.setName(QStringLiteral("Prüfling"));
    f.form->KapazitaetEdit->setValue(500); // an edit the read replaces
    QVERIFY(f.form->ParameterChanged());
    f.form->ReadParameterButtonClick();
    // the mode changes from the one shown, so its layout runs and switches the load off
    QCOMPARE(f.port.events, (QList<QByteArray>{Clear, "$r*", QByteArray::fromHex("244900002a")}));
    // One wait of 250 ms belongs to a parameter read. The fake sleeper only records it, so the
    // test does not really wait.
    QCOMPARE(f.sleeper.sleeps, QList<int>{250});
    QCOMPARE(f.form->TestNameEdit->text(), QStringLiteral("Prüfling"));
    QCOMPARE(f.form->BatterietypComboBox->currentText(), QStringLiteral("NiMH"));
    QCOMPARE(f.form->ZellenzahlEdit->value(), 4);
    QCOMPARE(f.form->KapazitaetEdit->value(), 1230);
    QCOMPARE(f.form->EntladespannungEdit->value(), 4000);
    QCOMPARE(f.form->TestmodusComboBox->currentIndex(), 2);
    QCOMPARE(f.form->TestparameterPEdit->value(), 25);
    QVERIFY(!f.form->TestparameterPEdit->isHidden());
    QCOMPARE(f.form->MaxIEdit->value(), 2.5);
    QCOMPARE(f.form->TestDauerSpinEdit->value(), 90);
    QCOMPARE(f.form->NominalspannungEdit->text(), QStringLiteral("4.800V"));
    QCOMPARE(f.form->Nennspannung(), 4800u);
    // Filling the controls sets off their change handlers, so the mark has to be cleared after the
    // last control is set. Clearing it earlier would leave a plain read looking like an unsent
    // edit.
    QVERIFY(!f.form->ParameterChanged());
}

// A parameter block cut short is handled differently from a short live reply: fields past its end
// do not keep what the editor showed.
void TstMainForm::readParametersShortReply()
{
    TMainFixture f;
    f.form->IntervallSpinEdit->setValue(9);
    f.port.responder = [](const QByteArray& b) { return b == "$r*" ? QByteArray(15, '\x02') : QByteArray(); };
    f.form->ReadParameters();
    // The 5 is neither the 9 typed before nor a value made of the 0x02 bytes in the reply, so the
    // field was replaced although the reply carries nothing for it.
    QCOMPARE(f.form->IntervallSpinEdit->value(), 5);
    QCOMPARE(f.form->TestDauerSpinEdit->value(), 0);
    QCOMPARE(f.form->TestNameEdit->text(), QString());
    // an empty name means the poll reads the parameters again on the next tick
    f.port.forget();
    // The replaced responder answers only "$r*", so this tick gets no live values; the parameter
    // read must go out all the same.
    f.tick();
    QVERIFY(f.port.events.contains("$r*"));
    // no reply at all: controls unchanged, the flag drops
    f.form->TestNameEdit->setText("keep");
    f.port.responder = [](const QByteArray&) { return QByteArray(); };
    f.form->ReadParameters();
    QCOMPARE(f.form->TestNameEdit->text(), QStringLiteral("keep"));
    QVERIFY(!f.form->TesterResponds());
    QCOMPARE(f.form->StatusText(1), QStringLiteral("LT604 antwortet nicht..."));
}

void TstMainForm::readParametersKeepsShownMode()
{
    TMainFixture f;
    f.form->ReadParameters(); // mode 1 shown now
    // Forgetting comes before the set point is touched, so a load frame caused either by that line
    // or by the second read would appear in the list.
    f.port.forget();
    f.form->SollstromSpinEdit->setValue(0);
    f.form->ReadParameters(); // same mode: the layout handler does not run, no load frame
    QCOMPARE(f.port.events, (QList<QByteArray>{Clear, "$r*"}));
}

// The rows list the one set point that may be in the block for a mode. Modes 1 and 4 share the
// current field, and the two other fields must be 0.
void TstMainForm::writeParametersBlock_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("strom");
    QTest::addColumn<int>("leistung");
    QTest::addColumn<int>("widerstand");
    QTest::newRow("mode 1 current") << 1 << 1500 << 0 << 0;
    QTest::newRow("mode 2 power") << 2 << 0 << 40 << 0;
    QTest::newRow("mode 3 resistance") << 3 << 0 << 0 << 10;
    QTest::newRow("mode 4 highest current") << 4 << 1500 << 0 << 0;
}

// Checks the way from the editor into the block. All three set points are filled, so a value
// belonging to another mode would be seen if it leaked into the block.
void TstMainForm::writeParametersBlock()
{
    QFETCH(int, mode);
    QFETCH(int, strom);
    QFETCH(int, leistung);
    QFETCH(int, widerstand);
    TMainFixture f;
    TMainFixture::choose(f.form->BatterietypComboBox, 3);
    // Two cells of type 3 set the recommended end voltage, 2 * 2800 mV = 5600 mV, which is
    // expected in the block below. It is never typed in, so the order of type and cells before
    // writing matters.
    f.form->ZellenzahlEdit->setValue(2);
    TMainFixture::choose(f.form->TestmodusComboBox, mode);
    f.form->TestNameEdit->setText(QString(32, 'n'));
    f.form->KapazitaetEdit->setValue(1234);
    f.form->TestparameterIEdit->setValue(1.5);
    f.form->TestparameterPEdit->setValue(40);
    f.form->TestparameterREdit->setValue(10);
    f.form->MaxIEdit->setValue(2.25);
    f.form->MaxPEdit->setValue(50);
    f.form->IntervallSpinEdit->setValue(10);
    f.form->TestDauerSpinEdit->setValue(90);
    f.port.forget();
    f.session->RequestSendParameters(f.form->WriteParameters());
    // Guards the indexed access below. More events may follow, since a send is followed by reading
    // the parameters back.
    QVERIFY(f.port.events.size() >= 4);
    QCOMPARE(f.port.events[0], Clear);
    QCOMPARE(f.port.events[1], QByteArray("$w"));
    // The block goes out as a single write of 49 bytes between "$w" and "*".
    QCOMPARE(f.port.events[2].size(), 49);
    QCOMPARE(f.port.events[3], QByteArray("*"));
    TParameterBlock b;
    // The sent bytes are decoded with the same function that takes in a reply, so the test also
    // shows that both directions share one layout.
    b.applyReply(f.port.events[2]);
    // The conversion to steps of 10 drops the last digit: 1234 becomes 123, and reading it back
    // would show 1230.
    QCOMPARE(int(b.Kapazitaet), 123);
    QCOMPARE(int(b.Entladespannung), 5600);
    QCOMPARE(int(b.Strom), strom);
    QCOMPARE(int(b.Leistung), leistung);
    QCOMPARE(int(b.Widerstand), widerstand);
    QCOMPARE(int(b.MaxStrom), 2250);
    QCOMPARE(int(b.Batterietyp), 3);
    QCOMPARE(int(b.Zellen), 2);
    QCOMPARE(int(b.Testmodus), mode);
    QCOMPARE(int(b.Speicherintervall), 10);
    QCOMPARE(int(b.Testdauer), 5400);
    // 32 characters were set but 31 are kept, the same limit the character counter of the name
    // field works with.
    QCOMPARE(b.name(), QString(31, 'n'));
}

// After the user agrees, the block is written, the tester gets 1000 ms, and the parameters are
// read back with the usual 250 ms. That read is what clears the changed mark.
void TstMainForm::sendParametersReadsBack()
{
    TMainFixture f;
    TMainFixture::choose(f.form->TestmodusComboBox, 1);
    f.form->EntladespannungEdit->setValue(4000);
    f.port.forget();
    f.sleeper.sleeps.clear();
    bool busyDuringSend = false;
    // The hook looks at the cursor during the 1000 ms wait, the only moment at which the test can
    // see the busy state; afterwards the cursor must be restored.
    f.sleeper.hook = [&](int ms) {
        if (ms == 1000)
            busyDuringSend = QApplication::overrideCursor() != nullptr;
    };
    // Only one answer is queued. The second click below relies on the fake dialogs agreeing once
    // the queue is used up.
    f.dialogs.answers = {false};
    f.form->SendParameterButtonClick();
    QCOMPARE(f.port.events.size(), 0); // "Nein"
    f.form->SendParameterButtonClick();
    QCOMPARE(f.dialogs.questions.last(), QStringLiteral("In LT604 gespeicherte\r\nTestparameter überschreiben?"));
    // The first four events are Clear, "$w", the block and "*"; skipping them leaves the read
    // back.
    QCOMPARE(f.port.events.mid(4), (QList<QByteArray>{Clear, "$r*"}));
    QCOMPARE(f.sleeper.sleeps, (QList<int>{1000, 250}));
    QVERIFY(busyDuringSend);
    QVERIFY(QApplication::overrideCursor() == nullptr);
    QVERIFY(!f.form->ParameterChanged());
}

void TstMainForm::blockReadAndSentBackUnchanged()
{
    // Currents that are no multiple of 10 mA reach the tester again as they were read.
    for (const int mode : {1, 4}) {
        TMainFixture f;
        f.block.Testmodus = uint8_t(mode);
        f.block.Strom = 1005;
        f.block.MaxStrom = 1234;
        f.form->ReadParameters();
        QCOMPARE(f.form->TestparameterIEdit->text(), QStringLiteral("1.005"));
        QCOMPARE(f.form->MaxIEdit->text(), QStringLiteral("1.234"));
        const TParameterBlock sent = f.form->WriteParameters();
        QCOMPARE(sent.encode(), f.block.encode());
    }
}

// The first row needs a primary screen whose free area holds the window at that place: 40 + 654 =
// 694 pixels across and 30 + 445 = 475 down. The other two lie outside and must be moved.
void TstMainForm::storedPositionClamped_data()
{
    QTest::addColumn<QPoint>("stored");
    QTest::addColumn<bool>("kept");
    QTest::newRow("on the screen") << QPoint(40, 30) << true;
    QTest::newRow("a monitor that is gone") << QPoint(5000, 3000) << false;
    QTest::newRow("left of every screen") << QPoint(-4000, 10) << false;
}

void TstMainForm::storedPositionClamped()
{
    QFETCH(QPoint, stored);
    QFETCH(bool, kept);
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    const QSize size(654, 445);
    const QPoint placed = TMainForm::ClampedPosition(stored, size);
    // On a screen narrower than the window, full containment is impossible, so the width alone
    // lets the check pass there.
    QVERIFY(area.contains(QRect(placed, size)) || size.width() > area.width());
    QCOMPARE(placed == stored, kept);
}

void TstMainForm::emptiedEndVoltageReportsError()
{
    TMainFixture f;
    TMainFixture::choose(f.form->TestmodusComboBox, 1);
    f.port.forget();
    // the user empties the field; the click goes through the guard like a real click
    QTest::keyClick(f.form->EntladespannungEdit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(f.form->EntladespannungEdit, Qt::Key_Delete);
    QCOMPARE(f.form->EntladespannungEdit->cleanText(), QString());
    // A click on a disabled button does nothing in Qt, so the button is enabled by force to be
    // sure the handler runs.
    f.form->SendParameterButton->setEnabled(true);
    f.form->SendParameterButton->click();
    QCOMPARE(f.dialogs.reports.size(), 1);
    QVERIFY(f.dialogs.reports[0].contains(QStringLiteral("kein gültiger ganzzahliger Wert")));
    // The error leaves the send handler early, and the busy cursor must not stay behind. No event
    // is expected either: the field is converted before the first byte goes out.
    QVERIFY(QApplication::overrideCursor() == nullptr);
    QCOMPARE(f.port.events.size(), 0);
}

// Type and cell count together give the recommended end voltage and the nominal voltage. For NiCd
// that is 900 mV and 1200 mV per cell: 6 cells give 5400 and 7.200V, 5 cells give 4500.
void TstMainForm::editorRecommendations()
{
    TMainFixture f;
    TMainFixture::choose(f.form->BatterietypComboBox, 1); // NiCd
    f.form->ZellenzahlEdit->setValue(6);
    QCOMPARE(f.form->EntladespannungEdit->text(), QStringLiteral("5400"));
    QCOMPARE(f.form->NominalspannungEdit->text(), QStringLiteral("7.200V"));
    f.form->EntladespannungEdit->setValue(6000);
    f.form->ZellenzahlEdit->setValue(5); // a typed value gives way to the new recommendation
    QCOMPARE(f.form->EntladespannungEdit->text(), QStringLiteral("4500"));
    TMainFixture::choose(f.form->BatterietypComboBox, 9);
    QCOMPARE(f.form->EntladespannungEdit->text(), QStringLiteral("0"));
    QCOMPARE(f.form->NominalspannungEdit->text(), QStringLiteral("0.000V"));
    TMainFixture::choose(f.form->BatterietypComboBox, 4);
    f.form->ZellenzahlEdit->setValue(20);
    QCOMPARE(f.form->EntladespannungEdit->text(), QStringLiteral("65000"));
    // 20 * 3700 mV = 74000 mV, which does not fit in 16 bits, so the nominal voltage must be
    // calculated in a wider type. The end voltage field holds 65000.
    QCOMPARE(f.form->NominalspannungEdit->text(), QStringLiteral("74.000V"));
    // a selection made by code runs no handler
    f.form->BatterietypComboBox->setCurrentIndex(1);
    QCOMPARE(f.form->EntladespannungEdit->text(), QStringLiteral("65000"));
}

// Yellow warns of an end voltage below the recommendation, here 6 * 900 = 5400 mV. 5350 is marked,
// exactly 5400 is not, and an emptied field counts as too low.
void TstMainForm::endVoltageColour()
{
    TMainFixture f;
    TMainFixture::choose(f.form->BatterietypComboBox, 1);
    f.form->ZellenzahlEdit->setValue(6);
    auto base = [&] { return f.form->EntladespannungEdit->palette().color(QPalette::Base); };
    QVERIFY(base() != QColor(Qt::yellow));
    f.form->EntladespannungEdit->setValue(5350);
    QCOMPARE(base(), QColor(Qt::yellow));
    f.form->EntladespannungEdit->setValue(5400);
    QVERIFY(base() != QColor(Qt::yellow));
    QTest::keyClick(f.form->EntladespannungEdit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(f.form->EntladespannungEdit, Qt::Key_Delete);
    QCOMPARE(base(), QColor(Qt::yellow));
}

// One row per mode with the controls it shows. Modes 0 and 5 have no set point to store, so
// sending is off for them, and in mode 4 the interval field is relabelled as the load interval.
void TstMainForm::modeLayout_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("setPoint"); // I, P, R or -
    QTest::addColumn<bool>("maxI");
    QTest::addColumn<bool>("maxP");
    QTest::addColumn<bool>("sollstrom");
    QTest::addColumn<bool>("send");
    QTest::addColumn<QString>("intervalLabel");
    QTest::newRow("0") << 0 << ""
                       << "-" << false << false << false << false << "Speicherintervall in Sekunden:";
    QTest::newRow("1") << 1 << "I in A:"
                       << "I" << false << true << false << true << "Speicherintervall in Sekunden:";
    QTest::newRow("2") << 2 << "P in W:"
                       << "P" << true << false << false << true << "Speicherintervall in Sekunden:";
    QTest::newRow("3") << 3 << "R in Ohm:"
                       << "R" << true << true << false << true << "Speicherintervall in Sekunden:";
    QTest::newRow("4") << 4 << "Imax in A:"
                       << "I" << false << true << false << true << "Lastintervall in Sekunden:";
    QTest::newRow("5") << 5 << ""
                       << "-" << false << false << true << false << "Speicherintervall in Sekunden:";
}

void TstMainForm::modeLayout()
{
    QFETCH(int, mode);
    QFETCH(QString, label);
    QFETCH(QString, setPoint);
    QFETCH(bool, maxI);
    QFETCH(bool, maxP);
    QFETCH(bool, sollstrom);
    QFETCH(bool, send);
    QFETCH(QString, intervalLabel);
    TMainFixture f;
    TMainForm& m = *f.form;
    // A value other than 110 set beforehand shows whether the mode keeps the power limit or resets
    // it: 50 survives where the field stays visible, and 110 comes back where it is hidden.
    m.MaxPEdit->setValue(50);
    TMainFixture::choose(m.TestmodusComboBox, mode);
    QCOMPARE(m.TestparameterLabel->text(), label);
    QCOMPARE(!m.TestparameterIEdit->isHidden(), setPoint == "I");
    QCOMPARE(!m.TestparameterPEdit->isHidden(), setPoint == "P");
    QCOMPARE(!m.TestparameterREdit->isHidden(), setPoint == "R");
    QCOMPARE(!m.MaxIEdit->isHidden(), maxI);
    QCOMPARE(!m.MaxPEdit->isHidden(), maxP);
    QCOMPARE(m.MaxPEdit->value(), maxP ? 50 : 110);
    QCOMPARE(!m.SollstromSpinEdit->isHidden(), sollstrom);
    // The changed mark is set in all rows, yet modes 0 and 5 keep the button disabled: a pending
    // edit alone is not enough to allow sending.
    QCOMPARE(m.SendParameterButton->isEnabled(), send);
    QCOMPARE(m.SpeicherintervallLabel->text(), intervalLabel);
    QCOMPARE(m.SpeicherzeitLabel->isHidden(), mode == 4);
    QVERIFY(m.ParameterChanged());
}

// Leaving a mode must not leave current flowing. The steps cover entering the electronic load,
// leaving it with a set point, changing between other modes, and leaving it with the port closed.
void TstMainForm::modeChangeSwitchesLoadOff()
{
    TMainFixture f;
    TMainForm& m = *f.form;
    TMainFixture::choose(m.TestmodusComboBox, 5);
    QCOMPARE(f.port.events.size(), 0); // selecting the electronic load leaves the load alone
    m.SollstromSpinEdit->setValue(1.0);
    f.port.forget();
    TMainFixture::choose(m.TestmodusComboBox, 1);
    // load 0 from the layout; resetting the current set point sends it again
    QCOMPARE(f.port.events.first(), QByteArray::fromHex("244900002a"));
    QCOMPARE(m.SollstromSpinEdit->value(), 0.0);
    f.port.forget();
    TMainFixture::choose(m.TestmodusComboBox, 2);
    // The set point is already 0 here, so resetting it changes nothing and only the frame from the
    // layout is sent.
    QCOMPARE(f.port.events, QList<QByteArray>{QByteArray::fromHex("244900002a")});
    // port closed: only the set point is reset
    TMainFixture::choose(m.TestmodusComboBox, 5);
    m.SollstromSpinEdit->setValue(2.0);
    f.port.close();
    f.port.forget();
    TMainFixture::choose(m.TestmodusComboBox, 1);
    QCOMPARE(f.port.events.size(), 0);
    QCOMPARE(m.SollstromSpinEdit->value(), 0.0);
}

// The counter shows the bytes still free out of 31, counted in UTF-8: nine letters plus "ä" with
// two bytes make 11, leaving 20.
void TstMainForm::counterAndDurations()
{
    TMainFixture f;
    TMainForm& m = *f.form;
    QCOMPARE(m.TestZeichenLabel->text(), QStringLiteral("31"));
    m.TestNameEdit->setText(QString(30, 'a'));
    QCOMPARE(m.TestZeichenLabel->text(), QStringLiteral("1"));
    m.TestNameEdit->setText(QStringLiteral("abcdefghiä"));
    QCOMPARE(m.TestZeichenLabel->text(), QStringLiteral("20"));
    // the field holds no more than the tester stores: the counter never goes below 0
    m.TestNameEdit->clear();
    QTest::keyClicks(m.TestNameEdit, QString(40, 'x'));
    QCOMPARE(m.TestNameEdit->text().size(), 31);
    QCOMPARE(m.TestZeichenLabel->text(), QStringLiteral("0"));
    m.TestNameEdit->clear();
    for (int i = 0; i < 20; ++i) {
        // The event carries "ä" as its text and so passes through the field's input check like
        // typing. Fifteen of them take 30 bytes; the sixteenth would need 32 and is refused,
        // leaving 1 free.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Adiaeresis, Qt::NoModifier, QStringLiteral("ä"));
        QApplication::sendEvent(m.TestNameEdit, &press);
    }
    QCOMPARE(m.TestNameEdit->text(), QString(15, QChar(0xE4)));
    QCOMPARE(m.TestZeichenLabel->text(), QStringLiteral("1"));

    const QList<QPair<int, QString>> durations{{0, "unbegrenzt"}, {1, "0h 1m"}, {1092, "18h 12m"}};
    for (const auto& [minutes, text] : durations) {
        // A spin box sends no change signal when it is given the value it already has. Moving it
        // to another value first makes sure the label is really rewritten.
        m.TestDauerSpinEdit->setValue(minutes == 0 ? 5 : 0);
        m.TestDauerSpinEdit->setValue(minutes);
        QCOMPARE(m.TestlaufzeitLabel->text(), text);
    }
    // The tester counts the duration in seconds. 1092 * 60 = 65520 still fits in 16 bits, 1093 *
    // 60 = 65580 does not, so the control stops at 1092.
    m.TestDauerSpinEdit->setValue(2880); // clamped by the control, never wrapped on the wire
    QCOMPARE(m.TestDauerSpinEdit->value(), 1092);
    m.IntervallSpinEdit->setValue(10);
    // 1d 21h 25m is 163500 s, which at 10 s per value means 16350 stored values.
    QCOMPARE(m.SpeicherzeitLabel->text(), QStringLiteral("1d 21h 25m"));
}

void TstMainForm::everyEditMarksChanged()
{
    TMainFixture f;
    TMainForm& m = *f.form;
    // A new entry needs a value different from the one in the fixture's block, since setting a
    // control to what it already shows sends no signal. Edits to controls hidden in the current
    // mode count as well.
    const QList<std::function<void()>> edits{
        [&] { m.TestNameEdit->setText("n"); },
        [&] { TMainFixture::choose(m.BatterietypComboBox, 2); },
        [&] { m.ZellenzahlEdit->setValue(3); },
        [&] { m.KapazitaetEdit->setValue(500); },
        [&] { m.EntladespannungEdit->setValue(1234); },
        [&] { TMainFixture::choose(m.TestmodusComboBox, 3); },
        [&] { m.TestparameterIEdit->setValue(2.0); },
        [&] { m.TestparameterPEdit->setValue(20); },
        [&] { m.TestparameterREdit->setValue(20); },
        [&] { m.MaxPEdit->setValue(20); },
        [&] { m.MaxIEdit->setValue(2.0); },
        [&] { m.IntervallSpinEdit->setValue(3); },
        [&] { m.TestDauerSpinEdit->setValue(7); },
    };
    for (int i = 0; i < edits.size(); ++i) {
        // Reading again before each edit clears the mark and restores the tester's values, so an
        // entry cannot pass because of the one before it. The index in the message names the entry
        // that failed.
        m.ReadParameters();
        QVERIFY(!m.ParameterChanged());
        edits[i]();
        QVERIFY2(m.ParameterChanged(), qPrintable(QString::number(i)));
    }
}

// Starting needs a stored mode from the tester, no unsent edit and a live voltage not below the
// end voltage. Equal voltages, 3000 against 3000, still allow it.
void TstMainForm::startEnabling_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("liveMv");
    QTest::addColumn<int>("endMv");
    QTest::addColumn<bool>("pending");
    QTest::addColumn<bool>("enabled");
    QTest::newRow("ready") << 1 << 3600 << 3000 << false << true;
    QTest::newRow("voltage below end") << 1 << 2900 << 3000 << false << false;
    QTest::newRow("voltage equal end") << 1 << 3000 << 3000 << false << true;
    QTest::newRow("pending edit") << 1 << 3600 << 3000 << true << false;
    QTest::newRow("no mode") << 0 << 3600 << 3000 << false << false;
    QTest::newRow("electronic load") << 5 << 3600 << 3000 << false << false;
}

void TstMainForm::startEnabling()
{
    QFETCH(int, mode);
    QFETCH(int, liveMv);
    QFETCH(int, endMv);
    QFETCH(bool, pending);
    QFETCH(bool, enabled);
    TMainFixture f;
    TMainForm& m = *f.form;
    // What the tester holds, read into the editor (which clears the changed mark) ...
    f.block.Testmodus = uint8_t(mode);
    f.block.Entladespannung = uint16_t(endMv);
    m.ReadParameters();
    QCOMPARE(m.TestmodusComboBox->currentIndex(), mode);
    // ... and maybe an edit not sent yet.
    if (pending)
        m.KapazitaetEdit->setValue(m.KapazitaetEdit->value() + 100);
    QCOMPARE(m.ParameterChanged(), pending);
    f.live.Spannung = uint16_t(liveMv);
    f.tick();
    QCOMPARE(m.StartTestButton->isEnabled(), enabled);
    QVERIFY(!m.StopTestButton->isEnabled());
    QVERIFY(m.ReadMesswerteButton->isEnabled());
    QCOMPARE(m.StatusText(0), QStringLiteral("Bereit..."));
    QVERIFY(!m.TestLED->isRed());
    QVERIFY(m.TestLED->isLit());
}

// One question always precedes a start, because the stored measurements are overwritten. A second
// comes before it when the end voltage is below the recommendation.
void TstMainForm::startQuestions()
{
    TMainFixture f;
    TMainForm& m = *f.form;
    m.ReadParameters();
    const int recommended = int(m.MinEntladespannung());
    m.EntladespannungEdit->setValue(recommended + 500);
    f.port.forget();
    f.dialogs.answers = {false};
    // Called directly rather than through the button, because the edit above is unsent and would
    // keep the button disabled.
    m.StartTestButtonClick();
    QCOMPARE(f.dialogs.questions, QStringList{"In LT604 gespeicherte\r\nMesswerte überschreiben?"});
    QCOMPARE(f.port.events.size(), 0);
    m.StartTestButtonClick();
    QCOMPARE(f.port.events, (QList<QByteArray>{Clear, "$s*"}));
    // below the recommendation: one more question first, "Nein" ends it
    f.port.forget();
    f.dialogs.questions.clear();
    m.EntladespannungEdit->setValue(recommended - 500);
    f.dialogs.answers = {false};
    m.StartTestButtonClick();
    // A single question shows the order: the warning about the low end voltage is asked first, and
    // refusing it means the other one never appears.
    QCOMPARE(f.dialogs.questions.size(), 1);
    QVERIFY(f.dialogs.questions[0].startsWith(QStringLiteral("Entladeschlussspannung liegt\r\nunterhalb")));
    QCOMPARE(f.port.events.size(), 0);
    f.dialogs.answers = {true, true};
    m.StartTestButtonClick();
    QCOMPARE(f.port.events, (QList<QByteArray>{Clear, "$s*"}));
}

// Stopping is "$S*" and starting is "$s*"; the two commands differ only in upper and lower case,
// so the exact comparison matters.
void TstMainForm::stopQuestion()
{
    TMainFixture f;
    f.dialogs.answers = {false, true};
    f.form->StopTestButtonClick();
    QCOMPARE(f.port.events.size(), 0);
    f.form->StopTestButtonClick();
    QCOMPARE(f.dialogs.questions.last(), QStringLiteral("Laufenden Test wirklich\r\nabbrechen?"));
    QCOMPARE(f.port.events, (QList<QByteArray>{Clear, "$S*"}));
}

// The running state is taken from the live time: 12 s means a test is running, 0 means it has
// ended. While it runs, only stopping is offered and the parameter group is locked.
void TstMainForm::runningState()
{
    TMainFixture f;
    TMainForm& m = *f.form;
    m.ReadParameters();
    f.live.Zeit = 12;
    f.tick();
    QCOMPARE(m.StatusText(0), QStringLiteral("Test läuft..."));
    // The mode name and the 4000 mV come from the parameters read at the start of the test.
    QCOMPARE(m.StatusText(1), QStringLiteral("konstanter Strom - Entladeschlussspannung = 4000mV"));
    QVERIFY(m.TestLED->isRed());
    QVERIFY(m.StopTestButton->isEnabled());
    QVERIFY(!m.StartTestButton->isEnabled());
    QVERIFY(!m.ReadMesswerteButton->isEnabled());
    QVERIFY(!m.SendParameterButton->isEnabled());
    QVERIFY(!m.TestParameterGroupBox->isEnabled());
    QVERIFY(!m.SetupToolButton->isEnabled());
    // the tester falls silent: still running as far as the window knows
    f.silent = true;
    f.tick();
    QCOMPARE(m.StatusText(0), QStringLiteral("Test läuft..."));
    // the test ended by itself
    f.silent = false;
    f.live.Zeit = 0;
    f.tick();
    QCOMPARE(m.StatusText(0), QStringLiteral("Bereit..."));
    QVERIFY(!m.TestLED->isRed());
    QVERIFY(m.TestParameterGroupBox->isEnabled());
}

// A change of the set point goes out at once, with no question and no send button: 1.25 A is 1250
// mA, 0x04e2.
void TstMainForm::electronicLoadCurrent()
{
    TMainFixture f;
    TMainForm& m = *f.form;
    TMainFixture::choose(m.TestmodusComboBox, 5);
    // The name must not be empty, or the tick below would read the parameters and replace mode 5
    // with the mode stored in the tester.
    m.TestNameEdit->setText("x");
    f.port.forget();
    m.SollstromSpinEdit->setValue(1.25);
    QCOMPARE(f.port.events, QList<QByteArray>{QByteArray::fromHex("244904e22a")});
    QVERIFY(m.ParameterChanged());
    f.tick();
    QVERIFY(!m.StartTestButton->isEnabled());
    QVERIFY(!m.SendParameterButton->isEnabled());
}

// While the tester does not answer, the commands return before asking anything and before sending.
// A question here would ask the user to confirm something that cannot be carried out.
void TstMainForm::commandsNeedAnsweringTester()
{
    TMainFixture f;
    TMainForm& m = *f.form;
    f.setResponding(false);
    f.port.forget();
    m.StartTestButtonClick();
    m.StopTestButtonClick();
    m.SendParameterButtonClick();
    m.ReadParameterButtonClick();
    m.SollstromSpinEdit->setValue(3.0);
    m.SetupToolButtonClick();
    QCOMPARE(f.port.events.size(), 0);
    QVERIFY(f.dialogs.questions.isEmpty());
    QVERIFY(!m.ComGroupBox->isHidden());
}

// Both limits are checked: a failure during an open report adds none, and one after it has closed
// does.
void TstMainForm::repeatedFailureReportedOnce()
{
    // A tick that fails again while its report is open (ticks run inside the message box)
    // gives one box, not a stack of them; after it is closed the next failure is shown again.
    TMainFixture f;
    f.port.failWrite = true;
    int nested = 0;
    auto tick = [&] { RunGuarded(f.form.get(), f.dialogs, [&] { f.tick(); }); };
    f.dialogs.onReport = [&](const QString&) {
        // The limit ends the recursion if nested failures are ever reported: the ticks would then
        // stop at four reports instead of overflowing the stack. As it should be, the nested tick
        // adds none and the count stays at 1.
        if (nested++ < 3)
            tick();
    };
    tick();
    QCOMPARE(f.dialogs.reports.size(), 1);
    tick();
    QCOMPARE(f.dialogs.reports.size(), 2);
}

// Provides main() with a QApplication, which the widgets need. The moc output is included below
// because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TstMainForm)
#include "tst_mainform.moc"
