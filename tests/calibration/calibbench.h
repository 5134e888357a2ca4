#pragma once
// The five windows on the in-memory port with a scripted tester, for the window tests of
// the calibration and information windows.
#include "app/shell.h"
#include "calibration/kalibform.h"
#include "device/livevalues.h"
#include "device/parameterblock.h"
#include "device/protocol.h"
#include "mainwindow/aboutform.h"
#include "mainwindow/mainform.h"
#include "session/session.h"
#include "tests/support/fakedialogs.h"
#include "tests/support/fakeport.h"
#include "tests/support/testerreplies.h"
#include <QTemporaryDir>
#include <QTimer>
#include <memory>

struct TBench : TTesterReplies {
    TFakeSerialPort port;
    TFakeSleeper sleeper;
    TFakeDialogs dialogs;
    QTemporaryDir dir;
    std::unique_ptr<TAppShell> shell;
    TMainForm* main = nullptr;
    TKalibForm* kalib = nullptr;
    TAbout_Form* about = nullptr;

    TBench()
    {
        port.responder = [this](const QByteArray& w) { return Answer(w); };
        shell = std::make_unique<TAppShell>(port, sleeper, dialogs, dir.path());
        main = shell->MainForm;
        shell->Session->StopPolling(); // the tests poll by hand
        kalib = shell->KalibForm;
        about = shell->About_Form;
        port.forget();
    }
    ~TBench() { shell.reset(); }

    // One poll of the main window with the given readings.
    void poll(int strom, int spannung = 5000, int roh = -1, int offset = 12)
    {
        live.Strom = uint16_t(strom);
        live.Spannung = uint16_t(spannung);
        live.StromRoh = uint16_t(roh < 0 ? strom * 4 + offset : roh);
        live.StromOffset = uint16_t(offset);
        shell->Session->PollTick();
    }
    // The tester stops answering (or answers again) and one poll notices it; the poll's
    // own exchanges are forgotten.
    void setResponding(bool responds)
    {
        silent = !responds;
        shell->Session->PollTick();
        port.forget();
        sleeper.sleeps.clear();
    }
};
