#pragma once
// The composition root: the settings file, the data folder and the stations of the bench (one
// per tester, the first always there), and around each station its windows, created in their
// order and destroyed in the reverse order; the bench overview and the archive are shared.
// The windows take what they show (a session, the settings, a folder), never the shell.
#include <QString>
#include <functional>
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
class TChartWindow;
class QSettings;
class TAbout_Form;
class TLiveRecorder;
class TArchive;
class TArchiveForm;
class TStationsModel;
class TStationsForm;
class TDesktopAttention;

class TAppShell {
public:
    // The port and sleeper of a tester added at the bench.
    struct TLink {
        std::unique_ptr<TSerialPort> Port;
        std::unique_ptr<TSleeper> Sleeper;
    };
    // `port`, `sleeper`: the first tester's. `threaded`: the sessions and their ports move to
    // worker threads and the recorders run (the program does this; window tests keep
    // everything on their own thread, where requests run at once). `makeLink` makes the
    // link of every further tester (default: a serial port and real sleeps).
    // When the windows behind the main windows are built: at once (window tests), or once the
    // first main window has shown its first frame (the program), so that it appears sooner.
    enum class TWindows { AtOnce, AfterFirstPaint };
    // `newChartWindow` builds a tester's evaluation window (default: the chart module's, which
    // throws where the module cannot be loaded).
    using TChartWindowMaker = std::function<TChartWindow*(QSettings& iniFile, TDialogs& dialogs)>;
    TAppShell(TSerialPort& port, TSleeper& sleeper, TDialogs& dialogs, const QString& workDir, bool threaded = false,
              std::function<TLink()> makeLink = {}, TWindows windows = TWindows::AtOnce,
              TChartWindowMaker newChartWindow = {});
    ~TAppShell();
    TAppShell(const TAppShell&) = delete;
    TAppShell& operator=(const TAppShell&) = delete;

    // Throws why the evaluation window is missing, where `chart` is (the chart module could
    // not be loaded).
    void NeedChart(const TChartWindow* chart) const;

    // "LT604.ini" of the working folder, written once at the end.
    TSettingsFile& Settings() const { return *FSettings; }
    // The working folder's "dat/", with its separator at the end.
    const QString& DataDir() const { return FDataDir; }

    // One tester at the bench: its station and the windows built around it.
    struct TPlace {
        TLink Own; // empty for the first tester, whose link the caller owns
        std::unique_ptr<TStation> Station;
        TMainForm* MainForm = nullptr;
        TMesswertForm* MesswertForm = nullptr;
        TKalibForm* KalibForm = nullptr;
        TChartWindow* FormEinlesen = nullptr;
        TAbout_Form* About_Form = nullptr;
        TLiveRecorder* Recorder = nullptr;
    };
    // In the order the testers were added; the first is the program's own.
    std::vector<std::unique_ptr<TPlace>> Places;
    TPlace* PlaceOf(int number) const;

    // The first tester's session and recorder, and the windows built around it. Until the
    // windows behind the main windows are there (WindowsBuilt), their pointers are null.
    TTesterSession* Session = nullptr;
    TMainForm* MainForm = nullptr;
    TMesswertForm* MesswertForm = nullptr;
    TKalibForm* KalibForm = nullptr;
    TChartWindow* FormEinlesen = nullptr;
    TAbout_Form* About_Form = nullptr;
    // Keeps every live reply of a running test in a measurement file (the program only).
    TLiveRecorder* Recorder = nullptr;

    // Shows the windows a start shows: every tester's main window, and the bench overview
    // when more than one tester is configured.
    void ShowWindows();
    // Builds the windows behind every tester's main window (review, calibration, evaluation,
    // information) and the bench overview, in that order, unless they are there: after the
    // first frame, or at once when something needs one sooner.
    void BuildWindows();
    bool WindowsBuilt() const { return FWindowsBuilt; }
    // A further tester on `portName` ("LT604-<n>" in LT604.ini, the lowest number free) with
    // its windows, shown; it is kept for the next start. Returns its place.
    TPlace& AddTester(const QString& portName);
    // Takes a further tester (never the first) off the bench: its windows close, its end steps
    // run, its keys leave LT604.ini. A test there goes on in the tester.
    void RemoveTester(int number);
    // Brings the tester's main window up.
    void ShowTester(int number);

    // The bench at a glance (shown with more than one tester, and from every main window).
    TStationsModel* StationsModel = nullptr;
    TStationsForm* StationsForm = nullptr;

    // The archive of tests: opened when first needed, from LT604.ini (section "Archiv", key
    // "Verbindung") or from --archive, which takes precedence.
    TArchiveForm* ArchivForm = nullptr; // built on first use (ArchiveWindow)
    TArchiveForm& ArchiveWindow();
    void SetArchiveConnection(const QString& text) { FArchiveConnection = text; }
    TArchive& Archive();
    // Enters a file the program wrote or opened; a failure becomes a note, never a dialog.
    void EnterIntoArchive(const QString& file);

private:
    // `tagged`: several testers at the bench, so the recordings carry the port in their names.
    TPlace& BuildPlace(int number, TSerialPort& port, TSleeper& sleeper, TLink own, bool tagged);
    void DestroyPlace(TPlace& place);
    void ConnectRecorder(TPlace& place);
    void BuildPlaceWindows(TPlace& place);
    void AddToolButtons(TMainForm* main);
    // Port in the titles and in the recordings' names once several testers are at the bench.
    void UpdateBenchLook();
    void StoreTesterList();
    std::unique_ptr<TArchive> FArchive;
    // The desktop's part of the tests (notices, the hold on sleep): the program only.
    std::unique_ptr<TDesktopAttention> FDesktop;
    QString FArchiveConnection;
    TDialogs& FDialogs;
    QString FWorkDir;
    bool FThreaded;
    bool FWindowsBuilt = false;
    std::function<TLink()> FMakeLink;
    TChartWindowMaker FNewChartWindow;
    // Why the chart module is missing, where it is: the testers work on (downloads,
    // recordings, calibration) without their evaluation windows.
    QString FChartsMissing;
    std::unique_ptr<TSettingsFile> FSettings;
    QString FDataDir;
    QString FArchiveFailure;
};
