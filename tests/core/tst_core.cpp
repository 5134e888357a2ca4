// Pure core: live-value texts, time spans, the parameter block and command frames.
#include "core/errors.h"
#include "core/numberformat.h"
#include "core/tables.h"
#include "device/livevalues.h"
#include "device/parameterblock.h"
#include "device/protocol.h"
#include <QTest>

// Checks the conversion and encoding code by comparing its results with fixed texts, numbers and
// bytes. Qt Test finds the private slots through the meta-object, runs each slot ending in _data
// first and then calls the slot of the same name once per row, so the two names have to stay
// paired. The test slots share no state: each builds the objects it needs, so their order does not
// matter. Byte layouts are pinned as literal hex, because encoding and decoding with the same code
// would not notice a field that moved in both directions.
class TstCore : public QObject {
    Q_OBJECT
private slots:
    void liveTexts_data();
    void liveTexts();
    void temperatureColours();
    void shortLiveReplyKeepsOldBytes();
    void storageTime_data();
    void storageTime();
    void blockLayoutAndDefaults();
    void blockShortReply();
    void nameCutOnCharacterBoundary_data();
    void nameCutOnCharacterBoundary();
    void milliRounding_data();
    void milliRounding();
    void frames_data();
    void frames();
    void voltages_data();
    void voltages();
    void strictIntegers_data();
    void strictIntegers();
    void fixed3_data();
    void fixed3();
};

void TstCore::liveTexts_data()
{
    QTest::addColumn<QString>("kind");
    // The stream operator accepts only the exact column type, which is why the numbers below carry
    // the LL suffix; a plain int would fail at run time.
    QTest::addColumn<qint64>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("12345 mV") << "U" << 12345LL << " 12.345V";
    QTest::newRow("0 mV") << "U" << 0LL << "  0.000V";
    QTest::newRow("65535 mV") << "U" << 65535LL << " 65.535V";
    QTest::newRow("1500 mA") << "I" << 1500LL << "  1.500A";
    QTest::newRow("25000 mW") << "P" << 25000LL << "   25.0W";
    // 1050 / 1000 as a single-precision float is about 1.04999995, so one decimal gives 1.0.
    // Computing in double or in integers could change this text. 250 mW is exactly 0.25 and shows
    // the true tie, which goes up to 0.3.
    QTest::newRow("1050 mW is a float below 1.05") << "P" << 1050LL << "    1.0W";
    QTest::newRow("250 mW half rounds up") << "P" << 250LL << "    0.3W";
    QTest::newRow("negative power") << "P" << -1500LL << "   -1.5W";
    QTest::newRow("1234 mAh") << "C" << 1234LL << " 1.234Ah";
    QTest::newRow("99999 mAh") << "C" << 99999LL << "99.999Ah";
    // From 100000 on, one decimal is dropped so that the text stays eight characters wide: 99999
    // gives 99.999 and 123456 gives 123.46. Energy follows the same pattern.
    QTest::newRow("100000 mAh") << "C" << 100000LL << "100.00Ah";
    QTest::newRow("123456 mAh") << "C" << 123456LL << "123.46Ah";
    QTest::newRow("energy 0") << "E" << 0LL << " 0.000Wh";
    QTest::newRow("energy 250000") << "E" << 250000LL << "250.00Wh";
    QTest::newRow("0 s") << "t" << 0LL << "00:00:00";
    QTest::newRow("3725 s") << "t" << 3725LL << "01:02:05";
    QTest::newRow("86399 s") << "t" << 86399LL << "23:59:59";
    // Hours run on past a day instead of wrapping: 90061 = 25 * 3600 + 61. From 100 hours on, the
    // text grows to nine characters.
    QTest::newRow("90061 s") << "t" << 90061LL << "25:01:01";
    QTest::newRow("360000 s") << "t" << 360000LL << "100:00:00";
    QTest::newRow("negative time keeps its sign") << "t" << -5LL << "-00:00:05";
}

void TstCore::liveTexts()
{
    // QFETCH looks columns up by name and type, so both must match the addColumn calls. A kind
    // that no branch handles leaves got empty and fails the comparison, as no row expects an empty
    // text.
    QFETCH(QString, kind);
    QFETCH(qint64, value);
    QFETCH(QString, text);
    QString got;
    if (kind == "U")
        got = LiveText::Voltage(uint16_t(value));
    if (kind == "I")
        got = LiveText::Current(uint16_t(value));
    if (kind == "P")
        got = LiveText::Power(int32_t(value));
    if (kind == "C")
        got = LiveText::Charge(int32_t(value));
    if (kind == "E")
        got = LiveText::Energy(int32_t(value));
    if (kind == "t")
        got = LiveText::Time(int32_t(value));
    QCOMPARE(got, text);
}

