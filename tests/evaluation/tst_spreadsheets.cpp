// What a real spreadsheet makes of our exports: LibreOffice (headless) and gnumeric (ssconvert,
// where installed) read the workbook and the two CSV forms in a German and in an English (USA)
// setting and save what they read as OpenDocument, whose cells say their type, their value and
// the text shown. The
// workbook's cells are numbers equal to the file's values in both settings; the CSV forms read
// right with the import settings the README and the man pages give, and read wrong (4166 for
// 4.166, without a warning) in the settings they warn of.
#include "evaluation/xlsxexport.h"
#include "files/chartrows.h"
#include "files/csvexport.h"
#include "files/datfile.h"
#include "tests/support/testlocales.h"
#include "tests/support/xlsxreader.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <QtTest>
#include <cmath>

namespace {

const QString StepsFile = QStringLiteral(LT604_TEST_DATA "/eval_steps.dat");
const QString CcFile = QStringLiteral(LT604_TEST_DATA "/eval_cc.dat");

// One cell as LibreOffice keeps it.
struct TOdsCell {
    QString Type;  // office:value-type: "float", "string", "time", "date", ... (empty: no content)
    QString Value; // office:value, office:time-value or office:date-value
    QString Shown; // the text shown in the cell
};
using TOdsTable = QList<QList<TOdsCell>>;

// The tables of a flat OpenDocument spreadsheet by name, repeated rows and cells spelt out.
QMap<QString, TOdsTable> ReadOds(const QByteArray& content)
{
    QMap<QString, TOdsTable> tables;
    QXmlStreamReader xml(content);
    QString table;
    QList<TOdsCell> row;
    int rowRepeat = 1;
    TOdsCell cell;
    int cellRepeat = 1;
    while (!xml.atEnd()) {
        xml.readNext();
        const QStringView name = xml.qualifiedName();
        if (xml.isStartElement()) {
            const QXmlStreamAttributes a = xml.attributes();
            if (name == QLatin1String("table:table")) {
                table = a.value(QLatin1String("table:name")).toString();
            } else if (name == QLatin1String("table:table-row")) {
                row.clear();
                rowRepeat = qMax(1, a.value(QLatin1String("table:number-rows-repeated")).toInt());
            } else if (name == QLatin1String("table:table-cell") || name == QLatin1String("table:covered-table-cell")) {
                cell = TOdsCell();
                cell.Type = a.value(QLatin1String("office:value-type")).toString();
                for (const char* key : {"office:value", "office:time-value", "office:date-value"})
                    if (a.hasAttribute(QLatin1String(key)))
                        cell.Value = a.value(QLatin1String(key)).toString();
                cellRepeat = qMax(1, a.value(QLatin1String("table:number-columns-repeated")).toInt());
            } else if (name == QLatin1String("text:p")) {
                cell.Shown += xml.readElementText(QXmlStreamReader::IncludeChildElements);
            }
        } else if (xml.isEndElement()) {
            if (name == QLatin1String("table:table-cell") || name == QLatin1String("table:covered-table-cell")) {
                // Empty cells repeated to the sheet's last column are not worth spelling out.
                for (int i = 0; i < (cell.Type.isEmpty() ? qMin(cellRepeat, 1) : cellRepeat); ++i)
                    row << cell;
            } else if (name == QLatin1String("table:table-row")) {
                while (!row.isEmpty() && row.last().Type.isEmpty())
                    row.removeLast();
                if (!row.isEmpty())
                    for (int i = 0; i < qMin(rowRepeat, 100000); ++i)
                        tables[table] << row;
            }
        }
    }
    return tables;
}

QMap<QString, TOdsTable> ReadFods(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? ReadOds(file.readAll()) : QMap<QString, TOdsTable>();
}

bool ToolsRequired()
{
    return qEnvironmentVariableIsSet("CI") || qEnvironmentVariableIsSet("LT604_REQUIRE_TOOLS");
}

// The rows of a file as the evaluation window reads them.
TChartRows ChartRowsOf(const QString& dat)
{
    QFile file(dat);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    TDeviceLineReader reader(file);
    TParam param;
    ReadFileHeader(reader, param);
    TChartRows rows;
    TStatistics stats;
    ReadChartRows(reader, rows, stats);
    return rows;
}

bool Near(double a, double b)
{
    return std::abs(a - b) <= 1e-9 * std::max(1.0, std::abs(b));
}

// A number shown with `decimals` decimals and the decimal sign `point`.
QString Shown(double value, int decimals, QChar point)
{
    return QString::number(value, 'f', decimals).replace(u'.', point);
}

// The seconds since 30.12.1899 of a time cell's value ("PT1112942H03M22.0000007S").
double TimeValueSeconds(const QString& value)
{
    static const QRegularExpression form(QStringLiteral("^PT(\\d+)H(\\d+)M([\\d.]+)S$"));
    const auto m = form.match(value);
    return m.hasMatch() ? m.captured(1).toDouble() * 3600 + m.captured(2).toDouble() * 60 + m.captured(3).toDouble()
                        : std::nan("");
}

} // namespace

