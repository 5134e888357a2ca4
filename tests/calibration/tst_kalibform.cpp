// The calibration window on the in-memory port: what each button sends, the enabling of the
// load steps, the mirror of the live readings, the preparation and the closing.
#include "app/shell.h"
#include "calibration/calibsteps.h"
#include "calibration/kalibform.h"
#include "device/parameterblock.h"
#include "device/protocol.h"
#include "mainwindow/mainform.h"
#include "tests/calibration/calibbench.h"
#include <QAccessible>
#include <QApplication>
#include <QEnterEvent>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <memory>

namespace {
// The tests compare questions as whole strings, so the wording and the \r\n must match the
// window's text exactly.
const QString Q1000 = QStringLiteral("Multimeter auf großen\r\nMessbereich geschaltet?");
const QString QReset = QStringLiteral("Kalibrierdaten auf\r\nDefaultwerte zurücksetzen?");

// Builds the expected frame for a load step; load(0) is the one that switches the load off.
QByteArray load(uint32_t mA)
{
    return Protocol::LoadCurrentFrame(mA);
}

// Counts the activations of a window.
class TActivationCounter : public QObject {
public:
    int count = 0;
    // Returns false for every event, so the watched window still handles them all and behaves as
    // it would without the counter.
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::WindowActivate)
            ++count;
        return false;
    }
};

} // namespace

// Each test drives the real window on a bench of its own, made by init() and dropped by cleanup().
// The usual pattern is to call open(), queue an answer in dialogs.answers, empty the port's record
// with forget(), click, and then compare port.events with the exact list of frames. The forget()
// has to come right before the action, or frames from opening the window and from polling would be
// counted too.
class TstKalibForm : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void controls();
    void openingThroughToolbar();
    void preparationWithoutReading();
    void notEnoughDataRightAfterOpening();
    void calibrationFrames_data();
    void calibrationFrames();
    void currentCalibration();
    void mirrorBands_data();
    void mirrorBands();
    void mirrorWhileHidden();
    void answer1000No();
    void stepByToggleAction();
    void leadGroupEnabling();
    void dialogClosingDoesNotPrepareAgain();
    void silentTesterSendsNothing();
    void closingReturnsToZero_data();
    void closingReturnsToZero();
    void fullReset();
    void statusBarHint_data();
    void statusBarHint();

private:
    void open(); // opens the window as the main window does, without blocking
    void confirm1000();
    std::unique_ptr<TBench> b;
};

void TstKalibForm::init()
{
    b = std::make_unique<TBench>();
    // This reading reaches the voltage field although the window is still hidden, and the
    // preparation at opening takes its preset of 12000 from there.
    b->poll(0, 12000); // a reading of the voltage before the window opens
    b->port.forget();
}

void TstKalibForm::cleanup()
{
    // A test that fails halfway returns early and may leave the window open; it is closed here
    // while the bench still exists. The check of b covers an init() that did not get as far as
    // creating it.
    if (b && b->kalib->isVisible())
        b->kalib->done(QDialog::Rejected);
    b.reset();
}

void TstKalibForm::open()
{
    // QDialog::open() shows the window modally but returns at once, where exec() would block the
    // test. The QVERIFY below only leaves this helper when it fails; the calling test goes on.
    b->kalib->open();
    QVERIFY(QTest::qWaitForWindowExposed(b->kalib));
}

void TstKalibForm::confirm1000()
{
    // The question is asked and answered inside click(), so the answer must be queued beforehand.
    b->dialogs.answers << true;
    b->kalib->I1000Button->click();
}

// ------------------------------------------------------------------ design

