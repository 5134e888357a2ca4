// The live recorder: one row per elapsed second, the header of a download, "ENDE", syncing,
// continuing after a restart, failures of the disk, and files cut off by a kill.
#include "device/downloadtext.h"
#include "evaluation/chartmath.h"
#include "files/datfile.h"
#include "recording/liverecorder.h"
#include "recordingfixture.h"

#include <QDir>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <cmath>
#include <unistd.h>

namespace {

int64_t Milli(const std::string& field)
{
    return std::llround(RowFieldToFloat(field) * 1000.0);
}

// The row holds exactly the reply's values (V, A, W, Ah, Wh as the tester counts them).
bool RowIs(const TChartData& row, const TLiveValues& v)
{
    return RowFieldToInt(row.t) == v.Zeit && Milli(row.U) == v.Spannung && Milli(row.I) == v.Strom &&
           Milli(row.P) == v.Leistung && Milli(row.C) == v.Ladung && Milli(row.E) == v.Energie;
}

QString Describe(const TChartData& row)
{
    return QString::fromStdString(row.t + "|" + row.U + "|" + row.I + "|" + row.P + "|" + row.C + "|" + row.E);
}

QStringList Lines(const QByteArray& bytes)
{
    QStringList lines = QString::fromUtf8(bytes).split(QStringLiteral("\r\n"));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

QStringList DatFiles(const QString& folder)
{
    return QDir(folder).entryList({QStringLiteral("*.dat")}, QDir::Files, QDir::Name);
}

} // namespace

class TestLiveRecorder : public QObject {
    Q_OBJECT
private slots:
    void rowPerSecond_data();
    void rowPerSecond();
    void headerIsTheDownloadsHeader();
    void temperatureIsSkippedByTheReader();
    void syncsAtLeastEveryFiveSeconds();
    void continuesAfterRestart_data();
    void continuesAfterRestart();
    void writeFailure_data();
    void writeFailure();
    void fileDeletedMeanwhile();
    void fullTmpfs();
    void fileCutByKill_data();
    void fileCutByKill();
    void oddReplies_data();
    void oddReplies();
    void confirmedJumps_data();
    void confirmedJumps();
    void endOfTest_data();
    void endOfTest();
    void parametersComeLate_data();
    void parametersComeLate();
    void reasonLineLeavesTheReadingUnchanged();
    void rowsWaitForTheParametersNotForever();
    void testerTagInTheName_data();
    void testerTagInTheName();
};

void TestLiveRecorder::rowPerSecond_data()
{
    QTest::addColumn<int>("interval");   // storage interval of the block
    QTest::addColumn<int>("firstMs");    // offset of the first reply within its second
    QTest::addColumn<int>("lastSecond"); // elapsed second of the last reply
    QTest::addColumn<bool>("lastHalf");  // the last reply is the second one of its second
    QTest::newRow("interval 1, replies on the second") << 1 << 0 << 12 << true;
    QTest::newRow("interval 5, ends in a fresh second") << 5 << 0 << 12 << false;
    QTest::newRow("interval 10, replies between the seconds") << 10 << 250 << 31 << true;
}

void TestLiveRecorder::rowPerSecond()
{
    QFETCH(int, interval);
    QFETCH(int, firstMs);
    QFETCH(int, lastSecond);
    QFETCH(bool, lastHalf);
    QTemporaryDir dir;
    TFakeRecorderClock clock;
    clock.Advance(firstMs);
    TTightFiles files(clock);
    TLiveRecorder recorder(dir.path(), clock, files);
    QSignalSpy finished(&recorder, &TLiveRecorder::RecordingFinished);
    TTestDrive drive{recorder, clock};
    drive.Block = SampleBlock(uint8_t(interval));

    drive.Reply(TLiveValues()); // idle before the start: no file
    QVERIFY(DatFiles(dir.path()).isEmpty());
    QVERIFY(!recorder.Recording());
    drive.Seconds(1, lastSecond - 1);
    drive.Reply(TesterAt(lastSecond));
    if (lastHalf)
        drive.Reply(TesterAt(lastSecond, true));
    QVERIFY(recorder.Recording());
    QCOMPARE(finished.count(), 0);
    drive.End();

    const QString expected = dir.filePath(ProposedFileName(QDate(2026, 12, 16), "Akku1") + "_live.dat");
    QCOMPARE(DatFiles(dir.path()), QStringList{QFileInfo(expected).fileName()});
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.at(0).at(0).toString(), expected);
    QCOMPARE(recorder.LastFile(), expected);
    QVERIFY(!recorder.Recording());

    const TReadBack back = ReadBack(expected);
    QVERIFY(back.Opened);
    // One row per second from the first reply of each second; the last reply has its own
    // row when it came in the same second as the row before.
    QList<TLiveValues> want;
    for (int z = 1; z <= lastSecond; ++z)
        want << TesterAt(z);
    if (lastHalf)
        want << TesterAt(lastSecond, true);
    QCOMPARE(back.Rows.size(), want.size());
    for (int i = 0; i < want.size(); ++i)
        QVERIFY2(RowIs(back.Rows[i], want[i]), qPrintable(Describe(back.Rows[i])));

