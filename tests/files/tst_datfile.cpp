// Measurement file reader and writer forms.
#include "core/errors.h"
#include "files/datfile.h"

#include <QBuffer>
#include <QFile>
#include <QRandomGenerator>
#include <QtTest>
#include <bit>
#include <charconv>

namespace {

// The size is passed along so that NUL bytes inside the data survive.
std::string Bytes(const QByteArray& a)
{
    return std::string(a.constData(), std::size_t(a.size()));
}
QString Text(const std::string& s)
{
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

// Every field of TParam as "Name=value", for comparison with the expectations of a case.
QMap<QString, QString> Fields(const TParam& p)
{
    // Twelve significant digits hide the binary rounding: 3.6 gives "3.6" and 2.000 gives "2",
    // which is how the cases write them.
    auto num = [](double v) { return QString::number(v, 'g', 12); };
    return {{"Testname", p.Testname},
            {"Batterietyp", p.Batterietyp},
            {"Kapazitaet", num(p.Kapazitaet)},
            {"Zellen", QString::number(p.Zellen)},
            {"Nominalspannung", num(p.Nominalspannung)},
            {"Entladespannung", num(p.Entladespannung)},
            {"Testmodus", p.Testmodus},
            {"Strom", num(p.Strom)},
            {"Leistung", num(p.Leistung)},
            {"Widerstand", num(p.Widerstand)},
            {"MaxStrom", num(p.MaxStrom)},
            {"MaxLeistung", num(p.MaxLeistung)}};
}

// The count stands apart from the six texts because it may be lower or higher than six: the row
// "5<tab>1.234" gives count 2 while the other texts still show earlier values.
QString RowDump(const TChartData& r, int count)
{
    return QString::number(count) + ':' + Text(r.t) + '|' + Text(r.U) + '|' + Text(r.I) + '|' + Text(r.P) + '|' +
           Text(r.C) + '|' + Text(r.E);
}

// Reads a whole file as the evaluation window does: header, then rows until false.
QStringList ReadAll(TLineReader& reader, TParam& param)
{
    // Must come before the rows: it fills the parameters and consumes everything up to and
    // including DATEN.
    ReadFileHeader(reader, param);
    QStringList rows;
    // One object for all rows. ReadDataRow() leaves fields that a line lacks untouched, so a fresh
    // object per row would lose the values carried over.
    TChartData row;
    int count = -1;
    while (ReadDataRow(reader, '\t', "ENDE", row, count))
        rows << RowDump(row, count);
    return rows;
}

// A device that delivers `good` bytes and then fails.
class TFailingDevice : public QIODevice {
public:
    // Opens itself, because a reader can only read from a device that is already open.
    TFailingDevice(QByteArray good) : FGood(std::move(good)) { open(QIODevice::ReadOnly); }

protected:
    qint64 readData(char* data, qint64 max) override
    {
        // The error comes only after all good bytes were delivered, so a reader has complete lines
        // in hand before it meets the failure. The -1 marks an error, where 0 would mean no data.
        if (FPos >= FGood.size()) {
            setErrorString(QStringLiteral("E/A-Fehler"));
            return -1;
        }
        const qint64 n = std::min<qint64>(max, FGood.size() - FPos);
        memcpy(data, FGood.constData() + FPos, size_t(n));
        FPos += n;
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }
    // Keeps QIODevice from relying on a size and a position, which this class does not provide.
    bool isSequential() const override { return true; }

private:
    QByteArray FGood;
    qint64 FPos = 0;
};

// Ends with the DATEN line, so a case can append its rows directly. It names no STROM and no
// LEISTUNG, which therefore stay 0 in a new TParam.
const QByteArray WrittenHeader = "# Testparameter\r\n"
                                 "TESTNAME = Zelle 1\r\n"
                                 "BATTERIETYP = LiIon\r\n"
                                 "KAPAZITAET = 2.000Ah\r\n"
                                 "ZELLEN = 1\r\n"
                                 "NOMINALSPANNUNG = 3.600V\r\n"
                                 "ENTLADESPANNUNG = 2.800V\r\n"
                                 "TESTMODUS = konstanter Widerstand\r\n"
                                 "WIDERSTAND = 10\r\n"
                                 "MAX. LEISTUNG = 10W\r\n"
                                 "MAX. STROM = 0.500A\r\n"
                                 "# Testdaten\r\n"
                                 "# t/s\tU/V\tI/A\tP/W\tC/Ah\tE/Wh\r\n"
                                 "DATEN\r\n";

} // namespace

// Most tests are tables of small texts. The same rules are checked on two line sources, one in
// memory and one that reads a device in blocks; the later tests aim at what only blocks bring,
// such as a line end on a boundary, cut lines and a read that fails midway.
class TstDatFile : public QObject {
    Q_OBJECT
private slots:
    void reader_data();
    void reader();
    void fieldsKeptFromEarlierFile();
    void goldenFile();
    void extractNumber_data();
    void extractNumber();
    void headerValue_data();
    void headerValue();
    void rowFields_data();
    void rowFields();
    void rowFieldsAsFullConversion_data();
    void rowFieldsAsFullConversion();
    void bytesLeft_data();
    void bytesLeft();
    void dataRowLine_data();
    void dataRowLine();
    void lineEnds_data();
    void lineEnds();
    void longLines();
    void crLfAcrossBlocks();
    void thousandTabs();
    void binaryGarbage();
    void readFailureInHeaderIsSilent();
    void readFailureInDataThrows();
};

// The rows follow one rule: each tab closes a field, the first five going to t, U, I, P and C in
// turn, and text after the last tab goes to E. The count is the number of tabs, plus one if such
// text exists. A case lists only the parameters it cares about.
void TstDatFile::reader_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QStringList>("fields"); // "Name=value" of TParam
    QTest::addColumn<QStringList>("rows");   // "count:t|U|I|P|C|E" per row read

