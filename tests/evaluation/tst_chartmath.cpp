// Extents, ticks, statistics and the crosshair search of the evaluation chart.
#include "evaluation/chartmath.h"

#include <QtTest>
#include <cmath>

// Checks the chart's arithmetic by calling its free functions with hand-made input and comparing
// the results. Most checks are table driven: a slot whose name ends in _data fills a table, and
// the slot of the same name without that ending then runs once per row and fetches the columns by
// name. The remaining slots build their rows or text themselves. No state passes between slots, as
// each makes its own TStatistics and rows, so they can run singly or in another order. The
// declaration below lets a whole list of doubles be a table column.
Q_DECLARE_METATYPE(QList<double>)

class TstChartMath : public QObject {
    Q_OBJECT
private slots:
    void rowByRow();
    // Qt Test pairs the table with its test by name alone, so the two must be renamed together.
    // The column names and types in the table must also match those in QFETCH.
    void xAxis_data();
    void xAxis();
    void xAxisNoneSelected();
    void yRange_data();
    void yRange();
    void extentLimit_data();
    void extentLimit();
    void niceStepByCount_data();
    void niceStepByCount();
    void hoursAxis_data();
    void hoursAxis();
    void tickPositions_data();
    void tickPositions();
    void internalResistance();
    void niceStepByPixels_data();
    void niceStepByPixels();
    void marks_data();
    void marks();
    void statisticsAndConversion();
    void nearest_data();
    void nearest();
    void forcePng_data();
    void forcePng();
    void distinctNames_data();
    void distinctNames();
};

// The rows fix an order of steps: an empty test name is replaced, long names are cut, and only
// then are equal names given a suffix, first the file name and, if that is equal too, the path.
void TstChartMath::distinctNames_data()
{
    QTest::addColumn<QStringList>("tests");
    QTest::addColumn<QStringList>("paths");
    QTest::addColumn<QStringList>("expected");
    // With 80 characters the digit added later is the 81st, so it is lost when the name is cut to
    // 60.
    const QString longName(80, u'x');
    QTest::newRow("different test names stay as they are")
        << QStringList{"Zelle A1", "Zelle A2"} << QStringList{"/d/a.dat", "/d/b.dat"}
        << QStringList{"Zelle A1", "Zelle A2"};
    // Only the last extension is dropped, so the dot inside "messung.1" stays.
    QTest::newRow("no test name: the file's name")
        << QStringList{"", "Zelle A1"} << QStringList{"/d/messung.1.dat", "/d/b.dat"}
        << QStringList{"messung.1", "Zelle A1"};
    QTest::newRow("same test name: the file names, the third one untouched")
        << QStringList{"Zelle A1", "Zelle A1", "Zelle B"}
        << QStringList{"/d/2024-05-01 Zelle A1.dat", "/d/2024-06-01 Zelle A1.dat", "/d/b.dat"}
        << QStringList{"Zelle A1 (2024-05-01 Zelle A1.dat)", "Zelle A1 (2024-06-01 Zelle A1.dat)", "Zelle B"};
    // The suffix is chosen for each entry: a.dat occurs twice, so those two need their paths,
    // while c.dat is already unique among the namesakes and keeps the short form.
    QTest::newRow("same test and file name: the whole paths")
        << QStringList{"Zelle A1", "Zelle A1", "Zelle A1"} << QStringList{"/alt/a.dat", "/neu/a.dat", "/neu/c.dat"}
        << QStringList{"Zelle A1 (/alt/a.dat)", "Zelle A1 (/neu/a.dat)", "Zelle A1 (c.dat)"};
    // Compared at full length these names differ, so a search for equal names before cutting would
    // leave two identical entries.
    QTest::newRow("names equal after cutting")
        << QStringList{longName + "1", longName + "2"} << QStringList{"/d/a.dat", "/d/b.dat"}
        << QStringList{longName.left(60) + " (a.dat)", longName.left(60) + " (b.dat)"};
    // The empty name becomes "a" from a.dat and so meets the real test name "a". Both get a
    // suffix, not just the one that was filled in.
    QTest::newRow("a test name equal to another file's name")
        << QStringList{"a", ""} << QStringList{"/d/x.dat", "/d/a.dat"} << QStringList{"a (x.dat)", "a (a.dat)"};
}

