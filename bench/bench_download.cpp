// Figures of the stored-data download:
//  1. decoding and text building for a full store (16384 records), in memory, and saving the
//     file as the review window does (atomic write with file and folder sync);
//  2. a full-memory download from the simulated tester through the real serial port,
//     next to the time the bytes need on the wire at 115200 baud and the prescribed waits.
// Usage: bench_download [--runs N] [--no-sim] [--grab FILE.png]
//   --grab saves a picture of the review window after the simulator download.
#include "app/shell.h"
#include "core/safefile.h"
#include "device/downloadtext.h"
#include "device/protocol.h"
#include "device/qtserialport.h"
#include "files/messwertform.h"
#include "mainwindow/mainform.h"
#include "session/session.h"
#include "tests/support/fakedialogs.h"
#include "tests/support/simrig.h"
#include <QApplication>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

QByteArray FullStoreBytes()
{
    QByteArray bytes;
    bytes.reserve(int(MaxStoredRecords) * StoredRecordSize);
    for (uint32_t r = 0; r < MaxStoredRecords; ++r) {
        const uint16_t u = uint16_t(4800 - r / 20);
        const uint16_t i = uint16_t(1000 + (r * 7) % 13);
        bytes += char(u & 0xFF);
        bytes += char(u >> 8);
        bytes += char(i & 0xFF);
        bytes += char(i >> 8);
    }
    return bytes;
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

void BenchText(int runs)
{
    const QByteArray bytes = FullStoreBytes();
    TDownloadHeader header;
    header.Block.Batterietyp = 2;
    header.Block.Zellen = 4;
    header.Block.Testmodus = 1;
    header.Block.Strom = 1000;
    header.Nennspannung = 4800;
    header.TestName = QStringLiteral("Bench");
    std::vector<double> decode, text, fileBytes, save;
    qsizetype sink = 0;
    QTemporaryDir dir;
    for (int k = 0; k < runs; ++k) {
        QElapsedTimer t;
        t.start();
        TRecordStore store = ZeroedRecordStore();
        FillRecordStore(store, bytes);
        decode.push_back(t.nsecsElapsed() / 1e6);
        t.restart();
        const QStringList lines = BuildDownloadText(header, MaxStoredRecords, 5, store);
        text.push_back(t.nsecsElapsed() / 1e6);
        t.restart();
        const QByteArray file = MeasurementFileBytes(lines);
        sink += file.size();
        fileBytes.push_back(t.nsecsElapsed() / 1e6);
        t.restart();
        WriteFileAtomically(dir.filePath(QStringLiteral("bench.dat")), file);
        save.push_back(t.nsecsElapsed() / 1e6);
    }
    std::printf("Full store, %u records, median of %d runs:\n", MaxStoredRecords, runs);
    std::printf("  decode records        %8.3f ms\n", Median(decode));
    std::printf("  build text            %8.3f ms\n", Median(text));
    std::printf("  decode + text         %8.3f ms\n", Median(decode) + Median(text));
    std::printf("  file bytes (CR LF)    %8.3f ms   (%lld bytes)\n", Median(fileBytes), (long long)(sink / runs));
    std::printf("  save (atomic, synced) %8.3f ms   (%s)\n", Median(save), qPrintable(QDir::tempPath()));
}

int BenchSimulator(const QString& grabPath)
{
    TSimRig rig({QStringLiteral("--prefill"), QString::number(MaxStoredRecords)});
    if (!rig.start()) {
        std::fprintf(stderr, "simulator did not start (%s)\n", LT604_SIM_PATH);
        return 1;
    }
    rig.stopTimers();
    TAppShell& shell = *rig.shell;
    TMainForm* main = rig.m;
    if (!rig.port.isOpen()) {
        std::fprintf(stderr, "cannot open %s: %s\n", qPrintable(rig.sim.linkPath()),
                     qPrintable(rig.port.errorString()));
        return 1;
    }
    main->ReadParameters();

    QElapsedTimer t;
    t.start();
    main->ReadMesswerteButtonClick();
    const double wall = t.nsecsElapsed() / 1e9;

    TMesswertForm* review = shell.MesswertForm;
    const QStringList lines = review->Lines();
    const qsizetype daten = lines.indexOf(QStringLiteral("DATEN"));
    const qsizetype rows = daten < 0 ? 0 : lines.size() - daten - 2;

    const double bytes = 3.0 + 4.0 * MaxStoredRecords;
    const double wire = bytes * 10.0 / 115200.0; // start bit, 8 data bits, stop bit
    const double waits =
        (Protocol::DownloadWait + double(DownloadProgressPositions(MaxStoredRecords).size()) * DownloadStepWait) /
        1000.0;
    std::printf("\nFull-memory download from the simulator (%u records, %.0f bytes):\n", MaxStoredRecords, bytes);
    std::printf("  %-16s %-22s %-26s\n", "wall time", "wire time @115200 8N1", "prescribed waits");
    std::printf("  %-16s %-22s %-26s\n", qPrintable(QString::number(wall, 'f', 2) + QStringLiteral(" s")),
                qPrintable(QString::number(wire, 'f', 2) + QStringLiteral(" s")),
                qPrintable(QString::number(waits, 'f', 2) + QStringLiteral(" s (1000 ms + 163 x 100 ms)")));
    // The simulator, like the tester, sends the records n / 100 x 100 ms after the command,
    // every byte paced at 115200 baud: its last byte arrives that delay plus the wire time
    // after the command, while the program's own waits run.
    const double floor = double(MaxStoredRecords / 100) * 0.1 + wire;
    std::printf("  floor (records after %.2f s + wire): %.2f s; the program ends %.2f s after the last byte\n",
                double(MaxStoredRecords / 100) * 0.1, floor, wall - floor);
    std::printf("  rows in the text: %lld (start line included), review window %s\n", (long long)rows,
                review->isVisible() ? "shown" : "NOT shown");

    if (!grabPath.isEmpty()) {
        review->MesswertMemo->moveCursor(QTextCursor::Start);
        QCoreApplication::processEvents();
        if (review->grab().save(grabPath))
            std::printf("  review window saved to %s\n", qPrintable(grabPath));
        else
            std::fprintf(stderr, "cannot save %s\n", qPrintable(grabPath));
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    int runs = 25;
    bool withSim = true;
    QString grab;
    const QStringList args = app.arguments();
    for (int k = 1; k < args.size(); ++k) {
        if (args[k] == QStringLiteral("--runs") && k + 1 < args.size())
            runs = std::max(1, args[++k].toInt());
        else if (args[k] == QStringLiteral("--no-sim"))
            withSim = false;
        else if (args[k] == QStringLiteral("--grab") && k + 1 < args.size())
            grab = args[++k];
    }
    BenchText(runs);
    return withSim ? BenchSimulator(grab) : 0;
}
