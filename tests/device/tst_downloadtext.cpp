// The download without a window: decoding, progress positions, the measurement text and
// the proposed file name.
#include "core/numberformat.h"
#include "core/tables.h"
#include "device/downloadtext.h"
#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QtTest>

namespace {

// Four bytes for each record, voltage before current, each word with its low byte first: {1200,
// 500} becomes B0 04 F4 01.
QByteArray RecordBytes(const QList<QPair<int, int>>& records)
{
    QByteArray bytes;
    for (const auto& [u, i] : records) {
        bytes += char(u & 0xFF);
        bytes += char((u >> 8) & 0xFF);
        bytes += char(i & 0xFF);
        bytes += char((i >> 8) & 0xFF);
    }
    return bytes;
}

// The store is zeroed first, so the slots behind the given records read as 0/0, which the text
// builder leaves out.
TRecordStore StoreOf(const QList<QPair<int, int>>& records)
{
    TRecordStore store = ZeroedRecordStore();
    FillRecordStore(store, RecordBytes(records));
    return store;
}

// A complete header that the tests copy and change in single fields. Voltages are in mV, currents
// in mA, powers in W and the capacity in steps of 10 mAh; type 2 prints as NiMH and mode 1 as
// constant current.
TDownloadHeader SampleHeader()
{
    TDownloadHeader h;
    h.Block.Kapazitaet = 200; // 2000 mAh
    h.Block.Entladespannung = 4000;
    h.Block.Strom = 1000;
    h.Block.MaxStrom = 2500;
    h.Block.Widerstand = 10;
    h.Block.Leistung = 12;
    h.Block.MaxLeistung = 20;
    h.Block.Batterietyp = 2;
    h.Block.Zellen = 4;
    h.Block.Testmodus = 1;
    h.Nennspannung = 4800;
    h.TestName = QStringLiteral("Akku1");
    return h;
}

// The lines after "DATEN" up to, not including, "ENDE".
QStringList DataRows(const QStringList& lines)
{
    const qsizetype from = lines.indexOf(QStringLiteral("DATEN"));
    const qsizetype to = lines.lastIndexOf(QStringLiteral("ENDE"));
    // Without a proper data section a marker comes back that matches no expected row, so the
    // comparison fails with a readable text instead of an empty list.
    if (from < 0 || to < from)
        return {QStringLiteral("<no data section>")};
    return lines.mid(from + 1, to - from - 1);
}

// The lines between the end-voltage line and "# Testdaten".
QStringList ModeLines(const QStringList& lines)
{
    // The number of mode lines varies with the mode, so they are cut out between two lines that
    // surround them in every text.
    qsizetype from = -1;
    for (qsizetype i = 0; i < lines.size(); ++i)
        if (lines[i].startsWith(QStringLiteral("ENTLADESPANNUNG = ")))
            from = i;
    const qsizetype to = lines.indexOf(QStringLiteral("# Testdaten"));
    return lines.mid(from + 1, to - from - 1);
}

// Joins the columns as they stand in the file, with tabs between them.
QString Row(const QStringList& fields)
{
    return fields.join(QLatin1Char('\t'));
}

} // namespace

// Nearly all tests go the same way: header and record store into BuildDownloadText, then a look at
// part of the lines. The others check the small helpers for decoding, progress, file names and
// file bytes.
class TestDownloadText : public QObject {
    Q_OBJECT
private slots:
    void workedExample();
    void wholeTextForAKnownBlock();
    void noRecords();
    void recordWithOnlyAVoltageWord();
    void recordsLeftOutOrKept_data();
    void recordsLeftOutOrKept();
    void countAboveTheStore();
    void noteSaysWhatArrived_data();
    void noteSaysWhatArrived();
    void unknownTypeAndMode();
    void batteryTypeNames_data();
    void batteryTypeNames();
    void modeLines_data();
    void modeLines();
    void controlCharactersInTheNameStayOnOneLine();
    void fullStoreMatchesTheSharedFormat_data();
    void fullStoreMatchesTheSharedFormat();
    void decodeCountAndInterval_data();
    void decodeCountAndInterval();
    void progressPositions_data();
    void progressPositions();
    void proposedFileName_data();
    void proposedFileName();
    void datSuffix_data();
    void datSuffix();
    void fileBytesEndEveryLineWithCrLf();
};

