/*
 * Turns recorded test rows into the numbers and texts a chart needs: scale factors, statistics,
 * internal resistance, axis extents, mark positions and labels, the row nearest to an x, and
 * display names. NormScale yields the factors that ScaledStatistics applies, and the resulting
 * statistics are the input form of XAxisSetup and YAxisRange. XAxisSetup returns its candidate
 * steps as text in the form ParseNiceSteps reads; the two NiceStep functions pick one step from
 * such a list, and TickPositions lays out its multiples. No function keeps state between calls;
 * only AppendResistance changes an object of its caller.
 */
#include "evaluation/chartmath.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>

// ---------------------------------------------------------------------------------------
// Scales

TNormScale NormScale(const TParam& param, bool normalised)
{
    TNormScale scale;
    if (!normalised)
        return scale;
    // Voltage and energy share the per-cell factor. With 6 cells, 7.2 V reads 1.2 V.
    if (param.Zellen > 0) {
        scale.U = 1.0 / param.Zellen;
        scale.E = 1.0 / param.Zellen;
    }
    // A capacity of 2 gives the factor 50, so a charge of 1 reads as 50 %.
    if (param.Kapazitaet > 0 && std::isfinite(param.Kapazitaet))
        scale.C = 100.0 / param.Kapazitaet;
    return scale;
}

TStatistics ScaledStatistics(const TChartRows& rows, const TNormScale& scale)
{
    TStatistics stats;
    stats.Start();
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const double t = rows.t[i];
        // Converting a double outside the int32_t range is undefined, so such a time, or NaN,
        // counts as 0. The current is passed on unscaled.
        stats.Add(t >= INT32_MIN && t <= INT32_MAX ? int32_t(t) : 0, rows.U[i] * scale.U, rows.I[i],
                  rows.C[i] * scale.C, rows.E[i] * scale.E);
    }
    return stats;
}

namespace {
// R of the pair of rows i - 1 and i, milliohms, when their currents differ enough.
bool PairResistance(const TChartRows& rows, qsizetype i, double& r)
{
    const double i1 = rows.I[i - 1], i2 = rows.I[i];
    const double dI = i2 - i1;
    const double larger = std::max(std::fabs(i1), std::fabs(i2));
    // The negated comparisons also reject NaN, and a pair that passes has a nonzero dI to divide
    // by. From 2.0 to 1.5 A the step 0.5 exceeds 0.2 and counts; from 1.0 to 1.05 A it stays below
    // 0.105 and does not.
    if (!(larger > 0) || !(std::fabs(dI) >= ResistanceMinStep * larger))
        return false;
    // The minus sign makes a voltage drop under rising current positive: 12.0 to 11.8 V while the
    // current goes from 1 to 2 A gives 200 milliohms.
    r = -(rows.U[i] - rows.U[i - 1]) / dI * 1000;
    return std::isfinite(r);
}
} // namespace

// The three lists grow together, so one index addresses the same point in each. Fewer than two
// rows give an empty result.
TResistance InternalResistance(const TChartRows& rows)
{
    TResistance result;
    for (qsizetype i = 1; i < rows.size(); ++i) {
        double r = 0;
        if (!PairResistance(rows, i, r))
            continue;
        result.C.append(rows.C[i]);
        result.R.append(r);
        result.Row.append(i);
    }
    return result;
}

// Looks only at the newest pair, so it must run after every single appended row; a pair passed
// over is not picked up later. With no rows the signed index is -1 and the size test stops it.
bool AppendResistance(const TChartRows& rows, TResistance& resistance)
{
    const qsizetype i = rows.size() - 1;
    double r = 0;
    if (i < 1 || !PairResistance(rows, i, r))
        return false;
    resistance.C.append(rows.C[i]);
    resistance.R.append(r);
    resistance.Row.append(i);
    return true;
}