void TstChartMath::distinctNames()
{
    QFETCH(QStringList, tests);
    QFETCH(QStringList, paths);
    QFETCH(QStringList, expected);
    QCOMPARE(DistinctNames(tests, paths), expected);
}

// Time axes end on the next multiple above the last second, even when that second is itself a
// multiple: of 60 up to 1800 s, of 900 up to 7200 s, of 3600 beyond. Thus 1800 gives 1860, 1801
// gives 2700 and 7201 gives 10800. Charge and energy have fixed ends for small values, and there
// the end itself still fits.
void TstChartMath::xAxis_data()
{
    QTest::addColumn<int>("item");
    QTest::addColumn<double>("value"); // t_Max, Ah_Max or Wh_Max
    QTest::addColumn<double>("max");
    QTest::addColumn<int>("markers"); // -1 untouched, 0 off, 1 on

    QTest::newRow("t 0") << 0 << 0.0 << 60.0 << 1;
    QTest::newRow("t 60 with markers") << 0 << 60.0 << 120.0 << 1;
    QTest::newRow("t 61 without") << 0 << 61.0 << 120.0 << 0;
    QTest::newRow("t 1800") << 0 << 1800.0 << 1860.0 << 0;
    QTest::newRow("t 1801") << 0 << 1801.0 << 2700.0 << 0;
    QTest::newRow("t 7200") << 0 << 7200.0 << 8100.0 << 0;
    QTest::newRow("t 7201") << 0 << 7201.0 << 10800.0 << 0;
    QTest::newRow("t 64799, the longest in seconds") << 0 << 64799.0 << 64800.0 << 0;
    // Charge ends at 0.5, 1.0 or 1.5 as long as the value is not above it. Beyond 1.5 the next
    // whole number above is taken, so 2.0 already needs 3.0.
    QTest::newRow("Ah 0") << 1 << 0.0 << 0.5 << -1;
    QTest::newRow("Ah 0.5") << 1 << 0.5 << 0.5 << -1;
    QTest::newRow("Ah 0.6") << 1 << 0.6 << 1.0 << -1;
    QTest::newRow("Ah 1.0") << 1 << 1.0 << 1.0 << -1;
    QTest::newRow("Ah 1.01 (chosen band)") << 1 << 1.01 << 1.5 << -1;
    QTest::newRow("Ah 1.5 (chosen band)") << 1 << 1.5 << 1.5 << -1;
    QTest::newRow("Ah 1.51") << 1 << 1.51 << 2.0 << -1;
    QTest::newRow("Ah 2.0") << 1 << 2.0 << 3.0 << -1;
    QTest::newRow("Wh 0.5") << 2 << 0.5 << 0.5 << -1;
    QTest::newRow("Wh 0.51") << 2 << 0.51 << 1.0 << -1;
    QTest::newRow("Wh 1.0") << 2 << 1.0 << 1.0 << -1;
    // Above 1 Wh the axis leaves a full unit beyond the rounded-up value: 1.01 rounds to 2 and
    // ends at 3, 9.2 rounds to 10 and ends at 11.
    QTest::newRow("Wh 1.01") << 2 << 1.01 << 3.0 << -1;
    QTest::newRow("Wh 9.2") << 2 << 9.2 << 11.0 << -1;
}

void TstChartMath::xAxis()
{
    QFETCH(int, item);
    QFETCH(double, value);
    QFETCH(double, max);
    QFETCH(int, markers);
    TStatistics stats;
    // The time rows hold whole seconds and lose nothing here; a charge row such as 0.6 merely
    // leaves 0 in t_Max.
    stats.t_Max = int32_t(value);
    stats.Ah_Max = value;
    stats.Wh_Max = value;
    const auto setup = XAxisSetup(item, stats);
    // A failed check leaves the slot, so the empty optional is not dereferenced below.
    QVERIFY(setup);
    QCOMPARE(setup->Max, max);
    // Folding the optional into an int keeps "not set" (-1) distinct from "set to off" (0).
    QCOMPARE(setup->MarkersU.has_value() ? int(*setup->MarkersU) : -1, markers);
    // Both lists are indexed by the item column, so a new row must use 0, 1 or 2 or extend them.
    const QStringList titles = {"Zeit in s", QString::fromUtf8("Kapazität in Ah"), "Energie in Wh"};
    const QStringList steps = {"30|60|90|180|360", "0.1|0.2|0.5", "0.1|0.5|1.0|2.0"};
    QCOMPARE(setup->Title, titles[item]);
    QCOMPARE(setup->Steps, steps[item]);
}

