// Main window: the test parameter editor.
#include "core/errors.h"
#include "core/numberformat.h"
#include "core/tables.h"
#include "mainwindow/mainform.h"
#include "session/session.h"
#include <QApplication>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

namespace {
// Storage time shown for an interval: the tester's sample memory holds 16352 records.
constexpr int32_t StoredRecords = 16352;
} // namespace

// Overwrites whatever end voltage the field holds with the recommended one, so a caller with its
// own value must set it afterwards. With no battery type selected (index -1) the previous
// recommendation stays in force and is written again.
void TMainForm::UpdateMinVoltage()
{
    const int type = BatterietypComboBox->currentIndex();
    if (type >= 0)
        FMinEntladespannung = RecommendedEndVoltage(type, ZellenzahlEdit->value());
    EntladespannungEdit->setValue(int(FMinEntladespannung));
}

// The value is kept in FNennspannung as well as shown, because the download request passes it on.
// Without a selected type the last known voltage remains.
void TMainForm::UpdateNominalVoltage()
{
    const int type = BatterietypComboBox->currentIndex();
    if (type >= 0)
        FNennspannung = NominalVoltage(type, ZellenzahlEdit->value());
    NominalspannungEdit->setText(DisplayNumber(VoltText(FNennspannung)));
}

void TMainForm::TestNameEditChange()
{
    // The name is measured in UTF-8 bytes, not characters: "Zelle" uses 5 of the NameSize bytes,
    // "Zähler" uses 7 because the umlaut takes two.
    const int used = int(TestNameEdit->text().toUtf8().size());
    TestZeichenLabel->setText(QString::number(TParameterBlock::NameSize - used));
    FParameterChanged = true;
    FSession.RequestNameEmpty(TestNameEdit->text().isEmpty());
}

void TMainForm::BatterietypComboBoxChange()
{
    UpdateMinVoltage();
    UpdateNominalVoltage();
    EntladespannungEdit->setValue(int(FMinEntladespannung));
    FParameterChanged = true;
}

void TMainForm::ZellenzahlEditChange()
{
    UpdateMinVoltage();
    UpdateNominalVoltage();
    FParameterChanged = true;
}

// This handler and the ones down to TestparameterREditChange only raise the flag; the values stay
// in the controls until WriteParameters collects them.
void TMainForm::KapazitaetEditChange()
{
    FParameterChanged = true;
}
void TMainForm::MaxIEditChange()
{
    FParameterChanged = true;
}
void TMainForm::MaxPEditChange()
{
    FParameterChanged = true;
}
void TMainForm::TestparameterIEditChange()
{
    FParameterChanged = true;
}
// A changed power or resistance set point must be sent before a test starts, like the current.
void TMainForm::TestparameterPEditChange()
{
    FParameterChanged = true;
}
void TMainForm::TestparameterREditChange()
{
    FParameterChanged = true;
}

void TMainForm::EntladespannungEditChange()
{
    const QString text = EntladespannungEdit->cleanText();
    QPalette pal = EntladespannungEdit->palette();
    // Taken from the application's palette, since the field's own may still hold the yellow of an
    // earlier warning.
    const QColor normal = QApplication::palette(EntladespannungEdit).color(QPalette::Base);
    // An empty field is marked here, so StrToInt is not handed an empty text.
    if (text.isEmpty()) {
        pal.setColor(QPalette::Base, Qt::yellow);
    } else {
        const int value = StrToInt(text);
        // The recommended value itself is still accepted: with a minimum of 10000, 9999 turns the
        // field yellow and 10000 does not.
        pal.setColor(QPalette::Base, value < int(FMinEntladespannung) ? QColor(Qt::yellow) : normal);
    }
    // The text keeps its contrast on the yellow field whatever the desktop's colours are.
    const bool warn = pal.color(QPalette::Base) == QColor(Qt::yellow);
    pal.setColor(QPalette::Text,
                 warn ? QColor(Qt::black) : QApplication::palette(EntladespannungEdit).color(QPalette::Text));
    // Only for the enabled field: disabled (during a test) it takes the desktop's disabled look.
    const QPalette desktop = QApplication::palette(EntladespannungEdit);
    // The setColor calls above name no colour group and so also changed the disabled colours;
    // these have to be put back before the palette is applied.
    for (const QPalette::ColorRole role : {QPalette::Base, QPalette::Text})
        pal.setColor(QPalette::Disabled, role, desktop.color(QPalette::Disabled, role));
    EntladespannungEdit->setPalette(pal);
    FParameterChanged = true;
}

