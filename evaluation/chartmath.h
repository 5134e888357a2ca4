#pragma once
// Computation behind the evaluation window's chart: rows and statistics of a measurement
// file, axis extents, nice tick steps. No widgets and no plot types here.
#include "files/datfile.h"

#include <QList>
#include <QString>
#include <cstdint>
#include <optional>

// Running statistics of the file last loaded. All 0 before the first load.
struct TStatistics {
    double U_Min = 0;
    double U_Max = 0;
    double I_Min = 0;
    double I_Max = 0;
    int32_t t_Max = 0;
    double Ah_Max = 0;
    double Wh_Max = 0;

    // Start values of every read: minima 10.0, the rest 0.
    void Start();
    // Takes in one row; all comparisons strict.
    void Add(int32_t t, double U, double I, double Q, double E);
};

// The converted rows of a file, in file order: index i of every list is row i.
struct TChartRows {
    QList<double> t, U, I, P, C, E;
    qsizetype size() const { return t.size(); }
    void clear();
};

// Reads the data section (after ReadFileHeader) up to "ENDE" or the end of the file.
// Starts `stats` afresh; skips rows without fields; fields that are no number count 0.
void ReadChartRows(TLineReader& file, TChartRows& rows, TStatistics& stats);

// Items of the X-axis choice.
enum TXAchse : int { XAchseNone = -1, XAchseZeit = 0, XAchseAh = 1, XAchseWh = 2 };

// X extent and bottom axis for one choice.
struct TXAxisSetup {
    double Max = 0;               // the minimum is always 0
    QString Title;                // "Zeit in s", ...
    QString Steps;                // nice steps, "30|60|90|180|360", ...
    std::optional<bool> MarkersU; // point markers of the voltage-over-time series
};

// Nothing for XAchseNone (the X range and bottom axis stay as they are).
// Charge between 1.0 and 1.5 Ah ends the axis at 1.5.
std::optional<TXAxisSetup> XAxisSetup(int item, const TStatistics& stats);

struct TYRange {
    double Min = 0;
    double Max = 0;
};
// The voltage range, kept wide enough for the end-of-discharge and the nominal line.
TYRange YAxisRange(const TStatistics& stats, bool currentShown, double entladespannung, double nominalspannung);

// Truncation toward zero to a tenth; products such as 3.4 * 10 that land a hair below a
// whole number in binary count as that number.
double TruncTenth(double value);

// The chart takes an extent only within 65535 units in X and 32 in Y (and finite).
inline constexpr double ExtentMaxWidth = 65535;
inline constexpr double ExtentMaxHeight = 32;
bool ExtentWithinLimit(double xMin, double xMax, double yMin, double yMax);

// "0.1|0.2|0.5" -> {0.1, 0.2, 0.5}; parts that are no number are left out.
QList<double> ParseNiceSteps(const QString& steps);

// Tick step for [lo, hi]: a nice step value times a power of ten, chosen so that the
// number of marks from the first step multiple at or below lo up to hi is nearest to
// `count`; on a tie the larger step wins.
double NiceStepByCount(double lo, double hi, const QList<double>& steps, int count = 5);

// Tick step for [lo, hi] drawn over `pixels`: the smallest nice step whose marks lie at
// least `minPixels` apart (the largest candidate when none is wide enough).
double NiceStepByPixels(double lo, double hi, double pixels, const QList<double>& steps, double minPixels);

// Mark text of the left axis, the "%0:5.2f" form: five characters wide, two decimals.
QString FormatMark5_2(double value);
// Mark text of the bottom axis: up to nine significant digits, no exponent for the
// magnitudes an axis here shows.
QString FormatMarkG9(double value);

// Index of the row whose x lies nearest to `x` within `radius` (x units), or -1. On equal
// distance the earlier row wins. `sorted` allows a binary search.
qsizetype NearestByX(const QList<double>& xs, double x, double radius, bool sorted);
bool IsAscending(const QList<double>& xs);

// "name.jpg" -> "name.png", "name" -> "name.png"; folders with dots are left alone.
QString ForcePngExtension(const QString& fileName);
