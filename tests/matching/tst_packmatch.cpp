// Matching cells into S series groups of P parallel cells: against an exhaustive search on
// small sets, against the lower bound on typical sets, and never worse than the greedy start.
#include "matching/packmatch.h"

#include <QTest>
#include <algorithm>
#include <functional>
#include <random>

namespace {

// Names the cells Z1, Z2 and so on by position. A cell without a matching resistance gets 0, so
// tests about capacity can leave the second list out.
std::vector<TMatchCell> Cells(const std::vector<double>& capacities, const std::vector<double>& resistances = {})
{
    std::vector<TMatchCell> cells;
    for (std::size_t i = 0; i < capacities.size(); ++i)
        cells.push_back({QStringLiteral("Z%1").arg(i + 1), capacities[i], i < resistances.size() ? resistances[i] : 0});
    return cells;
}

// The smallest capacity spread of any choice of S*P cells into S groups of P, by trying all.
double BruteForceSpread(const std::vector<TMatchCell>& cells, int S, int P)
{
    const int n = int(cells.size());
    std::vector<int> label(n, -1); // -1: unused
    std::vector<int> count(S, 0);
    std::vector<double> sum(S, 0);
    double best = std::numeric_limits<double>::infinity();
    // The number of cells that must stay out: 7 cells for 2S2P leave 3. Since no more than these
    // may be skipped, every group is full once all cells have been decided.
    int unusedLeft = n - S * P;
    // Decides the fate of cell i, left out or put into one of the groups, then recurses to the
    // next cell. Each branch undoes its change afterwards, so the shared counters and sums are
    // right for the next try.
    std::function<void(int)> place = [&](int i) {
        if (i == n) {
            // A complete division. For 2.0, 2.1, 2.3 and 2.6 in 2S2P the best is 2.0+2.6 against
            // 2.1+2.3, a spread of 0.2.
            const auto [lo, hi] = std::minmax_element(sum.begin(), sum.end());
            best = std::min(best, *hi - *lo);
            return;
        }
        if (unusedLeft > 0) {
            --unusedLeft;
            place(i + 1);
            ++unusedLeft;
        }
        // Groups are interchangeable: a cell may open at most the first empty group.
        bool openedEmpty = false;
        for (int g = 0; g < S; ++g) {
            if (count[g] == P)
                continue;
            if (count[g] == 0) {
                // With three groups the first cell is tried in group 0 alone instead of in all
                // three. This drops the 3! = 6 renumberings of the same division without losing a
                // spread.
                if (openedEmpty)
                    continue;
                openedEmpty = true;
            }
            ++count[g];
            sum[g] += cells[i].Capacity;
            place(i + 1);
            // Adding and subtracting a double can leave a tiny residue in the sum, which the 1e-9
            // tolerance in exhaustive() absorbs.
            sum[g] -= cells[i].Capacity;
            --count[g];
        }
    };
    place(0);
    return best;
}

// Recomputes sums and spread from the cell indices and compares them with the figures the result
// reports. The QVERIFY and QCOMPARE macros return from this helper alone, so a caller that must
// not go on has to ask whether the test has failed.
void CheckLayout(const std::vector<TMatchCell>& cells, const TMatchResult& r, int S, int P)
{
    QVERIFY(r.Valid);
    QCOMPARE(int(r.Groups.size()), S);
    std::vector<int> seen;
    // Start values far outside any capacity, so the first group replaces both.
    double lo = 1e300, hi = -1e300;
    for (const TMatchGroup& g : r.Groups) {
        QCOMPARE(int(g.Cells.size()), P);
        double sum = 0;
        for (int c : g.Cells) {
            seen.push_back(c);
            sum += cells[c].Capacity;
        }
        QVERIFY(qAbs(sum - g.Capacity) < 1e-9);
        lo = std::min(lo, sum);
        hi = std::max(hi, sum);
    }
    seen.insert(seen.end(), r.Unused.begin(), r.Unused.end());
    std::sort(seen.begin(), seen.end());
    for (int i = 0; i < int(cells.size()); ++i)
        QCOMPARE(seen[i], i); // every cell exactly once, used or not
    QVERIFY(qAbs((hi - lo) - r.Spread) < 1e-9);
    // Together with the next check this brackets the result: lower bound <= spread <= greedy
    // spread, with a small allowance for rounding.
    QVERIFY(r.Spread <= r.GreedySpread + 1e-12);
    QVERIFY(r.LowerBound <= r.Spread + 1e-9);
}

// A mean of 2.5 with relSpread 0.2 draws from 2.0 to 3.0. The seed makes the set repeatable with
// one standard library, but another library may map the same random numbers to different
// capacities.
std::vector<double> RandomCapacities(int n, double mean, double relSpread, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> d(mean * (1 - relSpread), mean * (1 + relSpread));
    std::vector<double> v;
    for (int i = 0; i < n; ++i)
        v.push_back(std::round(d(random) * 1000) / 1000); // whole mAh, as the files give them
    return v;
}

} // namespace