    const QByteArray bytes = FileBytes(expected);
    QVERIFY(bytes.endsWith("\r\nENDE\r\n"));
    QCOMPARE(bytes.count('\n'), bytes.count("\r\n"));
}

void TestLiveRecorder::headerIsTheDownloadsHeader()
{
    QTemporaryDir dir;
    TFakeRecorderClock clock;
    TTightFiles files(clock);
    TLiveRecorder recorder(dir.path(), clock, files);
    TTestDrive drive{recorder, clock};
    drive.Block = SampleBlock();
    drive.Block.Testmodus = 3;
    drive.Block.Widerstand = 12;
    drive.Block.MaxStrom = 2500;
    drive.Name = QStringLiteral("Zelle Ä/7"); // the "/" cannot stand in a file name
    drive.Seconds(1, 3);
    drive.End();

    TDownloadHeader header{drive.Block, drive.Nennspannung, drive.Name};
    QStringList download = BuildDownloadText(header, 0, 0, TRecordStore());
    download = download.mid(0, download.indexOf("DATEN") + 1);
    QStringList recorded = Lines(FileBytes(recorder.LastFile()));
    recorded = recorded.mid(0, recorded.indexOf("DATEN") + 1);
    // The download's lines in their order, with comment lines of the recorder between them.
    QStringList withoutOwnComments;
    for (const QString& line : recorded)
        if (download.contains(line))
            withoutOwnComments << line;
    QCOMPARE(withoutOwnComments, download);
    for (const QString& line : recorded)
        QVERIFY2(download.contains(line) || line.startsWith("# "), qPrintable(line));
    QVERIFY(recorder.LastFile().endsWith("/20261216_Zelle Ä_7_live.dat"));

    const TReadBack back = ReadBack(recorder.LastFile());
    QCOMPARE(back.Param.Testname, drive.Name);
    QCOMPARE(back.Param.Testmodus, QStringLiteral("konstanter Widerstand"));
    QCOMPARE(back.Param.Widerstand, 12.0);
    QCOMPARE(back.Param.MaxStrom, 2.5);
    QCOMPARE(back.Param.Nominalspannung, 3.6);
}

void TestLiveRecorder::temperatureIsSkippedByTheReader()
{
    QTemporaryDir dir;
    TFakeRecorderClock clock;
    TTightFiles files(clock);
    TLiveRecorder recorder(dir.path(), clock, files);
    TTestDrive drive{recorder, clock};
    drive.Seconds(1, 19);
    drive.Reply(TesterAt(20));
    drive.End();

    // The rows as the recorder sees them carry the temperature ...
    const TRecordingScan scan = ScanRecording(FileBytes(recorder.LastFile()));
    QCOMPARE(scan.Rows.size(), 20);
    for (const TRecordedRow& row : scan.Rows)
        QCOMPARE(row.Temperatur, int(TesterAt(row.t).Temperatur));

    // ... and the reader of the evaluation window sees the six values, nothing else.
    const TReadBack back = ReadBack(recorder.LastFile());
    QCOMPARE(back.Rows.size(), 20);
    for (int i = 0; i < back.Rows.size(); ++i) {
        QVERIFY2(RowIs(back.Rows[i], TesterAt(i + 1)), qPrintable(Describe(back.Rows[i])));
        QVERIFY(back.Counts[i] >= 6);
    }
    QFile file(recorder.LastFile());
    QVERIFY(file.open(QIODevice::ReadOnly));
    TDeviceLineReader reader(file);
    TParam param;
    ReadFileHeader(reader, param);
    TChartRows rows;
    TStatistics stats;
    ReadChartRows(reader, rows, stats);
    QCOMPARE(rows.size(), 20);
    QCOMPARE(stats.t_Max, 20);
    QCOMPARE(stats.Wh_Max, TesterAt(20).Energie / 1000.0); // a temperature of 40 to 46 would show here
    QCOMPARE(stats.Ah_Max, TesterAt(20).Ladung / 1000.0);
}

void TestLiveRecorder::syncsAtLeastEveryFiveSeconds()
{
    QTemporaryDir dir;
    TFakeRecorderClock clock;
    TTightFiles files(clock);
    TLiveRecorder recorder(dir.path(), clock, files);
    TTestDrive drive{recorder, clock};
    const qint64 begin = clock.MonotonicMs();
    drive.Seconds(1, 60);
    const qint64 lastRow = clock.MonotonicMs() - 500;
    const int beforeEnd = files.SyncTimes.size();
    drive.End();

    QVERIFY(files.SyncTimes.size() > beforeEnd); // the end is synced
    QList<qint64> times = files.SyncTimes;
    times.prepend(begin);
    for (int i = 1; i < times.size(); ++i)
        QVERIFY2(times[i] - times[i - 1] <= RecordSyncInterval, qPrintable(QString::number(times[i] - times[i - 1])));
    QVERIFY(lastRow - files.SyncTimes[beforeEnd - 1] <= RecordSyncInterval);
    // Not on every row: the sync interval is what limits the disk's work.
    QVERIFY(files.SyncTimes.size() < 60);
}

