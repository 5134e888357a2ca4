#pragma once
// One tester at the bench and everything that belongs to it alone: its port and sleeper,
// its session on a thread of its own, its recorder on another, what its end steps must
// switch off, its keys in the settings file and the folder of its recordings. A second tester
// is a second station; the program's shell owns the list (one today), the settings file and
// the data folder. No widgets: the windows are built around a station, not in it.
//
// Threads: the station lives on the thread that made it (the GUI thread in the program). The
// session and the port move to the station's session thread when `threaded`, the recorder to
// its own thread once StartRecorder() runs. The destructor ends the session's work, brings it
// back and joins both threads.
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>

class QThread;
class TSerialPort;
class TSleeper;
class TTesterSession;
class TLiveRecorder;

class TStation {
public:
    // `number` counts the testers from 1; the first one keeps the keys and the data folder of a
    // program with one tester. `threaded`: the session and the port move to a worker thread
    // (the program does this; window tests keep everything on their own thread, where a
    // request runs at once).
    TStation(int number, TSerialPort& port, TSleeper& sleeper, const QString& dataFolder, bool threaded);
    ~TStation();
    TStation(const TStation&) = delete;
    TStation& operator=(const TStation&) = delete;

    int Number() const { return FNumber; }
    TTesterSession& Session() const { return *FSession; }
    TSerialPort& Port() const { return FPort; }
    // Null until StartRecorder().
    TLiveRecorder* Recorder() const { return FRecorder; }

    // The station's key for a settings key ("COM/Port"): the same for the first tester,
    // "LT604-2/COM/Port" for the second.
    QString SettingsKey(const QString& key) const;
    // Where its recordings go: the data folder for the first tester, a folder "LT604-2" in it
    // for the second, so that two testers' files never share a name.
    QString RecordingFolder() const;

    // The tester's tag in the names of its recordings (its port) while several testers are at
    // the bench; empty with one. Takes effect for the next file.
    void SetNameTag(const QString& tag);
    const QString& NameTag() const { return FNameTag; }

    // Keeps every live reply of a running test in a measurement file, on a thread of its own,
    // fed by the session: its parameter reads, live values and the test's start and end.
    void StartRecorder();

    // What the station's recording says about a download of the tester's memory: the file's
    // name and whether the two agree. Taken on the station's own thread, the check it gives
    // reads the file and compares (milliseconds for a long test) on any thread; none without
    // a recording.
    std::function<QString()> AgreementCheck(const QStringList& downloadLines) const;

    // What the end steps must switch off, asked when they run (the windows know: the mode in
    // the editor, the calibration window's current).
    struct TLoads {
        bool ElectronicLoad = false;  // the electronic load mode is chosen
        bool CalibrationLoad = false; // a calibration step has set a current
    };
    void SetLoadQuestion(std::function<TLoads()> question) { FLoadQuestion = std::move(question); }
    // What must reach the tester when the program ends, however it ends: a calibration current
    // back to 0, an electronic load off, the port closed. The session stops for good.
    void EndSteps();

private:
    int FNumber;
    TSerialPort& FPort;
    QString FDataFolder;
    QString FNameTag;
    TTesterSession* FSession = nullptr;
    TLiveRecorder* FRecorder = nullptr;
    QThread* FThread = nullptr;
    QThread* FRecorderThread = nullptr;
    std::function<TLoads()> FLoadQuestion;
    QObject FHere;         // receives the recorder's word on the station's thread
    QString FRecordedFile; // the running recording's file, else the last one's
};
