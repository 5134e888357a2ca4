// Calibration window: layout, the load steps, the calibration and reset frames, and the
// mirror of the tester's live readings.
#include "calibration/kalibform.h"
#include "core/errors.h"
#include "device/protocol.h"
#include "session/session.h"
#include "widgets/dialogs.h"
#include "widgets/formhelpers.h"
#include <QButtonGroup>
#include <QEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QSpinBox>
#include <QStatusBar>
#include <QTextEdit>
#include <QTextOption>
#include <utility>

using Kalib::TLoadStep;

namespace {
// Shared by the voltage, current and lead resistance resets; the full parameter reset asks a
// question of its own.
const QString CalibrationResetQuestion = QStringLiteral("Kalibrierdaten auf\r\nDefaultwerte zurücksetzen?");

QLabel* makeLabel(QWidget* parent, const QString& text, int x, int y, int w, bool bold = false)
{
    return MakeLabel(parent, text, x, y, w, 21, bold);
}

// A read-only field for a number the tester reports, on the button face.
QLineEdit* makeDisplay(QWidget* parent, int x, int y, int w, const QString& name, bool bold = false)
{
    // The parent owns the field and deletes it, as with the other controls made by these helpers.
    auto* e = new QLineEdit(parent);
    e->setGeometry(x, y, w, 22);
    MakeReadOnlyField(e);
    e->setFocusPolicy(Qt::ClickFocus); // read only: Tab goes on to the next field that takes input
    if (bold)
        SetBold(e);
    Describe(e, name);
    return e;
}

QSpinBox* makeSpin(QWidget* parent, int x, int y, int w, int min, int max, int value, const QString& name)
{
    auto* s = new QSpinBox(parent);
    s->setGeometry(x, y, w, 22);
    // The range must come before the value, because a spin box clamps to its current range. With
    // the default 0 to 99, a value of 1000 would be cut to 99 and then lifted to 900 by the range
    // 900 to 1200.
    s->setRange(min, max);
    s->setValue(value);
    Describe(s, name);
    return s;
}

QPushButton* makeButton(QWidget* parent, const QString& text, int x, int y, int w, const QString& name,
                        const QString& hint = QString(), bool bold = false)
{
    auto* b = new QPushButton(text, parent);
    b->setGeometry(x, y, w, 26);
    // Enter in a number field must not press a button of the window.
    b->setAutoDefault(false);
    b->setDefault(false);
    if (bold)
        SetBold(b);
    Describe(b, name, hint);
    return b;
}
} // namespace

TKalibForm::TKalibForm(TTesterSession& session, TDialogs& dialogs, QWidget* parent)
    : QDialog(parent), FSession(session), FDialogs(dialogs)
{
    SetupModalWindow(this, QStringLiteral("Kalibrierung"));
    // The controls must exist before handlers are connected to them, and before the event filters
    // go in, since those reach only the children present at that moment.
    BuildControls();
    ConnectHandlers();
    InstallHintTracking();
    FormCreate();
}

// ------------------------------------------------------------------ layout