// Takes its own copy because sorting reorders it. The values must not contain NaN, which std::sort
// cannot order.
std::optional<double> Median(QList<double> values)
{
    if (values.isEmpty())
        return std::nullopt;
    const qsizetype n = values.size();
    std::sort(values.begin(), values.end());
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// ---------------------------------------------------------------------------------------
// Extents

std::optional<TXAxisSetup> XAxisSetup(int item, const TStatistics& stats, bool normalised)
{
    TXAxisSetup setup;
    switch (item) {
    case XAchseZeit: {
        const int64_t t = stats.t_Max;
        if (t >= HoursAxisFrom) {
            const double hours = double(t) / 3600;
            const double step = NiceStepByCount(0, hours, {1, 2, 3, 4, 6, 12, 24});
            // The end is the next mark strictly above the test's length. For 64800 s (18 h) the
            // step is 4 h, which gives five marks, and the axis ends at 20 h, or 72000 s.
            setup.Max = (std::floor(hours / step + 1e-9) + 1) * step * 3600;
            setup.FixedStep = step * 3600;
            setup.LabelDivisor = 3600;
            setup.MarkersU = false;
            setup.Title = QStringLiteral("Zeit in h");
            setup.Steps = QStringLiteral("3600|7200|10800|14400|21600|43200|86400");
            return setup;
        }
        // Adding 1 after the integer division keeps the end beyond the last row even on an exact
        // multiple: 7300 s ends at 10800, 1900 s at 2700, and 60 s at 120.
        if (t > 7200)
            setup.Max = double((t / 3600 + 1) * 3600); // NOLINT(bugprone-integer-division): whole hours
        else if (t > 1800)
            setup.Max = double((t / 900 + 1) * 900); // NOLINT(bugprone-integer-division): whole quarters
        else
            setup.Max = double((t / 60 + 1) * 60); // NOLINT(bugprone-integer-division): whole minutes
        // Only the time axis decides about markers; the charge and energy axes leave the optional
        // empty.
        setup.MarkersU = t <= 60;
        setup.Title = QStringLiteral("Zeit in s");
        setup.Steps = QStringLiteral("30|60|90|180|360");
        return setup;
    }
    case XAchseAh: {
        const double q = stats.Ah_Max;
        // The charge must already be scaled to percent here, as ScaledStatistics does with a
        // normalised scale. Both 83 and 80 lead to an end at or above the next ten: 90.
        if (normalised) {
            // Percent of the nominal capacity: the next whole ten above the largest value.
            setup.Max = q > 0 && std::isfinite(q) ? (std::floor(q / 10) + 1) * 10 : 100;
            setup.Title = QStringLiteral("Kapazität in % der Nennkapazität");
            setup.Steps = QStringLiteral("0.1|0.2|0.5");
            return setup;
        }
        // The limits themselves belong to the lower case: 1.5 stays at 1.5, while 1.6 ends at 2
        // and 2.0 at 3.
        if (q > 1.5)
            setup.Max = std::trunc(q) + 1;
        else if (q > 1.0)
            setup.Max = 1.5;
        else if (q > 0.5)
            setup.Max = 1;
        else
            setup.Max = 0.5;
        setup.Title = QStringLiteral("Kapazität in Ah");
        setup.Steps = QStringLiteral("0.1|0.2|0.5");
        return setup;
    }
    case XAchseWh: {
        const double e = stats.Wh_Max;
        if (e > 1)
            setup.Max = std::trunc(e) + 2;
        else if (e > 0.5)
            setup.Max = 1;
        else
            setup.Max = 0.5;
        setup.Title = normalised ? QStringLiteral("Energie je Zelle in Wh") : QStringLiteral("Energie in Wh");
        setup.Steps = QStringLiteral("0.1|0.5|1.0|2.0");
        return setup;
    }
    // XAchseRi lands here too, not just XAchseNone.
    default:
        return std::nullopt;
    }
}

double TruncTenth(double value)
{
    const double scaled = 10 * value;
    if (!std::isfinite(scaled))
        return value;
    const double nearest = std::round(scaled);
    // The tolerance grows with the magnitude. A scaled value of 33.9999999999 counts as 34 and
    // gives 3.4, whereas 34.7 is cut to 34.
    if (std::fabs(scaled - nearest) < 1e-9 * std::max(1.0, std::fabs(scaled)))
        return nearest / 10;
    return std::trunc(scaled) / 10;
}

TYRange YAxisRange(const TStatistics& stats, bool currentShown, double entladespannung, double nominalspannung)
{
    double low = stats.U_Min;
    if (currentShown && stats.I_Min < stats.U_Min)
        low = stats.I_Min;
    if (low > entladespannung)
        low = entladespannung;
    if (low < 0)
        low = 0;
    // The added tenth makes up for the truncation at the end, which removes less than a tenth, so
    // the top does not sink below the highest value: 4.17 becomes 4.27, then 4.2.
    double high = stats.U_Max + 0.1;
    if (currentShown && stats.I_Max > stats.U_Max)
        high = stats.I_Max + 0.1;
    if (high < nominalspannung)
        high = nominalspannung + 1;
    return {TruncTenth(low), TruncTenth(high)};
}

// The order of the ends is not checked, since only absolute distances are compared. Extents
// exactly at the limit pass.
bool ExtentWithinLimit(double xMin, double xMax, double yMin, double yMax)
{
    if (!std::isfinite(xMin) || !std::isfinite(xMax) || !std::isfinite(yMin) || !std::isfinite(yMax))
        return false;
    return std::fabs(xMax - xMin) <= ExtentMaxWidth && std::fabs(yMax - yMin) <= ExtentMaxHeight;
}

// ---------------------------------------------------------------------------------------
// Ticks

QList<double> TickPositions(double lo, double hi, double step)
{
    QList<double> ticks;
    if (!(step > 0) || !std::isfinite(lo) || !std::isfinite(hi) || !std::isfinite(step) || hi < lo)
        return ticks;
    const double eps = 1e-9;
    // Without eps, 5.6 / 0.2 could come out just under 28 and lose the end mark.
    const double first = std::ceil(lo / step - eps);
    const double last = std::floor(hi / step + eps);
    // Bounds the list to 10001 marks; a step too fine for the range yields none at all.
    if (last - first > 10000)
        return ticks;
    for (double k = first; k <= last; ++k) {
        // Multiplying by the index keeps rounding errors from adding up along the axis.
        double v = k * step;
        // A mark that lands a hair outside an end because of binary fractions is that end.
        if (std::fabs(v - hi) <= eps * step)
            v = hi;
        else if (std::fabs(v - lo) <= eps * step)
            v = lo;
        else if (std::fabs(v) < eps * step)
            v = 0;
        ticks.append(v);
    }
    return ticks;
}

QList<double> ParseNiceSteps(const QString& steps)
{
    QList<double> values;
    for (const QString& part : steps.split(u'|', Qt::SkipEmptyParts)) {
        bool ok = false;
        const double v = part.trimmed().toDouble(&ok);
        if (ok && v > 0 && std::isfinite(v))
            values.append(v);
    }
    return values;
}

namespace {

// value * 10^k, computed by division for negative k so that 0.2 * 10^-1 reads 0.02.
double Scaled(double value, int k)
{
    return k >= 0 ? value * std::pow(10.0, k) : value / std::pow(10.0, -k);
}

// Counts from the multiple at or below lo: 0.3 to 1.0 with step 0.5 starts at 0 and has 3 marks.
int MarkCount(double lo, double hi, double step)
{
    const double start = std::floor(lo / step + 1e-9) * step;
    return int(std::floor((hi - start) / step + 1e-9)) + 1;
}

} // namespace

double NiceStepByCount(double lo, double hi, const QList<double>& steps, int count)
{
    const double range = hi - lo;
    if (!(range > 0) || !std::isfinite(range) || steps.isEmpty() || count < 1)
        return range > 0 && std::isfinite(range) ? range : 1.0;
    double best = 0;
    int bestMiss = 0;
    for (double sv : steps) {
        // k0 is the power of ten that brings sv closest to range / count; its neighbours are tried
        // because the real mark count may favour them. For 0 to 3 with {0.1, 0.2, 0.5}, step 1
        // gives 4 marks and beats 0.5 with 7 and 2 with 2.
        const int k0 = int(std::lround(std::log10(range / (count * sv))));
        for (int k = k0 - 1; k <= k0 + 1; ++k) {
            const double step = Scaled(sv, k);
            const int miss = std::abs(MarkCount(lo, hi, step) - count);
            if (best == 0 || miss < bestMiss || (miss == bestMiss && step > best)) {
                best = step;
                bestMiss = miss;
            }
        }
    }
    return best;
}

double NiceStepByPixels(double lo, double hi, double pixels, const QList<double>& steps, double minPixels)
{
    const double range = hi - lo;
    if (!(range > 0) || !std::isfinite(range) || steps.isEmpty())
        return range > 0 && std::isfinite(range) ? range : 1.0;
    // Without a usable pixel length the count rule decides instead.
    if (!(pixels > 0) || !(minPixels > 0))
        return NiceStepByCount(lo, hi, steps);
    // For a range of 4 over 400 pixels and 25 pixels spacing this is 0.25. The values 0.1, 0.2 and
    // 0.5 then scale to 1, 2 and 0.5, and 0.5 wins.
    const double minStep = range * minPixels / pixels;
    double best = 0;
    for (double sv : steps) {
        int k = int(std::ceil(std::log10(minStep / sv)));
        // Correct the rounding of log10 at exact powers.
        if (Scaled(sv, k - 1) >= minStep * (1 - 1e-12))
            --k;
        else if (Scaled(sv, k) < minStep * (1 - 1e-12))
            ++k;
        const double step = Scaled(sv, k);
        if (best == 0 || step < best)
            best = step;
    }
    return best;
}

QString FormatMark5_2(double value)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%5.2f", value);
    QString text = QString::fromLatin1(buf);
    // A tiny negative value such as -0.001 rounds to "-0.00"; the replacement keeps the width of
    // five.
    if (text.trimmed() == QLatin1String("-0.00"))
        text = QStringLiteral(" 0.00");
    return text;
}

