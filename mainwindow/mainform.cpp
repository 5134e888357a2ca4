// Main window: creation, layout, toolbar, activation and the end of the program.
#include "mainwindow/mainform.h"
#include "core/errors.h"
#include "core/settingsfile.h"
#include "core/tables.h"
#include "session/session.h"
#include "widgets/dialogs.h"
#include "widgets/displaywidgets.h"
#include "widgets/formhelpers.h"
#include "widgets/icons.h"
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QSpinBox>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QValidator>
#include <QWindow>
#include <algorithm>

namespace {

// Keeps a widget's text bold while it is enabled and plain while it is disabled.
class TBoldWhileEnabled : public QObject {
public:
    using QObject::QObject;
    // Only the weight changes; the family and size the widget already has are kept. The filter
    // reacts to later changes alone, so whoever installs it must call Apply once for the starting
    // state.
    static void Apply(QWidget* w)
    {
        QFont font = w->font();
        font.setBold(w->isEnabled());
        w->setFont(font);
    }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Qt sends EnabledChange after the state has flipped, so Apply reads the new value. The
        // event also arrives when a parent, such as the parameter group, is disabled and takes the
        // widget with it. Setting the font raises a FontChange and not another EnabledChange, so
        // this does not call itself again.
        if (event->type() == QEvent::EnabledChange)
            if (auto* w = qobject_cast<QWidget*>(watched))
                Apply(w);
        // The event goes on to the widget, which still has to repaint itself for the new state.
        return QObject::eventFilter(watched, event);
    }
};
QLabel* makeLabel(QWidget* parent, const QString& text, int x, int y, int w, int h = 21)
{
    return MakeLabel(parent, text, x, y, w, h);
}

void place(QWidget* w, int x, int y, int width, int height = 21)
{
    w->setGeometry(x, y, width, height);
}

QSpinBox* makeSpin(QWidget* parent, int x, int y, int w, int min, int max, int value, int step = 1)
{
    auto* s = new QSpinBox(parent);
    place(s, x, y, w);
    // The range must come before the value. A new QSpinBox runs from 0 to 99 and would cut a start
    // value of 150 down to 99.
    s->setRange(min, max);
    s->setSingleStep(step);
    s->setValue(value);
    return s;
}

// Amperes with two decimals in steps of 0.1.
QDoubleSpinBox* makeAmps(QWidget* parent, int x, int y, int w, double min, double max, double value)
{
    auto* s = new QDoubleSpinBox(parent);
    place(s, x, y, w);
    // QDoubleSpinBox rounds its limits and its value to the decimals in force, so the decimals are
    // set first, then the range, then the value.
    s->setDecimals(2);
    s->setRange(min, max);
    s->setSingleStep(0.1);
    s->setValue(value);
    return s;
}

// The tester stores at most 31 bytes of the name: the field takes no more than that.
class TNameValidator : public QValidator {
public:
    using QValidator::QValidator;
    State validate(QString& input, int&) const override
    {
        // Counts UTF-8 bytes, not characters. With 31 bytes, 15 umlauts and one plain letter fit
        // (15 * 2 + 1 = 31), while a sixteenth umlaut makes 32 and the keystroke is refused. There
        // is no Intermediate state: a short or empty name is acceptable as it stands.
        return input.toUtf8().size() <= TParameterBlock::NameSize ? Acceptable : Invalid;
    }
    void fixup(QString& input) const override
    {
        // QLineEdit calls fixup when editing ends on a text that is not acceptable. The name is
        // cut by the same byte measure that validate applies.
        input = QString::fromUtf8(Utf8Prefix(input, TParameterBlock::NameSize));
    }
};

// An LED display on a frame in its colour inside a raised bevel that carries the hint.
TLedDisplay* makeLed(QWidget* parent, int x, int y, int w, int h, int cells, const QString& text, const QColor& lit,
                     const QColor& frame, const QString& hint)
{
    // Three nested widgets: the bevel, a coloured border and the display. For 148 x 40 the border
    // gets 140 x 32 at (4, 4) and the display 136 x 28 at (2, 2) inside it, which leaves a strip
    // of the frame colour two pixels wide on all four sides. Each one is the child of the next
    // outer one, so the parent group deletes them all.
    auto* bevel = new QFrame(parent);
    bevel->setFrameStyle(QFrame::Panel | QFrame::Raised);
    bevel->setLineWidth(2);
    bevel->setGeometry(x, y, w, h);
    bevel->setToolTip(hint);
    auto* border = new QFrame(bevel);
    border->setGeometry(4, 4, w - 8, h - 8);
    // Without this a child widget does not paint its own Window colour, and the strip around the
    // display would show the bevel's background.
    border->setAutoFillBackground(true);
    QPalette pal = border->palette();
    pal.setColor(QPalette::Window, frame);
    border->setPalette(pal);
    auto* led = new TLedDisplay(cells, text, lit, border);
    led->setGeometry(2, 2, w - 12, h - 12);
    // Set on the display as well as on the bevel, because BuildMeasurementGroup reads it back from
    // the display as its accessible description.
    led->setToolTip(hint);
    return led;
}
} // namespace

// The settings file is borrowed: it must outlive this window, since the destructor still writes
// keys into it. FOwnIniFile stays empty here, so FormDestroy leaves the saving to the file's
// owner.
TMainForm::TMainForm(TTesterSession& session, TDialogs& dialogs, TSettingsFile& settings, const QString& dataDir,
                     std::function<QString(const QString&)> settingsKey, QWidget* parent)
    : QMainWindow(parent), FSession(session), FDialogs(dialogs), FIniFile(&settings),
      FSettingsKey(std::move(settingsKey)), FDataDir(dataDir)
{
    Build();
}