void TestLiveRecorder::continuesAfterRestart_data()
{
    QTest::addColumn<int>("resumeAt");        // elapsed second of the first reply after the restart
    QTest::addColumn<int>("downSeconds");     // how long the program was away
    QTest::addColumn<QString>("secondName");  // test name after the restart
    QTest::addColumn<bool>("endedBefore");    // the first file got its "ENDE" before
    QTest::addColumn<QByteArray>("tornTail"); // bytes of a row cut off by the kill
    QTest::addColumn<bool>("continued");

    // The first run records seconds 1 to 10; the clock runs on meanwhile.
    QTest::newRow("same test, later second") << 14 << 3 << "Akku1" << false << QByteArray() << true;
    QTest::newRow("same test, same second") << 10 << 0 << "Akku1" << false << QByteArray() << true;
    QTest::newRow("same test, torn last row") << 13 << 2 << "Akku1" << false << QByteArray("11\t4.189\t1.0") << true;
    QTest::newRow("elapsed time went back: a new test") << 3 << 30 << "Akku1" << false << QByteArray() << false;
    QTest::newRow("ended test of the same name") << 40 << 30 << "Akku1" << true << QByteArray() << false;
    QTest::newRow("other test name") << 12 << 2 << "Akku2" << false << QByteArray() << false;
    QTest::newRow("same name, other start") << 12 << 62 << "Akku1" << false << QByteArray() << false;
    // The tester's clock 0.5 % fast: after an hour its seconds are 18 ahead of the PC's.
    QTest::newRow("fast tester, an hour later") << 3628 << 3600 << "Akku1" << false << QByteArray() << true;
    QTest::newRow("new test of the same name after an hour")
        << 600 << 3600 << "Akku1" << false << QByteArray() << false;
}

void TestLiveRecorder::continuesAfterRestart()
{
    QFETCH(int, resumeAt);
    QFETCH(int, downSeconds);
    QFETCH(QString, secondName);
    QFETCH(bool, endedBefore);
    QFETCH(QByteArray, tornTail);
    QFETCH(bool, continued);
    QTemporaryDir dir;
    TFakeRecorderClock clock;
    TTightFiles files(clock);
    QString first;
    {
        TLiveRecorder recorder(dir.path(), clock, files);
        TTestDrive drive{recorder, clock};
        drive.Seconds(1, 10);
        if (endedBefore)
            drive.End();
        first = recorder.LastFile();
    } // the program ends (or is killed after its last sync)
    if (!tornTail.isEmpty()) {
        QFile file(first);
        QVERIFY(file.open(QIODevice::Append));
        file.write(tornTail);
    }
    const QByteArray firstBytes = FileBytes(first);
    clock.Advance(qint64(downSeconds) * 1000);
    // The tester went on: its elapsed time now is 10 + downSeconds, unless a new test runs.
    TLiveRecorder recorder(dir.path(), clock, files);
    QSignalSpy started(&recorder, &TLiveRecorder::RecordingStarted);
    TTestDrive drive{recorder, clock};
    drive.Name = secondName;
    drive.Seconds(resumeAt, resumeAt + 5);
    drive.End();

    QCOMPARE(started.count(), 1);
    QCOMPARE(started.at(0).at(1).toBool(), continued);
    const TReadBack back = ReadBack(recorder.LastFile());
    if (continued) {
        QCOMPARE(recorder.LastFile(), first);
        QCOMPARE(DatFiles(dir.path()).size(), 1);
        const QByteArray bytes = FileBytes(first);
        QCOMPARE(bytes.count("\r\nDATEN\r\n"), 1);
        QCOMPARE(bytes.count("\r\nENDE\r\n"), 1);
        QList<int> times;
        for (const TChartData& row : back.Rows)
            times << RowFieldToInt(row.t);
        QList<int> want;
        for (int z = 1; z <= 10; ++z)
            want << z;
        for (int z = std::max(resumeAt, 11); z <= resumeAt + 5; ++z)
            want << z;
        want << resumeAt + 5; // the last reply came in the same second
        QCOMPARE(times, want);
        for (int i = 0; i < back.Rows.size() - 1; ++i)
            QVERIFY2(RowIs(back.Rows[i], TesterAt(want[i])), qPrintable(Describe(back.Rows[i])));
    } else {
        QVERIFY(recorder.LastFile() != first);
        QCOMPARE(DatFiles(dir.path()).size(), 2);
        QCOMPARE(FileBytes(first), firstBytes); // the other test's file is left alone
        QCOMPARE(RowFieldToInt(back.Rows.first().t), resumeAt);
        QCOMPARE(back.Param.Testname, secondName);
        if (secondName == QLatin1String("Akku1"))
            QVERIFY(recorder.LastFile().endsWith("_live_2.dat"));
    }
}

void TestLiveRecorder::writeFailure_data()
{
    QTest::addColumn<int>("roomRows");   // rows that fit after the header; -1: not even the header
    QTest::addColumn<int>("extraBytes"); // and so many bytes of the next one
    QTest::newRow("disk full after 5 rows, mid-row") << 5 << 17;
    QTest::newRow("disk full after 5 rows, on the line end") << 5 << 0;
    QTest::newRow("disk full inside the header") << -1 << 40;
}