void TKalibForm::BuildControls()
{
    // Left column: voltage, current, lead resistance. Right column: parameter reset, "Fertig".
    const int editX = 120, editW = 72, buttonX = 216, buttonW = 104;

    auto* u = U_GroupBox = new QGroupBox(QStringLiteral("Spannungsmessung"), this);
    u->setGeometry(8, 6, 330, 88);
    u->setAccessibleName(QStringLiteral("Spannungsmessung"));
    makeLabel(u, QStringLiteral("Ist-Wert:"), 10, 24, 90);
    // The range also limits what FormActivate can put in here from the measured voltage.
    U_IstwertEdit = makeSpin(u, editX, 24, editW, 0, 65535, 0, QStringLiteral("Ist-Wert der Spannung in mV"));
    makeLabel(u, QStringLiteral("mV"), editX + editW + 4, 24, 20);
    makeLabel(u, QStringLiteral("Messwert:"), 10, 54, 90);
    U_MesswertEdit = makeDisplay(u, editX, 54, editW, QStringLiteral("Messwert der Spannung in mV"), true);
    U_KalibButton = makeButton(u, QStringLiteral("Kalibriere U"), buttonX, 22, buttonW, QStringLiteral("Kalibriere U"),
                               QStringLiteral("Kalibrierparameter für Spannungsmessung berechnen..."));
    U_KalibResetButton =
        makeButton(u, QStringLiteral("Reset"), buttonX, 52, buttonW, QStringLiteral("Reset der Spannungskalibrierung"),
                   QStringLiteral("Kalibrierparameter für Spannungsmessung zurücksetzen..."));

    auto* i = I_GroupBox = new QGroupBox(QStringLiteral("Strommessung"), this);
    i->setGeometry(8, 98, 330, 170);
    Describe(i, QStringLiteral("Strommessung"), QStringLiteral("Kalibrierparameter für Strommessung berechnen..."));
    // Each load step sits in front of the row that it fills.
    const int stepX = 10, stepW = 64, col1 = 84, col2 = 162, col3 = 240, colW = 72;
    I0Button = makeButton(i, QStringLiteral("0mA"), stepX, 22, stepW, QStringLiteral("Laststufe 0 mA"));
    // Right-aligned so that the text ends next to the offset field, which stands in the third
    // column.
    makeLabel(i, QStringLiteral("Offset:"), col2, 24, colW)->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    I_OffsetEdit = makeDisplay(i, col3, 24, 36, QStringLiteral("Offset der Strommessung"));
    I_OffsetEdit->setMaxLength(3);
    makeLabel(i, QStringLiteral("Ist-Wert:"), col1, 52, colW);
    makeLabel(i, QStringLiteral("Messwert:"), col2, 52, colW, true);
    makeLabel(i, QStringLiteral("Rohwert:"), col3, 52, colW);
    I200Button = makeButton(i, QStringLiteral("200mA"), stepX, 72, stepW, QStringLiteral("Laststufe 200 mA"));
    // The limits of this field and of the 1000-mA one keep the actual values of a calibration at
    // 100 to 400 and 900 to 1200, so a calibration can never send the zeros that mean a reset.
    I_Istwert200Edit = makeSpin(i, col1, 74, colW, 100, 400, 200, QStringLiteral("Ist-Wert des Stroms bei 200 mA"));
    I200_MesswertEdit = makeDisplay(i, col2, 74, colW, QStringLiteral("Messwert des Stroms bei 200 mA"));
    I200_MesswertRawEdit = makeDisplay(i, col3, 74, colW, QStringLiteral("Rohwert des Stroms bei 200 mA"));
    I1000Button = makeButton(i, QStringLiteral("1000mA"), stepX, 102, stepW, QStringLiteral("Laststufe 1000 mA"));
    I_Istwert1000Edit =
        makeSpin(i, col1, 104, colW, 900, 1200, 1000, QStringLiteral("Ist-Wert des Stroms bei 1000 mA"));
    I1000_MesswertEdit = makeDisplay(i, col2, 104, colW, QStringLiteral("Messwert des Stroms bei 1000 mA"));
    I1000_MesswertRawEdit = makeDisplay(i, col3, 104, colW, QStringLiteral("Rohwert des Stroms bei 1000 mA"));
    I_KalibButton = makeButton(i, QStringLiteral("Kalibriere I"), col1, 136, buttonW, QStringLiteral("Kalibriere I"));
    I_KalibResetButton =
        makeButton(i, QStringLiteral("Reset"), buttonX, 136, buttonW, QStringLiteral("Reset der Stromkalibrierung"),
                   QStringLiteral("Kalibrierparameter für Strommessung zurücksetzen..."));
    I_StepGroup = new QButtonGroup(this);
    // Exclusive means that checking one step unchecks the former one, so one change of step gives
    // two toggles. The handler in ConnectHandlers has to tell them apart.
    I_StepGroup->setExclusive(true);
    for (QPushButton* b : {I0Button, I200Button, I1000Button}) {
        b->setCheckable(true);
        I_StepGroup->addButton(b);
    }
    // The starting state matches the 0-mA row of the step table, together with the disabled lead
    // resistance group further down. It is set before any handler is connected, so building the
    // window requests no load.
    I0Button->setChecked(true);
    I_Istwert200Edit->setEnabled(false);
    I_Istwert1000Edit->setEnabled(false);

    auto* r = R_GroupBox = new QGroupBox(QStringLiteral("Leitungswiderstand"), this);
    r->setGeometry(8, 272, 330, 88);
    r->setAccessibleName(QStringLiteral("Leitungswiderstand"));
    {
        // The label runs from 8 to 120, exactly where the field begins, so the long word gets a
        // smaller font to fit into its 112 pixels.
        QLabel* l = makeLabel(r, QStringLiteral("Klemmenspannung:"), 8, 24, 112);
        QFont small = l->font();
        small.setPixelSize(10);
        l->setFont(small);
    }
    UR_IstwertEdit = makeSpin(r, editX, 24, editW, 0, 65535, 0, QStringLiteral("Klemmenspannung in mV"));
    makeLabel(r, QStringLiteral("mV"), editX + editW + 4, 24, 20);
    makeLabel(r, QStringLiteral("Messwert:"), 10, 54, 90);
    UR_MesswertEdit = makeDisplay(r, editX, 54, editW, QStringLiteral("Messwert der Klemmenspannung in mV"), true);
    I_KalibButton1 = makeButton(r, QStringLiteral("Kalibriere R"), buttonX, 22, buttonW, QStringLiteral("Kalibriere R"),
                                QStringLiteral("Kalibrierparameter für Leitungswiderstand berechnen..."));
    I_KalibResetButton1 = makeButton(r, QStringLiteral("Reset"), buttonX, 52, buttonW,
                                     QStringLiteral("Reset der Leitungswiderstandskalibrierung"),
                                     QStringLiteral("Kalibrierparameter für Leitungswiderstand zurücksetzen..."));
    // Disabling the group also disables the fields and both buttons in it; ApplyStep enables it
    // for the 1000-mA step.
    r->setEnabled(false);

    auto* d = DefaultGroupBox = new QGroupBox(QStringLiteral("Parameter-Reset"), this);
    d->setGeometry(346, 6, 178, 318);
    d->setAccessibleName(QStringLiteral("Parameter-Reset"));
    Memo1 = new QTextEdit(d);
    Memo1->setGeometry(6, 20, 166, 254);
    Memo1->setReadOnly(true);
    Memo1->setFrameStyle(QFrame::NoFrame);
    // Without wrapping and without scroll bars the text has to fit as it is: 18 lines in a height
    // of 254 leave about 14 pixels for each. Longer lines or more of them need a larger field.
    Memo1->setLineWrapMode(QTextEdit::NoWrap);
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Memo1->document()->setDocumentMargin(0);
    Memo1->document()->setDefaultTextOption(QTextOption(Qt::AlignHCenter));
    {
        // This is a copy of the palette, so the new colours take effect only through setPalette.
        QPalette pal = Memo1->palette();
        // On the button face, in the button text's colour.
        pal.setColor(QPalette::Base, pal.color(QPalette::Button));
        pal.setColor(QPalette::Text, pal.color(QPalette::ButtonText));
        Memo1->setPalette(pal);
    }
    Memo1->setPlainText(Kalib::ResetExplanationLines().join(QLatin1Char('\n')));
    Describe(Memo1, QStringLiteral("Erläuterung zum Parameter-Reset"));
    ResetParameterButton = makeButton(
        d, QStringLiteral("Reset"), 33, 282, buttonW, QStringLiteral("Reset von Testparametern und Kalibrierdaten"),
        QStringLiteral("Testparameter und Kalibrierdaten auf Defaultwerte zurücksetzen..."), true);

    ExitKalibButton =
        makeButton(this, QStringLiteral("Fertig"), 379, 332, buttonW, QStringLiteral("Fertig"), QString(), true);
    // Overrides the height of 26 that makeButton gives.
    ExitKalibButton->setFixedHeight(28);

    StatusBar1 = new QStatusBar(this);
    StatusBar1->setSizeGripEnabled(false);
    // The bar is placed by hand, as a plain dialog has no slot for one. Its lower edge, 366 + 20 =
    // 386, and its width of 532 must match the fixed window size below.
    StatusBar1->setGeometry(0, 366, 532, 20);
    // A screen reader hears the hint the bar shows; its purpose is the description.
    StatusBar1->setAccessibleDescription(QStringLiteral("Statuszeile"));

    setFixedSize(532, 386);

    // The object names repeat the member names, so that a control can be found by name. The table
    // copies the pointers, so it has to stand after the last control is created, and a new control
    // needs its own row.
    const std::pair<QWidget*, const char*> names[] = {{U_GroupBox, "U_GroupBox"},
                                                      {U_IstwertEdit, "U_IstwertEdit"},
                                                      {U_MesswertEdit, "U_MesswertEdit"},
                                                      {U_KalibButton, "U_KalibButton"},
                                                      {U_KalibResetButton, "U_KalibResetButton"},
                                                      {I_GroupBox, "I_GroupBox"},
                                                      {I0Button, "I0Button"},
                                                      {I200Button, "I200Button"},
                                                      {I1000Button, "I1000Button"},
                                                      {I_OffsetEdit, "I_OffsetEdit"},
                                                      {I_Istwert200Edit, "I_Istwert200Edit"},
                                                      {I200_MesswertEdit, "I200_MesswertEdit"},
                                                      {I200_MesswertRawEdit, "I200_MesswertRawEdit"},
                                                      {I_Istwert1000Edit, "I_Istwert1000Edit"},
                                                      {I1000_MesswertEdit, "I1000_MesswertEdit"},
                                                      {I1000_MesswertRawEdit, "I1000_MesswertRawEdit"},
                                                      {I_KalibButton, "I_KalibButton"},
                                                      {I_KalibResetButton, "I_KalibResetButton"},
                                                      {R_GroupBox, "R_GroupBox"},
                                                      {UR_IstwertEdit, "UR_IstwertEdit"},
                                                      {UR_MesswertEdit, "UR_MesswertEdit"},
                                                      {I_KalibButton1, "I_KalibButton1"},
                                                      {I_KalibResetButton1, "I_KalibResetButton1"},
                                                      {DefaultGroupBox, "DefaultGroupBox"},
                                                      {Memo1, "Memo1"},
                                                      {ResetParameterButton, "ResetParameterButton"},
                                                      {ExitKalibButton, "ExitKalibButton"},
                                                      {StatusBar1, "StatusBar1"}};
    for (const auto& [widget, name] : names)
        widget->setObjectName(QLatin1String(name));
}