void TestDownloadText::workedExample()
{
    const TRecordStore store = StoreOf({{1200, 500}, {0xFFFF, 0xFFFF}, {1190, 500}, {0, 0}, {1180, 520}});
    const QStringList lines = BuildDownloadText(SampleHeader(), 5, 10, store);
    // The row for 0 s repeats the first record with empty sums; a record at position k then stands
    // at k * 10 s. Record 1 adds 10/3600 * 0.5 = 0.00139 Ah and, at 1.2 V, 0.00167 Wh. Records 2
    // and 4 are left out but keep their time, so the rows jump from 10 to 30 and 50 s. The sums
    // are kept unrounded: the end is 0.00422 Ah and 0.00502 Wh.
    const QStringList expected{
        QStringLiteral("0\t1.200\t0.500\t0.600\t0.000\t0.000"),
        QStringLiteral("10\t1.200\t0.500\t0.600\t0.001\t0.002"),
        QStringLiteral("30\t1.190\t0.500\t0.595\t0.003\t0.003"),
        QStringLiteral("50\t1.180\t0.520\t0.614\t0.004\t0.005"),
    };
    QCOMPARE(DataRows(lines), expected);
    QCOMPARE(lines.last(), QStringLiteral("ENDE"));
}

void TestDownloadText::wholeTextForAKnownBlock()
{
    TDownloadHeader h = SampleHeader();
    h.Block.Kapazitaet = 123; // 1230 mAh
    const QStringList lines = BuildDownloadText(h, 1, 5, StoreOf({{5000, 1000}}));
    // Fixes the order of all lines; other tests pick lines by their index and rely on it. One
    // record gives two data rows: 5 s at 1 A are 0.00139 Ah, and at 5 V 0.00694 Wh.
    const QStringList expected{
        QStringLiteral("# Testparameter"),
        QStringLiteral("TESTNAME = Akku1"),
        QStringLiteral("BATTERIETYP = NiMH"),
        QStringLiteral("KAPAZITAET = 1.230Ah"),
        QStringLiteral("ZELLEN = 4"),
        QStringLiteral("NOMINALSPANNUNG = 4.800V"),
        QStringLiteral("ENTLADESPANNUNG = 4.000V"),
        QStringLiteral("TESTMODUS = konstanter Strom"),
        QStringLiteral("STROM = 1.000A"),
        QStringLiteral("MAX. LEISTUNG = 20W"),
        QStringLiteral("# Testdaten"),
        QStringLiteral("# t/s\tU/V\tI/A\tP/W\tC/Ah\tE/Wh"),
        QStringLiteral("DATEN"),
        QStringLiteral("0\t5.000\t1.000\t5.000\t0.000\t0.000"),
        QStringLiteral("5\t5.000\t1.000\t5.000\t0.001\t0.007"),
        QStringLiteral("ENDE"),
    };
    QCOMPARE(lines, expected);
}

void TestDownloadText::noRecords()
{
    const QStringList lines = BuildDownloadText(SampleHeader(), 0, 0, ZeroedRecordStore());
    // Even without records there is one row for 0 s, taken from the first slot of the store, which
    // is zero here.
    QCOMPARE(DataRows(lines), QStringList{QStringLiteral("0\t0.000\t0.000\t0.000\t0.000\t0.000")});
    // The end of the text is DATEN, the single row and ENDE, hence the third line from the end.
    QCOMPARE(lines.at(lines.size() - 3), QStringLiteral("DATEN"));
    QCOMPARE(lines.first(), QStringLiteral("# Testparameter"));
    // Stale bytes beyond the announced count never reach the text.
    const QStringList ignored = BuildDownloadText(SampleHeader(), 0, 10, StoreOf({{1200, 500}, {1100, 500}}));
    QCOMPARE(DataRows(ignored), QStringList{QStringLiteral("0\t1.200\t0.500\t0.600\t0.000\t0.000")});
}

void TestDownloadText::recordWithOnlyAVoltageWord()
{
    // Two records announced; the second one breaks off after its voltage word.
    TRecordStore store = ZeroedRecordStore();
    // Two records have 8 bytes; the first 6 hold all of record 1 and the voltage word of record 2.
    // The 0x7777 that is cut off would show if it were used.
    FillRecordStore(store, RecordBytes({{1200, 500}, {1150, 0x7777}}).left(6));
    QCOMPARE(store[1].U, uint16_t(1150));
    QCOMPARE(store[1].I, uint16_t(0));
    const QStringList rows = DataRows(BuildDownloadText(SampleHeader(), 2, 10, store));
    QCOMPARE(rows.size(), 3);
    // A current of 0 with a voltage is still a record, so it gets its row. It adds nothing, and
    // the sums stay at those of the first record.
    QCOMPARE(rows.last(), QStringLiteral("20\t1.150\t0.000\t0.000\t0.001\t0.002"));

    // Half a voltage word: the low byte alone.
    TRecordStore half = ZeroedRecordStore();
    // 0x1234 is sent as 34 12, so one byte gives 0x34 and the high byte stays zero from the empty
    // store.
    FillRecordStore(half, RecordBytes({{0x1234, 0x5678}}).left(1));
    QCOMPARE(half[0].U, uint16_t(0x34));
    QCOMPARE(half[0].I, uint16_t(0));
}

