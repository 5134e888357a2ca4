// The workbook export: every value of the file as a typed number on "Messwerte" (also with a
// German number format in the C library), the time of day where the file keeps the start of
// its test, the parameters and results on "Test", and failures that leave nothing half written.
#include "core/errors.h"
#include "evaluation/resistance.h"
#include "evaluation/xlsxexport.h"
#include "files/chartrows.h"
#include "files/datfile.h"
#include "tests/support/testlocales.h"
#include "tests/support/tmpfs.h"
#include "tests/support/xlsxreader.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <charconv>
#include <clocale>
#include <ctime>
#include <sys/stat.h>

namespace {

const QString StepsFile = QStringLiteral(LT604_TEST_DATA "/eval_steps.dat");

QByteArray ReadAll(const QString& name)
{
    QFile file(name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

bool WriteAll(const QString& name, const QByteArray& bytes)
{
    QFile file(name);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

const QByteArray StartComment = "# Aufzeichnung am PC, Teststart 16.12.2026 14:03:22, UTC 2026-12-16T13:03:22\r\n";

// A measurement file of `rows` rows as the download writes them, with `comment` in its header.
QByteArray DatText(int rows, const QByteArray& comment = {})
{
    QByteArray text = "# Testparameter\r\nTESTNAME = Lang\r\nBATTERIETYP = NiMH\r\nZELLEN = 4\r\n"
                      "TESTMODUS = konstanter Strom\r\nSTROM = 1.000A\r\nMAX. LEISTUNG = 10W\r\n" +
                      comment + "# Testdaten\r\nDATEN\r\n";
    for (int i = 0; i < rows; ++i)
        text += DataRowLine(uint32_t(i) * 10, 5.0 - i * 1e-5, 1.0, 5.0, i / 360.0, i / 72.0).toLatin1() + "\r\n";
    return text + "ENDE\r\n";
}

double Number(const TXlsxCell& cell)
{
    const QByteArray digits = cell.Value.toLatin1();
    double value = std::numeric_limits<double>::quiet_NaN();
    const auto result = std::from_chars(digits.constData(), digits.constData() + digits.size(), value);
    return result.ptr == digits.constData() + digits.size() ? value : std::numeric_limits<double>::quiet_NaN();
}

// The rows as the evaluation window reads them.
TChartRows ChartRowsOf(const QString& dat, TParam* param = nullptr, TStatistics* statsOut = nullptr)
{
    QFile file(dat);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    TDeviceLineReader reader(file);
    TParam p;
    ReadFileHeader(reader, p);
    TChartRows rows;
    TStatistics stats;
    ReadChartRows(reader, rows, stats);
    if (param)
        *param = p;
    if (statsOut)
        *statsOut = stats;
    return rows;
}

// The spreadsheet's number of an instant given as a wall-clock reading.
double Serial(int year, int month, int day, int h, int m, int s)
{
    return double(QDate(1899, 12, 30).daysTo(QDate(year, month, day))) + (h * 3600 + m * 60 + s) / 86400.0;
}

// Checks that sheet 1 holds the rows of `dat` as numbers, row for row, with the clock column
// from `start` (a spreadsheet date-time number; NaN: no such column).
void VerifyRowsSheet(const QString& xlsx, const QString& dat, double start)
{
    QString error;
    const TXlsxRows sheet = XlsxSheet(xlsx, 1, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    const TChartRows rows = ChartRowsOf(dat);
    QVERIFY(rows.size() > 0);
    QCOMPARE(sheet.size(), rows.size() + 1);
    const bool clock = !std::isnan(start);
    QStringList titles;
    for (const TXlsxCell& cell : sheet[0])
        titles << cell.Value;
    QStringList expected{"Zeit [s]", "Spannung [V]", "Strom [A]", "Leistung [W]", "Ladung [Ah]", "Energie [Wh]"};
    if (clock)
        expected << QStringLiteral("Uhrzeit");
    QCOMPARE(titles, expected);
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const QMap<int, TXlsxCell>& line = sheet[int(i) + 1];
        QCOMPARE(line.size(), expected.size());
        const double values[6] = {rows.t[i], rows.U[i], rows.I[i], rows.P[i], rows.C[i], rows.E[i]};
        for (int c = 0; c < 6; ++c) {
            QVERIFY2(line[c].IsNumber(),
                     qPrintable(QStringLiteral("row %1 column %2 has type %3").arg(i).arg(c).arg(line[c].Type)));
            QCOMPARE(Number(line[c]), values[c]);
        }
        if (clock) {
            QVERIFY(line[6].IsNumber());
            QVERIFY2(qAbs(Number(line[6]) - (start + rows.t[i] / 86400.0)) < 1e-9,
                     qPrintable(QStringLiteral("row %1: %2").arg(i).arg(line[6].Value)));
        }
    }
}

// The "Test" sheet as name -> cell.
QMap<QString, TXlsxCell> TestSheet(const QString& xlsx)
{
    QMap<QString, TXlsxCell> values;
    const TXlsxRows sheet = XlsxSheet(xlsx, 2);
    for (auto it = sheet.cbegin(); it != sheet.cend(); ++it)
        values[it->value(0).Value] = it->value(1);
    return values;
}

// Runs with the C library's number format of `locale` (LC_NUMERIC) for its lifetime.
class TNumericLocale {
public:
    explicit TNumericLocale(const char* locale)
    {
        FOld = QByteArray(std::setlocale(LC_NUMERIC, nullptr));
        ok = std::setlocale(LC_NUMERIC, locale) != nullptr;
    }
    ~TNumericLocale() { std::setlocale(LC_NUMERIC, FOld.constData()); }
    bool ok = false;

private:
    QByteArray FOld;
};

QStringList Entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
}

} // namespace

class TestXlsxExport : public QObject {
    Q_OBJECT
private slots:
    void rowsSheet_data();
    void rowsSheet();
    void germanNumberFormat();
    void clockFollowsSummerTime();
    void testSheet();
    void failures_data();
    void failures();
    void fullDisk_data();
    void fullDisk();
};

void TestXlsxExport::rowsSheet_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<double>("start");
    const double none = std::numeric_limits<double>::quiet_NaN();
    QTest::newRow("download") << DatText(300) << none;
    QTest::newRow("recorded on the PC") << DatText(300, StartComment) << Serial(2026, 12, 16, 14, 3, 22);
    QTest::newRow("start without UTC part")
        << DatText(3, "# Aufzeichnung am PC, Teststart 01.02.2027 23:59:50\r\n") << Serial(2027, 2, 1, 23, 59, 50);
    QTest::newRow("start comment after DATEN is a row")
        << QByteArray("DATEN\r\n" + StartComment + "5\t1.000\t2.000\t3.000\t4.000\t5.000\r\nENDE\r\n") << none;
    QTest::newRow("odd rows") << QByteArray("DATEN\r\n0\t4.166\t1.000\t4.166\t0.000\t0.000\r\n\r\n"
                                            "12.5\tabc\t1e3\t-2.5\t7\r\n10\t1234567.125\r\n"
                                            "20\t0.001\t0.000\t0.000\t0.000\t0.000\t99\r\nENDE\r\n")
                              << none;
    QTest::newRow("torn last line") << QByteArray("DATEN\r\n0\t4.100\t1.000\t4.100\t0.000\t0.000\r\n"
                                                  "10\t4.0")
                                    << none;
    QTest::newRow("a summer day") << DatText(5, "# Aufzeichnung am PC, Teststart 01.07.2026 09:00:00, UTC "
                                                "2026-07-01T07:00:00\r\n")
                                  << Serial(2026, 7, 1, 9, 0, 0);
}

// Each value of the file is a number cell equal to what the evaluation window reads.
void TestXlsxExport::rowsSheet()
{
    QFETCH(QByteArray, text);
    QFETCH(double, start);
    QTemporaryDir dir;
    const QString dat = dir.filePath(QStringLiteral("t.dat"));
    const QString xlsx = dir.filePath(QStringLiteral("t.xlsx"));
    QVERIFY(WriteAll(dat, text));
    ExportXlsx(dat, xlsx);
    QCOMPARE(XlsxSheetNames(xlsx), (QStringList{"Messwerte", "Test"}));
    VerifyRowsSheet(xlsx, dat, start);
    QCOMPARE(Entries(dir.path()), (QStringList{"t.dat", "t.xlsx"}));
    // A new file's mode as the umask gives it; a replaced file keeps its own.
    const mode_t mask = ::umask(022);
    ::umask(mask);
    struct stat made {};
    QCOMPARE(::stat(QFile::encodeName(xlsx).constData(), &made), 0);
    QCOMPARE(made.st_mode & 07777, mode_t(0666 & ~mask));
    QCOMPARE(::chmod(QFile::encodeName(xlsx).constData(), 0640), 0);
    ExportXlsx(dat, xlsx);
    QCOMPARE(::stat(QFile::encodeName(xlsx).constData(), &made), 0);
    QCOMPARE(made.st_mode & 07777, mode_t(0640));
}

// libxlsxwriter prints numbers with printf: a German LC_NUMERIC (as a German desktop gives the
// program) must not turn 4.166 into "4,166" in the workbook.
void TestXlsxExport::germanNumberFormat()
{
    const TTestLocales& locales = TTestLocales::Get();
    if (!locales.ok())
        QFAIL(qPrintable(locales.Why));
    qputenv("LOCPATH", locales.Path.toLocal8Bit());
    TNumericLocale german("de_DE.UTF-8");
    QVERIFY(german.ok);
    char probe[16];
    std::snprintf(probe, sizeof probe, "%.3f", 4.166);
    QCOMPARE(QByteArray(probe), QByteArray("4,166")); // the trap is set
    QTemporaryDir dir;
    const QString dat = dir.filePath(QStringLiteral("t.dat"));
    const QString xlsx = dir.filePath(QStringLiteral("t.xlsx"));
    QVERIFY(WriteAll(dat, DatText(50, StartComment)));
    ExportXlsx(dat, xlsx);
    std::snprintf(probe, sizeof probe, "%.3f", 4.166);
    QCOMPARE(QByteArray(probe), QByteArray("4,166")); // the process's format is left as it was
    VerifyRowsSheet(xlsx, dat, Serial(2026, 12, 16, 14, 3, 22));
    const QMap<QString, TXlsxCell> test = TestSheet(xlsx);
    QCOMPARE(Number(test.value(QStringLiteral("Entladestrom [A]"))), 1.0);
}

// The clock column moves with the wall clock where summer time ends during the test, when the
// program runs in the time zone the test was recorded in.
void TestXlsxExport::clockFollowsSummerTime()
{
    if (!QFileInfo::exists(QStringLiteral("/usr/share/zoneinfo/Europe/Berlin")))
        QSKIP("no time zone data (package tzdata)");
    const QByteArray oldTz = qgetenv("TZ");
    qputenv("TZ", "Europe/Berlin");
    tzset();
    const auto restore = qScopeGuard([&oldTz] {
        if (oldTz.isNull())
            qunsetenv("TZ");
        else
            qputenv("TZ", oldTz);
        tzset();
    });
    QTemporaryDir dir;
    const QString dat = dir.filePath(QStringLiteral("t.dat"));
    const QString xlsx = dir.filePath(QStringLiteral("t.xlsx"));
    // 25.10.2026: at 03:00 summer time the clocks go back to 02:00.
    QVERIFY(WriteAll(dat, "# Aufzeichnung am PC, Teststart 25.10.2026 01:30:00, UTC 2026-10-24T23:30:00\r\nDATEN\r\n"
                          "0\t4.000\t1.000\t4.000\t0.000\t0.000\r\n"
                          "3600\t3.900\t1.000\t3.900\t1.000\t3.950\r\n"
                          "7200\t3.800\t1.000\t3.800\t2.000\t7.800\r\nENDE\r\n"));
    ExportXlsx(dat, xlsx);
    const TXlsxRows sheet = XlsxSheet(xlsx, 1);
    QCOMPARE(sheet.size(), 4);
    QCOMPARE(sheet[0][6].Value, QStringLiteral("Uhrzeit"));
    const double expected[3] = {Serial(2026, 10, 25, 1, 30, 0), Serial(2026, 10, 25, 2, 30, 0),
                                Serial(2026, 10, 25, 2, 30, 0)};
    for (int i = 0; i < 3; ++i)
        QVERIFY2(qAbs(Number(sheet[i + 1][6]) - expected[i]) < 1e-9, qPrintable(sheet[i + 1][6].Value));
}

// The sheet "Test": the header's parameters and the result block as typed values.
void TestXlsxExport::testSheet()
{
    QTemporaryDir dir;
    const QString dat = dir.filePath(QStringLiteral("stufen.dat"));
    QByteArray text = ReadAll(StepsFile);
    text.insert(text.indexOf("DATEN"), StartComment);
    text += "# TESTENDE = SPANNUNG\r\n";
    QVERIFY(WriteAll(dat, text));
    const QString xlsx = dir.filePath(QStringLiteral("stufen.xlsx"));
    ExportXlsx(dat, xlsx);
    TParam param;
    TStatistics stats;
    const TChartRows rows = ChartRowsOf(dat, &param, &stats);
    const std::optional<TDcResistance> r = DcResistance(rows, param.Zellen);
    QVERIFY(r);
    const QMap<QString, TXlsxCell> test = TestSheet(xlsx);
    const QMap<QString, QString> texts{
        {"Messwertdatei", "stufen.dat"}, {"Testname", "Stufenlast 4x AA"},
        {"Batterietyp", "NiMH"},         {"Testmodus", "Belastungstest"},
        {"Testlaufzeit", "0h 20m"},      {"Testende", "Entladeschlussspannung erreicht"}};
    const QMap<QString, double> numbers{{"Zellen", 4},
                                        {"Nennkapazität [Ah]", 2},
                                        {"Nominalspannung [V]", 4.8},
                                        {"Entladeschlussspannung [V]", 4},
                                        {"maximaler Laststrom [A]", 5},
                                        {"max. Leistung [W]", 30},
                                        {"Teststart", Serial(2026, 12, 16, 14, 3, 22)},
                                        {"Testlaufzeit [s]", stats.t_Max},
                                        {"entnommene Kapazität [Ah]", stats.Ah_Max},
                                        {"Anteil der Nennkapazität [%]", stats.Ah_Max / 2 * 100},
                                        {"entnommene Energie [Wh]", stats.Wh_Max},
                                        {"Innenwiderstand (DC-Methode) [mΩ]", r->Pack},
                                        {"Innenwiderstand je Zelle [mΩ]", r->PerCell}};
    QCOMPARE(test.size(), 1 + texts.size() + numbers.size()); // the title row, then one per value
    for (auto it = texts.cbegin(); it != texts.cend(); ++it) {
        QVERIFY2(!test.value(it.key()).IsNumber(), qPrintable(it.key()));
        QCOMPARE(test.value(it.key()).Value, it.value());
    }
    for (auto it = numbers.cbegin(); it != numbers.cend(); ++it) {
        QVERIFY2(test.contains(it.key()) && test.value(it.key()).IsNumber(), qPrintable(it.key()));
        QVERIFY2(qAbs(Number(test.value(it.key())) - it.value()) < 1e-9,
                 qPrintable(it.key() + QStringLiteral(": ") + test.value(it.key()).Value));
    }
}

void TestXlsxExport::failures_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("message");
    QTest::newRow("missing input") << QStringLiteral("fehlt.dat") << QStringLiteral("alt.xlsx")
                                   << QStringLiteral("wurde nicht gefunden");
    QTest::newRow("folder as input") << QStringLiteral("ordner") << QStringLiteral("alt.xlsx")
                                     << QStringLiteral("ist ein Ordner und keine Messwertdatei");
    QTest::newRow("no rows") << QStringLiteral("leer.dat") << QStringLiteral("alt.xlsx")
                             << QStringLiteral("enthält keine Messwerte");
    QTest::newRow("missing output folder")
        << QStringLiteral("t.dat") << QStringLiteral("fehlt/neu.xlsx") << QStringLiteral("Der Ordner existiert nicht.");
    QTest::newRow("folder as output") << QStringLiteral("t.dat") << QStringLiteral("ordner")
                                      << QStringLiteral("bezeichnet einen Ordner");
    QTest::newRow("the input itself") << QStringLiteral("t.dat") << QStringLiteral("t.dat")
                                      << QStringLiteral("ist die Messwertdatei");
    QTest::newRow("read-only folder") << QStringLiteral("t.dat") << QStringLiteral("nurlesen/neu.xlsx")
                                      << QStringLiteral("schreibgeschützt");
}

