/*
 * Distributes cells over S groups of P and reports how even the result is, together with a bound
 * that shows how much better it could be. MatchCells checks the input, fills a TLayout greedily
 * and lets Descend improve it, then shakes and descends again until the shakes or the budget run
 * out. Cells are handled as indices into the caller's vector: a layout slot holds one, its group
 * is slot / P, and the indices left over sit in a separate list. Layout and leftover list change
 * together, so they must also be saved and restored together. The final figures are computed from
 * the chosen cells, not from the running sums of the search.
 */
#include "matching/packmatch.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <random>

namespace {

// The layout being improved: which cell sits in which group, and each group's sums.
class TLayout {
public:
    // The cells are held by reference and must outlive the layout. The slots start at -1, so Put
    // has to fill them all before a swap or Recompute uses their contents as indices.
    TLayout(const std::vector<TMatchCell>& cells, int S, int P, double weight, bool useResistance)
        : FCells(cells), FS(S), FP(P), FWeight(useResistance ? weight : 0), FUseR(useResistance && weight > 0),
          Cap(S, 0.0), Cond(S, 0.0), Slots(std::size_t(S) * P, -1)
    {
        double c = 0, r = 0;
        for (const TMatchCell& cell : cells) {
            c += cell.Capacity;
            r += cell.Resistance;
        }
        const double n = double(std::max<std::size_t>(cells.size(), 1));
        // The mean cell times P: 10 cells with 30 Ah in total and P = 2 give 6 Ah. The resistance
        // of a typical group is the mean divided by P. The fallback of 1 keeps Cost from dividing
        // by zero.
        CapScale = c > 0 ? P * c / n : 1;
        RScale = r > 0 ? r / n / P : 1;
    }

    // Adds to the sums without taking anything off, so the slot must still be empty.
    void Put(int group, int slot, int cell)
    {
        Slots[std::size_t(group) * FP + slot] = cell;
        Cap[group] += FCells[cell].Capacity;
        Cond[group] += Conductance(cell);
    }

    // Conductances of parallel cells add up, so a swap can update a group by a difference, which
    // resistances would not allow. When resistance does not count the result is 0 and the group
    // sums stay 0.
    double Conductance(int cell) const
    {
        const double r = FCells[cell].Resistance;
        return FUseR && r > 0 ? 1.0 / r : 0.0;
    }

    // (spread part, squared deviations part). Both in fixed units (a typical group of the
    // cells given), so that capacity and resistance weigh alike whatever their units, and so
    // that a lower cost is a smaller spread in Ah whatever cells a swap brings in.
    std::pair<double, double> Cost() const
    {
        double capMin = std::numeric_limits<double>::infinity(), capMax = -capMin, capSum = 0, capSq = 0;
        for (double c : Cap) {
            capMin = std::min(capMin, c);
            capMax = std::max(capMax, c);
            capSum += c;
            capSq += c * c;
        }
        const double capMean = capSum / FS;
        // For equal groups rounding can push this difference slightly below zero. Groups of 5 and
        // 7 Ah give 37 - 36 = 1; with CapScale 6 the cost is then 2/6 for the spread and 1/36 for
        // the squares.
        const double capVar = std::max(0.0, capSq / FS - capMean * capMean);
        double spread = (capMax - capMin) / CapScale;
        double squares = capVar / (CapScale * CapScale);
        if (FUseR) {
            double rMin = std::numeric_limits<double>::infinity(), rMax = -rMin, rSum = 0, rSq = 0;
            for (double g : Cond) {
                const double r = g > 0 ? 1.0 / g : 0.0;
                rMin = std::min(rMin, r);
                rMax = std::max(rMax, r);
                rSum += r;
                rSq += r * r;
            }
            const double rMean = rSum / FS;
            const double rVar = std::max(0.0, rSq / FS - rMean * rMean);
            spread = (1 - FWeight) * spread + FWeight * (rMax - rMin) / RScale;
            squares = (1 - FWeight) * squares + FWeight * rVar / (RScale * RScale);
        }
        return {spread, squares};
    }