// From 64800 s on the axis is labelled in hours. The end must lie beyond the data: 16384 * 4 s is
// 18.2 h and fits 20 h, but exactly 20 h moves on to 24 h with a wider step. 16384 * 255 s is
// 1160.5 h and ends at 1200 h.
void TstChartMath::hoursAxis_data()
{
    QTest::addColumn<int>("tMax");
    QTest::addColumn<double>("maxHours");
    QTest::addColumn<double>("stepHours");
    QTest::newRow("18 h") << 64800 << 20.0 << 4.0;
    QTest::newRow("full memory at 4 s") << 16384 * 4 << 20.0 << 4.0;
    QTest::newRow("20 h") << 72000 << 24.0 << 6.0;
    QTest::newRow("full memory at 255 s") << 16384 * 255 << 1200.0 << 240.0;
}

// Max and FixedStep stay in seconds like the data; only the labels are divided by 3600. The
// expected hours are therefore multiplied back before comparing.
void TstChartMath::hoursAxis()
{
    QFETCH(int, tMax);
    QFETCH(double, maxHours);
    QFETCH(double, stepHours);
    TStatistics stats;
    stats.t_Max = tMax;
    const auto setup = XAxisSetup(XAchseZeit, stats);
    QVERIFY(setup);
    QCOMPARE(setup->Title, QStringLiteral("Zeit in h"));
    QCOMPARE(setup->Max, maxHours * 3600);
    QCOMPARE(setup->FixedStep, stepHours * 3600);
    QCOMPARE(setup->LabelDivisor, 3600.0);
    QCOMPARE(*setup->MarkersU, false);
    // The axis ends on a mark, with a readable number of marks.
    const QList<double> ticks = TickPositions(0, setup->Max, setup->FixedStep);
    QCOMPARE(ticks.last(), setup->Max);
    // The table's rows give 6, 6, 5 and 6 marks, for instance 0 to 20 h in steps of 4 h.
    QVERIFY2(ticks.size() >= 4 && ticks.size() <= 9, qPrintable(QString::number(ticks.size())));
}

void TstChartMath::tickPositions_data()
{
    QTest::addColumn<double>("lo");
    QTest::addColumn<double>("hi");
    QTest::addColumn<double>("step");
    QTest::addColumn<QList<double>>("ticks");
    QTest::newRow("5.6 = 28 x 0.2 is a mark")
        << 4.0 << 5.6 << 0.2 << QList<double>{4.0, 4.2, 4.4, 4.6, 4.8, 5.0, 5.2, 5.4, 5.6};
    QTest::newRow("12.7 on 0.1") << 12.5 << 12.7 << 0.1 << QList<double>{12.5, 12.6, 12.7};
    QTest::newRow("end not on a step") << 0.0 << 7.5 << 2.0 << QList<double>{0.0, 2.0, 4.0, 6.0};
    // In doubles 3 * 0.1 is 0.30000000000000004, a little above 0.3, so a plain comparison with
    // the upper end would lose the last mark.
    QTest::newRow("0.3 = 3 x 0.1") << 0.0 << 0.3 << 0.1 << QList<double>{0.0, 0.1, 0.2, 0.3};
    // A step of 0 has to yield an empty list, as no number of such steps reaches the upper end.
    QTest::newRow("no step") << 0.0 << 1.0 << 0.0 << QList<double>{};
}

