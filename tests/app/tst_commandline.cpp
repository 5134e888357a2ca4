// The program as a process: help and version, the two exports without a display, their
// failures, and the data folder of a start from the menu.
#include "archive/archive.h"
#include "evaluation/formeinlesen.h"
#include "tests/support/fakedialogs.h"
#include "tests/support/testlocales.h"
#include "tests/support/tmpfs.h"
#include "tests/support/toolrun.h"
#include "tests/support/xlsxreader.h"

#include <QImage>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

// The macro must expand to a string literal, since QStringLiteral accepts nothing else. All the
// processes below are started from this one path.
const QString Program = QStringLiteral(LT604_PROGRAM_PATH);

// The folder is made at the first call, shared by the runs that follow and removed when the test
// process ends. Being a local static, it keeps its path valid between calls.
QString RuntimeDir()
{
    static QTemporaryDir dir;
    return dir.path();
}

using TRun = TToolRun;

// Runs the program to its end in `workDir` with no display in reach.
TRun Run(const QStringList& args, const QString& workDir = {}, const std::function<void()>& modifier = {},
         const QString& tempDir = {}, QProcessEnvironment env = QProcessEnvironment::systemEnvironment())
{
    QProcess process;
    if (!tempDir.isEmpty())
        env.insert(QStringLiteral("TMPDIR"), tempDir);
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb")); // the exports must not need it
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), RuntimeDir());          // as in a desktop session
    process.setProcessEnvironment(env);
    if (!workDir.isEmpty())
        process.setWorkingDirectory(workDir);
    if (modifier)
        process.setChildProcessModifier(modifier);
    process.start(Program, args);
    return FinishToolRun(process);
}

// The macro is a string literal too and is joined with the slash at compile time. The result is
// used from varying working folders and tested with isAbsolute(), so the macro has to hold an
// absolute path.
QString Data(const char* name)
{
    return QStringLiteral(LT604_TEST_DATA "/") + QLatin1String(name);
}

// The data rows of a measurement file, split by tabs, read without the program's reader.
QList<QList<double>> DatRows(const QString& name)
{
    // A file that cannot be opened gives an empty list, the same as one without rows, so a caller
    // must check the size before it relies on a loop over the rows.
    QFile file(name);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QList<QList<double>> rows;
    bool data = false;
    for (QByteArray line : file.readAll().split('\n')) {
        // Trimming takes off the carriage return of a CRLF file, without which neither "DATEN" nor
        // "ENDE" would match.
        line = line.trimmed();
        // Everything up to and including the line "DATEN" is skipped; from there each line is a
        // row until "ENDE". A line "1<tab>12.5" becomes {1, 12.5}, and a field that is no number
        // becomes 0.
        if (!data) {
            data = line == "DATEN";
            continue;
        }
        if (line == "ENDE")
            break;
        QList<double> row;
        for (const QByteArray& field : line.split('\t'))
            row.append(field.toDouble());
        rows.append(row);
    }
    return rows;
}

