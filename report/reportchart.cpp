#include "report/reportchart.h"

#include "evaluation/formeinlesen.h"
#include "widgets/dialogs.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPicture>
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
// through a recording painter; the recording is played into the report's painter, scaled.
void DrawReportChart(QPainter& painter, const QRectF& target, const QString& datFile)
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
    form.LoadMeasurement(datFile, TFormEinlesen::ReadMeasurement(datFile)); // throws what the reading threw
    // The result block is printed as text of its own beside the chart: a right press hides it,
    // as it does in the window.
    if (form.ResultBoxVisible()) {
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(10, 10), QPointF(10, 10), Qt::RightButton, Qt::RightButton,
                          Qt::NoModifier);
        form.ChartMouseDown(&press);
    }
    layOut();

    QPicture picture;
    {
        QCPPainter recorder(&picture);
        recorder.setMode(QCPPainter::pmVectorized);
        recorder.setMode(QCPPainter::pmNoCaching);
        chart->toPainter(&recorder, ReportChartWidth, ReportChartHeight);
    }
    const double scale = std::min(target.width() / ReportChartWidth, target.height() / ReportChartHeight);
    const QSizeF drawn(ReportChartWidth * scale, ReportChartHeight * scale);
    painter.save();
    painter.translate(target.left() + (target.width() - drawn.width()) / 2,
                      target.top() + (target.height() - drawn.height()) / 2);
    painter.setClipRect(QRectF(QPointF(0, 0), drawn), Qt::IntersectClip);
    // A recording is played at the resolution of the device it is played on: its dots are the
    // screen's, the page's are finer.
    const double played = double(picture.logicalDpiX()) / painter.device()->logicalDpiX();
    painter.scale(scale * played, scale * played);
    painter.drawPicture(0, 0, picture);
    painter.restore();
}