// A failure throws a German text naming the file and leaves the folder as it was: the earlier
// workbook byte for byte, no temporary file.
void TestXlsxExport::failures()
{
    QFETCH(QString, input);
    QFETCH(QString, output);
    QFETCH(QString, message);
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("ordner")));
    QVERIFY(WriteAll(dir.filePath(QStringLiteral("t.dat")), DatText(20)));
    QVERIFY(WriteAll(dir.filePath(QStringLiteral("leer.dat")), "# Testparameter\r\nDATEN\r\nENDE\r\n"));
    QVERIFY(WriteAll(dir.filePath(QStringLiteral("alt.xlsx")), "frühere Mappe"));
    std::unique_ptr<TTmpfs> readOnly;
    if (output.startsWith(QLatin1String("nurlesen/"))) {
        readOnly = std::make_unique<TTmpfs>(64);
        if (!readOnly->mounted)
            QSKIP(qPrintable(readOnly->why));
        QVERIFY(readOnly->remountReadOnly());
        output = readOnly->filePath(output.mid(9));
    } else {
        output = dir.filePath(output);
    }
    const QStringList before = Entries(dir.path());
    try {
        ExportXlsx(dir.filePath(input), output);
        QFAIL("no error");
    } catch (const TUserError& e) {
        const QString text = QString::fromUtf8(e.what());
        QVERIFY2(text.contains(message), qPrintable(text));
    }
    QCOMPARE(Entries(dir.path()), before);
    QCOMPARE(ReadAll(dir.filePath(QStringLiteral("alt.xlsx"))), QByteArray("frühere Mappe"));
    if (readOnly)
        QCOMPARE(Entries(readOnly->path()), QStringList());
}

