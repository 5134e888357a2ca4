#include "report/reportchart.h"

#include "evaluation/formeinlesen.h"
#include "widgets/dialogs.h"

#include <QMouseEvent>
#include <QPainter>
#include <QSettings>
#include <qcustomplot.h>

#include <algorithm>

namespace {

// A report asks nothing: a message would have nobody to read it.
class TSilentDialogs : public TDialogs {
public:
    bool ask(QWidget*, const QString&) override { return false; }
    void error(QWidget*, const QString&, const QString&) override {}
    void report(QWidget*, const QString&) override {}
    QString openFileName(QWidget*, const QString&, const QString&, const QString&, const QString&) override
    {
        return {};
    }
    QString saveFileName(QWidget*, const QString&, const QString&, const QString&, const QString&) override
    {
        return {};
    }
};

} // namespace

// The one place where a report meets the evaluation window: a window for pictures only, never
// shown, with settings that go nowhere, lays the chart out at its design size and draws it
// straight into the report's painter, scaled, as the chart's own vector export would.
void DrawReportChart(QCPPainter& painter, const QRectF& target, const QString& datFile, const TParam& param,
                     const TChartRows& rows, const TStatistics& stats)
{
    QSettings ini(QStringLiteral("/dev/null/LT604.ini"), QSettings::IniFormat);
    TSilentDialogs dialogs;
    TFormEinlesen form(ini, dialogs, nullptr, TFormEinlesen::TUse::PictureOnly);
    form.resize(ReportChartWidth, ReportChartHeight);
    QCustomPlot* chart = form.chart();
    chart->setGeometry(0, 0, ReportChartWidth, ReportChartHeight);
    chart->setViewport(QRect(0, 0, ReportChartWidth, ReportChartHeight));
    auto layOut = [chart] {
        for (auto phase : {QCPLayoutElement::upPreparation, QCPLayoutElement::upMargins, QCPLayoutElement::upLayout})
            chart->plotLayout()->update(phase);
    };
    layOut();
    form.LoadMeasurement(datFile, TFormEinlesen::TMeasurement{param, rows, stats});
    // The result block is printed as text of its own beside the chart: a right press hides it,
    // as it does in the window.
    if (form.ResultBoxVisible()) {
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(10, 10), QPointF(10, 10), Qt::RightButton, Qt::RightButton,
                          Qt::NoModifier);
        form.ChartMouseDown(&press);
    }
    layOut();
    const double scale = std::min(target.width() / ReportChartWidth, target.height() / ReportChartHeight);
    const QSizeF drawn(ReportChartWidth * scale, ReportChartHeight * scale);
    painter.save();
    painter.translate(target.left() + (target.width() - drawn.width()) / 2,
                      target.top() + (target.height() - drawn.height()) / 2);
    painter.setClipRect(QRectF(QPointF(0, 0), drawn), Qt::IntersectClip);
    painter.scale(scale, scale);
    // Texts as text, never as cached pictures of them.
    const auto modes = painter.modes();
    painter.setModes(QCPPainter::pmVectorized | QCPPainter::pmNoCaching);
    chart->toPainter(&painter, ReportChartWidth, ReportChartHeight);
    painter.setModes(modes);
    painter.restore();
}
