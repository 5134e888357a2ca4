// Figures of the live recorder, on the disk of the given folder (default: a temporary one):
//  1. time of one live reply handed to the recorder, two replies a second, over an hour of
//     a test: median, the 99th percentile and the longest (the syncs every 5 s);
//  2. the start of a recorder that continues a 24-hour file (86,400 rows): finding and
//     scanning the file before the first row.
// The clock is a fake one that moves 500 ms a reply, so the hour takes seconds.
// Usage: bench_recording [FOLDER]
#include "recording/liverecorder.h"
#include "tests/recording/recordingfixture.h"
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

double Percentile(std::vector<double> v, double p)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[std::min(v.size() - 1, size_t(double(v.size()) * p))];
}

void BenchHour(const QString& folder)
{
    TFakeRecorderClock clock;
    TPosixRecordFiles files;
    TLiveRecorder recorder(folder, clock, files);
    const TParameterBlock block = SampleBlock();
    std::vector<double> ms;
    QElapsedTimer timer;
    for (int z = 1; z <= 3600; ++z)
        for (bool half : {false, true}) {
            const TLiveValues v = TesterAt(z, half);
            timer.start();
            recorder.OnLive(v, block, QStringLiteral("Bench"), 3600);
            ms.push_back(double(timer.nsecsElapsed()) / 1e6);
            clock.Advance(500);
        }
    timer.start();
    recorder.OnLive(TLiveValues(), block, QStringLiteral("Bench"), 3600);
    const double end = double(timer.nsecsElapsed()) / 1e6;
    std::printf("one hour, 7200 replies: median %.3f ms, 99%% %.3f ms, longest %.3f ms, end of test %.3f ms\n",
                Percentile(ms, 0.5), Percentile(ms, 0.99), *std::max_element(ms.begin(), ms.end()), end);
}

void BenchContinue(const QString& folder)
{
    TFakeRecorderClock clock;
    TPosixRecordFiles files;
    const TParameterBlock block = SampleBlock();
    {
        TDownloadHeader header{block, 3600, QStringLiteral("Lang")};
        QStringList lines = LiveHeaderLines(header, clock.Now().addSecs(-1));
        for (int z = 1; z <= 86400; ++z)
            lines << LiveRowLine(TesterAt(z % 4000));
        QFile file(folder + "/" + ProposedFileName(clock.Now().addSecs(-1).date(), "Lang") + "_live.dat");
        file.open(QIODevice::WriteOnly);
        file.write(MeasurementFileBytes(lines));
    }
    clock.Advance(86400 * 1000);
    TLiveRecorder recorder(folder, clock, files);
    TLiveValues v = TesterAt(1);
    v.Zeit = 86401;
    QElapsedTimer timer;
    timer.start();
    recorder.OnLive(v, block, QStringLiteral("Lang"), 3600);
    std::printf("continuing a 24-hour file (86400 rows): first reply %.1f ms\n", double(timer.nsecsElapsed()) / 1e6);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir temp;
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : temp.path();
    std::printf("== Live recorder (folder %s) ==\n", qPrintable(folder));
    BenchHour(folder);
    BenchContinue(folder);
    return 0;
}