class TestSpreadsheets : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void workbook_data();
    void workbook();
    void csvForms_data();
    void csvForms();
    void gnumeric_data();
    void gnumeric();

private:
    // Reads `file` with LibreOffice in `locale` ("de_DE.UTF-8"), with the import `filter` when
    // given, and returns what it read. Each locale keeps a profile of its own.
    QMap<QString, TOdsTable> LibreOfficeReads(const QString& file, const QString& locale, const QString& filter = {});
    QString FSoffice;
    QTemporaryDir FProfiles;
};

void TestSpreadsheets::initTestCase()
{
    FSoffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    if (FSoffice.isEmpty()) {
        if (ToolsRequired())
            QFAIL("soffice is not installed (package libreoffice-calc-nogui, scripts/deps --dev)");
        QSKIP("soffice is not installed (package libreoffice-calc-nogui, scripts/deps --dev): "
              "the spreadsheet read-back is not checked");
    }
    QVERIFY(FProfiles.isValid());
}

QMap<QString, TOdsTable> TestSpreadsheets::LibreOfficeReads(const QString& file, const QString& locale,
                                                            const QString& filter)
{
    const QString out = FProfiles.filePath(QStringLiteral("aus-") + locale);
    QDir(out).removeRecursively();
    QProcess soffice;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // LibreOffice takes its language setting from these (it brings its own locale data).
    env.insert(QStringLiteral("LC_ALL"), locale);
    env.insert(QStringLiteral("LANG"), locale);
    env.remove(QStringLiteral("DISPLAY"));
    soffice.setProcessEnvironment(env);
    QStringList args{QStringLiteral("-env:UserInstallation=") +
                         QUrl::fromLocalFile(FProfiles.filePath(QStringLiteral("profil-") + locale)).toString(),
                     QStringLiteral("--headless"), QStringLiteral("--norestore")};
    if (!filter.isEmpty())
        args << QStringLiteral("--infilter=") + filter;
    args << QStringLiteral("--convert-to") << QStringLiteral("fods") << QStringLiteral("--outdir") << out << file;
    soffice.setProcessChannelMode(QProcess::MergedChannels);
    soffice.start(FSoffice, args);
    if (!soffice.waitForFinished(180000)) {
        soffice.kill();
        soffice.waitForFinished();
        qWarning("soffice did not end");
        return {};
    }
    const QString result = QDir(out).filePath(QFileInfo(file).completeBaseName() + QStringLiteral(".fods"));
    if (!QFileInfo::exists(result))
        qWarning("soffice wrote nothing: %s", soffice.readAll().constData());
    return ReadFods(result);
}

void TestSpreadsheets::workbook_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QChar>("point");
    QTest::newRow("German") << QStringLiteral("de_DE.UTF-8") << QChar(u',');
    QTest::newRow("English") << QStringLiteral("en_US.UTF-8") << QChar(u'.');
}