void TstCore::temperatureColours()
{
    // Both sides of each threshold are listed, since the lower bound belongs to the new colour: 39
    // still has the first colour, while 40, 50 and 55 already have the next one.
    const QList<QPair<int, uint32_t>> cases{{39, 0x008000}, {40, 0xFFFF00}, {49, 0xFFFF00}, {50, 0xFF8000},
                                            {54, 0xFF8000}, {55, 0xFF0000}, {0, 0x008000}};
    for (const auto& [t, colour] : cases)
        QCOMPARE(LiveText::TemperatureColour(uint16_t(t)), colour);
}

void TstCore::shortLiveReplyKeepsOldBytes()
{
    TLiveValues v;
    TLiveValues full;
    full.Zeit = 77;
    full.Spannung = 3700;
    full.Strom = 1000;
    full.Leistung = 3700;
    full.Temperatur = 31;
    full.StromOffset = 12;
    v.applyReply(full.encode());
    QCOMPARE(v.encode(), full.encode());
    // 6 bytes: time and voltage only; current and the rest stay.
    TLiveValues part;
    part.Zeit = 0;
    part.Spannung = 1234;
    // Cutting after 4 bytes of time and 2 of voltage ends exactly on a field boundary. The unset
    // fields of part never reach v, so the values from the full reply must survive.
    v.applyReply(part.encode().left(6));
    QCOMPARE(v.Zeit, 0);
    QCOMPARE(v.Spannung, uint16_t(1234));
    QCOMPARE(v.Strom, uint16_t(1000));
    QCOMPARE(v.Temperatur, uint16_t(31));
    QCOMPARE(v.StromOffset, uint16_t(12));
    // little-endian, signed time
    v.applyReply(QByteArray::fromHex("ffffffff"));
    QCOMPARE(v.Zeit, -1);
}

// Below 60 the text shows seconds, after that whole hours and minutes with the remaining seconds
// cut off. The day form starts only above 86400, so exactly 24 hours is still 24h 0m.
void TstCore::storageTime_data()
{
    QTest::addColumn<int>("seconds");
    QTest::addColumn<QString>("text");
    QTest::newRow("0") << 0 << "0s";
    QTest::newRow("59") << 59 << "59s";
    QTest::newRow("60") << 60 << "0h 1m";
    QTest::newRow("86400") << 86400 << "24h 0m";
    QTest::newRow("86401") << 86401 << "1d 0h 0m";
    // A full multiple of a day counts as 24 hours of the day before: 172800 is one day plus 86400
    // seconds, hence 1d 24h 0m and not 2d 0h 0m.
    QTest::newRow("172800") << 172800 << "1d 24h 0m";
    QTest::newRow("dur 1441 min") << 1441 * 60 << "1d 0h 1m";
    const char* texts[] = {"4h 32m",    "9h 5m",     "13h 37m",    "18h 10m",    "22h 42m",
                           "1d 3h 15m", "1d 7h 47m", "1d 12h 20m", "1d 16h 52m", "1d 21h 25m"};
    // Multiples of 16352 seconds exercise the truncation. For i = 1 that is 4 hours and 1952
    // seconds, or 32.5 minutes, shown as 32m; from i = 6 on, a day is split off first.
    for (int i = 1; i <= 10; ++i)
        QTest::newRow(qPrintable(QStringLiteral("interval %1").arg(i))) << i * 16352 << texts[i - 1];
}

void TstCore::storageTime()
{
    QFETCH(int, seconds);
    QFETCH(QString, text);
    QCOMPARE(FormatStorageTime(seconds), text);
}

void TstCore::blockLayoutAndDefaults()
{
    TParameterBlock b;
    // A fresh block is 49 bytes: 18 of numbers and 31 of name. All are zero except offset 15, the
    // storage interval, which starts at 5.
    QCOMPARE(b.encode(), QByteArray::fromHex("00000000000000000000"
                                             "0000000000"
                                             "05"
                                             "0000") +
                             QByteArray(31, '\0'));
    b.Kapazitaet = 123;
    b.Entladespannung = 4000;
    b.Strom = 1500;
    b.MaxStrom = 0x1234;
    b.Batterietyp = 2;
    b.Zellen = 4;
    b.Testmodus = 1;
    b.MaxLeistung = 90;
    b.Speicherintervall = 10;
    b.Testdauer = 5400;
    b.setName(QStringLiteral("Test"));
    const QByteArray bytes = b.encode();
    QCOMPARE(bytes.size(), 49);
    // Two-byte fields are little-endian: 4000 is 0x0FA0 and appears as a00f, 5400 is 0x1518 and
    // appears as 1815. The zeros at offsets 6, 7 and 13 belong to fields not set here.
    QCOMPARE(bytes.left(18).toHex(), QByteArray("7b00a00fdc050000341202040100"
                                                "5a0a"
                                                "1815"));
    QCOMPARE(bytes.mid(18, 5), QByteArray("Test\0", 5));
    TParameterBlock back;
    back.applyReply(bytes);
    QCOMPARE(back.encode(), bytes);
    QCOMPARE(back.name(), QStringLiteral("Test"));
}