void TKalibForm::ConnectHandlers()
{
    TDialogs& dialogs = FDialogs;
    // The load steps react to the change of state, whatever made it (a click, the keyboard,
    // a screen reader's toggle action); the window's own re-checking does not count.
    connect(I_StepGroup, &QButtonGroup::buttonToggled, this, [this](QAbstractButton* button, bool checked) {
        // Going from 200 to 1000 mA toggles the 200-mA button off and the 1000-mA button on; only
        // the second may start a step. Toggles made by CheckStepButton are dropped here, which is
        // why code that wants the step applied as well calls the click method directly.
        if (!checked || FCheckingStep)
            return;
        RunGuarded(this, FDialogs, [this, button] {
            if (button == I0Button)
                I0ButtonClick();
            else if (button == I200Button)
                I200ButtonClick();
            else if (button == I1000Button)
                I1000ButtonClick();
        });
    });
    // The connection also holds while the window is hidden, so a measured voltage can be ready
    // when it opens. ShowLiveValues sorts out what a hidden window takes over.
    connect(&FSession, &TTesterSession::LiveValuesRead, this, &TKalibForm::ShowLiveValues);
    // The signal carries the new message, or an empty text when the bar is cleared, so the
    // accessible name follows what is shown.
    connect(StatusBar1, &QStatusBar::messageChanged, StatusBar1, &QWidget::setAccessibleName);
    ConnectGuarded(U_KalibButton, &QPushButton::clicked, this, dialogs, &TKalibForm::U_KalibButtonClick);
    ConnectGuarded(I_KalibButton, &QPushButton::clicked, this, dialogs, &TKalibForm::I_KalibButtonClick);
    ConnectGuarded(I_KalibButton1, &QPushButton::clicked, this, dialogs, &TKalibForm::I_KalibButton1Click);
    ConnectGuarded(U_KalibResetButton, &QPushButton::clicked, this, dialogs, &TKalibForm::U_KalibResetButtonClick);
    ConnectGuarded(I_KalibResetButton, &QPushButton::clicked, this, dialogs, &TKalibForm::I_KalibResetButtonClick);
    ConnectGuarded(I_KalibResetButton1, &QPushButton::clicked, this, dialogs, &TKalibForm::I_KalibResetButton1Click);
    ConnectGuarded(ResetParameterButton, &QPushButton::clicked, this, dialogs, &TKalibForm::ResetParameterButtonClick);
    ConnectGuarded(ExitKalibButton, &QPushButton::clicked, this, dialogs, &TKalibForm::ExitKalibButtonClick);
    // This fires for changes made by the program too, such as the value FormActivate fills in, but
    // not when the value stays the same.
    ConnectGuarded(U_IstwertEdit, &QSpinBox::valueChanged, this, dialogs, &TKalibForm::U_IstwertEditChange);
}