    // Exchanges the cells in two slots (of two groups, or a slot with an unused cell).
    void SwapSlots(int a, int b)
    {
        const int ga = a / FP, gb = b / FP;
        const int ca = Slots[a], cb = Slots[b];
        const double dc = FCells[cb].Capacity - FCells[ca].Capacity;
        const double dg = Conductance(cb) - Conductance(ca);
        Cap[ga] += dc;
        Cap[gb] -= dc;
        Cond[ga] += dg;
        Cond[gb] -= dg;
        std::swap(Slots[a], Slots[b]);
    }

    // Also its own reverse: the cell taken out lands at the same place u in the unused list, so a
    // second call brings it back.
    void Replace(int slot, std::vector<int>& unused, int u)
    {
        const int g = slot / FP;
        const int out = Slots[slot];
        const int in = unused[u];
        Cap[g] += FCells[in].Capacity - FCells[out].Capacity;
        Cond[g] += Conductance(in) - Conductance(out);
        Slots[slot] = in;
        unused[u] = out;
    }

    // Needed after Slots has been assigned directly, since the sums then still belong to the old
    // layout. It also removes the rounding that many small updates leave behind.
    void Recompute()
    {
        std::fill(Cap.begin(), Cap.end(), 0.0);
        std::fill(Cond.begin(), Cond.end(), 0.0);
        for (std::size_t i = 0; i < Slots.size(); ++i) {
            const int g = int(i) / FP;
            Cap[g] += FCells[Slots[i]].Capacity;
            Cond[g] += Conductance(Slots[i]);
        }
    }

    const std::vector<TMatchCell>& FCells;
    int FS, FP;
    double FWeight;
    bool FUseR;
    std::vector<double> Cap, Cond;
    std::vector<int> Slots;
    double CapScale = 1, RScale = 1;
};

// The squares decide only between equal spreads. They reward moving a middle group towards the
// mean, which leaves maximum and minimum, and so the spread, as they were.
bool Better(const std::pair<double, double>& a, const std::pair<double, double>& b)
{
    // Differences below rounding noise do not count: swapping two equal cells must not look
    // like progress.
    constexpr double eps = 1e-12;
    if (a.first < b.first - eps)
        return true;
    if (a.first > b.first + eps)
        return false;
    return a.second < b.second - eps;
}

// Swaps until none helps (first improvement). Returns the cost reached.
std::pair<double, double> Descend(TLayout& layout, std::vector<int>& unused, long long& budget)
{
    auto cost = layout.Cost();
    const int slotCount = int(layout.Slots.size());
    const int P = layout.FP;
    bool improved = true;
    while (improved && budget > 0) {
        improved = false;
        for (int a = 0; a < slotCount && budget > 0; ++a) {
            // Starts at the first slot of the next group: with P = 10 and a = 13 that is 20. Swaps
            // within a group change no sum, and pairs with earlier groups were tried when a stood
            // there.
            for (int b = (a / P + 1) * P; b < slotCount; ++b) {
                // One unit pays for one evaluation of the cost. The loops over b and u do not test
                // the budget, so it can fall below zero by the rest of one slot's trials.
                --budget;
                layout.SwapSlots(a, b);
                const auto c = layout.Cost();
                if (Better(c, cost)) {
                    cost = c;
                    improved = true;
                } else {
                    layout.SwapSlots(a, b);
                }
            }
            for (int u = 0; u < int(unused.size()); ++u) {
                --budget;
                layout.Replace(a, unused, u);
                const auto c = layout.Cost();
                if (Better(c, cost)) {
                    cost = c;
                    improved = true;
                } else {
                    layout.Replace(a, unused, u);
                }
            }
        }
    }
    return cost;
}

double Spread(const std::vector<double>& values)
{
    if (values.empty())
        return 0;
    const auto [lo, hi] = std::minmax_element(values.begin(), values.end());
    return *hi - *lo;
}

} // namespace

double ParallelResistance(const std::vector<double>& milliohms)
{
    double g = 0;
    for (double r : milliohms) {
        // Written as a negation so that NaN is refused as well. With 30 and 60 milliohms the sum
        // is 0.05 and the result 20.
        if (!(r > 0))
            return 0;
        g += 1.0 / r;
    }
    return g > 0 ? 1.0 / g : 0;
}