void TestLiveRecorder::writeFailure()
{
    QFETCH(int, roomRows);
    QFETCH(int, extraBytes);
    QTemporaryDir dir;
    TFakeRecorderClock clock;
    TTightFiles files(clock);
    TLiveRecorder recorder(dir.path(), clock, files);
    QSignalSpy failed(&recorder, &TLiveRecorder::RecordingFailed);
    QSignalSpy lost(&recorder, &TLiveRecorder::RowsLost);
    TTestDrive drive{recorder, clock};

    TDownloadHeader header{drive.Block, drive.Nennspannung, drive.Name};
    const qint64 headerSize = MeasurementFileBytes(LiveHeaderLines(header, clock.Now().addSecs(-1))).size();
    qint64 room = roomRows < 0 ? extraBytes : headerSize + extraBytes;
    for (int z = 1; z <= roomRows; ++z)
        room += LiveRowLine(TesterAt(z)).toUtf8().size() + 2;
    files.Room = room;

    drive.Seconds(1, 20); // the disk fills up on the way
    QCOMPARE(failed.count(), 1);
    const QString message = failed.at(0).at(0).toString();
    QVERIFY2(message.contains("Datenträger voll") && message.contains("_live.dat"), qPrintable(message));
    // Every missing second is counted, one signal each, for the main window's mark.
    const qsizetype missing = 20 - std::max(roomRows, 0);
    QCOMPARE(lost.count(), missing);
    QCOMPARE(lost.last().at(0).value<qsizetype>(), missing);

    // What was written stays readable, without the torn row.
    const QString path = dir.filePath("20261216_Akku1_live.dat");
    TReadBack back = ReadBack(path);
    QCOMPARE(back.Rows.size(), std::max(roomRows, 0));
    for (int i = 0; i < back.Rows.size(); ++i)
        QVERIFY(RowIs(back.Rows[i], TesterAt(i + 1)));
    QCOMPARE(ScanRecording(FileBytes(path)).KeepSize, QFileInfo(path).size());

    // Room again: the later seconds are written, the gap stays, no second message.
    files.Room = std::numeric_limits<qint64>::max();
    drive.Seconds(21, 25);
    drive.End();
    QCOMPARE(failed.count(), 1);
    QCOMPARE(lost.count(), missing);
    back = ReadBack(path);
    QCOMPARE(back.Param.Testname, QStringLiteral("Akku1"));
    QList<int> times;
    for (const TChartData& row : back.Rows)
        times << RowFieldToInt(row.t);
    QList<int> want;
    for (int z = 1; z <= roomRows; ++z)
        want << z;
    want << 21 << 22 << 23 << 24 << 25 << 25;
    QCOMPARE(times, want);
    QVERIFY(FileBytes(path).endsWith("\r\nENDE\r\n"));
}

void TestLiveRecorder::fileDeletedMeanwhile()
{
    QTemporaryDir dir;
    const QString folder = dir.filePath("dat");
    QVERIFY(QDir().mkpath(folder));
    TFakeRecorderClock clock;
    TTightFiles files(clock);
    TLiveRecorder recorder(folder, clock, files);
    QSignalSpy failed(&recorder, &TLiveRecorder::RecordingFailed);
    TTestDrive drive{recorder, clock};
    drive.Seconds(1, 10);
    QVERIFY(QDir(folder).removeRecursively());
    drive.Seconds(11, 30); // the next sync finds the file gone; reopening fails
    QCOMPARE(failed.count(), 1);
    QVERIFY2(failed.at(0).at(0).toString().contains("nicht mehr vorhanden"), qPrintable(failed.at(0).at(0).toString()));
    QVERIFY(QDir().mkpath(folder));
    drive.Seconds(31, 33); // the folder is back: a fresh file with its header
    drive.End();
    QCOMPARE(failed.count(), 1);
    const TReadBack back = ReadBack(recorder.LastFile());
    QCOMPARE(back.Param.Testname, QStringLiteral("Akku1"));
    QCOMPARE(RowFieldToInt(back.Rows.first().t), 31);
    QCOMPARE(RowFieldToInt(back.Rows.last().t), 33);
}

void TestLiveRecorder::fullTmpfs()
{
    if (::geteuid() != 0)
        QSKIP("mounting a tmpfs needs root");
    QTemporaryDir dir;
    const QString mount = dir.filePath("small");
    QVERIFY(QDir().mkpath(mount));
    if (QProcess::execute("mount", {"-t", "tmpfs", "-o", "size=64k", "tmpfs", mount}) != 0)
        QSKIP("no tmpfs can be mounted here");
    struct TUnmount {
        QString Path;
        ~TUnmount() { QProcess::execute("umount", {Path}); }
    } unmount{mount};

    {
        QFile filler(mount + "/filler");
        QVERIFY(filler.open(QIODevice::WriteOnly));
        filler.write(QByteArray(64 * 1024 - 8 * 1024, 'x'));
    }
    TFakeRecorderClock clock;
    TPosixRecordFiles realFiles;
    TLiveRecorder recorder(mount, clock, realFiles);
    QSignalSpy failed(&recorder, &TLiveRecorder::RecordingFailed);
    TTestDrive drive{recorder, clock};
    drive.Seconds(1, 400); // about 20 KB of rows for 8 KB of room
    QCOMPARE(failed.count(), 1);
    QVERIFY2(failed.at(0).at(0).toString().contains("Datenträger voll"), qPrintable(failed.at(0).at(0).toString()));

    const TReadBack back = ReadBack(recorder.LastFile());
    QVERIFY(back.Rows.size() > 50);
    for (int i = 0; i < back.Rows.size(); ++i)
        QVERIFY2(RowIs(back.Rows[i], TesterAt(i + 1)), qPrintable(Describe(back.Rows[i])));
    QCOMPARE(ScanRecording(FileBytes(recorder.LastFile())).KeepSize, QFileInfo(recorder.LastFile()).size());

    QVERIFY(QFile::remove(mount + "/filler")); // room again: the recording goes on
    drive.Seconds(401, 405);
    drive.End();
    QCOMPARE(failed.count(), 1);
    QVERIFY(FileBytes(recorder.LastFile()).endsWith("\r\nENDE\r\n"));
    QCOMPARE(RowFieldToInt(ReadBack(recorder.LastFile()).Rows.last().t), 405);
}

