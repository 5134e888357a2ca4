// Internal resistance by the two-step DC method, on stepped load tests of the simulated
// tester (its ohmic resistance per cell is known; its polarisation builds up over a minute
// and its open-circuit voltage falls meanwhile), read back from a download's text as the
// evaluation window reads a file; and on small hand-made rows.
#include "device/downloadtext.h"
#include "evaluation/chartmath.h"
#include "evaluation/resistance.h"
#include "files/datfile.h"
#include "sim/simmodel.h"

#include <QtTest>
#include <cmath>

using namespace lt604sim;

namespace {

// The rows of a download after a stepped load test up to `mA` in steps of `interval`
// seconds, run on for `after` more rows at the highest current.
TChartRows SteppedTest(int type, int cells, int mA, int interval, int after, int mode = 4)
{
    TTester tester;
    TBlock block = DefaultBlock();
    Set16(block, off::Kapazitaet, 500); // 5 Ah
    Set16(block, off::Entladespannung, 100);
    block[off::Batterietyp] = uint8_t(type);
    block[off::Zellen] = uint8_t(cells);
    block[off::Testmodus] = uint8_t(mode);
    Set16(block, off::Strom, uint16_t(mA));
    block[off::MaxLeistung] = 0;
    block[off::Speicherintervall] = uint8_t(interval);
    Set16(block, off::Testdauer, uint16_t((LoadSteps + after) * interval));
    tester.SetBlock(block);
    TFrame start;
    start.Letter = 's';
    tester.Handle(start);
    while (tester.Running())
        tester.Advance(1);

    TDownloadHeader header;
    header.Block.Testmodus = uint8_t(mode);
    header.Block.Strom = uint16_t(mA);
    header.Block.Zellen = uint8_t(cells);
    header.Block.Speicherintervall = uint8_t(interval);
    header.TestName = QStringLiteral("Stufen");
    TRecordStore store = ZeroedRecordStore();
    const auto& stored = tester.Store();
    for (size_t k = 0; k < stored.size(); ++k)
        store[k] = TStoredRecord{stored[k].U, stored[k].I};
    const QStringList lines = BuildDownloadText(header, uint32_t(stored.size()), uint8_t(interval), store);
    TBufferLineReader reader(MeasurementFileBytes(lines).toStdString());
    TParam param;
    ReadFileHeader(reader, param);
    TChartRows rows;
    TStatistics stats;
    ReadChartRows(reader, rows, stats);
    return rows;
}

TChartRows Rows(const QList<double>& t, const QList<double>& u, const QList<double>& i)
{
    TChartRows rows;
    rows.t = t;
    rows.U = u;
    rows.I = i;
    rows.P = rows.C = rows.E = QList<double>(t.size(), 0.0);
    return rows;
}

} // namespace

Q_DECLARE_METATYPE(TChartRows)

class TestResistance : public QObject {
    Q_OBJECT
private slots:
    void simulatorsOwn_data();
    void simulatorsOwn();
    void handMadeRows_data();
    void handMadeRows();
};

void TestResistance::simulatorsOwn_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("cells");
    QTest::addColumn<int>("mA");
    struct TPack {
        const char* name;
        int type, cells, mA;
    };
    // Packs and highest currents whose last step moves the voltage by 40 mV or more: the
    // tester's 1 mV per row makes a smaller step a coarse reading.
    const TPack packs[] = {
        {"NiMH 4 cells, 5 A", 2, 4, 5000},   {"NiMH 4 cells, 8 A", 2, 4, 8000},   {"NiMH 6 cells, 3 A", 2, 6, 3000},
        {"NiCd 6 cells, 8 A", 1, 6, 8000},   {"NiMH 12 cells, 2 A", 2, 12, 2000}, {"NiMH 12 cells, 5 A", 2, 12, 5000},
        {"Li-Ion 2 cells, 8 A", 3, 2, 8000}, {"LiFePo 4 cells, 4 A", 5, 4, 4000}, {"lead 6 cells, 3 A", 6, 6, 3000},
    };
    for (const TPack& p : packs)
        QTest::newRow(p.name) << p.type << p.cells << p.mA;
}