void TestDownloadText::recordsLeftOutOrKept_data()
{
    QTest::addColumn<int>("u");
    QTest::addColumn<int>("i");
    QTest::addColumn<QString>("row"); // empty: left out

    QTest::newRow("both FFFF") << 0xFFFF << 0xFFFF << QString();
    QTest::newRow("both zero") << 0 << 0 << QString();
    // A record is dropped only when both words are FFFF or both are zero; one such word alone is a
    // value. Here 500 mA still add charge (0.00278 + 0.00139 = 0.00417 Ah) but no energy.
    QTest::newRow("voltage zero") << 0 << 500 << QStringLiteral("20\t0.000\t0.500\t0.000\t0.004\t0.003");
    QTest::newRow("current zero") << 1000 << 0 << QStringLiteral("20\t1.000\t0.000\t0.000\t0.003\t0.003");
    // 65.535 V at 0.1 A is 6.5535 W, printed as 6.554. The energy grows from 0.00278 by 0.01820 to
    // 0.02098 Wh.
    QTest::newRow("voltage FFFF") << 0xFFFF << 100 << QStringLiteral("20\t65.535\t0.100\t6.554\t0.003\t0.021");
    QTest::newRow("current FFFF") << 1000 << 0xFFFF << QStringLiteral("20\t1.000\t65.535\t65.535\t0.185\t0.185");
}

void TestDownloadText::recordsLeftOutOrKept()
{
    QFETCH(int, u);
    QFETCH(int, i);
    QFETCH(QString, row);
    // Record 1 (1000 mV, 1000 mA) then the record under test at position 2, then a third.
    const TRecordStore store = StoreOf({{1000, 1000}, {u, i}, {1000, 1000}});
    const QStringList rows = DataRows(BuildDownloadText(SampleHeader(), 3, 10, store));
    if (row.isEmpty()) {
        // Rows for 0, 10 and 30 s; the one for 20 s is missing.
        QCOMPARE(rows.size(), 3);
        // The next record keeps its own position, and the sums skip the left-out one.
        QCOMPARE(rows.last(), QStringLiteral("30\t1.000\t1.000\t1.000\t0.006\t0.006"));
    } else {
        QCOMPARE(rows.size(), 4);
        // Index 0 is the row for 0 s and index 1 the first record, so the record under test stands
        // at index 2.
        QCOMPARE(rows.at(2), row);
        QVERIFY(rows.last().startsWith(QStringLiteral("30\t")));
    }
}

void TestDownloadText::countAboveTheStore()
{
    // The count is capped at the 16384 slots of the store. 16384 itself passes unchanged, and so
    // do smaller counts.
    QCOMPARE(RecordsToRead(20000), MaxStoredRecords);
    QCOMPARE(RecordsToRead(65535), MaxStoredRecords);
    QCOMPARE(RecordsToRead(16384), 16384u);
    QCOMPARE(RecordsToRead(99), 99u);

    // More bytes than the store holds: they are dropped, the store keeps its size.
    TRecordStore store = ZeroedRecordStore();
    QByteArray bytes;
    for (int r = 0; r < 20000; ++r)
        bytes += RecordBytes({{1000 + r % 1000, 100}});
    FillRecordStore(store, bytes);
    QCOMPARE(store.size(), size_t(MaxStoredRecords));
    // The last slot has index 16383 and keeps the record of that index: 1000 + 383 = 1383. The
    // records after it must not wrap round and overwrite earlier ones.
    QCOMPARE(store.back().U, uint16_t(1000 + 16383 % 1000));

    const QStringList lines = BuildDownloadText(SampleHeader(), 20000, 2, store);
    const QStringList rows = DataRows(lines);
    // One row for each slot plus the one for 0 s. The last time is 16384 * 2 = 32768 s, which no
    // longer fits a signed 16-bit number.
    QCOMPARE(rows.size(), int(MaxStoredRecords) + 1);
    QVERIFY(rows.last().startsWith(QStringLiteral("32768\t")));
    // The header tells the reader that records are missing, as a comment before the data.
    const QString note = TruncationComment(20000);
    QVERIFY(note.startsWith(QStringLiteral("# ")));
    QVERIFY(note.contains(QStringLiteral("20000")));
    QVERIFY(note.contains(QStringLiteral("16384")));
    QVERIFY(lines.indexOf(note) > 0);
    QVERIFY(lines.indexOf(note) < lines.indexOf(QStringLiteral("DATEN")));
    for (const QChar c : note)
        QVERIFY2(c.unicode() < 0x80, "header comments stay ASCII");
    // A count that fits carries no such line.
    QVERIFY(TruncationComment(16384).isEmpty());
    // The same store with a count of exactly 16384: the limit itself is not yet a loss.
    const QStringList fits = BuildDownloadText(SampleHeader(), 16384, 2, store);
    for (const QString& line : fits.mid(0, fits.indexOf(QStringLiteral("DATEN"))))
        QVERIFY(!line.startsWith(QStringLiteral("# Hinweis")));

    // A store smaller than the count (a caller's mistake) is never read past its end.
    const TRecordStore small(3);
    // Only the row for 0 s comes out, although a thousand records were announced.
    QCOMPARE(DataRows(BuildDownloadText(SampleHeader(), 1000, 1, small)).size(), 1);
}