    QTest::newRow("as written")
        << WrittenHeader + "0\t4.100\t0.410\t1.681\t0.000\t0.000\r\n10\t4.000\t0.400\t1.600\t0.001\t0.005\r\nENDE\r\n"
        << QStringList{"Testname=Zelle 1",
                       "Batterietyp=LiIon",
                       "Kapazitaet=2",
                       "Zellen=1",
                       "Nominalspannung=3.6",
                       "Entladespannung=2.8",
                       "Testmodus=konstanter Widerstand",
                       "Widerstand=10",
                       "MaxLeistung=10",
                       "MaxStrom=0.5",
                       "Strom=0",
                       "Leistung=0"}
        << QStringList{"6:0|4.100|0.410|1.681|0.000|0.000", "6:10|4.000|0.400|1.600|0.001|0.005"};
    QTest::newRow("keys in lower case and with blanks before them")
        << QByteArray("testname = a\r\n  kapazitaet = 1.500Ah\r\nMax. Strom = 2.000A\r\nDATEN\r\n")
        << QStringList{"Testname=a", "Kapazitaet=1.5", "MaxStrom=2"} << QStringList{};
    // The separator is the equals sign with a blank on both sides. Without it the line sets
    // nothing and the capacity keeps its initial 0.
    QTest::newRow("no blanks around the equals sign: ignored")
        << QByteArray("KAPAZITAET=2.000Ah\r\nDATEN\r\n") << QStringList{"Kapazitaet=0"} << QStringList{};
    QTest::newRow("' = ' inside the test name")
        << QByteArray("TESTNAME = a = b\r\nDATEN\r\n") << QStringList{"Testname=a = b"} << QStringList{};
    QTest::newRow("value: leading blanks go, trailing stay")
        << QByteArray("TESTNAME =    x  \r\nBATTERIETYP = \r\nDATEN\r\n") << QStringList{"Testname=x  ", "Batterietyp="}
        << QStringList{};
    // The second line lacks the blank after the equals sign, so it does not clear the name set by
    // the first.
    QTest::newRow("line without ' = ' is skipped")
        << QByteArray("TESTNAME = x\r\nTESTNAME =\r\nDATEN\r\n") << QStringList{"Testname=x"} << QStringList{};
    QTest::newRow("later key wins, any order")
        << QByteArray("STROM = 1.000A\r\nTESTMODUS = Belastungstest\r\nSTROM = 5.000A\r\nDATEN\r\n")
        << QStringList{"Strom=5", "Testmodus=Belastungstest"} << QStringList{};
    QTest::newRow("ZELLEN 4") << QByteArray("ZELLEN = 4\r\nDATEN\r\n") << QStringList{"Zellen=4"} << QStringList{};
    // The whole value must be digits; the trailing blank spoils it. The result 0 replaces the 7
    // read before, so a bad value does not leave the earlier one standing.
    QTest::newRow("ZELLEN '4 ' gives 0") << QByteArray("ZELLEN = 7\r\nZELLEN = 4 \r\nDATEN\r\n")
                                         << QStringList{"Zellen=0"} << QStringList{};
    // Zellen is one byte wide: 300 - 256 = 44.
    QTest::newRow("ZELLEN 300 gives 44") << QByteArray("ZELLEN = 300\r\nDATEN\r\n") << QStringList{"Zellen=44"}
                                         << QStringList{};
    // 10^20 - 1 = 99999999999999999999; its low byte is 255 (10^20 is a multiple of 256).
    QTest::newRow("ZELLEN beyond 64 bits keeps its low byte")
        << QByteArray("ZELLEN = 99999999999999999999\r\nDATEN\r\n") << QStringList{"Zellen=255"} << QStringList{};
    // Unlike the values with units, which may carry a sign, the cell count takes digits only.
    QTest::newRow("ZELLEN with a sign gives 0")
        << QByteArray("ZELLEN = +4\r\nDATEN\r\n") << QStringList{"Zellen=0"} << QStringList{};
    QTest::newRow("written forms of WIDERSTAND, MAX. LEISTUNG, STROM")
        << QByteArray("WIDERSTAND = 10\r\nMAX. LEISTUNG = 10W\r\nSTROM = 0.500A\r\nDATEN\r\n")
        << QStringList{"Widerstand=10", "MaxLeistung=10", "Strom=0.5"} << QStringList{};
    // DATEN is recognised in lower case and between blanks. What follows is data even if it looks
    // like a key: the line has no tab, so all of it goes to E with count 1.
    QTest::newRow("'#DATEN' stays a comment; 'daten' with blanks ends the header")
        << QByteArray("#DATEN\r\nTESTNAME = x\r\n \t daten  \r\nTESTNAME = y\r\nENDE\r\n") << QStringList{"Testname=x"}
        << QStringList{"1:|||||TESTNAME = y"};
    // A comment needs "#" as its very first character. This line is read as a key, but "#
    // TESTNAME" matches none, so the name stays empty.
    QTest::newRow("'#' after blanks is no comment")
        << QByteArray("  # TESTNAME = x\r\nDATEN\r\n") << QStringList{"Testname="} << QStringList{};
    // The end marker may have blanks around it but must be in capitals. "Ende" is therefore a row
    // of one field that lands in E, and "7<tab>8" after the real marker is not read.
    QTest::newRow("'Ende' does not end the data, ' ENDE ' does")
        << QByteArray("DATEN\r\n1\t2\t3\t4\t5\t6\r\nEnde\r\n \tENDE \r\n7\t8\r\n") << QStringList{}
        << QStringList{"6:1|2|3|4|5|6", "1:1|2|3|4|5|Ende"};
    // The second line has one tab: 5 goes to t, 1.234 to E, and U, I, P and C keep the values of
    // the row before.
    QTest::newRow("two-field row keeps the middle fields")
        << QByteArray("DATEN\n0\t1.200\t0.500\t0.600\t0.000\t0.000\n5\t1.234\nENDE\n") << QStringList{}
        << QStringList{"6:0|1.200|0.500|0.600|0.000|0.000", "2:5|1.200|0.500|0.600|0.000|1.234"};
    QTest::newRow("three fields: last one goes to E")
        << QByteArray("DATEN\na\tb\tc\n") << QStringList{} << QStringList{"3:a|b||||c"};
    QTest::newRow("empty row gives count 0 and keeps the fields")
        << QByteArray("DATEN\r\n1\t2\t3\t4\t5\t6\r\n\r\nENDE\r\n") << QStringList{}
        << QStringList{"6:1|2|3|4|5|6", "0:1|2|3|4|5|6"};
    // Seven tabs close seven fields. The first five fill t to C, the sixth and seventh are
    // dropped, and the 8 after the last tab goes to E.
    QTest::newRow("more than six fields: last one in E")
        << QByteArray("DATEN\r\n1\t2\t3\t4\t5\t6\t7\t8\r\n") << QStringList{} << QStringList{"8:1|2|3|4|5|8"};
    // Two tabs close 9 and 8. Nothing follows the second tab, so the count is 2 and E keeps its 6.
    QTest::newRow("trailing tab leaves E alone") << QByteArray("DATEN\r\n1\t2\t3\t4\t5\t6\r\n9\t8\t\r\n")
                                                 << QStringList{} << QStringList{"6:1|2|3|4|5|6", "2:9|8|3|4|5|6"};
    // The second line has no tab, so it fills E alone, and t still shows " 1 " with its blanks
    // from the row before.
    QTest::newRow("no trimming of fields; '#' in data is a row")
        << QByteArray("DATEN\r\n 1 \t 2\r\n# x\r\n") << QStringList{} << QStringList{"2: 1 ||||| 2", "1: 1 |||||# x"};
    QTest::newRow("file without ENDE ends at its end")
        << QByteArray("DATEN\r\n1\t2\r\n3\t4\r\n") << QStringList{} << QStringList{"2:1|||||2", "2:3|||||4"};
    // A last line without its line end was torn by a crash in the middle of its write.
    QTest::newRow("torn last line is left out")
        << QByteArray("DATEN\r\n1\t2\r\n3\t4.5") << QStringList{} << QStringList{"2:1|||||2"};
    // The rule for torn lines does not apply to the marker: without a line end it ends the data
    // just the same.
    QTest::newRow("ENDE without its line end still ends")
        << QByteArray("DATEN\r\n1\t2\r\nENDE") << QStringList{} << QStringList{"2:1|||||2"};
    // The header loop runs to the end of the file, passing over the lines without a separator,
    // ENDE among them, and still takes the key after them.
    QTest::newRow("file without DATEN: all header, no rows")
        << QByteArray("TESTNAME = x\r\n0\t1.000\r\nENDE\r\nKAPAZITAET = 1.000Ah\r\n")
        << QStringList{"Testname=x", "Kapazitaet=1"} << QStringList{};
    QTest::newRow("bare LF throughout") << QByteArray("TESTNAME = lf\nZELLEN = 6\nDATEN\n1\t2\t3\t4\t5\t6\nENDE\n")
                                        << QStringList{"Testname=lf", "Zellen=6"} << QStringList{"6:1|2|3|4|5|6"};
    QTest::newRow("UTF-8 test name") << QByteArray("TESTNAME = Prüfung µ\r\nDATEN\r\n")
                                     << QStringList{QString::fromUtf8("Testname=Prüfung µ")} << QStringList{};
    QTest::newRow("empty file") << QByteArray() << QStringList{"Testname="} << QStringList{};
}

