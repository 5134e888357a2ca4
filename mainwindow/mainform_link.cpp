// Main window: the port state, the live values and the parameter block, as the session
// reports them, and the block the editor describes.
#include "core/errors.h"
#include "core/tables.h"
#include "mainwindow/mainform.h"
#include "session/session.h"
#include "widgets/dialogs.h"
#include "widgets/displaywidgets.h"
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <cmath>

// Turns the session's reports into what the window shows, and converts the parameter block to
// editor controls and back. Requests go out to the session and return later as separate calls, so
// the methods that ask show no result themselves. ShowParameters and WriteParameters are
// counterparts: a change of unit or range in one needs the same change in the other. The elapsed
// time and the responding flag stored here also decide what the download and evaluation commands
// do.
static const QString NoReply = QStringLiteral("LT604 antwortet nicht...");

// A current in A as the tester holds it: two decimals, or three where the value is not a
// multiple of 10 mA, so that a block read and sent back reaches the tester unchanged.
static void SetAmps(QDoubleSpinBox* box, uint16_t milliamps)
{
    // The decimals come first because the spin box rounds a value to those in force: 1234 mA needs
    // three to stay 1.234, while 1230 mA is shown as 1.23.
    box->setDecimals(milliamps % 10 == 0 ? 2 : 3);
    box->setValue(milliamps / 1000.0);
}

void TMainForm::SessionStartedUp(bool opened, const QString& portName, const QStringList& ports)
{
    ComComboBox->clear();
    ComComboBox->addItems(ports);
    // An opened port counts as a responding tester until SessionResponding reports otherwise.
    FTesterResponds = opened;
    MesswerteGroupBox->setEnabled(opened);
    SendParameterButton->setEnabled(opened);
    ReadParameterButton->setEnabled(opened);
    ComComboBox->setVisible(!opened);
    ConnectButton->setVisible(!opened);
    SetStatus(2, opened ? QStringLiteral("Verbunden mit ") + portName : QStringLiteral("Nicht verbunden"));
}

void TMainForm::ConnectButtonClick()
{
    // With no port selected, as with an empty list, there is nothing to connect to.
    if (ComComboBox->currentIndex() < 0)
        return;
    FSession.RequestConnect(ComComboBox->currentText());
}

void TMainForm::SessionConnected(const QString& portName, bool byRetry)
{
    SetStatus(2, QStringLiteral("Verbunden mit ") + portName);
    if (byRetry) {
        // A later connection makes the tester's controls usable again, as the start-up open does.
        MesswerteGroupBox->setEnabled(true);
        ReadParameterButton->setEnabled(true);
    }
}

void TMainForm::SessionDisconnected()
{
    SetStatus(2, QStringLiteral("Nicht verbunden"));
    ComGroupBox->show();
    ComComboBox->show();
    ConnectButton->show();
}

void TMainForm::SessionResponding(bool responds)
{
    FTesterResponds = responds;
    // The empty text also clears a message that ShowAccessProblem left in the same panel.
    SetStatus(1, responds ? QString() : NoReply);
}

void TMainForm::ShowAccessProblem(const QString& text)
{
    // No message box at start-up: the reason goes into the status bar.
    SetStatus(1, text);
}

void TMainForm::SessionFailed(const QString& message)
{
    ReportOnce(this, FDialogs, message);
}

void TMainForm::SetLoadCurrent(uint32_t milliamps)
{
    FSession.RequestLoadCurrent(milliamps);
}

void TMainForm::ShowLiveValues(const TLiveValues& live)
{
    ApplyPointDecimal();
    FLastElapsed = live.Zeit;
    FRemaining.Live(live);
    TemperaturMeter->setValue(live.Temperatur);
    TemperaturMeter->setBarColor(QColor::fromRgb(LiveText::TemperatureColour(live.Temperatur)));
    ZeitLED->setText(LiveText::Time(live.Zeit));
    ZeitLED->setLitColor(Qt::yellow);
    SpannungLED->setText(LiveText::Voltage(live.Spannung));
    StromLED->setText(LiveText::Current(live.Strom));
    LeistungLED->setText(LiveText::Power(live.Leistung));
    AhLED->setText(LiveText::Charge(live.Ladung));
    WhLED->setText(LiveText::Energy(live.Energie));
}