void TestDownloadText::noteSaysWhatArrived_data()
{
    QTest::addColumn<int>("announced");
    QTest::addColumn<int>("arrived"); // -1: not given (all that were asked for)
    QTest::addColumn<QString>("note");
    // The missing ones are counted from the announced number: 20000 - 16384 = 3616.
    const QString beyond = QStringLiteral("# Hinweis: Der LT604 meldete 20000 Messwerte; gelesen wurden nur die ersten "
                                          "16384, die uebrigen 3616 fehlen in dieser Datei.");
    QTest::newRow("complete") << 500 << -1 << QString();
    QTest::newRow("complete, count given") << 500 << 500 << QString();
    QTest::newRow("nothing announced") << 0 << 0 << QString();
    // Surplus bytes are no loss, so there is no note.
    QTest::newRow("more bytes than announced") << 500 << 600 << QString();
    QTest::newRow("beyond the store, all read") << 20000 << -1 << beyond;
    QTest::newRow("beyond the store, store full") << 20000 << 16384 << beyond;
    QTest::newRow("fewer arrived")
        << 500 << 100
        << "# Hinweis: Der LT604 meldete 500 Messwerte; vollstaendig angekommen sind nur 100, die uebrigen 400 "
           "fehlen in dieser Datei.";
    QTest::newRow("none arrived") << 500 << 0
                                  << "# Hinweis: Der LT604 meldete 500 Messwerte; keiner davon kam an, alle 500 "
                                     "fehlen in dieser Datei.";
    // A single record needs its own German sentence, and so does a single missing one in the next
    // row.
    QTest::newRow("one announced, none arrived")
        << 1 << 0 << "# Hinweis: Der LT604 meldete 1 Messwert; er kam nicht an und fehlt in dieser Datei.";
    QTest::newRow("one of two arrived") << 2 << 1
                                        << "# Hinweis: Der LT604 meldete 2 Messwerte; vollstaendig angekommen ist nur "
                                           "1, der uebrige fehlt in dieser Datei.";
    // Both limits apply here. The missing records are again counted from the announced number,
    // 20000 - 100 = 19900, not from the 16384 that could be read.
    QTest::newRow("beyond the store, fewer arrived")
        << 20000 << 100
        << "# Hinweis: Der LT604 meldete 20000 Messwerte; gelesen werden konnten hoechstens die ersten 16384; "
           "vollstaendig angekommen sind nur 100, die uebrigen 19900 fehlen in dieser Datei.";
    QTest::newRow("beyond the store, none arrived")
        << 65535 << 0
        << "# Hinweis: Der LT604 meldete 65535 Messwerte; gelesen werden konnten hoechstens die ersten 16384; "
           "keiner davon kam an, alle 65535 fehlen in dieser Datei.";
}