void TstDatFile::reader()
{
    QFETCH(QByteArray, text);
    QFETCH(QStringList, fields);
    QFETCH(QStringList, rows);
    TBufferLineReader reader(Bytes(text));
    TParam param;
    const QStringList got = ReadAll(reader, param);
    const auto actual = Fields(param);
    for (const QString& f : fields) {
        const QString name = f.section('=', 0, 0);
        // Guards the case tables: looking up a misspelt name would give an empty string, which
        // could pass where an empty value is expected.
        QVERIFY2(actual.contains(name), qPrintable(name));
        // Takes everything after the first equals sign, so "Testname=a = b" expects the name "a =
        // b".
        QCOMPARE(actual[name], f.section('=', 1));
    }
    QCOMPARE(got, rows);
}

// Both headers go into the same TParam. The second names only the test, so battery type and
// resistance must still be those of the first file; a caller that wants a clean start passes a new
// TParam.
void TstDatFile::fieldsKeptFromEarlierFile()
{
    // The reader only overwrites the keys that a file names.
    TParam param;
    TBufferLineReader first(Bytes(WrittenHeader));
    ReadFileHeader(first, param);
    TBufferLineReader second(Bytes("TESTNAME = zwei\r\nDATEN\r\n"));
    ReadFileHeader(second, param);
    QCOMPARE(param.Testname, QStringLiteral("zwei"));
    QCOMPARE(param.Batterietyp, QStringLiteral("LiIon"));
    QCOMPARE(param.Widerstand, 10.0);
}