void TMainForm::ReadParameters()
{
    FSession.RequestReadParameters();
}

void TMainForm::ShowParameters(const TParameterBlock& block)
{
    FBlock = block;
    FRemaining.SetBlock(block);
    TestNameEdit->setText(block.name());
    IntervallSpinEdit->setValue(block.Speicherintervall);
    BatterietypComboBox->setCurrentIndex(block.Batterietyp < BatterietypComboBox->count() ? block.Batterietyp : -1);
    ZellenzahlEdit->setValue(block.Zellen);
    UpdateMinVoltage();
    KapazitaetEdit->setValue(block.Kapazitaet * 10);
    EntladespannungEdit->setValue(block.Entladespannung);
    const int shownMode = TestmodusComboBox->currentIndex();
    TestmodusComboBox->setCurrentIndex(block.Testmodus < TestmodusComboBox->count() ? block.Testmodus : -1);
    // The session has switched a load off already where the mode changed.
    if (TestmodusComboBox->currentIndex() != shownMode)
        ApplyModeLayout();
    switch (TestmodusComboBox->currentIndex()) {
    case 1:
    case 4:
        SetAmps(TestparameterIEdit, block.Strom);
        break;
    case 2:
        TestparameterPEdit->setValue(block.Leistung);
        break;
    case 3:
        TestparameterREdit->setValue(block.Widerstand);
        break;
    default:
        break;
    }
    SetAmps(MaxIEdit, block.MaxStrom);
    MaxPEdit->setValue(block.MaxLeistung);
    TestDauerSpinEdit->setValue(int(std::lround(block.Testdauer / 60.0)));
    UpdateNominalVoltage();
    FParameterChanged = false;
}

TParameterBlock TMainForm::WriteParameters() const
{
    TParameterBlock b;
    b.setName(TestNameEdit->text());
    b.Speicherintervall = uint8_t(IntervallSpinEdit->value());
    // No selection (-1) is sent as 0; a plain cast would make it 255.
    b.Batterietyp = uint8_t(std::max(0, BatterietypComboBox->currentIndex()));
    b.Zellen = uint8_t(ZellenzahlEdit->value());
    b.Testmodus = uint8_t(std::max(0, TestmodusComboBox->currentIndex()));
    b.Kapazitaet = uint16_t(KapazitaetEdit->value() / 10);
    const int endVoltage = StrToInt(EntladespannungEdit->cleanText());
    // Limited before the cast, which would otherwise wrap: 70000 becomes 65535, not 4464.
    b.Entladespannung = uint16_t(std::clamp(endVoltage, 0, 65535));
    // All three start at zero, so the block carries at most the set point of its own mode,
    // whatever the hidden boxes contain.
    b.Strom = b.Widerstand = b.Leistung = 0;
    switch (b.Testmodus) {
    case 1:
    case 4:
        b.Strom = MilliRoundHalfEven(TestparameterIEdit->value());
        break;
    case 2:
        b.Leistung = uint8_t(TestparameterPEdit->value());
        break;
    case 3:
        b.Widerstand = uint16_t(TestparameterREdit->value());
        break;
    default:
        break;
    }
    b.MaxStrom = MilliRoundHalfEven(MaxIEdit->value());
    b.MaxLeistung = uint8_t(MaxPEdit->value());
    // The seconds must fit 16 bits: 1092 minutes give 65520, and from 1093 minutes on the result
    // is held at 65535.
    b.Testdauer = uint16_t(std::min(TestDauerSpinEdit->value() * 60, 65535));
    return b;
}
