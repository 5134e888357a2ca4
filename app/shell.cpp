#include "app/shell.h"
#include "app/dialogs.h"
#include "app/orderlyend.h"
#include "calibration/kalibform.h"
#include "core/tables.h"
#include "evaluation/formeinlesen.h"
#include "files/messwertform.h"
#include "mainwindow/aboutform.h"
#include "mainwindow/mainform.h"
#include "recording/liverecorder.h"
#include "session/session.h"
#include <QCoreApplication>
#include <QDir>
#include <QThread>
#include <memory>

TAppShell::TAppShell(TSerialPort& port, TSleeper& sleeper, TDialogs& dialogs, const QString& workDir, bool threaded)
{
    Session = new TTesterSession(port, sleeper);
    if (threaded) {
        FThread = new QThread;
        FThread->setObjectName(QStringLiteral("LT604-Sitzung"));
        port.moveToThread(FThread);
        Session->moveToThread(FThread);
        FThread->start();
        Session->RequestPortListAhead(); // while the windows are built
    }
    MainForm = new TMainForm(*Session, dialogs, workDir);
    MesswertForm = new TMesswertForm(dialogs, MainForm->DataDir());
    KalibForm = new TKalibForm(*Session, dialogs, MainForm);
    FormEinlesen = new TFormEinlesen(MainForm->IniFile(), dialogs);
    About_Form = new TAbout_Form(MainForm);
    ConnectGuarded(MesswertForm, &TMesswertForm::Saved, FormEinlesen, dialogs, &TFormEinlesen::ShowFile);
    MainForm->SetWindows(MesswertForm, KalibForm, FormEinlesen, About_Form);
    if (threaded) {
        StartRecorder();
        InstallOrderlyEndOnSignals(QCoreApplication::instance());
        // A lost display ends the process past the windows: the load goes off all the same.
        SetEmergencyStop([this] {
            if (KalibForm->LoadActive())
                Session->RequestLoadCurrent(0);
            Session->Shutdown(MainForm->SelectedMode() == ModeElectronicLoad);
        });
    }
}

void TAppShell::StartRecorder()
{
    // On a thread of its own: a sync of the file may take a while, and neither the window nor
    // the exchanges with the tester wait for it.
    FRecorderThread = new QThread;
    FRecorderThread->setObjectName(QStringLiteral("LT604-Aufzeichnung"));
    Recorder = new TLiveRecorder(MainForm->DataDir());
    Recorder->moveToThread(FRecorderThread);
    // The block the tester holds, as last read; touched on the recorder's thread only.
    auto block = std::make_shared<TParameterBlock>();
    QObject::connect(Session, &TTesterSession::ParametersRead, Recorder,
                     [block](const TParameterBlock& read) { *block = read; });
    QObject::connect(
        Session, &TTesterSession::LiveValuesRead, Recorder, [rec = Recorder, block](const TLiveValues& live) {
            const uint32_t nominal =
                block->Batterietyp < BatteryTypes.size() ? NominalVoltage(block->Batterietyp, block->Zellen) : 0;
            rec->OnLive(live, *block, block->name(), nominal);
        });
    TMainForm* main = MainForm;
    QObject::connect(Recorder, &TLiveRecorder::RecordingStarted, main,
                     [main](const QString& file, bool) { main->SetRecordedFile(file); });
    QObject::connect(Recorder, &TLiveRecorder::RecordingFinished, main, [main](const QString& file) {
        main->SetRecordedFile(file);
        main->ShowNote(QStringLiteral("Der Test ist zu Ende; aufgezeichnet in %1").arg(QDir::toNativeSeparators(file)));
    });
    // The evaluation window follows the recording on request.
    TFormEinlesen* chart = FormEinlesen;
    QObject::connect(Recorder, &TLiveRecorder::RecordingStarted, chart,
                     [chart](const QString& file, bool) { chart->RecordingStarted(file); });
    QObject::connect(Recorder, &TLiveRecorder::RowRecorded, chart, &TFormEinlesen::RowRecorded);
    QObject::connect(Recorder, &TLiveRecorder::RecordingFinished, chart, &TFormEinlesen::RecordingFinished);
    QObject::connect(Recorder, &TLiveRecorder::RecordingFailed, main,
                     [main](const QString& message) { main->ShowNote(message); });
    FRecorderThread->start();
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
    if (FRecorderThread) {
        // The recorder syncs and closes its file on its own thread.
        QObject::connect(FRecorderThread, &QThread::finished, Recorder, &QObject::deleteLater);
        QMetaObject::invokeMethod(
            Recorder, [rec = Recorder] { delete rec; }, Qt::BlockingQueuedConnection);
        FRecorderThread->quit();
        FRecorderThread->wait();
        delete FRecorderThread;
    }
}