QString FormatMarkG9(double value)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.9g", value);
    return QString::fromLatin1(buf);
}

// ---------------------------------------------------------------------------------------
// Crosshair search

bool IsAscending(const QList<double>& xs)
{
    return std::is_sorted(xs.cbegin(), xs.cend());
}

// Claiming `sorted` for a list that does not ascend can miss rows, because the search starts at
// the first x inside the radius and stops at the first beyond it. A row exactly at the radius
// still counts.
qsizetype NearestByX(const QList<double>& xs, double x, double radius, bool sorted)
{
    qsizetype best = -1;
    double bestDistance = 0;
    auto consider = [&](qsizetype i) {
        const double d = std::fabs(xs[i] - x);
        if (d <= radius && (best < 0 || d < bestDistance)) {
            best = i;
            bestDistance = d;
        }
    };
    if (sorted) {
        auto it = std::lower_bound(xs.cbegin(), xs.cend(), x - radius);
        for (; it != xs.cend() && *it <= x + radius; ++it)
            consider(qsizetype(it - xs.cbegin()));
    } else {
        for (qsizetype i = 0; i < xs.size(); ++i)
            consider(i);
    }
    return best;
}

QString ForcePngExtension(const QString& fileName)
{
    const qsizetype slash = fileName.lastIndexOf(u'/');
    const qsizetype nameStart = slash + 1;
    const qsizetype dot = fileName.lastIndexOf(u'.');
    // In "a.b/name" the last dot lies before the name, so the suffix is appended. Only the last
    // suffix is replaced: "x.tar.gz" becomes "x.tar.png".
    if (dot > nameStart) // a dot that starts the name belongs to the name
        return fileName.left(dot) + QStringLiteral(".png");
    return fileName + QStringLiteral(".png");
}

