#pragma once
// The evaluation window and the drawings of charts and reports, as the rest of the program
// sees them. They are built on QCustomPlot, which with Qt's print support takes the start of
// the program a millisecond or two to load: the program loads them as a module of its own
// (liblt604charts.so) once the main window is on the screen, or when an export needs them.
// The tests link them directly.
#include "archive/archive.h"
#include "evaluation/chartmodel.h"
#include "matching/packmatch.h"
#include "session/testend.h"
#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <future>
#include <vector>

class QSettings;
class TDialogs;
struct TTestReport;

// The evaluation window (TFormEinlesen): what the main window, the shell and the desktop ask of it.
class TChartWindow : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
    virtual void LoadFile(const QString& fileName) = 0;
    // LoadFile, then the window comes to the front (a measurement file just saved).
    virtual void ShowFile(const QString& fileName) = 0;
    // Further files drawn over the loaded one, to compare (the archive asks for it).
    virtual void AddCompareFile(const QString& fileName) = 0;
    virtual void ClearCompareFiles() = 0;
    // The live recording of a running test, row by row.
    virtual void RecordingStarted(const QString& file) = 0;
    virtual void RowRecorded(const QString& file, qsizetype index, const QString& line) = 0;
    virtual void RecordingFinished(const QString& file) = 0;
    virtual void RecordingEndReason(const QString& file, const TTestEnd& end) = 0;
    virtual bool StartFollowing() = 0;
    virtual bool Following() const = 0;
    virtual bool LiveRunning() const = 0;
    // The picture of the chart, as the main window's toolbar saves and copies it.
    virtual QString PictureFileName() const = 0;
    virtual void SetPictureFileName(const QString& fileName) = 0;
    virtual void SaveChartPng(const QString& fileName) = 0;
    virtual void CopyChartToClipboard() = 0;
    virtual void FormDestroy() = 0;

signals:
    // A measurement file was read into the chart (the archive enters it).
    void FileLoaded(const QString& fileName);
};

// What the module offers. Every function throws what the drawing or writing throws.
class TChartModule {
public:
    virtual ~TChartModule() = default;
    virtual TChartWindow* NewChartWindow(QSettings& iniFile, TDialogs& dialogs) = 0;
    // The evaluation window's picture of a file, drawn without a window (--export-png).
    virtual void ExportChartPng(const QString& datPath, std::future<TChartFile> file, const QString& pngPath) = 0;
    virtual TTestReport ReadTestReport(const QString& datFile, const TGradeThresholds& thresholds) = 0;
    virtual void WriteTestReport(const QList<TTestReport>& reports, const QString& pdfFile) = 0;
    virtual void WriteTestReports(const QStringList& datFiles, const QString& pdfFile,
                                  const TGradeThresholds& thresholds) = 0;
    virtual void WritePackReport(const std::vector<TMatchCell>& cells, const TMatchResult& result,
                                 const TGradeThresholds& thresholds, const QString& pdfFile) = 0;
};

// The module, loaded on the first call (any thread); a module that cannot be loaded throws
// with the reason in German.
TChartModule& Charts();
