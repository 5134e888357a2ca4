#pragma once
// Computation behind the evaluation window's chart: scales, internal resistance, axis
// extents, nice tick steps. No widgets and no plot types here.
#include "files/chartrows.h"
#include "files/datfile.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

// Scales of the normalised view, which puts packs of different size side by side: voltage
// per cell, charge in % of the nominal capacity, energy per cell. A factor that cannot be
// formed (no cell count, no nominal capacity) is 1.
struct TNormScale {
    double U = 1; // voltage
    double C = 1; // charge
    double E = 1; // energy
};
TNormScale NormScale(const TParam& param, bool normalised);
// Statistics of `rows` with voltage, charge and energy multiplied by `scale`.
TStatistics ScaledStatistics(const TChartRows& rows, const TNormScale& scale);

// Internal resistance from a stepped-load test: for each pair of adjacent rows whose current
// differs by at least 10 % of the larger of the two, R = -dU/dI.
struct TResistance {
    QList<double> C;      // charge removed at the later row of the pair, Ah
    QList<double> R;      // internal resistance, milliohms
    QList<qsizetype> Row; // index of that later row
    qsizetype size() const { return R.size(); }
};
inline constexpr double ResistanceMinStep = 0.10;
TResistance InternalResistance(const TChartRows& rows);
// Takes in the pair of the last two rows after a row was appended: the same result as
// InternalResistance of all rows, one row at a time. True when a point was added.
bool AppendResistance(const TChartRows& rows, TResistance& resistance);
// Median of the values (mean of the middle two for an even count); nothing for none.
std::optional<double> Median(QList<double> values);

// Items of the X-axis choice.
// "Ri" is no X axis of its own: it shows the internal resistance over the charge removed.
enum TXAchse : int { XAchseNone = -1, XAchseZeit = 0, XAchseAh = 1, XAchseWh = 2, XAchseRi = 3 };

// X extent and bottom axis for one choice.
struct TXAxisSetup {
    double Max = 0;               // the minimum is always 0
    QString Title;                // "Zeit in s", ...
    QString Steps;                // nice steps, "30|60|90|180|360", ...
    std::optional<bool> MarkersU; // point markers of the voltage-over-time series
    double FixedStep = 0;         // mark distance in axis units; 0: chosen from Steps by count
    double LabelDivisor = 1;      // marks show value / LabelDivisor (seconds shown as hours)
};

// Nothing for XAchseNone (the X range and bottom axis stay as they are).
// Charge between 1.0 and 1.5 Ah ends the axis at 1.5.
// A test too long for a readable axis in seconds (t_Max of 18 h or more) gets an axis in
// whole hours that ends on a mark: "Zeit in h", marks every 1, 2, 3, 4, 6, 12 or 24 hours
// (times powers of ten), about five of them.
// `normalised`: the charge axis in % of the nominal capacity, the energy axis per cell.
std::optional<TXAxisSetup> XAxisSetup(int item, const TStatistics& stats, bool normalised = false);
// Beyond this time the axis is in hours.
inline constexpr int32_t HoursAxisFrom = 64800;

struct TYRange {
    double Min = 0;
    double Max = 0;
};
// The voltage range, kept wide enough for the end-of-discharge and the nominal line.
TYRange YAxisRange(const TStatistics& stats, bool currentShown, double entladespannung, double nominalspannung);

// Truncation toward zero to a tenth; products such as 3.4 * 10 that land a hair below a
// whole number in binary count as that number.
double TruncTenth(double value);

// The chart takes only finite extents of a sane size: wide enough for anything the tester
// can record (16384 records 255 s apart, packs up to 74 V), narrow enough that garbage
// cannot make the marks unreadable.
inline constexpr double ExtentMaxWidth = 1e8;
inline constexpr double ExtentMaxHeight = 1e5;
bool ExtentWithinLimit(double xMin, double xMax, double yMin, double yMax);

// The marks from `lo` to `hi` at multiples of `step`, ends included when they fall on a
// multiple (also when binary cannot hold the tenth exactly, such as 5.6 = 28 x 0.2).
QList<double> TickPositions(double lo, double hi, double step);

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

// Names of the files of a comparison in the legend, the table and the title: the test name
// (cut to `maxLength`), or the file's name without its folder and suffix for a file without
// one. Where two files would show the same name, each of them adds its file name in
// brackets, or its whole path where the file names are the same too.
QStringList DistinctNames(const QStringList& testNames, const QStringList& filePaths, qsizetype maxLength = 60);

// Line colours of the chart as 0xRRGGBB. The constant lines and the loaded file's voltage
// keep their colours; compared files take the next colour of CompareColours, chosen to stay
// apart from those three and from each other also for readers with red-green colour
// blindness (black first, no reds, greens or pure blues).
inline constexpr unsigned LoadedFileColour = 0x0000FF;
inline constexpr unsigned NominalLineColour = 0x008000;
inline constexpr unsigned EndVoltageLineColour = 0xFF0000;
inline constexpr unsigned CompareColours[] = {0x000000, 0xBE3CAA, 0x009696, 0x6E6E6E, 0x000078, 0x5AA0FF};