void TestLiveRecorder::fileCutByKill_data()
{
    QTest::addColumn<int>("cut"); // bytes of the last row that reached the disk
    QTest::newRow("cut on a line end") << 0;
    QTest::newRow("cut after the time") << 2;
    QTest::newRow("cut inside the voltage") << 5;
    QTest::newRow("cut before the closing tab") << -3;
    QTest::newRow("cut between CR and LF") << -1;
}

void TestLiveRecorder::fileCutByKill()
{
    QFETCH(int, cut);
    QTemporaryDir dir;
    TFakeRecorderClock clock;
    TTightFiles files(clock);
    QString path;
    {
        TLiveRecorder recorder(dir.path(), clock, files);
        TTestDrive drive{recorder, clock};
        drive.Seconds(1, 30);
        path = recorder.LastFile();
    }
    // Cut the file as a kill or a power cut could: the last row only partly there.
    QByteArray bytes = FileBytes(path);
    const qsizetype lastRow = bytes.lastIndexOf("\r\n", bytes.size() - 3) + 2;
    const qsizetype keep = cut >= 0 ? lastRow + cut : bytes.size() + cut;
    bytes.truncate(keep);
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }
    const int complete = 29; // rows 1 to 29 are whole in every case

    const TReadBack back = ReadBack(path);
    QVERIFY(back.Rows.size() >= complete);
    for (int i = 0; i < complete; ++i)
        QVERIFY2(RowIs(back.Rows[i], TesterAt(i + 1)), qPrintable(Describe(back.Rows[i])));
    // The recorder's own scan (continuing, agreement) never takes the torn row.
    QCOMPARE(ScanRecording(bytes).Rows.size(), complete);
    QCOMPARE(back.Rows.size(), complete);
}

// A reply that no tester sends while the test at elapsed second `z` runs.
TLiveValues Odd(const QString& kind, int32_t z)
{
    TLiveValues v = TesterAt(z);
    if (kind == "back")
        v.Zeit = 3;
    else if (kind == "ahead")
        v.Zeit = 69141; // one flipped bit
    else if (kind == "charge")
        v.Ladung = 0;
    else if (kind == "charge ahead")
        v.Ladung += 50000; // 50 Ah within a second
    else if (kind == "energy")
        v.Energie /= 2;
    else if (kind == "split") {
        // The tail of one reply and the head of the next read as one.
        v.Zeit = 136028;
        v.Spannung = 26;
        v.Strom = 0;
        v.Leistung = 794444;
        v.Ladung = 53113;
        v.Energie = 131076390;
    } else if (kind == "garbled")
        v.Zeit = -7;
    else if (kind == "zero")
        v = TLiveValues();
    return v;
}

void TestLiveRecorder::oddReplies_data()
{
    QTest::addColumn<QStringList>("odd"); // replies slipped in before second 20
    QTest::addColumn<int>("rejected");    // of them counted as rejected
    QTest::newRow("time back") << QStringList{"back"} << 1;
    QTest::newRow("time far ahead") << QStringList{"ahead"} << 1;
    QTest::newRow("charge falling") << QStringList{"charge"} << 1;
    QTest::newRow("charge far ahead") << QStringList{"charge ahead"} << 1;
    QTest::newRow("energy falling") << QStringList{"energy"} << 1;
    QTest::newRow("split reply") << QStringList{"split"} << 1;
    QTest::newRow("garbled time") << QStringList{"garbled"} << 1;
    QTest::newRow("one reply without a test") << QStringList{"zero"} << 1;
    QTest::newRow("two odd replies that disagree") << QStringList{"ahead", "back"} << 2;
    QTest::newRow("split, then no test, then back") << QStringList{"split", "zero", "back"} << 3;
}

