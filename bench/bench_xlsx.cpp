// The command-line workbook export as a whole process from a cold start (start, read, write
// the .xlsx, end) on a test of 16,384 rows, side by side with LibreOffice converting the
// CSV table of the same file to .xlsx (soffice --headless --convert-to xlsx, a new process
// each time, its profile made beforehand as a user's installation has one). The two take
// turns run by run. Then the peak memory of the export at 16,384 and at 1,000,000 rows, which
// should not grow with the file. Prints figures; asserts nothing.
#include "bench/curvefile.h"
#include "bench/processrun.h"
#include "files/csvexport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>
#include <algorithm>
#include <cstdio>
#include <sys/resource.h>
#include <vector>

namespace {

struct TRun {
    double WallMs = -1; // negative when the run failed
    double CpuMs = 0;   // the process and every process it waited for
};

double CpuOfChildrenMs()
{
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return usage.ru_utime.tv_sec * 1e3 + usage.ru_utime.tv_usec / 1e3 + usage.ru_stime.tv_sec * 1e3 +
           usage.ru_stime.tv_usec / 1e3;
}

TRun Run(const QString& program, const QStringList& args, const QProcessEnvironment& env)
{
    QProcess process;
    process.setProcessEnvironment(env);
    const double cpu = CpuOfChildrenMs();
    QElapsedTimer timer;
    timer.start();
    process.start(program, args);
    const bool ok =
        process.waitForFinished(300000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    TRun run;
    if (!ok) {
        std::printf("  %s failed: %s\n", qPrintable(program), process.readAllStandardError().constData());
        return run;
    }
    run.WallMs = double(timer.nsecsElapsed()) / 1e6;
    run.CpuMs = CpuOfChildrenMs() - cpu;
    return run;
}

bool WriteFile(const QString& name, int rows)
{
    QFile file(name);
    const QByteArray text = CurveFileText(QStringLiteral("Benchmark"), rows - 1);
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QString program = QStringLiteral(LT604_PROGRAM_PATH);
    QTemporaryDir dir;
    const int rows = 16384;
    const QString dat = dir.filePath(QStringLiteral("test.dat"));
    const QString csv = dir.filePath(QStringLiteral("test.csv"));
    const QString big = dir.filePath(QStringLiteral("gross.dat"));
    if (!WriteFile(dat, rows) || !WriteFile(big, 1000000)) {
        std::printf("cannot write the measurement files\n");
        return 1;
    }
    ExportCsv(dat, csv, TCsvStyle::International); // what LibreOffice reads right by default
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    const QString ours = dir.filePath(QStringLiteral("lt604.xlsx"));
    const QStringList export16k{QStringLiteral("--export-xlsx"), dat, ours};

    // Peak memory of the export process itself (not of the benchmark that starts it).
    std::printf("Workbook export, peak memory of the process\n");
    for (const auto& [file, count] : {std::pair{dat, rows}, std::pair{big, 1000000}}) {
        const QByteArray in = file.toLocal8Bit();
        const QByteArray out = dir.filePath(QStringLiteral("speicher.xlsx")).toLocal8Bit();
        const TProcessRun run =
            RunProcess({LT604_PROGRAM_PATH, "--export-xlsx", in.constData(), out.constData()}, "/dev/null");
        if (!run.Ok) {
            std::printf("  the export of %d rows failed\n", count);
            return 1;
        }
        std::printf("  %7d rows: %6.1f MiB, wall %6.0f ms, workbook %5.1f MB\n", count, run.PeakMiB, run.WallMs,
                    QFileInfo(QString::fromLocal8Bit(out)).size() / 1e6);
    }

    const QString soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    const int runs = 5;
    std::printf("\nWorkbook of a %d-row test as a whole process, median of %d runs\n", rows, runs);
    if (soffice.isEmpty()) {
        std::printf("  soffice not found (libreoffice-calc-nogui): no anchor\n");
        return 0;
    }
    const QString profile = QUrl::fromLocalFile(dir.filePath(QStringLiteral("profil"))).toString();
    const QString outDir = dir.filePath(QStringLiteral("soffice"));
    const QStringList convert{QStringLiteral("-env:UserInstallation=") + profile,
                              QStringLiteral("--headless"),
                              QStringLiteral("--norestore"),
                              QStringLiteral("--convert-to"),
                              QStringLiteral("xlsx"),
                              QStringLiteral("--outdir"),
                              outDir,
                              csv};
    if (Run(soffice, convert, env).WallMs < 0) // makes the profile
        return 1;
    std::vector<double> wall[2], cpu[2];
    for (int i = 0; i < runs; ++i) {
        const TRun a = Run(program, export16k, env);
        const TRun b = Run(soffice, convert, env);
        if (a.WallMs < 0 || b.WallMs < 0)
            return 1;
        wall[0].push_back(a.WallMs);
        cpu[0].push_back(a.CpuMs);
        wall[1].push_back(b.WallMs);
        cpu[1].push_back(b.CpuMs);
    }
    const char* names[] = {"lt604 --export-xlsx", "soffice --convert-to xlsx (of the CSV)"};
    for (int k : {0, 1})
        std::printf("  %-40s wall %7.1f ms, CPU %7.1f ms\n", names[k], Median(wall[k]), Median(cpu[k]));
    std::printf("  ratio lt604/soffice: wall %.3f\n", Median(wall[0]) / Median(wall[1]));
    std::printf("  workbook sizes: lt604 %.0f kB, soffice %.0f kB\n", QFileInfo(ours).size() / 1e3,
                QFileInfo(QDir(outDir).filePath(QStringLiteral("test.xlsx"))).size() / 1e3);
    return 0;
}