// An unreadable file and an empty one both give an empty array; a test that must tell them apart
// needs a check of its own.
QByteArray ReadAll(const QString& name)
{
    QFile file(name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The test macros return from the function they stand in, so it must be void. A failure here marks
// the test as failed, but the caller goes on with its next line.
void WriteAll(const QString& name, const QByteArray& bytes)
{
    QFile file(name);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

// What a path is, without following a link: 'f' file, 'l' link, 'p' FIFO, 'c' device, 'd' folder.
char Kind(const QString& name)
{
    // lstat looks at the link itself, where stat would report what it points to: a link to
    // /dev/zero gives 'l', not 'c'. A path with nothing behind it gives '-'.
    struct stat info {};
    if (::lstat(QFile::encodeName(name).constData(), &info) != 0)
        return '-';
    if (S_ISLNK(info.st_mode))
        return 'l';
    if (S_ISFIFO(info.st_mode))
        return 'p';
    if (S_ISCHR(info.st_mode))
        return 'c';
    return S_ISDIR(info.st_mode) ? 'd' : 'f';
}

// The window run as a process without a display, in the data folder `dir`: started, given
// time to reach its event loop (or to hang before it), then asked to end by SIGTERM.
struct TWindowRun {
    // False both for a program that never started and for one that SIGTERM did not end in time.
    bool Ended = false;
    QString Err;
};
TWindowRun RunWindowThenTerminate(const QString& dir, const QStringList& args)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(dir);
    // The folder is passed as the data folder as well as being the working folder. The arguments
    // of the case come after it, so a file to open stands last.
    process.start(Program, QStringList{QStringLiteral("--datenordner"), dir} + args);
    TWindowRun run;
    if (!process.waitForStarted())
        return run;
    // The main window makes dat/ as it starts; a file argument is opened right after.
    for (int i = 0; i < 300 && !QFileInfo(QDir(dir).filePath(QStringLiteral("dat"))).isDir(); ++i)
        QThread::msleep(100);
    // The loop above waits at most 300 times 100 ms, 30 s, for dat/. These 2 s more let the
    // program get to the file argument; a signal sent at once could end it before the handling
    // under test was reached.
    QThread::msleep(2000);
    ::kill(pid_t(process.processId()), SIGTERM);
    // SIGTERM gets 15 s to work. A run that hangs is then killed, so that its standard error can
    // still be read and the child is gone before the folder is removed, but Ended stays false.
    run.Ended = process.waitForFinished(15000);
    if (!run.Ended) {
        process.kill();
        process.waitForFinished();
    }
    run.Err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

} // namespace

class TestCommandLine : public QObject {
    Q_OBJECT
private slots:
    void help();
    void version();
    void chartsAreAModuleOfTheirOwn();
    void exportPng_data();
    void exportPng();
    void exportLeavesNoTemporaryFiles_data();
    void exportLeavesNoTemporaryFiles();
    void exportPdf();
    void exportPdfOntoFullDisk();
    void exportCsv_data();
    void exportCsv();
    void exportFailures_data();
    void exportFailures();
    void fileSizeLimitKeepsEarlierCsv();
    void exportXlsx_data();
    void exportXlsx();
    void fullDiskKeepsEarlierWorkbook();
    void exportNeverOverItsInput_data();
    void exportNeverOverItsInput();
    void exportRefusesWhatHoldsNoMeasurements_data();
    void exportRefusesWhatHoldsNoMeasurements();
    void qtOptionsAccepted();
    void windowEndsOnSignalWhateverTheFiles_data();
    void windowEndsOnSignalWhateverTheFiles();
    void wrongUse_data();
    void wrongUse();
    void menuStartUsesDataFolder();
    void archiveOption();
};

void TestCommandLine::help()
{
    const TRun run = Run({QStringLiteral("--help")});
    QCOMPARE(run.ExitCode, 0);
    QVERIFY2(run.Err.isEmpty(), qPrintable(run.Err));
    for (const char* expected :
         {"--help", "--version", "--export-png", "--export-csv", "--export-pdf", "--csv-international", "--export-xlsx",
          "--menu", "--datenordner <ORDNER>", "--archiv <VERBINDUNG>", "Zeigt diese Hilfe an.", "DATEI.dat", "AUSGABE",
          "im Auswertefenster"})
        QVERIFY2(run.Out.contains(QString::fromUtf8(expected)), expected);
}

void TestCommandLine::version()
{
    // The whole output is compared, so a further line or a missing line end fails. LT604_VERSION
    // has to be a string literal to be joined with its neighbours.
    const TRun run = Run({QStringLiteral("--version")});
    QCOMPARE(run.ExitCode, 0);
    QCOMPARE(run.Out, QStringLiteral("lt604 " LT604_VERSION "\n"));
}

// QCustomPlot and Qt's print support are not loaded with the program but with its chart
// module; a program without the module says so and ends instead of failing to start.
void TestCommandLine::chartsAreAModuleOfTheirOwn()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LD_TRACE_LOADED_OBJECTS"), QStringLiteral("1")); // the libraries, as ldd lists them
    const TRun libraries = Run({}, {}, {}, {}, env);
    QCOMPARE(libraries.ExitCode, 0);
    QVERIFY2(libraries.Out.contains(QStringLiteral("libQt6Widgets")), qPrintable(libraries.Out));
    QVERIFY2(!libraries.Out.contains(QStringLiteral("QCustomPlot")), qPrintable(libraries.Out));
    QVERIFY2(!libraries.Out.contains(QStringLiteral("PrintSupport")), qPrintable(libraries.Out));

    QTemporaryDir alone;
    const QString program = alone.filePath(QStringLiteral("lt604"));
    QVERIFY(QFile::copy(Program, program));
    QProcess process;
    process.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
    process.start(program,
                  {Data("eval_cc.dat"), alone.filePath(QStringLiteral("bild.png")), QStringLiteral("--export-png")});
    const TRun run = FinishToolRun(process);
    QCOMPARE(run.ExitCode, 1);
    QVERIFY2(run.Err.contains(QStringLiteral("das Modul liblt604charts.so fehlt oder lässt sich nicht laden")),
             qPrintable(run.Err));
    QVERIFY(!QFile::exists(alone.filePath(QStringLiteral("bild.png"))));
}

void TestCommandLine::exportPng_data()
{
    // QFETCH looks the column up by this name and type; a change here must be made in the test as
    // well.
    QTest::addColumn<QString>("dat");
    QTest::newRow("constant current") << Data("eval_cc.dat");
    QTest::newRow("electronic load") << Data("eval_load.dat");
    QTest::newRow("stepped load") << Data("eval_steps.dat");
    QTest::newRow("download") << Data("download_example.dat");
}

// The picture equals, pixel for pixel, the evaluation window's own export of the same file.
void TestCommandLine::exportPng()
{
    QFETCH(QString, dat);
    QTemporaryDir dir;
    const QString png = dir.filePath(QStringLiteral("kommandozeile.png"));
    const TRun run = Run({QStringLiteral("--export-png"), dat, png}, dir.path());
    QVERIFY2(run.ExitCode == 0, qPrintable(run.Err));
    QVERIFY2(run.Err.isEmpty(), qPrintable(run.Err));
    // Neither the main window nor the settings were touched.
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("kommandozeile.png")});

    // The window and its settings come only after the folder was listed: fenster.png lands in the
    // same folder and would spoil the comparison with a single entry.
    QSettings ini(dir.filePath(QStringLiteral("LT604.ini")), QSettings::IniFormat);
    TFakeDialogs dialogs;
    TFormEinlesen form(ini, dialogs);
    form.show();
    // The size of the picture is compared below, so the window has to be on screen with its layout
    // done before a file is loaded. processEvents() then handles what LoadFile() has queued before
    // the picture is saved.
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    form.LoadFile(dat);
    QCoreApplication::processEvents();
    const QString own = dir.filePath(QStringLiteral("fenster.png"));
    form.SaveChartPng(own);

    const QImage expected(own);
    const QImage actual(png);
    // Two images that failed to load are both null and would compare as equal, size included. This
    // check keeps the test from passing without any picture.
    QVERIFY(!expected.isNull());
    QCOMPARE(actual.size(), expected.size());
    // Images of different formats can differ although they look the same; with both converted to
    // one format, only the pixels decide and not how each PNG was stored.
    QCOMPARE(actual.convertToFormat(QImage::Format_ARGB32), expected.convertToFormat(QImage::Format_ARGB32));
}