double CapacitySpreadLowerBound(const std::vector<TMatchCell>& cells, int S, int P)
{
    // The product is formed in std::size_t; once it is known to be no larger than the number of
    // cells, the int product below can be used.
    if (S < 1 || P < 1 || S > int(cells.size()) || std::size_t(S) * P > cells.size())
        return 0;
    std::vector<double> c;
    c.reserve(cells.size());
    for (const TMatchCell& cell : cells)
        c.push_back(cell.Capacity);
    std::sort(c.begin(), c.end(), std::greater<>());
    const int n = int(c.size());
    const int m = S * P;
    // A single group has no spread, and the divisions by S - 1 further down need at least two.
    if (S == 1)
        return 0;
    if (n > m) {
        if (P > 1)
            return 0;
        // With one cell per group the best choice is S neighbours in sorted order. For S = 2 and
        // capacities 5, 4 and 2 the windows give 1 and 2, so the bound is 1.
        double best = std::numeric_limits<double>::infinity();
        for (int i = 0; i + S <= n; ++i)
            best = std::min(best, c[i] - c[i + S - 1]);
        return std::max(0.0, best);
    }
    std::vector<double> top(m + 1, 0.0), bottom(m + 1, 0.0); // sums of the k largest / smallest
    for (int k = 0; k < m; ++k) {
        top[k + 1] = top[k] + c[k];
        bottom[k + 1] = bottom[k] + c[m - 1 - k];
    }
    const double total = top[m];
    const double mean = total / S;
    double maxLow = mean;  // the fullest group holds at least this
    double minHigh = mean; // the emptiest group holds at most this
    for (int k = 1; k <= m; ++k) {
        // Rounds k / P up: 3 cells in groups of 2 occupy at least 2 groups. As k goes no further
        // than S * P, jFrom never exceeds jTo and low and high get a finite value.
        const int jFrom = (k + P - 1) / P;
        const int jTo = std::min(k, S);
        double low = std::numeric_limits<double>::infinity();
        double high = -low;
        for (int j = jFrom; j <= jTo; ++j) {
            const int rest = j * P - k; // further cells in those j groups, all outside the k
            // Example with S = 2, P = 2 and cells 5, 1, 1, 1: for k = 1 the fullest group holds at
            // least 5 + 1 = 6. The other group is left with at most 8 - 6 = 2, so the bound
            // becomes 4, which the layout 5+1 and 1+1 reaches.
            low = std::min(low, (top[k] + bottom[rest]) / j);
            high = std::max(high, (bottom[k] + top[rest]) / j);
        }
        maxLow = std::max(maxLow, low);
        minHigh = std::min(minHigh, high);
    }
    // The other S - 1 groups share what the fullest leaves, so the emptiest holds at most
    // their mean, and the same the other way round.
    for (int round = 0; round < 2; ++round) {
        minHigh = std::min(minHigh, (total - maxLow) / (S - 1));
        maxLow = std::max(maxLow, (total - minHigh) / (S - 1));
    }
    double bound = std::max(0.0, maxLow - minHigh);
    // Whole milliampere hours cannot be split finer than that.
    bool whole = true;
    long long units = 0;
    for (double v : c) {
        const double mah = v * 1000;
        // The small tolerance accepts values that are whole except for binary rounding; the upper
        // limit keeps llround within its range.
        if (std::abs(mah - std::round(mah)) > 1e-6 || std::abs(mah) > 1e15) {
            whole = false;
            break;
        }
        units += std::llround(mah);
    }
    // A total of 10000 mAh does not divide by 3, so three groups cannot be equal and differ by at
    // least 1 mAh.
    if (whole && units % S != 0)
        bound = std::max(bound, 0.001);
    return bound;
}

