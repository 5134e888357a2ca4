// The command-line CSV export as a whole process (start, read, convert, write, end) on a
// file of 1.6 million rows, side by side with awk converting the same file into the same
// form. Prints wall time, CPU time and peak memory (resident set) of each; asserts nothing.
#include "bench/curvefile.h"
#include "bench/processrun.h"

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// The benchmarks' curve file with `records` records; its text is freed before the runs.
bool WriteLargeFile(const QString& name, int records)
{
    QFile file(name);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const QByteArray text = CurveFileText(QStringLiteral("Benchmark"), records);
    return file.write(text) == text.size();
}

} // namespace

int main()
{
    QTemporaryDir dir;
    const int records = 1600000;
    const QByteArray dat = dir.filePath(QStringLiteral("gross.dat")).toLocal8Bit();
    if (!WriteLargeFile(QString::fromLocal8Bit(dat), records)) {
        std::printf("cannot write %s\n", dat.constData());
        return 1;
    }
    const QByteArray ours = dir.filePath(QStringLiteral("lt604.csv")).toLocal8Bit();
    const QByteArray theirs = dir.filePath(QStringLiteral("awk.csv")).toLocal8Bit();
    // The German form, as lt604 writes it by default: ";" between fields, "," as point, CR LF.
    const char* awkProgram =
        "{ sub(/\\r$/, \"\") } d && !/^[ \\t]*ENDE/ { gsub(/\\./, \",\"); gsub(/\\t/, \";\"); print $0 \"\\r\"; next }"
        " /^DATEN/ { d = 1; print \"t/s;U/V;I/A;P/W;C/Ah;E/Wh\\r\" }"
        " /^[ \\t]*ENDE/ { d = 0 }";
    const std::vector<const char*> lt604 = {LT604_PROGRAM_PATH, "--export-csv", dat.constData(), ours.constData()};
    const std::vector<const char*> awk = {"awk", awkProgram, dat.constData()};
    const int runs = 5;
    std::printf("CSV export of %d rows (%.0f MB) as a whole process, median of %d runs\n", records + 1,
                QFile(QString::fromLocal8Bit(dat)).size() / 1e6, runs);
    std::vector<double> wall[2], cpu[2], peak[2];
    // The two take turns, run by run, so that both meet the same load of the machine.
    for (int i = 0; i < runs; ++i) {
        const TProcessRun a = RunProcess(lt604, "/dev/null");
        const TProcessRun b = RunProcess(awk, theirs.constData());
        if (!a.Ok || !b.Ok) {
            std::printf("  a run failed (lt604 %s, awk %s)\n", a.Ok ? "ok" : "failed", b.Ok ? "ok" : "failed");
            return 1;
        }
        for (const auto& [k, r] : {std::pair{0, a}, std::pair{1, b}}) {
            wall[k].push_back(r.WallMs);
            cpu[k].push_back(r.CpuMs);
            peak[k].push_back(r.PeakMiB);
        }
    }
    const char* names[] = {"lt604 --export-csv", "awk"};
    for (int k : {0, 1})
        std::printf("  %-19s wall %7.0f ms, CPU %7.0f ms, peak memory %6.1f MiB\n", names[k], Median(wall[k]),
                    Median(cpu[k]), Median(peak[k]));
    std::printf("  ratio lt604/awk: wall %.2f, memory %.2f\n", Median(wall[0]) / Median(wall[1]),
                Median(peak[0]) / Median(peak[1]));
    QFile a(QString::fromLocal8Bit(ours)), b(QString::fromLocal8Bit(theirs));
    if (a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly))
        std::printf("  same bytes as awk: %s\n", a.readAll() == b.readAll() ? "yes" : "no");
    return 0;
}
