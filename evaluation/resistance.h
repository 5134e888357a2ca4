#pragma once
// Internal resistance of a battery from a test's rows by the two-step DC method of
// IEC 61960-3 (the same principle is used for nickel cells in IEC 61951 and for industrial
// lithium cells in IEC 62620):
//   the battery is discharged at a lower current I1 (0.2 It for 10 s in IEC 61960-3) and U1
//   is read at the end of that period; then the current is raised at once to I2 (1 It) and
//   U2 is read shortly after the rise (after 1 s);  R = (U1 - U2) / (I2 - I1).
// Reading U2 after 1 s rather than 10 s or a minute is the point of the method: the
// terminal voltage jumps by the ohmic drop at the rise, while the polarisation (the slow
// part of the voltage drop, seconds to minutes) and the falling open-circuit voltage hardly
// move in that second. A plain dU/dI between rows far apart mixes all three.
//
// The tester stores a row only every 1 to 10 s, and its stepped load test raises the
// current at the end of each storage interval; the first row at the higher current comes a
// whole interval after the rise. So U2 is taken from the rows at the higher current: a
// quadratic through the first four of them (three at least), which follows the slow drift
// of the voltage, extrapolated back to the instant of the rise. U1 is the last row at the
// lower current, read just before the rise. The result is the battery's ohmic DC
// resistance, which the 1-s reading of the standard approaches when the polarisation is
// slow; with the tester's 1 mV per row it is a fair reading once the rise moves the
// voltage by some 40 mV or more.
//
// Of the rises in a test the largest one with three or more rows after it at an even
// current is taken (in the stepped load test: the last step, up to the highest current).
// Widget-free.
#include "evaluation/chartmath.h"

#include <optional>

struct TDcResistance {
    double Pack = 0;       // milliohms
    double PerCell = 0;    // milliohms, the pack divided by its cells
    double I1 = 0, I2 = 0; // A, before and after the rise
    double U1 = 0, U2 = 0; // V, at the end of I1 and extrapolated to the rise
    double t = 0;          // s, time of the last row before the rise
    qsizetype Row = -1;    // index of that row
};

// Rows after the rise that the extrapolation uses: at most, and at least.
inline constexpr int DcResistanceRows = 4;
inline constexpr int DcResistanceMinRows = 3;

// Nothing when the test has no rise in current with DcResistanceMinRows rows after it at an
// even current, or when the result is no positive finite value. `cells` below 1 counts 1.
std::optional<TDcResistance> DcResistance(const TChartRows& rows, int cells);
