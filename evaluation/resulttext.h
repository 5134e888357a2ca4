#pragma once
// Texts of the evaluation window: chart title, result block, crosshair read-out.
#include "evaluation/chartmath.h"
#include "files/datfile.h"
#include "session/testend.h"

#include <QStringList>
#include <optional>

// Title before the first load: "Quvex-Akkutester  LT604" and " ".
QStringList DesignTitleLines();

// Line 1 the test name, line 2 mode, set point, charge and energy.
QStringList TitleLines(const TParam& param, const TStatistics& stats);

// The lines of the "Testergebnisse" block in drawing order; a line left out is not in the
// list, an empty set-point line (a mode without set point) is. A stepped-load test
// ("Belastungstest") with a known internal resistance (DC method, milliohms) gets its lines,
// and a file that keeps why its test ended one more: "Testende: " and the reason.
QStringList ResultBlockLines(const TParam& param, const TStatistics& stats,
                             std::optional<double> innenwiderstand = std::nullopt,
                             TTestEndReason endReason = TTestEndReason::Unknown);
// "Innenwiderstand (DC-Methode): 121.3 mΩ", for more than one cell followed by
// "je Zelle (4 Zellen): 30.3 mΩ".
QStringList InnenwiderstandLines(double milliohms, int cells);

// Status-bar text for row `index` of `rows`; empty for -1 and for an index out of range.
QString CrosshairText(const TChartRows& rows, qsizetype index);
