// The command-line CSV export as a whole process (start, read, convert, write, end) on a
// file of 1.6 million rows, side by side with awk converting the same file into the same
// form. Prints wall time, CPU time and peak memory (resident set) of each; asserts nothing.
#include "bench/curvefile.h"

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {

struct TRun {
    bool Ok = false;
    double WallMs = 0;
    double CpuMs = 0;
    double PeakMiB = 0;
};

double Ms(const timeval& t)
{
    return t.tv_sec * 1e3 + t.tv_usec / 1e3;
}

// Peak resident memory of a process stopped at its exit, from the kernel's high-water mark
// of its own address space (the usage accounts of a child would also count the memory of
// the benchmark that started it).
double PeakMiB(pid_t pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024;
    return -1;
}

// One run of `argv` with its output into `outPath`: wall and CPU time of that one process,
// and its peak memory, read while it is held at its exit.
TRun Run(const std::vector<const char*>& argv, const char* outPath)
{
    std::vector<char*> args;
    for (const char* a : argv)
        args.push_back(const_cast<char*>(a));
    args.push_back(nullptr);
    timespec start{}, end{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    TRun run;
    const pid_t pid = fork();
    if (pid < 0)
        return run;
    if (pid == 0) {
        const int out = open(outPath, O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out < 0 || dup2(out, 1) < 0)
            _exit(127);
        ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0); // stopped at the exec
    ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACEEXIT);
    ptrace(PTRACE_CONT, pid, nullptr, nullptr);
    rusage usage{};
    while (wait4(pid, &status, 0, &usage) == pid) {
        if (WIFEXITED(status) || WIFSIGNALED(status))
            break;
        if (WIFSTOPPED(status) && (status >> 8) == (SIGTRAP | (PTRACE_EVENT_EXIT << 8)))
            run.PeakMiB = PeakMiB(pid);
        // Anything else (a signal for the program) goes on to it.
        const int signal = WIFSTOPPED(status) && WSTOPSIG(status) != SIGTRAP ? WSTOPSIG(status) : 0;
        ptrace(PTRACE_CONT, pid, nullptr, reinterpret_cast<void*>(intptr_t(signal)));
    }
    clock_gettime(CLOCK_MONOTONIC, &end);
    run.Ok = WIFEXITED(status) && WEXITSTATUS(status) == 0 && run.PeakMiB > 0;
    run.WallMs = (end.tv_sec - start.tv_sec) * 1e3 + (end.tv_nsec - start.tv_nsec) / 1e6;
    run.CpuMs = Ms(usage.ru_utime) + Ms(usage.ru_stime);
    return run;
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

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
        const TRun a = Run(lt604, "/dev/null");
        const TRun b = Run(awk, theirs.constData());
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
