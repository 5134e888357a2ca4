#pragma once
// Keeps a running test on the PC: one row per elapsed second of the live replies, written
// into a measurement file of the data folder as the replies come, so that a test survives
// a full tester memory, a lost cable or a crash of this program. Driven by calls from the
// owner of the live replies; no threads, no timers, no widgets.
//
// Trust: no single reply decides anything. A reply that cannot follow from the last one
// accepted (its time went back, or ran further ahead than the time that passed allows, or
// its charge or energy fell, or grew faster than any current or power makes them) is held
// back. The next reply that follows from the last one accepted refutes it (it is counted as
// rejected, never written); three held replies in a row at an even pace confirm each other:
// with time gone back or counters fallen that is a new test (the old file gets its "ENDE"),
// otherwise the same test went on (a suspended PC). A recording starts with three such
// replies, too. A tester whose seconds run faster than the PC's (a simulator) sets the pace.
// A test ends when two replies in a row say no test runs, or when the session says so
// (OnTestEnded); a lost contact is no end: the file stays open and the replies after the
// tester's return go on in it.
//
// The file:
//  - name: the name a download proposes for the test's start date and name, followed by
//    "_live" (and "_2", "_3", ... when a file of that name belongs to another test), ".dat":
//    20261216_Akku1_live.dat. The start date is the clock's date less the elapsed time. With
//    several testers at the bench the tester's tag (its port) comes before "_live":
//    20261216_Akku1_ttyUSB1_live.dat, so that two tests of the same name never meet.
//  - parameters: a file is made only once the running test's parameters are known (a block
//    read from the tester, or the session's word that a test started with one). Until then
//    the rows wait in memory; they all go into the file when it is made. Rows that waited
//    longer than ParameterWait go into a file with what is known, rather than staying in
//    memory.
//  - content: the header of a download of the same block, two comment lines (the start of
//    the test by the PC's clock, the meaning of the seventh column), "DATEN", the rows, and
//    "ENDE" when the test has ended, followed by the line "# TESTENDE = <key>" when the
//    reason is known. A row is t, U, I, P, C, E as the writer of the
//    measurement files forms them, taken from the live reply (V, A, W, Ah, Wh as the tester
//    counts them), then the heatsink temperature in degrees C and a closing tab. The
//    closing tab makes the reader stop storing after the sixth field, so the temperature
//    never lands in the energy column.
//  - safety: each row goes to the system with one write() and no buffering here; the file
//    is synced (fdatasync) at least every RecordSyncInterval by the clock when rows were
//    written, after the header and at the end of the test; a new file's folder entry is
//    synced too.
//  - restart: a recorder that meets a test already running looks for the newest "_live"
//    file of the test's start date and name. It continues that file (appending, after
//    cutting off a torn last line) when the file has no "ENDE", names the same test, its
//    start by the PC's clock lies within StartTolerance seconds plus ClockDrift of the
//    elapsed time of the start the clock now gives (the tester's clock and the PC's part a
//    little every hour), and its last row lies at or before the elapsed time of the reply.
//    Otherwise a new file is started.
//  - failures: a write that fails (full disk, vanished folder, file deleted meanwhile) is
//    reported once through RecordingFailed with a German text; the row is dropped and the
//    file cut back to its last complete row. Each later row tries again (reopening the file,
//    or creating it anew when it is gone); after a successful write the next failure is
//    reported again. Nothing is thrown to the caller.
#include "device/downloadtext.h"
#include "device/livevalues.h"
#include "device/parameterblock.h"
#include "recording/recordfile.h"
#include "session/testend.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QStringList>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

// Wall clock and monotonic milliseconds; tests drive a fake one.
class TRecorderClock {
public:
    virtual ~TRecorderClock() = default;
    virtual QDateTime Now() const = 0;
    virtual qint64 MonotonicMs() const = 0;
};

class TSystemRecorderClock : public TRecorderClock {
public:
    TSystemRecorderClock() { FTimer.start(); }
    QDateTime Now() const override { return QDateTime::currentDateTime(); }
    qint64 MonotonicMs() const override { return FTimer.elapsed(); }

private:
    QElapsedTimer FTimer;
};