void TstDatFile::goldenFile()
{
    QFile file(QStringLiteral(LT604_TEST_DATA "/download_example.dat"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The file name is only for messages; readFailureInDataThrows() checks that it appears there.
    TDeviceLineReader reader(file, file.fileName());
    TParam param;
    const QStringList rows = ReadAll(reader, param);
    QCOMPARE(param.Testname, QStringLiteral("Beispiel"));
    QCOMPARE(param.Batterietyp, QStringLiteral("NiCd"));
    QCOMPARE(param.Kapazitaet, 0.6);
    QCOMPARE(param.Zellen, uint8_t(1));
    QCOMPARE(param.Nominalspannung, 1.2);
    QCOMPARE(param.Entladespannung, 0.9);
    QCOMPARE(param.Testmodus, QStringLiteral("konstanter Strom"));
    QCOMPARE(param.Strom, 0.5);
    QCOMPARE(param.MaxLeistung, 10.0);
    QCOMPARE(rows, (QStringList{"6:0|1.200|0.500|0.600|0.000|0.000", "6:10|1.200|0.500|0.600|0.001|0.002",
                                "6:30|1.190|0.500|0.595|0.003|0.003", "6:50|1.180|0.520|0.614|0.004|0.005"}));

    // The writer's row form reproduces the file's data lines byte for byte from the
    // download's numbers (interval 10 s, records (1200,500), gap, (1190,500), gap, (1180,520)).
    file.seek(0);
    const QList<QByteArray> lines = file.readAll().split('\n');
    // Index of the first row behind the marker. The lines keep their CR, which is why "\r" is
    // appended to each expected text.
    const qsizetype first = lines.indexOf("DATEN\r") + 1;
    // The sums run on unrounded. Adding up the printed three decimals would drift: after two
    // records c is 0.00278 and prints 0.003, while twice the printed 0.001 would be 0.002.
    long double c = 0, e = 0;
    struct R {
        uint32_t t;
        unsigned u, i;
    };
    // The times 20 and 40 are the gaps. They have no record here and add nothing to charge or
    // energy.
    const R records[] = {{10, 1200, 500}, {30, 1190, 500}, {50, 1180, 520}};
    // The row for time 0 shows the first record's voltage and current, with both sums still at
    // zero.
    QCOMPARE(DataRowLine(0, 1.2L, 0.5L, 1200.0L * 500 / 1000000, 0, 0) + "\r", QString::fromLatin1(lines[first]));
    for (int k = 0; k < 3; ++k) {
        const R& r = records[k];
        // 10 s as hours times the current in mA over 1000 gives Ah. Three records make 0.00139,
        // 0.00278 and 0.00422, printed as 0.001, 0.003 and 0.004.
        c = (10.0L / 3600) * r.i / 1000 + c;
        // Divided by 1000000 because both voltage and current are in thousandths; the third sum is
        // 0.00502 and prints 0.005.
        e = (10.0L / 3600) * r.i * r.u / 1000000 + e;
        QCOMPARE(DataRowLine(r.t, r.u / 1000.0L, r.i / 1000.0L, (long double)(r.u * r.i) / 1000000, c, e) + "\r",
                 QString::fromLatin1(lines[first + 1 + k]));
    }
}

// Text before the number is skipped, then the longest run of digits, signs, points and capital E
// is taken and converted as a whole. If that run is not a number, the result is 0, not the part
// that would have converted.
void TstDatFile::extractNumber_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("value");
    QTest::newRow("2.000Ah") << "2.000Ah" << 2.0;
    QTest::newRow("1.200V") << "1.200V" << 1.2;
    QTest::newRow("10W") << "10W" << 10.0;
    QTest::newRow("V12") << "V12" << 12.0;
    QTest::newRow("text before, blank after") << QString::fromUtf8("Kapazität 2.5 Ah") << 2.5;
    // The run is "1.2.3" in full. It does not convert, so the result is 0 and not 1.2.
    QTest::newRow("1.2.3") << "1.2.3" << 0.0;
    QTest::newRow("lone minus") << "-" << 0.0;
    QTest::newRow("no digits") << "Ah" << 0.0;
    QTest::newRow("empty") << "" << 0.0;
    QTest::newRow("negative") << "-1.5V" << -1.5;
    QTest::newRow("plus sign") << "+2" << 2.0;
    QTest::newRow("capital exponent") << "1E3" << 1000.0;
    QTest::newRow("exponent with sign") << "1E+2x" << 100.0;
    // A small e is outside the run, so the number is the 1 before it; only "1E3" means 1000.
    QTest::newRow("small e ends the number") << "1e3" << 1.0;
    QTest::newRow("exponent without digits") << "1E" << 0.0;
    // The minus belongs to the run, which makes "12-3" as a whole no number.
    QTest::newRow("sign in the middle") << "12-3" << 0.0;
    QTest::newRow("point first") << ".5" << 0.5;
    QTest::newRow("point last") << "5." << 5.0;
    // Too large for a double gives 0, so no infinity gets into the parameters.
    QTest::newRow("overflow") << "1E999" << 0.0;
    // The comma ends the run after the 1, so a decimal comma loses its fraction without any error.
    QTest::newRow("comma is no point") << "1,5" << 1.0;
    QTest::newRow("only the first number") << "3V 4A" << 3.0;
}

void TstDatFile::extractNumber()
{
    QFETCH(QString, text);
    QFETCH(double, value);
    QCOMPARE(ExtractNumber(text), value);
}

void TstDatFile::headerValue_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("value");
    QTest::newRow("plain") << "TESTNAME = abc"
                           << "abc";
    QTest::newRow("first ' = ' only") << "TESTNAME = a = b"
                                      << "a = b";
    // Blanks and tabs in front go, those behind stay, as with the test name in reader_data().
    QTest::newRow("leading blanks cut, trailing kept") << "X =  \t v \t"
                                                       << "v \t";
    QTest::newRow("nothing after") << "TESTNAME = "
                                   << "";
    // Gives the same empty text as a key with nothing behind the separator, so the result alone
    // does not tell the two apart.
    QTest::newRow("no separator") << "TESTNAME=abc"
                                  << "";
    QTest::newRow("umlaut") << QString::fromUtf8("T = Größe") << QString::fromUtf8("Größe");
}

