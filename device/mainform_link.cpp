// Main window: port handling and the exchanges of live values and test parameters.
#include "app/dialogs.h"
#include "calibration/kalibform.h"
#include "core/errors.h"
#include "device/displaywidgets.h"
#include "device/protocol.h"
#include "mainwindow/mainform.h"
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>

// Shown both after an empty reply and when the port has vanished.
static const QString NoReply = QStringLiteral("LT604 antwortet nicht...");

// Only an empty reply counts as silence; a short one still passes. The flag set here decides
// whether ReadParameters and WriteParameters do anything.
bool TMainForm::NoteReply(const QByteArray& reply)
{
    FTesterResponds = !reply.isEmpty();
    SetStatus(1, FTesterResponds ? QString() : NoReply);
    return FTesterResponds;
}

void TMainForm::ConnectButtonClick()
{
    if (ComComboBox->currentIndex() < 0)
        return;
    if (ComPort.isOpen())
        ComPort.close();
    ComPort.setPortName(ComComboBox->currentText());
    // The throw comes before the timer is stopped, so a running ConnectTimer goes on trying, now
    // with the name set above.
    if (!ComPort.open())
        throw TSerialError(QStringLiteral("Die Schnittstelle %1 kann nicht geöffnet werden: %2")
                               .arg(ComPort.portName(), ComPort.errorString()));
    ConnectTimer->stop();
    SetStatus(2, QStringLiteral("Verbunden mit ") + ComPort.portName());
}

void TMainForm::ConnectTimerTimer()
{
    // A port that is already open skips the attempt, but the timer is still stopped and the
    // controls are still enabled.
    if (!ComPort.isOpen()) {
        if (!ComPort.open())
            return; // tried again a second later
        SetStatus(2, QStringLiteral("Verbunden mit ") + ComPort.portName());
    }
    ConnectTimer->stop();
    // A later connection makes the tester's controls usable again, as the start-up open does.
    MesswerteGroupBox->setEnabled(true);
    ReadParameterButton->setEnabled(true);
}

void TMainForm::PortVanished()
{
    // The device went away under an open port: the same state as a failed open.
    ComPort.close();
    // With the flag down, parameter reads and writes return at once. ReadLiveValues looks only at
    // the port, so its next answered poll raises the flag again.
    FTesterResponds = false;
    SetStatus(1, NoReply);
    SetStatus(2, QStringLiteral("Nicht verbunden"));
    ComGroupBox->show();
    ComComboBox->show();
    ConnectButton->show();
    // From here ConnectTimerTimer tries to open the port again.
    ConnectTimer->start();
}

void TMainForm::SetLoadCurrent(uint32_t milliamps)
{
    // Sent without clearing the port first, and no reply is read.
    Link.send(Protocol::LoadCurrentFrame(milliamps), false);
}

void TMainForm::ReadLiveValues()
{
    if (!ComPort.isOpen())
        return;
    // Clearing and writing may fail loudly; the read and the display fail silently.
    ComPort.clear();
    ComPort.write(Protocol::LiveValues);
    try {
        Sleeper.sleep(Protocol::LiveValuesWait);
        const QByteArray reply = ComPort.read(Protocol::LiveValuesReply);
        // An empty reply leaves before FLive is touched, so the display keeps the last values.
        if (!NoteReply(reply))
            return;
        ApplyPointDecimal();
        // FLive is merged and not replaced: what a short reply lacks is shown with the values of
        // the previous poll.
        FLive.applyReply(reply);
        FLastElapsed = FLive.Zeit;

        TemperaturMeter->setValue(FLive.Temperatur);
        TemperaturMeter->setBarColor(QColor::fromRgb(LiveText::TemperatureColour(FLive.Temperatur)));
        ZeitLED->setText(LiveText::Time(FLive.Zeit));
        ZeitLED->setLitColor(Qt::yellow);
        SpannungLED->setText(LiveText::Voltage(FLive.Spannung));
        StromLED->setText(LiveText::Current(FLive.Strom));
        if (FKalibForm)
            FKalibForm->ShowLiveValues(FLive);
        LeistungLED->setText(LiveText::Power(FLive.Leistung));
        AhLED->setText(LiveText::Charge(FLive.Ladung));
        WhLED->setText(LiveText::Energy(FLive.Energie));
    } catch (const TSerialError&) {
        // a failed read ends the poll silently
    }
}