void TstKalibForm::controls()
{
    TKalibForm* k = b->kalib;
    QCOMPARE(k->windowTitle(), QStringLiteral("Kalibrierung"));
    QVERIFY(k->isModal());
    QCOMPARE(k->U_GroupBox->title(), QStringLiteral("Spannungsmessung"));
    QCOMPARE(k->I_GroupBox->title(), QStringLiteral("Strommessung"));
    QCOMPARE(k->R_GroupBox->title(), QStringLiteral("Leitungswiderstand"));
    QCOMPARE(k->DefaultGroupBox->title(), QStringLiteral("Parameter-Reset"));
    // This is the state before any opening: the 0-mA step is selected and the lead group, which
    // needs 1000 mA, is locked.
    QVERIFY(!k->R_GroupBox->isEnabled());
    QVERIFY(k->I0Button->isChecked());

    struct Spin {
        QSpinBox* box;
        int min, max, value;
    };
    // Each row gives minimum, maximum and initial value. The two current fields accept only a
    // range around their nominal step, while the voltage fields take the full 16 bits that a frame
    // can carry.
    for (const Spin& s : {Spin{k->U_IstwertEdit, 0, 65535, 0}, Spin{k->I_Istwert200Edit, 100, 400, 200},
                          Spin{k->I_Istwert1000Edit, 900, 1200, 1000}, Spin{k->UR_IstwertEdit, 0, 65535, 0}}) {
        QCOMPARE(s.box->minimum(), s.min);
        QCOMPARE(s.box->maximum(), s.max);
        QCOMPARE(s.box->value(), s.value);
    }
    struct Button {
        QPushButton* button;
        const char* text;
        const char* hint;
        bool bold;
    };
    for (const Button& t :
         {Button{k->U_KalibButton, "Kalibriere U", "Kalibrierparameter für Spannungsmessung berechnen...", false},
          Button{k->U_KalibResetButton, "Reset", "Kalibrierparameter für Spannungsmessung zurücksetzen...", false},
          Button{k->I0Button, "0mA", "", false}, Button{k->I200Button, "200mA", "", false},
          Button{k->I1000Button, "1000mA", "", false}, Button{k->I_KalibButton, "Kalibriere I", "", false},
          Button{k->I_KalibResetButton, "Reset", "Kalibrierparameter für Strommessung zurücksetzen...", false},
          Button{k->I_KalibButton1, "Kalibriere R", "Kalibrierparameter für Leitungswiderstand berechnen...", false},
          Button{k->I_KalibResetButton1, "Reset", "Kalibrierparameter für Leitungswiderstand zurücksetzen...", false},
          Button{k->ResetParameterButton, "Reset", "Testparameter und Kalibrierdaten auf Defaultwerte zurücksetzen...",
                 true},
          Button{k->ExitKalibButton, "Fertig", "", true}}) {
        QCOMPARE(t.button->text(), QString::fromUtf8(t.text));
        QCOMPARE(t.button->toolTip(), QString::fromUtf8(t.hint));
        QCOMPARE(t.button->accessibleDescription(), QString::fromUtf8(t.hint));
        QCOMPARE(t.button->font().bold(), t.bold);
        // Qt turns autoDefault on for push buttons in a dialog, and Enter in a spin box could then
        // press one of them, for instance a reset.
        QVERIFY(!t.button->autoDefault());
    }
    // The hint for the current measurement sits on the group box, since its step buttons and
    // "Kalibriere I" have none of their own; statusBarHint() relies on that.
    QCOMPARE(k->I_GroupBox->toolTip(), QStringLiteral("Kalibrierparameter für Strommessung berechnen..."));
    for (QLineEdit* e : {k->U_MesswertEdit, k->I_OffsetEdit, k->I200_MesswertEdit, k->I200_MesswertRawEdit,
                         k->I1000_MesswertEdit, k->I1000_MesswertRawEdit, k->UR_MesswertEdit})
        QVERIFY2(e->isReadOnly(), qPrintable(e->objectName()));
    QVERIFY(k->U_MesswertEdit->font().bold());
    QVERIFY(k->UR_MesswertEdit->font().bold());
    QCOMPARE(k->Memo1->toPlainText(), Kalib::ResetExplanationLines().join(QLatin1Char('\n')));
    QVERIFY(k->Memo1->isReadOnly());

    // Every control can be told apart by its accessible name.
    QStringList names;
    for (QWidget* w : k->findChildren<QWidget*>()) {
        // A spin box contains a line edit of its own. It is left out by looking at its parent,
        // because it is part of a control already counted.
        const bool control = qobject_cast<QAbstractButton*>(w) || qobject_cast<QAbstractSpinBox*>(w) ||
                             qobject_cast<QGroupBox*>(w) || qobject_cast<QTextEdit*>(w) ||
                             (qobject_cast<QLineEdit*>(w) && !qobject_cast<QAbstractSpinBox*>(w->parentWidget()));
        if (!control)
            continue;
        QVERIFY2(!w->accessibleName().isEmpty(), qPrintable(w->objectName()));
        // Four buttons carry the same text "Reset", so their visible text cannot tell them apart.
        QVERIFY2(!names.contains(w->accessibleName()), qPrintable(w->accessibleName()));
        names << w->accessibleName();
    }
    // 11 buttons, 4 spin boxes, 4 group boxes, 7 read-only fields and the memo. A new control
    // changes this sum.
    QCOMPARE(names.size(), 27);
}

