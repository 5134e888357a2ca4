#pragma once
// The chart of a report: the chart of the evaluation window for one measurement file, drawn
// as vectors (lines and text, no picture) into any painter, fitted into a rectangle.
#include <QRectF>
#include <QString>

class QPainter;

// Size of the chart as it is laid out before it is fitted into the report (the evaluation
// window's chart at its design size): fonts, marks and the legend keep their proportions.
inline constexpr int ReportChartWidth = 950;
inline constexpr int ReportChartHeight = 560;

// Draws the chart of `datFile` into `target` of `painter` (the chart's design aspect is
// kept, centred in the rectangle). The result block is left to the report, which prints it
// beside the chart. Throws TUserError naming the file when it cannot be read.
void DrawReportChart(QPainter& painter, const QRectF& target, const QString& datFile);
