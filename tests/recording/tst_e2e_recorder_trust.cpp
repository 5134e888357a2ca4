// The program as it runs on the simulated tester, with replies that no tester means: a
// flipped bit in the elapsed time and a reply split across two reads during a recorded
// test; and a tester that appears (or answers its first "$r*") only once its test runs.
// One file each time, with the test's parameters, no wild row, one "ENDE".
#include "evaluation/formeinlesen.h"
#include "files/datfile.h"
#include "recording/liverecorder.h"
#include "tests/support/einlesen.h"
#include "tests/support/simrig.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QtTest>

namespace {
QStringList LiveFiles(const TSimRig& rig)
{
    return QDir(rig.dir.filePath(QStringLiteral("dat"))).entryList({QStringLiteral("*_live*.dat")}, QDir::Files);
}

QByteArray Bytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Rows as a reader of the format sees them: times and charges never fall, times stay
// within the test.
QString RowProblem(const QString& path, int maxTime)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("cannot open");
    TDeviceLineReader reader(f, path);
    TParam param;
    ReadFileHeader(reader, param);
    TChartData row;
    int count = 0;
    int lastT = -1;
    double lastC = -1;
    int rows = 0;
    while (ReadDataRow(reader, '\t', "ENDE", row, count)) {
        const int t = RowFieldToInt(row.t);
        const double c = RowFieldToFloat(row.C);
        if (t < lastT || t > maxTime || c < lastC || c > 1.0)
            return QStringLiteral("wild row %1 after t=%2").arg(QString::fromStdString(row.t)).arg(lastT);
        lastT = t;
        lastC = c;
        ++rows;
    }
    return rows < 3 ? QStringLiteral("only %1 rows").arg(rows) : QString();
}
} // namespace

class TstE2ERecorderTrust : public QObject {
    Q_OBJECT
private slots:
    void oddRepliesKeepOneFile();
    void testerAppearsDuringItsTest_data();
    void testerAppearsDuringItsTest();
};

void TstE2ERecorderTrust::oddRepliesKeepOneFile()
{
    // 6 mAh at 1 A: a test of about 22 s in real time.
    TSimRig rig({QStringLiteral("--capacity"), QStringLiteral("6")});
    rig.threaded = true;
    QVERIFY(rig.start());
    TMainForm& m = *rig.m;
    TFormEinlesen& chart = *Einlesen(rig.shell->FormEinlesen);
    QTRY_VERIFY_WITH_TIMEOUT(m.TesterResponds() && !m.TestNameEdit->text().isEmpty(), 15000);
    m.StartTestButtonClick();
    QTRY_VERIFY_WITH_TIMEOUT(chart.LiveRunning(), 15000);

    rig.sim.command(QStringLiteral("flip-bit 1"));
    QVERIFY(rig.sim.waitForLine(QStringLiteral("FLIPPED"), 15000));
    QTest::qWait(1500);
    rig.sim.command(QStringLiteral("split-reply 1"));
    QVERIFY(rig.sim.waitForLine(QStringLiteral("SPLIT"), 15000));
    QTest::qWait(1500);
    rig.sim.command(QStringLiteral("flip-bit 1"));
    QVERIFY(rig.sim.waitForLine(QStringLiteral("FLIPPED"), 15000));

    QTRY_VERIFY_WITH_TIMEOUT(!chart.LiveRunning(), 60000);
    QCOMPARE(LiveFiles(rig).size(), 1);
    const QString file = chart.LiveFile();
    const QByteArray bytes = Bytes(file);
    QCOMPARE(bytes.count("\r\nENDE\r\n"), 1);
    const QString problem = RowProblem(file, 200);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    QVERIFY(rig.shell->Recorder->RejectedReplies() >= 2); // the two flipped replies at least
}

void TstE2ERecorderTrust::testerAppearsDuringItsTest_data()
{
    QTest::addColumn<QString>("away"); // how the tester keeps out of the program's first polls
    QTest::addColumn<QString>("back");
    QTest::newRow("switched on during its test") << "silent on"
                                                 << "silent off";
    QTest::newRow("first \"$r*\" unanswered") << "vanish-on r"
                                              << "return";
}

void TstE2ERecorderTrust::testerAppearsDuringItsTest()
{
    QFETCH(QString, away);
    QFETCH(QString, back);
    TSimRig rig;
    rig.threaded = true;
    QVERIFY(rig.start(false));
    rig.sim.command(QStringLiteral("start")); // at the tester, before the program runs
    rig.sim.command(away);
    rig.startProgram();
    QTest::qWait(2000);
    rig.sim.command(back);
    TFormEinlesen* chart = Einlesen(rig.shell->FormEinlesen);
    QTRY_VERIFY_WITH_TIMEOUT(chart->LiveRunning(), 20000);
    const QString file = chart->LiveFile();
    QVERIFY2(file.endsWith(QStringLiteral("_Sim-Akku_live.dat")), qPrintable(file));

    // A restart of the program continues the file, its header untouched.
    QTest::qWait(2000);
    const QByteArray before = Bytes(file);
    rig.shell.reset();
    rig.startProgram();
    chart = Einlesen(rig.shell->FormEinlesen);
    QTRY_VERIFY_WITH_TIMEOUT(chart->LiveRunning(), 20000);
    QCOMPARE(chart->LiveFile(), file);
    QTRY_VERIFY_WITH_TIMEOUT(Bytes(file).size() > before.size() + 100, 20000);
    QCOMPARE(LiveFiles(rig), QStringList{QFileInfo(file).fileName()});
    const QByteArray after = Bytes(file);
    QVERIFY(after.startsWith(before));

    QFile f(file);
    QVERIFY(f.open(QIODevice::ReadOnly));
    TDeviceLineReader reader(f, file);
    TParam param;
    ReadFileHeader(reader, param);
    QCOMPARE(param.Testname, QStringLiteral("Sim-Akku"));
    QCOMPARE(param.Batterietyp, QStringLiteral("NiMH"));
    QCOMPARE(param.Kapazitaet, 2.0);
    QCOMPARE(int(param.Zellen), 4);
    QCOMPARE(param.Testmodus, QStringLiteral("konstanter Strom"));
    QCOMPARE(param.Strom, 1.0);
    const QString problem = RowProblem(file, 600);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
}

QTEST_MAIN(TstE2ERecorderTrust)
#include "tst_e2e_recorder_trust.moc"