// ------------------------------------------------------------------ opening

void TstKalibForm::openingThroughToolbar()
{
    TKalibForm* k = b->kalib;
    // Deliberately wrong presets: the preparation has to replace both with the measured 12000.
    k->U_IstwertEdit->setValue(1);
    k->UR_IstwertEdit->setValue(2);
    bool shown = false;
    QList<QByteArray> whileOpen;
    int ist = -1, istR = -1;
    // Must be queued before the toolbar click, which blocks; the timer then fires in the event
    // loop of the modal window. Values are copied out and checked later, as the window has to be
    // closed in any case for the test to go on.
    QTimer::singleShot(0, k, [&] {
        shown = k->isVisible() && k->isModal();
        // Copied before "Fertig" is clicked, so that the frames of opening and of closing can be
        // told apart.
        whileOpen = b->port.events;
        ist = k->U_IstwertEdit->value();
        istR = k->UR_IstwertEdit->value();
        k->ExitKalibButton->click();
    });
    b->main->SetupToolButtonClick(); // blocks until "Fertig"
    QVERIFY(shown);
    QCOMPARE(ist, 12000);
    QCOMPARE(istR, 12000);
    QVERIFY(!k->isVisible());
    // The main window switches the load off, the preparation runs the 0-mA step, "Fertig" too.
    QCOMPARE(whileOpen, (QList<QByteArray>{load(0), load(0)}));
    QCOMPARE(b->port.events, (QList<QByteArray>{load(0), load(0), load(0)}));
}

void TstKalibForm::preparationWithoutReading()
{
    // No reading yet: the fields keep their values, the 0-mA step runs, nothing is reported.
    b->kalib->U_MesswertEdit->clear();
    // 77 differs from both the initial 0 and the earlier reading of 12000, so a preset from either
    // source would be noticed.
    b->kalib->U_IstwertEdit->setValue(77);
    open();
    QVERIFY(b->dialogs.reports.isEmpty());
    QCOMPARE(b->kalib->U_IstwertEdit->value(), 77);
    QCOMPARE(b->port.events, QList<QByteArray>{load(0)});
}

void TstKalibForm::notEnoughDataRightAfterOpening()
{
    TKalibForm* k = b->kalib;
    open();
    // 300 mA fills the 200-mA pair and 800 mA the 1000-mA pair. The bench derives the raw value as
    // current * 4 + 12, which gives 3212 for 800 mA.
    b->poll(300);
    b->poll(800);
    k->ExitKalibButton->click();
    b->poll(0); // while closed: offset and the 200-mA pair are emptied, the 1000-mA pair stays
    QCOMPARE(k->I1000_MesswertRawEdit->text(), QStringLiteral("3212"));

    open();
    b->port.forget();
    // The 200-mA fields are empty, so the error has to come before the question and nothing may be
    // sent.
    k->I_KalibButton->click();
    QCOMPARE(b->dialogs.errors, QStringList{QStringLiteral("Fehler!|Nicht genug Daten!")});
    QVERIFY(b->dialogs.questions.isEmpty());
    QVERIFY(b->port.events.isEmpty());

    // A reading at 200 mA since the opening completes the data; the old 1000-mA pair counts.
    b->poll(200);
    b->port.forget();
    // The frame combines the spin boxes' entries with the raw readings: 200 and 1000 are the
    // presets, 812 is 200 * 4 + 12, and 3212 is left from the first opening.
    k->I_KalibButton->click();
    QCOMPARE(b->dialogs.errors.size(), 1);
    QCOMPARE(b->dialogs.questions, QStringList{QStringLiteral("Stromkalibrierung\r\ndurchführen?")});
    QCOMPARE(b->port.events, QList<QByteArray>{Protocol::CurrentCalibFrame(200, 812, 1000, 3212)});
}

// ------------------------------------------------------------------ frames

