// The simulated tester's model without a pty: frame parsing, the battery curves, the test
// modes, the ends of a test and the replies.
#include "sim/simmodel.h"

#include <QtTest>

using namespace lt604sim;

namespace {

// Copies by iterator range, so zero bytes inside a frame survive; block payloads and hex literals
// contain them.
TBytes Bytes(const QByteArray& a)
{
    return TBytes(a.begin(), a.end());
}

// Passes the size explicitly for the same reason: without it the text would end at the first zero
// byte. Comparing as QByteArray also lets QCOMPARE print both sides when a test fails.
QByteArray Q(const TBytes& b)
{
    return QByteArray(reinterpret_cast<const char*>(b.data()), qsizetype(b.size()));
}

// Gives the frame only if the input holds exactly one; a mistyped literal therefore turns into an
// empty TFrame instead of raising an error here. Bytes the parser drops are ignored.
TFrame Frame(const QByteArray& raw)
{
    TFrameParser parser;
    std::vector<TFrame> frames;
    TBytes dropped;
    const TBytes bytes = Bytes(raw);
    parser.Feed(bytes.data(), bytes.size(), frames, dropped);
    return frames.size() == 1 ? frames[0] : TFrame{};
}

// The high byte comes first, so 200 becomes 00 C8. The live record and the stored records run the
// other way, low byte first.
QByteArray Word(int value)
{
    QByteArray w;
    w.append(char((value >> 8) & 0xFF)).append(char(value & 0xFF));
    return w;
}

// Runs the tester until the test ends (or `limit` simulated seconds pass); returns the reason.
QString RunToEnd(TTester& tester, double limit = 200000)
{
    QString reason;
    // Keeps what follows the nine characters of "TEST END ", for example "voltage". If the limit
    // passes first, the reason stays empty and the caller's comparison fails.
    tester.Log = [&](const std::string& line) {
        if (line.rfind("TEST END ", 0) == 0)
            reason = QString::fromStdString(line.substr(9));
    };
    tester.Handle(Frame("$s*"));
    // The step is only how often the end is checked. Advance must divide it itself: modes()
    // expects 30 records, one every 2 s, from six such calls.
    for (double t = 0; t < limit && tester.Running(); t += 10)
        tester.Advance(10);
    // The callback holds a reference to the local `reason`, so it must be gone before the function
    // returns; callers go on using the tester.
    tester.Log = nullptr;
    return reason;
}

// The block goes out raw, with no escaping. A '$' or '*' in it is harmless only because the parser
// counts payload bytes instead of looking for the terminator.
void WriteBlock(TTester& tester, const TBlock& block)
{
    tester.Handle(Frame(QByteArray("$w") + Q(TBytes(block.begin(), block.end())) + "*"));
}

} // namespace

// The tests drive the model directly, and simulated time moves only through Advance, so hours of
// discharge need no real waiting. Qt Test calls a slot ending in _data first and then runs its
// partner once per row.
class TSimModelTest : public QObject {
    Q_OBJECT
private slots:
    void parser_data();
    void parser();
    void chemistryCrossesEndNearCapacity_data();
    void chemistryCrossesEndNearCapacity();
    void modes_data();
    void modes();
    void liveRecordWhileRunningAndAfter();
    void stateOfChargeCarriesOver();
    void loadCurrentWhenIdle();
    void heatsinkFollowsPower();
    void supplyNeverRunsFlat();
    void fullStoreEndsTest();
    void stopButtonEndsTest();
    void downloadReply();
    void prefillLooksLikeFinishedTest();
    void resetRestoresDefaults();
};