// The status bar shows the hint of the control under the mouse pointer.
void TKalibForm::InstallHintTracking()
{
    installEventFilter(this);
    // The search goes through all levels, so it also reaches the inner parts of compound controls
    // such as the line edit of a spin box. Widgets created later would get no hint tracking.
    const QList<QWidget*> all = findChildren<QWidget*>();
    for (QWidget* w : all)
        w->installEventFilter(this);
}

// Climbs from the widget towards its window and returns the first tooltip found, so a control
// without one shows that of its group. The window itself is still asked, but nothing beyond it. A
// null widget or a chain without tooltips gives an empty text.
QString TKalibForm::HintOf(const QWidget* widget)
{
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        if (!w->toolTip().isEmpty())
            return w->toolTip();
        if (w->isWindow())
            break;
    }
    return QString();
}

bool TKalibForm::eventFilter(QObject* watched, QEvent* event)
{
    // Only the pointer entering or leaving matters here. Both events are merely observed and still
    // go on to the base class at the end, so the controls behave as usual.
    if (event->type() == QEvent::Enter || event->type() == QEvent::Leave) {
        if (auto* w = qobject_cast<QWidget*>(watched)) {
            // Leaving a control puts the pointer back on its parent (a sibling's Enter follows);
            // leaving the window leaves no hint.
            QString hint;
            // Moving from a button to the bare area of its group first restores the group's hint
            // on Leave. Moving straight on to a neighbour replaces it again with that neighbour's
            // hint on Enter.
            if (event->type() == QEvent::Enter)
                hint = HintOf(w);
            else if (!w->isWindow())
                hint = HintOf(w->parentWidget());
            // No timeout is given, so a shown hint stays until the next Enter or Leave replaces
            // it. An empty hint has to clear the bar, or the former text would remain.
            if (hint.isEmpty())
                StatusBar1->clearMessage();
            else
                StatusBar1->showMessage(hint);
        }
    }
    return QDialog::eventFilter(watched, event);
}

