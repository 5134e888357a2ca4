#include "station/station.h"
#include "core/tables.h"
#include "device/serialport.h"
#include "recording/agreement.h"
#include "recording/liverecorder.h"
#include "session/session.h"
#include <QDir>
#include <QFileInfo>
#include <QThread>

TStation::TStation(int number, TSerialPort& port, TSleeper& sleeper, const QString& dataFolder, bool threaded)
    : FNumber(number), FPort(port), FDataFolder(dataFolder)
{
    FSession = new TTesterSession(port, sleeper);
    if (threaded) {
        FThread = new QThread;
        FThread->setObjectName(number == 1 ? QStringLiteral("LT604-Sitzung")
                                           : QStringLiteral("LT604-%1-Sitzung").arg(number));
        port.moveToThread(FThread);
        FSession->moveToThread(FThread);
        FThread->start();
    }
}

TStation::~TStation()
{
    // The session's end (timers stopped, the port closed) brings it back to this thread
    // before its worker is joined; a window's end may have done it already.
    FSession->Shutdown(false);
    if (FThread) {
        FThread->quit();
        FThread->wait();
        delete FThread;
    }
    delete FSession;
    if (FRecorderThread) {
        // The recorder syncs and closes its file on its own thread.
        QMetaObject::invokeMethod(
            FRecorder, [rec = FRecorder] { delete rec; }, Qt::BlockingQueuedConnection);
        FRecorderThread->quit();
        FRecorderThread->wait();
        delete FRecorderThread;
    }
}

QString TStation::SettingsKey(const QString& key) const
{
    return FNumber == 1 ? key : QStringLiteral("LT604-%1/%2").arg(FNumber).arg(key);
}

QString TStation::RecordingFolder() const
{
    if (FNumber == 1)
        return FDataFolder;
    return QDir(FDataFolder).filePath(QStringLiteral("LT604-%1").arg(FNumber)) + QLatin1Char('/');
}

void TStation::StartRecorder()
{
    if (FRecorder)
        return;
    // On a thread of its own: a sync of the file may take a while, and neither the window nor
    // the exchanges with the tester wait for it.
    QDir().mkpath(RecordingFolder()); // a failure shows when the first row cannot be written
    FRecorderThread = new QThread;
    FRecorderThread->setObjectName(FNumber == 1 ? QStringLiteral("LT604-Aufzeichnung")
                                                : QStringLiteral("LT604-%1-Aufzeichnung").arg(FNumber));
    FRecorder = new TLiveRecorder(RecordingFolder());
    FRecorder->SetNameTag(FNameTag);
    FRecorder->moveToThread(FRecorderThread);
    const auto nominal = [](const TParameterBlock& b) {
        return b.Batterietyp < BatteryTypes.size() ? NominalVoltage(b.Batterietyp, b.Zellen) : 0u;
    };
    // The block the tester holds, as last read, names a recording; rows wait for it.
    QObject::connect(FSession, &TTesterSession::ParametersRead, FRecorder,
                     [rec = FRecorder, nominal](const TParameterBlock& read) {
                         rec->OnParametersRead(read, read.name(), nominal(read));
                     });
    QObject::connect(FSession, &TTesterSession::LiveValuesRead, FRecorder,
                     [rec = FRecorder](const TLiveValues& live) { rec->OnLive(live); });
    QObject::connect(FSession, &TTesterSession::TestStarted, FRecorder,
                     [rec = FRecorder, nominal](const TParameterBlock& started) {
                         rec->OnTestStarted(started, started.name(), nominal(started));
                     });
    QObject::connect(FSession, &TTesterSession::TestEnded, FRecorder, &TLiveRecorder::OnTestEnded);
    const auto note = [this](const QString& file) { FRecordedFile = file; };
    QObject::connect(FRecorder, &TLiveRecorder::RecordingStarted, &FHere, note);
    QObject::connect(FRecorder, &TLiveRecorder::RecordingFinished, &FHere, note);
    FRecorderThread->start();
}

void TStation::SetNameTag(const QString& tag)
{
    if (tag == FNameTag)
        return;
    FNameTag = tag;
    if (FRecorder)
        QMetaObject::invokeMethod(
            FRecorder, [rec = FRecorder, tag] { rec->SetNameTag(tag); }, Qt::QueuedConnection);
}

std::function<QString()> TStation::AgreementCheck(const QStringList& downloadLines) const
{
    if (FRecordedFile.isEmpty() || !QFileInfo::exists(FRecordedFile))
        return {};
    return [file = FRecordedFile, downloadLines] {
        return QStringLiteral("%1: %2").arg(QFileInfo(file).fileName(),
                                            CheckAgreementWithFile(file, downloadLines).Message);
    };
}

void TStation::EndSteps()
{
    const TLoads loads = FLoadQuestion ? FLoadQuestion() : TLoads{};
    if (loads.CalibrationLoad)
        FSession->RequestLoadCurrent(0);
    FSession->Shutdown(loads.ElectronicLoad);
}