void TSimModelTest::parser_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArrayList>("frames");
    QTest::addColumn<int>("dropped");

    // Puts frame characters at the start, in the middle and on the last of the 49 bytes. A parser
    // that ended at the first '*' would cut the block after six bytes.
    QByteArray block(BlockSize, 'A');
    block[0] = '$';
    block[5] = '*';
    block[48] = '*';
    QTest::newRow("live") << QByteArray("$v*") << QByteArrayList{"$v*"} << 0;
    QTest::newRow("noise before") << QByteArray("ab$v*") << QByteArrayList{"$v*"} << 2;
    QTest::newRow("unknown letter") << QByteArray("$x*$V*") << QByteArrayList{"$V*"} << 3;
    // The '$' standing where '*' was due already opens the next frame, so only the two bytes "$v"
    // are lost.
    QTest::newRow("missing star") << QByteArray("$v$C*") << QByteArrayList{"$C*"} << 2;
    QTest::newRow("double dollar") << QByteArray("$$d*") << QByteArrayList{"$d*"} << 1;
    QTest::newRow("binary payload") << QByteArray("$I*$*$v*") << QByteArrayList{"$I*$*", "$v*"} << 0;
    // The inner "$v" is no frame either, because x stands where '*' belongs. All six bytes of
    // "$u$vx*" are lost and the "$v*" after them is kept.
    QTest::newRow("wrong end, resync inside payload") << QByteArray("$u$vx*$v*") << QByteArrayList{"$v*"} << 6;
    QTest::newRow("block with $ and *") << QByteArray("$w" + block + "*$r*")
                                        << QByteArrayList{"$w" + block + "*", "$r*"} << 0;
    QTest::newRow("calibration") << QByteArray::fromHex("246900CD04D203F217842A")
                                 << QByteArrayList{QByteArray::fromHex("246900CD04D203F217842A")} << 0;
    // Four of the eight payload bytes are still to come. An unfinished frame counts neither as
    // received nor as dropped.
    QTest::newRow("incomplete") << QByteArray("$i1234") << QByteArrayList{} << 0;
    QTest::newRow("case matters") << QByteArray("$s*$S*$i12345678*") << QByteArrayList{"$s*", "$S*", "$i12345678*"}
                                  << 0;
}

void TSimModelTest::parser()
{
    QFETCH(QByteArray, input);
    QFETCH(QByteArrayList, frames);
    QFETCH(int, dropped);
    // All at once and byte by byte must agree.
    for (int split : {0, 1}) {
        TFrameParser parser;
        std::vector<TFrame> got;
        TBytes lost;
        const TBytes bytes = Bytes(input);
        if (split) {
            // The parser has to keep a partial frame between calls, and Feed has to append to both
            // lists, since the totals are compared only after the last byte.
            for (uint8_t b : bytes)
                parser.Feed(&b, 1, got, lost);
        } else {
            parser.Feed(bytes.data(), bytes.size(), got, lost);
        }
        QByteArrayList raw;
        for (const TFrame& f : got) {
            raw << Q(f.Raw);
            QCOMPARE(int(f.Payload.size()), PayloadLength(f.Letter));
        }
        QCOMPARE(raw, frames);
        QCOMPARE(int(lost.size()), dropped);
    }
}

void TSimModelTest::chemistryCrossesEndNearCapacity_data()
{
    QTest::addColumn<int>("type");
    // Types 1 to 8 are batteries. Types 0 and 9 behave as supplies and have tests of their own
    // further down.
    for (int t = 1; t <= 8; ++t)
        QTest::newRow(Chemistry(t).Name) << t;
}

void TSimModelTest::stopButtonEndsTest()
{
    // The stop button at a set elapsed time, long before the battery is empty; the same
    // limit once the test is over starts nothing.
    TTester tester;
    TBlock b = DefaultBlock();
    // The unit is 10 mAh, so this is 10 Ah. 30 s at 500 mA take out only about 4 mAh, which keeps
    // the end voltage out of reach.
    Set16(b, off::Kapazitaet, 1000);
    Set16(b, off::Strom, 500);
    WriteBlock(tester, b);
    tester.SetStopAt(30);
    QCOMPARE(RunToEnd(tester), QStringLiteral("button"));
    QCOMPARE(tester.Store().size(), size_t(30));
    tester.Advance(60);
    QVERIFY(!tester.Running());
    tester.SetStopAt(0);
    QStringList log;
    tester.Log = [&](const std::string& line) { log << QString::fromStdString(line); };
    tester.Handle(Frame("$s*"));
    tester.PressStop();
    // Comparing the whole log also shows that a new test can start after a button end and that
    // nothing else is reported.
    QCOMPARE(log, QStringList({QStringLiteral("TEST START"), QStringLiteral("TEST END button")}));
}