void TestLiveRecorder::oddReplies()
{
    QFETCH(QStringList, odd);
    QFETCH(int, rejected);
    QTemporaryDir dir;
    TFakeRecorderClock clock;
    TTightFiles files(clock);
    TLiveRecorder recorder(dir.path(), clock, files);
    QSignalSpy finished(&recorder, &TLiveRecorder::RecordingFinished);
    QSignalSpy started(&recorder, &TLiveRecorder::RecordingStarted);
    TTestDrive drive{recorder, clock};
    drive.Seconds(1, 19);
    for (const QString& kind : odd)
        drive.Reply(Odd(kind, 20));
    drive.Seconds(20, 40);
    QCOMPARE(finished.count(), 0);
    drive.End();

    QCOMPARE(DatFiles(dir.path()).size(), 1);
    QCOMPARE(started.count(), 1);
    QCOMPARE(finished.count(), 1);
    QCOMPARE(recorder.RejectedReplies(), qsizetype(rejected));
    const QByteArray bytes = FileBytes(recorder.LastFile());
    QCOMPARE(bytes.count("ENDE"), 1);
    QVERIFY(bytes.endsWith("\r\nENDE\r\n"));
    const TReadBack back = ReadBack(recorder.LastFile());
    QCOMPARE(back.Rows.size(), 41); // seconds 1 to 40 and the last reply of second 40
    for (int i = 0; i < 40; ++i)
        QVERIFY2(RowIs(back.Rows[i], TesterAt(i + 1)), qPrintable(Describe(back.Rows[i])));
}

void TestLiveRecorder::confirmedJumps_data()
{
    QTest::addColumn<int>("resumeAt"); // the tester's second right after its 60th
    QTest::addColumn<int>("files");
    QTest::newRow("time back for good: a new test") << 2 << 2;
    QTest::newRow("time ahead for good: the PC slept") << 3000 << 1;
}

void TestLiveRecorder::confirmedJumps()
{
    QFETCH(int, resumeAt);
    QFETCH(int, files);
    QTemporaryDir dir;
    TFakeRecorderClock clock;
    TTightFiles tight(clock);
    TLiveRecorder recorder(dir.path(), clock, tight);
    TTestDrive drive{recorder, clock};
    drive.Seconds(1, 60);
    // No reply without a test in between: the tester's seconds go on elsewhere.
    drive.Seconds(resumeAt, resumeAt + 10);
    drive.End();

    QCOMPARE(DatFiles(dir.path()).size(), files);
    QCOMPARE(recorder.RejectedReplies(), qsizetype(0));
    const TReadBack back = ReadBack(recorder.LastFile());
    QCOMPARE(RowFieldToInt(back.Rows.last().t), resumeAt + 10);
    if (files == 2) {
        QCOMPARE(RowFieldToInt(back.Rows.first().t), resumeAt);
        const QByteArray first = FileBytes(dir.filePath("20261216_Akku1_live.dat"));
        QVERIFY(first.endsWith("\r\n60\t4.139\t1.000\t4.139\t0.016\t0.068\t44\t\r\nENDE\r\n"));
    } else {
        QCOMPARE(back.Rows.size(), 60 + 11 + 1);
        QCOMPARE(RowFieldToInt(back.Rows[59].t), 60);
        QCOMPARE(RowFieldToInt(back.Rows[60].t), resumeAt);
    }
}

void TestLiveRecorder::endOfTest_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QByteArray>("tail"); // the file's end
    QTest::addColumn<int>("files");
    QTest::newRow("two replies without a test") << "zeros" << QByteArray("\t\r\nENDE\r\n") << 1;
    QTest::newRow("the session's end voltage")
        << "session" << QByteArray("\t\r\nENDE\r\n# TESTENDE = SPANNUNG\r\n") << 1;
    QTest::newRow("stopped, the tester still counts a while")
        << "stop" << QByteArray("\t\r\nENDE\r\n# TESTENDE = PC\r\n") << 1;
    QTest::newRow("the reason after the replies' end")
        << "late reason" << QByteArray("\t\r\nENDE\r\n# TESTENDE = DAUER\r\n") << 1;
    QTest::newRow("contact lost and back: one file")
        << "contact" << QByteArray("\t\r\nENDE\r\n# TESTENDE = TESTER\r\n") << 1;
    QTest::newRow("stopped, yet the tester goes on")
        << "stop ignored" << QByteArray("\t\r\nENDE\r\n# TESTENDE = PC\r\n") << 2;
}

void TestLiveRecorder::endOfTest()
{
    QFETCH(QString, how);
    QFETCH(QByteArray, tail);
    QFETCH(int, files);
    QTemporaryDir dir;
    TFakeRecorderClock clock;
    TTightFiles tight(clock);
    TLiveRecorder recorder(dir.path(), clock, tight);
    QSignalSpy finished(&recorder, &TLiveRecorder::RecordingFinished);
    TTestDrive drive{recorder, clock};
    drive.Seconds(1, 30);
    int32_t last = 30;
    if (how == "zeros") {
        drive.End();
    } else if (how == "session") {
        drive.Reply(TLiveValues());
        recorder.OnTestEnded({TTestEndReason::EndVoltage, 30});
        drive.End();
    } else if (how == "stop") {
        recorder.OnTestEnded({TTestEndReason::StoppedFromPc, 30});
        drive.Seconds(31, 32); // replies on their way before the tester took the stop
        drive.End();
    } else if (how == "late reason") {
        drive.End();
        QCOMPARE(finished.count(), 1);
        recorder.OnTestEnded({TTestEndReason::MaxDuration, 30});
    } else if (how == "contact") {
        recorder.OnTestEnded({TTestEndReason::ContactLost, 30});
        QCOMPARE(finished.count(), 0);
        QVERIFY(!FileBytes(recorder.LastFile()).contains("ENDE"));
        clock.Advance(90000); // away for a minute and a half; the test went on
        drive.Seconds(121, 130);
        last = 130;
        recorder.OnTestEnded({TTestEndReason::EndedAtTester, 130});
        drive.End();
    } else if (how == "stop ignored") {
        recorder.OnTestEnded({TTestEndReason::StoppedFromPc, 30});
        drive.Seconds(31, 60);
        last = 60;
        drive.End();
    }
    QCOMPARE(DatFiles(dir.path()).size(), files);
    QCOMPARE(finished.count(), files);
    const QByteArray bytes = FileBytes(dir.filePath("20261216_Akku1_live.dat"));
    QVERIFY2(bytes.endsWith(tail), bytes.right(80).constData());
    QCOMPARE(bytes.count("ENDE"), tail.count("ENDE"));
    const TReadBack back = ReadBack(recorder.LastFile());
    QCOMPARE(RowFieldToInt(back.Rows.last().t), last);
    if (how == "stop ignored") // nothing the tester counted is lost
        QCOMPARE(RowFieldToInt(back.Rows.first().t), 31);
    if (how == "contact") {
        QCOMPARE(RowFieldToInt(back.Rows[29].t), 30);
        QCOMPARE(RowFieldToInt(back.Rows[30].t), 121);
    }
}

