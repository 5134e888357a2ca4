#pragma once
// Whole-process timing for the export benchmarks through QProcess: one complete run of a
// program (the median of several: processrun.h), and gnuplot's drawing of the same voltage curve as the anchor.
#include "bench/processrun.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QSize>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <cstdio>
#include <vector>

// Wall time of one complete run of a program, in ms; negative when the run failed.
inline double RunMs(const QString& program, const QStringList& args, const QProcessEnvironment& env)
{
    QProcess process;
    process.setProcessEnvironment(env);
    QElapsedTimer timer;
    timer.start();
    process.start(program, args);
    const bool ok =
        process.waitForFinished(120000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    if (!ok) {
        std::printf("  %s failed: %s\n", qPrintable(program), process.readAllStandardError().constData());
        return -1;
    }
    return ms;
}

// gnuplot's script for the voltage curve of `dat` (a file of CurveFileText) as a PNG of `size`.
inline QString GnuplotCurveScript(const QSize& size, const QString& png, const QString& dat)
{
    return QStringLiteral("set terminal png size %1,%2; set output '%3'; set datafile separator '\\t'; "
                          "set xlabel 'Zeit in s'; set ylabel 'Spannung in V'; set grid; "
                          "plot '%4' skip 13 using 1:2 with lines lw 2 lc rgb '#0000ff' title 'Akkuspannung'")
        .arg(size.width())
        .arg(size.height())
        .arg(png, dat);
}
