#pragma once
// Matching cells into a pack of S series groups of P parallel cells. No widgets here.
//
// Goal: the groups' capacities (sum over the group) as equal as possible, and with a weight
// the user sets, the groups' internal resistances (parallel combination) too. With more cells
// than slots the best subset is chosen.
//
// How: the cells used are first the S*P cells of the narrowest capacity window; a greedy
// start puts the cells, largest first, each into the group with the smallest sum that still
// has room (longest processing time first). Local search then swaps two cells of different
// groups, or a used cell with an unused one, whenever that lowers the cost (the spread, ties
// broken by the sum of squared deviations from the mean); when no swap helps, a few random
// swaps shake the layout and the search goes on from there. The best layout seen is kept, so
// the result is never worse than the greedy start.
#include <QString>
#include <cstdint>
#include <vector>

struct TMatchCell {
    QString Id;            // test name or another label of the cell
    double Capacity = 0;   // measured capacity, Ah
    double Resistance = 0; // internal resistance, milliohms; 0 when not known
    QString Grade;         // the grade the archive gave the cell ("A", "B", "C", or empty); shown only
};

struct TMatchOptions {
    int S = 1;
    int P = 1;
    // 0: capacity only; 1: resistance only. Resistances count only where every cell has one.
    double ResistanceWeight = 0;
    // Work of the improvement phase (swap rounds after the first local optimum).
    int Shakes = 200;
    uint64_t Seed = 1;
};

struct TMatchGroup {
    std::vector<int> Cells; // indices into the cells given
    double Capacity = 0;    // sum, Ah
    double Resistance = 0;  // parallel combination, milliohms; 0 when not known
};

struct TMatchResult {
    bool Valid = false; // false: too few cells or a layout of less than 1x1
    QString Error;      // German reason when not valid
    std::vector<TMatchGroup> Groups;
    std::vector<int> Unused;
    double MeanCapacity = 0;
    double Spread = 0;           // max - min of the group capacities, Ah
    double SpreadPercent = 0;    // of the mean group capacity
    double ResistanceSpread = 0; // max - min of the group resistances, milliohms
    double LowerBound = 0;       // no layout of these cells can have a smaller capacity spread
    double GreedySpread = 0;     // capacity spread of the greedy start
};

TMatchResult MatchCells(const std::vector<TMatchCell>& cells, const TMatchOptions& options);

// A capacity spread that no assignment of `cells` into S groups of P can go below.
// With exactly S*P cells (sorted c1 >= c2 >= ...): the k largest cells lie in j groups with
// ceil(k/P) <= j <= min(k, S), and those j groups hold jP - k further cells, each at least as
// large as the smallest cells, so the fullest group holds at least
//   min over j of (c1 + ... + ck + the jP - k smallest) / j,
// and never less than the mean; the emptiest group is bounded the same way from below, and
// holds at most the mean of what the fullest leaves to the other S - 1 groups. When
// every capacity is a whole number of milliampere hours and the total cannot be split evenly,
// the spread is at least 1 mAh. With more cells than slots: P = 1 gives the exact answer (the
// narrowest window of S cells); for P > 1 any subset may balance perfectly and the bound is 0.
double CapacitySpreadLowerBound(const std::vector<TMatchCell>& cells, int S, int P);

// Parallel combination of resistances (milliohms); 0 when any is not known.
double ParallelResistance(const std::vector<double>& milliohms);

// The assignment as CSV in the program's international form: one line per cell
// ("Gruppe,Position,Zelle,Kapazitaet/Ah,Ri/mOhm") and one per group sum.
QByteArray MatchCsv(const std::vector<TMatchCell>& cells, const TMatchResult& result);