// Every cell of "Messwerte" is a number equal to the file's value, shown with three decimals
// and the setting's decimal sign (so the setting did apply); "Uhrzeit" is a time of day.
void TestSpreadsheets::workbook()
{
    QFETCH(QString, locale);
    QFETCH(QChar, point);
    QTemporaryDir dir;
    const QString dat = dir.filePath(QStringLiteral("stufen.dat"));
    QFile source(StepsFile);
    QVERIFY(source.open(QIODevice::ReadOnly));
    QByteArray text = source.readAll();
    text.insert(text.indexOf("DATEN"),
                "# Aufzeichnung am PC, Teststart 16.12.2026 14:03:22, UTC 2026-12-16T13:03:22\r\n");
    QFile out(dat);
    QVERIFY(out.open(QIODevice::WriteOnly) && out.write(text) == text.size());
    out.close();
    const QString xlsx = dir.filePath(QStringLiteral("stufen.xlsx"));
    ExportXlsx(dat, xlsx);

    const QMap<QString, TOdsTable> tables = LibreOfficeReads(xlsx, locale);
    QCOMPARE(tables.keys(), (QStringList{"Messwerte", "Test"}));
    const TOdsTable& sheet = tables[QStringLiteral("Messwerte")];
    const TChartRows rows = ChartRowsOf(dat);
    QVERIFY(rows.size() > 100);
    QCOMPARE(sheet.size(), rows.size() + 1);
    QCOMPARE(sheet[0].size(), 7);
    QCOMPARE(sheet[0][1].Shown, QStringLiteral("Spannung [V]"));
    const QTime start(14, 3, 22);
    const double startSeconds =
        double(QDate(1899, 12, 30).daysTo(QDate(2026, 12, 16))) * 86400 + 14 * 3600 + 3 * 60 + 22;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const QList<TOdsCell>& line = sheet[i + 1];
        QCOMPARE(line.size(), 7);
        const double values[6] = {rows.t[i], rows.U[i], rows.I[i], rows.P[i], rows.C[i], rows.E[i]};
        for (int c = 0; c < 6; ++c) {
            const TOdsCell& cell = line[c];
            const QString where = QStringLiteral("row %1 column %2: %3 %4 \"%5\"")
                                      .arg(i + 1)
                                      .arg(c)
                                      .arg(cell.Type, cell.Value, cell.Shown);
            QVERIFY2(cell.Type == QLatin1String("float"), qPrintable(where));
            QVERIFY2(Near(cell.Value.toDouble(), values[c]), qPrintable(where));
            QVERIFY2(cell.Shown == Shown(values[c], c == 0 ? 0 : 3, point), qPrintable(where));
        }
        const TOdsCell& clock = line[6];
        QCOMPARE(clock.Type, QStringLiteral("time"));
        QVERIFY2(std::abs(TimeValueSeconds(clock.Value) - (startSeconds + rows.t[i])) < 1e-3, qPrintable(clock.Value));
        QCOMPARE(clock.Shown, start.addSecs(int(rows.t[i])).toString(QStringLiteral("HH:mm:ss")));
    }
    // The results are numbers too.
    const TOdsTable& test = tables[QStringLiteral("Test")];
    QMap<QString, TOdsCell> values;
    for (const QList<TOdsCell>& line : test)
        if (line.size() == 2)
            values[line[0].Shown] = line[1];
    for (const char* name : {"Zellen", "Nennkapazität [Ah]", "entnommene Kapazität [Ah]", "entnommene Energie [Wh]",
                             "Innenwiderstand (DC-Methode) [mΩ]"})
        QVERIFY2(values.value(QString::fromUtf8(name)).Type == QLatin1String("float"), name);
    QCOMPARE(values.value(QStringLiteral("Nennkapazität [Ah]")).Shown, Shown(2, 3, point));
    QCOMPARE(values.value(QStringLiteral("Teststart")).Type, QStringLiteral("date"));
}

void TestSpreadsheets::csvForms_data()
{
    QTest::addColumn<bool>("international");
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("filter");
    QTest::addColumn<bool>("right");
    const QString de = QStringLiteral("de_DE.UTF-8"), en = QStringLiteral("en_US.UTF-8");
    // CSV filter options: separator, quote, character set (76: UTF-8), first line, column
    // types (default), language (1031 German, 1033 English USA; default: the setting's).
    QTest::newRow("German form, German setting, semicolon") << false << de << "CSV:59,34,76,1" << true;
    QTest::newRow("German form, English setting, semicolon and German")
        << false << en << "CSV:59,34,76,1,,1031" << true;
    QTest::newRow("German form, English setting, semicolon only: 4166") << false << en << "CSV:59,34,76,1" << false;
    QTest::newRow("international form, English setting, no dialog") << true << en << QString() << true;
    QTest::newRow("international form, German setting, comma and English")
        << true << de << "CSV:44,34,76,1,,1033" << true;
    QTest::newRow("international form, German setting, no dialog: 4166") << true << de << QString() << false;
}

// The import settings of the README read every value right; the ones it warns of read the
// voltage 4.166 as 4166, with no sign of it but the number.
void TestSpreadsheets::csvForms()
{
    QFETCH(bool, international);
    QFETCH(QString, locale);
    QFETCH(QString, filter);
    QFETCH(bool, right);
    QTemporaryDir dir;
    const QString csv = dir.filePath(QStringLiteral("werte.csv"));
    ExportCsv(CcFile, csv, international ? TCsvStyle::International : TCsvStyle::German);
    const TChartRows rows = ChartRowsOf(CcFile);
    QVERIFY(rows.size() > 10);
    const QMap<QString, TOdsTable> tables = LibreOfficeReads(csv, locale, filter);
    QCOMPARE(tables.size(), 1);
    const TOdsTable& sheet = tables.first();
    QCOMPARE(sheet.size(), rows.size() + 1);
    QCOMPARE(sheet[0].size(), 6);
    QCOMPARE(sheet[0][1].Shown, QStringLiteral("U/V"));
    int wrong = 0;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const QList<TOdsCell>& line = sheet[i + 1];
        QCOMPARE(line.size(), 6);
        const double values[6] = {rows.t[i], rows.U[i], rows.I[i], rows.P[i], rows.C[i], rows.E[i]};
        for (int c = 0; c < 6; ++c) {
            QVERIFY2(line[c].Type == QLatin1String("float"), qPrintable(line[c].Shown)); // no warning, no text
            if (!Near(line[c].Value.toDouble(), values[c])) {
                ++wrong;
                // Not some garbage: the decimals read as thousands.
                QVERIFY2(Near(line[c].Value.toDouble(), values[c] * 1000), qPrintable(line[c].Value));
            }
        }
    }
    if (right)
        QCOMPARE(wrong, 0);
    else
        QVERIFY(wrong > rows.size()); // the voltage column at least
}