void TestResistance::simulatorsOwn()
{
    QFETCH(int, type);
    QFETCH(int, cells);
    QFETCH(int, mA);
    const double own = cells * CellResistance * 1000; // milliohms
    for (const int interval : {1, 2, 5, 10}) {
        const TChartRows rows = SteppedTest(type, cells, mA, interval, 6);
        const std::optional<TDcResistance> r = DcResistance(rows, cells);
        QVERIFY2(r, qPrintable(QStringLiteral("%1 s: no value").arg(interval)));
        QVERIFY2(std::fabs(r->Pack / own - 1) <= 0.05,
                 qPrintable(
                     QStringLiteral("%1 s: %2 mOhm, the simulator's own %3 mOhm").arg(interval).arg(r->Pack).arg(own)));
        QCOMPARE(r->PerCell, r->Pack / cells);
        // The rise into the highest current, after the ninth step.
        QCOMPARE(r->I2, mA / 1000.0);
        QVERIFY(std::fabs(r->I1 - 0.9 * mA / 1000.0) < 0.002);
        QCOMPARE(r->t, double(9 * interval));
    }
}

void TestResistance::handMadeRows_data()
{
    QTest::addColumn<TChartRows>("rows");
    QTest::addColumn<int>("cells");
    QTest::addColumn<double>("pack"); // milliohms; 0: no value
    // 1 A to 2 A at 10 s, 100 mOhm, a voltage that falls 1 mV/s throughout: the line through
    // the rows at 2 A meets the rise at 4.890 V, U1 is 4.990 V.
    QTest::newRow("linear drift") << Rows({10, 20, 30, 40, 50}, {4.990, 4.880, 4.870, 4.860, 4.850}, {1, 2, 2, 2, 2})
                                  << 4 << 100.0;
    // The same with a drift that slows: a quadratic follows it back to the rise.
    QTest::newRow("curved drift") << Rows({10, 20, 30, 40, 50},
                                          {5.000, 5.000 - 0.100 - 0.010 + 0.0001, 5.000 - 0.100 - 0.020 + 0.0004,
                                           5.000 - 0.100 - 0.030 + 0.0009, 5.000 - 0.100 - 0.040 + 0.0016},
                                          {1, 2, 2, 2, 2})
                                  << 1 << 100.0;
    QTest::newRow("three rows after the rise")
        << Rows({10, 20, 30, 40}, {4.990, 4.880, 4.870, 4.860}, {1, 2, 2, 2}) << 4 << 100.0;
    QTest::newRow("only two rows after the rise") << Rows({10, 20, 30}, {4.990, 4.880, 4.870}, {1, 2, 2}) << 4 << 0.0;
    QTest::newRow("current not even after the rise")
        << Rows({10, 20, 30, 40, 50}, {4.990, 4.880, 4.870, 4.860, 4.850}, {1, 2, 2.1, 2, 2}) << 4 << 0.0;
    QTest::newRow("constant current") << Rows({10, 20, 30, 40, 50}, {4.99, 4.98, 4.97, 4.96, 4.95}, {2, 2, 2, 2, 2})
                                      << 4 << 0.0;
    QTest::newRow("a fall is no rise") << Rows({10, 20, 30, 40, 50}, {4.880, 4.990, 4.980, 4.970, 4.960},
                                               {2, 1, 1, 1, 1})
                                       << 4 << 0.0;
    QTest::newRow("voltage rises with the current")
        << Rows({10, 20, 30, 40, 50}, {4.880, 4.990, 4.980, 4.970, 4.960}, {1, 2, 2, 2, 2}) << 4 << 0.0;
    // Two rises: the larger one counts (50 mOhm over 2 A, not 200 mOhm over 0.2 A).
    QTest::newRow("larger rise counts") << Rows({10, 20, 30, 40, 50, 60, 70, 80, 90, 100},
                                                {5.000, 4.960, 4.960, 4.960, 4.960, 4.860, 4.860, 4.860, 4.860, 4.860},
                                                {0.2, 0.4, 0.4, 0.4, 0.4, 2.4, 2.4, 2.4, 2.4, 2.4})
                                        << 0 << 50.0;
    QTest::newRow("empty") << TChartRows() << 1 << 0.0;
}

void TestResistance::handMadeRows()
{
    QFETCH(TChartRows, rows);
    QFETCH(int, cells);
    QFETCH(double, pack);
    const std::optional<TDcResistance> r = DcResistance(rows, cells);
    if (pack == 0) {
        QVERIFY2(!r, qPrintable(QString::number(r ? r->Pack : 0)));
        return;
    }
    QVERIFY(r);
    QVERIFY2(std::fabs(r->Pack - pack) < 1e-6, qPrintable(QString::number(r->Pack, 'f', 6)));
    QCOMPARE(r->PerCell, r->Pack / std::max(cells, 1));
}

QTEST_GUILESS_MAIN(TestResistance)
#include "tst_resistance.moc"
