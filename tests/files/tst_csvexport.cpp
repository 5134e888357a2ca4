// CSV export of measurement rows: the two spreadsheet forms, reading a file, and a failed
// write that must leave an earlier file as it was.
#include "core/errors.h"
#include "evaluation/chartmath.h"
#include "files/csvexport.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>
#include <sys/resource.h>

namespace {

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

QByteArray ReadAll(const QString& name)
{
    QFile file(name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// Limits the size of files this process writes, as a full disk would.
class TFileSizeLimit {
public:
    explicit TFileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &FOld);
        FOldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = FOld;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~TFileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &FOld);
        std::signal(SIGXFSZ, FOldHandler);
    }

private:
    rlimit FOld{};
    void (*FOldHandler)(int) = nullptr;
};

} // namespace

class TestCsvExport : public QObject {
    Q_OBJECT
private slots:
    void text_data();
    void text();
    void exportFile();
    void failedWriteKeepsEarlierFile();
    void failures_data();
    void failures();
};

void TestCsvExport::text_data()
{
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
    const QList<QByteArray> lines = ReadAll(csv).split('\n');
    QCOMPARE(lines.value(0), QByteArray("t/s;U/V;I/A;P/W;C/Ah;E/Wh\r"));
    QCOMPARE(lines.value(1), QByteArray("0;5,400;0,998;5,389;0,000;0,000\r"));
    QCOMPARE(lines.value(2), QByteArray("300;5,206;1,000;5,206;0,083;0,434\r"));
    QCOMPARE(lines.size(), 1 + 24 + 1); // header line, the 24 rows, nothing after the last CR LF
    QCOMPARE(lines.last(), QByteArray());
}

void TestCsvExport::failedWriteKeepsEarlierFile()
{
    QTemporaryDir dir;
    const QString csv = dir.filePath(QStringLiteral("alt.csv"));
    const QByteArray earlier = "t/s;U/V\r\n0;1,000\r\n";
    {
        QFile file(csv);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(earlier);
    }
    TChartRows rows;
    for (int i = 0; i < 2000; ++i) {
        rows.t.append(i * 10);
        for (QList<double>* column : {&rows.U, &rows.I, &rows.P, &rows.C, &rows.E})
            column->append(1.5);
    }
    QString message;
    {
        const TFileSizeLimit limit(4096);
        try {
            WriteCsv(rows, csv, TCsvStyle::German);
        } catch (const TUserError& e) {
            message = QString::fromUtf8(e.what());
        }
    }
    QCOMPARE(message, QStringLiteral("Die CSV-Datei \"%1\" kann nicht geschrieben werden (die Datei wird zu groß).")
                          .arg(QDir::toNativeSeparators(csv)));
    QCOMPARE(ReadAll(csv), earlier);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("alt.csv")});
}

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
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("ordner")));
    auto inDir = [&](const QString& name) { return QFileInfo(name).isAbsolute() ? name : dir.filePath(name); };
    QString caught;
    try {
        ExportCsv(inDir(dat), inDir(csv), TCsvStyle::German);
    } catch (const TUserError& e) {
        caught = QString::fromUtf8(e.what());
    }
    QCOMPARE(caught, message.replace(u'@', dir.path()));
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("ordner")});
}

QTEST_GUILESS_MAIN(TestCsvExport)
#include "tst_csvexport.moc"
