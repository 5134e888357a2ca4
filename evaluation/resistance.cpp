/*
 * Turns the voltage jump at the largest usable current rise into a resistance. Each pair of
 * neighbouring rows is tried as a rise; the rows after it that hold the new current are fitted
 * with a quadratic, whose value at the time of the row before the rise gives the second voltage. A
 * candidate that fails a step is passed over.
 */
#include "evaluation/resistance.h"

#include <array>
#include <cmath>

namespace {

// Value at x of the least-squares quadratic through the points (exact for three).
std::optional<double> QuadraticAt(const std::array<double, DcResistanceRows>& x,
                                  const std::array<double, DcResistanceRows>& y, int n, double at)
{
    // Normal equations of a + b x + c x^2, solved by Gaussian elimination with pivoting.
    double m[3][4] = {};
    for (int i = 0; i < n; ++i) {
        const double p[3] = {1, x[i], x[i] * x[i]};
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c)
                m[r][c] += p[r] * p[c];
            m[r][3] += p[r] * y[i];
        }
    }
    for (int c = 0; c < 3; ++c) {
        int pivot = c;
        for (int r = c + 1; r < 3; ++r)
            if (std::fabs(m[r][c]) > std::fabs(m[pivot][c]))
                pivot = r;
        // The negated comparison also stops on NaN, besides a pivot too small to divide by.
        if (!(std::fabs(m[pivot][c]) > 1e-12))
            return std::nullopt;
        for (int k = 0; k < 4; ++k)
            std::swap(m[c][k], m[pivot][k]);
        for (int r = 0; r < 3; ++r) {
            if (r == c)
                continue;
            const double f = m[r][c] / m[c][c];
            for (int k = c; k < 4; ++k)
                m[r][k] -= f * m[c][k];
        }
    }
    const double a = m[0][3] / m[0][0], b = m[1][3] / m[1][1], c = m[2][3] / m[2][2];
    return a + b * at + c * at * at;
}

// The relative limit rules from 0.75 A upwards, the fixed 0.0015 below: at 2 A a difference of
// 0.004 still counts as even.
bool Even(double a, double b)
{
    return std::fabs(a - b) <= std::max(0.002 * std::max(std::fabs(a), std::fabs(b)), 0.0015);
}

} // namespace

std::optional<TDcResistance> DcResistance(const TChartRows& rows, int cells)
{
    cells = std::max(cells, 1);
    std::optional<TDcResistance> best;
    for (qsizetype k = 1; k + DcResistanceMinRows <= rows.size(); ++k) {
        const double i1 = rows.I[k - 1], i2 = rows.I[k];
        // A rise of at least a twentieth of the higher current (and more than a few stored mA).
        if (!(i2 - i1 >= std::max(0.05 * i2, 0.005)))
            continue;
        std::array<double, DcResistanceRows> x{}, y{};
        int n = 0;
        // Comparing with the first row after the rise, not the neighbour, keeps a slow drift from
        // adding up. Strictly rising times keep the x values distinct, which the fit needs.
        while (n < DcResistanceRows && k + n < rows.size() && Even(rows.I[k + n], i2) &&
               rows.t[k + n] > rows.t[k + n - 1]) {
            x[n] = rows.t[k + n] - rows.t[k - 1];
            y[n] = rows.U[k + n];
            ++n;
        }
        if (n < DcResistanceMinRows)
            continue;
        const std::optional<double> u2 = QuadraticAt(x, y, n, 0);
        if (!u2)
            continue;
        const double r = (rows.U[k - 1] - *u2) / (i2 - i1) * 1000;
        if (!std::isfinite(r) || !(r > 0))
            continue;
        // Tested after the result, so a larger rise with an unusable value cannot displace a good
        // smaller one; of equal rises the first stays.
        if (best && !(i2 - i1 > best->I2 - best->I1))
            continue;
        TDcResistance d;
        d.Pack = r;
        d.PerCell = r / cells;
        d.I1 = i1;
        d.I2 = i2;
        d.U1 = rows.U[k - 1];
        d.U2 = *u2;
        d.t = rows.t[k - 1];
        d.Row = k - 1;
        best = d;
    }
    return best;
}
