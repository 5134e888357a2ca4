// The windows behind the main window follow its first frame. Whatever needs one of them
// sooner (a toolbar button, a shortcut, a report of the session or the recorder, the end of the
// program) finds all four built at that moment, in their order, and the step after the first
// frame then builds nothing twice.
#include "app/shell.h"
#include "archive/archiveform.h"
#include "calibration/kalibform.h"
#include "evaluation/formeinlesen.h"
#include "files/messwertform.h"
#include "mainwindow/aboutform.h"
#include "mainwindow/mainform.h"
#include "recording/liverecorder.h"
#include "session/session.h"
#include "station/station.h"
#include "tests/support/einlesen.h"
#include "tests/support/fakedialogs.h"
#include "tests/support/fakeport.h"
#include "tests/support/simrig.h"
#include <QFile>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>
#include <functional>
#include <memory>
#include <stdexcept>

using TAction = std::function<void(TAppShell&, TFakeDialogs&)>;
using TCheck = std::function<bool(TAppShell&)>;
Q_DECLARE_METATYPE(TAction)
Q_DECLARE_METATYPE(TCheck)

namespace {

// The program's shell on a fake port, windows after the first frame, no poll.
struct TDeferredRig {
    QTemporaryDir dir;
    TFakeSerialPort port;
    TFakeSleeper sleeper;
    TFakeDialogs dialogs;
    std::unique_ptr<TAppShell> shell;
    explicit TDeferredRig(TAppShell::TWindows windows = TAppShell::TWindows::AfterFirstPaint,
                          TAppShell::TChartWindowMaker newChartWindow = {})
    {
        shell = std::make_unique<TAppShell>(port, sleeper, dialogs, dir.path(), false, nullptr, windows,
                                            std::move(newChartWindow));
        shell->Session->StopPolling();
    }
};

// Runs `action` once the window has painted its first frame, queued ahead of the shell's own
// step (the filter installed last sees the paint first).
class TAtFirstPaint : public QObject {
public:
    TAtFirstPaint(QWidget* window, std::function<void()> action) : FAction(std::move(action))
    {
        window->installEventFilter(this);
    }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && FAction) {
            watched->removeEventFilter(this);
            QMetaObject::invokeMethod(this, std::exchange(FAction, {}), Qt::QueuedConnection);
        }
        return false;
    }

private:
    std::function<void()> FAction;
};

bool AllFourBuilt(const TAppShell& shell)
{
    return shell.MesswertForm && shell.KalibForm && shell.FormEinlesen && shell.About_Form && shell.WindowsBuilt();
}

QToolButton* ArchiveButton(TAppShell& shell)
{
    return shell.MainForm->findChild<QToolButton*>(QStringLiteral("ArchivToolButton"));
}

} // namespace

class TstShellWindows : public QObject {
    Q_OBJECT
private slots:
    void builtAfterTheFirstFrame();
    void neededBeforeTheStep_data();
    void neededBeforeTheStep();
    void endBeforeTheStep();
    void endStepsBeforeTheWindows();
    void recordingBeforeTheWindows();
    void testersWorkWithoutTheChartModule();
    void recordingWithoutTheChartModule();
};

void TstShellWindows::builtAfterTheFirstFrame()
{
    TDeferredRig rig;
    TAppShell& shell = *rig.shell;
    QVERIFY(!shell.WindowsBuilt());
    QVERIFY(!shell.MesswertForm && !shell.KalibForm && !shell.FormEinlesen && !shell.About_Form);
    bool builtAtPaint = true;
    TAtFirstPaint probe(shell.MainForm, [&] { builtAtPaint = shell.WindowsBuilt(); });
    shell.MainForm->show();
    QVERIFY(QTest::qWaitForWindowExposed(shell.MainForm));
    QTRY_VERIFY(AllFourBuilt(shell));
    QVERIFY(!builtAtPaint); // the frame came first
    // The archive window waits for its button.
    QVERIFY(!shell.ArchivForm);
    ArchiveButton(shell)->click();
    QVERIFY(shell.ArchivForm && shell.ArchivForm->isVisible());
}

