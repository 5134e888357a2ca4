// The evaluation window following a running test: GUI-thread time of one recorded row
// arriving at a chart that already holds 16,384 rows (the tester's whole memory), with the
// redraw it causes, in the time view and zoomed in. Prints figures; asserts nothing.
#include "bench/curvefile.h"
#include "evaluation/formeinlesen.h"
#include "recording/liverecorder.h"
#include "tests/support/fakedialogs.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <qcustomplot.h>
#include <vector>

namespace {

double Percentile(std::vector<double> v, double p)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[std::min(v.size() - 1, size_t(double(v.size()) * p))];
}

// The row the recorder writes for elapsed second `z` of a slowly sagging pack.
QString RowAt(int32_t z)
{
    TLiveValues v;
    v.Zeit = z;
    v.Spannung = uint16_t(4900 - z / 100);
    v.Strom = 500;
    v.Leistung = int32_t(v.Spannung) * v.Strom / 1000;
    v.Ladung = uint32_t(z) * 500 / 3600;
    v.Energie = uint32_t(z) * 2450 / 3600;
    v.Temperatur = 35;
    return LiveRowLine(v);
}

void Run(TFormEinlesen& form, const QString& file, int32_t& z, qsizetype& index, const char* what)
{
    std::vector<double> append, total;
    QElapsedTimer timer;
    for (int k = 0; k < 300; ++k) {
        timer.start();
        form.RowRecorded(file, index++, RowAt(z += 10));
        const qint64 appended = timer.nsecsElapsed();
        form.chart()->replot(); // the queued redraw, drawn here to be counted
        total.push_back(double(timer.nsecsElapsed()) / 1e6);
        append.push_back(double(appended) / 1e6);
    }
    std::printf("%s, %lld rows: append median %.3f ms, 99%% %.3f ms; append + redraw median %.3f ms, 99%% %.3f ms, "
                "longest %.3f ms\n",
                what, (long long)form.rows().size(), Percentile(append, 0.5), Percentile(append, 0.99),
                Percentile(total, 0.5), Percentile(total, 0.99), *std::max_element(total.begin(), total.end()));
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("20261216_Bench_live.dat"));
    {
        QByteArray text = CurveFileText(QStringLiteral("Bench"), 16383);
        text.chop(int(qstrlen("ENDE\r\n"))); // still running
        QFile f(file);
        if (!f.open(QIODevice::WriteOnly) || f.write(text) != text.size())
            return 1;
    }
    QSettings ini(dir.filePath(QStringLiteral("chart.ini")), QSettings::IniFormat);
    TFakeDialogs dialogs;
    TFormEinlesen form(ini, dialogs);
    form.resize(950, 650);
    form.show();
    form.RecordingStarted(file);
    QElapsedTimer timer;
    timer.start();
    form.StartFollowing();
    form.chart()->replot();
    std::printf("following a running test of 16384 rows: open + first frame %.2f ms\n",
                double(timer.nsecsElapsed()) / 1e6);
    int32_t z = int32_t(form.rows().t.last());
    qsizetype index = form.rows().size();
    Run(form, file, z, index, "time view");
    // Zoomed into the middle: the view stays, the rows go on.
    form.chart()->xAxis->setRange(40000, 60000);
    Run(form, file, z, index, "zoomed in");
    return 0;
}
