#pragma once
// What the desktop hears of the tests: at the end of each test a notice (which tester, the
// test's name, why it ended, the capacity measured), a click on which shows that test's
// chart; and while any test of any tester runs, a hold on the PC's sleep, so that a test of
// hours is still recorded in the morning. The desktop's services sit behind TDesktopServices
// (the real one speaks D-Bus, tests record the calls); the window's part (attention mark,
// sound) follows TestNoticed. No widgets.
#include "session/testend.h"
#include <QHash>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <memory>
#include <vector>

class TStation;
class TTesterSession;
class TLiveRecorder;

// One test's end as the desktop is told of it.
struct TTestNotice {
    QString Tester;   // "LT604", "LT604-2"
    QString TestName; // as the block names it; may be empty
    TTestEndReason Reason = TTestEndReason::Unknown;
    double CapacityAh = -1; // the charge taken when the test ended; negative: no reply showed one
    QString File;           // the test's recording; empty without one
};

Q_DECLARE_METATYPE(TTestNotice);

// The notice's title and text, as the desktop shows them.
QString NoticeSummary(const TTestNotice& notice);
QString NoticeBody(const TTestNotice& notice);
// The tester's name in a notice: "LT604" for the first, "LT604-2" for the second...
QString TesterName(int stationNumber);
// Why the PC must not sleep, as the system's list of holds shows it.
QString SleepInhibitReason();

// The desktop's services. Every call returns at once: what a service answers (or that there
// is none) comes later or never, and nothing in the program waits for it.
class TDesktopServices : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // Shows a notice; `key` comes back with NoticeClicked when the user clicks it (only when
    // `clickable`).
    virtual void Notify(int key, const QString& summary, const QString& body, bool clickable) = 0;
    // Keeps the PC from sleeping and from going idle, saying why, until ReleaseSleep().
    virtual void HoldSleep(const QString& why) = 0;
    virtual void ReleaseSleep() = 0;

signals:
    void NoticeClicked(int key);
};

class TTestAttention : public QObject {
    Q_OBJECT
public:
    explicit TTestAttention(TDesktopServices& services, QObject* parent = nullptr);
    ~TTestAttention() override;

    // Follows one tester's session (and its recorder, when there is one); for every station.
    void Watch(TStation& station);
    void Watch(const QString& tester, TTesterSession& session, TLiveRecorder* recorder);

    int RunningTests() const { return FRunning; }

signals:
    // A test has ended and the desktop was told (the window marks itself, a sound may follow).
    void TestNoticed(const TTestNotice& notice);
    // The user clicked a notice: the chart of that test's recording.
    void ChartRequested(const QString& file);

private:
    struct TTester {
        QString Name;
        QString TestName;
        bool Running = false;
        double CapacityAh = -1;
        bool Recorded = false;   // a recorder keeps its tests
        QString File;            // the running (or last) recording
        int WaitingForFile = -1; // a notice whose test had no recording known at its end
    };
    void Started(TTester& tester, const QString& testName);
    void Ended(TTester& tester, const TTestEnd& end);
    void Clicked(int key);
    TDesktopServices& FServices;
    std::vector<std::unique_ptr<TTester>> FTesters;
    int FRunning = 0;
    int FNextKey = 1;
    QHash<int, QString> FNoticeFiles;
};