// Here the window owns its settings, LT604.ini in the work folder, and FormDestroy saves them.
// FIniFile has to point at the file before Build runs, because FormCreate already reads the port
// from it.
TMainForm::TMainForm(TTesterSession& session, TDialogs& dialogs, const QString& workDir, QWidget* parent)
    : QMainWindow(parent), FSession(session), FDialogs(dialogs)
{
    FOwnIniFile = std::make_unique<TSettingsFile>(QDir(workDir).filePath(QStringLiteral("LT604.ini")));
    FIniFile = FOwnIniFile.get();
    FDataDir = QDir(workDir).filePath(QStringLiteral("dat")) + QLatin1Char('/');
    Build();
    // mkpath also returns true for a folder that already exists, so the report appears just for a
    // folder that is really not there. The window stays usable after it.
    if (!QDir().mkpath(FDataDir))
        FDialogs.report(
            this,
            QStringLiteral("Der Datenordner %1 kann nicht angelegt werden.").arg(QDir::toNativeSeparators(FDataDir)));
}

void TMainForm::Build()
{
    InstallDisplayAccessibility();
    InstallWindowAccessibility();
    SetTitleTag(QString());
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    QFont f = font();
    f.setPixelSize(11);
    setFont(f);
    // The session lists the ports and opens one while the controls are built. What it reports
    // is queued to this thread and waits there for FormCreate: the building below sends no
    // posted calls.
    ConnectGuarded(&FSession, &TTesterSession::StartedUp, this, FDialogs, &TMainForm::SessionStartedUp);
    if (FSession.thread() != thread())
        RequestPortStartUp();
    BuildControls();
    setFixedSize(654, 445);
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    ConnectHandlers();
    // The keyboard starts in the editor; the toolbar comes before it in the Tab chain (Shift+Tab).
    TestNameEdit->setFocus();
    FormCreate();
}

TMainForm::~TMainForm()
{
    // The child widgets are deleted later, by the base class, so FormDestroy can still read the
    // selected mode and the window's position here.
    FormDestroy();
}

void TMainForm::NeedWindows()
{
    if (!FMesswertForm && FWindowsNeeded)
        FWindowsNeeded();
}

void TMainForm::SetWindows(TMesswertForm* messwert, TChartWindow* einlesen)
{
    FMesswertForm = messwert;
    FEinlesen = einlesen;
}

// ------------------------------------------------------------------ layout

void TMainForm::BuildControls()
{
    BuildToolBar();
    auto* central = new QWidget(this);
    setCentralWidget(central);
    BuildParameterGroup();
    BuildMeasurementGroup();
    BuildComGroup();

    auto* bar = new QStatusBar(this);
    bar->setSizeGripEnabled(false);
    // The first two panels are fixed at 100 and 400 pixels. The third has 50 as its minimum and
    // the stretch factor 1, so it takes whatever width is left.
    const int widths[3] = {100, 400, 50};
    for (int i = 0; i < 3; ++i) {
        StatusPanel[i] = new TElidedLabel(bar);
        StatusPanel[i]->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        StatusPanel[i]->setMinimumWidth(widths[i]);
        if (i < 2)
            StatusPanel[i]->setFixedWidth(widths[i]);
        bar->addWidget(StatusPanel[i], i == 2 ? 1 : 0);
    }
    StatusPanel[0]->setAccessibleDescription(QStringLiteral("Teststatus"));
    StatusPanel[1]->setAccessibleDescription(QStringLiteral("Meldung"));
    StatusPanel[2]->setAccessibleDescription(QStringLiteral("Verbindung"));
    setStatusBar(bar);
}

void TMainForm::BuildToolBar()
{
    ToolBar = new QToolBar(this);
    ToolBar->setMovable(false);
    ToolBar->setFloatable(false);
    ToolBar->setIconSize(QSize(32, 32));
    ToolBar->setFixedHeight(48);
    ToolBar->setAccessibleName(QStringLiteral("Werkzeugleiste"));
    addToolBar(Qt::TopToolBarArea, ToolBar);
    auto button = [this](int image, const QString& hint) {
        auto* b = new QToolButton(ToolBar);
        b->setIcon(ToolbarIcon(image, QSize(32, 32), devicePixelRatioF()));
        b->setIconSize(QSize(32, 32));
        b->setFixedSize(41, 40);
        b->setAutoRaise(true);
        b->setToolTip(hint);
        b->setAccessibleName(hint);
        b->setFocusPolicy(Qt::TabFocus); // in the Tab chain: every window can be reached without a mouse
        ToolBar->addWidget(b);
        return b;
    };
    ExitToolButton = button(0, QStringLiteral("Programm beenden..."));
    ToolBar->addSeparator();
    LoadToolButton = button(1, QStringLiteral("Messwertdatei öffnen..."));
    SaveToolButton = button(2, QStringLiteral("Diagramm als PNG-Datei speichern..."));
    ToolBar->addSeparator();
    ToolButton4 = button(6, QStringLiteral("Diagramm in die Zwischenablage kopieren..."));
    ToolBar->addSeparator();
    ChartToolButton = button(4, QStringLiteral("Diagramm zeigen/verbergen..."));
    auto* spacer = new QWidget(ToolBar);
    spacer->setFixedWidth(70);
    ToolBar->addWidget(spacer);
    SetupToolButton = button(3, QStringLiteral("Kalibrierung der Spannungs- und Strommessung..."));
    ToolBar->addSeparator();
    ToolButton3 = button(5, QStringLiteral("Über LT604..."));
}

