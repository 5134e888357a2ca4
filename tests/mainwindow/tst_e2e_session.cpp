// The program as it runs, with the tester session on its worker thread, against the
// simulated tester: what reaches the wire for a scripted session, and a window that never
// waits for the tester.
#include "calibration/kalibform.h"
#include "files/messwertform.h"
#include "mainwindow/aboutform.h"
#include "session/session.h"
#include "tests/support/eventdelay.h"
#include "tests/support/simrig.h"
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

namespace {
// Every frame the simulator received except the 500 ms poll, which comes at its own pace.
QStringList CommandFrames(TSimProcess& sim)
{
    QStringList frames = sim.received();
    frames.removeAll(QStringLiteral("24 76 2A"));
    for (QString& f : frames)
        if (f.startsWith(QLatin1String("24 77 ")))
            f = QStringLiteral("24 77 <Block> 2A");
    return frames;
}

bool WaitForFrames(TSimProcess& sim, int count, int timeoutMs = 8000)
{
    QElapsedTimer t;
    t.start();
    while (CommandFrames(sim).size() < count && t.elapsed() < timeoutMs)
        QTest::qWait(20);
    return CommandFrames(sim).size() >= count;
}

// How late posted events are handled while `work` runs, until `done` holds: the longest
// wait of any of them, in ms.
template <class Done> qint64 LongestEventWait(Done done, int timeoutMs)
{
    qint64 longest = 0;
    QElapsedTimer total;
    total.start();
    while (!done() && total.elapsed() < timeoutMs) {
        longest = std::max(longest, qint64(PostedEventDelayMs()));
        QTest::qWait(10);
    }
    return longest;
}
} // namespace

class TstE2ESession : public QObject {
    Q_OBJECT
private slots:
    void wireOfAScriptedSession();
    void windowNeverWaits();
    void endWhileDownloading();
};

void TstE2ESession::wireOfAScriptedSession()
{
    TSimRig rig({QStringLiteral("--speed"), QStringLiteral("20")});
    rig.threaded = true;
    QVERIFY(rig.start());
    TMainForm& m = *rig.m;
    QTRY_COMPARE_WITH_TIMEOUT(m.TestNameEdit->text(), QStringLiteral("Sim-Akku"), 15000);
    QVERIFY(WaitForFrames(rig.sim, 3));

    m.SendParameterButtonClick(); // the dialogs answer "Ja"
    QVERIFY(WaitForFrames(rig.sim, 5));
    QTRY_VERIFY_WITH_TIMEOUT(QApplication::overrideCursor() == nullptr, 9000);
    m.StartTestButtonClick();
    QVERIFY(WaitForFrames(rig.sim, 6));
    QTRY_VERIFY_WITH_TIMEOUT(m.LastElapsed() > 0, 15000);
    m.StopTestButtonClick();
    QVERIFY(WaitForFrames(rig.sim, 7));
    QTRY_VERIFY_WITH_TIMEOUT(m.LastElapsed() == 0, 15000);

    rig.shell->MesswertForm->hide();
    m.ReadMesswerteButtonClick();
    QTRY_VERIFY_WITH_TIMEOUT(rig.shell->MesswertForm->isVisible(), 10000);
    rig.shell->MesswertForm->hide();

    // A calibration step: the window opens (modal), the 200-mA step, "Fertig".
    TKalibForm* k = rig.shell->KalibForm;
    QTimer::singleShot(300, k, [k] {
        k->I200Button->click();
        QTimer::singleShot(300, k, [k] { k->ExitKalibButton->click(); });
    });
    m.SetupToolButtonClick();
    // The information window: the firmware texts, then the window, closed again.
    TAbout_Form* about = rig.shell->About_Form;
    QTimer closer; // closes the window once it is open (it opens when the texts are in)
    closer.setInterval(50);
    QObject::connect(&closer, &QTimer::timeout, about, [&] {
        if (about->isVisible()) {
            closer.stop();
            about->reject();
        }
    });
    closer.start();
    m.ToolButton3Click();
    QTRY_VERIFY_WITH_TIMEOUT(!about->FirmwareVersion().isEmpty(), 15000);
    QTRY_VERIFY_WITH_TIMEOUT(!about->isVisible(), 15000);
    QVERIFY(WaitForFrames(rig.sim, 14));

    const QStringList expected{// start-up: the mode layout switches the load off; the first tick reads the stored
                               // set-up, whose mode differs from the one shown, so the load goes off once more
                               QStringLiteral("24 49 00 00 2A"), QStringLiteral("24 72 2A"),
                               QStringLiteral("24 49 00 00 2A"),
                               // "Parameter senden": the block, and 1000 ms later the read-back
                               QStringLiteral("24 77 <Block> 2A"), QStringLiteral("24 72 2A"),
                               // Start, Stopp, Download
                               QStringLiteral("24 73 2A"), QStringLiteral("24 53 2A"), QStringLiteral("24 64 2A"),
                               // calibration: the toolbar button, the preparation, the 200-mA step, "Fertig"
                               QStringLiteral("24 49 00 00 2A"), QStringLiteral("24 49 00 00 2A"),
                               QStringLiteral("24 49 00 C8 2A"), QStringLiteral("24 49 00 00 2A"),
                               // information window
                               QStringLiteral("24 56 2A"), QStringLiteral("24 43 2A")};
    QCOMPARE(CommandFrames(rig.sim), expected);
    QVERIFY2(rig.dialogs.reports.isEmpty(), qPrintable(rig.dialogs.reports.join(QLatin1Char('\n'))));
}

