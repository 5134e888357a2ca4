// Every control of every window can be read through Qt's accessibility: a name for each
// control a user operates or reads, the shown text for the custom displays.
#include "app/shell.h"
#include "calibration/kalibform.h"
#include "evaluation/formeinlesen.h"
#include "files/messwertform.h"
#include "mainwindow/aboutform.h"
#include "mainwindow/mainform.h"
#include "mainwindow/stationsform.h"
#include "session/session.h"
#include "tests/support/fakedialogs.h"
#include "tests/support/fakeport.h"
#include "tests/support/windowsrig.h"
#include "widgets/displaywidgets.h"
#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

// Checks that the windows can be worked by keyboard and read through Qt's accessibility layer.
// Each test builds its own TWindowsRig and takes the windows from its shell, except the one for
// the displays, which creates those widgets alone. The reading tests ask a widget's
// QAccessibleInterface, so they see the text that assistive software gets. The tests that send
// keys show the window and wait until it is active, because QApplication::focusWidget() is null
// without an active window. Several searches also check how much they found, so that a search
// without results cannot pass.
class TstAccessibility : public QObject {
    Q_OBJECT
private slots:
    void everyControlHasAName();
    void displaysExposeWhatTheyShow();
    void labelsAndWindowsExposeWhatTheyShow();
    void keyboardStartsInTheEditor();
    void toolbarReachedByKeyboard();
    void reviewWindowClosesOnEscape();
    void calibrationTabSkipsReadOnlyFields();
    void disabledEndVoltageLooksDisabled();
    void mnemonicsAreUnique();
};

namespace {
// A widget without an interface yields an empty string, so callers count it as nameless.
QString accessibleName(QWidget* w)
{
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(w);
    return iface ? iface->text(QAccessible::Name) : QString();
}

// Picks the widgets that need a name of their own: what a user presses, types in or chooses from,
// and the custom displays a user reads. Group boxes and plain labels are left out.
bool operable(QWidget* w)
{
    // spin boxes and combo boxes own inner line edits: the outer control carries the name
    if (qobject_cast<QLineEdit*>(w) &&
        (qobject_cast<QAbstractSpinBox*>(w->parentWidget()) || qobject_cast<QComboBox*>(w->parentWidget())))
        return false;
    return qobject_cast<QAbstractButton*>(w) || qobject_cast<QLineEdit*>(w) || qobject_cast<QAbstractSpinBox*>(w) ||
           qobject_cast<QComboBox*>(w) || qobject_cast<QPlainTextEdit*>(w) || qobject_cast<TLedDisplay*>(w) ||
           qobject_cast<TBarMeter*>(w) || qobject_cast<TLamp*>(w);
}
} // namespace

void TstAccessibility::everyControlHasAName()
{
    TWindowsRig rig;
    TAppShell& shell = rig.shell;
    const QList<QWidget*> windows{shell.MainForm,     shell.MesswertForm, shell.KalibForm,
                                  shell.FormEinlesen, shell.About_Form,   shell.StationsForm};
    QStringList nameless;
    int checked = 0;
    for (QWidget* window : windows) {
        for (QWidget* w : window->findChildren<QWidget*>()) {
            if (!operable(w) || w->objectName().startsWith(QLatin1String("qt_")))
                continue;
            ++checked;
            if (accessibleName(w).trimmed().isEmpty())
                nameless << QStringLiteral("%1 in %2")
                                .arg(QString::fromLatin1(w->metaObject()->className()),
                                     QString::fromLatin1(window->metaObject()->className()));
        }
    }
    QVERIFY(checked > 60);
    QVERIFY2(nameless.isEmpty(), qPrintable(nameless.join(QStringLiteral(", "))));
}

