// Evaluation window figures: a full-memory measurement file (16,385 rows) read into the
// series and drawn, one crosshair move, the PNG export, and gnuplot drawing the same
// voltage curve into a PNG of the same size. Also a 100 MB file and a 100 MB line.
// Prints figures; asserts nothing.
#include "bench/curvefile.h"
#include "evaluation/formeinlesen.h"
#include "files/datfile.h"
#include "tests/support/mouse.h"
#include "widgets/dialogs.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <cmath>
#include <cstdio>
#include <exception>
#include <qcustomplot.h>

namespace {

// Drives one TFormEinlesen through loading, drawing, mouse moves, overlay and PNG export, times
// each step, and sets load plus export against gnuplot run as a process. The form and its chart
// serve the whole run, so state carries over: the compared files must be cleared before the
// export, and the small file is loaded again after the large one. TNoDialogs stands in for the
// real dialogs so that nothing waits for a user: questions get yes, messages vanish, and file
// choices come back empty, as from a cancelled dialog.
class TNoDialogs : public TDialogs {
public:
    bool ask(QWidget*, const QString&) override { return true; }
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

// Nanoseconds, as QElapsedTimer counts them, to milliseconds: 2,500,000 gives 2.5.
double Ms(qint64 ns)
{
    return double(ns) / 1e6;
}

// Resident memory of this process in KiB, from the kernel's status file, or -1 where that file or
// its line is absent. Callers use only differences, so two failed readings give 0.
long RssKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    // Cuts the six characters of the label, trims the padding and takes the number before the
    // unit: "VmRSS:   51200 kB" gives 51200.
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

// A file of a start row and `records` records; returns the time taken to make its text.
qint64 WriteFullMemoryFile(const QString& name, int records)
{
    QFile file(name);
    file.open(QIODevice::WriteOnly);
    QElapsedTimer timer;
    timer.start();
    const QByteArray text = CurveFileText(QStringLiteral("Voller Speicher"), records);
    const qint64 ns = timer.nsecsElapsed();
    // Left out of the returned time. The file is closed when the function returns, so the caller
    // sees its full size.
    file.write(text);
    return ns;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    QSettings ini(dir.filePath(QStringLiteral("LT604.ini")), QSettings::IniFormat);
    TNoDialogs dialogs;

    const QString full = dir.filePath(QStringLiteral("voll.dat"));
    const qint64 writeNs = WriteFullMemoryFile(full, 16384);
    std::printf("full-memory file: 16385 rows, %lld bytes; rows written by DataRowLine in %.1f ms\n",
                QFileInfo(full).size(), Ms(writeNs));

    TFormEinlesen form(ini, dialogs);
    form.resize(950, 635);
    form.show();
    QCoreApplication::processEvents();
    QCustomPlot* chart = form.chart();

    // Read into the series and draw the first frame.
    QElapsedTimer timer;
    timer.start();
    form.LoadFile(full);
    const qint64 loadNs = timer.nsecsElapsed();
    chart->replot(QCustomPlot::rpImmediateRefresh);
    const qint64 firstFrameNs = timer.nsecsElapsed();
    std::printf("LoadFile (read 16385 rows into 5 series): %.2f ms\n", Ms(loadNs));
    std::printf("LoadFile + first frame:                   %.2f ms\n", Ms(firstFrameNs));

    const int runs = 20;
    timer.restart();
    for (int i = 0; i < runs; ++i)
        form.LoadFile(full);
    std::printf("LoadFile, mean of %d:                     %.2f ms\n", runs, Ms(timer.nsecsElapsed()) / runs);
    timer.restart();
    for (int i = 0; i < runs; ++i)
        chart->replot(QCustomPlot::rpImmediateRefresh);
    const double replotMs = Ms(timer.nsecsElapsed()) / runs;
    std::printf("full replot, mean of %d:                  %.2f ms\n", runs, replotMs);

    // Crosshair: moves between two data points, so that every move redraws the line.
    const double x1 = chart->xAxis->coordToPixel(40000);
    const double x2 = chart->xAxis->coordToPixel(80000);
    const int moves = 500;
    timer.restart();
    for (int i = 0; i < moves; ++i)
        Move(chart, QPointF(i % 2 ? x1 : x2, 200));
    const double moveMs = Ms(timer.nsecsElapsed()) / moves;
    std::printf("crosshair mouse move, mean of %d:        %.3f ms (read-out \"%s\")\n", moves, moveMs,
                qPrintable(form.StatusText()));

    // Overlay: the loaded file and seven more full-memory files in one chart.
    {
        for (int i = 0; i < 7; ++i)
            form.AddCompareFile(full);
        chart->replot(QCustomPlot::rpImmediateRefresh);
        timer.restart();
        for (int i = 0; i < runs; ++i)
            chart->replot(QCustomPlot::rpImmediateRefresh);
        std::printf("overlay of 8 full-memory files, full replot, mean of %d: %.2f ms\n", runs,
                    Ms(timer.nsecsElapsed()) / runs);
        timer.restart();
        for (int i = 0; i < moves; ++i)
            Move(chart, QPointF(i % 2 ? x1 : x2, 200));
        std::printf("overlay of 8 files, crosshair mouse move, mean of %d: %.3f ms\n", moves,
                    Ms(timer.nsecsElapsed()) / moves);
        form.ClearCompareFiles();
    }

    // PNG export.
    const QString png = dir.filePath(QStringLiteral("voll.png"));
    form.SaveChartPng(png);
    timer.restart();
    const int exports = 10;
    for (int i = 0; i < exports; ++i)
        form.SaveChartPng(png);
    const double pngMs = Ms(timer.nsecsElapsed()) / exports;
    std::printf("PNG export %dx%d, mean of %d:          %.2f ms\n", chart->width(), chart->height(), exports, pngMs);
    const double oursMs = Ms(loadNs) + pngMs;

    // gnuplot: the same file's voltage curve into a PNG of the same size.
    const QString gnuplot = QStandardPaths::findExecutable(QStringLiteral("gnuplot"));
    if (gnuplot.isEmpty()) {
        std::printf("gnuplot: not installed, comparison skipped\n");
    } else {
        QProcess probe;
        probe.start(gnuplot, {QStringLiteral("-e"), QStringLiteral("set terminal pngcairo")});
        probe.waitForFinished();
        const QString terminal = probe.exitCode() == 0 && probe.readAllStandardError().isEmpty()
                                     ? QStringLiteral("pngcairo")
                                     : QStringLiteral("png");
        const QString script =
            QStringLiteral("set terminal %1 size %2,%3; set output '%4'; set datafile separator '\\t'; "
                           "set xlabel 'Zeit in s'; set ylabel 'Spannung in V'; set grid; "
                           "plot '%5' skip 13 using 1:2 with lines lw 2 lc rgb '#0000ff' title 'Akkuspannung'")
                .arg(terminal)
                .arg(chart->width())
                .arg(chart->height())
                .arg(dir.filePath(QStringLiteral("gnuplot.png")), full);
        const int gnuplotRuns = 5;
        double total = 0;
        bool ok = true;
        for (int i = 0; i < gnuplotRuns && ok; ++i) {
            QProcess process;
            timer.restart();
            process.start(gnuplot, {QStringLiteral("-e"), script});
            ok = process.waitForFinished(60000) && process.exitCode() == 0;
            total += Ms(timer.nsecsElapsed());
            if (!ok)
                std::printf("gnuplot failed: %s\n", process.readAllStandardError().constData());
        }
        if (ok) {
            const double gnuplotMs = total / gnuplotRuns;
            std::printf("gnuplot (%s, process start included), mean of %d: %.2f ms\n", qPrintable(terminal),
                        gnuplotRuns, gnuplotMs);
            std::printf("ratio ours (LoadFile + PNG export %.2f ms) / gnuplot: %.3f\n", oursMs, oursMs / gnuplotMs);
        }
    }

    // A 100 MB file of rows and a 100 MB file without a line end.
    {
        const QString big = dir.filePath(QStringLiteral("gross.dat"));
        QFile file(big);
        file.open(QIODevice::WriteOnly);
        file.write("DATEN\r\n");
        QByteArray block;
        for (int i = 0; i < 10000; ++i)
            block += "123456\t4.812\t0.500\t2.406\t1.234\t5.678\r\n";
        qint64 rows = 0;
        while (file.size() < 100 * 1000 * 1000) {
            file.write(block);
            rows += 10000;
        }
        file.close();
        const long before = RssKiB();
        timer.restart();
        form.LoadFile(big);
        const double bigMs = Ms(timer.nsecsElapsed());
        const long after = RssKiB();
        std::printf("100 MB file, %lld rows: LoadFile %.0f ms, resident memory +%.0f MB (%.0f bytes per row)\n", rows,
                    bigMs, (after - before) / 1024.0, (after - before) * 1024.0 / double(rows));
        QFile::remove(big);
    }
    form.LoadFile(full); // back to a small chart
    {
        const QString line = dir.filePath(QStringLiteral("zeile.dat"));
        QFile file(line);
        file.open(QIODevice::WriteOnly);
        file.write("TESTNAME = ");
        const QByteArray block(1000 * 1000, 'x');
        for (int i = 0; i < 100; ++i)
            file.write(block);
        file.close();
        const long before = RssKiB();
        timer.restart();
        // Such a file holds no measurements: the window says so and keeps its chart.
        QString outcome = QStringLiteral("loaded");
        try {
            form.LoadFile(line);
        } catch (const std::exception&) {
            outcome = QStringLiteral("refused");
        }
        chart->replot(QCustomPlot::rpImmediateRefresh);
        const double lineMs = Ms(timer.nsecsElapsed());
        std::printf("100 MB without a line end: LoadFile (%s) + frame %.0f ms, resident memory +%.1f MB\n",
                    qPrintable(outcome), lineMs, (RssKiB() - before) / 1024.0);
    }
    return 0;
}
