/*
 * Builds the German texts for the title, the result block and the crosshair from a test's
 * parameters, statistics and rows. The title and the result block both compare the mode text with
 * the same four constants to choose which set point to show and in which unit. Values that depend
 * on an optional input, such as the percentage of the nominal capacity, are left out when that
 * input is not set. Nothing is kept between calls, so each text depends on its arguments alone.
 */
#include "evaluation/resulttext.h"

#include "core/numberformat.h"

#include <cmath>
#include <limits>

namespace {

// These must match the mode text in the parameters character for character. A mode that matches
// none of them is still shown by name, but without a set point.
const QString ModeCurrent = QStringLiteral("konstanter Strom");
const QString ModePower = QStringLiteral("konstante Leistung");
const QString ModeResistance = QStringLiteral("konstanter Widerstand");
const QString ModeLoadTest = QStringLiteral("Belastungstest");

QString F3(double v)
{
    return FormatFixed(v, 3);
}
QString F1(double v)
{
    return FormatFixed(v, 1);
}
QString F0(double v)
{
    return FormatFixed(v, 0);
}

// Divides by the nominal capacity, so callers first check that it is above 0. With 1.5 Ah drawn
// from a nominal 2 Ah it gives 75; a battery that delivers more than its nominal capacity goes
// above 100.
double Percent(const TParam& param, const TStatistics& stats)
{
    return stats.Ah_Max / param.Kapazitaet * 100;
}

} // namespace

QStringList DesignTitleLines()
{
    return {QStringLiteral("Quvex-Akkutester  LT604"), QStringLiteral(" ")};
}

QStringList TitleLines(const TParam& param, const TStatistics& stats)
{
    QString line = QStringLiteral("Modus: ") + param.Testmodus + QLatin1Char(' ');
    const QString& mode = param.Testmodus;
    // The trailing dash joins the set point to the capacity that follows. The load test has no
    // dash because its line ends after the highest current.
    if (mode == ModeCurrent)
        line += QStringLiteral("@") + F3(param.Strom) + QStringLiteral("A - ");
    else if (mode == ModePower)
        line += QStringLiteral("@") + F0(param.Leistung) + QStringLiteral("W - ");
    else if (mode == ModeResistance)
        line += QStringLiteral("@") + F0(param.Widerstand) + QStringLiteral("Ohm - ");
    else if (mode == ModeLoadTest)
        line += QStringLiteral("bis ") + F0(param.Strom) + QStringLiteral("A");
    if (mode != ModeLoadTest) {
        line += QStringLiteral("Kapazität: ") + F3(stats.Ah_Max) + QStringLiteral("Ah ");
        if (param.Kapazitaet > 0)
            line += QStringLiteral("(") + F1(Percent(param, stats)) + QStringLiteral("%)");
        line += QStringLiteral("- Energie: ") + F3(stats.Wh_Max) + QStringLiteral("Wh");
    }
    return {param.Testname, line};
}

// The per-cell value is divided from the unrounded pack value, not from the printed one. The test
// for more than one cell also keeps a count of 0 out of the division.
QStringList InnenwiderstandLines(double milliohms, int cells)
{
    const QString unit = QStringLiteral(" m") + QChar(0x03A9);
    QStringList lines{QStringLiteral("Innenwiderstand (DC-Methode): ") + F1(milliohms) + unit};
    if (cells > 1)
        lines << QStringLiteral("je Zelle (%1 Zellen): ").arg(cells) + F1(milliohms / cells) + unit;
    return lines;
}

QStringList ResultBlockLines(const TParam& param, const TStatistics& stats, std::optional<double> innenwiderstand,
                             TTestEndReason endReason)
{
    QStringList lines;
    lines << QStringLiteral("Testergebnisse") << QString(23, u'-') << QStringLiteral("Testmodus: ") + param.Testmodus
          << QStringLiteral("Batterietyp: ") + param.Batterietyp
          << QStringLiteral("Testlaufzeit: ") + FormatStorageTime(stats.t_Max);
    if (param.Kapazitaet > 0)
        lines << QStringLiteral("Nennkapazität: ") + F3(param.Kapazitaet) + QStringLiteral("Ah");
    lines << QStringLiteral("Nominalspannung: ") + F3(param.Nominalspannung) + QStringLiteral("V");
    if (param.Entladespannung > 0)
        lines << QStringLiteral("Entladeschlussspannung: ") + F3(param.Entladespannung) + QStringLiteral("V");
    // Every branch adds exactly one line, the last an empty one, so the lines below keep their
    // place whatever the mode.
    const QString& mode = param.Testmodus;
    if (mode == ModeCurrent)
        lines << QStringLiteral("Entladestrom: ") + F3(param.Strom) + QStringLiteral("A");
    else if (mode == ModePower)
        lines << QStringLiteral("Entladeleistung: ") + F0(param.Leistung) + QStringLiteral("W");
    else if (mode == ModeResistance)
        lines << QStringLiteral("Entladewiderstand: ") + F0(param.Widerstand) + QStringLiteral("OHM");
    else if (mode == ModeLoadTest)
        lines << QStringLiteral("maximaler Laststrom: ") + F3(param.Strom) + QStringLiteral("A");
    else
        lines << QString();
    lines << QStringLiteral("entnommene Kapazität: ") + F3(stats.Ah_Max) + QStringLiteral("Ah");
    if (param.Kapazitaet > 0)
        lines << QStringLiteral("entspricht ") + F1(Percent(param, stats)) + QStringLiteral("% der Nennkapazität");
    lines << QStringLiteral("entnommene Energie: ") + F3(stats.Wh_Max) + QStringLiteral(" Wh");
    // Both conditions are needed: a resistance passed in for another mode is not shown, and a load
    // test without a value gets no line.
    if (mode == ModeLoadTest && innenwiderstand)
        lines << InnenwiderstandLines(*innenwiderstand, param.Zellen);
    if (endReason != TTestEndReason::Unknown)
        lines << QStringLiteral("Testende: ") + TestEndText(endReason);
    return lines;
}

QString CrosshairText(const TChartRows& rows, qsizetype index)
{
    // The size is that of the time list, so this check covers the other columns only while all six
    // lists have equal length.
    if (index < 0 || index >= rows.size())
        return {};
    // The time column holds whole 32-bit seconds; anything else reads as 0 already.
    double t = std::trunc(rows.t[index]);
    // Converting a double outside the 32-bit range to int32_t is undefined, so the range is tested
    // first; the negated form catches NaN too. Truncating beforehand lets 2147483647.5 pass as
    // 2147483647 instead of becoming 0.
    if (!(t >= std::numeric_limits<int32_t>::min() && t <= std::numeric_limits<int32_t>::max()))
        t = 0;
    return QStringLiteral("T: ") + FormatStorageTime(int32_t(t)) + QStringLiteral(" - ") + QStringLiteral("U: ") +
           FormatFixed(rows.U[index], 3) + QStringLiteral("V - ") + QStringLiteral("I: ") +
           FormatFixed(rows.I[index], 3) + QStringLiteral("A - ") + QStringLiteral("P: ") +
           FormatFixed(rows.P[index], 1) + QStringLiteral("W - ") + QStringLiteral("C: ") +
           FormatFixed(rows.C[index], 2) + QStringLiteral("Ah - ") + QStringLiteral("E: ") +
           FormatFixed(rows.E[index], 2) + QStringLiteral("Wh");
}
