// The estimate of the time a running test still has.
#include "core/tables.h"
#include "device/livevalues.h"
#include "device/parameterblock.h"
#include "station/remaining.h"
#include <QtTest>

Q_DECLARE_METATYPE(TRemainingInput)

namespace {
constexpr int LiIon = 3;
constexpr int NiMH = 2;

// 2000 mAh Li-ion at 1 A, half an hour in, 500 mAh out, the voltage from 4.0 V at the start.
TRemainingInput Running(int mode, int type = NiMH)
{
    TRemainingInput in;
    in.Mode = mode;
    in.BatteryType = type;
    in.NominalCapacity = 2000;
    in.EndVoltage = 3000;
    in.Elapsed = 1800;
    in.Charge = 500;
    in.Current = 1000;
    in.Voltage = 3600;
    in.StartVoltage = 4000;
    return in;
}
template <class F> TRemainingInput With(TRemainingInput in, F change)
{
    change(in);
    return in;
}
} // namespace

class TstRemaining : public QObject {
    Q_OBJECT
private slots:
    void estimate_data();
    void estimate();
    void text_data();
    void text();
    void fedFromReplies();
};

void TstRemaining::estimate_data()
{
    QTest::addColumn<TRemainingInput>("input");
    QTest::addColumn<int>("seconds"); // -1: no estimate
    // 1500 mAh still to come at 1 A: 1.5 h.
    QTest::newRow("constant current") << Running(ModeConstCurrent) << 5400;
    // At constant power the current rises as the voltage falls from 3.6 V towards 3.0 V.
    QTest::newRow("constant power") << Running(ModeConstPower) << int(std::lround(5400 * 6600.0 / 7200));
    QTest::newRow("constant resistance") << Running(ModeConstResistance) << int(std::lround(5400 * 7200.0 / 6600));
    QTest::newRow("no nominal capacity") << With(Running(ModeConstCurrent), [](auto& i) { i.NominalCapacity = 0; })
                                         << -1;
    QTest::newRow("stepped load test") << Running(ModeLoadTest) << -1;
    QTest::newRow("electronic load") << Running(ModeElectronicLoad) << -1;
    QTest::newRow("no mode") << Running(ModeNone) << -1;
    QTest::newRow("no test") << With(Running(ModeConstCurrent), [](auto& i) { i.Elapsed = 0; }) << -1;
    QTest::newRow("no current") << With(Running(ModeConstCurrent), [](auto& i) { i.Current = 0; }) << -1;
    // More out than the pack should hold, and a flat curve that says nothing.
    QTest::newRow("beyond capacity, flat chemistry")
        << With(Running(ModeConstCurrent), [](auto& i) { i.Charge = 2100; }) << -1;
    // Li-ion: 400 mV fell over 500 mAh, 600 mV are left: 750 mAh by the curve, 1500 by the
    // capacity; the estimate takes the mean, 1125 mAh.
    QTest::newRow("li-ion refined by the voltage") << Running(ModeConstCurrent, LiIon) << 4050;
    // NiMH with the same figures keeps the capacity alone (flat until the knee).
    QTest::newRow("nimh not refined") << Running(ModeConstCurrent, NiMH) << 5400;
    // Too little out yet for the curve to count.
    QTest::newRow("li-ion early: capacity alone")
        << With(Running(ModeConstCurrent, LiIon), [](auto& i) { i.Charge = 100; }) << 6840;
    // Beyond the capacity the curve alone: 600 mV left at 400 mV per 2100 mAh.
    QTest::newRow("li-ion beyond capacity: the curve alone")
        << With(Running(ModeConstCurrent, LiIon), [](auto& i) { i.Charge = 2100; }) << 11340;
    QTest::newRow("li-ion at the end voltage")
        << With(Running(ModeConstCurrent, LiIon), [](auto& i) { i.Voltage = 2990; }) << 0;
    // A maximum duration ends it sooner.
    QTest::newRow("maximum duration caps it")
        << With(Running(ModeConstCurrent), [](auto& i) { i.MaxDuration = 3600; }) << 1800;
    QTest::newRow("maximum duration passed")
        << With(Running(ModeConstCurrent), [](auto& i) { i.MaxDuration = 1000; }) << 0;
}

void TstRemaining::estimate()
{
    QFETCH(TRemainingInput, input);
    QFETCH(int, seconds);
    const std::optional<int32_t> got = EstimateRemainingSeconds(input);
    if (seconds < 0)
        QVERIFY2(!got, qPrintable(QString::number(got.value_or(-1))));
    else
        QCOMPARE(got.value_or(-1), seconds);
}

void TstRemaining::text_data()
{
    QTest::addColumn<int>("seconds");
    QTest::addColumn<QString>("text");
    QTest::newRow("none") << -1 << QString();
    QTest::newRow("seconds") << 40 << QStringLiteral("ca. 40s");
    QTest::newRow("minutes, rounded") << 150 << QStringLiteral("ca. 3m");
    QTest::newRow("hours") << 3900 << QStringLiteral("ca. 1h 05m");
    QTest::newRow("days") << 2 * 86400 + 3 * 3600 << QStringLiteral("ca. 2d 3h");
}

void TstRemaining::text()
{
    QFETCH(int, seconds);
    QFETCH(QString, text);
    QCOMPARE(RemainingText(seconds < 0 ? std::nullopt : std::optional<int32_t>(seconds)), text);
}

void TstRemaining::fedFromReplies()
{
    // The block and the replies of a Li-ion test: the first loaded reply gives the start voltage.
    TParameterBlock block;
    block.Testmodus = ModeConstCurrent;
    block.Batterietyp = LiIon;
    block.Kapazitaet = 200; // 2000 mAh
    block.Entladespannung = 3000;
    TRemainingTime eta;
    eta.SetBlock(block);
    TLiveValues live;
    live.Spannung = 4150; // idle before the test
    QVERIFY(!eta.Live(live));
    live.Zeit = 1;
    live.Strom = 1000;
    live.Spannung = 4000;
    QCOMPARE(eta.Live(live).value_or(-1), 2000 * 3600 / 1000);
    live.Zeit = 1800;
    live.Ladung = 500;
    live.Spannung = 3600;
    QCOMPARE(eta.Live(live).value_or(-1), 4050);
    // The test ends: no estimate, and the next test finds its own start voltage.
    live.Zeit = 0;
    QVERIFY(!eta.Live(live));
    live.Zeit = 1;
    live.Ladung = 0;
    live.Spannung = 3900;
    eta.Live(live);
    live.Zeit = 1800;
    live.Ladung = 500;
    live.Spannung = 3600; // 300 mV over 500 mAh: 1000 mAh by the curve
    QCOMPARE(eta.Live(live).value_or(-1), 4500);
}

QTEST_MAIN(TstRemaining)
#include "tst_remaining.moc"