void TstChartMath::tickPositions()
{
    QFETCH(double, lo);
    QFETCH(double, hi);
    QFETCH(double, step);
    QFETCH(QList<double>, ticks);
    const QList<double> got = TickPositions(lo, hi, step);
    // The sizes are compared first because a mismatch leaves the slot, which keeps the index into
    // the expected list in range.
    QCOMPARE(got.size(), ticks.size());
    for (qsizetype i = 0; i < got.size(); ++i)
        QCOMPARE(got[i], ticks[i]);
    // QCOMPARE on doubles tolerates rounding noise, so a last mark of 5.6000000000000005 would
    // pass above. The bounds are checked exactly here, because even that much puts a mark outside
    // the axis.
    if (!got.isEmpty()) {
        QVERIFY(got.first() >= lo); // the chart drops marks outside its range
        QVERIFY(got.last() <= hi);
    }
}

void TstChartMath::internalResistance()
{
    // Three rows at 1 A, three at 5 A, and back: R = 85 milliohms exactly.
    TChartRows rows;
    // k / 3 % 2 switches the current at rows 3, 6 and 9. All six columns get a value in each round
    // and so stay equally long.
    for (int k = 0; k < 12; ++k) {
        const double i = (k / 3) % 2 ? 5.0 : 1.0;
        rows.t << k * 10.0;
        rows.U << 5.0 - 0.085 * i - 0.001 * k;
        rows.I << i;
        rows.P << 0;
        rows.C << k * 0.01;
        rows.E << 0;
    }
    const TResistance r = InternalResistance(rows);
    QCOMPARE(r.size(), 3);
    QCOMPARE(r.Row, (QList<qsizetype>{3, 6, 9}));
    QCOMPARE(r.C.value(0), 0.03);
    // At row 3 the voltage falls by 0.340 V from the 4 A step plus 0.001 V of drift, so 341 mV / 4
    // A = 85.25. At row 6 the drift works against the step: 339 / 4 = 84.75. The median of 85.25,
    // 84.75 and 85.25 is 85.25.
    QVERIFY(std::fabs(*Median(r.R) - 85.25) < 1e-9); // rising steps see the drift of 1 mV
    // A change below 10 % of the larger current is no step.
    rows.I = QList<double>(12, 1.0);
    // 0.09 / 1.09 is 8.3 %, below the limit. The voltages still jump at rows 3, 6 and 9, which
    // shows that a voltage change without a current step counts for nothing.
    rows.I[5] = 1.09;
    QCOMPARE(InternalResistance(rows).size(), 0);
    // 0.12 / 1.12 is 10.7 %, and the single raised row makes two steps, one up and one back down.
    rows.I[5] = 1.12;
    QCOMPARE(InternalResistance(rows).size(), 2);
    // An empty list has no median and gives an empty optional. The input need not be sorted, and
    // an even count takes the mean of the middle two: (2 + 3) / 2.
    QVERIFY(!Median({}));
    QCOMPARE(*Median({3, 1, 2}), 2.0);
    QCOMPARE(*Median({4, 1, 2, 3}), 2.5);
}

void TstChartMath::xAxisNoneSelected()
{
    TStatistics stats;
    // A nonzero time makes sure the empty result comes from the missing selection and not from
    // missing data.
    stats.t_Max = 100;
    QVERIFY(!XAxisSetup(XAchseNone, stats));
}

