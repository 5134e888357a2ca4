// The program records a running test of the simulated tester and is killed (SIGKILL) in the
// middle: the recording on disk opens in the evaluation window with every row up to the last
// sync. (Continuing the file after a restart needs the tester's own clock: the simulator runs
// fast here, so that is covered by the recorder's tests with a clock of their own.)
#include "device/parameterblock.h"
#include "device/protocol.h"
#include "device/qtserialport.h"
#include "evaluation/formeinlesen.h"
#include "files/datfile.h"
#include "tests/recording/recordingfixture.h"
#include "tests/support/chartrig.h"
#include "tests/support/fakedialogs.h"
#include "tests/support/simlink.h"
#include "tests/support/simprocess.h"
#include <QDir>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>

namespace {
// The tester holds a short constant-current test and starts it.
bool StartTestOnTester(const QString& link)
{
    TParameterBlock block;
    block.Testmodus = 1;
    block.Batterietyp = 2;
    block.Zellen = 4;
    block.Strom = 1000;
    block.Kapazitaet = 200;
    block.Entladespannung = 4000;
    block.Speicherintervall = 5;
    block.setName(QStringLiteral("Kill"));
    return SendToSimulator(link, {StoreBlockFrame(block), Protocol::StartTest});
}

QString RecordingIn(const QString& folder)
{
    const QStringList files = QDir(folder).entryList({QStringLiteral("*_live*.dat")}, QDir::Files, QDir::Name);
    return files.isEmpty() ? QString() : QDir(folder).filePath(files.first());
}

// The simulator with a test running in it, and a working folder whose LT604.ini names its link.
struct TRecordingRig {
    TSimProcess sim;
    QTemporaryDir dir;
    explicit TRecordingRig(const QStringList& simArgs) : sim(simArgs) {}
    bool start()
    {
        if (!dir.isValid() || !sim.start() || !StartTestOnTester(sim.linkPath()))
            return false;
        QSettings ini(dir.filePath(QStringLiteral("LT604.ini")), QSettings::IniFormat);
        ini.setValue(QStringLiteral("COM/Port"), sim.linkPath());
        return true;
    }
    // The program in the working folder, offscreen.
    bool startProgram(QProcess& program)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        program.setProcessEnvironment(env);
        program.setWorkingDirectory(dir.path());
        program.start(QStringLiteral(LT604_PROGRAM_PATH), {});
        return program.waitForStarted(15000);
    }
    QString dataFolder() const { return dir.filePath(QStringLiteral("dat")); }
};

int RowsIn(const QString& file)
{
    return int(FileBytes(file).count("\n"));
}
} // namespace

class TstFaultsKillRecording : public QObject {
    Q_OBJECT
private slots:
    void killedWhileRecording();
    void restartContinuesTheFile();
};

void TstFaultsKillRecording::killedWhileRecording()
{
    TRecordingRig rig({QStringLiteral("--speed"), QStringLiteral("50")});
    QVERIFY(rig.start());
    QProcess program;
    QVERIFY(rig.startProgram(program));

    // Rows arrive once per elapsed second (50 of them per real second at this speed, one per
    // poll); wait for a few seconds' worth, including a sync.
    const QString data = rig.dataFolder();
    QTRY_VERIFY_WITH_TIMEOUT(!RecordingIn(data).isEmpty(), 10000);
    const QString file = RecordingIn(data);
    QTRY_VERIFY_WITH_TIMEOUT(RowsIn(file) > 30, 15000);
    QTest::qWait(5500); // past one sync at least
    ::kill(pid_t(program.processId()), SIGKILL);
    QVERIFY(program.waitForFinished(15000));
    const QByteArray onDisk = FileBytes(file);
    QVERIFY(!onDisk.contains("ENDE"));

    // The evaluation window opens it with its rows.
    TChartRig chart;
    TFormEinlesen& einlesen = chart.form;
    einlesen.LoadFile(file);
    QVERIFY2(chart.dialogs.reports.isEmpty(), qPrintable(chart.dialogs.reports.join(QLatin1Char('\n'))));
    const int rows = int(einlesen.rows().size());
    QVERIFY2(rows > 10, qPrintable(QString::number(rows)));
    QCOMPARE(einlesen.param().Testname, QStringLiteral("Kill"));
    for (int i = 1; i < rows; ++i)
        QVERIFY(einlesen.rows().t[i] >= einlesen.rows().t[i - 1]);
}

void TstFaultsKillRecording::restartContinuesTheFile()
{
    // In real time, so that the tester's elapsed time and the PC's clock agree on the start.
    TRecordingRig rig({});
    QVERIFY(rig.start());
    const QString data = rig.dataFolder();
    QProcess first;
    QVERIFY(rig.startProgram(first));
    QTRY_VERIFY_WITH_TIMEOUT(!RecordingIn(data).isEmpty(), 10000);
    const QString file = RecordingIn(data);
    QTRY_VERIFY_WITH_TIMEOUT(RowsIn(file) > 20, 15000); // the header and a few rows
    QTest::qWait(5500);                                 // past one sync at least
    ::kill(pid_t(first.processId()), SIGKILL);
    QVERIFY(first.waitForFinished(15000));
    const QByteArray before = FileBytes(file);
    const qsizetype complete = before.lastIndexOf('\n') + 1;

    // Started again while the test goes on: the same file grows, nothing of it is lost.
    QProcess second;
    QVERIFY(rig.startProgram(second));
    QTRY_VERIFY_WITH_TIMEOUT(RowsIn(file) > int(before.left(complete).count('\n')) + 3, 15000);
    second.terminate();
    QVERIFY(second.waitForFinished(10000));
    QCOMPARE(QDir(data).entryList({QStringLiteral("*_live*.dat")}, QDir::Files).size(), 1);
    const QByteArray after = FileBytes(file);
    QVERIFY(after.startsWith(before.left(complete)));
    TChartRig chart;
    chart.form.LoadFile(file);
    const TChartRows& rows = chart.form.rows();
    for (int i = 1; i < rows.size(); ++i)
        QVERIFY2(rows.t[i] > rows.t[i - 1], qPrintable(QString::number(i)));
}

QTEST_MAIN(TstFaultsKillRecording)
#include "tst_faults_killrecording.moc"
