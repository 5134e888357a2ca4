#pragma once
// What the evaluation chart shows, without widgets: the loaded measurement file and the
// files compared with it, each with its parameters, statistics, rows, internal resistance
// and the name and colour it is shown with. The loaded file is always the first of the list
// (an empty one before the first load); compared files follow it in the order they came.
#include "evaluation/chartmath.h"
#include "files/chartrows.h"
#include "files/datfile.h"
#include "session/testend.h"

#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

// One measurement file as the chart shows it.
struct TChartFile {
    QString Path; // empty: no file (the chart before the first load)
    TParam Param;
    TStatistics Stats;
    TChartRows Rows;
    // The rows' time, charge and energy ascend (the crosshair and the series may search them).
    bool SortedT = true, SortedC = true, SortedE = true;
    TResistance Resistance;                             // over the charge, for every step in the current
    std::optional<double> Innenwiderstand;              // stepped-load test: pack milliohms (DC method)
    TTestEndReason EndReason = TTestEndReason::Unknown; // as the file keeps it
    unsigned Colour = LoadedFileColour;                 // 0xRRGGBB
    QString Name;                                       // in the legend, the table and the title

    // Sorted flags, internal resistance and the DC resistance from the rows.
    void Analyse();
    // One more data line of a running test as the row reader takes it; false (nothing
    // changed) for a line the reader skips.
    bool AppendRow(std::string_view line);
};

// Reads a measurement file: header, rows and why its test ended. Header keys the file does
// not have keep their values of `start`. Throws TUserError naming the file when it cannot
// be opened or read, or holds no rows and `needRows` is set.
TChartFile ReadChartFile(const QString& fileName, const TParam& start = TParam(), bool needRows = true);

class TChartModel {
public:
    TChartModel();

    // The loaded file and the compared files; at least one (the loaded file).
    int FileCount() const { return int(FFiles.size()); }
    const TChartFile& File(int index) const { return *FFiles[size_t(index)]; }
    const TChartFile& Loaded() const { return *FFiles.front(); }
    bool HasFile() const { return !Loaded().Path.isEmpty(); }
    int CompareCount() const { return FileCount() - 1; }
    // Compared file `index` (0 is the first compared file), nullptr when there is none.
    const TChartFile* Compared(int index) const;

    // Where a new loaded file's header starts: every key as the last loaded file had it,
    // except nominal capacity and end-of-discharge voltage, which a file without them has not.
    TParam HeaderStart() const;

    // Replaces the loaded file; the compared files stay. Its colour is the loaded file's.
    void SetLoaded(TChartFile file);
    // A compared file takes the next comparison colour.
    void AddCompare(TChartFile file);
    bool RemoveCompare(int index);
    void ClearCompare();

    // A row of the running test for the loaded file; false when the line holds none.
    bool AppendRow(std::string_view line);
    // Why the test of `file` ended, when it is the loaded file; false otherwise.
    bool SetEndReason(const QString& file, TTestEndReason reason);

    // Title lines of the chart: the design title before the first load; with compared files
    // of the same test name the first line says which file is the loaded one.
    QStringList TitleLines() const;
    // The "Testergebnisse" lines of the loaded file.
    QStringList ResultLines() const;
    // Statistics over every file the chart shows: the loaded file's own when alone; in the
    // normalised view each file scaled by its own cells and capacity.
    TStatistics ShownStatistics(bool normalised) const;

private:
    void Rename();

    // Each file in a place of its own: the chart's series point into its rows, which stay
    // where they are while files are added or removed.
    std::vector<std::unique_ptr<TChartFile>> FFiles;
    int FNextColour = 0;
};
