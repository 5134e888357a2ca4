// Main window: the 500 ms poll and the commands that start and stop a test.
#include "app/dialogs.h"
#include "core/errors.h"
#include "core/tables.h"
#include "device/displaywidgets.h"
#include "device/protocol.h"
#include "mainwindow/mainform.h"
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QToolButton>
#include <cmath>

void TMainForm::DataTimerTimer()
{
    if (TestNameEdit->text().isEmpty())
        ReadParameters();
    ReadLiveValues();
    const bool open = ComPort.isOpen();
    TestLED->setLit(open);
    if (FTesterResponds) {
        ComGroupBox->hide();
    } else {
        ComGroupBox->show();
        ComComboBox->show();
        ConnectButton->show();
    }
    const int mode = SelectedMode();
    if (FLastElapsed == 0) {
        bool endOk = false;
        const int end = EntladespannungEdit->cleanText().toInt(&endOk);
        StartTestButton->setEnabled(mode != ModeNone && mode != ModeElectronicLoad && endOk &&
                                    int(FLive.Spannung) >= end && !FParameterChanged);
        StopTestButton->setEnabled(false);
        ReadMesswerteButton->setEnabled(true);
        TestLED->setRed(false);
        if (open) {
            SetStatus(0, QStringLiteral("Bereit..."));
            SendParameterButton->setEnabled(mode != ModeNone && mode != ModeElectronicLoad);
        } else {
            SetStatus(0, QStringLiteral("Nicht bereit..."));
        }
        TestParameterGroupBox->setEnabled(true);
        SetupToolButton->setEnabled(true);
    } else {
        StartTestButton->setEnabled(false);
        SendParameterButton->setEnabled(false);
        ReadMesswerteButton->setEnabled(false);
        StopTestButton->setEnabled(true);
        TestLED->setRed(true);
        SetStatus(0, open ? QStringLiteral("Test läuft...") : QStringLiteral("Nicht bereit..."));
        SetStatus(1, TestmodusComboBox->currentText() + QStringLiteral(" - Entladeschlussspannung = ") +
                         EntladespannungEdit->cleanText() + QStringLiteral("mV"));
        TestParameterGroupBox->setEnabled(false);
        SetupToolButton->setEnabled(false);
    }
}

void TMainForm::StartTestButtonClick()
{
    if (!FTesterResponds)
        return;
    const int end = StrToInt(EntladespannungEdit->cleanText());
    if (end < int(FMinEntladespannung) &&
        !Dialogs.ask(
            this,
            QStringLiteral(
                "Entladeschlussspannung liegt\r\nunterhalb des empfohlenen Wertes!\r\n\r\nTest dennoch starten?")))
        return;
    if (!Dialogs.ask(this, QStringLiteral("In LT604 gespeicherte\r\nMesswerte überschreiben?")))
        return;
    Link.send(Protocol::StartTest);
}

void TMainForm::StopTestButtonClick()
{
    if (!FTesterResponds)
        return;
    if (Dialogs.ask(this, QStringLiteral("Laufenden Test wirklich\r\nabbrechen?")))
        Link.send(Protocol::StopTest);
}

void TMainForm::SendParameterButtonClick()
{
    if (!FTesterResponds)
        return;
    if (!Dialogs.ask(this, QStringLiteral("In LT604 gespeicherte\r\nTestparameter überschreiben?")))
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    struct TRestore {
        ~TRestore() { QApplication::restoreOverrideCursor(); }
    } restore;
    WriteParameters();
    Sleeper.sleep(Protocol::SendParamsWait);
    ReadParameters();
}

void TMainForm::ReadParameterButtonClick()
{
    if (FTesterResponds)
        ReadParameters();
}

void TMainForm::SollstromSpinEditChange()
{
    if (!FTesterResponds)
        return;
    SetLoadCurrent(uint32_t(std::lround(SollstromSpinEdit->value() * 1000.0)));
    FParameterChanged = true;
}
