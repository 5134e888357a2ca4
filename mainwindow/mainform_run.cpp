// Main window: the 500 ms poll and the commands that start and stop a test.
#include "core/errors.h"
#include "core/tables.h"
#include "mainwindow/mainform.h"
#include "session/session.h"
#include "session/testend.h"
#include "widgets/dialogs.h"
#include "widgets/displaywidgets.h"
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QToolButton>
#include <cmath>

void TMainForm::DataTimerTimer(const TTickReport& report)
{
    // The session has read the parameters (while the name field is empty) and the live values.
    if (FDownloadRunning)
        return;
    FTesterResponds = report.Responds;
    FLastElapsed = report.LastElapsed;
    const bool open = report.PortOpen;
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
                                    int(report.Live.Spannung) >= end && !FParameterChanged);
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
    ShowRemaining();
}

void TMainForm::TestBegins(const TParameterBlock& block)
{
    FRemaining.SetBlock(block);
    FEndReason.clear();
    FCompleteFile.clear();
}

void TMainForm::TestIsOver(const TTestEnd& end)
{
    // Lost contact is no end for the tester: the sentence says that the test goes on there.
    const QString reason = TestEndText(end.Reason);
    FEndReason =
        end.Reason == TTestEndReason::ContactLost ? reason : QStringLiteral("Der Test ist zu Ende: %1").arg(reason);
    ShowEndNote();
}

void TMainForm::RecordingComplete(const QString& file)
{
    FCompleteFile = file;
    ShowEndNote();
}

// Whichever part arrives first is shown at once, and the second call builds the whole note again.
// If the file comes first, the general sentence stands in until TestIsOver supplies the reason.
void TMainForm::ShowEndNote()
{
    // The session's word and the recorder's come on different threads, in either order.
    QString note = FEndReason.isEmpty() ? QStringLiteral("Der Test ist zu Ende") : FEndReason;
    if (!FCompleteFile.isEmpty())
        note += QStringLiteral("; aufgezeichnet in %1").arg(QDir::toNativeSeparators(FCompleteFile));
    ShowNote(note);
}

void TMainForm::StartTestButtonClick()
{
    // The timer enables the button without looking at FTesterResponds, so the click has to check
    // it.
    if (!FTesterResponds)
        return;
    const int end = StrToInt(EntladespannungEdit->cleanText());
    // A value equal to FMinEntladespannung passes without this question; one below it leads to two
    // questions, and declining either leaves the session without a request.
    if (end < int(FMinEntladespannung) &&
        !FDialogs.ask(
            this,
            QStringLiteral(
                "Entladeschlussspannung liegt\r\nunterhalb des empfohlenen Wertes!\r\n\r\nTest dennoch starten?")))
        return;
    if (!FDialogs.ask(this, QStringLiteral("In LT604 gespeicherte\r\nMesswerte überschreiben?")))
        return;
    FSession.RequestStartTest();
}

void TMainForm::StopTestButtonClick()
{
    if (!FTesterResponds)
        return;
    if (FDialogs.ask(this, QStringLiteral("Laufenden Test wirklich\r\nabbrechen?")))
        FSession.RequestStopTest();
}

void TMainForm::SendParameterButtonClick()
{
    if (!FTesterResponds)
        return;
    if (!FDialogs.ask(this, QStringLiteral("In LT604 gespeicherte\r\nTestparameter überschreiben?")))
        return;
    const TParameterBlock block = WriteParameters();
    FBlock = block;
    // Busy until the session has sent the block, waited and read it back.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Marks that one override cursor is on the application's stack and has to be taken off again.
    FSendingParameters = true;
    FSession.RequestSendParameters(block);
}

void TMainForm::SendParametersDone()
{
    // Without a pending send there is no cursor of ours to remove, and restoring would take off
    // one set elsewhere.
    if (!FSendingParameters)
        return;
    FSendingParameters = false;
    QApplication::restoreOverrideCursor();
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
    // Rounding matters because 1.005 * 1000 can come out just below 1005, which a plain cast would
    // cut to 1004.
    SetLoadCurrent(uint32_t(std::lround(SollstromSpinEdit->value() * 1000.0)));
    FParameterChanged = true;
}
