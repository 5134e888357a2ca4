#pragma once
// What leaves the evaluation chart: its picture as a PNG file or on the clipboard, drawn by
// the chart view, and the loaded file's rows as a CSV table.
#include "files/csvexport.h"

#include <QSize>
#include <QString>

class QWidget;
class TChartView;
class TDialogs;
struct TChartRows;

// The chart at `size` as a PNG file, as a whole or not at all; never over the measurement
// file `input` itself. Throws TUserError with the German reason naming the file.
void SaveChartPng(TChartView& view, const QSize& size, const QString& fileName, const QString& input);
// The chart at `size` on the clipboard as a picture.
void CopyChartToClipboard(TChartView& view, const QSize& size);

// Asks for a CSV file name (proposed beside `loadedFile`, with ".csv") and writes the rows
// there. The name written, or empty when the user chose none. Throws TUserError.
QString SaveRowsAsCsv(TDialogs& dialogs, QWidget* parent, const QString& loadedFile, const TChartRows& rows,
                      TCsvStyle style);