void TstAccessibility::displaysExposeWhatTheyShow()
{
    TLedDisplay led(7, QStringLiteral("  0.000V"), Qt::green);
    led.setToolTip(QStringLiteral("Klemmenspannung des Prüflings..."));
    // Called before the first query in this test: Qt keeps the interface it has created for an
    // object, so a later installation would not reach an object already queried.
    InstallDisplayAccessibility();
    led.setText(QStringLiteral(" 12.345V"));
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&led);
    QVERIFY(iface);
    QCOMPARE(iface->text(QAccessible::Name), QStringLiteral(" 12.345V"));
    QCOMPARE(iface->text(QAccessible::Description), QStringLiteral("Klemmenspannung des Prüflings..."));
    TLamp lamp;
    lamp.setRed(true);
    lamp.setLit(false);
    QCOMPARE(QAccessible::queryAccessibleInterface(&lamp)->text(QAccessible::Name), QStringLiteral("Rot, aus"));
    TBarMeter meter;
    meter.setValue(42);
    QCOMPARE(QAccessible::queryAccessibleInterface(&meter)->text(QAccessible::Name), QStringLiteral("Temp. 42 °C"));
}

void TstAccessibility::labelsAndWindowsExposeWhatTheyShow()
{
    TWindowsRig rig;
    TAppShell& shell = rig.shell;
    TMainForm& m = *shell.MainForm;
    // A label that shows a value is read as that value, with its purpose as description.
    const QList<QPair<QLabel*, QString>> labels{{m.StatusPanel[0], QStringLiteral("Teststatus")},
                                                {m.StatusPanel[2], QStringLiteral("Verbindung")},
                                                {m.TestZeichenLabel, QStringLiteral("Verbleibende Zeichen")},
                                                {m.SpeicherzeitLabel, QStringLiteral("Speicherzeit")},
                                                {m.TestlaufzeitLabel, QStringLiteral("Testlaufzeit")}};
    m.SetStatus(0, QStringLiteral("Bereit..."));
    for (const auto& [label, purpose] : labels) {
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(label);
        QVERIFY(iface);
        QCOMPARE(iface->text(QAccessible::Name), label->text());
        QVERIFY(!label->text().isEmpty());
        QCOMPARE(iface->text(QAccessible::Description), purpose);
    }
    // The calibration window's status bar is read as the hint it shows, whenever that changes.
    TKalibForm& k = *shell.KalibForm;
    QAccessibleInterface* bar = QAccessible::queryAccessibleInterface(k.StatusBar1);
    QVERIFY(bar);
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(k.U_KalibButton, &enter);
    QVERIFY(!k.StatusBar1->currentMessage().isEmpty());
    QCOMPARE(bar->text(QAccessible::Name), k.StatusBar1->currentMessage());
    QCOMPARE(bar->text(QAccessible::Description), QStringLiteral("Statuszeile"));
    QApplication::sendEvent(k.I_KalibResetButton, &enter);
    QCOMPARE(bar->text(QAccessible::Name), QStringLiteral("Kalibrierparameter für Strommessung zurücksetzen..."));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&k, &leave);
    QCOMPARE(bar->text(QAccessible::Name), QString());
    // Every top-level window is a window (or dialog) with its caption.
    const QList<QWidget*> windows{shell.MainForm,     shell.MesswertForm, shell.KalibForm,
                                  shell.FormEinlesen, shell.About_Form,   shell.StationsForm};
    for (QWidget* w : windows) {
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(w);
        QVERIFY(iface);
        QVERIFY2(iface->role() == QAccessible::Window || iface->role() == QAccessible::Dialog,
                 w->metaObject()->className());
        QCOMPARE(iface->text(QAccessible::Name), w->windowTitle());
    }
}