TMatchResult MatchCells(const std::vector<TMatchCell>& cells, const TMatchOptions& options)
{
    TMatchResult result;
    const int S = options.S, P = options.P;
    if (S < 1 || P < 1) {
        result.Error = QStringLiteral("Die Anordnung braucht mindestens 1 Gruppe (S) und 1 Zelle je Gruppe (P).");
        return result;
    }
    // Computed in long long because S * P may exceed an int, as 100000 times 100000 does.
    const long long need = (long long)S * P;
    if (need > (long long)cells.size()) {
        result.Error =
            QStringLiteral("%1S%2P braucht %3 Zellen, ausgewählt sind %4.").arg(S).arg(P).arg(need).arg(cells.size());
        return result;
    }
    for (const TMatchCell& cell : cells)
        if (!std::isfinite(cell.Capacity) || !std::isfinite(cell.Resistance) || cell.Capacity < 0 ||
            cell.Resistance < 0) {
            result.Error = QStringLiteral("Die Zelle \u201E%1\u201C hat keine gültige Kapazität.").arg(cell.Id);
            return result;
        }
    const int m = int(need);
    // One cell without a resistance switches the weight off for the whole run; its conductance of
    // 0 would otherwise distort its group's value.
    const bool useR = options.ResistanceWeight > 0 &&
                      std::all_of(cells.begin(), cells.end(), [](const TMatchCell& c) { return c.Resistance > 0; });
    const double weight = std::clamp(options.ResistanceWeight, 0.0, 1.0);

    // The cells used at first: the m of the narrowest capacity window.
    std::vector<int> order(cells.size());
    std::iota(order.begin(), order.end(), 0);
    // The stable sort keeps cells of equal capacity in the caller's order, so the start does not
    // depend on the library's sort.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return cells[a].Capacity > cells[b].Capacity; });
    std::size_t start = 0;
    double narrowest = std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i + m <= order.size(); ++i) {
        const double width = cells[order[i]].Capacity - cells[order[i + m - 1]].Capacity;
        // Among windows of equal width the first one stays, which holds the larger cells: from 5,
        // 4, 2, 1 with two slots it takes 5 and 4.
        if (width < narrowest) {
            narrowest = width;
            start = i;
        }
    }
    std::vector<int> unused;
    for (std::size_t i = 0; i < order.size(); ++i)
        if (i < start || i >= start + m)
            unused.push_back(order[i]);

    // Greedy start: largest first into the group with the smallest sum that has room.
    TLayout layout(cells, S, P, weight, useR);
    std::vector<int> filled(S, 0);
    for (std::size_t i = start; i < start + m; ++i) {
        // S * P cells into S groups of P: a group with room is always there.
        int g = 0;
        while (filled[g] >= P)
            ++g;
        // Capacities 5, 4, 3, 2 in two groups of two: 5 goes to the first, 4 and 3 to the second,
        // which is then full, and 2 to the first. Both reach 7.
        for (int k = g + 1; k < S; ++k)
            if (filled[k] < P && layout.Cap[k] < layout.Cap[g])
                g = k;
        layout.Put(g, filled[g]++, order[i]);
    }
    result.GreedySpread = Spread(layout.Cap);

    // Improvement. The budget bounds the work whatever the size: about a second for 500
    // cells into 20S10P on a slow machine.
    long long budget = 4'000'000;
    auto bestCost = layout.Cost();
    std::vector<int> bestSlots = layout.Slots;
    std::vector<int> bestUnused = unused;
    if (m > 1 || !unused.empty()) {
        bestCost = Descend(layout, unused, budget);
        bestSlots = layout.Slots;
        bestUnused = unused;
        // The generator's sequence is fixed by the standard, and plain remainders are taken from
        // it, so the same cells, options and Seed lead to the same moves.
        std::mt19937_64 random(options.Seed);
        // Stops early at a spread of exactly 0, where just the squares could still differ.
        for (int shake = 0; shake < options.Shakes && budget > 0 && bestCost.first > 0; ++shake) {
            const int moves = 2 + int(random() % 3);
            for (int k = 0; k < moves; ++k) {
                const int a = int(random() % m);
                // With unused cells present, about one move in four brings one of them in, so the
                // search can leave the first capacity window.
                if (!unused.empty() && random() % 4 == 0) {
                    layout.Replace(a, unused, int(random() % unused.size()));
                } else if (S > 1) {
                    int b = int(random() % m);
                    // A pair within one group would change nothing, so that move is dropped and
                    // the shake is a little smaller.
                    if (b / P != a / P)
                        layout.SwapSlots(a, b);
                }
            }
            const auto cost = Descend(layout, unused, budget);
            if (Better(cost, bestCost)) {
                bestCost = cost;
                bestSlots = layout.Slots;
                bestUnused = unused;
            } else {
                // Restoring just one of the two could leave a cell both in a slot and in the
                // unused list, or in neither.
                layout.Slots = bestSlots;
                unused = bestUnused;
                layout.Recompute();
            }
        }
        layout.Slots = bestSlots;
        unused = bestUnused;
        layout.Recompute();
    }
    // Never worse than the greedy start in the capacity spread when resistance does not
    // count: the search only ever accepted lower costs.

    result.Valid = true;
    std::vector<double> caps, rs;
    for (int g = 0; g < S; ++g) {
        TMatchGroup group;
        std::vector<double> r;
        for (int k = 0; k < P; ++k) {
            const int cell = layout.Slots[std::size_t(g) * P + k];
            group.Cells.push_back(cell);
            group.Capacity += cells[cell].Capacity;
            r.push_back(cells[cell].Resistance);
        }
        // Positions within a group therefore follow the caller's order of cells, not the slots of
        // the search.
        std::sort(group.Cells.begin(), group.Cells.end());
        // Reported even when the weight is 0, as long as every cell of the group has a resistance.
        group.Resistance = ParallelResistance(r);
        caps.push_back(group.Capacity);
        rs.push_back(group.Resistance);
        result.Groups.push_back(std::move(group));
    }
    std::sort(unused.begin(), unused.end());
    result.Unused = unused;
    result.MeanCapacity = std::accumulate(caps.begin(), caps.end(), 0.0) / S;
    result.Spread = Spread(caps);
    result.SpreadPercent = result.MeanCapacity > 0 ? 100 * result.Spread / result.MeanCapacity : 0;
    result.ResistanceSpread = std::all_of(rs.begin(), rs.end(), [](double r) { return r > 0; }) ? Spread(rs) : 0;
    result.LowerBound = CapacitySpreadLowerBound(cells, S, P);
    return result;
}