void TMainForm::BuildParameterGroup()
{
    auto* g = TestParameterGroupBox = new QGroupBox(QStringLiteral(" Testparameter "), centralWidget());
    g->setGeometry(4, 0, 272, 376);
    g->setAccessibleName(QStringLiteral("Testparameter"));

    makeLabel(g, QStringLiteral("Testname:"), 8, 20, 60);
    TestNameEdit = new QLineEdit(g);
    place(TestNameEdit, 66, 20, 168);
    // This limit counts characters and the validator counts bytes. Alone it would let 31 umlauts
    // through, which are 62 bytes.
    TestNameEdit->setMaxLength(TParameterBlock::NameSize);
    TestNameEdit->setValidator(new TNameValidator(TestNameEdit));
    Describe(TestNameEdit, QStringLiteral("Testname:"),
             QStringLiteral("Name des Tests (31 Byte möglich, Umlaute zählen doppelt)..."));
    TestZeichenLabel = makeLabel(g, QStringLiteral("31"), 238, 20, 26);
    TestZeichenLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    TestZeichenLabel->setAccessibleDescription(QStringLiteral("Verbleibende Zeichen"));

    auto* typLabel = makeLabel(g, QStringLiteral("Batterietyp:"), 8, 46, 100);
    Q_UNUSED(typLabel);
    BatterietypComboBox = new QComboBox(g);
    place(BatterietypComboBox, 120, 46, 110);
    // Entry i of the list shows row i of BatteryTypes, so the list index can serve as the table
    // index as long as nothing is sorted or inserted.
    for (const TBatteryType& t : BatteryTypes)
        BatterietypComboBox->addItem(QString::fromUtf8(t.ListText));
    BatterietypComboBox->setMaxVisibleItems(16);
    // Must follow the filling: a QComboBox selects its first entry by itself when items are added
    // to an empty list. With -1 no battery type is preselected.
    BatterietypComboBox->setCurrentIndex(-1);
    Describe(BatterietypComboBox, QStringLiteral("Batterietyp:"), QStringLiteral("Auswahl des Batterietyps..."));

    makeLabel(g, QStringLiteral("Zellenzahl:"), 8, 72, 100);
    ZellenzahlEdit = makeSpin(g, 120, 72, 60, 1, 20, 1);
    Describe(ZellenzahlEdit, QStringLiteral("Zellenzahl:"), QStringLiteral("Anzahl der Batteriezellen..."));

    makeLabel(g, QStringLiteral("Nennspannung:"), 8, 98, 100);
    NominalspannungEdit = new QLineEdit(QStringLiteral("0mV"), g);
    place(NominalspannungEdit, 120, 98, 80);
    MakeReadOnlyField(NominalspannungEdit);
    Describe(NominalspannungEdit, QStringLiteral("Nennspannung:"),
             QStringLiteral("Nennspannung (wird automatisch berechnet)..."));

    makeLabel(g, QStringLiteral("Kapazität in mAh:"), 8, 124, 110);
    KapazitaetEdit = makeSpin(g, 120, 124, 80, 0, 200000, 0, 100);
    Describe(KapazitaetEdit, QStringLiteral("Kapazität in mAh:"),
             QStringLiteral("Nennkapazität des Prüflings in mAh..."));

    // Two labels of 15 pixels form one caption in two lines, set around the height of the field
    // that belongs to both.
    makeLabel(g, QStringLiteral("Entladesschluss-"), 8, 148, 110, 15);
    makeLabel(g, QStringLiteral("spannung in mV:"), 8, 162, 110, 15);
    EntladespannungEdit = makeSpin(g, 120, 152, 80, 0, int(MaxEntladespannung), 0, 50);
    EntladespannungEdit->setFixedHeight(22);
    // Bold while it can be edited; disabled during a test it looks like every disabled field.
    EntladespannungEdit->installEventFilter(new TBoldWhileEnabled(EntladespannungEdit));
    // The filter has not seen an event yet, so the starting weight is set by hand.
    TBoldWhileEnabled::Apply(EntladespannungEdit);
    EntladespannungEdit->setAutoFillBackground(true);
    Describe(EntladespannungEdit, QStringLiteral("Entladeschlussspannung in mV:"),
             QStringLiteral("Bei Unterschreitung der angegebenen Spannung wird der laufende Test beendet..."));

    TestmodusLabel = makeLabel(g, QStringLiteral("Testmodus:"), 8, 184, 70);
    TestmodusComboBox = new QComboBox(g);
    place(TestmodusComboBox, 80, 184, 182);
    // The order of TestModes has to match the mode constants, because SelectedMode returns the
    // list index as the mode.
    for (const TTestModeInfo& m : TestModes)
        TestmodusComboBox->addItem(QString::fromUtf8(m.ListText));
    TestmodusComboBox->setCurrentIndex(0);
    Describe(TestmodusComboBox, QStringLiteral("Testmodus:"), QStringLiteral("Auswahl des Testmodus..."));

    TestparameterLabel = makeLabel(g, QStringLiteral("Label:"), 8, 210, 110);
    // The fields for I, P and R and the one for the electronic load's current all lie at (120,
    // 210). Just the one that fits the mode may be visible, or they cover one another.
    TestparameterIEdit = makeAmps(g, 120, 210, 70, 0.1, 8, 0.1);
    Describe(TestparameterIEdit, QStringLiteral("Sollwert"),
             QStringLiteral("Steuerparameter (I, P oder R) für den laufenden Test..."));
    TestparameterPEdit = makeSpin(g, 120, 210, 70, 1, 110, 1);
    TestparameterPEdit->setAccessibleName(QStringLiteral("P in W:"));
    TestparameterREdit = makeSpin(g, 120, 210, 70, 1, 100, 1);
    TestparameterREdit->setAccessibleName(QStringLiteral("R in Ohm:"));

    SollstromLabel = makeLabel(g, QStringLiteral("Strom in A:"), 8, 210, 110);
    SollstromSpinEdit = makeAmps(g, 120, 210, 70, 0, 9, 0);
    Describe(SollstromSpinEdit, QStringLiteral("Strom in A:"),
             QStringLiteral("Der eingegebene Strom wird sofort eingestellt..."));
    SollstromLabel->setBuddy(SollstromSpinEdit);

    MaxPLabel = makeLabel(g, QStringLiteral("Pmax in W:"), 8, 236, 70);
    MaxPEdit = makeSpin(g, 74, 236, 56, 1, 110, 90);
    Describe(MaxPEdit, QStringLiteral("Pmax in W:"), QStringLiteral("Maximale zulässige Leistung in W..."));
    MaxILabel = makeLabel(g, QStringLiteral("Imax in A:"), 140, 236, 60);
    MaxIEdit = makeAmps(g, 200, 236, 62, 0, 9, 0);
    Describe(MaxIEdit, QStringLiteral("Imax in A:"), QStringLiteral("Maximal zulässiger Strom in A..."));

    QFont small = g->font();
    small.setPixelSize(10);
    // The interval's label is as wide as its longer text needs in this font; the spin box and
    // the storage time follow it.
    const QFontMetrics smallMetrics(small);
    // At least 150 pixels. With 150 the spin box starts at 158 and the storage time at 203 with a
    // width of 66. If the longer text measures 163, the label gets 165, the spin box moves to 173
    // and the time to 218 with 51 left. The right edge stays at 269, inside the group's 272.
    const int intervallLabelW =
        std::max({150, smallMetrics.horizontalAdvance(QStringLiteral("Speicherintervall in Sekunden:")) + 2,
                  smallMetrics.horizontalAdvance(QStringLiteral("Lastintervall in Sekunden:")) + 2});
    const int intervallSpinX = 8 + intervallLabelW;
    SpeicherintervallLabel = makeLabel(g, QStringLiteral("Speicherintervall in Sekunden:"), 8, 266, intervallLabelW);
    SpeicherintervallLabel->setFont(small);
    IntervallSpinEdit = makeSpin(g, intervallSpinX, 266, 42, 1, 10, 1);
    Describe(IntervallSpinEdit, QStringLiteral("Speicherintervall in Sekunden:"),
             QStringLiteral("Speicherintervall für Daten im EEPROM. Im Modus \"Belastungstest\" gibt die eingestellte "
                            "Zeit an, wie lange jede Laststufe dauert..."));
    SpeicherzeitLabel =
        makeLabel(g, QStringLiteral("0d 00:00:00"), intervallSpinX + 45, 266, 269 - (intervallSpinX + 45));
    SpeicherzeitLabel->setFont(small);
    SpeicherzeitLabel->setAccessibleDescription(QStringLiteral("Speicherzeit"));

    makeLabel(g, QStringLiteral("Testdauer in Minuten:"), 8, 294, 120);
    // The tester keeps the duration in 16-bit seconds: 1092 minutes is the longest that arrives whole.
    TestDauerSpinEdit = makeSpin(g, 146, 294, 54, 0, 1092, 0);
    Describe(TestDauerSpinEdit, QStringLiteral("Testdauer in Minuten:"),
             QStringLiteral("Maximale Testdauer in Minuten (höchstens 1092, 0 = unbegrenzt). Nach Ablauf der "
                            "eingestellten Zeit wird der Test beendet..."));
    TestlaufzeitLabel = makeLabel(g, QStringLiteral("unbegrenzt"), 203, 294, 66);
    TestlaufzeitLabel->setFont(small);
    TestlaufzeitLabel->setAccessibleDescription(QStringLiteral("Testlaufzeit"));

    SendParameterButton = new QPushButton(QStringLiteral("Parameter senden"), g);
    place(SendParameterButton, 8, 332, 124, 32);
    SendParameterButton->setToolTip(QStringLiteral("Die Testparameter werden zu LT604 gesendet..."));
    ReadParameterButton = new QPushButton(QStringLiteral("Parameter lesen"), g);
    place(ReadParameterButton, 140, 332, 124, 32);
    ReadParameterButton->setToolTip(
        QStringLiteral("Die in LT604 gespeicherten Testparameter werden empfangen und angezeigt..."));
    // Both start disabled, as Build gets here before FormCreate has asked the session to open a
    // port.
    SendParameterButton->setEnabled(false);
    ReadParameterButton->setEnabled(false);
}