void TstKalibForm::calibrationFrames_data()
{
    // The lead group is enabled only in the 1000-mA step, so its two buttons cannot be clicked
    // without it. "Reset I" is tried in both states, as it must not depend on the step.
    QTest::addColumn<bool>("at1000"); // confirm the 1000-mA step first
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("field"); // spin box that takes `value`, or empty
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("question");
    QTest::addColumn<QByteArray>("frame");
    QTest::newRow("Kalibriere U 12000 mV")
        << false << "U_KalibButton"
        << "U_IstwertEdit" << 12000 << "Spannungskalibrierung\r\ndurchführen?" << QByteArray::fromHex("24752EE02A");
    QTest::newRow("Kalibriere U 65535 mV")
        << false << "U_KalibButton"
        << "U_IstwertEdit" << 65535 << "Spannungskalibrierung\r\ndurchführen?" << QByteArray::fromHex("2475FFFF2A");
    QTest::newRow("Kalibriere R 11500 mV")
        << true << "I_KalibButton1"
        << "UR_IstwertEdit" << 11500 << "Leitungswiderstand\r\nbestimmen?" << QByteArray::fromHex("246C2CEC2A");
    QTest::newRow("Reset U") << false << "U_KalibResetButton"
                             << "" << 0 << QReset << QByteArray::fromHex("247500002A");
    QTest::newRow("Reset I") << false << "I_KalibResetButton"
                             << "" << 0 << QReset << QByteArray::fromHex("246900000000000000002A");
    QTest::newRow("Reset I at 1000 mA") << true << "I_KalibResetButton"
                                        << "" << 0 << QReset << QByteArray::fromHex("246900000000000000002A");
    QTest::newRow("Reset R") << true << "I_KalibResetButton1"
                             << "" << 0 << QReset << QByteArray::fromHex("246C00002A");
}

void TstKalibForm::calibrationFrames()
{
    QFETCH(bool, at1000);
    QFETCH(QString, button);
    QFETCH(QString, field);
    QFETCH(int, value);
    QFETCH(QString, question);
    QFETCH(QByteArray, frame);
    open();
    if (at1000)
        confirm1000();
    if (!field.isEmpty())
        b->kalib->findChild<QSpinBox*>(field)->setValue(value);
    auto* pushButton = b->kalib->findChild<QPushButton*>(button);
    // Clicking a disabled button does nothing, and the "Nein" part below would then pass its port
    // check for the wrong reason.
    QVERIFY(pushButton && pushButton->isEnabled() && pushButton->isVisibleTo(b->kalib));

    // "Nein" sends nothing.
    b->port.forget();
    // confirm1000() may have left its own question in the list.
    b->dialogs.questions.clear();
    b->dialogs.answers << false;
    pushButton->click();
    QCOMPARE(b->dialogs.questions, QStringList{question});
    QVERIFY(b->port.events.isEmpty());

    // "Ja" sends the frame, without clearing the buffers first.
    b->dialogs.answers << true;
    pushButton->click();
    QCOMPARE(b->port.events, QList<QByteArray>{frame});
    // Two framing bytes at the start and one at the end: four 16-bit values make 11 bytes, a
    // single one makes 5.
    QCOMPARE(frame.size(), frame.at(1) == 'i' ? 11 : 5);
    QVERIFY(b->dialogs.errors.isEmpty());
}

void TstKalibForm::currentCalibration()
{
    TKalibForm* k = b->kalib;
    open();
    b->poll(0, 12000, 12, 12);
    k->I200Button->click();
    QVERIFY(k->I_Istwert200Edit->isEnabled());
    // A current of 198 lands in the 200-mA band together with its raw value 1234. The 205 entered
    // next stands for what the multimeter shows.
    b->poll(198, 11990, 1234);
    k->I_Istwert200Edit->setValue(205);
    confirm1000();
    QVERIFY(k->I_Istwert1000Edit->isEnabled());
    b->poll(1003, 11950, 6020);
    k->I_Istwert1000Edit->setValue(1010);
    b->port.forget();
    b->dialogs.answers << true;
    k->I_KalibButton->click();
    QCOMPARE(b->dialogs.questions, (QStringList{Q1000, QStringLiteral("Stromkalibrierung\r\ndurchführen?")}));
    // The frame holds 205, 1234, 1010 and 6020. The displayed currents 198 and 1003 do not go into
    // it, only the entered values and the raw readings.
    QCOMPARE(b->port.events, QList<QByteArray>{QByteArray::fromHex("246900CD04D203F217842A")});
    // After sending, both entries go back to their nominal values.
    QCOMPARE(k->I_Istwert200Edit->value(), 200);
    QCOMPARE(k->I_Istwert1000Edit->value(), 1000);
}

