#pragma once
// The chart of a report: the chart of the evaluation window for one measurement file, drawn
// as vectors (lines and text, no picture) into the report's painter, fitted into a rectangle.
#include "files/chartrows.h"
#include "files/datfile.h"

#include <QRectF>
#include <QString>

class QCPPainter;

// Size of the chart as it is laid out before it is fitted into the report (the evaluation
// window's chart at its design size): fonts, marks and the legend keep their proportions.
inline constexpr int ReportChartWidth = 950;
inline constexpr int ReportChartHeight = 560;

// Draws the chart of `datFile`, whose header, rows and statistics are given as read, into
// `target` of `painter` (the chart's design aspect is kept, centred in the rectangle). The
// result block is left to the report, which prints it beside the chart. The chart is a
// widget: the GUI thread only. `painter` is a QPainter that the chart's plot library can
// draw with (TReportPdf's is one).
void DrawReportChart(QCPPainter& painter, const QRectF& target, const QString& datFile, const TParam& param,
                     const TChartRows& rows, const TStatistics& stats);