// Qt Test runs a slot once for each row of the slot with the same name and the ending _data. The
// small sets are compared with the true optimum, the large ones with the lower bound.
class TestPackMatch : public QObject {
    Q_OBJECT
private slots:
    void exhaustive_data()
    {
        QTest::addColumn<std::vector<double>>("capacities");
        QTest::addColumn<int>("S");
        QTest::addColumn<int>("P");
        QTest::newRow("2S2P") << std::vector<double>{2.0, 2.1, 2.3, 2.6} << 2 << 2;
        QTest::newRow("3S2P uneven") << std::vector<double>{1.9, 2.0, 2.2, 2.45, 2.5, 3.1} << 3 << 2;
        // 3+2+2 is possible twice, so the best spread is 0.
        QTest::newRow("2S3P greedy not optimal") << std::vector<double>{3.0, 3.0, 2.0, 2.0, 2.0, 2.0} << 2 << 3;
        QTest::newRow("4S2P") << RandomCapacities(8, 2.5, 0.2, 7) << 4 << 2;
        QTest::newRow("S=1") << std::vector<double>{1.0, 2.0, 3.0} << 1 << 3;
        // With one cell per group the task is to choose the three closest capacities: 1.5, 1.52
        // and 1.55, a spread of 0.05.
        QTest::newRow("P=1 subset") << std::vector<double>{1.0, 1.5, 1.52, 1.55, 2.0, 3.0} << 3 << 1;
        QTest::newRow("more cells 2S2P") << std::vector<double>{2.0, 2.2, 2.4, 2.41, 2.5, 3.0, 3.3} << 2 << 2;
        QTest::newRow("more cells 3S2P") << RandomCapacities(8, 3.0, 0.2, 11) << 3 << 2;
        // All nine cells are needed, so the weak one cannot be left out: its group reaches 6.0
        // against 7.5, and 1.5 is the best possible.
        QTest::newRow("outlier 3S3P") << std::vector<double>{2.5, 2.5, 2.5, 2.5, 2.5, 2.5, 2.5, 2.5, 1.0} << 3 << 3;
    }
    void exhaustive()
    {
        QFETCH(std::vector<double>, capacities);
        QFETCH(int, S);
        QFETCH(int, P);
        const auto cells = Cells(capacities);
        const TMatchResult r = MatchCells(cells, {S, P});
        CheckLayout(cells, r, S, P);
        // A failed check inside CheckLayout does not end this function, so it stops here rather
        // than compare the figures of a broken layout.
        if (QTest::currentTestFailed())
            return;
        const double best = BruteForceSpread(cells, S, P);
        QVERIFY2(qAbs(r.Spread - best) < 1e-9, qPrintable(QStringLiteral("%1 > %2").arg(r.Spread).arg(best)));
        QVERIFY(r.LowerBound <= best + 1e-9);
    }

    // Sets a builder meets: the result reaches the bound or lies within 0.1 % of the mean.
    void againstBound_data()
    {
        QTest::addColumn<std::vector<double>>("capacities");
        QTest::addColumn<int>("S");
        QTest::addColumn<int>("P");
        QTest::addColumn<double>("expectedBound"); // -1: not checked
        QTest::newRow("equal cells") << std::vector<double>(52, 2.5) << 13 << 4 << 0.0;
        QTest::newRow("20 % spread 13S4P") << RandomCapacities(52, 2.5, 0.2, 1) << 13 << 4 << -1.0;
        QTest::newRow("20 % spread 20S10P of 500") << RandomCapacities(500, 3.0, 0.2, 2) << 20 << 10 << 0.0;
        std::vector<double> outlier(12, 3.0);
        outlier[5] = 4.0;
        // The group with the outlier holds 4+3+3 = 10 and the others 9, so no division gets below
        // 1.0.
        QTest::newRow("one outlier 4S3P") << outlier << 4 << 3 << 1.0;
        QTest::newRow("more cells than slots 10S4P") << RandomCapacities(60, 2.0, 0.2, 3) << 10 << 4 << 0.0;
        QTest::newRow("S=1") << RandomCapacities(7, 2.0, 0.2, 4) << 1 << 7 << 0.0;
        std::vector<double> single = {1.0, 1.1, 1.2, 1.25, 1.3, 2.0};
        // Two of the six cells stay out; 1.1 to 1.3 is the tightest run of four, 0.2 wide, while
        // 1.0 to 1.25 would be 0.25.
        QTest::newRow("P=1 with spare") << single << 4 << 1 << 0.2;
        // No cell to spare, so both ends count: 2.0 - 1.0 = 1.0.
        QTest::newRow("P=1 all") << std::vector<double>{1.0, 1.5, 2.0} << 3 << 1 << 1.0;
    }
    void againstBound()
    {
        QFETCH(std::vector<double>, capacities);
        QFETCH(int, S);
        QFETCH(int, P);
        QFETCH(double, expectedBound);
        const auto cells = Cells(capacities);
        const TMatchResult r = MatchCells(cells, {S, P});
        CheckLayout(cells, r, S, P);
        if (expectedBound >= 0)
            QVERIFY2(qAbs(r.LowerBound - expectedBound) < 1e-9, qPrintable(QString::number(r.LowerBound)));
        // Trying all divisions of 52 or 500 cells is out of reach. The optimum lies between the
        // bound and the spread, so this gap limits how far the result can be from it.
        QVERIFY2(r.Spread - r.LowerBound <= 0.001 * r.MeanCapacity + 1e-9,
                 qPrintable(QStringLiteral("spread %1, bound %2").arg(r.Spread).arg(r.LowerBound)));
    }

