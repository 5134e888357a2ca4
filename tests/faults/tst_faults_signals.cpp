// The program as a process against the simulator: ended by SIGTERM, SIGHUP or SIGINT, or by
// losing its display, it still switches an electronic load off; ended by a signal, it still
// writes a complete LT604.ini.
#include "device/parameterblock.h"
#include "device/protocol.h"
#include "device/qtserialport.h"
#include "tests/support/simlink.h"
#include "tests/support/simprocess.h"
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>
#include <sys/stat.h>

namespace {
// Received frames are compared as text: the simulator's log gives each as upper-case hex bytes
// with blanks between. This one is "$I", two zero bytes and "*".
const QString LoadOff = QStringLiteral("24 49 00 00 2A");

// The tester holds a set-up in mode "elektronische Last", so the program shows that mode.
bool StoreElectronicLoadBlock(const QString& link)
{
    TParameterBlock block;
    block.Testmodus = 5;
    block.Batterietyp = 2;
    block.Zellen = 4;
    block.setName(QStringLiteral("Last"));
    return SendToSimulator(link, {StoreBlockFrame(block)});
}

// Runs simulator and program together. Members are destroyed in reverse order, so QProcess kills a
// program that is still running before its folder and the simulator go.
struct TProgram {
    TSimProcess sim;
    QTemporaryDir dir;
    QProcess program;
    // Read once by start(), so a test that wants another mode sets it before. Forwarded, the
    // program's errors show in the test's own output; with separate channels the test can read
    // them.
    QProcess::ProcessChannelMode channels = QProcess::ForwardedErrorChannel;

    bool start(const QProcessEnvironment& env)
    {
        // The order counts: linkPath() is asked for after the simulator has started, and the block
        // is stored before the program opens the same link.
        if (!dir.isValid() || !sim.start() || !StoreElectronicLoadBlock(sim.linkPath()))
            return false;
        {
            // The inner scope destroys the QSettings, which writes the file to disk before the
            // program is started in this folder.
            QSettings ini(dir.filePath(QStringLiteral("LT604.ini")), QSettings::IniFormat);
            ini.setValue(QStringLiteral("COM/Port"), sim.linkPath());
        }
        program.setProcessEnvironment(env);
        program.setWorkingDirectory(dir.path());
        program.setProcessChannelMode(channels);
        program.start(QStringLiteral(LT604_PROGRAM_PATH), {});
        if (!program.waitForStarted(15000))
            return false;
        // Up and polling, with the stored mode read: the start-up "$I" 0, "$r*", live values.
        QElapsedTimer t;
        t.start();
        // Looks at the log every 50 ms for up to 10 s. One "$r*" (24 72 2A) shows that the
        // parameters were asked for; a second "$v*" (24 76 2A) shows that the poll repeats.
        while (t.elapsed() < 10000) {
            const QStringList rx = sim.received();
            if (rx.contains(QStringLiteral("24 72 2A")) && rx.count(QStringLiteral("24 76 2A")) >= 2)
                return true;
            QTest::qWait(50);
        }
        return false;
    }
};
} // namespace

class TstFaultsSignals : public QObject {
    Q_OBJECT
private slots:
    void endBySignal_data();
    void endBySignal();
    void lostDisplay();
    void settingsUnwritableAtTheEnd_data();
    void settingsUnwritableAtTheEnd();
};

void TstFaultsSignals::endBySignal_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGHUP") << int(SIGHUP);
    QTest::newRow("SIGINT") << int(SIGINT);
}