void TstShellWindows::neededBeforeTheStep_data()
{
    QTest::addColumn<TAction>("action");
    QTest::addColumn<TCheck>("check");
    QTest::newRow("chart button") << TAction([](TAppShell& s, TFakeDialogs&) { s.MainForm->ChartToolButton->click(); })
                                  << TCheck([](TAppShell& s) { return s.FormEinlesen->isVisible(); });
    QTest::newRow("chart shortcut") << TAction([](TAppShell& s, TFakeDialogs&) {
        QTest::keyClick(s.MainForm, Qt::Key_D, Qt::ControlModifier);
    }) << TCheck([](TAppShell& s) { return s.FormEinlesen->isVisible(); });
    QTest::newRow("open file") << TAction([](TAppShell& s, TFakeDialogs& d) {
        d.fileNames << QStringLiteral(LT604_TEST_DATA "/eval_cc.dat");
        s.MainForm->LoadToolButton->click();
    }) << TCheck([](TAppShell& s) {
        return s.FormEinlesen->isVisible() && Einlesen(s.FormEinlesen)->statistics().Ah_Max > 0;
    });
    QTest::newRow("archive button") << TAction([](TAppShell& s, TFakeDialogs&) { ArchiveButton(s)->click(); })
                                    << TCheck([](TAppShell& s) { return s.ArchivForm && s.ArchivForm->isVisible(); });
    QTest::newRow("download done") << TAction([](TAppShell& s, TFakeDialogs&) {
        emit s.Session->DownloadDone({QStringLiteral("1;4,000;0,500")}, QStringLiteral("Früh"));
    }) << TCheck([](TAppShell& s) { return s.MesswertForm->isVisible(); });
}

void TstShellWindows::neededBeforeTheStep()
{
    QFETCH(TAction, action);
    QFETCH(TCheck, check);
    TDeferredRig rig;
    TAppShell& shell = *rig.shell;
    bool before = true, done = false, checked = false;
    TAtFirstPaint probe(shell.MainForm, [&] {
        before = shell.WindowsBuilt();
        action(shell, rig.dialogs);
        done = AllFourBuilt(shell);
        checked = check(shell);
    });
    shell.MainForm->show();
    QTRY_VERIFY(done);
    QVERIFY(!before); // ahead of the shell's own step
    QVERIFY(checked);
    const QList<QObject*> built{shell.MesswertForm, shell.KalibForm, shell.FormEinlesen, shell.About_Form};
    // The shell's step comes after and leaves them as they are.
    QTest::qWait(50);
    QCOMPARE((QList<QObject*>{shell.MesswertForm, shell.KalibForm, shell.FormEinlesen, shell.About_Form}), built);
    QVERIFY(check(shell));
    QVERIFY2(rig.dialogs.reports.isEmpty(), qPrintable(rig.dialogs.reports.join(u'\n')));
}

void TstShellWindows::endBeforeTheStep()
{
    // Ended before the windows behind the main window were built (a signal during the start):
    // the settings file holds the same keys as after a start that built them all.
    QStringList keys[2];
    int i = 0;
    for (auto windows : {TAppShell::TWindows::AtOnce, TAppShell::TWindows::AfterFirstPaint}) {
        auto rig = std::make_unique<TDeferredRig>(windows);
        const QString ini = rig->dir.filePath(QStringLiteral("LT604.ini"));
        QCOMPARE(rig->shell->WindowsBuilt(), windows == TAppShell::TWindows::AtOnce);
        rig->shell.reset();
        keys[i++] = QSettings(ini, QSettings::IniFormat).allKeys();
        QVERIFY2(rig->dialogs.reports.isEmpty(), qPrintable(rig->dialogs.reports.join(u'\n')));
    }
    QVERIFY(keys[0].contains(QStringLiteral("Chart/Left")));
    QCOMPARE(keys[1], keys[0]);
}