void TSimModelTest::chemistryCrossesEndNearCapacity()
{
    QFETCH(int, type);
    const TChemistry& chem = Chemistry(type);
    // The open-circuit curve falls monotonically and meets the recommended end voltage at
    // the rated capacity.
    double last = 1e9;
    // x is the share of the rated capacity already taken out. Going on to 1.2 covers the curve
    // beyond the rated capacity too.
    for (double x = 0; x <= 1.2; x += 0.01) {
        const double v = CellOpenCircuit(chem, x);
        QVERIFY2(v <= last, qPrintable(QString::number(x)));
        last = v;
    }
    QVERIFY(qAbs(CellOpenCircuit(chem, 1.0) - chem.End) < 1);
    QVERIFY(CellOpenCircuit(chem, 0) > chem.Nominal);

    // A 0.5 C discharge to the recommended end voltage takes out 90 to 100 % of the capacity.
    TTester tester;
    TBlock b = DefaultBlock();
    b[off::Batterietyp] = uint8_t(type);
    b[off::Zellen] = 3;
    Set16(b, off::Kapazitaet, 100); // 1000 mAh
    // The block holds the voltage of the whole pack, so the end voltage per cell is multiplied by
    // the three cells.
    Set16(b, off::Entladespannung, uint16_t(3 * chem.End));
    Set16(b, off::Strom, 500);
    WriteBlock(tester, b);
    QCOMPARE(RunToEnd(tester), QStringLiteral("voltage"));
    // The open-circuit curve reaches the end voltage only at the full 1000 mAh. The sag under load
    // brings the terminal voltage there sooner, so the charge stays a little below that.
    QVERIFY2(tester.Charge() > 900 && tester.Charge() <= 1000, qPrintable(QString::number(tester.Charge())));
    // Under load the terminal voltage sags below the open-circuit voltage.
    QVERIFY(tester.Store().front().U < 3 * CellOpenCircuit(chem, 0.001));
    QCOMPARE(int(tester.Store().front().I), 500);
}

void TSimModelTest::modes_data()
{
    // A maxStrom of 0 means no current limit. Zeros in the other columns stand for values the
    // chosen mode does not use.
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("strom");
    QTest::addColumn<int>("leistung");
    QTest::addColumn<int>("widerstand");
    QTest::addColumn<int>("maxStrom");
    QTest::addColumn<int>("maxLeistung");
    QTest::addColumn<int>("cells");
    // Li-Ion cells, 10 Ah, 60 s: far from empty.
    QTest::newRow("constant current") << 1 << 2000 << 0 << 0 << 0 << 90 << 4;
    // modes() requires more than 11.2 V, where 8 A would be about 90 W; the 20 W limit therefore
    // decides throughout.
    QTest::newRow("current limited by power") << 1 << 8000 << 0 << 0 << 0 << 20 << 4;
    QTest::newRow("constant power") << 2 << 0 << 30 << 0 << 0 << 110 << 4;
    // Even at 16.8 V, 50 W need nearly 3 A, so the 1 A limit holds the current in every record.
    QTest::newRow("power limited by current") << 2 << 0 << 50 << 0 << 1000 << 110 << 4;
    QTest::newRow("constant resistance") << 3 << 0 << 0 << 5 << 0 << 90 << 4;
    QTest::newRow("resistance limited by power") << 3 << 0 << 0 << 1 << 0 << 10 << 4;
    QTest::newRow("resistance limited by current") << 3 << 0 << 0 << 1 << 500 << 90 << 4;
    QTest::newRow("stepped load") << 4 << 3000 << 0 << 0 << 0 << 90 << 4;
}