// A process killed by the signal's default action would be reported as CrashExit, so NormalExit
// proves that the program caught the signal and left by its own path.
void TstFaultsSignals::endBySignal()
{
    QFETCH(int, signal);
    TProgram p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    QVERIFY(p.start(env));
    // Start-up sends "$I" 0 as well, so the test counts from here and expects exactly one more
    // frame at the end.
    const int before = int(p.sim.received().count(LoadOff));
    QElapsedTimer clock;
    clock.start();
    ::kill(pid_t(p.program.processId()), signal);
    QVERIFY(p.program.waitForFinished(15000));
    qInfo("ended %lld ms after the signal", clock.elapsed());
    QCOMPARE(p.program.exitStatus(), QProcess::NormalExit);
    // Retried, because the simulator's log may lag behind the program, which has already ended.
    QTRY_COMPARE_WITH_TIMEOUT(int(p.sim.received().count(LoadOff)), before + 1, 9000);
    QCOMPARE(p.sim.received().constLast(), LoadOff); // the last frame of all
    QSettings ini(p.dir.filePath(QStringLiteral("LT604.ini")), QSettings::IniFormat);
    QCOMPARE(ini.value(QStringLiteral("COM/Port")).toString(), p.sim.linkPath());
    // start() wrote only COM/Port, so both window keys must come from the program.
    QVERIFY(ini.contains(QStringLiteral("Main/Left")));
    QVERIFY(ini.contains(QStringLiteral("Main/Top")));
}

void TstFaultsSignals::lostDisplay()
{
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (xvfb.isEmpty())
        QSKIP("Xvfb is not installed");
    QProcess server;
    // Taken from the process id so that parallel runs seldom collide: id 1234 gives 90 + 234,
    // display ":324". The range is 90 to 589.
    const QString display = QStringLiteral(":%1").arg(90 + QCoreApplication::applicationPid() % 500);
    server.start(xvfb, {display, QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("1024x768x24"),
                        QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    QVERIFY(server.waitForStarted(15000));
    // waitForStarted() only tells that the process runs, not that the server accepts connections
    // yet.
    QTest::qWait(500);
    TProgram p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("DISPLAY"), display);
    QVERIFY(p.start(env));
    const int before = int(p.sim.received().count(LoadOff));
    // kill() sends SIGKILL, so the server closes nothing in an orderly way and the program's
    // connection simply breaks.
    server.kill();
    server.waitForFinished(15000);
    QVERIFY(p.program.waitForFinished(15000));
    QTRY_COMPARE_WITH_TIMEOUT(int(p.sim.received().count(LoadOff)), before + 1, 9000);
}

// Two different obstacles: a folder cannot be opened as a file, while a plain open of a FIFO for
// writing blocks until a reader comes, which could hold up the end of the program.
void TstFaultsSignals::settingsUnwritableAtTheEnd_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("LT604.ini became a folder") << QStringLiteral("folder");
    QTest::newRow("LT604.ini became a FIFO") << QStringLiteral("fifo");
}

// LT604.ini cannot be written at the end: after SIGTERM nothing waits for a user. The load
// goes off first, the program ends promptly and says on standard error what it could not save.
void TstFaultsSignals::settingsUnwritableAtTheEnd()
{
    QFETCH(QString, how);
    TProgram p;
    // Needed before start(), or readAllStandardError() below would return nothing.
    p.channels = QProcess::SeparateChannels;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    QVERIFY(p.start(env));
    const QString ini = p.dir.filePath(QStringLiteral("LT604.ini"));
    // Done while the program runs, since it needs the real file with its port at start-up.
    QVERIFY(QFile::remove(ini));
    if (how == QLatin1String("folder"))
        QVERIFY(QDir().mkpath(ini + QStringLiteral("/inhalt")));
    else
        QVERIFY(::mkfifo(QFile::encodeName(ini).constData(), 0600) == 0);
    const int before = int(p.sim.received().count(LoadOff));
    ::kill(pid_t(p.program.processId()), SIGTERM);
    QVERIFY2(p.program.waitForFinished(15000), "a box waits for a user after SIGTERM");
    QCOMPARE(p.program.exitStatus(), QProcess::NormalExit);
    QTRY_COMPARE_WITH_TIMEOUT(int(p.sim.received().count(LoadOff)), before + 1, 9000);
    QCOMPARE(p.sim.received().constLast(), LoadOff);
    const QString err = QString::fromUtf8(p.program.readAllStandardError());
    QVERIFY2(err.contains(QStringLiteral("Die Einstellungen können nicht gespeichert werden")), qPrintable(err));
    // The folder must still be there; in the FIFO case the path must not have become one.
    QCOMPARE(QFileInfo(ini).isDir(), how == QLatin1String("folder"));
}

QTEST_MAIN(TstFaultsSignals)
#include "tst_faults_signals.moc"