// ------------------------------------------------------------------ opening and closing

void TKalibForm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Prepare once per opening. The window is activated again whenever one of its own
    // question dialogs closes; preparing then would overwrite the actual values the user
    // typed and switch the load back to 0 mA between the question and the frame.
    if (event->spontaneous() || FPrepared)
        return;
    // Set before the work starts, so that another show event arriving while FormActivate runs does
    // not prepare a second time.
    FPrepared = true;
    RunGuarded(this, FDialogs, [this] { FormActivate(); });
}

void TKalibForm::hideEvent(QHideEvent* event)
{
    QDialog::hideEvent(event);
    // A spontaneous hide comes from the window system, for instance on minimizing. The window then
    // counts as still open, and restoring it keeps the typed values and the load step. A hide by
    // the program ends the opening, so the next show prepares afresh.
    if (!event->spontaneous())
        FPrepared = false;
}

void TKalibForm::FormActivate()
{
    // Before the first live reply there is no measured voltage yet: the fields keep their values.
    if (!U_MesswertEdit->text().isEmpty()) {
        // Both actual values start from the last measured voltage, so the user only corrects the
        // difference to the multimeter. The source is U_MesswertEdit because ShowLiveValues fills
        // it even while the window is hidden, unlike UR_MesswertEdit.
        const int measured = StrToInt(U_MesswertEdit->text());
        U_IstwertEdit->setValue(measured);
        UR_IstwertEdit->setValue(measured);
    }
    // The step is applied by a direct call, since CheckStepButton suppresses the handler and a
    // button that is already checked would not toggle at all. If the tester does not respond, the
    // call changes nothing, but the button still goes to 0 mA.
    I0ButtonClick();
    CheckStepButton(TLoadStep::I0);
}