void TMainForm::TestmodusComboBoxChange()
{
    // Leaving the electronic load switches it off (the session sends "$I" 0 on an open port).
    FSession.RequestModeChanged(TestmodusComboBox->currentIndex());
    ApplyModeLayout();
}

// Also called by ShowParameters when a block brings another mode. With no mode selected (-1) the
// visible set point fields stay as they are; the load current is still zeroed and the interval
// label reset.
void TMainForm::ApplyModeLayout()
{
    const int mode = TestmodusComboBox->currentIndex();
    if (mode != ModeElectronicLoad)
        SollstromSpinEdit->setValue(0);
    SpeicherintervallLabel->setText(QStringLiteral("Speicherintervall in Sekunden:"));
    SpeicherzeitLabel->show();
    if (mode >= 0 && mode < int(TestModes.size())) {
        const bool showMaxI = mode == ModeConstPower || mode == ModeConstResistance;
        const bool showMaxP = mode == ModeConstCurrent || mode == ModeConstResistance || mode == ModeLoadTest;
        MaxILabel->setVisible(showMaxI);
        MaxIEdit->setVisible(showMaxI);
        MaxPLabel->setVisible(showMaxP);
        MaxPEdit->setVisible(showMaxP);
        // WriteParameters sends MaxPEdit even while it is hidden, so a limit left over from
        // another mode must not stay in it.
        if (!showMaxP)
            MaxPEdit->setValue(110);
        // Indexed by mode, in the order of the combo box. The check above uses the length of
        // TestModes, not of this array, so a new mode needs an entry here too.
        static const char* const labels[] = {"", "I in A:", "P in W:", "R in Ohm:", "Imax in A:", ""};
        TestparameterLabel->setText(QString::fromUtf8(labels[mode]));
        TestparameterIEdit->setVisible(mode == ModeConstCurrent || mode == ModeLoadTest);
        TestparameterPEdit->setVisible(mode == ModeConstPower);
        TestparameterREdit->setVisible(mode == ModeConstResistance);
        TestparameterLabel->setVisible(mode != ModeNone && mode != ModeElectronicLoad);
        SollstromLabel->setVisible(mode == ModeElectronicLoad);
        SollstromSpinEdit->setVisible(mode == ModeElectronicLoad);
        SendParameterButton->setEnabled(mode != ModeNone && mode != ModeElectronicLoad);
        if (mode == ModeLoadTest) {
            SpeicherintervallLabel->setText(QStringLiteral("Lastintervall in Sekunden:"));
            SpeicherzeitLabel->hide();
        }
        TestparameterIEdit->setAccessibleName(TestparameterLabel->text());
    }
    FParameterChanged = true;
}

void TMainForm::IntervallSpinEditChange()
{
    // The time until the sample memory is full, in seconds: an interval of 10 gives 10 * 16352 =
    // 163520.
    SpeicherzeitLabel->setText(FormatStorageTime(IntervallSpinEdit->value() * StoredRecords));
    FParameterChanged = true;
}

void TMainForm::TestDauerSpinEditChange()
{
    // 0 minutes stands for no time limit, and WriteParameters passes it on as 0; 90 minutes are
    // shown as 5400 seconds formatted.
    const int minutes = TestDauerSpinEdit->value();
    TestlaufzeitLabel->setText(minutes == 0 ? QStringLiteral("unbegrenzt") : FormatStorageTime(minutes * 60));
    FParameterChanged = true;
}