// ------------------------------------------------------------------ mirror

void TstKalibForm::mirrorBands_data()
{
    QTest::addColumn<int>("strom");
    QTest::addColumn<bool>("fills200");
    QTest::addColumn<bool>("fills1000");
    QTest::newRow("100 mA: neither") << 100 << false << false;
    QTest::newRow("300 mA: 200-mA step") << 300 << true << false;
    QTest::newRow("500 mA: 200-mA step") << 500 << true << false;
    QTest::newRow("501 mA: 1000-mA step") << 501 << false << true;
}

void TstKalibForm::mirrorBands()
{
    QFETCH(int, strom);
    QFETCH(bool, fills200);
    QFETCH(bool, fills1000);
    TKalibForm* k = b->kalib;
    open();
    // The marker text makes three outcomes distinguishable: a field left alone still shows it, a
    // filled one shows a number and a cleared one is empty.
    for (QLineEdit* e : {k->I200_MesswertEdit, k->I200_MesswertRawEdit, k->I1000_MesswertEdit, k->I1000_MesswertRawEdit,
                         k->I_OffsetEdit, k->UR_MesswertEdit})
        e->setText(QStringLiteral("alt"));
    b->poll(strom, 4321, 777, 9);
    const QString alt = QStringLiteral("alt");
    QCOMPARE(k->U_MesswertEdit->text(), QStringLiteral("4321"));
    QCOMPARE(k->UR_MesswertEdit->text(), QStringLiteral("4321"));
    QCOMPARE(k->I_OffsetEdit->text(), QStringLiteral("9"));
    // Only the pair of the matching band may change. At 300 mA the 200-mA pair shows 300 and 777
    // while the other keeps the marker; at 100 mA both pairs keep it.
    QCOMPARE(k->I200_MesswertEdit->text(), fills200 ? QString::number(strom) : alt);
    QCOMPARE(k->I200_MesswertRawEdit->text(), fills200 ? QStringLiteral("777") : alt);
    QCOMPARE(k->I1000_MesswertEdit->text(), fills1000 ? QString::number(strom) : alt);
    QCOMPARE(k->I1000_MesswertRawEdit->text(), fills1000 ? QStringLiteral("777") : alt);
}

void TstKalibForm::mirrorWhileHidden()
{
    TKalibForm* k = b->kalib;
    QVERIFY(!k->isVisible());
    for (QLineEdit* e : {k->I200_MesswertEdit, k->I200_MesswertRawEdit, k->I1000_MesswertEdit, k->I1000_MesswertRawEdit,
                         k->I_OffsetEdit, k->UR_MesswertEdit})
        e->setText(QStringLiteral("alt"));
    b->poll(300, 4321);
    // The voltage is mirrored even while the window is hidden, because the next opening presets
    // its entries from this field.
    QCOMPARE(k->U_MesswertEdit->text(), QStringLiteral("4321"));
    QCOMPARE(k->UR_MesswertEdit->text(), QStringLiteral("alt"));
    QVERIFY(k->I_OffsetEdit->text().isEmpty());
    // 300 mA would fill this pair in an open window; while hidden, the pair is emptied instead, so
    // that a calibration needs a fresh reading.
    QVERIFY(k->I200_MesswertEdit->text().isEmpty());
    QVERIFY(k->I200_MesswertRawEdit->text().isEmpty());
    // The 1000-mA pair is neither filled nor emptied while hidden;
    // notEnoughDataRightAfterOpening() builds on this.
    QCOMPARE(k->I1000_MesswertEdit->text(), QStringLiteral("alt"));
    QCOMPARE(k->I1000_MesswertRawEdit->text(), QStringLiteral("alt"));
}

// ------------------------------------------------------------------ load steps

void TstKalibForm::answer1000No()
{
    TKalibForm* k = b->kalib;
    open();
    k->I200Button->click();
    b->port.forget();
    b->dialogs.answers << false;
    // The click itself already checks the 1000-mA button, so a "Nein" has to move the check back
    // to 200 mA without sending that step's load frame again.
    k->I1000Button->click();
    QCOMPARE(b->dialogs.questions, QStringList{Q1000});
    QVERIFY(b->port.events.isEmpty());
    QVERIFY(k->I200Button->isChecked());
    QVERIFY(!k->I1000Button->isChecked());
    QVERIFY(k->I_Istwert200Edit->isEnabled());
    QVERIFY(!k->I_Istwert1000Edit->isEnabled());
    // The enabling must still be that of the 200-mA step, where both the voltage and the lead
    // group are locked.
    QVERIFY(!k->U_GroupBox->isEnabled());
    QVERIFY(!k->R_GroupBox->isEnabled());
}