void TKalibForm::ExitKalibButtonClick()
{
    // Goes through reject so that leaving by this button also takes the load off.
    reject();
}

// Escape and the close button of the title bar end up here as well, because QDialog handles both
// through reject.
void TKalibForm::reject()
{
    // However the window is closed, the load goes back to 0 mA: a 1000-mA load must not
    // keep running once the window is gone.
    RunGuarded(this, FDialogs, [this] {
        // Checking the button only changes the display; the request for 0 mA comes from the call
        // after it.
        CheckStepButton(TLoadStep::I0);
        I0ButtonClick();
    });
    // Runs last, after the load request, and also when I0ButtonClick returned early, so a silent
    // tester does not keep the window open.
    QDialog::reject();
}

// ------------------------------------------------------------------ live readings

void TKalibForm::ShowLiveValues(const TLiveValues& live)
{
    const QString spannung = QString::number(live.Spannung);
    // Written before the visibility check on purpose: FormActivate takes this text as the starting
    // value at the next opening.
    U_MesswertEdit->setText(spannung);
    if (!isVisible()) {
        // Readings of the current steps count only while the window is open.
        I_OffsetEdit->clear();
        I200_MesswertEdit->clear();
        I200_MesswertRawEdit->clear();
        return;
    }
    UR_MesswertEdit->setText(spannung);
    // The offset is taken from every reading while the window is open, whatever the current.
    I_OffsetEdit->setText(QString::number(live.StromOffset));
    // The measured current picks the row, not the button pressed: 203 mA fills the 200-mA row, 998
    // mA the 1000-mA row. The other row keeps its last reading, and that is how the values of both
    // steps come together for I_KalibButtonClick.
    switch (Kalib::CurrentBand(live.Strom)) {
    case Kalib::TCurrentBand::Step1000:
        I1000_MesswertEdit->setText(QString::number(live.Strom));
        // Measured and raw value come from the same reading and must be written together, so that
        // the pair stays consistent.
        I1000_MesswertRawEdit->setText(QString::number(live.StromRoh));
        break;
    case Kalib::TCurrentBand::Step200:
        I200_MesswertEdit->setText(QString::number(live.Strom));
        I200_MesswertRawEdit->setText(QString::number(live.StromRoh));
        break;
    case Kalib::TCurrentBand::None:
        // At 100 mA or less, as after returning to 0 mA, both rows keep what they hold.
        break;
    }
}