// The lower end is the smaller of the data's minimum and the end-of-discharge voltage, cut down to
// a tenth and not below 0. The upper end is a tenth above the data, or a full volt above the
// nominal voltage when that lies higher. The current counts only while it is shown.
void TstChartMath::yRange_data()
{
    QTest::addColumn<double>("uMin");
    QTest::addColumn<double>("uMax");
    QTest::addColumn<double>("iMin");
    QTest::addColumn<double>("iMax");
    QTest::addColumn<bool>("current");
    QTest::addColumn<double>("entlade");
    QTest::addColumn<double>("nominal");
    QTest::addColumn<double>("yMin");
    QTest::addColumn<double>("yMax");

    QTest::newRow("end line lower than data") << 3.27 << 4.1 << 1.0 << 1.0 << false << 3.0 << 3.7 << 3.0 << 4.2;
    QTest::newRow("data below the end line") << 2.95 << 4.1 << 1.0 << 1.0 << false << 3.0 << 3.7 << 2.9 << 4.2;
    // The nominal 3.7 lies above the highest reading of 3.4, so the end is 3.7 + 1.0 and not 3.4 +
    // 0.1.
    QTest::newRow("nominal above the data") << 3.0 << 3.4 << 1.0 << 1.0 << false << 3.0 << 3.7 << 3.0 << 4.7;
    QTest::newRow("3.3 + 0.1 is 3.4, not 3.3") << 3.0 << 3.3 << 1.0 << 1.0 << false << 0.0 << 0.0 << 0.0 << 3.4;
    QTest::newRow("current shown and higher") << 3.0 << 4.0 << 0.5 << 5.0 << true << 3.5 << 3.6 << 0.5 << 5.1;
    QTest::newRow("current hidden is ignored") << 3.0 << 4.0 << 0.5 << 5.0 << false << 3.5 << 3.6 << 3.0 << 4.1;
    QTest::newRow("negative low becomes 0") << -0.5 << 1.0 << 1.0 << 1.0 << false << 0.9 << 1.2 << 0.0 << 2.2;
    // Without rows the minimum is still 10 and the maximum 0, an inverted pair. The end voltage of
    // 0 pulls the lower end down, and the added tenth keeps the range from being empty.
    QTest::newRow("no rows, no header (start values)")
        << 10.0 << 0.0 << 10.0 << 0.0 << false << 0.0 << 0.0 << 0.0 << 0.1;
    QTest::newRow("no rows, with header") << 10.0 << 0.0 << 10.0 << 0.0 << false << 3.0 << 3.7 << 3.0 << 4.7;
    QTest::newRow("pack above 10 V keeps min 10")
        << 10.0 << 14.2 << 1.0 << 1.0 << false << 11.0 << 12.0 << 10.0 << 14.3;
    QTest::newRow("cut down to a tenth") << 3.19 << 3.99 << 1.0 << 1.0 << false << 3.2 << 3.0 << 3.1 << 4.0;
}

void TstChartMath::yRange()
{
    QFETCH(double, uMin);
    QFETCH(double, uMax);
    QFETCH(double, iMin);
    QFETCH(double, iMax);
    QFETCH(bool, current);
    QFETCH(double, entlade);
    QFETCH(double, nominal);
    QFETCH(double, yMin);
    QFETCH(double, yMax);
    TStatistics stats;
    stats.U_Min = uMin;
    stats.U_Max = uMax;
    stats.I_Min = iMin;
    stats.I_Max = iMax;
    const TYRange r = YAxisRange(stats, current, entlade, nominal);
    // The tolerance of QCOMPARE is relative, so an expected 0.0 must be met exactly.
    QCOMPARE(r.Min, yMin);
    QCOMPARE(r.Max, yMax);
}

void TstChartMath::extentLimit_data()
{
    QTest::addColumn<double>("xMax");
    QTest::addColumn<double>("yMin");
    QTest::addColumn<double>("yMax");
    QTest::addColumn<bool>("taken");
    QTest::newRow("once the widest") << 65535.0 << 0.0 << 32.0 << true;
    QTest::newRow("t_Max 64800") << 68400.0 << 0.0 << 10.0 << true;
    // 4320000 s is the 1200 h axis that hoursAxis expects for a full memory at 255 s, so the limit
    // must stay above it.
    QTest::newRow("16384 records at 255 s, 74 V") << 4320000.0 << 0.0 << 80.0 << true;
    QTest::newRow("too wide") << 1.1e8 << 0.0 << 10.0 << false;
    QTest::newRow("too high") << 3600.0 << 0.0 << 1.1e5 << false;
    // An upper end below the lower one is accepted: the check is about size, not order.
    QTest::newRow("inverted but small") << 3600.0 << 5.0 << 0.1 << true;
    QTest::newRow("infinite") << 3600.0 << 0.0 << qInf() << false;
    // Comparisons with NaN are false, so a check that merely asks whether a value is too large
    // would let it through.
    QTest::newRow("nan") << 3600.0 << qQNaN() << 1.0 << false;
}