inline constexpr qint64 RecordSyncInterval = 5000; // ms
inline constexpr int StartTolerance = 10;          // s
inline constexpr double ClockDrift = 0.02;         // of the elapsed time: the two clocks may part so much
inline constexpr int ReplySlack = 3;               // s a reply's time may run ahead of the time that passed
inline constexpr int ConfirmingReplies = 3;        // held replies in a row that confirm each other
inline constexpr double MaxCurrent = 100000;       // mA: charge grows no faster (with CounterSlack)
inline constexpr double MaxPower = 1000000;        // mW: energy grows no faster
inline constexpr double CounterSlack = 2;          // mAh, mWh of rounding
inline constexpr double MaxTesterRate = 1000;      // a simulated tester's seconds per second at most
inline constexpr qint64 MinRateSpan = 400;         // ms of replies that show a pace
inline constexpr int EndingReplies = 2;            // replies in a row without a test that end it
inline constexpr int MaxHeldReplies = 8;           // held replies kept at most
inline constexpr qint64 ParameterWait = 60000;     // ms rows wait in memory for the parameters
inline constexpr int AfterEndGrace = 10;           // s the tester may still count after the session's end
inline constexpr int MaxLiveFilesPerTest = 999;

// "_live": marks a file recorded on the PC.
QString LiveFileSuffix();

// The row of a live reply (no line end): t, U, I, P, C, E, temperature, closing tab.
// Negative counters of a garbled reply are written as 0.
QString LiveRowLine(const TLiveValues& live);

// Header lines up to and including "DATEN" for a test started at `start`: the measurement
// file's header with the recorder's two comment lines.
QStringList LiveHeaderLines(const TDownloadHeader& header, const QDateTime& start);

// One row of a recorded file, read strictly: all seven fields in their written forms and
// the closing tab. A torn row does not pass.
struct TRecordedRow {
    int32_t t = 0;
    double U = 0, I = 0, P = 0, C = 0, E = 0; // V, A, W, Ah, Wh
    int Temperatur = 0;                       // degrees C
};
bool ParseRecordedRow(std::string_view line, TRecordedRow& row);

// What a recorded file holds, as far as continuing it needs.
struct TRecordingScan {
    bool HasData = false;  // the "DATEN" line was found
    bool Ended = false;    // "ENDE" follows the rows
    int32_t LastTime = -1; // t of the last complete row, -1 without rows
    qint64 KeepSize = 0;   // bytes up to the end of the last complete line worth keeping
    QString TestName;      // as the header names it
    QDateTime Start;       // from the start comment, invalid without it
    QList<TRecordedRow> Rows;
};
TRecordingScan ScanRecording(const QByteArray& bytes);

class TLiveRecorder : public QObject {
    Q_OBJECT
public:
    // The real clock and files.
    explicit TLiveRecorder(QString dataFolder, QObject* parent = nullptr);
    // Clock and files of the caller; both must outlive the recorder.
    TLiveRecorder(QString dataFolder, TRecorderClock& clock, TRecordFiles& files, QObject* parent = nullptr);
    // Syncs and closes an open file without "ENDE": the test goes on in the tester, and the
    // next recorder continues the file.
    ~TLiveRecorder() override;
    TLiveRecorder(const TLiveRecorder&) = delete;
    TLiveRecorder& operator=(const TLiveRecorder&) = delete;

    // The tester's tag in the names of new files (its port, made safe for a file name); empty
    // for a program with one tester. A file already open keeps its name.
    void SetNameTag(const QString& tag);
    const QString& NameTag() const { return FNameTag; }

    // One live reply.
    void OnLive(const TLiveValues& live);
    // The parameter block read from the tester ("$r*"); `testName` and `nennspannung` go
    // with it into the header of a new file, as for a download; `testName` also names the file.
    void OnParametersRead(const TParameterBlock& block, const QString& testName, uint32_t nennspannung);
    // Both at once, for a caller that has the block at hand with each reply.
    void OnLive(const TLiveValues& live, const TParameterBlock& block, const QString& testName, uint32_t nennspannung);
    // Syncs the file when rows were written and the sync interval has passed. OnLive calls
    // it; an owner may call it from a timer as well for replies that stop coming.
    void SyncIfDue();
    // The session's word on a test's life: it started with this block, and it ended for this
    // reason. A lost contact leaves the file open for the rest of the test.
    void OnTestStarted(const TParameterBlock& block, const QString& testName, uint32_t nennspannung);
    void OnTestEnded(const TTestEnd& end);