void TstKalibForm::stepByToggleAction()
{
    // A screen reader's "toggle" action checks the button without a click: the step runs all
    // the same; the window's own re-checking of a step sends nothing.
    TKalibForm* k = b->kalib;
    open();
    b->port.forget();
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(k->I200Button);
    QVERIFY(iface && iface->actionInterface());
    iface->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    QVERIFY(k->I200Button->isChecked());
    // Exactly one frame: the step must run for the changed check state, but not a second time.
    QCOMPARE(b->port.events, QList<QByteArray>{load(200)});
    QVERIFY(k->I_Istwert200Edit->isEnabled());
    b->port.forget();
    b->dialogs.answers << false; // "Nein" to the 1000-mA question: back to 200 mA, nothing sent
    iface = QAccessible::queryAccessibleInterface(k->I1000Button);
    iface->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    QVERIFY(k->I200Button->isChecked());
    QVERIFY(b->port.events.isEmpty());
}

void TstKalibForm::leadGroupEnabling()
{
    TKalibForm* k = b->kalib;
    QGroupBox* r = k->R_GroupBox;
    open();
    QVERIFY(!r->isEnabled());
    k->I200Button->click();
    QVERIFY(!r->isEnabled());
    // A refused 1000-mA step must not unlock the lead group, not even for the time after the
    // question.
    b->dialogs.answers << false;
    k->I1000Button->click();
    QVERIFY(!r->isEnabled());
    confirm1000();
    QVERIFY(r->isEnabled());
    QVERIFY(!k->U_GroupBox->isEnabled());
    QVERIFY(k->I1000Button->isChecked());
    k->I0Button->click();
    QVERIFY(!r->isEnabled());
    QVERIFY(k->U_GroupBox->isEnabled());
    confirm1000();
    k->I200Button->click();
    QVERIFY(!r->isEnabled());
    confirm1000();
    // With the tester answering, closing runs the 0-mA step, which locks the group again.
    k->ExitKalibButton->click();
    QVERIFY(!r->isEnabled());

    // Left enabled by a closing while the tester was silent: a new opening disables it.
    open();
    confirm1000();
    b->setResponding(false);
    k->ExitKalibButton->click();
    // The 0-mA step does not run for a silent tester, so the enabling stays as it was at 1000 mA.
    QVERIFY(r->isEnabled());
    b->setResponding(true);
    open();
    // The preparation runs the 0-mA step again, and that brings the check, the enabling and the
    // load back in line.
    QVERIFY(!r->isEnabled());
    QVERIFY(k->I0Button->isChecked());
    QCOMPARE(b->port.events.last(), load(0));
}

void TstKalibForm::dialogClosingDoesNotPrepareAgain()
{
    TKalibForm* k = b->kalib;
    open();
    k->activateWindow();
    // Waits until the window is active before the filter goes on, so that the activation from
    // opening is not counted.
    QVERIFY(QTest::qWaitForWindowActive(k));
    TActivationCounter counter;
    k->installEventFilter(&counter);
    // A real window of ours opens over the calibration window and closes again, as a
    // question dialog does; the calibration window becomes active again.
    b->dialogs.onAsk = [k](const QString&) {
        QDialog box(k);
        box.show();
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        box.activateWindow();
        QTRY_VERIFY(QApplication::activeWindow() == &box);
        box.close();
        // Activation is requested explicitly and waited for, so the question returns only after
        // the calibration window has had its activation event.
        k->activateWindow();
        QTRY_VERIFY(QApplication::activeWindow() == k);
    };

    k->U_IstwertEdit->setValue(12345);
    b->port.forget();
    k->U_KalibButton->click();
    // Without a counted activation the checks below would prove nothing.
    QVERIFY(counter.count >= 1);
    // If each activation prepared the window again, the entry would fall back to the measured
    // 12000 and a 0-mA frame would appear on the port.
    QCOMPARE(k->U_IstwertEdit->value(), 12345);
    QCOMPARE(b->port.events, QList<QByteArray>{Protocol::VoltageCalibFrame(12345)});

    const int before = counter.count;
    b->port.forget();
    k->I1000Button->click();
    QVERIFY(counter.count > before);
    QCOMPARE(b->port.events, QList<QByteArray>{load(1000)});
    // A repeated preparation would have returned to the 0-mA step here and locked the lead group.
    QVERIFY(k->R_GroupBox->isEnabled());
    QVERIFY(k->I1000Button->isChecked());

    k->UR_IstwertEdit->setValue(11111);
    b->port.forget();
    k->I_KalibButton1->click();
    QCOMPARE(k->UR_IstwertEdit->value(), 11111);
    QCOMPARE(b->port.events, QList<QByteArray>{Protocol::LeadResistanceFrame(11111)});
    k->removeEventFilter(&counter);
}

