// The command-line picture export as a whole process (start, read, draw, write, end) for
// files of 1,000, 16,385 and 160,000 rows, side by side with gnuplot's png terminal drawing
// the same voltage curve at the same size. Prints figures; asserts nothing.
#include "bench/curvefile.h"
#include "bench/timedrun.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

// A file of `rows` rows (the start row and rows - 1 records).
void WriteFile(const QString& name, int rows)
{
    QFile file(name);
    if (file.open(QIODevice::WriteOnly))
        file.write(CurveFileText(QStringLiteral("Benchmark"), rows - 1));
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QString program = QStringLiteral(LT604_PROGRAM_PATH);
    const QString gnuplot = QStandardPaths::findExecutable(QStringLiteral("gnuplot"));
    QTemporaryDir dir;
    const int runs = 9;
    std::printf("Picture export as a whole process, median of %d runs (lt604 --export-png vs gnuplot png)\n", runs);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (!env.contains(QStringLiteral("XDG_RUNTIME_DIR")))
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.path());
    // The two programs take turns, run by run, so that both meet the same load of the machine.
    for (int rows : {1000, 16385, 160000}) {
        const QString dat = dir.filePath(QStringLiteral("bench_%1.dat").arg(rows));
        const QString png = dir.filePath(QStringLiteral("lt604_%1.png").arg(rows));
        WriteFile(dat, rows);
        const QStringList ours = {QStringLiteral("--export-png"), dat, png};
        if (RunMs(program, ours, env) < 0) // also gives the picture size for gnuplot
            continue;
        const QSize size = QImage(png).size();
        const QString script = GnuplotCurveScript(size, dir.filePath(QStringLiteral("gnuplot_%1.png").arg(rows)), dat);
        std::vector<double> oursMs, gnuplotMs;
        bool failed = false;
        for (int i = 0; i < runs && !failed; ++i) {
            oursMs.push_back(RunMs(program, ours, env));
            if (!gnuplot.isEmpty())
                gnuplotMs.push_back(RunMs(gnuplot, {QStringLiteral("-e"), script}, env));
            failed = oursMs.back() < 0 || (!gnuplotMs.empty() && gnuplotMs.back() < 0);
        }
        if (failed)
            continue;
        std::printf("%7d rows, %dx%d: lt604 %7.1f ms", rows, size.width(), size.height(), Median(oursMs));
        if (gnuplot.isEmpty()) {
            std::printf(", gnuplot not installed (scripts/deps --dev)\n");
            continue;
        }
        std::printf(", gnuplot %7.1f ms, ratio lt604/gnuplot %.2f\n", Median(gnuplotMs),
                    Median(oursMs) / Median(gnuplotMs));
    }
    return 0;
}
