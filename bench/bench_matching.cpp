// Matching 500 graded cells into packs: time and group-capacity spread of MatchCells beside
// the lower bound and two reference methods written here only: pairing (largest with
// smallest, again and again; P must be a power of two) and simulated annealing over swaps.
// Prints figures; asserts nothing.
#include "matching/packmatch.h"

#include <QElapsedTimer>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numeric>
#include <random>
#include <vector>

namespace {

// The fixed seed makes a run repeatable. `spread` is relative: mean 3.0 and 0.05 give a standard
// deviation of 0.15.
std::vector<TMatchCell> Cells(int n, double mean, double spread, unsigned seed, bool outliers)
{
    std::mt19937 random(seed);
    std::normal_distribution<double> d(mean, mean * spread);
    std::vector<TMatchCell> cells;
    for (int i = 0; i < n; ++i) {
        // The normal distribution has no lower end, so the capacity is held at 0.1 or more.
        double c = std::max(0.1, d(random));
        // Every 50th cell, starting with the first, keeps 70 % of its capacity: 10 weak cells
        // among 500.
        if (outliers && i % 50 == 0)
            c *= 0.7;
        // Capacity is rounded to three decimals; the last value runs from 20.0 to 59.9 in steps of
        // 0.1.
        cells.push_back({QString::number(i), std::round(c * 1000) / 1000, 20 + double(random() % 400) / 10});
    }
    return cells;
}

// Largest minus smallest sum; `sums` must not be empty.
double SpreadOf(const std::vector<double>& sums)
{
    const auto [lo, hi] = std::minmax_element(sums.begin(), sums.end());
    return *hi - *lo;
}

// The S*P cells of the narrowest capacity window, largest first: the same subset MatchCells
// starts from, so that the references work on equal terms.
std::vector<double> Subset(const std::vector<TMatchCell>& cells, int m)
{
    std::vector<double> c;
    for (const auto& x : cells)
        c.push_back(x.Capacity);
    std::sort(c.begin(), c.end(), std::greater<>());
    std::size_t best = 0;
    // With the cells sorted downwards, a window's width is its first value minus its last. For
    // 3.0, 2.9, 2.5, 2.45, 2.4 and m = 3 the widths are 0.5, 0.45 and 0.1, so the window starting
    // at 2.5 wins. On a tie the earlier window, with the larger cells, stays. There must be at
    // least m cells.
    for (std::size_t i = 0; i + m <= c.size(); ++i)
        if (c[i] - c[i + m - 1] < c[best] - c[best + m - 1])
            best = i;
    return std::vector<double>(c.begin() + best, c.begin() + best + m);
}

// Pairing: sort, join the largest with the smallest, halve, repeat until S groups remain.
double Pairing(std::vector<double> items, int S)
{
    // Each pass halves the list and doubles the cells per sum: 52 cells for 13S4P become 26, then
    // 13. Only a P that is a power of two lands exactly on S.
    while (int(items.size()) > S) {
        std::sort(items.begin(), items.end());
        std::vector<double> next;
        for (std::size_t i = 0; i < items.size() / 2; ++i)
            next.push_back(items[i] + items[items.size() - 1 - i]);
        items = next;
    }
    return SpreadOf(items);
}

// Simulated annealing over swaps between groups, cost: the spread.
double Annealing(const std::vector<double>& c, int S, int P, long iterations, unsigned seed)
{
    std::vector<int> group(c.size());
    std::vector<double> sums(S, 0);
    // Dealing the cells out in turn gives each group the same number of cells when c.size() is S *
    // P. Later moves are swaps, so the group sizes stay as they are.
    for (std::size_t i = 0; i < c.size(); ++i) {
        group[i] = int(i % S);
        sums[group[i]] += c[i];
    }
    std::mt19937_64 random(seed);
    std::uniform_real_distribution<double> unit(0, 1);
    double cost = SpreadOf(sums), best = cost;
    // The starting temperature is a quarter of the first spread; the small addend keeps it above
    // zero when that spread is already 0.
    const double t0 = cost / 4 + 1e-9;
    for (long k = 0; k < iterations; ++k) {
        const double t = t0 * (1 - double(k) / iterations) + 1e-12;
        const int a = int(random() % c.size()), b = int(random() % c.size());
        const int ga = group[a], gb = group[b];
        // A swap within one group changes no sum. The iteration still counts, so the cooling goes
        // on.
        if (ga == gb)
            continue;
        const double d = c[b] - c[a];
        sums[ga] += d;
        sums[gb] -= d;
        const double next = SpreadOf(sums);
        // A swap that is no worse is always taken; a worse one with probability exp(-increase /
        // t), about 0.37 when the increase equals t. This lets the search leave a local minimum.
        if (next <= cost || unit(random) < std::exp((cost - next) / t)) {
            std::swap(group[a], group[b]);
            cost = next;
            // The cost may rise again later, so the best value is kept separately.
            best = std::min(best, cost);
        } else {
            // `group` has not been touched yet, so restoring the two sums undoes the trial.
            sums[ga] -= d;
            sums[gb] += d;
        }
    }
    (void)P;
    return best;
}

void Run(const char* title, const std::vector<TMatchCell>& cells, int S, int P)
{
    QElapsedTimer timer;
    timer.start();
    const TMatchResult r = MatchCells(cells, {S, P});
    const double ms = timer.nsecsElapsed() / 1e6;
    // Picked between the two timings, so it counts for neither method.
    const std::vector<double> subset = Subset(cells, S * P);
    timer.restart();
    const double annealing = Annealing(subset, S, P, 3'000'000, 7);
    const double annealingMs = timer.nsecsElapsed() / 1e6;
    // A power of two has a single bit set: 8 & 7 is 0, while 10 & 9 is 8.
    const bool powerOfTwo = (P & (P - 1)) == 0;
    std::printf("%s: %d cells into %dS%dP\n", title, int(cells.size()), S, P);
    std::printf("  MatchCells            %8.1f ms   spread %.4f Ah (%.4f %% of the group mean %.3f Ah)\n", ms, r.Spread,
                r.SpreadPercent, r.MeanCapacity);
    std::printf("  lower bound                        %.4f Ah; greedy start %.4f Ah\n", r.LowerBound, r.GreedySpread);
    if (powerOfTwo)
        std::printf("  pairing (reference)                 spread %.4f Ah\n", Pairing(subset, S));
    else
        std::printf("  pairing (reference)                 not possible: P is no power of two\n");
    std::printf("  annealing (reference) %8.1f ms   spread %.4f Ah (3,000,000 swaps)\n", annealingMs, annealing);
    std::printf("  gap to the bound: %.4f %% of the group mean\n",
                r.MeanCapacity > 0 ? 100 * (r.Spread - r.LowerBound) / r.MeanCapacity : 0.0);
}

} // namespace

int main()
{
    std::printf("== Matching cells into packs ==\n");
    const auto graded = Cells(500, 3.0, 0.05, 1, false);
    // 20 x 10 takes 200 of the 500 cells, so the choice of cells matters as well as the grouping.
    Run("500 cells, 5 % spread", graded, 20, 10);
    Run("500 cells, 5 % spread", graded, 16, 8);
    Run("500 cells, 5 % spread with outliers", Cells(500, 3.0, 0.05, 2, true), 20, 10);
    // All 200 cells are needed here, which leaves only the grouping to optimise.
    Run("200 cells, exactly as many as slots", Cells(200, 2.5, 0.1, 3, false), 20, 10);
    Run("52 cells, 13S4P", Cells(52, 2.5, 0.08, 4, false), 13, 4);
    Run("64 cells, 16S4P", Cells(64, 2.5, 0.08, 5, false), 16, 4);
    return 0;
}