void TstCore::blockShortReply()
{
    TParameterBlock b = TParameterBlock::Defaults();
    // Fifteen bytes cover offsets 0 to 14, so MaxLeistung is the last field overwritten, and the
    // interval at offset 15 keeps its default of 5.
    QByteArray reply(15, '\x01');
    b.applyReply(reply);
    QCOMPARE(b.MaxLeistung, uint8_t(1));
    QCOMPARE(b.Speicherintervall, uint8_t(5));
    QCOMPARE(b.Testdauer, uint16_t(0));
    QCOMPARE(b.name(), QString());
    // a name field without any zero byte gives all 31 characters
    b.applyReply(QByteArray(18, '\0') + QByteArray(31, 'x'));
    QCOMPARE(b.name(), QString(31, QLatin1Char('x')));
}

// The limit is 31 bytes of UTF-8, not 31 characters, and a character that does not fit whole is
// dropped. Thirty letters plus a two-byte umlaut need 32 bytes, so only the letters remain.
void TstCore::nameCutOnCharacterBoundary_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("stored");
    QTest::newRow("32 ascii") << QString(32, 'a') << QString(31, 'a');
    QTest::newRow("umlaut at the cut") << QString(30, 'a') + QStringLiteral("ä") << QString(30, 'a');
    QTest::newRow("umlauts two bytes") << QStringLiteral("Müll ä") << QStringLiteral("Müll ä");
    QTest::newRow("15 umlauts fit") << QString(15, QChar(0xE4)) << QString(15, QChar(0xE4));
    QTest::newRow("16 umlauts do not") << QString(16, QChar(0xE4)) << QString(15, QChar(0xE4));
    // The emoji takes four UTF-8 bytes and two QString units. With 28 letters before it only three
    // bytes are left, so it has to go entirely.
    QTest::newRow("emoji not split") << QString(28, 'a') + QString::fromUtf8("\xF0\x9F\x94\x8B") << QString(28, 'a');
}

void TstCore::nameCutOnCharacterBoundary()
{
    QFETCH(QString, name);
    QFETCH(QString, stored);
    TParameterBlock b;
    b.setName(name);
    QCOMPARE(b.name(), stored);
    // The name starts at offset 18. Upper-casing both sides makes the comparison ignore the case
    // of ASCII letters, and startsWith leaves the rest of the field unchecked.
    QVERIFY(b.encode().mid(18).toUpper().startsWith(stored.toUtf8().toUpper()));
}

void TstCore::milliRounding_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("mA");
    QTest::newRow("1.5 A") << 1.5 << 1500;
    QTest::newRow("8 A") << 8.0 << 8000;
    QTest::newRow("0.1 A") << 0.1 << 100;
    QTest::newRow("0.0005 half to even 0") << 0.0005 << 0;
    QTest::newRow("0.0015 half to even 2") << 0.0015 << 2;
    // 70000 does not fit in 16 bits and must stop at 65535; wrapping round would give 4464, a
    // plausible but wrong current.
    QTest::newRow("above 16 bit") << 70.0 << 65535;
}

void TstCore::milliRounding()
{
    QFETCH(double, value);
    QFETCH(int, mA);
    QCOMPARE(int(MilliRoundHalfEven(value)), mA);
    // what is read from the tester and sent back arrives unchanged
    for (int v : {0, 1, 333, 1234, 8999, 65535})
        QCOMPARE(int(MilliRoundHalfEven(v / 1000.0)), v);
}