void TestSpreadsheets::gnumeric_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("locale");
    QTest::addColumn<bool>("split");
    for (const char* locale : {"de_DE.UTF-8", "en_US.UTF-8"}) {
        const QString l = QString::fromLatin1(locale);
        QTest::newRow(QByteArray("workbook, ") + locale) << QStringLiteral("xlsx") << l << true;
        QTest::newRow(QByteArray("international form, ") + locale) << QStringLiteral("international") << l << true;
        QTest::newRow(QByteArray("German form, not split, ") + locale) << QStringLiteral("german") << l << false;
    }
}

// gnumeric reads the workbook and the international form right in either setting; the German
// form it does not split into columns (so nobody takes its lines for numbers).
void TestSpreadsheets::gnumeric()
{
    QFETCH(QString, kind);
    QFETCH(QString, locale);
    QFETCH(bool, split);
    const QString ssconvert = QStandardPaths::findExecutable(QStringLiteral("ssconvert"));
    if (ssconvert.isEmpty()) {
        if (ToolsRequired())
            QFAIL("ssconvert is missing (package gnumeric, scripts/deps --dev)");
        QSKIP("ssconvert is not installed (package gnumeric, scripts/deps --dev): gnumeric's reading is not checked");
    }
    const TTestLocales& locales = TTestLocales::Get();
    if (!locales.ok())
        QFAIL(qPrintable(locales.Why)); // gnumeric takes its setting from the C library's locale
    QTemporaryDir dir;
    QString input = dir.filePath(QStringLiteral("werte.csv"));
    if (kind == QLatin1String("xlsx")) {
        input = dir.filePath(QStringLiteral("werte.xlsx"));
        ExportXlsx(CcFile, input);
    } else {
        ExportCsv(CcFile, input, kind == QLatin1String("german") ? TCsvStyle::German : TCsvStyle::International);
    }
    const QString ods = dir.filePath(QStringLiteral("gelesen.ods"));
    QProcess process;
    process.setProcessEnvironment(locales.Environment(locale));
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(ssconvert, {input, ods});
    QVERIFY(process.waitForFinished(120000));
    QVERIFY2(process.exitCode() == 0, process.readAll().constData());
    const QMap<QString, TOdsTable> tables = ReadOds(XlsxMember(ods, QStringLiteral("content.xml")));
    QVERIFY(!tables.isEmpty());
    const TOdsTable& sheet = tables.first();
    const TChartRows rows = ChartRowsOf(CcFile);
    QCOMPARE(sheet.size(), rows.size() + 1);
    if (!split) {
        for (qsizetype i = 0; i < rows.size(); ++i)
            QVERIFY2(sheet[i + 1].size() <= 6 && sheet[i + 1][0].Type == QLatin1String("string"),
                     qPrintable(sheet[i + 1][0].Shown));
        return;
    }
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const QList<TOdsCell>& line = sheet[i + 1];
        QVERIFY(line.size() >= 6);
        const double values[6] = {rows.t[i], rows.U[i], rows.I[i], rows.P[i], rows.C[i], rows.E[i]};
        for (int c = 0; c < 6; ++c) {
            QVERIFY2(line[c].Type == QLatin1String("float"), qPrintable(line[c].Shown));
            QVERIFY2(Near(line[c].Value.toDouble(), values[c]), qPrintable(line[c].Value));
        }
        // The table's numbers shown in the setting's form: the setting did apply. (Its own
        // written form of a workbook's "0.000" keeps "." in either setting.)
        if (kind != QLatin1String("xlsx") && values[1] != std::floor(values[1]))
            QVERIFY2(line[1].Shown.contains(locale.startsWith(QLatin1String("de")) ? u',' : u'.'),
                     qPrintable(line[1].Shown));
    }
}

QTEST_GUILESS_MAIN(TestSpreadsheets)
#include "tst_spreadsheets.moc"