void TestCommandLine::exportLeavesNoTemporaryFiles_data()
{
    QTest::addColumn<QString>("dat");
    QTest::addColumn<QString>("out");
    QTest::addColumn<int>("exitCode");
    QTest::newRow("written") << Data("eval_cc.dat") << QStringLiteral("bild.png") << 0;
    QTest::newRow("no such file") << QStringLiteral("fehlt.dat") << QStringLiteral("bild.png") << 1;
    QTest::newRow("no such folder") << Data("eval_cc.dat") << QStringLiteral("fehlt/bild.png") << 1;
    QTest::newRow("workbook written") << Data("eval_cc.dat") << QStringLiteral("mappe.xlsx") << 0;
    QTest::newRow("workbook, no such file") << QStringLiteral("fehlt.dat") << QStringLiteral("mappe.xlsx") << 1;
    QTest::newRow("workbook, no such folder") << Data("eval_cc.dat") << QStringLiteral("fehlt/mappe.xlsx") << 1;
    QTest::newRow("report written") << Data("eval_cc.dat") << QStringLiteral("bericht.pdf") << 0;
    QTest::newRow("report, no such file") << QStringLiteral("fehlt.dat") << QStringLiteral("bericht.pdf") << 1;
}

// The picture export ends as soon as its work is done; the settings it used on the way lived
// in a temporary folder, which is gone whether the export succeeded or not.
void TestCommandLine::exportLeavesNoTemporaryFiles()
{
    QFETCH(QString, dat);
    QFETCH(QString, out);
    QFETCH(int, exitCode);
    QTemporaryDir dir;
    QTemporaryDir temp;
    const QString option = out.endsWith(QLatin1String(".xlsx"))  ? QStringLiteral("--export-xlsx")
                           : out.endsWith(QLatin1String(".pdf")) ? QStringLiteral("--export-pdf")
                                                                 : QStringLiteral("--export-png");
    const TRun run = Run({option, dat, dir.filePath(out)}, dir.path(), {}, temp.path());
    QVERIFY2(run.ExitCode == exitCode, qPrintable(run.Err));
    QCOMPARE(QDir(temp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
    QCOMPARE(QFileInfo::exists(dir.filePath(out)), exitCode == 0);
}

// The report is one A4 page that a PDF reader takes, with the result block's numbers, and the
// settings file of the working folder (its grade thresholds) is read, never written.
void TestCommandLine::exportPdf()
{
    QTemporaryDir dir;
    const QByteArray ini = "[Archiv]\r\nKlasseA=99\r\nKlasseB=90\r\n";
    WriteAll(dir.filePath(QStringLiteral("LT604.ini")), ini);
    const QString pdf = dir.filePath(QStringLiteral("bericht.pdf"));
    const TRun run = Run({QStringLiteral("--export-pdf"), Data("eval_cc.dat"), pdf}, dir.path());
    QVERIFY2(run.ExitCode == 0, qPrintable(run.Err));
    QVERIFY2(run.Err.isEmpty(), qPrintable(run.Err));
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             QStringList({QStringLiteral("bericht.pdf"), QStringLiteral("LT604.ini")}));
    QCOMPARE(ReadAll(dir.filePath(QStringLiteral("LT604.ini"))), ini);
    QProcess info;
    info.start(QStringLiteral("pdfinfo"), {pdf});
    QVERIFY(info.waitForFinished(30000));
    const QString infoText = QString::fromUtf8(info.readAllStandardOutput());
    QVERIFY2(infoText.contains(QRegularExpression(QStringLiteral("Pages:\\s+1\\n"))), qPrintable(infoText));
    QVERIFY2(infoText.contains(QStringLiteral("(A4)")), qPrintable(infoText));
    QProcess text;
    text.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    QVERIFY(text.waitForFinished(30000));
    const QString words = QString::fromUtf8(text.readAllStandardOutput());
    // 95.9 % of the nominal capacity is a B against these thresholds (an A by the defaults).
    for (const char* expected : {"entnommene Kapazität: 1.917Ah", "Klasse: B", "eval_cc.dat"})
        QVERIFY2(words.contains(QString::fromUtf8(expected)), expected);
}

// A report that does not fit on the disk leaves the earlier report byte for byte and no
// temporary file, and says why in German.
void TestCommandLine::exportPdfOntoFullDisk()
{
    TTmpfs disk(64);
    if (!disk.mounted)
        QSKIP(qPrintable(disk.why));
    const QString pdf = disk.filePath(QStringLiteral("bericht.pdf"));
    const QByteArray earlier = "%PDF-1.4 früherer Bericht\n";
    WriteAll(pdf, earlier);
    {
        // Leave less room than a report takes.
        QFile filler(disk.filePath(QStringLiteral("füller")));
        QVERIFY(filler.open(QIODevice::WriteOnly));
        filler.write(QByteArray(int(std::max<qint64>(0, disk.freeBytes() - 8 * 1024)), 'x'));
    }
    QTemporaryDir dir;
    const TRun run = Run({QStringLiteral("--export-pdf"), Data("eval_cc.dat"), pdf}, dir.path());
    QCOMPARE(run.ExitCode, 1);
    QVERIFY2(run.Err.contains(QStringLiteral("kein Speicherplatz mehr frei")), qPrintable(run.Err));
    QCOMPARE(ReadAll(pdf), earlier);
    QCOMPARE(QDir(disk.path()).entryList(QDir::Files | QDir::Hidden),
             QStringList({QStringLiteral("bericht.pdf"), QStringLiteral("füller")}));
}

// Separator and decimal point must differ within a row, or splitting a line would tear numbers
// apart: one and a half followed by two is "1,5;2" in the first form and "1.5,2" in the second.
void TestCommandLine::exportCsv_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("separator");
    QTest::addColumn<QString>("point");
    QTest::newRow("german") << QStringList{} << QStringLiteral(";") << QStringLiteral(",");
    QTest::newRow("international") << QStringList{QStringLiteral("--csv-international")} << QStringLiteral(",")
                                   << QStringLiteral(".");
}