// Frames start with 0x24 and a command byte and end with 0x2a. Unlike the parameter block, the
// values between are big-endian: 1000 is 0x03E8 and is sent as 03e8.
void TstCore::frames_data()
{
    QTest::addColumn<QByteArray>("frame");
    // The expected hex is wrapped in QByteArray because a bare string literal would be stored as a
    // QString and not match this column.
    QTest::addColumn<QByteArray>("hex");
    QTest::newRow("load 1000 mA") << Protocol::LoadCurrentFrame(1000) << QByteArray("244903e82a");
    QTest::newRow("load 0") << Protocol::LoadCurrentFrame(0) << QByteArray("244900002a");
    QTest::newRow("voltage 12000") << Protocol::VoltageCalibFrame(12000) << QByteArray("24752ee02a");
    QTest::newRow("current calibration") << Protocol::CurrentCalibFrame(205, 1234, 1010, 6020)
                                         << QByteArray("246900cd04d203f217842a");
    QTest::newRow("low 16 bits only") << Protocol::LeadResistanceFrame(0x12345) << QByteArray("246c23452a");
}

void TstCore::frames()
{
    QFETCH(QByteArray, frame);
    QFETCH(QByteArray, hex);
    QCOMPARE(frame.toHex(), hex);
}

// Both voltages scale with the cell count: six cells of type 1 give 6 * 900 = 5400 mV at the end
// and 6 * 1.2 = 7.2 V nominal. Types 0 and 9 give zero whatever the count.
void TstCore::voltages_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("cells");
    QTest::addColumn<int>("endMv");
    QTest::addColumn<QString>("nominal");
    QTest::newRow("6 NiCd") << 1 << 6 << 5400 << "7.200V";
    QTest::newRow("1 NiCd") << 1 << 1 << 900 << "1.200V";
    QTest::newRow("6 Blei") << 6 << 6 << 11100 << "12.000V";
    QTest::newRow("User") << 0 << 5 << 0 << "0.000V";
    QTest::newRow("Netzteil") << 9 << 20 << 0 << "0.000V";
    QTest::newRow("20 Li-Ion") << 3 << 20 << 56000 << "72.000V";
    // The end voltage stops at 65000 here, inside what 16 bits can hold, while the nominal voltage
    // is not limited and reaches 74 V.
    QTest::newRow("20 LiPo limited to the field") << 4 << 20 << 65000 << "74.000V";
}

void TstCore::voltages()
{
    QFETCH(int, type);
    QFETCH(int, cells);
    QFETCH(int, endMv);
    QFETCH(QString, nominal);
    QCOMPARE(int(RecommendedEndVoltage(type, cells)), endMv);
    QCOMPARE(VoltText(NominalVoltage(type, cells)), nominal);
}

// The whole text must be a number that fits an int; blanks on either side are refused too. In rows
// with ok false the value is only a filler and is not compared.
void TstCore::strictIntegers_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("value");
    QTest::newRow("plain") << "5400" << true << 5400;
    QTest::newRow("negative") << "-3" << true << -3;
    QTest::newRow("empty") << "" << false << 0;
    QTest::newRow("blank") << " 5" << false << 0;
    QTest::newRow("trailing blank") << "5 " << false << 0;
    QTest::newRow("decimal") << "1.5" << false << 0;
    QTest::newRow("letters") << "abc" << false << 0;
    QTest::newRow("too big") << "99999999999" << false << 0;
}

void TstCore::strictIntegers()
{
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(int, value);
    if (ok) {
        QCOMPARE(StrToInt(text), value);
    } else {
        QVERIFY_THROWS_EXCEPTION(TConvertError, StrToInt(text));
    }
}

// 0.0625 is exact in binary and so a real tie; 0.063 shows that it rounds up, where half-to-even
// would give 0.062.
void TstCore::fixed3_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("0.0625") << 0.0625 << "0.063";
    // The nearest double lies slightly below 1.0005, so rounding its exact binary value would give
    // 1.000. The expected 1.001 follows the decimal value instead.
    QTest::newRow("1.0005") << 1.0005 << "1.001";
    QTest::newRow("0") << 0.0 << "0.000";
    QTest::newRow("12") << 12.0 << "12.000";
    QTest::newRow("0.6136") << 0.6136 << "0.614";
    QTest::newRow("65.535") << 65.535 << "65.535";
    QTest::newRow("large") << 123456.7894 << "123456.789";
}

void TstCore::fixed3()
{
    QFETCH(double, value);
    QFETCH(QString, text);
    QCOMPARE(Fixed3(value), text);
    // Widening a double adds no precision, so the long double call starts from the same value and
    // must give the same text.
    QCOMPARE(Fixed3((long double)value), text);
}

// Generates a main without an application object, so tests added here cannot rely on one. The moc
// include below is needed because the Q_OBJECT class is defined in a source file.
QTEST_APPLESS_MAIN(TstCore)
#include "tst_core.moc"