void TstDatFile::headerValue()
{
    QFETCH(QString, line);
    QFETCH(QString, value);
    QCOMPARE(HeaderValue(line), value);
}

// Each text is converted both as a time and as a measured value. A conversion must use up the
// whole text, otherwise the result is 0; nothing is trimmed and nothing is reported.
void TstDatFile::rowFields_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("asInt");
    QTest::addColumn<double>("asFloat");
    QTest::newRow("integer") << QByteArray("12") << 12 << 12.0;
    // The time is not cut to 12: the point makes the text no integer, which gives 0.
    QTest::newRow("decimals: time 0") << QByteArray("12.5") << 0 << 12.5;
    QTest::newRow("plus") << QByteArray("+5") << 5 << 5.0;
    QTest::newRow("minus") << QByteArray("-5") << -5 << -5.0;
    QTest::newRow("double sign") << QByteArray("+-5") << 0 << 0.0;
    QTest::newRow("blank before") << QByteArray(" 5") << 0 << 0.0;
    QTest::newRow("blank after") << QByteArray("5 ") << 0 << 0.0;
    QTest::newRow("CR after") << QByteArray("5\r") << 0 << 0.0;
    // One above the largest 32-bit int. The time becomes 0 and does not wrap, whereas ZELLEN in
    // the header keeps its low byte.
    QTest::newRow("beyond 32 bits") << QByteArray("2147483648") << 0 << 2147483648.0;
    QTest::newRow("smallest int") << QByteArray("-2147483648") << int(INT32_MIN) << -2147483648.0;
    QTest::newRow("empty") << QByteArray("") << 0 << 0.0;
    QTest::newRow("fixed3") << QByteArray("1.234") << 0 << 1.234;
    QTest::newRow("comma") << QByteArray("1,234") << 0 << 0.0;
    // Here the small e is an exponent, other than in ExtractNumber().
    QTest::newRow("exponent") << QByteArray("1e2") << 0 << 100.0;
    // The words that a C++ conversion would accept for infinity and not-a-number count as no
    // number, so no such value reaches a chart from a row.
    QTest::newRow("inf") << QByteArray("inf") << 0 << 0.0;
    QTest::newRow("nan") << QByteArray("nan") << 0 << 0.0;
    QTest::newRow("hex") << QByteArray("0x10") << 0 << 0.0;
    QTest::newRow("point only") << QByteArray(".") << 0 << 0.0;
    QTest::newRow("minus point five") << QByteArray("-.5") << 0 << -0.5;
    QTest::newRow("huge") << QByteArray("1e400") << 0 << 0.0;
}

