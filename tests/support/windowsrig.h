#pragma once
// The program's five windows on a fake port, with no poll: for tests that look at windows
// rather than at the tester.
#include "app/shell.h"
#include "session/session.h"
#include "tests/support/fakedialogs.h"
#include "tests/support/fakeport.h"
#include <QTemporaryDir>

struct TWindowsRig {
    QTemporaryDir dir;
    TFakeSerialPort port;
    TFakeSleeper sleeper;
    TFakeDialogs dialogs;
    TAppShell shell{port, sleeper, dialogs, dir.path()};
    TWindowsRig() { shell.Session->StopPolling(); }
};