void TSimModelTest::modes()
{
    QFETCH(int, mode);
    QFETCH(int, strom);
    QFETCH(int, leistung);
    QFETCH(int, widerstand);
    QFETCH(int, maxStrom);
    QFETCH(int, maxLeistung);
    QFETCH(int, cells);
    TTester tester;
    TBlock b = DefaultBlock();
    b[off::Batterietyp] = 3;
    b[off::Zellen] = uint8_t(cells);
    b[off::Testmodus] = uint8_t(mode);
    Set16(b, off::Kapazitaet, 1000);
    Set16(b, off::Entladespannung, uint16_t(cells * 2800));
    Set16(b, off::Strom, uint16_t(strom));
    b[off::Leistung] = uint8_t(leistung);
    Set16(b, off::Widerstand, uint16_t(widerstand));
    Set16(b, off::MaxStrom, uint16_t(maxStrom));
    b[off::MaxLeistung] = uint8_t(maxLeistung);
    b[off::Speicherintervall] = 2;
    Set16(b, off::Testdauer, 60);
    WriteBlock(tester, b);
    QCOMPARE(RunToEnd(tester), QStringLiteral("duration"));
    const auto& store = tester.Store();
    QCOMPARE(int(store.size()), 30);
    QCOMPARE(tester.StoreInterval(), 2);
    for (size_t k = 0; k < store.size(); ++k) {
        const double u = store[k].U, i = store[k].I;
        // mV times mA gives microwatts: 15000 mV at 2000 mA are 30 W.
        const double p = u * i / 1e6;
        QVERIFY(u > cells * 2800 && u < cells * 4200);
        // The 1 % leaves room for rounding in the stored values. Mode 2 is left out because its
        // rows set a power well below the 110 W limit.
        if (maxLeistung > 0 && mode != 2)
            QVERIFY2(p <= maxLeistung * 1.01, qPrintable(QString::number(p)));
        if (maxStrom > 0)
            QVERIFY(i <= maxStrom);
        switch (mode) {
        case 1:
            // The recorded voltage decides which rule applies. At 15000 mV, 2000 mA are 30 W and
            // pass under 90 W, while 8000 mA would be 120 W against 20 W, so there the power is
            // checked.
            if (strom * u / 1e6 <= maxLeistung)
                QCOMPARE(i, double(strom));
            else
                QVERIFY(qAbs(p - maxLeistung) < 0.1);
            break;
        case 2:
            if (maxStrom == 0)
                QVERIFY2(qAbs(p - leistung) < 0.1, qPrintable(QString::number(p)));
            else
                QCOMPARE(i, double(maxStrom));
            break;
        case 3: {
            const double free = u / widerstand;
            // Both limits are turned into mA, with 1e9 for no limit. For 5 ohms at 15000 mV the
            // free current is 3000 mA and 90 W allow 6000 mA, so 3000 mA are expected.
            const double limit = std::min(maxStrom > 0 ? maxStrom : 1e9, maxLeistung * 1e6 / u);
            QVERIFY(qAbs(i - std::min(free, limit)) <= 2);
            break;
        }
        case 4: {
            // Record k + 1 lies at the end of the (k + 1)-th step of 2 s.
            const double step = std::min<double>(LoadSteps, double(k + 1));
            QCOMPARE(i, strom * step / LoadSteps);
            break;
        }
        }
    }
    if (mode == 4)
        QVERIFY(store.front().I < store.back().I);
}

void TSimModelTest::liveRecordWhileRunningAndAfter()
{
    TTester tester;
    tester.Handle(Frame("$s*"));
    QVERIFY(tester.Running());
    tester.Advance(0.2);
    TBytes live = tester.Handle(Frame("$v*")).at(0).Bytes;
    QCOMPARE(int(live.size()), LiveSize);
    // Both readers capture `live` by reference, so after each new assignment they decode the
    // latest reply.
    const auto i32 = [&](int at) { return int(qFromLittleEndian<qint32>(live.data() + at)); };
    const auto u16 = [&](int at) { return int(qFromLittleEndian<quint16>(live.data() + at)); };
    QCOMPARE(i32(0), 1); // never 0 while a test runs
    QCOMPARE(u16(6), 1000);
    QVERIFY(u16(4) > 4000 && u16(4) < 6000);
    QCOMPARE(i32(8), u16(4)); // mW at 1000 mA
    // The raw current counts four per mA on top of an offset, and the record carries that offset
    // in the next field.
    QCOMPARE(u16(24), 1000 * 4 + int(StromOffset));
    QCOMPARE(u16(26), int(StromOffset));
    QCOMPARE(u16(22), 0);
    // 360.5 s have now passed in total; the record reports whole seconds.
    tester.Advance(360.3);
    live = tester.Handle(Frame("$v*")).at(0).Bytes;
    QCOMPARE(i32(0), 360);
    // 1000 mA for 360.5 s are 100.1 mAh, cut to 100.
    QCOMPARE(i32(12), 100); // mAh after 6 minutes at 1 A
    // Charge times the present voltage only approximates the energy in mWh, since the voltage was
    // higher earlier in the test; hence the wide tolerance.
    QVERIFY(qAbs(i32(16) - 100 * u16(4) / 1000) < 40);
    tester.Handle(Frame("$S*"));
    QVERIFY(!tester.Running());
    tester.Advance(1);
    live = tester.Handle(Frame("$v*")).at(0).Bytes;
    QCOMPARE(i32(0), 0);
    QCOMPARE(u16(6), 0);
    QCOMPARE(i32(12), 100); // the charge of the last test stays
    QCOMPARE(int(tester.Store().size()), 360);
}

