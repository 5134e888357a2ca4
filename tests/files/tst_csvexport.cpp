// CSV export of measurement rows: the two spreadsheet forms, reading a file (row by row, with
// the same bytes as from the rows read whole), and a failed write that must leave an earlier
// file as it was.
#include "core/errors.h"
#include "files/chartrows.h"
#include "files/csvexport.h"
#include "files/datfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>
#include <sys/resource.h>

namespace {

// The values cover the number format: 5.4 is padded to three decimals, 1.23456 keeps its extra
// digits, and 12345.5 and 86400 must come out without thousands separators.
TChartRows TwoRows()
{
    TChartRows rows;
    rows.t = {0, 86400};
    rows.U = {5.4, 1.23456};
    rows.I = {0.998, 0};
    rows.P = {5.389, 12345.5};
    rows.C = {0, 0.083};
    rows.E = {0, 0.434};
    return rows;
}

// The marker text keeps a missing file from passing as an empty one in a comparison.
QByteArray ReadAll(const QString& name)
{
    QFile file(name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// Limits the size of files this process writes, as a full disk would.
class TFileSizeLimit {
public:
    // Holds for the whole process while the object lives, so its scope should enclose the export
    // and little else. With SIGXFSZ ignored, a write past the limit fails with an error code
    // instead of ending the process.
    explicit TFileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &FOld);
        FOldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = FOld;
        // Only the soft limit is lowered. The hard limit stays, so the destructor may raise the
        // soft one again without privileges.
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~TFileSizeLimit()
    {
        // The limit goes back before the handler; the other way round, a write in between could
        // still end the process.
        setrlimit(RLIMIT_FSIZE, &FOld);
        std::signal(SIGXFSZ, FOldHandler);
    }

private:
    rlimit FOld{};
    void (*FOldHandler)(int) = nullptr;
};

// A measurement file of `rows` data rows in the form the download writes.
QByteArray DatText(int rows)
{
    // Rows are 10 s apart at 1 A and 5 W, so charge grows by 1/360 Ah and energy by 1/72 Wh per
    // row. Row 360 reads 3600 s, 4.996 V, 1.000 Ah and 5.000 Wh.
    QByteArray text = "# Testparameter\r\nTESTNAME = Lang\r\nZELLEN = 4\r\nDATEN\r\n";
    for (int i = 0; i < rows; ++i)
        text += DataRowLine(uint32_t(i) * 10, 5.0 - i * 1e-5, 1.0, 5.0, i / 360.0, i / 72.0).toLatin1() + "\r\n";
    return text + "ENDE\r\n";
}

// The file is closed on return, so its bytes are on disk for the export that reads it next.
bool WriteAll(const QString& name, const QByteArray& bytes)
{
    QFile file(name);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

// The formatting is checked against literal text once, in text(). exportSameAsRows() then takes
// CsvText() as its reference for the way that reads a file row by row, and the last two tests
// cover what a failed export leaves in the folder.
class TestCsvExport : public QObject {
    Q_OBJECT
private slots:
    void text_data();
    void text();
    void exportFile();
    void exportSameAsRows_data();
    void exportSameAsRows();
    void failedWriteKeepsEarlierFile_data();
    void failedWriteKeepsEarlierFile();
    void failures_data();
    void failures();
};

void TestCsvExport::text_data()
{
    // The style travels as an int and is cast back in the test, which spares registering the enum
    // as a meta type.
    QTest::addColumn<int>("style");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("german") << int(TCsvStyle::German)
                            << QByteArray("t/s;U/V;I/A;P/W;C/Ah;E/Wh\r\n"
                                          "0;5,400;0,998;5,389;0,000;0,000\r\n"
                                          "86400;1,23456;0,000;12345,500;0,083;0,434\r\n");
    QTest::newRow("international") << int(TCsvStyle::International)
                                   << QByteArray("t/s,U/V,I/A,P/W,C/Ah,E/Wh\r\n"
                                                 "0,5.400,0.998,5.389,0.000,0.000\r\n"
                                                 "86400,1.23456,0.000,12345.500,0.083,0.434\r\n");
}

void TestCsvExport::text()
{
    QFETCH(int, style);
    QFETCH(QByteArray, expected);
    QCOMPARE(CsvText(TwoRows(), TCsvStyle(style)), expected);
}

void TestCsvExport::exportFile()
{
    QTemporaryDir dir;
    const QString csv = dir.filePath(QStringLiteral("eval_cc.csv"));
    ExportCsv(QStringLiteral(LT604_TEST_DATA "/eval_cc.dat"), csv, TCsvStyle::German);
    // Splitting at LF leaves the CR on each line, so the comparisons below check the CR LF ends
    // too.
    const QList<QByteArray> lines = ReadAll(csv).split('\n');
    QCOMPARE(lines.value(0), QByteArray("t/s;U/V;I/A;P/W;C/Ah;E/Wh\r"));
    QCOMPARE(lines.value(1), QByteArray("0;5,400;0,998;5,389;0,000;0,000\r"));
    QCOMPARE(lines.value(2), QByteArray("300;5,206;1,000;5,206;0,083;0,434\r"));
    QCOMPARE(lines.size(), 1 + 24 + 1); // header line, the 24 rows, nothing after the last CR LF
    QCOMPARE(lines.last(), QByteArray());
}

// The cases hold input only; what they must give is worked out in the test from the second way of
// reading.
void TestCsvExport::exportSameAsRows_data()
{
    QTest::addColumn<QByteArray>("dat");
    const QByteArray head = "TESTNAME = x\r\nDATEN\r\n";
    QTest::newRow("rows leaving fields out keep the earlier ones")
        << head + "10\t5.000\t1.000\t5.000\t0.100\t0.500\r\n20\t4.900\r\n30\r\nENDE\r\n";
    QTest::newRow("empty lines, garbage and signs")
        << head + "\r\n\t\r\nx\ty\t1e3\t-2.5\t+1\t.5\r\n7\t3.999999\t0\t1e-7\t123456.789\t-0\r\n";
    QTest::newRow("end marker with blanks, rows after it") << head + "1\t1.000\r\n  ENDE \r\n2\t2.000\r\n";
    QTest::newRow("torn last line") << head + "1\t1.000\r\n2\t2.0";
    QTest::newRow("LF only, no end marker") << QByteArray("DATEN\n5\t4.200\t1.000\n6\t4.100\t1.000\n");
    // Leads to the branch for files without rows, where the export must throw.
    QTest::newRow("no data section") << QByteArray("TESTNAME = leer\r\n");
    // More than a million bytes, several times the 256 KiB block of the device line reader.
    QTest::newRow("many blocks") << DatText(30000);
}

void TestCsvExport::exportSameAsRows()
{
    QFETCH(QByteArray, dat);
    QTemporaryDir dir;
    const QString datName = dir.filePath(QStringLiteral("in.dat"));
    QVERIFY(WriteAll(datName, dat));
    TBufferLineReader reader(dat.toStdString());
    TParam param;
    // The header must be read first: it stops after the DATEN line and leaves the reader at the
    // first row.
    ReadFileHeader(reader, param);
    TChartRows rows;
    TStatistics stats;
    ReadChartRows(reader, rows, stats);
    // Both styles write to the same name, so the second export also replaces an existing file.
    for (TCsvStyle style : {TCsvStyle::German, TCsvStyle::International}) {
        const QString csv = dir.filePath(QStringLiteral("out.csv"));
        if (rows.size() == 0) {
            // A file without rows gives no table, and no file is left behind.
            QVERIFY_THROWS_EXCEPTION(TUserError, ExportCsv(datName, csv, style));
            QVERIFY(!QFileInfo::exists(csv));
            QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("in.dat")});
            continue;
        }
        ExportCsv(datName, csv, style);
        const QByteArray written = ReadAll(csv);
        // The sizes are compared first because a mismatch prints two numbers; a QCOMPARE of the
        // texts could print a megabyte.
        QCOMPARE(written.size(), CsvText(rows, style).size());
        QVERIFY(written == CsvText(rows, style));
    }
}

void TestCsvExport::failedWriteKeepsEarlierFile_data()
{
    QTest::addColumn<bool>("fromFile");
    QTest::newRow("rows in memory") << false;
    QTest::newRow("read from a file, written in blocks") << true;
}

// Starts a CSV export over an existing file and lets it fail partway. The old bytes must still be
// there, and no temporary file may remain beside them.
void TestCsvExport::failedWriteKeepsEarlierFile()
{
    QFETCH(bool, fromFile);
    QTemporaryDir dir;
    const QString csv = dir.filePath(QStringLiteral("alt.csv"));
    const QByteArray earlier = "t/s;U/V\r\n0;1,000\r\n";
    QVERIFY(WriteAll(csv, earlier));
    const QString dat = dir.filePath(QStringLiteral("lang.dat"));
    // Written before the limit is set, since this file is itself larger than the limit.
    if (fromFile)
        QVERIFY(WriteAll(dat, DatText(30000)));
    TChartRows rows;
    // About 36 bytes per line make some 70 KB, far above the 4096 bytes allowed. All six columns
    // must grow together, as a row is one index into each of them.
    for (int i = 0; i < 2000; ++i) {
        rows.t.append(i * 10);
        for (QList<double>* column : {&rows.U, &rows.I, &rows.P, &rows.C, &rows.E})
            column->append(1.5);
    }
    // Kept outside the limited block so that the checks run with the old limit; the output of
    // QtTest may itself go to a file. If nothing is thrown it stays empty and the comparison
    // fails.
    QString message;
    {
        // Past the first block of the export from a file, below the whole of either.
        const TFileSizeLimit limit(fromFile ? 300000 : 4096);
        try {
            if (fromFile)
                ExportCsv(dat, csv, TCsvStyle::German);
            else
                WriteCsv(rows, csv, TCsvStyle::German);
        } catch (const TUserError& e) {
            message = QString::fromUtf8(e.what());
        }
    }
    QCOMPARE(message, QStringLiteral("Die CSV-Datei \"%1\" kann nicht geschrieben werden (die Datei wird zu groß).")
                          .arg(QDir::toNativeSeparators(csv)));
    QCOMPARE(ReadAll(csv), earlier);
    QStringList files{QStringLiteral("alt.csv")};
    if (fromFile)
        files << QStringLiteral("lang.dat");
    // Sorted by name, so the expected list has "alt.csv" before "lang.dat".
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files, QDir::Name), files);
}

