#include "session/session.h"
#include "core/errors.h"
#include "core/tables.h"
#include "device/deviceinfo.h"
#include "device/downloadtext.h"
#include "device/protocol.h"
#include <QThread>
#include <QTimer>

namespace {
// A wait was cut short because the program ends.
struct TAborted {};

// Registered once so that the records travel through queued connections.
const int Registered = [] {
    qRegisterMetaType<TTickReport>();
    qRegisterMetaType<TLiveValues>();
    qRegisterMetaType<TParameterBlock>();
    qRegisterMetaType<TDownloadRequest>();
    qRegisterMetaType<TTestEnd>();
    return 0;
}();
} // namespace

TTesterSession::TTesterSession(TSerialPort& port, TSleeper& sleeper, QObject* parent)
    : QObject(parent), FPort(port), FSleeper(sleeper)
{
    Q_UNUSED(Registered);
    connect(&FPort, &TSerialPort::vanished, this, &TTesterSession::PortClosedUnderUs);
}

TTesterSession::~TTesterSession() = default;

void TTesterSession::EnsureTimers()
{
    // Created on the session's own thread, so that they fire there.
    if (FDataTimer)
        return;
    FDataTimer = new QTimer(this);
    FDataTimer->setInterval(500);
    // Every 500 ms, not within Qt's default 5 % of it: a coarse timer may fire 25 ms late.
    FDataTimer->setTimerType(Qt::PreciseTimer);
    connect(FDataTimer, &QTimer::timeout, this, &TTesterSession::PollTick);
    FConnectTimer = new QTimer(this);
    FConnectTimer->setInterval(1000);
    connect(FConnectTimer, &QTimer::timeout, this, &TTesterSession::RetryTick);
}

// On the session's own thread the work runs at once, ahead of anything still queued; from another
// thread it waits its turn in the event loop and the caller does not see its result.
void TTesterSession::Post(std::function<void()> work)
{
    if (QThread::currentThread() == thread()) {
        work();
        return;
    }
    QMetaObject::invokeMethod(this, std::move(work), Qt::QueuedConnection);
}

// TAborted is no std::exception and needs its own handler, which stays silent. Code after a
// Guarded call still runs when the work failed, which callers use to send their closing signals.
void TTesterSession::Guarded(const std::function<void()>& work)
{
    if (FShutDown)
        return;
    try {
        work();
    } catch (const TAborted&) {
        // the program ends
    } catch (const std::exception& e) {
        emit Failed(QString::fromUtf8(e.what()));
    }
}

bool TTesterSession::RetryActive() const
{
    return FConnectTimer && FConnectTimer->isActive();
}

// ------------------------------------------------------------------ the wire

void TTesterSession::Sleep(int ms)
{
    // Tested on both sides of the wait: an abort set earlier must not begin a wait, and one set
    // meanwhile has to end the work instead of letting it go on to read.
    if (FAborted)
        throw TAborted{};
    FSleeper.sleep(ms);
    if (FAborted)
        throw TAborted{};
}

QByteArray TTesterSession::Exchange(const QByteArray& command, int waitMs, int replyLength, int silenceMs)
{
    // Leftovers of an earlier, late reply are thrown away first, or they would be read as the
    // answer to this command.
    FPort.clear();
    FPort.write(command);
    Sleep(waitMs);
    return FPort.read(replyLength, silenceMs);
}

void TTesterSession::Send(const QByteArray& frame, bool clearFirst)
{
    if (clearFirst)
        FPort.clear();
    FPort.write(frame);
}

void TTesterSession::SetResponds(bool responds)
{
    if (!responds)
        FBlockStale = true; // whatever the tester holds when it answers again, it is read anew
    FTesterResponds = responds;
    emit RespondingChanged(responds);
}

// Any byte counts as an answer, even a reply cut short; only an empty one marks the tester as
// silent and, through SetResponds, the block as stale.
bool TTesterSession::NoteReply(const QByteArray& reply)
{
    SetResponds(!reply.isEmpty());
    return FTesterResponds;
}

// ------------------------------------------------------------------ start-up and port

QStringList TTesterSession::PortList()
{
    try {
        return FPort.availablePorts();
    } catch (const std::exception&) {
        return {}; // no list: the combo box stays empty
    }
}

void TTesterSession::RequestStartUp(const QString& portName)
{
    Post([this, portName] {
        EnsureTimers();
        FPort.setPortName(portName);
        FLastElapsed = 0;
        const QStringList ports = PortList();
        const bool opened = FPort.open();
        if (!opened) {
            FPort.close();
            FConnectTimer->start();
        }
        FTesterResponds = opened;
        emit StartedUp(opened, FPort.portName(), ports);
        if (!opened && !FPort.accessProblem().isEmpty())
            emit AccessProblem(FPort.accessProblem());
    });
}

