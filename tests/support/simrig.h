#pragma once
// The program on the simulated tester: the simulator on a pseudo-terminal, the real serial
// port and sleeper, the five windows with scripted dialogs, and a working folder whose
// LT604.ini names the simulator's link, so the program opens it at start-up.
#include "app/shell.h"
#include "device/qtserialport.h"
#include "mainwindow/mainform.h"
#include "tests/support/fakedialogs.h"
#include "tests/support/simprocess.h"
#include <QTemporaryDir>
#include <memory>

class TSimRig {
public:
    explicit TSimRig(const QStringList& simArgs = {}) : sim(simArgs) {}
    TSimRig(const TSimRig&) = delete;
    TSimRig& operator=(const TSimRig&) = delete;
    virtual ~TSimRig() = default;

    // Starts the simulator and, unless told otherwise, the program on its link.
    bool start(bool withProgram = true);
    void startProgram();
    // For runs that drive every exchange by hand: no poll, no retry.
    void stopTimers();

    TSimProcess sim;
    QTemporaryDir dir;
    TQtSerialPort port;
    TRealSleeper sleeper;
    TFakeDialogs dialogs;
    std::unique_ptr<TAppShell> shell; // destroyed first: the windows before the port they use
    TMainForm* m = nullptr;
    // The session on a worker thread of its own, as in the program.
    bool threaded = false;
    // When the windows behind the main window are built.
    TAppShell::TWindows windows = TAppShell::TWindows::AtOnce;
    // How the evaluation window is made (default: the program's way).
    TAppShell::TChartWindowMaker newChartWindow;
};