// "@" stands for the temporary folder, whose path is known only when the test runs.
void TestCsvExport::failures_data()
{
    QTest::addColumn<QString>("dat");
    QTest::addColumn<QString>("csv");
    QTest::addColumn<QString>("message");
    const QString good = QStringLiteral(LT604_TEST_DATA "/eval_cc.dat");
    QTest::newRow("missing file") << QStringLiteral("fehlt.dat") << QStringLiteral("out.csv")
                                  << QStringLiteral("Die Messwertdatei \"@/fehlt.dat\" wurde nicht gefunden.");
    QTest::newRow("folder as file") << QStringLiteral("ordner") << QStringLiteral("out.csv")
                                    << QStringLiteral("\"@/ordner\" ist ein Ordner und keine Messwertdatei.");
    QTest::newRow("missing folder") << good << QStringLiteral("nicht/da/out.csv")
                                    << QStringLiteral("Die CSV-Datei \"@/nicht/da/out.csv\" kann nicht geschrieben "
                                                      "werden (der Ordner \"@/nicht/da\" existiert nicht).");
    QTest::newRow("folder as output") << good << QStringLiteral("ordner")
                                      << QStringLiteral("Die CSV-Datei \"@/ordner\" kann nicht geschrieben werden "
                                                        "(das ist ein Ordner).");
}

void TestCsvExport::failures()
{
    QFETCH(QString, dat);
    QFETCH(QString, csv);
    QFETCH(QString, message);
    QTemporaryDir dir;
    // Serves as the input in one case and as the output in another.
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("ordner")));
    // Places relative names in the temporary folder and passes absolute ones through, as the test
    // data file may lie elsewhere.
    auto inDir = [&](const QString& name) { return QFileInfo(name).isAbsolute() ? name : dir.filePath(name); };
    QString caught;
    try {
        ExportCsv(inDir(dat), inDir(csv), TCsvStyle::German);
    } catch (const TUserError& e) {
        caught = QString::fromUtf8(e.what());
    }
    // replace() changes the local copy that QFETCH made, so the row's data stays as it is.
    QCOMPARE(caught, message.replace(u'@', dir.path()));
    // Neither an output file nor the missing folders of "nicht/da" may have been created.
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("ordner")});
}

// Needs no QApplication, so the test runs without a display.
QTEST_GUILESS_MAIN(TestCsvExport)
#include "tst_csvexport.moc"