void TestDownloadText::noteSaysWhatArrived()
{
    QFETCH(int, announced);
    QFETCH(int, arrived);
    QFETCH(QString, note);
    // -1 becomes "not given" before any cast; as an unsigned number it would be a huge count.
    const std::optional<uint32_t> got = arrived < 0 ? std::nullopt : std::optional<uint32_t>(uint32_t(arrived));
    QCOMPARE(TruncationComment(uint32_t(announced), got), note);
    for (const QChar c : note)
        QVERIFY2(c.unicode() < 0x80, "header comments stay ASCII");

    // The records that did arrive, the rest of the store zero as after a short read.
    QList<QPair<int, int>> records;
    // Makes as many records as the store would really receive: 600 arrived of 500 announced give
    // 500, and 20000 announced without a count give 16384.
    for (int r = 0; r < qMin(arrived < 0 ? announced : arrived, int(RecordsToRead(uint32_t(announced)))); ++r)
        records << qMakePair(1200, 500);
    const TRecordStore store = StoreOf(records);
    const QStringList lines = BuildDownloadText(SampleHeader(), uint32_t(announced), 10, store, got);
    const qsizetype daten = lines.indexOf(QStringLiteral("DATEN"));
    QStringList notes;
    for (const QString& line : lines.mid(0, daten))
        if (line.startsWith(QStringLiteral("# Hinweis")))
            notes << line;
    // The note stands in the header exactly once, or not at all when nothing is missing.
    QCOMPARE(notes, note.isEmpty() ? QStringList() : QStringList{note});
    // The slots that received nothing are 0/0 and leave no rows: 100 of 500 records give 101 rows.
    QCOMPARE(DataRows(lines).size(), 1 + records.size());
    // Not giving the count is the same as giving all that were asked for.
    if (arrived < 0 || uint32_t(arrived) >= RecordsToRead(uint32_t(announced)))
        QCOMPARE(lines, BuildDownloadText(SampleHeader(), uint32_t(announced), 10, store));
}

void TestDownloadText::unknownTypeAndMode()
{
    TDownloadHeader h = SampleHeader();
    h.Block.Batterietyp = 12;
    h.Block.Testmodus = 7;
    const QStringList lines = BuildDownloadText(h, 0, 0, ZeroedRecordStore());
    // An unknown type keeps its line with an empty value, so the lines after it do not move.
    QVERIFY(lines.contains(QStringLiteral("BATTERIETYP = ")));
    const qsizetype end = lines.indexOf(QStringLiteral("ENTLADESPANNUNG = 4.000V"));
    QVERIFY(end > 0);
    // An unknown mode adds no line at all; the end voltage is followed directly by the data
    // heading.
    QCOMPARE(lines.at(end + 1), QStringLiteral("# Testdaten"));
}

void TestDownloadText::batteryTypeNames_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("name");
    // The position in this list is the number that the device block holds, so the order must not
    // change.
    const char* names[] = {"User",    "NiCd", "NiMH",     "LiIon",      "LiPo",
                           "LiFePo4", "Pb",   "Alkaline", "Zink-Kohle", "Netzteil"};
    for (int i = 0; i < 10; ++i)
        QTest::addRow("%d", i) << i << QString::fromLatin1(names[i]);
    // The first number behind the ten names; the next row tries the largest value of the byte.
    // Both have to give an empty name, not a read behind the table.
    QTest::newRow("10") << 10 << QString();
    QTest::newRow("255") << 255 << QString();
}

void TestDownloadText::batteryTypeNames()
{
    QFETCH(int, index);
    QFETCH(QString, name);
    TDownloadHeader h = SampleHeader();
    h.Block.Batterietyp = uint8_t(index);
    const QStringList lines = BuildDownloadText(h, 0, 0, ZeroedRecordStore());
    // The type stands in the third line, as wholeTextForAKnownBlock shows.
    QCOMPARE(lines.at(2), QStringLiteral("BATTERIETYP = ") + name);
}

void TestDownloadText::modeLines_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QStringList>("expected");
    // Strom 1234 mA, MaxStrom 2500 mA, Leistung 12 W, MaxLeistung 20 W, Widerstand 10 ohm.
    QTest::newRow("0") << 0 << QStringList{QStringLiteral("TESTMODUS = ------")};
    QTest::newRow("1") << 1
                       << QStringList{QStringLiteral("TESTMODUS = konstanter Strom"), QStringLiteral("STROM = 1.234A"),
                                      QStringLiteral("MAX. LEISTUNG = 20W")};
    QTest::newRow("2") << 2
                       << QStringList{QStringLiteral("TESTMODUS = konstante Leistung"),
                                      QStringLiteral("LEISTUNG = 12W"), QStringLiteral("MAX. STROM = 2.500A")};
    // The only mode with both limits, and the resistance is printed without a unit.
    QTest::newRow("3") << 3
                       << QStringList{QStringLiteral("TESTMODUS = konstanter Widerstand"),
                                      QStringLiteral("WIDERSTAND = 10"), QStringLiteral("MAX. LEISTUNG = 20W"),
                                      QStringLiteral("MAX. STROM = 2.500A")};
    QTest::newRow("4") << 4
                       << QStringList{QStringLiteral("TESTMODUS = Belastungstest"), QStringLiteral("STROM = 1.234A"),
                                      QStringLiteral("MAX. LEISTUNG = 20W")};
    QTest::newRow("5") << 5 << QStringList{QStringLiteral("TESTMODUS = elektronische Last")};
    // From 6 on the modes are unknown and give no lines, unlike mode 0, which has a line of
    // dashes.
    QTest::newRow("6") << 6 << QStringList{};
    QTest::newRow("7") << 7 << QStringList{};
    QTest::newRow("255") << 255 << QStringList{};
}

