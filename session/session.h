#pragma once
// The tester session: the one object that talks to the tester. It owns the serial port, the
// sleeps, the responding flag, the last live record, the last parameter block and the
// firmware texts, the 500 ms poll timer and the 1000 ms retry timer.
//
// It lives on a worker thread of its own (see app/shell.cpp), so the windows never wait for
// the tester: they ask for work through the Request* calls, which may be made from any
// thread and run on the session's thread one after another (a request made during a poll
// tick goes out after it; exchanges never interleave), and they learn results through the
// signals. On the thread the session lives on (tests), a request runs at once.
//
// On the wire: a command with a reply clears the input, writes, sleeps and reads
// (Exchange()); a command without one writes, after clearing the input where the command
// asks for it (Send()). The poll, the parameter send and the download do the same steps
// in their own code, because a failure there ends quietly. A clear discards input only: an
// output flush would throw away a frame just written (see HACKING.md).
//
// The session also owns a test's life as this program sees it (session/testwatch.h): it says
// TestStarted with the block the test runs with and TestEnded with the reason, once per test.
#include "device/livevalues.h"
#include "device/parameterblock.h"
#include "device/serialport.h"
#include "session/testend.h"
#include "session/testwatch.h"
#include <QObject>
#include <QStringList>
#include <atomic>
#include <functional>
#include <optional>

class QTimer;

// What one poll tick found; the main window sets its state texts and buttons from it.
struct TTickReport {
    bool PortOpen = false;
    bool Responds = false;
    int32_t LastElapsed = 0; // elapsed seconds of the last live reply; non-zero while a test runs
    TLiveValues Live;        // the last live reply
};

// What the download hands to the review window.
struct TDownloadRequest {
    uint32_t Nennspannung = 0; // mV, from the editor
    QString TestName;          // the text of the test name field
};

class TTesterSession : public QObject {
    Q_OBJECT
public:
    TTesterSession(TSerialPort& port, TSleeper& sleeper, QObject* parent = nullptr);
    ~TTesterSession() override;

    // ---- requests (any thread)
    // Start-up: set the port name, list the ports, open. Reports StartedUp. The caller may
    // wait for it (the main window does, so that its first frame shows the outcome).
    void RequestStartUp(const QString& portName);
    void RequestStartPolling();
    // The editor's state that decides what a tick and a mode change send.
    void RequestNameEmpty(bool empty);
    // The user chose a test mode: "$I" 0 unless it is the electronic load (port open suffices).
    void RequestModeChanged(int mode);
    void RequestConnect(const QString& portName);
    void RequestLoadCurrent(uint32_t milliamps); // gated on the responding flag
    void RequestReadParameters();
    void RequestSendParameters(const TParameterBlock& block);
    void RequestStartTest();
    void RequestStopTest();
    void RequestFirmware();
    void RequestDownload(const TDownloadRequest& request);
    void RequestCalibrationFrame(const QByteArray& frame); // "$u", "$l", "$i": no clear
    void RequestFullReset();
    // End of the program: stop the timers, switch an electronic load off, close the port.
    // Waits until done when called from another thread. Returns the port name in use.
    QString Shutdown(bool electronicLoad);
    // Ends a running wait early (download, sleeps); used at the end of the program.
    void Abort();
    // No poll and no retry any more (tests that drive every exchange by hand).
    void StopTimers();
    // No retry any more (the user reconnects by hand).
    void StopRetry();
    // No poll any more (tests that run the ticks by hand).
    void StopPolling();

    // ---- state, for the session's own thread and for tests
    bool TesterResponds() const { return FTesterResponds; } // safe from any thread
    int32_t LastElapsed() const { return FLastElapsed; }
    const TLiveValues& Live() const { return FLive; }
    const TParameterBlock& Block() const { return FBlock; }
    TSerialPort& Port() { return FPort; }
    bool RetryActive() const; // the retry timer runs (session's thread only)

    // The poll itself (the session's 500 ms timer), also driven directly by tests.
    void PollTick();
    // The retry of a failed open (the session's 1000 ms timer).
    void RetryTick();

signals:
    void StartedUp(bool opened, const QString& portName, const QStringList& ports);
    // The port could not be opened for lack of permission (German, names device and group) or
    // because another program holds it (names the program where the system tells).
    void AccessProblem(const QString& text);
    // The port opened later (retry timer or Connect); `byRetry` for the retry timer.
    void Connected(const QString& portName, bool byRetry);
    void ConnectFailed(const QString& message);
    // The port closed under us (device gone): the same state as a failed open.
    void Disconnected();
    void RespondingChanged(bool responds);
    void LiveValuesRead(const TLiveValues& live);
    void ParametersRead(const TParameterBlock& block);
    void SendParametersDone();
    void TickDone(const TTickReport& report);
    // A test started with this block (the one the tester held when the test was first seen
    // running), and it ended; once per test, in this order, from the poll's replies.
    void TestStarted(const TParameterBlock& block);
    void TestEnded(const TTestEnd& end);
    void FirmwareRead(const QString& version, const QString& copyright);
    // The firmware query ended without its texts (a serial error, reported through Failed).
    void FirmwareFailed();
    void DownloadAdvanced(int position);
    void DownloadDone(const QStringList& lines, const QString& testName);
    void DownloadFailed();
    // An error the user must see (the text of the default error report).
    void Failed(const QString& message);

private:
    // Runs `work` on the session's thread, at once when already there.
    void Post(std::function<void()> work);
    // Runs `work` and turns any failure into Failed().
    void Guarded(const std::function<void()>& work);
    QByteArray Exchange(const QByteArray& command, int waitMs, int replyLength, int silenceMs = 20);
    void Send(const QByteArray& frame, bool clearFirst);
    void Sleep(int ms);
    bool NoteReply(const QByteArray& reply);
    void SetResponds(bool responds);
    void ReadLiveValues();
    void ReadParameterBlock();
    void PortClosedUnderUs();
    void NoteWatch(const TTestWatch::TStep& step);
    void EnsureTimers();
    QStringList PortList();

    TSerialPort& FPort;
    TSleeper& FSleeper;
    QTimer* FDataTimer = nullptr;
    QTimer* FConnectTimer = nullptr;
    std::atomic<bool> FTesterResponds{false};
    int32_t FLastElapsed = 0;
    TLiveValues FLive;
    TParameterBlock FBlock;
    TTestWatch FWatch;
    QString FFirmwareVersion;
    QString FFirmwareCopyright;
    bool FNameEmpty = true;
    bool FBlockStale = true; // the block was not read since the tester last answered nothing
    int FShownMode = 0;
    bool FShutDown = false;
    std::atomic<bool> FAborted{false};
};

Q_DECLARE_METATYPE(TTickReport);
Q_DECLARE_METATYPE(TLiveValues);
Q_DECLARE_METATYPE(TParameterBlock);
Q_DECLARE_METATYPE(TDownloadRequest);