void TMainForm::BuildMeasurementGroup()
{
    auto* g = MesswerteGroupBox = new QGroupBox(QStringLiteral(" Testdaten "), centralWidget());
    g->setGeometry(282, 0, 368, 288);
    g->setAccessibleName(QStringLiteral("Testdaten"));
    // Disabling the group disables whatever is created in it below, including Start, Stopp and
    // Download. Enabling the group later releases them together, apart from those that were
    // disabled on their own.
    g->setEnabled(false);

    // Two columns of 148 pixels at 8 and 160, ending at 156 and 308, which leaves room for the
    // temperature meter at 314. The rows start 44 pixels apart (20, 64, 108, 152), so displays of
    // height 40 keep a gap of 4.
    const int c1 = 8, c2 = 160, w = 148, h = 40;
    ZeitLED = makeLed(g, c1, 20, w, h, 8, QStringLiteral("00:00:00"), Qt::green, Qt::yellow,
                      QStringLiteral("Aktuelle Testdauer..."));
    auto* logoBevel = new QFrame(g);
    logoBevel->setObjectName(QStringLiteral("QuvexBevel"));
    logoBevel->setFrameStyle(QFrame::Panel | QFrame::Raised);
    logoBevel->setGeometry(c2, 20, w, h);
    QuvexImage = new TLogo(logoBevel);
    QuvexImage->setGeometry(3, 3, w - 6, h - 6);
    // The cell count leaves out the decimal point: this text has eight characters and gets 7
    // cells. The clock above gets 8, because its colons are counted. New texts should keep to the
    // same width.
    SpannungLED = makeLed(g, c1, 64, w, h, 7, QStringLiteral("  0.000V"), Qt::green, Qt::green,
                          QStringLiteral("Klemmenspannung des Prüflings..."));
    StromLED = makeLed(g, c2, 64, w, h, 7, QStringLiteral("  0.000A"), Qt::red, Qt::red,
                       QStringLiteral("Fließender Laststrom..."));
    LeistungLED =
        makeLed(g, c1, 108, w, h, 7, QStringLiteral("    0.0W"), QColor(0xFF, 0x80, 0x00), QColor(0xFF, 0x80, 0x00),
                QStringLiteral("Leistung in W, mit welcher der Prüfling belastet wird..."));
    AhLED = makeLed(g, c1, 152, w, h, 7, QStringLiteral(" 0.000Ah"), Qt::cyan, Qt::cyan,
                    QStringLiteral("Kumulierte Kapazität des Prüflings in Ah..."));
    WhLED = makeLed(g, c2, 152, w, h, 7, QStringLiteral(" 0.000WH"), Qt::magenta, Qt::magenta,
                    QStringLiteral("Dem Prüfling entnommene Energie in Wh..."));
    // The displays paint their values themselves, so the hint tells a screen reader which quantity
    // each of them shows.
    for (TLedDisplay* led : {ZeitLED, SpannungLED, StromLED, LeistungLED, AhLED, WhLED})
        led->setAccessibleDescription(led->toolTip());

    TestLED = new TLamp(g);
    TestLED->setGeometry(c2 + 4, 116, 25, 25);
    TestLED->setToolTip(QStringLiteral("Grün = \"Bereit\" / Rot = \"Test läuft\""));
    auto* lampLabel = makeLabel(g, QStringLiteral("Test"), c2 + 36, 116, 60, 25);
    lampLabel->setBuddy(TestLED);

    TemperaturMeter = new TBarMeter(g);
    // The meter ends at 20 + 176 = 196, exactly where the label with 15 °C begins, so the label
    // marks its lower end.
    TemperaturMeter->setGeometry(314, 20, 50, 176);
    TemperaturMeter->setToolTip(QStringLiteral("Kühlertemperatur in °C..."));
    TemperaturMeter->setBarColor(Qt::red);
    makeLabel(g, QStringLiteral("15 °C"), 314, 196, 50, 16)->setAlignment(Qt::AlignCenter);

    ProgressBar = new QProgressBar(g);
    ProgressBar->setGeometry(8, 210, 352, 14);
    ProgressBar->setRange(0, 100);
    ProgressBar->setTextVisible(false);
    ProgressBar->setAccessibleName(QStringLiteral("Fortschritt des Downloads"));
    // An explicit hide is needed, since a child would otherwise appear together with its window.
    // The bar belongs to the download and stays out of sight until then.
    ProgressBar->hide();

    QFont bold = font();
    bold.setBold(true);
    StartTestButton = new QPushButton(QStringLiteral("Start"), g);
    StartTestButton->setGeometry(8, 234, 110, 40);
    StartTestButton->setFont(bold);
    StartTestButton->setToolTip(QStringLiteral("Starten des Test..."));
    StopTestButton = new QPushButton(QStringLiteral("Stopp"), g);
    StopTestButton->setGeometry(129, 234, 110, 40);
    StopTestButton->setFont(bold);
    StopTestButton->setToolTip(QStringLiteral("Abbruch des laufenden Tests..."));
    ReadMesswerteButton = new QPushButton(QStringLiteral("Download"), g);
    ReadMesswerteButton->setGeometry(250, 234, 110, 40);
    ReadMesswerteButton->setFont(bold);
    ReadMesswerteButton->setToolTip(QStringLiteral("Die im EEPROM gespeicherten Messwerte werden ausgelesen..."));
}