void TstChartMath::extentLimit()
{
    QFETCH(double, xMax);
    QFETCH(double, yMin);
    QFETCH(double, yMax);
    QFETCH(bool, taken);
    QCOMPARE(ExtentWithinLimit(0, xMax, yMin, yMax), taken);
}

// A step may be a listed one times a power of ten: 18 is 180 / 10 and 600 is 60 * 10. The expected
// steps divide their ranges into 3 (10800 / 3600) to 5.5 (11 / 2) parts.
void TstChartMath::niceStepByCount_data()
{
    QTest::addColumn<double>("lo");
    QTest::addColumn<double>("hi");
    QTest::addColumn<QString>("steps");
    QTest::addColumn<double>("step");
    const QString time = "30|60|90|180|360";
    QTest::newRow("0-60") << 0.0 << 60.0 << time << 18.0;
    QTest::newRow("0-120") << 0.0 << 120.0 << time << 30.0;
    QTest::newRow("0-1860") << 0.0 << 1860.0 << time << 600.0;
    QTest::newRow("0-3600") << 0.0 << 3600.0 << time << 900.0;
    QTest::newRow("0-8100") << 0.0 << 8100.0 << time << 1800.0;
    QTest::newRow("0-10800") << 0.0 << 10800.0 << time << 3600.0;
    QTest::newRow("Ah 0-0.5") << 0.0 << 0.5 << "0.1|0.2|0.5" << 0.1;
    QTest::newRow("Ah 0-3") << 0.0 << 3.0 << "0.1|0.2|0.5" << 1.0;
    QTest::newRow("Wh 0-0.5") << 0.0 << 0.5 << "0.1|0.5|1.0|2.0" << 0.1;
    QTest::newRow("Wh 0-11") << 0.0 << 11.0 << "0.1|0.5|1.0|2.0" << 2.0;
    QTest::newRow("zoomed 1000-1400") << 1000.0 << 1400.0 << time << 90.0;
}

void TstChartMath::niceStepByCount()
{
    QFETCH(double, lo);
    QFETCH(double, hi);
    QFETCH(QString, steps);
    QFETCH(double, step);
    QCOMPARE(NiceStepByCount(lo, hi, ParseNiceSteps(steps)), step);
}

// The smallest step whose marks are at least 25 pixels apart wins, and exactly 25 is enough. On
// 300 pixels 1.8 V gives 167 pixels per volt: 0.1 is 16.7 pixels and too tight, 0.2 is 33.3. Steps
// scale by tens here too, so 0-32 gets 2.0 from 0.2.
void TstChartMath::niceStepByPixels_data()
{
    QTest::addColumn<double>("lo");
    QTest::addColumn<double>("hi");
    QTest::addColumn<double>("pixels");
    QTest::addColumn<double>("step");
    QTest::newRow("3.0-4.8 on 450 px: exactly 25 px") << 3.0 << 4.8 << 450.0 << 0.1;
    QTest::newRow("3.0-4.8 on 300 px") << 3.0 << 4.8 << 300.0 << 0.2;
    QTest::newRow("0-12.1 on 450 px") << 0.0 << 12.1 << 450.0 << 1.0;
    QTest::newRow("0-32 on 450 px") << 0.0 << 32.0 << 450.0 << 2.0;
    QTest::newRow("0-10 on 100 px") << 0.0 << 10.0 << 100.0 << 5.0;
    QTest::newRow("0-0.1 on 500 px: exactly 25 px") << 0.0 << 0.1 << 500.0 << 0.005;
}

void TstChartMath::niceStepByPixels()
{
    QFETCH(double, lo);
    QFETCH(double, hi);
    QFETCH(double, pixels);
    QFETCH(double, step);
    QCOMPARE(NiceStepByPixels(lo, hi, pixels, ParseNiceSteps("0.1|0.2|0.5|1.0"), 25), step);
}