void TstE2ESession::windowNeverWaits()
{
    // A silent tester (every poll waits out its read) and a download of 3000 records (about
    // 3 s of waits and transfer): the window handles posted events all the while. A window
    // that waited for the tester would hold them for 330 ms or for the whole download.
    TSimRig rig({QStringLiteral("--prefill"), QStringLiteral("3000")});
    rig.threaded = true;
    QVERIFY(rig.start());
    TMainForm& m = *rig.m;
    QTRY_VERIFY_WITH_TIMEOUT(m.TesterResponds() && !m.TestNameEdit->text().isEmpty(), 15000);

    rig.sim.command(QStringLiteral("silent on"));
    QElapsedTimer clock;
    clock.start();
    const qint64 silentWait = LongestEventWait([&] { return clock.elapsed() > 2000; }, 3000);
    QVERIFY(!m.TesterResponds());
    rig.sim.command(QStringLiteral("silent off"));
    QTRY_VERIFY_WITH_TIMEOUT(m.TesterResponds(), 15000);

    m.ReadMesswerteButtonClick();
    QVERIFY(m.DownloadRunning());
    const qint64 downloadWait = LongestEventWait([&] { return !m.DownloadRunning(); }, 20000);
    QVERIFY(rig.shell->MesswertForm->isVisible());
    // The review text fills in parts; once complete it is the download's text.
    const QString expected = rig.shell->MesswertForm->Lines().join(QLatin1Char('\n'));
    QTRY_COMPARE_WITH_TIMEOUT(rig.shell->MesswertForm->MesswertMemo->toPlainText(), expected, 15000);
    qInfo("longest wait of a posted event: %lld ms with a silent tester, %lld ms during the download", silentWait,
          downloadWait);
    // Far below what a window that waits for the tester shows; the goal's figures are in bench/.
    QVERIFY2(silentWait < 150, qPrintable(QString::number(silentWait)));
    QVERIFY2(downloadWait < 150, qPrintable(QString::number(downloadWait)));
}

void TstE2ESession::endWhileDownloading()
{
    // The program ends in the middle of a download's wait: no hang, the worker is joined.
    TSimRig rig({QStringLiteral("--prefill"), QStringLiteral("16384")});
    rig.threaded = true;
    QVERIFY(rig.start());
    TMainForm& m = *rig.m;
    QTRY_VERIFY_WITH_TIMEOUT(m.TesterResponds() && !m.TestNameEdit->text().isEmpty(), 15000);
    m.ReadMesswerteButtonClick();
    QVERIFY(rig.sim.waitForLine(QStringLiteral("RX 24 64 2A"), 15000));
    QTest::qWait(1500);
    QElapsedTimer clock;
    clock.start();
    rig.shell.reset();
    qInfo("ended %lld ms into the download's wait", clock.elapsed());
    QVERIFY(clock.elapsed() < 3000);
    QVERIFY(!rig.port.isOpen());
}

QTEST_MAIN(TstE2ESession)
#include "tst_e2e_session.moc"