// The table reads back to the values of the file, row by row.
void TestCommandLine::exportCsv()
{
    QFETCH(QStringList, options);
    QFETCH(QString, separator);
    QFETCH(QString, point);
    QTemporaryDir dir;
    const QString dat = Data("eval_cc.dat");
    const QString csv = dir.filePath(QStringLiteral("werte.csv"));
    const TRun run = Run(options + QStringList{QStringLiteral("--export-csv"), dat, csv}, dir.path());
    QVERIFY2(run.ExitCode == 0, qPrintable(run.Err));
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("werte.csv")});

    QFile file(csv);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Splitting at CRLF makes the line end part of the check: a bare line feed would leave two
    // lines in one piece and the count below would be wrong.
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QStringLiteral("\r\n"));
    QCOMPARE(lines.first(), QStringList({"t/s", "U/V", "I/A", "P/W", "C/Ah", "E/Wh"}).join(separator));
    const QList<QList<double>> expected = DatRows(dat);
    // DatRows() returns nothing for a file it cannot read; without this line the loop would then
    // compare no values at all.
    QVERIFY(expected.size() > 10);
    // With 11 rows, for example, the split gives 13 pieces. The header is piece 0, which is why
    // row i is found at i + 1.
    QCOMPARE(lines.size(), expected.size() + 2); // header, rows, empty rest after the last line end
    for (qsizetype i = 0; i < expected.size(); ++i) {
        const QStringList fields = lines[i + 1].split(separator);
        QCOMPARE(fields.size(), 6);
        for (qsizetype f = 0; f < 6; ++f) {
            QString text = fields[f];
            if (point == QLatin1String(","))
                text.replace(u',', u'.');
            bool ok = false;
            // QCOMPARE on doubles allows a tiny relative difference. Text that is no number reads
            // as 0 and would match an expected 0, hence the check of ok after it.
            QCOMPARE(text.toDouble(&ok), expected[i][f]);
            QVERIFY(ok);
        }
    }
}

void TestCommandLine::exportFailures_data()
{
    QTest::addColumn<QString>("option");
    QTest::addColumn<QString>("dat");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("message");
    const QString good = Data("eval_cc.dat");
    for (const QString& option : {QStringLiteral("--export-png"), QStringLiteral("--export-csv"),
                                  QStringLiteral("--export-xlsx"), QStringLiteral("--export-pdf")}) {
        const QByteArray o = option.toLatin1();
        QTest::newRow(o + " missing file") << option << QStringLiteral("fehlt.dat") << QStringLiteral("aus")
                                           << QStringLiteral("Die Messwertdatei \"@/fehlt.dat\" wurde nicht gefunden.");
        QTest::newRow(o + " folder as file") << option << QStringLiteral("ordner") << QStringLiteral("aus")
                                             << QStringLiteral("\"@/ordner\" ist ein Ordner und keine Messwertdatei.");
        QString unwritable = option != QLatin1String("--export-csv")
                                 ? QStringLiteral("Die Datei @/%1 kann nicht angelegt werden:")
                                 : QStringLiteral("Die CSV-Datei \"@/%1\" kann nicht geschrieben werden (");
        if (option == QLatin1String("--export-xlsx"))
            unwritable = QStringLiteral("Die Excel-Mappe \"@/%1\" kann nicht geschrieben werden:");
        QTest::newRow(o + " missing output folder")
            << option << good << QStringLiteral("nicht/da/aus") << unwritable.arg(QStringLiteral("nicht/da/aus"));
        QTest::newRow(o + " folder as output")
            << option << good << QStringLiteral("ordner") << unwritable.arg(QStringLiteral("ordner"));
    }
}

// Failures end with status 1 and a German message on stderr, and write nothing.
void TestCommandLine::exportFailures()
{
    QFETCH(QString, option);
    QFETCH(QString, dat);
    QFETCH(QString, out);
    QFETCH(QString, message);
    QTemporaryDir dir;
    // The folder serves as the wrong input in one row and as the wrong output in another. At the
    // end it must be the only entry and still be empty, so a file left beside it or inside it is
    // noticed.
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("ordner")));
    // The good file has an absolute path and is used as it is; "fehlt.dat" becomes a path in the
    // temporary folder, as the expected message spells it.
    const QString datPath = QFileInfo(dat).isAbsolute() ? dat : dir.filePath(dat);
    const TRun run = Run({option, datPath, dir.filePath(out)}, dir.path());
    QCOMPARE(run.ExitCode, 1);
    QVERIFY2(run.Err.startsWith(QStringLiteral("lt604: ")), qPrintable(run.Err));
    QVERIFY2(run.Err.contains(message.replace(u'@', dir.path())), qPrintable(run.Err));
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("ordner")});
    QVERIFY(QDir(dir.filePath(QStringLiteral("ordner"))).isEmpty());
}