void TstDatFile::rowFields()
{
    QFETCH(QByteArray, text);
    QFETCH(int, asInt);
    QFETCH(double, asFloat);
    // Built with the length, since a field inside a line has no NUL behind it.
    const std::string_view view(text.constData(), std::size_t(text.size()));
    QCOMPARE(RowFieldToInt(view), asInt);
    // QCOMPARE allows doubles a small relative difference; rowFieldsAsFullConversion() below
    // checks the exact bits.
    QCOMPARE(RowFieldToFloat(view), asFloat);
}

// Every number a row can hold converts to exactly the double that a full decimal conversion
// gives, bit for bit (the sign of zero included), whatever way the reader takes.
void TstDatFile::rowFieldsAsFullConversion_data()
{
    QTest::addColumn<int>("integerDigits");
    QTest::addColumn<int>("fractionDigits");
    QTest::addColumn<QByteArray>("sign");
    QTest::newRow("fixed3") << 1 << 3 << QByteArray();
    QTest::newRow("fixed3, negative") << 2 << 3 << QByteArray("-");
    QTest::newRow("fixed3, plus") << 1 << 3 << QByteArray("+");
    QTest::newRow("integers") << 9 << 0 << QByteArray();
    // The -1 is a trick of the generator: it is not 0, so the point is written, and the digit loop
    // then runs zero times, giving texts such as "-123.".
    QTest::newRow("trailing point") << 3 << -1 << QByteArray("-");
    QTest::newRow("fraction only") << 0 << 6 << QByteArray();
    // Fifteen digits always fit below 2^53, about 9.007e15, up to which a double holds each
    // integer exactly. The sixteen digits of the next case may exceed it.
    QTest::newRow("15 digits") << 7 << 8 << QByteArray();
    QTest::newRow("16 digits") << 8 << 8 << QByteArray("-");
    // 10^22 is the largest power of ten that a double holds exactly, so this is the last length at
    // which dividing by an exact power is possible.
    QTest::newRow("22 decimals") << 0 << 22 << QByteArray();
    QTest::newRow("25 digits") << 10 << 15 << QByteArray();
}

void TstDatFile::rowFieldsAsFullConversion()
{
    QFETCH(int, integerDigits);
    QFETCH(int, fractionDigits);
    QFETCH(QByteArray, sign);
    // The fixed seed gives the same texts on each run, so a failure can be repeated.
    QRandomGenerator random(604);
    for (int k = 0; k < 20000; ++k) {
        QByteArray text = sign;
        // Zeros are common at the start of a field ("0.500", "-0.000"), so they come often.
        auto digit = [&random] { return char('0' + (random.bounded(3) == 0 ? 0 : random.bounded(10))); };
        for (int d = 0; d < integerDigits; ++d)
            text += digit();
        if (fractionDigits != 0)
            text += '.';
        for (int d = 0; d < fractionDigits; ++d)
            text += digit();
        // std::from_chars rejects a leading plus, which the row reader accepts, so the reference
        // conversion starts behind it. A minus is left in place.
        const char* first = text.constData() + (text.startsWith('+') ? 1 : 0);
        double expected = 0;
        std::from_chars(first, text.constData() + text.size(), expected, std::chars_format::general);
        const double actual = RowFieldToFloat(std::string_view(text.constData(), std::size_t(text.size())));
        // Compared as bits because == takes -0.0 and 0.0 for equal. The message prints 17 digits,
        // enough to tell any two doubles apart.
        if (std::bit_cast<uint64_t>(actual) != std::bit_cast<uint64_t>(expected))
            QFAIL(qPrintable(QStringLiteral("%1: %2 instead of %3")
                                 .arg(QString::fromLatin1(text))
                                 .arg(actual, 0, 'g', 17)
                                 .arg(expected, 0, 'g', 17)));
    }
}

// What is left to read counts down line by line to nothing, also across the reader's blocks.
void TstDatFile::bytesLeft_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("short lines") << QByteArray("a\r\nbb\nccc");
    // Each of the two long lines is larger than the 256 KiB block, so the count has to hold while
    // a line is put together from more than one block.
    QTest::newRow("across blocks") << QByteArray(300000, 'x') + "\n" + QByteArray(300000, 'y') + "\r\nz\n";
    QTest::newRow("empty") << QByteArray();
}

