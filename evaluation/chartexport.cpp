#include "evaluation/chartexport.h"

#include "core/safefile.h"
#include "evaluation/chartpicture.h"
#include "evaluation/chartview.h"
#include "widgets/dialogs.h"

#include <QDir>
#include <QFileInfo>

void SaveChartPng(TChartView& view, const QSize& size, const QString& fileName, const QString& input)
{
    CheckWriteTarget(fileName, input);
    SaveChartPicture(view.Picture(size), fileName);
}

void CopyChartToClipboard(TChartView& view, const QSize& size)
{
    CopyChartPicture(view.Picture(size));
}

QString SaveRowsAsCsv(TDialogs& dialogs, QWidget* parent, const QString& loadedFile, const TChartRows& rows,
                      TCsvStyle style)
{
    const QFileInfo loaded(loadedFile);
    const QString proposal = loaded.dir().filePath(loaded.completeBaseName() + QStringLiteral(".csv"));
    const QString name = dialogs.saveFileName(parent, QStringLiteral("Messwerte als CSV-Tabelle speichern..."),
                                              proposal, QStringLiteral("CSV-Tabelle (*.csv)"), QStringLiteral("csv"));
    if (name.isEmpty())
        return {};
    CheckWriteTarget(name, loadedFile);
    WriteCsv(rows, name, style);
    return name;
}