// A write that stops half way (here: a file size limit, as with a full disk) reports the
// reason and leaves the earlier file byte for byte.
void TestCommandLine::fileSizeLimitKeepsEarlierCsv()
{
    QTemporaryDir dir;
    const QString csv = dir.filePath(QStringLiteral("alt.csv"));
    const QByteArray earlier = "frühere Tabelle\r\n";
    {
        // The block closes the file, and so flushes it, before the program is started; otherwise
        // the program could meet an empty file.
        QFile file(csv);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(earlier);
    }
    const TRun run = Run({QStringLiteral("--export-csv"), Data("eval_cc.dat"), csv}, dir.path(), [] {
        // Only the soft limit is lowered, to 200 bytes, less than the table needs; the hard limit
        // is read first and handed back unchanged. A write past the limit raises SIGXFSZ, which
        // ends a process by default. Run() would report that as -2, so status 1 shows that the
        // program lives on and sees the write fail. Pipes are not subject to the limit, so the
        // message still gets out.
        rlimit limit{};
        getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = 200;
        setrlimit(RLIMIT_FSIZE, &limit);
    });
    QCOMPARE(run.ExitCode, 1);
    QVERIFY2(run.Err.contains(QStringLiteral("kann nicht geschrieben werden (die Datei wird zu groß)")),
             qPrintable(run.Err));
    QFile file(csv);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), earlier);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("alt.csv")});
}

void TestCommandLine::exportXlsx_data()
{
    QTest::addColumn<QString>("locale");
    QTest::newRow("C") << QStringLiteral("C.UTF-8");
    QTest::newRow("German") << QStringLiteral("de_DE.UTF-8");
}

// The workbook holds the file's values as numbers, row by row, also when the program runs
// with a German number format (a German desktop).
void TestCommandLine::exportXlsx()
{
    QFETCH(QString, locale);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (locale != QLatin1String("C.UTF-8")) {
        const TTestLocales& locales = TTestLocales::Get();
        if (!locales.ok())
            QFAIL(qPrintable(locales.Why));
        env = locales.Environment(locale);
    }
    QTemporaryDir dir;
    const QString dat = Data("eval_cc.dat");
    const QString xlsx = dir.filePath(QStringLiteral("mappe.xlsx"));
    const TRun run = Run({QStringLiteral("--export-xlsx"), dat, xlsx}, dir.path(), {}, {}, env);
    QVERIFY2(run.ExitCode == 0, qPrintable(run.Err));
    QCOMPARE(run.Err, QString());
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList{QStringLiteral("mappe.xlsx")});
    QCOMPARE(XlsxSheetNames(xlsx), (QStringList{"Messwerte", "Test"}));
    QString error;
    const TXlsxRows sheet = XlsxSheet(xlsx, 1, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    const QList<QList<double>> expected = DatRows(dat);
    QVERIFY(expected.size() > 10);
    QCOMPARE(sheet.size(), expected.size() + 1);
    QCOMPARE(sheet[0][1].Value, QStringLiteral("Spannung [V]"));
    for (qsizetype i = 0; i < expected.size(); ++i) {
        QCOMPARE(sheet[int(i) + 1].size(), 6);
        for (int c = 0; c < 6; ++c) {
            const TXlsxCell cell = sheet[int(i) + 1].value(c);
            QVERIFY2(cell.IsNumber(), qPrintable(cell.Type));
            bool ok = false;
            QCOMPARE(cell.Value.toDouble(&ok), expected[i][c]);
            QVERIFY2(ok, qPrintable(cell.Value));
        }
    }
}