void TMainForm::BuildComGroup()
{
    auto* g = ComGroupBox = new QGroupBox(QStringLiteral("COM-Schnittstelle"), centralWidget());
    // Ends at 288 + 88 = 376, level with the lower edge of the parameter group.
    g->setGeometry(282, 288, 368, 88);
    ComComboBox = new QComboBox(g);
    ComComboBox->setGeometry(16, 38, 200, 24);
    ComComboBox->setAccessibleName(QStringLiteral("COM-Schnittstelle"));
    ConnectButton = new QPushButton(QStringLiteral("Connect"), g);
    ConnectButton->setGeometry(232, 34, 120, 32);
}

void TMainForm::AddToolShortcut(const QKeySequence& keys, QToolButton* button)
{
    // The action belongs to the window and not to the button, so the key works wherever the focus
    // is in this window. It presses the button through click(), which does nothing on a disabled
    // button: key and mouse thus obey the same state and reach the same handler.
    auto* action = new QAction(this);
    action->setShortcut(keys);
    action->setShortcutContext(Qt::WindowShortcut);
    addAction(action);
    connect(action, &QAction::triggered, button, &QToolButton::click);
    // Built from the accessible name and not from the old tooltip, so the key appears once however
    // often this runs. The calibration button, for example, ends with its key in brackets, such as
    // (Ctrl+K).
    button->setToolTip(
        QStringLiteral("%1 (%2)").arg(button->accessibleName(), keys.toString(QKeySequence::NativeText)));
}