void TstDatFile::bytesLeft()
{
    QFETCH(QByteArray, text);
    // QBuffer works on the test's own array, so the text must outlive the readers and stay
    // unchanged.
    QBuffer buffer(&text);
    QVERIFY(buffer.open(QIODevice::ReadOnly));
    TDeviceLineReader device(buffer);
    TBufferLineReader memory(text.toStdString());
    // Both sources go through the same loop by way of their base class; the casts give the list
    // one element type.
    for (TLineReader* reader : {static_cast<TLineReader*>(&device), static_cast<TLineReader*>(&memory)}) {
        qint64 consumed = 0;
        // Before the first line the whole text counts as left, whatever the reader may have
        // buffered.
        QCOMPARE(reader->BytesLeft(), text.size());
        std::string_view line;
        while (reader->ReadLine(line)) {
            // The expected position is worked out from the text: behind the next LF, or at the end
            // if the last line is open. "a\r\nbb\nccc" has 9 bytes and leaves 6, 3 and 0, so line
            // ends count as consumed.
            consumed = text.indexOf('\n', consumed) < 0 ? text.size() : text.indexOf('\n', consumed) + 1;
            QCOMPARE(reader->BytesLeft(), text.size() - consumed);
        }
        // Also covers the empty text, for which the loop does not run at all.
        QCOMPARE(reader->BytesLeft(), 0);
    }
}

void TstDatFile::dataRowLine_data()
{
    QTest::addColumn<uint>("t");
    QTest::addColumn<double>("value"); // used for all five numbers
    QTest::addColumn<QString>("line");
    // 0.0625 is exact in binary, so at three decimals it is a true half. It must become 0.063,
    // where rounding to even would give 0.062.
    QTest::newRow("halves round up") << 0u << 0.0625 << "0\t0.063\t0.063\t0.063\t0.063\t0.063";
    // 1.0005 has no exact binary form, yet it must be rounded as the decimal number it stands for.
    QTest::newRow("1.0005") << 10u << 1.0005 << "10\t1.001\t1.001\t1.001\t1.001\t1.001";
    QTest::newRow("zero") << 0u << 0.0 << "0\t0.000\t0.000\t0.000\t0.000\t0.000";
    // The largest 32-bit unsigned time must not turn negative. The value is 65535 x 65535 /
    // 1000000.
    QTest::newRow("large") << 4294967295u << 4294.836225
                           << "4294967295\t4294.836\t4294.836\t4294.836\t4294.836\t4294.836";
    QTest::newRow("below half") << 7u << 0.0004 << "7\t0.000\t0.000\t0.000\t0.000\t0.000";
}

void TstDatFile::dataRowLine()
{
    QFETCH(uint, t);
    QFETCH(double, value);
    QFETCH(QString, line);
    const long double v = value;
    QCOMPARE(DataRowLine(t, v, v, v, v, v), line);
}

void TstDatFile::lineEnds_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("CR LF") << QByteArray("a\r\nb\r\n") << QStringList{"a", "b"};
    QTest::newRow("LF") << QByteArray("a\nb\n") << QStringList{"a", "b"};
    QTest::newRow("mixed, last line open") << QByteArray("a\r\nb\nc") << QStringList{"a", "b", "c"};
    // A CR is removed only directly before an LF; elsewhere it belongs to the text.
    QTest::newRow("CR inside a line stays") << QByteArray("a\rb\r\n") << QStringList{"a\rb"};
    // Three LFs make three lines; nothing follows the last LF, so there is no fourth.
    QTest::newRow("empty lines") << QByteArray("\n\r\n\n") << QStringList{"", "", ""};
    // The length 4 is given because QByteArray would otherwise stop at the NUL.
    QTest::newRow("NUL bytes") << QByteArray("a\0b\n", 4) << QStringList{QString::fromLatin1("a\0b", 3)};
}

void TstDatFile::lineEnds()
{
    QFETCH(QByteArray, text);
    QFETCH(QStringList, lines);
    // Both line sources must agree.
    QBuffer buffer(&text);
    buffer.open(QIODevice::ReadOnly);
    TDeviceLineReader device(buffer);
    TBufferLineReader memory(Bytes(text));
    for (TLineReader* reader : {static_cast<TLineReader*>(&device), static_cast<TLineReader*>(&memory)}) {
        QStringList got;
        std::string_view line;
        while (reader->ReadLine(line))
            got << QString::fromLatin1(line.data(), qsizetype(line.size()));
        QCOMPARE(got, lines);
    }
}

void TstDatFile::longLines()
{
    // A line of a million characters is read whole; a longer one is cut to MaxLineLength
    // without disturbing the lines after it.
    QByteArray text = "DATEN\r\n";
    text += QByteArray(1000000, '7') + "\r\n";
    // The cut falls inside the x characters, so the tab and the 5 behind them are dropped with the
    // rest of the line.
    text += QByteArray(3 * int(MaxLineLength), 'x') + "\t5\r\n";
    text += "1\t2\r\nENDE\r\n";
    QBuffer buffer(&text);
    buffer.open(QIODevice::ReadOnly);
    TDeviceLineReader reader(buffer);
    TParam param;
    ReadFileHeader(reader, param);
    TChartData row;
    int count = 0;
    QVERIFY(ReadDataRow(reader, '\t', "ENDE", row, count));
    // Without a tab the whole line is one field and goes to E, hence the size check there.
    QCOMPARE(count, 1);
    QCOMPARE(row.E.size(), std::size_t(1000000));
    QVERIFY(ReadDataRow(reader, '\t', "ENDE", row, count));
    // Count 2 would mean that the text behind the cut was still taken for a field.
    QCOMPARE(count, 1);
    QCOMPARE(row.E.size(), MaxLineLength);
    QVERIFY(ReadDataRow(reader, '\t', "ENDE", row, count));
    // The next line comes out whole, so the rest of the cut line was skipped up to its LF and not
    // handed out as a row.
    QCOMPARE(RowDump(row, count), QStringLiteral("2:1|||||2"));
    QVERIFY(!ReadDataRow(reader, '\t', "ENDE", row, count));
}