void TstAccessibility::keyboardStartsInTheEditor()
{
    // The first focus is not on a toolbar button: a stray Space right after start-up must not
    // end the program; the toolbar comes later in the Tab chain and has shortcuts.
    TWindowsRig rig;
    TAppShell& shell = rig.shell;
    TMainForm& m = *shell.MainForm;
    m.show();
    QVERIFY(QTest::qWaitForWindowActive(&m));
    QWidget* focus = QApplication::focusWidget();
    QVERIFY(focus);
    QVERIFY2(!qobject_cast<QToolButton*>(focus), focus->metaObject()->className());
    QTest::keyClick(focus, Qt::Key_Space);
    QVERIFY(m.isVisible());
    // Tab walks the parameter group in reading order, from the name field on.
    m.TestNameEdit->setFocus();
    const QList<QWidget*> order{m.TestNameEdit,   m.BatterietypComboBox, m.ZellenzahlEdit,   m.NominalspannungEdit,
                                m.KapazitaetEdit, m.EntladespannungEdit, m.TestmodusComboBox};
    // Starts at 1 because the name field, entry 0, already has the focus; the first Tab must
    // therefore reach the type box.
    for (int i = 1; i < order.size(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget* now = QApplication::focusWidget();
        // The focus may sit in a child of the control, such as the line edit inside a spin box, so
        // an ancestor match counts as well. The message is the index of the failed step.
        QVERIFY2(now == order[i] || order[i]->isAncestorOf(now), qPrintable(QString::number(i)));
    }
}

void TstAccessibility::toolbarReachedByKeyboard()
{
    TWindowsRig rig;
    TMainForm& m = *rig.shell.MainForm;
    m.show();
    QVERIFY(QTest::qWaitForWindowActive(&m));
    // Every toolbar button is in the Tab chain: Shift+Tab from the name field reaches one.
    QList<QToolButton*> buttons = m.ToolBar->findChildren<QToolButton*>();
    buttons.removeIf([](QToolButton* b) { return b->accessibleName().isEmpty(); }); // the bar's own overflow button
    QVERIFY(buttons.size() >= 7);
    // Qt::TabFocus admits the Tab key but not the mouse, so clicking a toolbar button leaves the
    // focus where the user was typing.
    for (QToolButton* b : buttons)
        QCOMPARE(b->focusPolicy(), Qt::TabFocus);
    m.TestNameEdit->setFocus();
    QWidget* reached = nullptr;
    // The chain is a ring, so the limit of 40 steps ends the search if no button is in it.
    for (int i = 0; i < 40 && !reached; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ShiftModifier);
        if (auto* b = qobject_cast<QToolButton*>(QApplication::focusWidget()); b && buttons.contains(b))
            reached = b;
    }
    QVERIFY2(reached, "no toolbar button in the Tab chain");
    // Each button has a shortcut of its own that clicks it, named in its tooltip. The window's
    // own handlers are taken off the buttons, so that a click here opens and ends nothing.
    for (QToolButton* b : buttons) {
        // Removes only the button's connections whose receiver is the main window; those from the
        // actions to the buttons stay, and the spies are made later.
        QObject::disconnect(b, nullptr, &m, nullptr);
        // A click does nothing on a disabled button, so each is enabled whatever the current state
        // of the form.
        b->setEnabled(true);
    }
    QSet<QKeySequence> seen;
    for (QToolButton* b : buttons) {
        QAction* own = nullptr;
        for (QAction* a : m.actions()) {
            // A new spy for each action, so a click counted here can only come from the trigger
            // that follows.
            QSignalSpy clicked(b, &QToolButton::clicked);
            a->trigger();
            if (clicked.count() > 0) {
                own = a;
                break;
            }
        }
        QVERIFY2(own, qPrintable(b->accessibleName()));
        QVERIFY2(!own->shortcut().isEmpty(), qPrintable(b->accessibleName()));
        // Qt runs neither of two actions that share a key sequence but reports it as ambiguous, so
        // each shortcut may occur only once.
        QVERIFY2(!seen.contains(own->shortcut()), qPrintable(own->shortcut().toString()));
        seen.insert(own->shortcut());
        QVERIFY2(b->toolTip().contains(own->shortcut().toString(QKeySequence::NativeText)), qPrintable(b->toolTip()));
    }
    // And the keys themselves reach them: Ctrl+D for the chart.
    QSignalSpy chart(m.ChartToolButton, &QToolButton::clicked);
    // Triggering an action skips the key handling, so the keys are sent to the window once as
    // well.
    QTest::keyClick(&m, Qt::Key_D, Qt::ControlModifier);
    QCOMPARE(chart.count(), 1);
}

void TstAccessibility::reviewWindowClosesOnEscape()
{
    TWindowsRig rig;
    TMesswertForm& review = *rig.shell.MesswertForm;
    review.show();
    QVERIFY(QTest::qWaitForWindowActive(&review));
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &review, Qt::Key_Escape);
    QVERIFY(!review.isVisible());
}