void TMainForm::ConnectHandlers()
{
    // The desktop's shortcuts for what the toolbar does; the buttons themselves stay as they are.
    AddToolShortcut(QKeySequence::Open, LoadToolButton);
    AddToolShortcut(QKeySequence::Save, SaveToolButton);
    AddToolShortcut(QKeySequence::Copy, ToolButton4); // a text field with focus copies its text instead
    AddToolShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), ExitToolButton); // the standard key is empty on some platforms
    AddToolShortcut(QKeySequence(Qt::CTRL | Qt::Key_D), ChartToolButton);
    AddToolShortcut(QKeySequence(Qt::CTRL | Qt::Key_K), SetupToolButton);
    AddToolShortcut(QKeySequence::HelpContents, ToolButton3);

    ConnectGuarded(ExitToolButton, &QToolButton::clicked, this, FDialogs, &TMainForm::ExitToolButtonClick);
    ConnectGuarded(LoadToolButton, &QToolButton::clicked, this, FDialogs, &TMainForm::LoadToolButtonClick);
    ConnectGuarded(SaveToolButton, &QToolButton::clicked, this, FDialogs, &TMainForm::SaveToolButtonClick);
    ConnectGuarded(ToolButton4, &QToolButton::clicked, this, FDialogs, &TMainForm::ToolButton4Click);
    ConnectGuarded(ChartToolButton, &QToolButton::clicked, this, FDialogs, &TMainForm::ChartToolButtonClick);
    ConnectGuarded(SetupToolButton, &QToolButton::clicked, this, FDialogs, &TMainForm::SetupToolButtonClick);
    ConnectGuarded(ToolButton3, &QToolButton::clicked, this, FDialogs, &TMainForm::ToolButton3Click);

    ConnectGuarded(ConnectButton, &QPushButton::clicked, this, FDialogs, &TMainForm::ConnectButtonClick);

    // What the session reports.
    TTesterSession* s = &FSession;
    ConnectGuarded(s, &TTesterSession::Connected, this, FDialogs, &TMainForm::SessionConnected);
    ConnectGuarded(s, &TTesterSession::Disconnected, this, FDialogs, &TMainForm::SessionDisconnected);
    ConnectGuarded(s, &TTesterSession::RespondingChanged, this, FDialogs, &TMainForm::SessionResponding);
    ConnectGuarded(s, &TTesterSession::LiveValuesRead, this, FDialogs, &TMainForm::ShowLiveValues);
    ConnectGuarded(s, &TTesterSession::ParametersRead, this, FDialogs, &TMainForm::ShowParameters);
    ConnectGuarded(s, &TTesterSession::SendParametersDone, this, FDialogs, &TMainForm::SendParametersDone);
    ConnectGuarded(s, &TTesterSession::TickDone, this, FDialogs, &TMainForm::DataTimerTimer);
    ConnectGuarded(s, &TTesterSession::FirmwareRead, this, FDialogs, &TMainForm::ShowFirmware);
    ConnectGuarded(s, &TTesterSession::FirmwareFailed, this, FDialogs, &TMainForm::FirmwareFailed);
    ConnectGuarded(s, &TTesterSession::TestStarted, this, FDialogs, &TMainForm::TestBegins);
    ConnectGuarded(s, &TTesterSession::TestEnded, this, FDialogs, &TMainForm::TestIsOver);
    ConnectGuarded(s, &TTesterSession::DownloadAdvanced, this, FDialogs, &TMainForm::DownloadProgress);
    ConnectGuarded(s, &TTesterSession::DownloadDone, this, FDialogs, &TMainForm::DownloadFinished);
    ConnectGuarded(s, &TTesterSession::DownloadFailed, this, FDialogs, &TMainForm::DownloadEnded);
    ConnectGuarded(s, &TTesterSession::ConnectFailed, this, FDialogs, &TMainForm::SessionFailed);
    ConnectGuarded(s, &TTesterSession::Failed, this, FDialogs, &TMainForm::SessionFailed);
    ConnectGuarded(s, &TTesterSession::AccessProblem, this, FDialogs, &TMainForm::ShowAccessProblem);

    // Editor: spin boxes and edits run their handler for code changes too, the lists only
    // for the user's choice.
    ConnectGuarded(TestNameEdit, &QLineEdit::textChanged, this, FDialogs, &TMainForm::TestNameEditChange);
    ConnectGuarded(BatterietypComboBox, &QComboBox::activated, this, FDialogs, &TMainForm::BatterietypComboBoxChange);
    ConnectGuarded(ZellenzahlEdit, &QSpinBox::valueChanged, this, FDialogs, &TMainForm::ZellenzahlEditChange);
    ConnectGuarded(KapazitaetEdit, &QSpinBox::valueChanged, this, FDialogs, &TMainForm::KapazitaetEditChange);
    // Value changes by code or user, and the editor's own text, so that an emptied field counts too.
    ConnectGuarded(EntladespannungEdit, &QSpinBox::textChanged, this, FDialogs, &TMainForm::EntladespannungEditChange);
    ConnectGuarded(EntladespannungEdit->findChild<QLineEdit*>(), &QLineEdit::textChanged, this, FDialogs,
                   &TMainForm::EntladespannungEditChange);
    ConnectGuarded(TestmodusComboBox, &QComboBox::activated, this, FDialogs, &TMainForm::TestmodusComboBoxChange);
    ConnectGuarded(TestparameterIEdit, &QDoubleSpinBox::valueChanged, this, FDialogs,
                   &TMainForm::TestparameterIEditChange);
    ConnectGuarded(TestparameterPEdit, &QSpinBox::valueChanged, this, FDialogs, &TMainForm::TestparameterPEditChange);
    ConnectGuarded(TestparameterREdit, &QSpinBox::valueChanged, this, FDialogs, &TMainForm::TestparameterREditChange);
    ConnectGuarded(MaxPEdit, &QSpinBox::valueChanged, this, FDialogs, &TMainForm::MaxPEditChange);
    ConnectGuarded(MaxIEdit, &QDoubleSpinBox::valueChanged, this, FDialogs, &TMainForm::MaxIEditChange);
    ConnectGuarded(IntervallSpinEdit, &QSpinBox::valueChanged, this, FDialogs, &TMainForm::IntervallSpinEditChange);
    ConnectGuarded(TestDauerSpinEdit, &QSpinBox::valueChanged, this, FDialogs, &TMainForm::TestDauerSpinEditChange);
    ConnectGuarded(SollstromSpinEdit, &QDoubleSpinBox::valueChanged, this, FDialogs,
                   &TMainForm::SollstromSpinEditChange);

    ConnectGuarded(StartTestButton, &QPushButton::clicked, this, FDialogs, &TMainForm::StartTestButtonClick);
    ConnectGuarded(StopTestButton, &QPushButton::clicked, this, FDialogs, &TMainForm::StopTestButtonClick);
    ConnectGuarded(SendParameterButton, &QPushButton::clicked, this, FDialogs, &TMainForm::SendParameterButtonClick);
    ConnectGuarded(ReadParameterButton, &QPushButton::clicked, this, FDialogs, &TMainForm::ReadParameterButtonClick);
    ConnectGuarded(ReadMesswerteButton, &QPushButton::clicked, this, FDialogs, &TMainForm::ReadMesswerteButtonClick);
}