void TestLiveRecorder::parametersComeLate_data()
{
    QTest::addColumn<int>("firstSecond");   // of the first reply seen
    QTest::addColumn<int>("waitReplies");   // replies before the block is read
    QTest::addColumn<bool>("byTheSession"); // the block comes with the session's start of the test
    // The tester switched on or back during its test: the first reply is long after the start.
    QTest::newRow("tester appears during its test") << 3600 << 2 << false;
    // The first "$r*" got no answer; the next poll's does.
    QTest::newRow("first read unanswered") << 1 << 3 << false;
    // Another program had the port; the block comes once it is free again.
    QTest::newRow("port taken by another program") << 500 << 40 << false;
    QTest::newRow("the session names the test") << 1 << 2 << true;
}

void TestLiveRecorder::parametersComeLate()
{
    QFETCH(int, firstSecond);
    QFETCH(int, waitReplies);
    QFETCH(bool, byTheSession);
    QTemporaryDir dir;
    TFakeRecorderClock clock;
    TTightFiles files(clock);
    const TParameterBlock block = SampleBlock();
    QString path;
    int z = firstSecond;
    {
        TLiveRecorder recorder(dir.path(), clock, files);
        QSignalSpy started(&recorder, &TLiveRecorder::RecordingStarted);
        auto reply = [&](int second, bool half) {
            recorder.OnLive(TesterAt(second, half));
            clock.Advance(500);
        };
        for (int i = 0; i < waitReplies; ++i, ++z) {
            reply(z, false);
            reply(z, true);
        }
        QVERIFY(DatFiles(dir.path()).isEmpty()); // nothing without the test's parameters
        if (byTheSession)
            recorder.OnTestStarted(block, block.name(), 3600);
        else
            recorder.OnParametersRead(block, block.name(), 3600);
        QCOMPARE(started.count(), 1);
        QCOMPARE(started.at(0).at(1).toBool(), false);
        for (int i = 0; i < 5; ++i, ++z) {
            reply(z, false);
            reply(z, true);
        }
        path = recorder.LastFile();
    } // the program ends; the test goes on
    QCOMPARE(QFileInfo(path).fileName(), QStringLiteral("20261216_Akku1_live.dat"));
    QDateTime wallAtFirst = TFakeRecorderClock().Now();
    const QString start = wallAtFirst.addSecs(-firstSecond).toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"));
    QVERIFY2(FileBytes(path).contains("# Aufzeichnung am PC, Teststart " + start.toUtf8()),
             FileBytes(path).constData());

    // A restart continues the file.
    clock.Advance(30000);
    z += 30;
    TLiveRecorder recorder(dir.path(), clock, files);
    QSignalSpy started(&recorder, &TLiveRecorder::RecordingStarted);
    TTestDrive drive{recorder, clock};
    drive.Seconds(z, z + 3);
    drive.End();
    QCOMPARE(started.count(), 1);
    QVERIFY(started.at(0).at(1).toBool());
    QCOMPARE(DatFiles(dir.path()).size(), 1);

    const TReadBack back = ReadBack(path);
    QCOMPARE(back.Param.Testname, QStringLiteral("Akku1"));
    QCOMPARE(back.Param.Kapazitaet, 2.0);
    QCOMPARE(back.Param.Testmodus, QStringLiteral("konstanter Strom"));
    QCOMPARE(back.Param.Nominalspannung, 3.6);
    QList<int> times;
    for (const TChartData& row : back.Rows)
        times << RowFieldToInt(row.t);
    QList<int> want;
    for (int s = firstSecond; s < firstSecond + waitReplies + 5; ++s)
        want << s;
    for (int s = z; s <= z + 3; ++s)
        want << s;
    want << z + 3;
    QCOMPARE(times, want);
    QVERIFY(RowIs(back.Rows.first(), TesterAt(firstSecond)));
}

