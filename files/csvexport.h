#pragma once
// Measurement file rows as a CSV table for spreadsheets: one line per sample with
// t, U, I, P, C and E under a header line. No widgets here.
#include <QByteArray>
#include <QString>

struct TChartRows;

enum class TCsvStyle {
    German,        // ";" between fields, "," as decimal point (spreadsheets set to German)
    International, // "," between fields, "." as decimal point
};

// The whole CSV text of the rows, header line first, every line ended by CR LF.
QByteArray CsvText(const TChartRows& rows, TCsvStyle style);

// Writes the rows to `csvPath` in one go: either the complete new file is there afterwards
// or an earlier file of that name is left as it was. Throws TUserError with the reason.
void WriteCsv(const TChartRows& rows, const QString& csvPath, TCsvStyle style);

// Reads the data rows of the measurement file `datPath` (as the evaluation window reads
// them) and writes them as WriteCsv would, row by row as they are read: the memory needed
// does not grow with the file. The same all-or-nothing rule holds for `csvPath`. Throws
// TUserError naming the file that failed.
void ExportCsv(const QString& datPath, const QString& csvPath, TCsvStyle style);