void TstShellWindows::endStepsBeforeTheWindows()
{
    // A lost display before the windows are there: the end steps ask which loads are on and
    // build no window for it (there is no display to build on).
    TDeferredRig rig;
    TAppShell& shell = *rig.shell;
    shell.Places.front()->Station->EndSteps();
    QVERIFY(!shell.WindowsBuilt());
    QVERIFY(!rig.port.isOpen());
}

void TstShellWindows::recordingBeforeTheWindows()
{
    // The program on the simulator, its main window never shown: a test that starts at the
    // tester is recorded, and the recorder's news builds the windows and reaches the chart.
    TSimRig rig;
    rig.threaded = true;
    rig.windows = TAppShell::TWindows::AfterFirstPaint;
    QVERIFY(rig.start());
    QVERIFY(!rig.shell->WindowsBuilt());
    rig.sim.command(QStringLiteral("start"));
    QTRY_VERIFY_WITH_TIMEOUT(rig.shell->WindowsBuilt(), 15000);
    QTRY_VERIFY_WITH_TIMEOUT(rig.shell->FormEinlesen->LiveRunning(), 15000);
}

// A chart module that cannot be loaded (an installation without it): said once; the review,
// calibration and information windows are there, a download still opens its review window,
// and what needs the evaluation window says why it is missing instead of failing.
void TstShellWindows::testersWorkWithoutTheChartModule()
{
    const QString missing = QStringLiteral("Diagramme und Berichte sind nicht verfügbar: das Modul fehlt.");
    TDeferredRig rig(TAppShell::TWindows::AtOnce, [&missing](QSettings&, TDialogs&) -> TChartWindow* {
        throw std::runtime_error(missing.toStdString());
    });
    TAppShell& shell = *rig.shell;
    QVERIFY(shell.WindowsBuilt());
    QCOMPARE(rig.dialogs.reports, QStringList{missing});
    QVERIFY(shell.MesswertForm && shell.KalibForm && shell.About_Form && !shell.FormEinlesen);

    shell.MainForm->ChartToolButtonClick();
    shell.MainForm->ToolButton4Click();
    const QStringList lines{QStringLiteral("Testname: Akku"), QStringLiteral("1;5000;1000")};
    emit shell.Session->DownloadDone(lines, QStringLiteral("Akku"));
    QTRY_VERIFY(shell.MesswertForm->isVisible());
    QCOMPARE(shell.MesswertForm->Lines(), lines);

    emit shell.ArchiveWindow().OpenRequested(QStringLiteral(LT604_TEST_DATA "/eval_cc.dat"));
    QCOMPARE(rig.dialogs.reports, (QStringList{missing, missing}));
}

// The same on the simulator: the recorder's news builds the windows without the evaluation
// window, and the test is recorded to its end all the same.
void TstShellWindows::recordingWithoutTheChartModule()
{
    TSimRig rig({QStringLiteral("--capacity"), QStringLiteral("2")});
    rig.threaded = true;
    rig.windows = TAppShell::TWindows::AfterFirstPaint;
    rig.newChartWindow = [](QSettings&, TDialogs&) -> TChartWindow* {
        throw std::runtime_error("Diagramme und Berichte sind nicht verfügbar.");
    };
    QVERIFY(rig.start());
    QSignalSpy finished(rig.shell->Recorder, &TLiveRecorder::RecordingFinished);
    rig.sim.command(QStringLiteral("start"));
    QTRY_VERIFY_WITH_TIMEOUT(rig.shell->WindowsBuilt(), 15000);
    QVERIFY(!rig.shell->FormEinlesen);
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 60000);
    const QString file = finished[0][0].toString();
    QFile recording(file);
    QVERIFY2(recording.open(QIODevice::ReadOnly), qPrintable(file));
    QVERIFY(recording.readAll().count('\n') > 5);
    QCOMPARE(rig.dialogs.reports, QStringList{QStringLiteral("Diagramme und Berichte sind nicht verfügbar.")});
}

QTEST_MAIN(TstShellWindows)
#include "tst_shellwindows.moc"
