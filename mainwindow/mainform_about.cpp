// Main window: the "Über LT604..." button asks the tester for its firmware version and
// copyright text and then shows the information window.
#include "mainwindow/mainform.h"
#include "session/session.h"

void TMainForm::ToolButton3Click()
{
    // The window opens once the session has the texts (at once with the earlier ones while
    // the tester does not answer). A serial error is reported instead.
    if (FAboutWanted)
        return;
    FAboutWanted = true;
    FSession.RequestFirmware();
}

void TMainForm::ShowFirmware(const QString& version, const QString& copyright)
{
    if (!FAboutWanted)
        return;
    FAboutWanted = false;
    NeedWindows();
    emit InformationWanted(version, copyright);
}

void TMainForm::FirmwareFailed()
{
    // The error has been reported; the button asks again next time.
    FAboutWanted = false;
}
