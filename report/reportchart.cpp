#include "report/reportchart.h"

#include "evaluation/chartmodel.h"
#include "evaluation/chartview.h"

#include <QPainter>
#include <qcustomplot.h>

#include <algorithm>

// The chart of the evaluation window for the file, from its model and view alone (a plot
// that is never shown), laid out at the window's design size and drawn into the report's
// painter through the view's Render, scaled, as lines and text.
void DrawReportChart(QCPPainter& painter, const QRectF& target, const QString& datFile, const TParam& param,
                     const TChartRows& rows, const TStatistics& stats)
{
    const QSize design(ReportChartWidth, ReportChartHeight);
    TChartModel model;
    TChartView view(model);
    view.SetSize(design);
    view.LayOut();
    TChartFile file;
    file.Path = datFile;
    file.Param = param;
    file.Rows = rows;
    file.Stats = stats;
    file.Analyse();
    model.SetLoaded(std::move(file));
    view.ShowLoaded();
    // The result block is printed as text of its own beside the chart.
    view.SetResultBox(false, view.ResultBoxOffset().x(), view.ResultBoxOffset().y());
    view.LayOut();
    const double scale = std::min(target.width() / ReportChartWidth, target.height() / ReportChartHeight);
    const QSizeF drawn(ReportChartWidth * scale, ReportChartHeight * scale);
    const QRectF fitted(QPointF(target.left() + (target.width() - drawn.width()) / 2,
                                target.top() + (target.height() - drawn.height()) / 2),
                        drawn);
    view.Render(painter, fitted, design);
}