// ------------------------------------------------------------------ life cycle

void TMainForm::FormCreate()
{
    // A damaged or strange LT604.ini is said once the window is there and the program runs: a
    // timer of its own, since the posted events of this window are sent during the start-up.
    if (const QString problem = FIniFile->Problem(); !problem.isEmpty()) {
        auto* later = new QTimer(this);
        later->setSingleShot(true);
        connect(later, &QTimer::timeout, this, [this, later, problem] {
            later->deleteLater();
            FDialogs.report(this, problem);
        });
        later->start(0);
    }
    FLastElapsed = 0;
    MesswerteGroupBox->setAttribute(Qt::WA_PaintOnScreen, false); // double-buffered, as every Qt widget

    // Port: list and open (asked for before the controls were built, or now), and set the
    // controls by the outcome. The window waits for the open (not for the tester), so that its first
    // frame shows the outcome.
    if (FSession.thread() == thread()) {
        RequestPortStartUp();
    } else {
        QMetaObject::invokeMethod(
            &FSession, [] {}, Qt::BlockingQueuedConnection); // the start-up is done
        QCoreApplication::sendPostedEvents(this);            // StartedUp, before anything else is shown
    }

    UpdateMinVoltage();
    EntladespannungEdit->setValue(int(FMinEntladespannung));
    TestmodusComboBoxChange();
    IntervallSpinEditChange();

    FParameterChanged = false;
    FSession.RequestNameEmpty(TestNameEdit->text().isEmpty());
    FSession.RequestStartPolling();
    FCreated = true;
}

void TMainForm::RequestPortStartUp()
{
#ifdef Q_OS_WIN
    const QString defaultPort = QStringLiteral("COM1");
#else
    const QString defaultPort = QStringLiteral("ttyUSB0");
#endif
    FSession.RequestStartUp(IniFile().value(Key(QStringLiteral("COM/Port")), defaultPort).toString());
}

void TMainForm::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    // ActivationChange comes both on gaining and on losing the activation; isActiveWindow picks
    // out the gain.
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        FormActivate();
}

void TMainForm::FormActivate()
{
    // Back to the stored place whenever the window becomes active (first show, a window of
    // ours such as a modal dialog closing), kept inside the screens that are there now (a
    // second monitor may be gone).
    const QPoint stored(IniFile().value(Key(QStringLiteral("Main/Left")), 0).toInt(),
                        IniFile().value(Key(QStringLiteral("Main/Top")), 0).toInt());
    // The size includes the title bar and borders, and move places that same outer frame, so the
    // limits apply to the whole window as the user sees it.
    move(ClampedPosition(stored, frameGeometry().size()));
}

QPoint TMainForm::ClampedPosition(const QPoint& stored, const QSize& size)
{
    // screenAt returns null for a point outside all present screens. The primary screen then takes
    // over, and without any screen the stored place is returned unchanged.
    QScreen* screen = QGuiApplication::screenAt(stored);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return stored;
    const QRect area = screen->availableGeometry();
    // right() is the last pixel inside, hence the + 1. With an area from 0 to 1919 and a window
    // 660 wide, the largest x is 1919 + 1 - 660 = 1260, so a stored 1800 becomes 1260. If the
    // window is wider than the area, that limit would fall below the left edge, which std::clamp
    // does not permit; std::max raises it, and the window starts at the left edge.
    const int x = std::clamp(stored.x(), area.left(), std::max(area.left(), area.right() + 1 - size.width()));
    // The same for the height: a window that is too tall starts at the top edge, so its title bar
    // stays within reach.
    const int y = std::clamp(stored.y(), area.top(), std::max(area.top(), area.bottom() + 1 - size.height()));
    return {x, y};
}

void TMainForm::closeEvent(QCloseEvent* event)
{
    // Closing this window asks the whole program to end, whatever other windows are open. Nothing
    // is saved at this point; FormDestroy does that when the window is destroyed.
    event->accept();
    QApplication::quit();
}

void TMainForm::FormDestroy()
{
    // Runs at most once, and not before FormCreate has finished, so a repeated call neither shuts
    // the session down again nor writes the keys a second time.
    if (FDestroyed || !FCreated)
        return;
    FDestroyed = true;
    // The session switches an electronic load off and closes the port.
    const QString portName = FSession.Shutdown(SelectedMode() == ModeElectronicLoad);
    QSettings& ini = IniFile();
    // x() and y() include the window frame, as move() does in FormActivate, so the window does not
    // drift by the height of its title bar from one start to the next.
    ini.setValue(Key(QStringLiteral("Main/Left")), x());
    ini.setValue(Key(QStringLiteral("Main/Top")), y());
    ini.setValue(Key(QStringLiteral("COM/Port")), portName);
    // As a whole or not at all: a full disk keeps the earlier file and says so. The shell
    // writes a file it owns after every window has written its keys.
    if (FOwnIniFile)
        RunGuarded(this, FDialogs, [this] { FOwnIniFile->Save(); });
}