void TTesterSession::RequestStartPolling()
{
    Post([this] {
        if (FShutDown)
            return;
        EnsureTimers();
        FDataTimer->start();
    });
}

void TTesterSession::RequestConnect(const QString& portName)
{
    Post([this, portName] {
        if (FShutDown)
            return;
        EnsureTimers();
        if (FPort.isOpen())
            FPort.close();
        FPort.setPortName(portName);
        if (!FPort.open()) {
            // A retry timer already running goes on and now tries the name just set; one at rest
            // is not started here.
            emit ConnectFailed(QStringLiteral("Die Schnittstelle %1 kann nicht geöffnet werden: %2")
                                   .arg(FPort.portName(), FPort.errorString()));
            return;
        }
        FConnectTimer->stop();
        emit Connected(FPort.portName(), false);
    });
}

// The port may have been opened by RequestConnect or otherwise since the last tick; then only the
// timer is stopped and the connection reported.
void TTesterSession::RetryTick()
{
    if (FShutDown)
        return;
    if (!FPort.isOpen()) {
        if (!FPort.open())
            return; // tried again a second later
    }
    FConnectTimer->stop();
    emit Connected(FPort.portName(), true);
}

void TTesterSession::PortClosedUnderUs()
{
    // The device went away under an open port: the same state as a failed open.
    FPort.close();
    SetResponds(false);
    // True says that the port itself is gone; a poll that is silent or fails passes false.
    NoteWatch(FWatch.Missed(true));
    emit Disconnected();
    if (FConnectTimer)
        FConnectTimer->start();
}

// ------------------------------------------------------------------ the poll

void TTesterSession::RequestNameEmpty(bool empty)
{
    // While this is set, PollTick reads the parameter block before every live reply, not just once
    // after an absence.
    Post([this, empty] { FNameEmpty = empty; });
}

void TTesterSession::NoteWatch(const TTestWatch::TStep& step)
{
    // The end goes out first: a step that carries both closes the old test before the new one
    // begins.
    if (step.Ended)
        emit TestEnded(step.End);
    if (step.Started)
        emit TestStarted(FWatch.Block());
}

// The return of a tester takes two ticks. In the first, FTesterResponds is still false, so
// ReadParameterBlock returns at once and the live reply sets the flag again. If that reply gave an
// elapsed time of 120, the next tick finds FBlockStale set and FLastElapsed above 0, reads the
// block and clears FBlockStale.
void TTesterSession::PollTick()
{
    Guarded([this] {
        // A test found running after the tester was away: its parameters are read once, so
        // that its recording starts with them.
        if (FNameEmpty || (FBlockStale && FLastElapsed > 0))
            ReadParameterBlock();
        ReadLiveValues();
    });
    if (FShutDown)
        return;
    // Sent after a failed poll as well; Live and LastElapsed then still hold the values of the
    // last reply applied.
    TTickReport report;
    report.PortOpen = FPort.isOpen();
    report.Responds = FTesterResponds;
    report.LastElapsed = FLastElapsed;
    report.Live = FLive;
    emit TickDone(report);
}

// Unlike ReadParameterBlock, this does not ask for FTesterResponds: it is the exchange by which a
// silent tester is found answering again.
void TTesterSession::ReadLiveValues()
{
    if (!FPort.isOpen())
        return;
    // Clearing and writing may fail loudly; the read fails silently.
    FPort.clear();
    FPort.write(Protocol::LiveValues);
    try {
        Sleep(Protocol::LiveValuesWait);
        const QByteArray reply = FPort.read(Protocol::LiveValuesReply);
        if (!NoteReply(reply)) {
            NoteWatch(FWatch.Missed(false));
            return;
        }
        FLive.applyReply(reply);
        FLastElapsed = FLive.Zeit;
        // The test's start comes before its first row, its end before the reply that shows it.
        NoteWatch(FWatch.Reply(FLive, FBlock));
        emit LiveValuesRead(FLive);
    } catch (const TSerialError&) {
        // a failed read ends the poll silently
        NoteWatch(FWatch.Missed(false));
    }
}