    // A total of whole mAh that S groups cannot share evenly leaves at least 1 mAh.
    void boundOfWholeMilliampereHours()
    {
        // The total is 8001 mAh. Two groups of whole mAh can at best hold 4000 and 4001, hence the
        // bound of 0.001 Ah.
        const auto cells = Cells({2.000, 2.000, 2.001, 2.000});
        QCOMPARE(CapacitySpreadLowerBound(cells, 2, 2), 0.001);
        const TMatchResult r = MatchCells(cells, {2, 2});
        QVERIFY(qAbs(r.Spread - 0.001) < 1e-9);
    }

    // With resistance weighed in, the groups' parallel resistances come closer together.
    void resistanceWeight()
    {
        std::mt19937 random(5);
        std::uniform_real_distribution<double> d(20, 60);
        // Equal capacities make every division into six groups of four equally good by capacity,
        // so the resistances alone tell the two results apart.
        std::vector<double> caps(24, 2.5), rs;
        for (int i = 0; i < 24; ++i)
            rs.push_back(std::round(d(random)));
        const auto cells = Cells(caps, rs);
        const TMatchResult capOnly = MatchCells(cells, {6, 4, 0.0});
        const TMatchResult balanced = MatchCells(cells, {6, 4, 0.5});
        CheckLayout(cells, balanced, 6, 4);
        // QCOMPARE against 0.0 allows no tolerance. It works here because 2.5 and its sums are
        // exact in binary.
        QCOMPARE(balanced.Spread, 0.0); // equal capacities stay balanced
        QVERIFY2(balanced.ResistanceSpread < 0.5 * capOnly.ResistanceSpread,
                 qPrintable(QStringLiteral("%1 vs %2").arg(balanced.ResistanceSpread).arg(capOnly.ResistanceSpread)));
        for (const TMatchGroup& g : balanced.Groups) {
            std::vector<double> r;
            for (int c : g.Cells)
                r.push_back(cells[c].Resistance);
            QVERIFY(qAbs(ParallelResistance(r) - g.Resistance) < 1e-9);
        }
    }

    // In the rows with S=0 and negative P the product S*P is not above the number of cells, so
    // comparing counts alone would let them through. The row with NaN has just enough cells, which
    // leaves the value itself as the reason to refuse.
    void refusals_data()
    {
        QTest::addColumn<std::vector<double>>("capacities");
        QTest::addColumn<int>("S");
        QTest::addColumn<int>("P");
        QTest::newRow("too few cells") << std::vector<double>{1, 2, 3} << 2 << 2;
        QTest::newRow("S=0") << std::vector<double>{1, 2} << 0 << 2;
        QTest::newRow("negative P") << std::vector<double>{1, 2} << 1 << -1;
        QTest::newRow("no cells") << std::vector<double>{} << 1 << 1;
        QTest::newRow("not a number") << std::vector<double>{1, qQNaN()} << 2 << 1;
    }
    void refusals()
    {
        QFETCH(std::vector<double>, capacities);
        QFETCH(int, S);
        QFETCH(int, P);
        // A refusal has to carry a message and no groups, so a partial layout cannot be mistaken
        // for a result.
        const TMatchResult r = MatchCells(Cells(capacities), {S, P});
        QVERIFY(!r.Valid);
        QVERIFY(!r.Error.isEmpty());
        QVERIFY(r.Groups.empty());
    }

    void csv()
    {
        auto cells = Cells({2.0, 2.1, 2.2, 2.3});
        // The quotes and the comma force quoting: the field is wrapped in quotes and each inner
        // quote is doubled.
        cells[0].Id = QStringLiteral("Zelle \"A\", alt");
        const TMatchResult r = MatchCells(cells, {2, 1});
        // Lines end in CR LF; splitting at the line feed leaves the "\r" that the expected texts
        // below include.
        const QList<QByteArray> lines = MatchCsv(cells, r).split('\n');
        QCOMPARE(lines[0], QByteArray("Gruppe,Position,Zelle,Kapazitaet/Ah,Ri/mOhm\r"));
        // With P = 1 a group's sum is the capacity of its one cell. Neighbouring cells all lie 0.1
        // apart, and the pair expected here contains 2.3; which group number it gets is left open.
        QVERIFY(lines.contains("1,Summe,,2.300,0.000\r") || lines.contains("2,Summe,,2.300,0.000\r"));
        QVERIFY(lines.contains(",ungenutzt,\"Zelle \"\"A\"\", alt\",2.000,0.000\r"));
    }
};

QTEST_APPLESS_MAIN(TestPackMatch)
#include "tst_packmatch.moc"
