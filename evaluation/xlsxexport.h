#pragma once
// A measurement file as an Excel workbook (.xlsx, written with libxlsxwriter): numbers stay
// numbers whatever language the spreadsheet is set to. No widgets here.
//
// Sheet "Messwerte": one row per sample, the CSV's columns with their units in the header
// ("Spannung [V]"), typed numbers shown with three decimals, and "Uhrzeit" (a date-time
// number shown as the time of day) where the file keeps the start of its test.
// Sheet "Test": the test parameters of the header and the result block of the evaluation
// window (charge, energy, internal resistance of a stepped-load test, why the test ended).
#include <QDateTime>
#include <QString>

// Sheet names and the titles of the columns of "Messwerte", left to right.
inline constexpr const char* XlsxRowsSheet = "Messwerte";
inline constexpr const char* XlsxTestSheet = "Test";
inline constexpr int XlsxRowColumns = 6;
QString XlsxColumnTitle(int column);
QString XlsxClockColumnTitle(); // "Uhrzeit", the seventh column where the start is known

// Data rows a sheet holds at most (Excel's row count less the header row).
inline constexpr qint64 XlsxMaxRows = 1048575;

// The local start of the test as the file's header keeps it (the recorder's comment line
// "# Aufzeichnung am PC, Teststart 16.12.2026 14:03:22, UTC 2026-12-16T13:03:22"); invalid
// without one. `head` is the start of the file; only lines before "DATEN" count.
QDateTime TestStartInHeader(const QByteArray& head);

// The spreadsheet's date-time number (days since 30.12.1899, the time as a fraction of the day).
double SpreadsheetDateTime(const QDateTime& local);

// Reads the measurement file `datPath` (as the evaluation window reads it) and writes it as
// a workbook to `xlsxPath`, row by row as it reads: the memory needed does not grow with the
// file. Either the complete workbook is there afterwards or an earlier file of that name is
// left as it was (the workbook is made under a temporary name in the target folder and
// renamed). Throws TUserError with a German text naming the file that failed.
void ExportXlsx(const QString& datPath, const QString& xlsxPath);
