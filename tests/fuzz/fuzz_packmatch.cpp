// Matching: the input gives S, P, the resistance weight and the cells (capacity and
// resistance as 16-bit values). Every layout uses each cell at most once, fills every
// group, reports sums that agree with its cells, never lies below the lower bound and is
// never worse than its greedy start.
#include "matching/packmatch.h"
#include "tests/fuzz/fuzzcheck.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 3)
        return 0;
    TMatchOptions options;
    options.S = int(data[0] % 9) - 1; // -1 .. 7
    options.P = int(data[1] % 6) - 1; // -1 .. 4
    options.ResistanceWeight = (data[2] % 5) / 4.0;
    options.Shakes = 20;
    std::vector<TMatchCell> cells;
    for (size_t i = 3; i + 4 <= size && cells.size() < 40; i += 4) {
        const unsigned cap = data[i] | (data[i + 1] << 8);
        const unsigned res = data[i + 2] | (data[i + 3] << 8);
        cells.push_back({QString::number(cells.size()), cap / 1000.0, res / 10.0});
    }
    const TMatchResult r = MatchCells(cells, options);
    const bool possible = options.S >= 1 && options.P >= 1 && size_t(options.S * options.P) <= cells.size();
    FUZZ_CHECK(r.Valid == possible);
    if (!r.Valid) {
        FUZZ_CHECK(!r.Error.isEmpty());
        return 0;
    }
    std::vector<int> seen(cells.size(), 0);
    double lo = INFINITY, hi = -INFINITY;
    FUZZ_CHECK(int(r.Groups.size()) == options.S);
    for (const TMatchGroup& g : r.Groups) {
        FUZZ_CHECK(int(g.Cells.size()) == options.P);
        double sum = 0;
        for (int c : g.Cells) {
            FUZZ_CHECK(c >= 0 && size_t(c) < cells.size());
            ++seen[c];
            sum += cells[c].Capacity;
        }
        FUZZ_CHECK(std::abs(sum - g.Capacity) < 1e-6);
        lo = std::min(lo, sum);
        hi = std::max(hi, sum);
    }
    for (int c : r.Unused)
        ++seen[c];
    FUZZ_CHECK(std::all_of(seen.begin(), seen.end(), [](int n) { return n == 1; }));
    FUZZ_CHECK(std::abs((hi - lo) - r.Spread) < 1e-6);
    FUZZ_CHECK(r.LowerBound <= r.Spread + 1e-6);
    FUZZ_CHECK(r.LowerBound == CapacitySpreadLowerBound(cells, options.S, options.P));
    if (options.ResistanceWeight == 0)
        FUZZ_CHECK(r.Spread <= r.GreedySpread + 1e-9);
    const QByteArray csv = MatchCsv(cells, r);
    FUZZ_CHECK(csv.count('\n') == qsizetype(1 + cells.size() + r.Groups.size()));
    return 0;
}