// A disk that fills up during the export: status 1, the German reason, the earlier workbook
// byte for byte and nothing half written beside it.
void TestCommandLine::fullDiskKeepsEarlierWorkbook()
{
    TTmpfs disk(512);
    if (!disk.mounted)
        QSKIP(qPrintable(disk.why));
    QTemporaryDir dir;
    const QString dat = dir.filePath(QStringLiteral("lang.dat"));
    QByteArray text = "# Testparameter\r\nTESTNAME = Lang\r\nDATEN\r\n";
    for (int i = 0; i < 16384; ++i)
        text += QByteArray::number(i * 10) + "\t4." + QByteArray::number(100 + i % 900) + "\t1.000\t4.100\t0." +
                QByteArray::number(100 + i % 900) + "\t1.234\r\n";
    text += "ENDE\r\n";
    WriteAll(dat, text);
    const QString xlsx = disk.filePath(QStringLiteral("lang.xlsx"));
    const QByteArray earlier = "frühere Mappe";
    WriteAll(xlsx, earlier);
    QVERIFY(disk.leaveFree(32));
    const TRun run = Run({QStringLiteral("--export-xlsx"), dat, xlsx}, dir.path());
    QCOMPARE(run.ExitCode, 1);
    QVERIFY2(run.Err.startsWith(QStringLiteral("lt604: ")), qPrintable(run.Err)); // German only
    QVERIFY2(run.Err.contains(QStringLiteral("lt604: Die Excel-Mappe \"%1\" kann nicht geschrieben werden").arg(xlsx)),
             qPrintable(run.Err));
    QVERIFY2(run.Err.contains(QStringLiteral("kein Speicherplatz mehr frei")), qPrintable(run.Err));
    QCOMPARE(ReadAll(xlsx), earlier);
    QCOMPARE(QDir(disk.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             (QStringList{"fuellung", "lang.xlsx"}));
}

void TestCommandLine::exportNeverOverItsInput_data()
{
    QTest::addColumn<QString>("option");
    QTest::addColumn<QString>("how");
    for (const char* option : {"--export-png", "--export-csv", "--export-xlsx", "--export-pdf"})
        for (const char* how : {"same name", "dot slash", "symlink", "hard link", "fifo", "device"})
            QTest::newRow(QByteArray(option) + " " + how) << QString::fromLatin1(option) << QString::fromLatin1(how);
}

// An output that is the input however named, or that is not a regular file, is refused with
// status 1: the measurement file stays byte for byte, the device or pipe stays what it was.
void TestCommandLine::exportNeverOverItsInput()
{
    QFETCH(QString, option);
    QFETCH(QString, how);
    QTemporaryDir dir;
    const QString dat = dir.filePath(QStringLiteral("t1.dat"));
    const QByteArray original = ReadAll(Data("eval_cc.dat"));
    WriteAll(dat, original);
    // These defaults are the case "same name", which has no branch of its own. The links and "./"
    // change only the path; the FIFO and the device change the expected message too.
    QString out = dat;
    QString message = QStringLiteral("ist die Messwertdatei");
    const QByteArray other = QFile::encodeName(dir.filePath(QStringLiteral("aus")));
    if (how == QLatin1String("dot slash")) {
        // This is relative to the working folder of the run, which is the temporary folder, while
        // the input is given as an absolute path: the two strings differ, the file is the same.
        out = QStringLiteral("./t1.dat");
    } else if (how == QLatin1String("symlink")) {
        // The target is relative and is resolved from the folder of the link, so it leads to the
        // input beside it.
        QVERIFY(::symlink("t1.dat", other.constData()) == 0);
        out = QString::fromLocal8Bit(other);
    } else if (how == QLatin1String("hard link")) {
        // Two names for one inode: resolving the paths does not show that they are the same file;
        // that takes a comparison of device and inode.
        QVERIFY(::link(QFile::encodeName(dat).constData(), other.constData()) == 0);
        out = QString::fromLocal8Bit(other);
    } else if (how == QLatin1String("fifo")) {
        // Opening a FIFO for writing blocks until somebody reads. A program that opened the output
        // before looking at its type would hang here until Run() gives up.
        QVERIFY(::mkfifo(other.constData(), 0600) == 0);
        out = QString::fromLocal8Bit(other);
        message = QStringLiteral("ist keine gewöhnliche Datei");
    } else if (how == QLatin1String("device")) {
        // A node of the null device of our own, so that nothing of the system is at stake.
        if (::mknod(other.constData(), S_IFCHR | 0666, makedev(1, 3)) != 0)
            QSKIP("no device node can be made here (needs root)");
        out = QString::fromLocal8Bit(other);
        message = QStringLiteral("ist keine gewöhnliche Datei");
    }
    // filePath() returns an absolute path unchanged and puts "./t1.dat" into the folder. The kind
    // is taken before the run because an output replaced by renaming would turn a link or a pipe
    // into a plain file.
    const char kind = Kind(QDir(dir.path()).filePath(out));
    const TRun run = Run({option, dat, out}, dir.path());
    QCOMPARE(run.ExitCode, 1);
    QVERIFY2(run.Err.contains(message), qPrintable(run.Err));
    // The kind alone would not show a file overwritten in place, as it stays 'f'; the bytes do.
    QCOMPARE(ReadAll(dat), original);
    QCOMPARE(Kind(QDir(dir.path()).filePath(out)), kind);
}

void TestCommandLine::exportRefusesWhatHoldsNoMeasurements_data()
{
    QTest::addColumn<QString>("option");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("message");
    const QString none = QStringLiteral("enthält keine Messwerte");
    const QString strange = QStringLiteral("ist keine gewöhnliche Datei");
    for (const char* option : {"--export-png", "--export-csv", "--export-xlsx", "--export-pdf"}) {
        const QString o = QString::fromLatin1(option);
        const QByteArray b(option);
        QTest::newRow(b + " empty") << o << QStringLiteral("empty") << none;
        QTest::newRow(b + " binary") << o << QStringLiteral("binary") << none;
        QTest::newRow(b + " utf-16") << o << QStringLiteral("utf16") << none;
        QTest::newRow(b + " cr only") << o << QStringLiteral("cr") << none;
        QTest::newRow(b + " nul only") << o << QStringLiteral("nul") << none;
        QTest::newRow(b + " fifo") << o << QStringLiteral("fifo") << strange;
        QTest::newRow(b + " /dev/zero") << o << QStringLiteral("zero") << strange;
        QTest::newRow(b + " huge") << o << QStringLiteral("huge") << QStringLiteral("ist zu groß");
    }
}

// Files that hold no rows, and files that are no files, end the export with status 1 and a
// German reason, promptly (a FIFO without writer, an endless device), and write nothing.
void TestCommandLine::exportRefusesWhatHoldsNoMeasurements()
{
    QFETCH(QString, option);
    QFETCH(QString, kind);
    QFETCH(QString, message);
    QTemporaryDir dir;
    QString dat = dir.filePath(QStringLiteral("in.dat"));
    const QByteArray good = ReadAll(Data("eval_cc.dat"));
    if (kind == QLatin1String("empty")) {
        WriteAll(dat, {});
    } else if (kind == QLatin1String("binary")) {
        QByteArray bytes;
        // The bytes look random but are the same in each run: 13 for i = 0, 151 for i = 1. As 251
        // is prime, each value from 0 to 250 comes up within 251 steps, line feeds and zero bytes
        // among them.
        for (int i = 0; i < 4096; ++i)
            bytes.append(char((i * 7919 + 13) % 251));
        WriteAll(dat, bytes);
    } else if (kind == QLatin1String("utf16")) {
        const QString text = QString::fromUtf8(good);
        // The two bytes are the byte order mark of little-endian UTF-16. The text is copied in the
        // byte order of the machine, which fits the mark on a little-endian one. QString counts
        // 16-bit units, hence size() * 2 bytes.
        QByteArray bytes("\xff\xfe");
        bytes.append(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
        WriteAll(dat, bytes);
    } else if (kind == QLatin1String("cr")) {
        // replace() works in place, so it is given a copy. Without line feeds, a reader that
        // splits at them sees a single long line and never a line "DATEN".
        WriteAll(dat, QByteArray(good).replace('\n', '\r'));
    } else if (kind == QLatin1String("nul")) {
        WriteAll(dat, QByteArray(5000, '\0'));
    } else if (kind == QLatin1String("fifo")) {
        // Nobody ever writes to this pipe, so a plain open for reading would block.
        QVERIFY(::mkfifo(QFile::encodeName(dat).constData(), 0600) == 0);
    } else if (kind == QLatin1String("zero")) {
        // The device never reports an end of file, so reading it whole would go on until memory
        // runs out. The link gives it a name in the test's folder.
        QVERIFY(::symlink("/dev/zero", QFile::encodeName(dat).constData()) == 0);
    } else if (kind == QLatin1String("huge")) {
        // The file begins with good rows, so its size has to be the reason for the refusal and not
        // its content. 8 << 30 is 8 GiB and does not fit an int, hence qint64.
        QFile file(dat);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.write(good) == good.size());
        QVERIFY(file.resize(qint64(8) << 30)); // sparse: takes no room
    }
    // QDir::System is needed to list FIFOs, which the other filters pass over. The list is taken
    // with the input in place, so an equal list afterwards means that no output appeared.
    const QStringList before = QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System);
    const TRun run = Run({option, dat, dir.filePath(QStringLiteral("aus"))}, dir.path());
    QCOMPARE(run.ExitCode, 1);
    QVERIFY2(run.Err.contains(message), qPrintable(run.Err));
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System), before);
}

