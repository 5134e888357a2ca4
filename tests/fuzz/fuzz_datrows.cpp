// Header and data rows of a measurement file over arbitrary bytes, then what the evaluation
// window computes from them: conversions, statistics, axis extents, tick steps, mark texts,
// crosshair search and the result texts.
#include "evaluation/chartmath.h"
#include "evaluation/resulttext.h"
#include "files/datfile.h"
#include "tests/fuzz/fuzzcheck.h"

#include <cmath>
#include <cstdint>
#include <string>

namespace {

bool SignedDigits(std::string_view s)
{
    std::size_t i = (!s.empty() && (s[0] == '+' || s[0] == '-')) ? 1 : 0;
    if (i == s.size())
        return false;
    for (; i < s.size(); ++i)
        if (s[i] < '0' || s[i] > '9')
            return false;
    return true;
}

// The time field: a signed decimal integer that fits 32 bits, else 0.
void CheckTimeField(std::string_view s, int32_t t)
{
    const QByteArray bytes(s.data(), qsizetype(s.size()));
    bool ok = false;
    const qlonglong wide = bytes.toLongLong(&ok);
    if (SignedDigits(s) && ok && wide >= INT32_MIN && wide <= INT32_MAX)
        FUZZ_CHECK(t == wide);
    else
        FUZZ_CHECK(t == 0);
}

// The other fields: 0 or the correctly rounded value of the text, never NaN or infinite.
void CheckFloatField(std::string_view s, double v)
{
    FUZZ_CHECK(std::isfinite(v));
    if (v != 0) {
        bool ok = false;
        const double qt = QByteArray(s.data(), qsizetype(s.size())).toDouble(&ok);
        FUZZ_CHECK(ok && qt == v);
    }
}

void CheckField(const std::string& f)
{
    FUZZ_CHECK(f.find('\t') == std::string::npos);
    FUZZ_CHECK(f.find('\n') == std::string::npos);
}

// The nearest row within the radius, or -1. With `exact` (x and radius such that x - radius
// and x + radius are exact) the binary search over ascending values must agree.
void CheckNearest(const QList<double>& xs, double x, double radius, bool exact)
{
    const bool sorted = exact && IsAscending(xs);
    const qsizetype i = NearestByX(xs, x, radius, false);
    FUZZ_CHECK(i >= -1 && i < xs.size());
    if (i >= 0)
        FUZZ_CHECK(std::fabs(xs[i] - x) <= radius);
    if (sorted)
        FUZZ_CHECK(NearestByX(xs, x, radius, true) == i);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);

    TParam param;
    TBufferLineReader reader(text);
    ReadFileHeader(reader, param);

    TChartRows expected;
    TChartData row;
    int count = -1;
    while (ReadDataRow(reader, '\t', "ENDE", row, count)) {
        FUZZ_CHECK(count >= 0);
        for (const std::string* f : {&row.t, &row.U, &row.I, &row.P, &row.C, &row.E})
            CheckField(*f);
        if (count < 1)
            continue;
        const int32_t t = RowFieldToInt(row.t);
        CheckTimeField(row.t, t);
        const double U = RowFieldToFloat(row.U), I = RowFieldToFloat(row.I), P = RowFieldToFloat(row.P),
                     C = RowFieldToFloat(row.C), E = RowFieldToFloat(row.E);
        CheckFloatField(row.U, U);
        CheckFloatField(row.I, I);
        CheckFloatField(row.P, P);
        CheckFloatField(row.C, C);
        CheckFloatField(row.E, E);
        expected.t << double(t);
        expected.U << U;
        expected.I << I;
        expected.P << P;
        expected.C << C;
        expected.E << E;
    }

    // The loader's own row reading gives the same rows.
    TParam param2;
    TBufferLineReader reader2(text);
    ReadFileHeader(reader2, param2);
    TChartRows rows;
    TStatistics stats;
    ReadChartRows(reader2, rows, stats);
    FUZZ_CHECK(rows.t == expected.t && rows.U == expected.U && rows.I == expected.I && rows.P == expected.P &&
               rows.C == expected.C && rows.E == expected.E);