void TSimModelTest::stateOfChargeCarriesOver()
{
    TTester tester;
    tester.SetCapacityOverride(100);
    QCOMPARE(RunToEnd(tester), QStringLiteral("voltage"));
    const double first = tester.Charge();
    QVERIFY(first > 90);
    // Rest brings back some voltage but hardly any charge, so the next test must yield less than a
    // tenth of the first.
    tester.Advance(600); // rests and recovers a little
    QCOMPARE(RunToEnd(tester), QStringLiteral("voltage"));
    QVERIFY2(tester.Charge() < 0.1 * first, qPrintable(QString::number(tester.Charge())));
    tester.Recharge();
    QCOMPARE(RunToEnd(tester), QStringLiteral("voltage"));
    QVERIFY(qAbs(tester.Charge() - first) < 2);
}

void TSimModelTest::loadCurrentWhenIdle()
{
    TTester tester;
    const double idle = tester.Voltage();
    tester.Handle(Frame("$I" + Word(200) + "*"));
    tester.Advance(5);
    TBytes live = tester.LiveRecord();
    QCOMPARE(int(qFromLittleEndian<quint16>(live.data() + 6)), 200);
    QCOMPARE(int(qFromLittleEndian<quint16>(live.data() + 24)), 200 * 4 + int(StromOffset));
    QVERIFY(qFromLittleEndian<quint16>(live.data() + 4) < idle);
    QCOMPARE(qFromLittleEndian<qint32>(live.data() + 0), 0);
    QCOMPARE(qFromLittleEndian<qint32>(live.data() + 12), 0); // no test, no charge count
    // The load does drain the battery, even though the charge count, which belongs to a test,
    // stays at 0.
    QVERIFY(tester.Depth() > 0);
    tester.Handle(Frame("$I" + Word(0) + "*"));
    // The first voltage is taken with the load already off. The later rise is then real recovery
    // and not just the end of the sag.
    tester.Advance(1);
    const double rested = tester.Voltage();
    tester.Advance(300);
    QVERIFY(tester.Voltage() > rested); // recovers while idle
}

void TSimModelTest::heatsinkFollowsPower()
{
    TTester tester;
    TBlock b = DefaultBlock();
    b[off::Batterietyp] = 9; // supply: 12 V
    Set16(b, off::Strom, 4000);
    Set16(b, off::Entladespannung, 0);
    WriteBlock(tester, b);
    QCOMPARE(qRound(tester.Temperature()), 22);
    tester.Handle(Frame("$s*"));
    tester.Advance(30);
    const double power = tester.Voltage() * tester.Current() / 1e6;
    const double settled = Ambient + HeatPerWatt * power;
    // After 30 s the temperature must have covered between half and three quarters of the way to
    // its final value, and after 300 s more practically all of it.
    QVERIFY(tester.Temperature() > 22 + 0.5 * (settled - 22));
    QVERIFY(tester.Temperature() < 22 + 0.75 * (settled - 22));
    tester.Advance(300);
    QVERIFY(qAbs(tester.Temperature() - settled) < 0.5);
}