void TTesterSession::ReadParameterBlock()
{
    if (!FTesterResponds)
        return;
    // The previous block is given up before the exchange: after silence or a serial error FBlock
    // holds the defaults. Only an applied reply clears FBlockStale, so a stale block is asked for
    // again.
    FBlock = TParameterBlock::Defaults();
    try {
        const QByteArray reply = Exchange(Protocol::ReadParams, Protocol::ReadParamsWait, Protocol::ParamBlockSize);
        if (!NoteReply(reply))
            return;
        FBlock.applyReply(reply);
        FBlockStale = false;
        FWatch.BlockRead(FBlock);
        // The editor follows the stored mode; leaving the electronic load switches it off.
        const int mode = FBlock.Testmodus < TestModes.size() ? int(FBlock.Testmodus) : -1;
        // Only a change of mode sends the frame; with an empty name the block is read at each
        // poll, and the frame would go out each time. A Testmodus beyond the table counts as mode
        // -1.
        if (mode != FShownMode) {
            FShownMode = mode;
            if (mode != ModeElectronicLoad && FPort.isOpen())
                Send(Protocol::LoadCurrentFrame(0), false);
        }
        emit ParametersRead(FBlock);
    } catch (const TSerialError&) {
        // a failed exchange ends the read silently
    }
}

// ------------------------------------------------------------------ commands

void TTesterSession::RequestModeChanged(int mode)
{
    Post([this, mode] {
        Guarded([this, mode] {
            // Remembered here so that a later read of a block with the same mode does not send the
            // zero load current again.
            FShownMode = mode;
            if (mode != ModeElectronicLoad && FPort.isOpen())
                Send(Protocol::LoadCurrentFrame(0), false);
        });
    });
}

void TTesterSession::RequestLoadCurrent(uint32_t milliamps)
{
    Post([this, milliamps] {
        Guarded([this, milliamps] {
            if (FTesterResponds)
                Send(Protocol::LoadCurrentFrame(milliamps), false);
        });
    });
}

void TTesterSession::RequestReadParameters()
{
    Post([this] { Guarded([this] { ReadParameterBlock(); }); });
}

void TTesterSession::RequestSendParameters(const TParameterBlock& block)
{
    Post([this, block] {
        Guarded([this, block] {
            if (FTesterResponds) {
                FBlock = block;
                try {
                    // Head, block and end make up one frame, so nothing else may be written
                    // between them.
                    FPort.clear();
                    FPort.write(Protocol::WriteParamsHead);
                    FPort.write(block.encode());
                    FPort.write(Protocol::FrameEnd);
                } catch (const TSerialError&) {
                    // a failed send ends silently; the read-back shows what the tester holds
                }
                Sleep(Protocol::SendParamsWait);
                ReadParameterBlock();
            }
        });
        // Outside Guarded, so that the signal comes even when the tester is silent, the send
        // failed or the session is shut down; it says the attempt is over, not that it succeeded.
        emit SendParametersDone();
    });
}

// Only sends the command. TestStarted comes later through NoteWatch, when a step of FWatch reports
// the start.
void TTesterSession::RequestStartTest()
{
    Post([this] {
        Guarded([this] {
            if (FTesterResponds)
                Send(Protocol::StartTest, true);
        });
    });
}

void TTesterSession::RequestStopTest()
{
    Post([this] {
        Guarded([this] {
            if (FTesterResponds) {
                Send(Protocol::StopTest, true);
                // Noted after the send: if writing throws, FWatch does not hear of a stop that
                // never went out.
                FWatch.StopSent();
            }
        });
    });
}

void TTesterSession::RequestFirmware()
{
    Post([this] {
        // Stays false when an exchange throws, the wait is aborted or the session is shut down, so
        // that FirmwareFailed answers in place of FirmwareRead. A silent tester is no failure
        // here: the texts held so far go out again.
        bool read = false;
        Guarded([this, &read] {
            // Neither exchange changes the responding flag.
            if (FTesterResponds) {
                FFirmwareVersion =
                    DeviceInfo::VersionText(Exchange(Protocol::Version, Protocol::VersionWait, Protocol::VersionReply));
                Sleep(Protocol::VersionPause);
                FFirmwareCopyright = DeviceInfo::CopyrightText(
                    Exchange(Protocol::Copyright, Protocol::CopyrightWait, Protocol::CopyrightReply));
            }
            emit FirmwareRead(FFirmwareVersion, FFirmwareCopyright);
            read = true;
        });
        if (!read)
            emit FirmwareFailed(); // the failure itself went out through Failed
    });
}

void TTesterSession::RequestCalibrationFrame(const QByteArray& frame)
{
    Post([this, frame] {
        Guarded([this, frame] {
            if (FTesterResponds)
                Send(frame, false);
        });
    });
}

void TTesterSession::RequestFullReset()
{
    Post([this] {
        Guarded([this] {
            if (!FTesterResponds)
                return;
            Send(Protocol::FullReset, true);
            // The block is read back only after this wait, so that FBlock and the receivers of
            // ParametersRead follow what the tester holds after the reset.
            Sleep(Protocol::FullResetWait);
            ReadParameterBlock();
        });
    });
}