void TestDownloadText::modeLines()
{
    QFETCH(int, mode);
    QFETCH(QStringList, expected);
    TDownloadHeader h = SampleHeader();
    h.Block.Testmodus = uint8_t(mode);
    // Differs from the 1000 of the sample header, so all three decimals of the current are seen.
    h.Block.Strom = 1234;
    QCOMPARE(ModeLines(BuildDownloadText(h, 0, 0, ZeroedRecordStore())), expected);
}

void TestDownloadText::controlCharactersInTheNameStayOnOneLine()
{
    TDownloadHeader h = SampleHeader();
    // Written as it is, this name would put a line "DATEN" into the header, and a reader would
    // take it for the start of the data.
    h.TestName = QStringLiteral("A\r\nDATEN\nÄ");
    const QStringList lines = BuildDownloadText(h, 0, 0, ZeroedRecordStore());
    // Each control character becomes one blank, so CR LF gives two. The umlaut stays.
    QCOMPARE(lines.at(1), QStringLiteral("TESTNAME = A  DATEN Ä"));
    QCOMPARE(lines.count(QStringLiteral("DATEN")), 1);
    for (const QString& line : lines)
        QVERIFY(!line.contains(QLatin1Char('\n')) && !line.contains(QLatin1Char('\r')));
}

void TestDownloadText::fullStoreMatchesTheSharedFormat_data()
{
    QTest::addColumn<int>("interval");
    QTest::addColumn<quint32>("seed");
    QTest::newRow("1 s") << 1 << 1u;
    QTest::newRow("7 s") << 7 << 2u;
    QTest::newRow("36 s") << 36 << 3u; // 36/3600 makes many exact halves
    // The largest interval that fits the byte passed to the builder.
    QTest::newRow("255 s") << 255 << 4u;
}

void TestDownloadText::fullStoreMatchesTheSharedFormat()
{
    // A whole store of mixed values, checked against a plain evaluation with Fixed3 for
    // every number: the text builder's quick number path must give the same texts.
    QFETCH(int, interval);
    QFETCH(quint32, seed);
    // The seed is fixed for each row, so a failing store can be produced again.
    QRandomGenerator rng(seed);
    TRecordStore store = ZeroedRecordStore();
    for (TStoredRecord& r : store) {
        // The mix covers the whole 16-bit range, multiples of 5 that often end exactly on half a
        // digit, both kinds of record that are left out, and ordinary cell voltages from 1.000 to
        // 4.999 V with currents up to 200 mA.
        switch (rng.bounded(6)) {
        case 0:
            r = {uint16_t(rng.bounded(65536)), uint16_t(rng.bounded(65536))};
            break;
        case 1:
            r = {uint16_t(rng.bounded(200) * 5), uint16_t(rng.bounded(200) * 5)};
            break;
        case 2:
            r = {0xFFFF, 0xFFFF};
            break;
        case 3:
            r = {0, 0};
            break;
        default:
            r = {uint16_t(1000 + rng.bounded(4000)), uint16_t(rng.bounded(5) * 50)};
            break;
        }
    }
    const QStringList rows = DataRows(BuildDownloadText(SampleHeader(), MaxStoredRecords, uint8_t(interval), store));

    QStringList expected;
    auto line = [](uint32_t t, const TStoredRecord& r, long double P, long double C, long double E) {
        return Row({QString::number(t), Fixed3(r.U / 1000.0L), Fixed3(r.I / 1000.0L), Fixed3(P), Fixed3(C), Fixed3(E)});
    };
    // The product is taken in 32 unsigned bits: 65535 * 65535 = 4294836225 just fits, while a
    // signed int would overflow.
    expected << line(0, store[0], (long double)(uint32_t(store[0].U) * store[0].I) / 1000000.0L, 0.0L, 0.0L);
    long double C = 0, E = 0;
    for (uint32_t i = 1; i <= MaxStoredRecords; ++i) {
        const TStoredRecord& r = store[i - 1];
        // The same rule as in recordsLeftOutOrKept. The loop counter still moves on, so later rows
        // keep their time.
        if ((r.U == 0xFFFF && r.I == 0xFFFF) || (r.U == 0 && r.I == 0))
            continue;
        const long double P = (long double)(uint32_t(r.U) * r.I) / 1000000.0L;
        // The sums stay in long double and are never rounded between records. Keep the order of
        // the operations: another grouping can round differently and tip a value that lies on half
        // a digit.
        C = ((long double)interval / 3600.0L) * r.I / 1000.0L + C;
        E = ((long double)interval / 3600.0L) * r.I * r.U / 1000000.0L + E;
        expected << line(i * uint32_t(interval), r, P, C, E);
    }
    // The sizes are compared first, because the loop below indexes both lists with the same
    // number.
    QCOMPARE(rows.size(), expected.size());
    for (qsizetype k = 0; k < rows.size(); ++k)
        if (rows[k] != expected[k])
            QFAIL(qPrintable(QStringLiteral("row %1: %2 != %3").arg(k).arg(rows[k], expected[k])));
}

