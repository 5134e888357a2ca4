#pragma once
// The data rows of a measurement file as numbers, and their running statistics: what the
// evaluation window draws and the CSV export writes. No widgets here.
#include "files/datfile.h"

#include <QList>
#include <cstdint>
#include <string_view>

// Running statistics of the file last loaded. All 0 before the first load.
struct TStatistics {
    double U_Min = 0;
    double U_Max = 0;
    double I_Min = 0;
    double I_Max = 0;
    int32_t t_Max = 0;
    double Ah_Max = 0;
    double Wh_Max = 0;

    // Start values of every read: minima 10.0, the rest 0.
    void Start();
    // Takes in one row; all comparisons strict.
    void Add(int32_t t, double U, double I, double Q, double E);
    // Widens these statistics so that they also cover `other` (several files in one chart).
    void Merge(const TStatistics& other);
};

// One data row's numbers, as every reader of the rows converts them.
struct TRowValues {
    int32_t t = 0;
    double U = 0, I = 0, P = 0, C = 0, E = 0;
};
inline TRowValues RowValues(const TChartData& row)
{
    return {RowFieldToInt(row.t),   RowFieldToFloat(row.U), RowFieldToFloat(row.I),
            RowFieldToFloat(row.P), RowFieldToFloat(row.C), RowFieldToFloat(row.E)};
}

// The converted rows of a file, in file order: index i of every list is row i. These lists
// are the only copy of the values: the chart's series draw straight from them (48 bytes a
// row in all).
struct TChartRows {
    QList<double> t, U, I, P, C, E;
    qsizetype size() const { return t.size(); }
    bool operator==(const TChartRows&) const = default;
    void clear();
    void reserve(qsizetype rows);
    qsizetype capacity() const { return t.capacity(); }
    // Gives back the room the lists grew into while the file was read.
    void squeeze();
    void append(const TRowValues& v)
    {
        t.append(double(v.t));
        U.append(v.U);
        I.append(v.I);
        P.append(v.P);
        C.append(v.C);
        E.append(v.E);
    }
};

// Reads the data section (after ReadFileHeader) up to "ENDE" or the end of the file.
// Starts `stats` afresh; skips rows without fields; fields that are no number count 0.
void ReadChartRows(TLineReader& file, TChartRows& rows, TStatistics& stats);
// One more data line (without its line end) as ReadChartRows would take it: false, and
// nothing added, for a line ReadChartRows skips or ends at.
bool AppendChartRow(std::string_view line, TChartRows& rows, TStatistics& stats);