// ------------------------------------------------------------------ load steps

bool TKalibForm::Responds() const
{
    // Each load step and calibration handler asks this first and, on false, returns before it
    // shows a question or requests anything from the session.
    return FSession.TesterResponds();
}

QPushButton* TKalibForm::StepButton(TLoadStep step) const
{
    switch (step) {
    case TLoadStep::I0:
        return I0Button;
    case TLoadStep::I200:
        return I200Button;
    case TLoadStep::I1000:
        return I1000Button;
    }
    // Reached only by a value outside the enum; the 0-mA button is then the fallback.
    return I0Button;
}

// Shows a step on its button without starting it. The toggle signals are emitted inside
// setChecked, so the flag has to be set around just that call.
void TKalibForm::CheckStepButton(TLoadStep step)
{
    // The former value is kept and put back instead of plain false, so a nested call does not lift
    // the suppression of the outer one too early.
    const bool before = std::exchange(FCheckingStep, true);
    StepButton(step)->setChecked(true);
    FCheckingStep = before;
}

// Brings the window and the load to one step: first the fields that may be edited there, then the
// request for the current. For I200 that means only the 200-mA actual value is open, both voltage
// groups are disabled and 200 mA is requested.
void TKalibForm::ApplyStep(TLoadStep step)
{
    const Kalib::TStepState& s = Kalib::StepState(step);
    I_Istwert200Edit->setEnabled(s.Istwert200Enabled);
    I_Istwert1000Edit->setEnabled(s.Istwert1000Enabled);
    U_GroupBox->setEnabled(s.VoltageGroupEnabled);
    R_GroupBox->setEnabled(s.LeadGroupEnabled);
    // Remembers the step last applied. I1000ButtonClick needs it to put the button back when the
    // user declines.
    FStep = step;
    // Last, so that the controls already fit the step when the new current is requested.
    FSession.RequestLoadCurrent(s.LoadCurrent);
}

void TKalibForm::I0ButtonClick()
{
    if (!Responds())
        return;
    ApplyStep(TLoadStep::I0);
}

void TKalibForm::I200ButtonClick()
{
    if (!Responds())
        return;
    ApplyStep(TLoadStep::I200);
}

void TKalibForm::I1000ButtonClick()
{
    if (!Responds())
        return;
    // Asked before ApplyStep, so 1000 mA is not requested until the user has confirmed the meter
    // range. On a no coming from 200 mA, FStep is still I200: that button is checked again, with
    // no handler run and no new request.
    if (!FDialogs.ask(this, QStringLiteral("Multimeter auf großen\r\nMessbereich geschaltet?"))) {
        // The load stays where it was, and so does the button that shows it.
        CheckStepButton(FStep);
        return;
    }
    ApplyStep(TLoadStep::I1000);
}

// ------------------------------------------------------------------ calibration frames

void TKalibForm::SendFrame(const QByteArray& frame)
{
    // The common way out for the three calibrations and their three resets; the full parameter
    // reset uses a session request of its own.
    FSession.RequestCalibrationFrame(frame);
}

void TKalibForm::U_KalibButtonClick()
{
    if (!Responds())
        return;
    if (!FDialogs.ask(this, QStringLiteral("Spannungskalibrierung\r\ndurchführen?")))
        return;
    // cleanText gives the number without prefix, suffix or surrounding spaces, which is what
    // StrToInt needs.
    SendFrame(Protocol::VoltageCalibFrame(uint32_t(StrToInt(U_IstwertEdit->cleanText()))));
}