void TstKalibForm::silentTesterSendsNothing()
{
    TKalibForm* k = b->kalib;
    open();
    // Starts from a state other than 0 mA, so that an unwanted change of the enabling would be
    // visible at the end.
    confirm1000(); // lead group and 1000-mA field enabled
    // With all readings present, missing data cannot be the reason why the current calibration
    // sends nothing.
    for (QLineEdit* e : {k->I_OffsetEdit, k->I200_MesswertEdit, k->I200_MesswertRawEdit, k->I1000_MesswertEdit,
                         k->I1000_MesswertRawEdit})
        e->setText(QStringLiteral("1"));
    b->setResponding(false);
    b->port.forget();
    b->sleeper.sleeps.clear();
    b->dialogs.questions.clear();
    // Any question that did come up would be answered with "Ja", so a frame could not be held back
    // by a refusal.
    b->dialogs.defaultAnswer = true;

    using Handler = void (TKalibForm::*)();
    // The handlers are called directly because the voltage group is locked at 1000 mA and a click
    // on its buttons would not reach them. The loop over the buttons afterwards covers the normal
    // way through click().
    const Handler handlers[] = {&TKalibForm::I0ButtonClick,
                                &TKalibForm::I200ButtonClick,
                                &TKalibForm::I1000ButtonClick,
                                &TKalibForm::U_KalibButtonClick,
                                &TKalibForm::I_KalibButtonClick,
                                &TKalibForm::I_KalibButton1Click,
                                &TKalibForm::U_KalibResetButtonClick,
                                &TKalibForm::I_KalibResetButtonClick,
                                &TKalibForm::I_KalibResetButton1Click,
                                &TKalibForm::ResetParameterButtonClick};
    for (Handler h : handlers)
        (k->*h)();
    // "Fertig" is left out, since it would close the window before the checks.
    for (QPushButton* button : k->findChildren<QPushButton*>())
        if (button != k->ExitKalibButton)
            button->click();
    QVERIFY(b->port.events.isEmpty());
    QVERIFY(b->dialogs.questions.isEmpty());
    QVERIFY(b->dialogs.errors.isEmpty());
    QVERIFY(b->sleeper.sleeps.isEmpty());
    // Nothing enabled or disabled.
    QVERIFY(k->R_GroupBox->isEnabled());
    QVERIFY(k->I_Istwert1000Edit->isEnabled());
    QVERIFY(!k->U_GroupBox->isEnabled());

    // "Fertig" still closes.
    k->ExitKalibButton->click();
    QVERIFY(!k->isVisible());
    // The selection returns to 0 mA even though no frame can be sent.
    QVERIFY(k->I0Button->isChecked());
    QVERIFY(b->port.events.isEmpty());
}

void TstKalibForm::closingReturnsToZero_data()
{
    QTest::addColumn<int>("how");
    QTest::newRow("Fertig") << 0;
    QTest::newRow("title bar") << 1;
    QTest::newRow("Escape") << 2;
}

void TstKalibForm::closingReturnsToZero()
{
    QFETCH(int, how);
    TKalibForm* k = b->kalib;
    open();
    confirm1000();
    b->port.forget();
    switch (how) {
    case 0:
        k->ExitKalibButton->click();
        break;
    case 1:
        k->close();
        break;
    default:
        // Qt turns Escape in a dialog into reject(), without any button being involved, so the
        // load has to be switched off on this way too.
        QTest::keyClick(k, Qt::Key_Escape);
        break;
    }
    QVERIFY(!k->isVisible());
    QCOMPARE(k->result(), int(QDialog::Rejected));
    // One frame exactly: the load must go off on each of the three ways, but not be switched
    // twice.
    QCOMPARE(b->port.events, QList<QByteArray>{load(0)});
    QVERIFY(k->I0Button->isChecked());
    QVERIFY(!k->R_GroupBox->isEnabled());
    QVERIFY(k->U_GroupBox->isEnabled());
}

