#include "app/shell.h"
#include "app/dialogs.h"
#include "calibration/kalibform.h"
#include "evaluation/formeinlesen.h"
#include "files/messwertform.h"
#include "mainwindow/aboutform.h"
#include "mainwindow/mainform.h"
#include <QSettings>

TAppShell::TAppShell(TSerialPort& port, TSleeper& sleeper, TDialogs& dialogs, const QString& workDir)
{
    MainForm = new TMainForm(port, sleeper, dialogs, workDir);
    MesswertForm = new TMesswertForm(*MainForm);
    KalibForm = new TKalibForm(*MainForm, MainForm);
    FormEinlesen = new TFormEinlesen(*MainForm->FIniFile, dialogs);
    About_Form = new TAbout_Form(*MainForm, MainForm);
    MainForm->SetWindows(MesswertForm, KalibForm, FormEinlesen, About_Form);
}

TAppShell::~TAppShell()
{
    // Reverse order: the evaluation window stores its geometry through the main window's
    // settings before the main window writes its own keys and releases them.
    MainForm->SetWindows(nullptr, nullptr, nullptr, nullptr);
    delete About_Form;
    FormEinlesen->FormDestroy();
    delete FormEinlesen;
    delete KalibForm;
    delete MesswertForm;
    delete MainForm;
}