// Qt's own options (a style, a platform) pass through to Qt instead of being refused.
void TestCommandLine::qtOptionsAccepted()
{
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("aus.csv"));
    // Here Qt's options come first, each with its value as a separate word, so the values must not
    // be taken for file names. The second run has the option last and joined by "=".
    const TRun run = Run({QStringLiteral("-style"), QStringLiteral("Fusion"), QStringLiteral("-platform"),
                          QStringLiteral("offscreen"), QStringLiteral("--export-csv"), Data("eval_cc.dat"), out},
                         dir.path());
    QVERIFY2(run.ExitCode == 0, qPrintable(run.Err));
    // The size of a missing file is 0, so this covers both its existence and its content.
    QVERIFY(QFileInfo(out).size() > 0);
    const TRun png = Run({QStringLiteral("--export-png"), Data("eval_cc.dat"), dir.filePath(QStringLiteral("a.png")),
                          QStringLiteral("-style=Fusion")},
                         dir.path());
    QVERIFY2(png.ExitCode == 0, qPrintable(png.Err));
}

void TestCommandLine::windowEndsOnSignalWhateverTheFiles_data()
{
    // The first word of the setup says where the odd file goes, as the argument or as LT604.ini,
    // the second what it is. An empty stderrText means that standard error is not looked at.
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("stderrText");
    QTest::newRow("fifo as argument") << QStringLiteral("arg fifo") << QString();
    QTest::newRow("/dev/zero as argument") << QStringLiteral("arg zero") << QString();
    QTest::newRow("missing file as argument") << QStringLiteral("arg missing") << QString();
    QTest::newRow("empty file as argument") << QStringLiteral("arg empty") << QString();
    QTest::newRow("LT604.ini a fifo") << QStringLiteral("ini fifo") << QStringLiteral("keine gewöhnliche Datei");
    QTest::newRow("LT604.ini to /dev/zero") << QStringLiteral("ini zero") << QStringLiteral("keine gewöhnliche Datei");
    QTest::newRow("LT604.ini a folder") << QStringLiteral("ini folder")
                                        << QStringLiteral("Die Einstellungen können nicht gespeichert werden");
}

// Whatever the file argument or LT604.ini is, the window starts, and SIGTERM ends it promptly:
// no box and no read waits for anyone; what could not be saved is said on standard error.
void TestCommandLine::windowEndsOnSignalWhateverTheFiles()
{
    QFETCH(QString, setup);
    QFETCH(QString, stderrText);
    QTemporaryDir dir;
    // The settings file has its fixed name in the data folder, where the program finds it without
    // being told. The argument cases use a name of their own.
    const QString target = setup.startsWith(QLatin1String("ini")) ? dir.filePath(QStringLiteral("LT604.ini"))
                                                                  : dir.filePath(QStringLiteral("arg.dat"));
    const QByteArray t = QFile::encodeName(target);
    if (setup.endsWith(QLatin1String("fifo")))
        QVERIFY(::mkfifo(t.constData(), 0600) == 0);
    else if (setup.endsWith(QLatin1String("zero")))
        QVERIFY(::symlink("/dev/zero", t.constData()) == 0);
    else if (setup.endsWith(QLatin1String("folder")))
        QVERIFY(QDir().mkpath(target));
    else if (setup.endsWith(QLatin1String("empty")))
        WriteAll(target, {});
    // For "missing" no branch above applies and the kind is '-'; it must still be '-' after the
    // run, so the program may not create the file. A FIFO, link or folder must not be replaced
    // either.
    const char kind = Kind(target);
    const TWindowRun run = RunWindowThenTerminate(
        dir.path(), setup.startsWith(QLatin1String("arg")) ? QStringList{target} : QStringList{});
    QVERIFY2(run.Ended, "the program did not end on SIGTERM");
    if (!stderrText.isEmpty())
        QVERIFY2(run.Err.contains(stderrText), qPrintable(run.Err));
    QCOMPARE(Kind(target), kind);
}

