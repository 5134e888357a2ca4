#include "app/shell.h"
#include "app/dialogs.h"
#include "app/orderlyend.h"
#include "calibration/kalibform.h"
#include "core/tables.h"
#include "evaluation/formeinlesen.h"
#include "files/messwertform.h"
#include "mainwindow/aboutform.h"
#include "mainwindow/mainform.h"
#include "session/session.h"
#include <QCoreApplication>
#include <QThread>

TAppShell::TAppShell(TSerialPort& port, TSleeper& sleeper, TDialogs& dialogs, const QString& workDir, bool threaded)
{
    Session = new TTesterSession(port, sleeper);
    if (threaded) {
        FThread = new QThread;
        FThread->setObjectName(QStringLiteral("LT604-Sitzung"));
        port.moveToThread(FThread);
        Session->moveToThread(FThread);
        FThread->start();
    }
    MainForm = new TMainForm(*Session, dialogs, workDir);
    MesswertForm = new TMesswertForm(dialogs, MainForm->DataDir());
    KalibForm = new TKalibForm(*Session, dialogs, MainForm);
    FormEinlesen = new TFormEinlesen(MainForm->IniFile(), dialogs);
    About_Form = new TAbout_Form(MainForm);
    MesswertForm->SetEvaluationWindow(FormEinlesen);
    MainForm->SetWindows(MesswertForm, KalibForm, FormEinlesen, About_Form);
    if (threaded) {
        InstallOrderlyEndOnSignals(QCoreApplication::instance());
        // A lost display ends the process past the windows: the load goes off all the same.
        SetEmergencyStop([this] {
            if (KalibForm->LoadActive())
                Session->RequestLoadCurrent(0);
            Session->Shutdown(MainForm->SelectedMode() == ModeElectronicLoad);
        });
    }
}

TAppShell::~TAppShell()
{
    // Reverse order: the evaluation window stores its geometry through the main window's
    // settings before the main window writes its own keys and releases them. The main
    // window's end ends the session's work (an electronic load switched off, the port
    // closed) before the worker thread is joined.
    ClearEmergencyStop();
    // An open calibration window ends as "Fertig" does: back to 0 mA.
    if (KalibForm->isVisible())
        KalibForm->reject();
    MainForm->SetWindows(nullptr, nullptr, nullptr, nullptr);
    MesswertForm->SetEvaluationWindow(nullptr);
    delete About_Form;
    FormEinlesen->FormDestroy();
    delete FormEinlesen;
    delete KalibForm;
    delete MesswertForm;
    delete MainForm;
    if (FThread) {
        FThread->quit();
        FThread->wait();
        delete FThread;
    }
    delete Session;
}