void TSimModelTest::supplyNeverRunsFlat()
{
    TTester tester;
    TBlock b = DefaultBlock();
    b[off::Batterietyp] = 9;
    Set16(b, off::Strom, 2000);
    Set16(b, off::Entladespannung, 11000);
    // Ten hours at 2 A are 20 Ah, ten times the default capacity of 2000 mAh. One record every 10
    // s makes 3600.
    Set16(b, off::Testdauer, 36000);
    b[off::Speicherintervall] = 10;
    WriteBlock(tester, b);
    QCOMPARE(RunToEnd(tester), QStringLiteral("duration"));
    QCOMPARE(int(tester.Store().size()), 3600);
    QCOMPARE(tester.Store().back().U, uint16_t(12000 - 2000 * SupplyResistance));
}

void TSimModelTest::fullStoreEndsTest()
{
    TTester tester;
    TBlock b = DefaultBlock();
    b[off::Batterietyp] = 0; // "User": a supply as well
    Set16(b, off::Strom, 100);
    // No duration is set and a supply does not run down, so only the full store can end this test.
    WriteBlock(tester, b);
    QCOMPARE(RunToEnd(tester), QStringLiteral("full"));
    QCOMPARE(int(tester.Store().size()), MaxStoredRecords);
}

void TSimModelTest::downloadReply()
{
    TTester tester;
    tester.Prefill(250);
    const auto reply = tester.Handle(Frame("$d*"));
    QCOMPARE(int(reply.size()), 2);
    // FA 00 is the record count 250, low byte first.
    QCOMPARE(Q(reply[0].Bytes), QByteArray::fromHex("FA0001"));
    QCOMPARE(reply[0].DelayMs, 0);
    QCOMPARE(int(reply[1].Bytes.size()), 1000);
    // The records wait 100 ms for each full hundred of them: 250 gives 200 ms. At four bytes per
    // record they fill 1000 bytes.
    QCOMPARE(reply[1].DelayMs, 200);
    const auto& first = tester.Store().front();
    QCOMPARE(reply[1].Bytes[0] | (reply[1].Bytes[1] << 8), int(first.U));
    QCOMPARE(reply[1].Bytes[2] | (reply[1].Bytes[3] << 8), int(first.I));

    TTester empty;
    const auto none = empty.Handle(Frame("$d*"));
    // With nothing stored the header still comes, with a count of 0, but no second part follows
    // it.
    QCOMPARE(int(none.size()), 1);
    QCOMPARE(Q(none[0].Bytes), QByteArray::fromHex("000001"));
}

void TSimModelTest::prefillLooksLikeFinishedTest()
{
    TTester tester;
    TBlock b = DefaultBlock();
    b[off::Speicherintervall] = 5;
    WriteBlock(tester, b);
    tester.Prefill(500);
    const auto& store = tester.Store();
    QCOMPARE(int(store.size()), 500);
    // Prefill takes the interval from the block, so the block has to be written first.
    QCOMPARE(tester.StoreInterval(), 5);
    for (size_t k = 1; k < store.size(); ++k)
        QVERIFY(store[k].U <= store[k - 1].U);
    QVERIFY(store.front().U > 4800);
    QVERIFY(store.back().U >= 4000 && store.back().U < 4100); // just above the end voltage
    QCOMPARE(int(store.back().I), 1000);
    QVERIFY(!tester.Running());
}

void TSimModelTest::resetRestoresDefaults()
{
    TTester tester;
    TBlock b{};
    // Multiplying by 7 gives 49 different byte values even after the wrap at 256, so a shifted or
    // swapped byte shows up in the comparison.
    for (int k = 0; k < BlockSize; ++k)
        b[k] = uint8_t(k * 7 + 3);
    WriteBlock(tester, b);
    QCOMPARE(Q(tester.Handle(Frame("$r*")).at(0).Bytes), Q(TBytes(b.begin(), b.end())));
    // The reset sends no reply; its effect shows only when the block is read back.
    QVERIFY(tester.Handle(Frame("$R*")).empty());
    const TBlock d = DefaultBlock();
    QCOMPARE(Q(tester.Handle(Frame("$r*")).at(0).Bytes), Q(TBytes(d.begin(), d.end())));
    QCOMPARE(int(Get16(d, off::Kapazitaet)), 200);
    // Reads up to the first zero byte, so the default name must be terminated inside the block.
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(d.data() + off::Testname)), QByteArray("Sim-Akku"));
}

// Runs the tests with a QCoreApplication and so needs no display. The moc include below belongs to
// it because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TSimModelTest)
#include "tst_simmodel.moc"