void TstAccessibility::calibrationTabSkipsReadOnlyFields()
{
    TWindowsRig rig;
    TKalibForm& k = *rig.shell.KalibForm;
    k.show();
    QVERIFY(QTest::qWaitForWindowActive(&k));
    QWidget* start = QApplication::focusWidget();
    QVERIFY(start);
    QSet<QWidget*> visited;
    for (int i = 0; i < 60; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget* now = QApplication::focusWidget();
        QVERIFY(now);
        visited.insert(now);
        if (auto* edit = qobject_cast<QLineEdit*>(now))
            QVERIFY2(!edit->isReadOnly(), qPrintable(edit->accessibleName()));
    }
    // If Tab were stuck on one widget, the set would hold a single entry and the loop would have
    // proved nothing.
    QVERIFY(visited.size() >= 4);
    // The read-only fields are there and readable all the same.
    int readOnly = 0;
    for (QLineEdit* e : k.findChildren<QLineEdit*>())
        readOnly += e->isReadOnly() && !accessibleName(e).isEmpty();
    QVERIFY(readOnly >= 2);
    k.reject();
}

void TstAccessibility::disabledEndVoltageLooksDisabled()
{
    TWindowsRig rig;
    TMainForm& m = *rig.shell.MainForm;
    QSpinBox* edit = m.EntladespannungEdit;
    // QApplication::palette gives the default colours for this widget class, without what the form
    // has set on the widget itself, and so serves as the reference.
    const QPalette desktop = QApplication::palette(edit);
    for (const int value : {0, 3000}) { // below the minimum (yellow) and a usual value
        m.TestParameterGroupBox->setEnabled(true);
        edit->setValue(value);
        QVERIFY(edit->font().bold());
        // Disabling the group box disables the spin box inside it. The bold font and the warning
        // colour must then give way to the ordinary disabled look, for a low value as well as for
        // 3000.
        m.TestParameterGroupBox->setEnabled(false); // as during a test
        QVERIFY(!edit->isEnabled());
        QVERIFY(!edit->font().bold());
        QCOMPARE(edit->palette().color(QPalette::Disabled, QPalette::Base),
                 desktop.color(QPalette::Disabled, QPalette::Base));
        QCOMPARE(edit->palette().color(QPalette::Disabled, QPalette::Text),
                 desktop.color(QPalette::Disabled, QPalette::Text));
    }
    m.TestParameterGroupBox->setEnabled(true);
    QVERIFY(edit->font().bold());
}

void TstAccessibility::mnemonicsAreUnique()
{
    // Within a window (and within a menu) one letter reaches one control.
    TWindowsRig rig;
    TAppShell& shell = rig.shell;
    auto mnemonic = [](const QString& text) {
        const qsizetype at = text.indexOf(QLatin1Char('&'));
        return at >= 0 && at + 1 < text.size() ? text.at(at + 1).toLower() : QChar();
    };
    int found = 0;
    auto checkUnique = [&](const QStringList& texts, const QString& where) {
        QHash<QChar, QString> seen;
        for (const QString& text : texts) {
            const QChar key = mnemonic(text);
            if (key.isNull())
                continue;
            ++found;
            QVERIFY2(!seen.contains(key),
                     qPrintable(where + QStringLiteral(": ") + seen.value(key) + QStringLiteral(" / ") + text));
            seen.insert(key, text);
        }
    };
    const QList<QWidget*> windows{shell.MainForm,     shell.MesswertForm, shell.KalibForm,
                                  shell.FormEinlesen, shell.About_Form,   shell.StationsForm};
    for (QWidget* window : windows) {
        QStringList texts;
        for (QAbstractButton* b : window->findChildren<QAbstractButton*>())
            texts << b->text();
        for (QLabel* l : window->findChildren<QLabel*>())
            if (l->buddy())
                texts << l->text();
        checkUnique(texts, QString::fromLatin1(window->metaObject()->className()));
        for (QMenu* menu : window->findChildren<QMenu*>()) {
            QStringList items;
            for (QAction* a : menu->actions())
                items << a->text();
            checkUnique(items, menu->title());
        }
    }
    QVERIFY(found >= 7); // the comparison button, its menu and the Ri choice
}

QTEST_MAIN(TstAccessibility)
#include "tst_accessibility.moc"