void TMainForm::ReadParameters()
{
    if (!FTesterResponds)
        return;
    // The reset comes before the exchange, so after an empty reply FBlock holds the defaults while
    // the input fields keep their contents.
    FBlock = TParameterBlock::Defaults();
    try {
        const QByteArray reply =
            Link.exchange(Protocol::ReadParams, Protocol::ReadParamsWait, Protocol::ParamBlockSize);
        if (!NoteReply(reply))
            return;
        FBlock.applyReply(reply);
        // Work on a copy: a tick nested in the name field's handler may read the block anew.
        const TParameterBlock block = FBlock;
        TestNameEdit->setText(block.name());
        IntervallSpinEdit->setValue(block.Speicherintervall);
        // A type the list does not have selects nothing (-1); WriteParameters later sends such a
        // blank choice as 0.
        BatterietypComboBox->setCurrentIndex(block.Batterietyp < BatterietypComboBox->count() ? block.Batterietyp : -1);
        ZellenzahlEdit->setValue(block.Zellen);
        UpdateMinVoltage();
        // The block counts in units of 10 mAh and the field in mAh, so 250 shows as 2500.
        KapazitaetEdit->setValue(block.Kapazitaet * 10);
        EntladespannungEdit->setValue(block.Entladespannung);
        const int shownMode = TestmodusComboBox->currentIndex();
        TestmodusComboBox->setCurrentIndex(block.Testmodus < TestmodusComboBox->count() ? block.Testmodus : -1);
        // The handler is called only if the index really moved.
        if (TestmodusComboBox->currentIndex() != shownMode)
            TestmodusComboBoxChange();
        // The choice follows the list's index, so an unknown mode, shown as -1, sets none of the
        // three value fields.
        switch (TestmodusComboBox->currentIndex()) {
        case 1:
        case 4:
            TestparameterIEdit->setValue(block.Strom / 1000.0);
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
        MaxIEdit->setValue(block.MaxStrom / 1000.0);
        MaxPEdit->setValue(block.MaxLeistung);
        // Seconds become whole minutes, with halves rounded up: 89 s shows 1 and 90 s shows 2.
        TestDauerSpinEdit->setValue(int(std::lround(block.Testdauer / 60.0)));
        UpdateNominalVoltage();
        // Cleared last, so that a change flagged while the fields were being filled does not
        // remain.
        FParameterChanged = false;
    } catch (const TSerialError&) {
        // a failed exchange ends the read silently
    }
}

void TMainForm::WriteParameters()
{
    if (!FTesterResponds)
        return;
    TParameterBlock b;
    b.setName(TestNameEdit->text());
    b.Speicherintervall = uint8_t(IntervallSpinEdit->value());
    b.Batterietyp = uint8_t(std::max(0, BatterietypComboBox->currentIndex()));
    b.Zellen = uint8_t(ZellenzahlEdit->value());
    b.Testmodus = uint8_t(std::max(0, TestmodusComboBox->currentIndex()));
    // The cast drops the remainder, so 2555 mAh is sent as 255, that is 2550 mAh.
    b.Kapazitaet = uint16_t(KapazitaetEdit->value() / 10);
    const int endVoltage = StrToInt(EntladespannungEdit->cleanText());
    // Clamped before the cast, which would otherwise wrap: 70000 becomes 65535 and not 4464.
    b.Entladespannung = uint16_t(std::clamp(endVoltage, 0, 65535));
    // All three start at 0 and the switch fills only the one that the mode uses.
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
    // The product is limited as an int before it is narrowed: 1092 minutes give 65520 s, and 1093
    // would give 65580 and are sent as 65535.
    b.Testdauer = uint16_t(std::min(TestDauerSpinEdit->value() * 60, 65535));
    // Set before sending, so FBlock holds the entered values even if the send fails.
    FBlock = b;
    try {
        // The port is cleared once, then head, block and end go out in this order as one frame.
        ComPort.clear();
        ComPort.write(Protocol::WriteParamsHead);
        ComPort.write(b.encode());
        ComPort.write(Protocol::FrameEnd);
    } catch (const TSerialError&) {
        // a failed send ends silently; the read-back shows what the tester holds
    }
}
