// Main window: the "Über LT604..." button asks the tester for its firmware version and
// copyright text and then shows the information window.
#include "device/deviceinfo.h"
#include "device/protocol.h"
#include "mainwindow/aboutform.h"
#include "mainwindow/mainform.h"

void TMainForm::ToolButton3Click()
{
    // A serial error leaves this handler before the window opens; the default error report
    // shows it. Neither exchange changes FTesterResponds.
    if (FTesterResponds) {
        const QByteArray version = Link.exchange(Protocol::Version, Protocol::VersionWait, Protocol::VersionReply);
        FFirmwareVersion = DeviceInfo::VersionText(version);
        Sleeper.sleep(Protocol::VersionPause);
        const QByteArray copyright =
            Link.exchange(Protocol::Copyright, Protocol::CopyrightWait, Protocol::CopyrightReply);
        FFirmwareCopyright = DeviceInfo::CopyrightText(copyright);
    }
    if (FAboutForm)
        FAboutForm->exec();
}