void TestDownloadText::decodeCountAndInterval_data()
{
    QTest::addColumn<QByteArray>("count");
    QTest::addColumn<QByteArray>("interval");
    QTest::addColumn<int>("n");
    QTest::addColumn<int>("seconds");
    QTest::newRow("nothing") << QByteArray() << QByteArray() << 0 << 0;
    // The length is given because the text contains a zero byte, where QByteArray would otherwise
    // stop. FA 00 is 250 with the low byte first.
    QTest::newRow("250, 10 s") << QByteArray("\xFA\x00", 2) << QByteArray("\x0A") << 250 << 10;
    QTest::newRow("low byte first") << QByteArray("\x00\x40", 2) << QByteArray("\xFF") << 16384 << 255;
    QTest::newRow("65535") << QByteArray("\xFF\xFF") << QByteArray("\x01") << 65535 << 1;
    // A count that breaks off after one byte is taken as its low byte, and a missing interval as
    // 0.
    QTest::newRow("one count byte") << QByteArray("\x05") << QByteArray() << 5 << 0;
}

void TestDownloadText::decodeCountAndInterval()
{
    QFETCH(QByteArray, count);
    QFETCH(QByteArray, interval);
    QFETCH(int, n);
    QFETCH(int, seconds);
    QCOMPARE(int(DecodeRecordCount(count)), n);
    QCOMPARE(int(DecodeStorageInterval(interval)), seconds);
}

void TestDownloadText::progressPositions_data()
{
    QTest::addColumn<quint32>("records");
    QTest::addColumn<QList<int>>("positions");
    // One position for each full hundred of records, so fewer than 100 give none.
    QTest::newRow("0") << 0u << QList<int>{};
    QTest::newRow("99") << 99u << QList<int>{};
    QTest::newRow("100") << 100u << QList<int>{100};
    QTest::newRow("199") << 199u << QList<int>{100};
    // Two full hundreds give 50 and 100; the remaining 50 records have no step of their own, and
    // the last step is still 100.
    QTest::newRow("250") << 250u << QList<int>{50, 100};
    QTest::newRow("300") << 300u << QList<int>{33, 67, 100};
    // Eight steps of 12.5 percent: 12.5 becomes 13 and 37.5 becomes 38.
    QTest::newRow("800 (halves up)") << 800u << QList<int>{13, 25, 38, 50, 63, 75, 88, 100};
}

void TestDownloadText::progressPositions()
{
    QFETCH(quint32, records);
    QFETCH(QList<int>, positions);
    QCOMPARE(DownloadProgressPositions(records), positions);
}