void TestXlsxExport::fullDisk_data()
{
    QTest::addColumn<bool>("scratchFull");
    QTest::newRow("target disk full") << false;
    QTest::newRow("scratch disk full") << true;
}

// A disk that fills up while the workbook is made (the target's, or the one of the scratch
// files that hold the rows until the end): a German reason, the earlier file as it was,
// nothing else left behind.
void TestXlsxExport::fullDisk()
{
    QFETCH(bool, scratchFull);
    TTmpfs disk(1024);
    if (!disk.mounted)
        QSKIP(qPrintable(disk.why));
    QTemporaryDir dir;
    const QString dat = dir.filePath(QStringLiteral("lang.dat"));
    QVERIFY(WriteAll(dat, DatText(16384)));
    const QString folder = scratchFull ? dir.path() : disk.path();
    const QString xlsx = QDir(folder).filePath(QStringLiteral("lang.xlsx"));
    QVERIFY(WriteAll(xlsx, "frühere Mappe"));
    QVERIFY(disk.leaveFree(64));
    const QByteArray oldTemp = qgetenv("TMPDIR");
    if (scratchFull)
        qputenv("TMPDIR", QFile::encodeName(disk.path()));
    const auto restore = qScopeGuard([&oldTemp] {
        if (oldTemp.isNull())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", oldTemp);
    });
    const QStringList before = Entries(folder);
    const QStringList diskBefore = Entries(disk.path());
    try {
        ExportXlsx(dat, xlsx);
        QFAIL("no error");
    } catch (const TUserError& e) {
        const QString text = QString::fromUtf8(e.what());
        QVERIFY2(text.contains(QStringLiteral("lang.xlsx")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("kein Speicherplatz mehr frei")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("bisherige Datei dieses Namens bleibt unverändert")), qPrintable(text));
    }
    QCOMPARE(ReadAll(xlsx), QByteArray("frühere Mappe"));
    QCOMPARE(Entries(folder), before);
    QCOMPARE(Entries(disk.path()), diskBefore);
    // With room again, the same export succeeds.
    QVERIFY(QFile::remove(disk.filePath(QStringLiteral("fuellung"))));
    if (scratchFull)
        qputenv("TMPDIR", QFile::encodeName(dir.path()));
    ExportXlsx(dat, xlsx);
    VerifyRowsSheet(xlsx, dat, std::numeric_limits<double>::quiet_NaN());
}

QTEST_GUILESS_MAIN(TestXlsxExport)
#include "tst_xlsxexport.moc"