void TstChartMath::marks_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("mark52");
    QTest::addColumn<QString>("markG9");
    QTest::newRow("3.4") << 3.4 << " 3.40"
                         << "3.4";
    QTest::newRow("10") << 10.0 << "10.00"
                        << "10";
    QTest::newRow("binary noise") << 0.30000000000000004 << " 0.30"
                                  << "0.3";
    // Rounded to two decimals this would read "-0.00"; the fixed format has to drop the sign,
    // while the nine-digit one shows the value as it is.
    QTest::newRow("negative zero") << -1e-17 << " 0.00"
                                   << "-1e-17";
    // Five is a minimum width, so longer numbers are not cut.
    QTest::newRow("wide") << 68400.0 << "68400.00"
                          << "68400";
}

void TstChartMath::marks()
{
    QFETCH(double, value);
    QFETCH(QString, mark52);
    QFETCH(QString, markG9);
    QCOMPARE(FormatMark5_2(value), mark52);
    QCOMPARE(FormatMarkG9(value), markG9);
}

void TstChartMath::statisticsAndConversion()
{
    TStatistics stats;
    QCOMPARE(stats.U_Min, 0.0); // before the first load all are 0
    // A field that cannot be read becomes 0 and does not drop its row: "12.5" is no whole number
    // of seconds and "x" is no current. The row of 99s after ENDE would show up in each maximum if
    // it were read.
    TBufferLineReader reader("0\t1.200\t0.500\t0.600\t0.000\t0.000\r\n"
                             "\r\n"                                  // skipped
                             "12.5\t1.100\tx\t0.4\t0.010\t0.020\r\n" // time 0, current 0
                             "20\t12.300\t-0.1\t1\t0.005\t0.030\r\n"
                             "ENDE\r\n"
                             "99\t99\t99\t99\t99\t99\r\n");
    TChartRows rows;
    rows.t = {7}; // replaced by the read
    ReadChartRows(reader, rows, stats);
    QCOMPARE(rows.size(), 3);
    QCOMPARE(rows.t, (QList<double>{0, 0, 20}));
    QCOMPARE(rows.I, (QList<double>{0.5, 0, -0.1}));
    QCOMPARE(rows.C, (QList<double>{0, 0.01, 0.005}));
    QCOMPARE(stats.U_Min, 1.1);
    QCOMPARE(stats.U_Max, 12.3);
    QCOMPARE(stats.I_Min, -0.1);
    QCOMPARE(stats.I_Max, 0.5);
    QCOMPARE(stats.t_Max, 20);
    // The charge falls from 0.010 to 0.005 in the last row, so this is the largest value and not
    // the final one.
    QCOMPARE(stats.Ah_Max, 0.01);
    QCOMPARE(stats.Wh_Max, 0.03);

    // A file without rows leaves the start values.
    TBufferLineReader empty("ENDE\r\n");
    // Rows and statistics still hold the first read's values, so the results below also show that
    // a read resets both.
    ReadChartRows(empty, rows, stats);
    QCOMPARE(rows.size(), 0);
    QCOMPARE(stats.U_Min, 10.0);
    QCOMPARE(stats.I_Min, 10.0);
    QCOMPARE(stats.U_Max, 0.0);
    QCOMPARE(stats.t_Max, 0);
}

void TstChartMath::rowByRow()
{
    // A growing recording taken in line by line gives what a read of the whole text gives:
    // skipped lines, short rows keeping the earlier fields, resistance steps.
    const std::string lines[] = {"0\t4.000\t1.000\t4.000\t0.000\t0.000", "",
                                 "5\t3.900\t2.000\t7.800\t0.003\t0.011", "10\t3.850",
                                 "15\t3.800\t1.000\t3.800\t0.007\tx",    "20\t3.7\t0.5\t1.85\t0.01\t0.02"};
    std::string whole;
    TChartRows grown;
    TStatistics grownStats;
    // ReadChartRows sets the start values itself, but appending does not. Left at 0, U_Min could
    // not rise to the 3.7 that the whole read finds.
    grownStats.Start();
    TResistance resistance;
    for (const std::string& line : lines) {
        whole += line + "\r\n";
        const qsizetype before = grown.size();
        QCOMPARE(AppendChartRow(line, grown, grownStats), !line.empty());
        QCOMPARE(grown.size(), before + (line.empty() ? 0 : 1));
        AppendResistance(grown, resistance);
    }
    TBufferLineReader reader(whole);
    TChartRows rows;
    TStatistics stats;
    ReadChartRows(reader, rows, stats);
    // The rows are compared as a whole, so a field carried over wrongly in any column is noticed.
    QVERIFY(grown == rows);
    QCOMPARE(grownStats.U_Min, stats.U_Min);
    QCOMPARE(grownStats.Wh_Max, stats.Wh_Max);
    // "10\t3.850": the last field lands in E, the others keep the row before.
    QCOMPARE(grown.E[2], 3.85);
    QCOMPARE(grown.U[2], 3.9);
    const TResistance all = InternalResistance(rows);
    QCOMPARE(resistance.R, all.R);
    QCOMPARE(resistance.Row, all.Row);
    // Two empty results would also be equal, so at least two steps must really have been found.
    QVERIFY(resistance.size() >= 2);
    QVERIFY(!AppendChartRow("ENDE", grown, grownStats));
}

