#include "desktop/testattention.h"
#include "recording/liverecorder.h"
#include "session/session.h"
#include "station/station.h"

QString NoticeSummary(const TTestNotice& notice)
{
    const QString test =
        notice.TestName.isEmpty() ? QStringLiteral("Test") : QStringLiteral("Test \u201E%1\u201C").arg(notice.TestName);
    if (notice.Reason == TTestEndReason::ContactLost)
        return QStringLiteral("%1: %2 \u2013 Verbindung verloren").arg(notice.Tester, test);
    return QStringLiteral("%1: %2 ist zu Ende").arg(notice.Tester, test);
}

QString NoticeBody(const TTestNotice& notice)
{
    QString body = TestEndText(notice.Reason) + QLatin1Char('.');
    if (notice.CapacityAh >= 0)
        body += QStringLiteral("\nGemessene Kapazität: %1 Ah")
                    .arg(QString::number(notice.CapacityAh, 'f', 3).replace(QLatin1Char('.'), QLatin1Char(',')));
    return body;
}

QString SleepInhibitReason()
{
    return QStringLiteral("Ein Test am LT604 läuft und wird aufgezeichnet.");
}

TTestAttention::TTestAttention(TDesktopServices& services, QObject* parent) : QObject(parent), FServices(services)
{
    connect(&FServices, &TDesktopServices::NoticeClicked, this, &TTestAttention::Clicked);
}

TTestAttention::~TTestAttention()
{
    // The program ends while a test runs: it goes on in the tester, and the PC may sleep again.
    if (FRunning > 0)
        FServices.ReleaseSleep();
}

QString TesterName(int stationNumber)
{
    return stationNumber == 1 ? QStringLiteral("LT604") : QStringLiteral("LT604-%1").arg(stationNumber);
}

void TTestAttention::Watch(TStation& station)
{
    Watch(TesterName(station.Number()), station.Session(), station.Recorder());
}

void TTestAttention::Watch(const QString& tester, TTesterSession& session, TLiveRecorder* recorder)
{
    FTesters.push_back(std::make_unique<TTester>());
    TTester* t = FTesters.back().get();
    t->Name = tester;
    // The session and the recorder report from their own threads; all of it arrives here in
    // the order each of them said it.
    connect(&session, &TTesterSession::TestStarted, this,
            [this, t](const TParameterBlock& block) { Started(*t, block.name()); });
    connect(&session, &TTesterSession::LiveValuesRead, this, [t](const TLiveValues& live) {
        if (t->Running && live.Zeit > 0)
            t->CapacityAh = live.Ladung / 1000.0;
    });
    connect(&session, &TTesterSession::TestEnded, this, [this, t](const TTestEnd& end) { Ended(*t, end); });
    if (recorder) {
        t->Recorded = true;
        connect(recorder, &TLiveRecorder::RecordingStarted, this, [t](const QString& file, bool) { t->File = file; });
        connect(recorder, &TLiveRecorder::RecordingFinished, this, [this, t](const QString& file) {
            t->File = file;
            if (t->WaitingForFile >= 0)
                FNoticeFiles.insert(std::exchange(t->WaitingForFile, -1), file);
        });
    }
}

void TTestAttention::Started(TTester& tester, const QString& testName)
{
    tester.TestName = testName;
    tester.CapacityAh = -1;
    tester.WaitingForFile = -1;
    if (tester.Running)
        return;
    tester.Running = true;
    if (++FRunning == 1)
        FServices.HoldSleep(SleepInhibitReason());
}

void TTestAttention::Ended(TTester& tester, const TTestEnd& end)
{
    if (!tester.Running)
        return;
    tester.Running = false;
    if (--FRunning == 0)
        FServices.ReleaseSleep();
    TTestNotice notice;
    notice.Tester = tester.Name;
    notice.TestName = tester.TestName;
    notice.Reason = end.Reason;
    notice.CapacityAh = tester.CapacityAh;
    notice.File = tester.File;
    const int key = FNextKey++;
    if (notice.File.isEmpty())
        tester.WaitingForFile = key; // the recording's end names it
    FNoticeFiles.insert(key, notice.File);
    FServices.Notify(key, NoticeSummary(notice), NoticeBody(notice), tester.Recorded);
    emit TestNoticed(notice);
}

void TTestAttention::Clicked(int key)
{
    const QString file = FNoticeFiles.value(key);
    if (!file.isEmpty())
        emit ChartRequested(file);
}
