#pragma once
// The composition root: the tester session (on a worker thread of its own when asked) and
// the program's five windows, created in their order and destroyed in the reverse order.
#include <QString>
#include <memory>

class QThread;
class TSerialPort;
class TSleeper;
class TDialogs;
class TTesterSession;
class TMainForm;
class TMesswertForm;
class TKalibForm;
class TFormEinlesen;
class TAbout_Form;
class TLiveRecorder;
class TArchive;
class TArchiveForm;

class TAppShell {
public:
    // `threaded`: the session and the port move to a worker thread (the program does this;
    // window tests keep everything on their own thread, where requests run at once).
    TAppShell(TSerialPort& port, TSleeper& sleeper, TDialogs& dialogs, const QString& workDir, bool threaded = false);
    ~TAppShell();
    TAppShell(const TAppShell&) = delete;
    TAppShell& operator=(const TAppShell&) = delete;

    TTesterSession* Session = nullptr;
    TMainForm* MainForm = nullptr;
    TMesswertForm* MesswertForm = nullptr;
    TKalibForm* KalibForm = nullptr;
    TFormEinlesen* FormEinlesen = nullptr;
    TAbout_Form* About_Form = nullptr;

    // Keeps every live reply of a running test in a measurement file (the program only).
    TLiveRecorder* Recorder = nullptr;

    // The archive of tests: opened when first needed, from LT604.ini (section "Archiv", key
    // "Verbindung") or from --archive, which takes precedence.
    TArchiveForm* ArchivForm = nullptr;
    void SetArchiveConnection(const QString& text) { FArchiveConnection = text; }
    TArchive& Archive();
    // Enters a file the program wrote or opened; a failure becomes a note, never a dialog.
    void EnterIntoArchive(const QString& file);

private:
    void StartRecorder();
    void ConnectArchive();
    std::unique_ptr<TArchive> FArchive;
    QString FArchiveConnection;
    TDialogs& FDialogs;
    QString FWorkDir;
    QString FArchiveFailure;
    QThread* FThread = nullptr;
    QThread* FRecorderThread = nullptr;
};