QSettings& TMainForm::IniFile() const
{
    // Both constructors set FIniFile before they call Build, so it is valid for the whole life of
    // the window, whether the file is borrowed or its own.
    return FIniFile->Settings();
}

// ------------------------------------------------------------------ toolbar

void TMainForm::ExitToolButtonClick()
{
    // Goes through closeEvent, so the button ends the program in the same way as the window's own
    // close button.
    close();
}

void TMainForm::SetupToolButtonClick()
{
    if (FTesterResponds) {
        SetLoadCurrent(0);
        NeedWindows();
        emit CalibrationWanted();
    } else {
        ComGroupBox->show();
    }
}

// ------------------------------------------------------------------ helpers

void TMainForm::SetStatus(int panel, const QString& text)
{
    // The panel number must be 0, 1 or 2; it is not checked. The tooltip holds the full text,
    // since the label may have to shorten it.
    StatusPanel[panel]->setText(text);
    StatusPanel[panel]->setToolTip(text);
}

void TMainForm::ShowNote(const QString& text)
{
    // Shown for 15 seconds. Meanwhile QStatusBar covers the three panels, which were added as
    // normal widgets, but not the permanent warning of ShowRowsLost. The panels keep their texts
    // and come back afterwards.
    statusBar()->showMessage(text, 15000);
}

void TMainForm::SetTitleTag(const QString& tag)
{
    const QString title = QStringLiteral("LT604 - Quvex Batterie- und Akkutester - V1.5 - 02/2021");
    setWindowTitle(tag.isEmpty() ? title : QStringLiteral("%1 - %2").arg(title, tag));
}

void TMainForm::ShowRemaining()
{
    const QString text = FLastElapsed != 0 ? RemainingText(FRemaining.Seconds()) : QString();
    if (!RemainingLabel) {
        if (text.isEmpty())
            return;
        RemainingLabel = new QLabel(statusBar());
        RemainingLabel->setAccessibleDescription(QStringLiteral("Geschätzte Restzeit des laufenden Tests"));
        RemainingLabel->setToolTip(QStringLiteral(
            "Geschätzte Restzeit des Tests, aus dem Strom und der Nennkapazität, bei Li-Ion, LiPo, Blei, Alkaline und "
            "Zink-Kohle auch aus dem Verlauf der Spannung"));
        statusBar()->addPermanentWidget(RemainingLabel);
    }
    RemainingLabel->setVisible(!text.isEmpty());
    if (!text.isEmpty()) {
        // "ca. 1h 05m": short, beside the three panels in the window's fixed width; the
        // description and the hint say what it is.
        RemainingLabel->setText(text);
        RemainingLabel->setMinimumWidth(RemainingLabel->fontMetrics().horizontalAdvance(RemainingLabel->text()) + 4);
    }
}

void TMainForm::ShowRowsLost(qsizetype count)
{
    // The label is created at the first loss, so a run without one leaves the status bar as it is.
    // Once it exists it is reused, and a count of 0 hides it.
    if (!RowsLostLabel) {
        if (count == 0)
            return;
        RowsLostLabel = new QLabel(statusBar());
        RowsLostLabel->setStyleSheet(QStringLiteral("QLabel { color: #b00000; font-weight: bold; }"));
        // Added as a permanent widget, so that a passing note does not cover the warning.
        statusBar()->addPermanentWidget(RowsLostLabel);
    }
    RowsLostLabel->setVisible(count > 0);
    // German needs its own singular: 1 gives "1 Zeile fehlt" and 3 gives "3 Zeilen fehlen".
    const QString text = count == 1 ? QStringLiteral("Aufzeichnung unvollständig: 1 Zeile fehlt")
                                    : QStringLiteral("Aufzeichnung unvollständig: %1 Zeilen fehlen").arg(count);
    RowsLostLabel->setText(text);
    RowsLostLabel->setAccessibleName(text);
    RowsLostLabel->setToolTip(
        QStringLiteral("Diese Messwerte des laufenden Tests konnten nicht in die Datei am PC geschrieben werden; "
                       "im Speicher des LT604 sind sie noch da (Messwerte auslesen)."));
}

QString TMainForm::StatusText(int panel) const
{
    return StatusPanel[panel]->text();
}

QString TMainForm::DisplayNumber(const QString& pointText) const
{
    if (FPointDecimal)
        return pointText;
    // Works on a copy, because replace changes the string in place. With a German locale "3.700V"
    // becomes "3,700V". Each point is replaced, so the text must contain no point other than the
    // decimal one.
    QString text = pointText;
    return text.replace(QLatin1Char('.'), QLocale().decimalPoint());
}

int TMainForm::SelectedMode() const
{
    // The index is the mode, by the order of TestModes. It would be -1 with nothing selected, but
    // BuildParameterGroup selects entry 0.
    return TestmodusComboBox->currentIndex();
}

void TMainForm::ApplyPointDecimal()
{
    // A switch in one direction: nothing in this method turns it back, and further calls have no
    // effect. From here on DisplayNumber returns its texts unchanged, and the spin boxes below
    // follow, so displays and input fields use the same decimal sign.
    if (FPointDecimal)
        return;
    FPointDecimal = true;
    QLocale c = QLocale::c();
    c.setNumberOptions(QLocale::OmitGroupSeparator);
    // These three are the fields with decimals. The other spin boxes hold whole numbers and need
    // no decimal sign.
    for (QDoubleSpinBox* box : {TestparameterIEdit, MaxIEdit, SollstromSpinEdit})
        box->setLocale(c);
}