void TestCommandLine::wrongUse_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("message");
    QTest::newRow("export without output") << QStringList{QStringLiteral("--export-png"), Data("eval_cc.dat")}
                                           << QStringLiteral("--export-png braucht zwei Argumente");
    QTest::newRow("both exports") << QStringList{QStringLiteral("--export-png"), QStringLiteral("--export-csv"),
                                                 Data("eval_cc.dat"), QStringLiteral("x")}
                                  << QStringLiteral("nur einzeln");
    QTest::newRow("workbook without output") << QStringList{QStringLiteral("--export-xlsx"), Data("eval_cc.dat")}
                                             << QStringLiteral("--export-xlsx braucht zwei Argumente");
    QTest::newRow("workbook and csv") << QStringList{QStringLiteral("--export-xlsx"), QStringLiteral("--export-csv"),
                                                     Data("eval_cc.dat"), QStringLiteral("x")}
                                      << QStringLiteral("nur einzeln");
    QTest::newRow("workbook in the international form")
        << QStringList{QStringLiteral("--export-xlsx"), QStringLiteral("--csv-international"), Data("eval_cc.dat"),
                       QStringLiteral("x")}
        << QStringLiteral("--csv-international gilt nur zusammen mit --export-csv");
    QTest::newRow("report and picture") << QStringList{QStringLiteral("--export-pdf"), QStringLiteral("--export-png"),
                                                       Data("eval_cc.dat"), QStringLiteral("x")}
                                        << QStringLiteral("nur einzeln");
    QTest::newRow("report without output") << QStringList{QStringLiteral("--export-pdf"), Data("eval_cc.dat")}
                                           << QStringLiteral("--export-pdf braucht zwei Argumente");
    QTest::newRow("unknown option") << QStringList{QStringLiteral("--export-csv"), QStringLiteral("--gibtsnicht")}
                                    << QStringLiteral("gibtsnicht");
    QTest::newRow("archive with a password")
        << QStringList{QStringLiteral("--archiv"), QStringLiteral("host=labor password=geheim")}
        << QStringLiteral("kein Passwort");
    QTest::newRow("archive garbage") << QStringList{QStringLiteral("--archiv"), QStringLiteral("host=a ; b")}
                                     << QStringLiteral("ungültige Verbindungsangabe");
}

void TestCommandLine::wrongUse()
{
    QFETCH(QStringList, args);
    QFETCH(QString, message);
    QTemporaryDir dir;
    const TRun run = Run(args, dir.path());
    QCOMPARE(run.ExitCode, 2);
    QVERIFY2(run.Err.contains(message), qPrintable(run.Err));
    QVERIFY2(run.Err.contains(QStringLiteral("lt604 --help")), qPrintable(run.Err));
    // Wrong use has to be found before the program creates settings, dat/ or an archive in its
    // working folder.
    QVERIFY(QDir(dir.path()).isEmpty());
}

// From the menu the program works in ~/LT604, created on the first start: the main window
// creates dat/ there, not in the folder it was started from.
void TestCommandLine::menuStartUsesDataFolder()
{
    QTemporaryDir home;
    QTemporaryDir start;
    // Declared after the two folders, the process is destroyed before them: if a check below
    // returns early, QProcess ends the program first and the folders are removed after it.
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The changed HOME keeps the test out of the real home folder and makes this a first start,
    // with no LT604 folder there yet.
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(start.path());
    process.start(Program, {QStringLiteral("--menu")});
    QVERIFY(process.waitForStarted());
    const QString dat = home.filePath(QStringLiteral("LT604/dat"));
    // The program runs alongside the test, so the folder is polled for up to 30 s instead of being
    // checked once.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(dat).isDir(), 30000);
    process.terminate();
    QVERIFY(process.waitForFinished(30000));
    // Checked only after the program has ended, so that files written on the way out count as
    // well.
    QVERIFY(QDir(start.path()).isEmpty());
}

// A file opened at start lands in the archive named on the command line.
void TestCommandLine::archiveOption()
{
    QTemporaryDir dir;
    // The folder "anderes" does not exist yet; the entry can only arrive if the program creates
    // it.
    const QString db = dir.filePath(QStringLiteral("anderes/archiv.sqlite"));
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(dir.path());
    process.start(Program, {QStringLiteral("--archiv"), QStringLiteral("sqlite:") + db, Data("eval_cc.dat")});
    QVERIFY(process.waitForStarted());
    // Before the file exists the answer is 0 and no archive is opened, so the test cannot create
    // the very file it waits for. Each poll opens the archive anew and drops it on return.
    auto entries = [&db]() -> qint64 {
        if (!QFileInfo::exists(db))
            return 0;
        TArchive archive(TArchiveConnection::Parse(QStringLiteral("sqlite:") + db, {}));
        return archive.Count();
    };
    // The macro evaluates entries() again and again until it gives 1 or 30 s are over, since the
    // program loads and stores the file at its own pace.
    QTRY_COMPARE_WITH_TIMEOUT(entries(), 1, 30000);
    process.terminate();
    QVERIFY(process.waitForFinished(30000));
    // Not in the working folder's default archive.
    QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("archiv.sqlite"))));
}

// With Qt Widgets in use this macro makes a QApplication, which exportPng() needs for the window
// it opens in the test process itself. The .moc include below is needed because the Q_OBJECT class
// is declared in a source file and not in a header.
QTEST_MAIN(TestCommandLine)
#include "tst_commandline.moc"