void TstChartMath::nearest_data()
{
    QTest::addColumn<QList<double>>("xs");
    QTest::addColumn<double>("x");
    QTest::addColumn<double>("radius");
    QTest::addColumn<int>("index");
    const QList<double> sorted = {0, 10, 20, 20, 30};
    QTest::newRow("exact") << sorted << 10.0 << 1.0 << 1;
    QTest::newRow("within radius") << sorted << 11.0 << 1.5 << 1;
    // 15 is 5 away from both neighbours, more than the radius of 4, and -1 stands for no hit.
    QTest::newRow("outside radius") << sorted << 15.0 << 4.0 << -1;
    QTest::newRow("nearer of two") << sorted << 16.0 << 5.0 << 2;
    QTest::newRow("equal x: earlier row") << sorted << 20.5 << 1.0 << 2;
    // 20 and 30 are both 5 away. The radius includes its edge, and of the rows at 20 the first,
    // index 2, wins.
    QTest::newRow("tie: earlier row") << sorted << 25.0 << 5.0 << 2;
    QTest::newRow("empty") << QList<double>{} << 0.0 << 4.0 << -1;
    // 30 at index 0 is within the radius, but 31 is nearer (0.2 against 0.8), so an unsorted
    // search cannot stop at its first hit.
    QTest::newRow("unsorted") << QList<double>{30, 0, 10, 31} << 30.8 << 1.0 << 3;
}

void TstChartMath::nearest()
{
    QFETCH(QList<double>, xs);
    QFETCH(double, x);
    QFETCH(double, radius);
    QFETCH(int, index);
    // The last argument tells the search whether it may rely on ascending values; the unsorted row
    // passes false here as well.
    QCOMPARE(NearestByX(xs, x, radius, IsAscending(xs)), qsizetype(index));
    QCOMPARE(NearestByX(xs, x, radius, false), qsizetype(index)); // both searches agree
}

void TstChartMath::forcePng_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("png");
    QTest::newRow("dat") << "/home/u/dat/test.dat"
                         << "/home/u/dat/test.png";
    QTest::newRow("jpg") << "bild.jpg"
                         << "bild.png";
    QTest::newRow("png stays") << "bild.png"
                               << "bild.png";
    QTest::newRow("no extension") << "bild"
                                  << "bild.png";
    // A dot in a folder name is no extension, so the ending is appended and the path stays whole.
    QTest::newRow("dot in folder") << "/a.b/bild"
                                   << "/a.b/bild.png";
    QTest::newRow("two dots") << "a.tar.gz"
                              << "a.tar.png";
    // A leading dot starts the name and not an extension; replacing from there would leave just
    // "/x/.png".
    QTest::newRow("hidden name") << "/x/.bild"
                                 << "/x/.bild.png";
}

void TstChartMath::forcePng()
{
    QFETCH(QString, name);
    QFETCH(QString, png);
    QCOMPARE(ForcePngExtension(name), png);
}

// The guiless main creates a QCoreApplication, so these checks run without a display.
QTEST_GUILESS_MAIN(TstChartMath)
#include "tst_chartmath.moc"