void TstKalibForm::fullReset()
{
    TKalibForm* k = b->kalib;
    open();
    b->block = TParameterBlock::Defaults();
    // Name and cell count mark the block that the tester returns to the read, so that they can be
    // recognised in the main window afterwards.
    b->block.setName(QStringLiteral("Standard"));
    b->block.Zellen = 6;
    QList<int> eventsAtSleep;
    b->sleeper.sleeps.clear();
    // Records how many port events had happened at the start of each wait, which ties the waits to
    // the frames.
    b->sleeper.hook = [&](int) { eventsAtSleep << int(b->port.events.size()); };

    b->port.forget();
    b->dialogs.answers << false;
    k->ResetParameterButton->click();
    QCOMPARE(b->dialogs.questions.last(),
             QStringLiteral("Testparamter und Kalibrierdaten\r\nauf Default-Werte zurücksetzen?"));
    QVERIFY(b->port.events.isEmpty());

    b->dialogs.answers << true;
    k->ResetParameterButton->click();
    // The tester is read back right after the reset, and the buffers are cleared before each of
    // the two exchanges.
    QCOMPARE(b->port.events, (QList<QByteArray>{"CLEAR", "$R*", "CLEAR", "$r*"}));
    QCOMPARE(b->sleeper.sleeps, (QList<int>{500, 250}));
    QCOMPARE(eventsAtSleep, (QList<int>{2, 4})); // the 500 ms come after "$R*" and before the read
    // The values come from the read after the reset, so the main window shows what the tester
    // holds now.
    QCOMPARE(b->main->TestNameEdit->text(), QStringLiteral("Standard"));
    QCOMPARE(b->main->ZellenzahlEdit->value(), 6);
}

// ------------------------------------------------------------------ hints

void TstKalibForm::statusBarHint_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("hint");
    QTest::newRow("own hint") << "U_KalibButton"
                              << "Kalibrierparameter für Spannungsmessung berechnen...";
    QTest::newRow("parameter reset") << "ResetParameterButton"
                                     << "Testparameter und Kalibrierdaten auf Defaultwerte zurücksetzen...";
    // The button has no hint of its own, so the search has to go on to the group box around it.
    QTest::newRow("group hint") << "I0Button"
                                << "Kalibrierparameter für Strommessung berechnen...";
    QTest::newRow("group hint in a spin box") << "I_Istwert200Edit"
                                              << "Kalibrierparameter für Strommessung berechnen...";
    // Neither the field nor its group has a hint, so the old message must be cleared rather than
    // left standing.
    QTest::newRow("no hint") << "U_IstwertEdit"
                             << "";
    QTest::newRow("Fertig") << "ExitKalibButton"
                            << "";
}

void TstKalibForm::statusBarHint()
{
    QFETCH(QString, control);
    QFETCH(QString, hint);
    TKalibForm* k = b->kalib;
    open();
    // An old message shows whether the event changed anything, above all in the rows that expect
    // an empty text.
    k->StatusBar1->showMessage(QStringLiteral("vorher"));
    auto* w = k->findChild<QWidget*>(control);
    QVERIFY(w);
    // The pointer enters the innermost widget (a spin box's own edit field, for instance).
    QWidget* target = w;
    // With a real pointer the inner line edit gets the event, so the hint has to be found from
    // there by way of the spin box.
    if (auto* spin = qobject_cast<QAbstractSpinBox*>(w))
        target = spin->findChild<QLineEdit*>();
    QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
    // sendEvent() delivers the event directly and at once, so the test does not depend on where
    // the real pointer is.
    QApplication::sendEvent(target, &enter);
    QCOMPARE(k->StatusBar1->currentMessage(), hint);

    // Leaving a control of the current group shows the group's hint, else nothing.
    k->StatusBar1->showMessage(QStringLiteral("vorher"));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(w, &leave);
    // The expected text starts from the parent, as the control itself no longer counts once the
    // pointer has left it.
    QCOMPARE(k->StatusBar1->currentMessage(), TKalibForm::HintOf(w->parentWidget()));
}

QTEST_MAIN(TstKalibForm)
#include "tst_kalibform.moc"