// The result holds indices, so the cells must be the same vector, in the same order, that
// MatchCells was given.
QByteArray MatchCsv(const std::vector<TMatchCell>& cells, const TMatchResult& result)
{
    auto num = [](double v) { return QByteArray::number(v, 'f', 3); };
    auto quoted = [](const QString& text) {
        QByteArray t = text.toUtf8();
        // A quote inside the text is doubled and the whole field quoted: A"1 becomes "A""1".
        // Without this a comma in a cell's name would shift the columns after it.
        if (t.contains(',') || t.contains('"') || t.contains('\n') || t.contains('\r'))
            t = '"' + t.replace('"', "\"\"") + '"';
        return t;
    };
    QByteArray out = "Gruppe,Position,Zelle,Kapazitaet/Ah,Ri/mOhm\r\n";
    for (std::size_t g = 0; g < result.Groups.size(); ++g) {
        const TMatchGroup& group = result.Groups[g];
        for (std::size_t k = 0; k < group.Cells.size(); ++k) {
            const TMatchCell& cell = cells[group.Cells[k]];
            out += QByteArray::number(qulonglong(g + 1)) + ',' + QByteArray::number(qulonglong(k + 1)) + ',' +
                   quoted(cell.Id) + ',' + num(cell.Capacity) + ',' + num(cell.Resistance) + "\r\n";
        }
        // Sum lines leave the cell column empty and unused cells the group column, so that these
        // rows keep the five columns of the heading.
        out += QByteArray::number(qulonglong(g + 1)) + ",Summe,," + num(group.Capacity) + ',' + num(group.Resistance) +
               "\r\n";
    }
    for (int cell : result.Unused)
        out += ",ungenutzt," + quoted(cells[cell].Id) + ',' + num(cells[cell].Capacity) + ',' +
               num(cells[cell].Resistance) + "\r\n";
    return out;
}