void TKalibForm::I_KalibButtonClick()
{
    if (!Responds())
        return;
    // The calculation needs a reading from both load steps and the offset. If only the 200-mA step
    // was run since the fields were empty, the 1000-mA fields stop it here. The check also keeps
    // empty texts away from the StrToInt calls below.
    for (const QLineEdit* e :
         {I_OffsetEdit, I200_MesswertEdit, I200_MesswertRawEdit, I1000_MesswertEdit, I1000_MesswertRawEdit}) {
        if (e->text().isEmpty()) {
            FDialogs.error(this, QStringLiteral("Fehler!"), QStringLiteral("Nicht genug Daten!"));
            return;
        }
    }
    if (!FDialogs.ask(this, QStringLiteral("Stromkalibrierung\r\ndurchführen?")))
        return;
    // Read only after the question, so the frame carries what the fields hold once it is answered.
    const int ist200 = StrToInt(I_Istwert200Edit->cleanText());
    const int raw200 = StrToInt(I200_MesswertRawEdit->text());
    const int ist1000 = StrToInt(I_Istwert1000Edit->cleanText());
    const int raw1000 = StrToInt(I1000_MesswertRawEdit->text());
    // The order is actual value before raw value, and the 200-mA pair before the 1000-mA pair.
    // With 205 and 198 at the low step and 1003 and 990 at the high one, the call gets 205, 198,
    // 1003, 990.
    SendFrame(Protocol::CurrentCalibFrame(uint32_t(ist200), uint32_t(raw200), uint32_t(ist1000), uint32_t(raw1000)));
    // The typed actual values belong to the calibration just requested, so both fields go back to
    // their nominal currents. This works on disabled fields too.
    I_Istwert200Edit->setValue(200);
    I_Istwert1000Edit->setValue(1000);
}

void TKalibForm::I_KalibButton1Click()
{
    if (!Responds())
        return;
    if (!FDialogs.ask(this, QStringLiteral("Leitungswiderstand\r\nbestimmen?")))
        return;
    // The button sits in R_GroupBox, so it can be pressed only after the 1000-mA step was applied.
    // The value sent is the terminal voltage in mV, not a resistance.
    SendFrame(Protocol::LeadResistanceFrame(uint32_t(StrToInt(UR_IstwertEdit->cleanText()))));
}

void TKalibForm::U_KalibResetButtonClick()
{
    // The order matters: if the tester does not respond, the question is not asked at all.
    if (!Responds() || !FDialogs.ask(this, CalibrationResetQuestion))
        return;
    // There is no separate reset frame; the calibration frame with the value 0 serves as one.
    SendFrame(Protocol::VoltageCalibFrame(0));
}

void TKalibForm::I_KalibResetButtonClick()
{
    if (!Responds() || !FDialogs.ask(this, CalibrationResetQuestion))
        return;
    // Four zeros ask for the reset, so no readings are needed and the check for empty fields is
    // left out.
    SendFrame(Protocol::CurrentCalibFrame(0, 0, 0, 0));
}

void TKalibForm::I_KalibResetButton1Click()
{
    if (!Responds() || !FDialogs.ask(this, CalibrationResetQuestion))
        return;
    // Like the calibration beside it, this reset can be reached only at the 1000-mA step, because
    // its button is in the same group.
    SendFrame(Protocol::LeadResistanceFrame(0));
}

void TKalibForm::ResetParameterButtonClick()
{
    if (!Responds())
        return;
    // This question names the test parameters as well, because the request goes further than the
    // three calibration resets.
    if (!FDialogs.ask(this, QStringLiteral("Testparamter und Kalibrierdaten\r\nauf Default-Werte zurücksetzen?")))
        return;
    FSession.RequestFullReset();
}