QStringList DistinctNames(const QStringList& testNames, const QStringList& filePaths, qsizetype maxLength)
{
    QStringList names;
    for (qsizetype i = 0; i < filePaths.size(); ++i) {
        // value() gives an empty string past the end, so testNames may be shorter than filePaths.
        const QString test = testNames.value(i);
        names << (test.isEmpty() ? QFileInfo(filePaths[i]).completeBaseName() : test.left(maxLength));
    }
    // Duplicates are looked up in this unchanged copy; in `names` the first of two twins would
    // already be renamed and the second would seem unique. Names that became equal only through
    // the cut count as duplicates too.
    const QStringList plain = names;
    for (qsizetype i = 0; i < names.size(); ++i) {
        if (plain.count(plain[i]) < 2)
            continue;
        const QString fileName = QFileInfo(filePaths[i]).fileName();
        bool fileNameShared = false;
        for (qsizetype j = 0; j < names.size(); ++j)
            fileNameShared =
                fileNameShared || (j != i && plain[j] == plain[i] && QFileInfo(filePaths[j]).fileName() == fileName);
        names[i] = plain[i] + QStringLiteral(" (") +
                   (fileNameShared ? QDir::toNativeSeparators(QFileInfo(filePaths[i]).absoluteFilePath()) : fileName) +
                   QLatin1Char(')');
    }
    return names;
}