    // Row by row, as a followed recording grows, the same rows and resistance points.
    {
        TParam param3;
        TBufferLineReader reader3(text);
        ReadFileHeader(reader3, param3);
        TChartRows grown;
        TStatistics grownStats;
        grownStats.Start();
        TResistance resistance;
        std::string_view line;
        while (reader3.ReadLine(line) && reader3.LastLineEnded()) {
            std::string_view trimmed = line;
            // Blanks are the characters up to code 32.
            while (!trimmed.empty() && static_cast<unsigned char>(trimmed.front()) <= 32)
                trimmed.remove_prefix(1);
            while (!trimmed.empty() && static_cast<unsigned char>(trimmed.back()) <= 32)
                trimmed.remove_suffix(1);
            if (trimmed == "ENDE")
                break;
            if (AppendChartRow(line, grown, grownStats))
                AppendResistance(grown, resistance);
        }
        FUZZ_CHECK(grown.t == expected.t && grown.U == expected.U && grown.I == expected.I && grown.P == expected.P &&
                   grown.C == expected.C && grown.E == expected.E);
        const TResistance whole = InternalResistance(grown);
        FUZZ_CHECK(whole.R == resistance.R && whole.C == resistance.C && whole.Row == resistance.Row);
    }

    // Statistics: minima start at 10, the rest at 0, all comparisons over every row.
    FUZZ_CHECK(stats.U_Min <= 10 && stats.I_Min <= 10);
    FUZZ_CHECK(stats.U_Max >= 0 && stats.I_Max >= 0 && stats.t_Max >= 0);
    FUZZ_CHECK(stats.Ah_Max >= 0 && stats.Wh_Max >= 0);
    for (qsizetype i = 0; i < rows.size(); ++i) {
        FUZZ_CHECK(stats.U_Min <= rows.U[i] && rows.U[i] <= stats.U_Max);
        FUZZ_CHECK(stats.I_Min <= rows.I[i] && rows.I[i] <= stats.I_Max);
        FUZZ_CHECK(rows.t[i] <= stats.t_Max);
        FUZZ_CHECK(rows.C[i] <= stats.Ah_Max && rows.E[i] <= stats.Wh_Max);
    }

    // Axes as the window sets them up, for each choice of the X axis and both current states.
    const QList<double> ySteps = ParseNiceSteps(QStringLiteral("0.1|0.2|0.5|1.0"));
    FUZZ_CHECK(!XAxisSetup(XAchseNone, stats));
    for (int item : {XAchseZeit, XAchseAh, XAchseWh}) {
        const auto x = XAxisSetup(item, stats);
        FUZZ_CHECK(x.has_value());
        FUZZ_CHECK(x->Max > 0);
        const double covered = item == XAchseZeit ? stats.t_Max : item == XAchseAh ? stats.Ah_Max : stats.Wh_Max;
        FUZZ_CHECK(x->Max >= covered);
        const QList<double> xSteps = ParseNiceSteps(x->Steps);
        FUZZ_CHECK(!xSteps.isEmpty());
        for (bool currentShown : {false, true}) {
            const TYRange y = YAxisRange(stats, currentShown, param.Entladespannung, param.Nominalspannung);
            FUZZ_CHECK(y.Min >= 0);
            if (!ExtentWithinLimit(0, x->Max, y.Min, y.Max))
                continue;
            const double xStep = NiceStepByCount(0, x->Max, xSteps);
            FUZZ_CHECK(xStep > 0 && std::isfinite(xStep));
            for (double pixels : {1.0, 37.0, 400.0}) {
                const double yStep = NiceStepByPixels(y.Min, y.Max, pixels, ySteps, 25);
                FUZZ_CHECK(yStep > 0 && std::isfinite(yStep));
                for (int k = 0; k < 3; ++k)
                    FUZZ_CHECK(!FormatMark5_2(y.Min + k * yStep).isEmpty());
            }
            for (int k = 0; k < 3; ++k)
                FUZZ_CHECK(!FormatMarkG9(k * xStep).isEmpty());
        }
    }

    // Crosshair: the times are whole numbers, so the sorted search must agree exactly.
    for (qsizetype i = 0; i < std::min<qsizetype>(rows.size(), 8); ++i) {
        for (double radius : {0.0, 0.5, 3.0}) {
            CheckNearest(rows.t, rows.t[i] + 0.25, radius, true);
            CheckNearest(rows.t, rows.t[i] - 1, radius, true);
        }
        CheckNearest(rows.C, rows.C[i], 0.01, false);
        (void)CrosshairText(rows, NearestByX(rows.E, rows.E[i], 0.01, IsAscending(rows.E)));
    }
    FUZZ_CHECK(CrosshairText(rows, -1).isEmpty() && CrosshairText(rows, rows.size()).isEmpty());

    FUZZ_CHECK(TitleLines(param, stats).size() == 2);
    FUZZ_CHECK(ResultBlockLines(param, stats).size() >= 9);
    return 0;
}