    // Replies held back and then refuted (never written), since the recorder was made.
    // Safe from any thread.
    qsizetype RejectedReplies() const { return FRejected.load(); }
    bool Recording() const { return FRecording; }
    // The file of the running recording, else of the last one (empty before the first).
    QString LastFile() const { return FPath; }

signals:
    void RecordingStarted(const QString& file, bool continued);
    void RecordingFinished(const QString& file);
    // The file of a finished recording keeps why its test ended (with "ENDE", or appended when
    // the session's word came after the replies had ended the recording).
    void EndReasonKept(const QString& file, const TTestEnd& end);
    // A row reached the file: `index` counts the file's rows from 0, `line` is the row as
    // written (without its line end).
    void RowRecorded(const QString& file, qsizetype index, const QString& line);
    void RecordingFailed(const QString& message);
    // A row of the running recording could not be written: `count` rows are missing from its
    // file so far (counted from the start of the recording).
    void RowsLost(qsizetype count);

private:
    struct TReply {
        TLiveValues Live;
        qint64 Ms = 0; // monotonic time of its arrival
    };
    // `later` can follow `earlier` when the tester's seconds run `rate` times as fast as the PC's.
    bool Follows(const TReply& earlier, const TReply& later, double rate) const;
    // The replies follow one another at an even pace, which `rate` gets.
    bool Coherent(const QList<TReply>& run, double& rate) const;
    void Reject(qsizetype count);
    void BeginTest(const TReply& first);
    void Accept(const TReply& reply);
    void Finish(TTestEndReason reason);
    void OpenRecording();
    void AppendReason(TTestEndReason reason);
    bool FindContinuable(const QDateTime& start, const QString& testName, int32_t elapsed);
    QString CandidatePath(const QDate& date, const QString& testName, int number) const;
    bool Open();
    void RowLost(const TLiveValues& live);
    void WriteRow(const TLiveValues& live);
    void Sync();
    void Fail(const QString& reason);
    void DropFile();

    struct TParameters {
        TParameterBlock Block;
        QString TestName;
        uint32_t Nennspannung = 0;
    };

    QString FFolder;
    QString FNameTag;
    std::unique_ptr<TRecorderClock> FOwnClock;
    std::unique_ptr<TRecordFiles> FOwnFiles;
    TRecorderClock& FClock;
    TRecordFiles& FFiles;

    // What the replies say.
    std::optional<TParameters> FParameters; // of the running test, once known
    std::optional<TReply> FAccepted;        // last reply accepted for the running (or just ended) test
    QList<TReply> FHeld;                    // replies that do not follow from FAccepted
    int FNoTestReplies = 0;                 // replies in a row with no test running
    bool FAfterEnd = false;                 // the session ended the test; the tester may still count
    QList<TReply> FAfterEndReplies;         // what it counted since
    std::atomic<qsizetype> FRejected{0};
    double FRate = 1; // the tester's seconds per second of the PC, as far as they were seen faster

    // The recording.
    bool FRecording = false;
    bool FFileChosen = false;    // FPath names the file of the running test
    QDateTime FStart;            // of the running test, by the PC's clock
    int32_t FStartElapsed = 0;   // elapsed time of the first reply of the test seen here
    QList<TLiveValues> FWaiting; // rows waiting for the parameters
    qint64 FWaitingSince = 0;    // monotonic ms of the first waiting row
    int32_t FLastGivenTime = -1; // time of the last row given to the file or to memory
    QString FPath;
    QString FReasonMissing; // a file ended without its reason, which may still come
    qsizetype FRowsLost = 0;
    int32_t FLastLostTime = -1;
    QByteArray FHeader;                 // header bytes of a file created here
    std::unique_ptr<TRecordFile> FFile; // open while writing works
    bool FCreated = false;              // the file at FPath exists (created or continued)
    qint64 FGoodSize = -1;              // bytes of complete lines in the file, -1 before the header
    int32_t FLastRowTime = -1;
    qsizetype FRowCount = 0; // rows in the file
    TLiveValues FLastWritten;
    TLiveValues FPending; // last reply of the test, written or not
    bool FPendingWritten = true;
    bool FUnsynced = false;
    qint64 FLastSync = 0;
    bool FFailureReported = false;
};