void TestDownloadText::proposedFileName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("proposal");
    QTest::newRow("plain") << QStringLiteral("Akku1") << QStringLiteral("20240315_Akku1");
    QTest::newRow("empty") << QString() << QStringLiteral("20240315_");
    QTest::newRow("umlauts and blanks") << QStringLiteral("Zelle Ä ü 3") << QStringLiteral("20240315_Zelle Ä ü 3");
    // Both slashes become underscores, and so does the leading dot. The dots further in may stay,
    // since without a separator ".." is no longer a folder.
    QTest::newRow("parent folder") << QStringLiteral("../../etc/passwd") << QStringLiteral("20240315__._.._etc_passwd");
    QTest::newRow("backslash and drive") << QStringLiteral("C:\\x\\y") << QStringLiteral("20240315_C__x_y");
    QTest::newRow("leading dot") << QStringLiteral(".hidden") << QStringLiteral("20240315__hidden");
    QTest::newRow("inner dots stay") << QStringLiteral("a.b..c") << QStringLiteral("20240315_a.b..c");
    // Besides tab and line ends, DEL (7F) and the second range of control characters (here 85) are
    // replaced, one underscore for each.
    QTest::newRow("controls") << QStringLiteral("a\tb\nc\rd") + QChar(0x7F) + QChar(0x85)
                              << QStringLiteral("20240315_a_b_c_d__");
    QTest::newRow("reserved") << QStringLiteral("a*b?c\"d<e>f|g") << QStringLiteral("20240315_a_b_c_d_e_f_g");
    // U+202E makes the text after it display from right to left, so the name would appear with a
    // different ending than it has.
    QTest::newRow("direction override") << QStringLiteral("x") + QChar(0x202E) + QStringLiteral("tad.exe")
                                        << QStringLiteral("20240315_x_tad.exe");
    // The battery sign takes two UTF-16 units and is kept whole. Half of such a pair is no
    // character and cannot be encoded in a file name, so it is replaced.
    QTest::newRow("pair kept, lone surrogate not")
        << QStringLiteral("a") + QString::fromUcs4(U"\U0001F50B") + QChar(0xD800)
        << QStringLiteral("20240315_a") + QString::fromUcs4(U"\U0001F50B") + QStringLiteral("_");
}

void TestDownloadText::proposedFileName()
{
    QFETCH(QString, name);
    QFETCH(QString, proposal);
    const QString result = ProposedFileName(QDate(2024, 3, 15), name);
    QCOMPARE(result, proposal);
    // Whatever the name, the proposal is one file directly inside the data folder.
    const QString path = QDir(QStringLiteral("/data/dat")).filePath(result);
    // A separator that slipped through would move the file into another folder and change this
    // path.
    QCOMPARE(QFileInfo(path).absolutePath(), QStringLiteral("/data/dat"));
    // cleanPath resolves "." and ".." and double slashes; an unchanged result means that the name
    // contains none of them as a path part.
    QCOMPARE(QDir::cleanPath(path), path);
    // What the save dialog gets: the same with ".dat", also when the name has a "." of its own.
    const QString withSuffix = ProposedDatFileName(QDate(2024, 3, 15), name);
    QCOMPARE(withSuffix, proposal + QStringLiteral(".dat"));
    QCOMPARE(QFileInfo(withSuffix).suffix(), QStringLiteral("dat"));
}

void TestDownloadText::datSuffix_data()
{
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("saved");
    // The ".1" belongs to the name, so ".dat" is added behind it and replaces nothing.
    QTest::newRow("dot in the name") << "/d/20240315_Akku.1"
                                     << "/d/20240315_Akku.1.dat";
    QTest::newRow("has it") << "/d/20240315_Akku.dat"
                            << "/d/20240315_Akku.dat";
    // The ending counts in any case and is left as the user typed it.
    QTest::newRow("capitals") << "/d/MESSUNG.DAT"
                              << "/d/MESSUNG.DAT";
    QTest::newRow("other extension") << "/d/messung.txt"
                                     << "/d/messung.txt.dat";
    QTest::newRow("no dot") << "/d/messung"
                            << "/d/messung.dat";
    QTest::newRow("dat inside the name") << "/d/x.dat.1"
                                         << "/d/x.dat.1.dat";
    // The final dot is kept as part of the name, hence two dots.
    QTest::newRow("trailing dot") << "/d/Akku."
                                  << "/d/Akku..dat";
}

void TestDownloadText::datSuffix()
{
    QFETCH(QString, chosen);
    QFETCH(QString, saved);
    QCOMPARE(WithDatSuffix(chosen), saved);
    // Checks the table as well: each expected name really ends in "dat", as QFileInfo sees it.
    QCOMPARE(QFileInfo(saved).suffix().toLower(), QStringLiteral("dat"));
}

void TestDownloadText::fileBytesEndEveryLineWithCrLf()
{
    const QStringList lines{QStringLiteral("TESTNAME = Größe"), QStringLiteral("DATEN"), QStringLiteral("ENDE")};
    // The text is UTF-8, two bytes each for ö and ß. The literal is split before the "e", because
    // the compiler would otherwise read it as another digit of the escape \x9F. The last line gets
    // its CR LF too.
    QCOMPARE(MeasurementFileBytes(lines), QByteArray("TESTNAME = Gr\xC3\xB6\xC3\x9F"
                                                     "e\r\nDATEN\r\nENDE\r\n"));
    // Without lines there are no bytes, not even a line end.
    QCOMPARE(MeasurementFileBytes({}), QByteArray());
}

QTEST_GUILESS_MAIN(TestDownloadText)
#include "tst_downloadtext.moc"