void TTesterSession::RequestDownload(const TDownloadRequest& request)
{
    // Does without Guarded, because a failed download must not emit Failed. Each way out that has
    // not set `done`, including a silent tester and an abort, ends in DownloadFailed.
    Post([this, request] {
        bool done = false;
        try {
            if (FTesterResponds && !FShutDown) {
                TRecordStore store = ZeroedRecordStore();
                FPort.clear();
                FPort.write(Protocol::Download);
                Sleep(Protocol::DownloadWait);
                const uint16_t announced = DecodeRecordCount(FPort.read(2));
                const uint8_t interval = DecodeStorageInterval(FPort.read(1));
                // The tester pauses (announced div 100) x 100 ms before its records, whatever
                // the store can take; never more than the store holds is read.
                const uint32_t n = RecordsToRead(announced);
                for (const int position : DownloadProgressPositions(announced)) {
                    Sleep(DownloadStepWait);
                    emit DownloadAdvanced(position);
                }
                uint32_t received = 0;
                // With no records to read the exchange is skipped, and a text with zero received
                // records still goes out as a finished download.
                if (n > 0) {
                    // USB adapters deliver in bursts: only a long silence ends the records.
                    const QByteArray bytes = FPort.read(int(n) * StoredRecordSize, Protocol::BulkReadSilence);
                    FillRecordStore(store, bytes);
                    // Whole records only: bytes for three and a half records count as 3. The
                    // announced number goes to BuildDownloadText as well, next to the received
                    // one.
                    received = uint32_t(bytes.size()) / StoredRecordSize;
                }
                TDownloadHeader header;
                header.Block = FBlock;
                header.Nennspannung = request.Nennspannung;
                header.TestName = request.TestName;
                emit DownloadDone(BuildDownloadText(header, announced, interval, store, received), request.TestName);
                done = true;
            }
        } catch (const std::exception&) {
            // A failed exchange ends the download without a message.
        } catch (const TAborted&) {
        }
        if (!done)
            emit DownloadFailed();
    });
}

// ------------------------------------------------------------------ end

void TTesterSession::StopPolling()
{
    Post([this] {
        if (FDataTimer)
            FDataTimer->stop();
    });
}

void TTesterSession::StopRetry()
{
    Post([this] {
        if (FConnectTimer)
            FConnectTimer->stop();
    });
}

void TTesterSession::StopTimers()
{
    Post([this] {
        if (!FDataTimer)
            return;
        FDataTimer->stop();
        FConnectTimer->stop();
    });
}

// Runs on the caller's thread and not through Post, since queued work would not start until the
// wait it is to cut short was over. The flag is set before the wake, so that the woken Sleep sees
// it.
void TTesterSession::Abort()
{
    FAborted = true;
    FSleeper.wake();
    FPort.abortRead();
}

QString TTesterSession::Shutdown(bool electronicLoad)
{
    QString name;
    auto work = [this, electronicLoad, &name] {
        // Set first: from here on, queued work that goes through Guarded does nothing.
        FShutDown = true;
        FAborted = false;
        if (FDataTimer) {
            FDataTimer->stop();
            FConnectTimer->stop();
        }
        // The load current is set to 0 while the port is still open; after the close below nothing
        // could reach the tester.
        if (electronicLoad && FPort.isOpen()) {
            try {
                Send(Protocol::LoadCurrentFrame(0), false);
            } catch (const std::exception&) {
                // the device is gone; nothing to switch off
            }
        }
        name = FPort.portName();
        FPort.close();
        // Deleted here because timers must be stopped and destroyed on the thread they live in.
        // The null pointers tell stop calls still to come that nothing is left to stop.
        delete FDataTimer;
        delete FConnectTimer;
        FDataTimer = FConnectTimer = nullptr;
    };
    QThread* caller = QThread::currentThread();
    // A blocking queued call to the own thread would wait for itself forever, so the work runs
    // directly.
    if (caller == thread()) {
        work();
    } else {
        Abort();
        // The blocking call returns only when the lambda has run, which keeps the references to
        // `work` and `name` valid.
        QMetaObject::invokeMethod(
            this,
            [this, &work, caller] {
                work();
                // Back to the thread that ends the program, so that it can delete us after
                // the worker has been joined.
                FPort.moveToThread(caller);
                // An object can only be pushed away from the thread it lives in, so this happens
                // here and not in the caller, and comes last. FPort is held by reference and does
                // not move along as a child would; it has its own call above.
                moveToThread(caller);
            },
            Qt::BlockingQueuedConnection);
    }
    return name;
}