void TstDatFile::crLfAcrossBlocks()
{
    // Lines whose CR LF or LF falls on the device reader's block boundary (256 KiB).
    for (int length : {256 * 1024 - 1, 256 * 1024 - 2, 256 * 1024, 256 * 1024 + 1}) {
        // With a block of N bytes, length N - 1 puts the CR last in the first block and the LF
        // first in the second. N - 2 ends the pair exactly with the block, N starts the second
        // block with it, and N + 1 moves one more "a" across.
        QByteArray text = QByteArray(length, 'a') + "\r\nb\r\n";
        QBuffer buffer(&text);
        buffer.open(QIODevice::ReadOnly);
        TDeviceLineReader reader(buffer);
        std::string_view line;
        QVERIFY(reader.ReadLine(line));
        // A CR left on the line when the pair is split would make it one character too long.
        QCOMPARE(line.size(), std::size_t(length));
        QCOMPARE(line.back(), 'a');
        QVERIFY(reader.ReadLine(line));
        QCOMPARE(std::string(line), std::string("b"));
        QVERIFY(!reader.ReadLine(line));
    }
}

void TstDatFile::thousandTabs()
{
    QByteArray text = "DATEN\n" + QByteArray(1000, '\t') + "\n";
    TBufferLineReader reader(Bytes(text));
    TParam param;
    ReadFileHeader(reader, param);
    TChartData row;
    int count = 0;
    QVERIFY(ReadDataRow(reader, '\t', "ENDE", row, count));
    // Each of the 1000 tabs closes an empty field and nothing follows the last one, so the count
    // is 1000, not 1001. Fields beyond the sixth column are counted but not stored.
    QCOMPARE(count, 1000);
    QCOMPARE(RowDump(row, count), QStringLiteral("1000:|||||"));
}

void TstDatFile::binaryGarbage()
{
    // Random bytes, with and without a "DATEN" in between: the reader goes through to the
    // end, every row it hands out has its six texts, nothing more.
    QRandomGenerator random(604);
    for (int round = 0; round < 4; ++round) {
        QByteArray text(512 * 1024, Qt::Uninitialized);
        for (char& c : text)
            c = char(random.bounded(256));
        // The LF on either side makes DATEN a line of its own whatever random bytes surround it.
        if (round % 2)
            text.insert(1000, "\nDATEN\n");
        QBuffer buffer(&text);
        buffer.open(QIODevice::ReadOnly);
        TDeviceLineReader reader(buffer);
        TParam param;
        ReadFileHeader(reader, param);
        TChartData row;
        int count = 0;
        qsizetype rows = 0;
        while (ReadDataRow(reader, '\t', "ENDE", row, count)) {
            QVERIFY(count >= 0);
            ++rows;
        }
        // Reading must have gone on to the end of the device, also in the rounds without DATEN,
        // where the header loop consumes everything.
        QVERIFY(buffer.atEnd());
        if (round % 2)
            QVERIFY(rows > 0);
        else
            QCOMPARE(rows, 0);
    }
}

// The complete lines before the failure count and no exception comes out of ReadFileHeader(). The
// torn "KAPAZ" has no separator and sets nothing.
void TstDatFile::readFailureInHeaderIsSilent()
{
    TFailingDevice device("TESTNAME = halb\r\nZELLEN = 3\r\nKAPAZ");
    TDeviceLineReader reader(device, QStringLiteral("x.dat"));
    TParam param;
    ReadFileHeader(reader, param);
    QCOMPARE(param.Testname, QStringLiteral("halb"));
    QCOMPARE(param.Zellen, uint8_t(3));
}

// In the data a failure must be told apart from the end of the file: if ReadDataRow() returned
// false here, a loop over the rows would take the broken file for a complete one. The row read
// before the failure is still delivered.
void TstDatFile::readFailureInDataThrows()
{
    TFailingDevice device("DATEN\r\n1\t2\r\n");
    TDeviceLineReader reader(device, QStringLiteral("x.dat"));
    TParam param;
    ReadFileHeader(reader, param);
    TChartData row;
    int count = 0;
    QVERIFY(ReadDataRow(reader, '\t', "ENDE", row, count));
    try {
        ReadDataRow(reader, '\t', "ENDE", row, count);
        QFAIL("no error");
    } catch (const TUserError& e) {
        // The name comes from the reader's constructor, so the message tells the user which file
        // failed.
        QVERIFY(QString::fromUtf8(e.what()).contains("x.dat"));
    }
}

QTEST_GUILESS_MAIN(TstDatFile)
#include "tst_datfile.moc"