void TestLiveRecorder::reasonLineLeavesTheReadingUnchanged()
{
    // A file with the reason after "ENDE" and the same file without it read alike by a reader
    // that follows the format: header reader, then rows up to "ENDE".
    QTemporaryDir dir;
    TFakeRecorderClock clock;
    TTightFiles files(clock);
    TLiveRecorder recorder(dir.path(), clock, files);
    TTestDrive drive{recorder, clock};
    drive.Block.Testmodus = 3;
    drive.Block.Widerstand = 12;
    drive.Block.MaxStrom = 2500;
    drive.Seconds(1, 25);
    drive.Reply(TLiveValues());
    recorder.OnTestEnded({TTestEndReason::EndedAtTester, 25});
    const QByteArray with = FileBytes(recorder.LastFile());
    QVERIFY(with.endsWith("\r\nENDE\r\n# TESTENDE = TESTER\r\n"));
    QCOMPARE(TestEndInFile(with), TTestEndReason::EndedAtTester);
    const QByteArray without = with.left(with.size() - TestEndLine(TTestEndReason::EndedAtTester).size());
    const QString other = dir.filePath("without.dat");
    {
        QFile f(other);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(without);
    }
    QCOMPARE(TestEndInFile(without), TTestEndReason::Unknown);
    const TReadBack a = ReadBack(recorder.LastFile());
    const TReadBack b = ReadBack(other);
    QCOMPARE(a.Param.Testname, b.Param.Testname);
    QCOMPARE(a.Param.Batterietyp, b.Param.Batterietyp);
    QCOMPARE(a.Param.Kapazitaet, b.Param.Kapazitaet);
    QCOMPARE(a.Param.Zellen, b.Param.Zellen);
    QCOMPARE(a.Param.Nominalspannung, b.Param.Nominalspannung);
    QCOMPARE(a.Param.Entladespannung, b.Param.Entladespannung);
    QCOMPARE(a.Param.Testmodus, b.Param.Testmodus);
    QCOMPARE(a.Param.Strom, b.Param.Strom);
    QCOMPARE(a.Param.Leistung, b.Param.Leistung);
    QCOMPARE(a.Param.Widerstand, b.Param.Widerstand);
    QCOMPARE(a.Param.MaxStrom, b.Param.MaxStrom);
    QCOMPARE(a.Param.MaxLeistung, b.Param.MaxLeistung);
    QCOMPARE(a.Param.Widerstand, 12.0);
    QCOMPARE(a.Rows.size(), 26);
    QCOMPARE(a.Rows.size(), b.Rows.size());
    for (int i = 0; i < a.Rows.size(); ++i) {
        QCOMPARE(Describe(a.Rows[i]), Describe(b.Rows[i]));
        QCOMPARE(a.Counts[i], b.Counts[i]);
    }
    // A reader that goes on past "ENDE" would see the reason as one more row: the reader
    // of the format stops there.
    QCOMPARE(ScanRecording(with).Rows.size(), 26);
}

void TestLiveRecorder::rowsWaitForTheParametersNotForever()
{
    // No block comes (the tester never answers "$r*"): after a minute the waiting rows go
    // into a file with what is known, so that a crash cannot take them.
    QTemporaryDir dir;
    TFakeRecorderClock clock;
    TTightFiles files(clock);
    TLiveRecorder recorder(dir.path(), clock, files);
    for (int z = 1; z <= 59; ++z) {
        recorder.OnLive(TesterAt(z));
        clock.Advance(1000);
    }
    QVERIFY(DatFiles(dir.path()).isEmpty());
    for (int z = 60; z <= 65; ++z) {
        recorder.OnLive(TesterAt(z));
        clock.Advance(1000);
    }
    QCOMPARE(DatFiles(dir.path()).size(), 1);
    const TReadBack back = ReadBack(recorder.LastFile());
    QCOMPARE(back.Rows.size(), 65);
    for (int i = 0; i < back.Rows.size(); ++i)
        QVERIFY2(RowIs(back.Rows[i], TesterAt(i + 1)), qPrintable(Describe(back.Rows[i])));
}

void TestLiveRecorder::testerTagInTheName_data()
{
    QTest::addColumn<QString>("tag");
    QTest::addColumn<QString>("suffix"); // between the proposed name and ".dat"
    QTest::newRow("one tester") << QString() << QStringLiteral("_live");
    QTest::newRow("device path") << QStringLiteral("/dev/ttyUSB1") << QStringLiteral("_ttyUSB1_live");
    QTest::newRow("windows port") << QStringLiteral("COM3") << QStringLiteral("_COM3_live");
    QTest::newRow("odd characters") << QStringLiteral("/dev/serial/by-id/usb:FTDI 1")
                                    << QStringLiteral("_usb-FTDI-1_live");
}

void TestLiveRecorder::testerTagInTheName()
{
    // With several testers at the bench, two tests of the same name never share a file name.
    QFETCH(QString, tag);
    QFETCH(QString, suffix);
    QTemporaryDir dir;
    TFakeRecorderClock clock;
    TTightFiles files(clock);
    TLiveRecorder recorder(dir.path(), clock, files);
    recorder.SetNameTag(tag);
    TTestDrive drive{recorder, clock};
    drive.Block = SampleBlock(1);
    drive.Seconds(1, 3);
    drive.End();
    QCOMPARE(DatFiles(dir.path()), QStringList{ProposedFileName(QDate(2026, 12, 16), "Akku1") + suffix + ".dat"});
}

QTEST_GUILESS_MAIN(TestLiveRecorder)
#include "tst_liverecorder.moc"
