#pragma once
// The composition root: the settings file, the data folder and the list of stations (one
// tester today), and around the station the program's five windows, created in their order
// and destroyed in the reverse order. The windows take what they show (a session, the
// settings, a folder), never the shell.
#include <QString>
#include <memory>
#include <vector>

class TSerialPort;
class TSleeper;
class TDialogs;
class TSettingsFile;
class TStation;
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
    // `threaded`: the session and the port move to a worker thread and the recorder runs (the
    // program does this; window tests keep everything on their own thread, where requests run
    // at once).
    TAppShell(TSerialPort& port, TSleeper& sleeper, TDialogs& dialogs, const QString& workDir, bool threaded = false);
    ~TAppShell();
    TAppShell(const TAppShell&) = delete;
    TAppShell& operator=(const TAppShell&) = delete;

    // "LT604.ini" of the working folder, written once at the end.
    TSettingsFile& Settings() const { return *FSettings; }
    // The working folder's "dat/", with its separator at the end.
    const QString& DataDir() const { return FDataDir; }
    // One station per tester.
    std::vector<std::unique_ptr<TStation>> Stations;

    // The first station's session and recorder, and the windows built around it.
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
    void ConnectRecorder(TStation& station);
    void ConnectArchive();
    std::unique_ptr<TArchive> FArchive;
    QString FArchiveConnection;
    TDialogs& FDialogs;
    QString FWorkDir;
    std::unique_ptr<TSettingsFile> FSettings;
    QString FDataDir;
    QString FArchiveFailure;
};
