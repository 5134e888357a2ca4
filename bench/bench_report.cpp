// The command-line test report as a whole process (start, read, lay out, draw the chart as
// vectors, write the PDF, end) for a file of 16,384 rows, side by side with gnuplot's png
// terminal drawing the same voltage curve, and with the program's own picture export of the
// same file. The three take turns run by run. Prints figures; asserts nothing.
#include "bench/curvefile.h"
#include "bench/timedrun.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QString program = QStringLiteral(LT604_PROGRAM_PATH);
    const QString gnuplot = QStandardPaths::findExecutable(QStringLiteral("gnuplot"));
    QTemporaryDir dir;
    constexpr int Runs = 9;
    constexpr int Rows = 16384;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (!env.contains(QStringLiteral("XDG_RUNTIME_DIR")))
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.path());
    const QString dat = dir.filePath(QStringLiteral("bench.dat"));
    {
        QFile file(dat);
        if (!file.open(QIODevice::WriteOnly) || file.write(CurveFileText(QStringLiteral("Benchmark"), Rows - 1)) < 0) {
            std::printf("cannot write %s\n", qPrintable(dat));
            return 1;
        }
    }
    const QString pdf = dir.filePath(QStringLiteral("bericht.pdf"));
    const QString png = dir.filePath(QStringLiteral("bild.png"));
    const QStringList report = {QStringLiteral("--export-pdf"), dat, pdf};
    const QStringList picture = {QStringLiteral("--export-png"), dat, png};
    if (RunMs(program, report, env) < 0 || RunMs(program, picture, env) < 0)
        return 1;
    const QSize size = QImage(png).size();
    const QString script = GnuplotCurveScript(size, dir.filePath(QStringLiteral("gnuplot.png")), dat);
    std::vector<double> reportMs, pictureMs, gnuplotMs;
    for (int i = 0; i < Runs; ++i) {
        reportMs.push_back(RunMs(program, report, env));
        pictureMs.push_back(RunMs(program, picture, env));
        if (!gnuplot.isEmpty())
            gnuplotMs.push_back(RunMs(gnuplot, {QStringLiteral("-e"), script}, env));
        if (reportMs.back() < 0 || pictureMs.back() < 0 || (!gnuplotMs.empty() && gnuplotMs.back() < 0))
            return 1;
    }
    std::printf("Test report as a whole process, %d rows, median of %d runs in turns\n", Rows, Runs);
    std::printf("  lt604 --export-pdf (A4, vector chart): %7.1f ms, %lld bytes\n", Median(reportMs),
                static_cast<long long>(QFileInfo(pdf).size()));
    std::printf("  lt604 --export-png (%dx%d):          %7.1f ms\n", size.width(), size.height(), Median(pictureMs));
    if (gnuplot.isEmpty()) {
        std::printf("  gnuplot not installed (scripts/deps --dev)\n");
        return 0;
    }
    std::printf("  gnuplot png, same curve and size:      %7.1f ms; ratio report/gnuplot %.2f\n", Median(gnuplotMs),
                Median(reportMs) / Median(gnuplotMs));
    return 0;
}
