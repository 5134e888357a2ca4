#pragma once
// The test report: one measurement file on an A4 page. The chart as the evaluation window
// draws it (as vectors), the result block, the test parameters as a table, why the test
// ended, the internal resistance where the test allows it, the grade against the user's
// thresholds, whether a recording on the PC and the tester's download of the same test
// agree (where both files are there), and at the foot the file's name, date and the SHA-256
// of its bytes (the key the archive keeps it by).
#include "archive/archive.h"
#include "files/chartrows.h"
#include "files/datfile.h"

#include <QDateTime>
#include <QList>
#include <QPair>
#include <QRectF>
#include <QString>
#include <QStringList>

class QPrinter;

// What a test report says, read from the file; no drawing.
struct TTestReport {
    QString Path;                              // the measurement file as given
    QString FileName;                          // its name without the folder
    QDateTime FileTime;                        // its last change
    QString Hash;                              // SHA-256 of its bytes, hex
    QStringList Title;                         // the chart's title lines
    QStringList Results;                       // the result block "Testergebnisse"
    QList<QPair<QString, QString>> Parameters; // name, value
    QString EndReason;                         // why the test ended (a sentence)
    QStringList Resistance;                    // the internal resistance, or why there is none
    QString Grade;                             // "A", "B", "C"; empty without a nominal capacity
    QString GradeText;                         // the grade with its thresholds, in words
    QString Agreement;                         // recording and download; empty unless both are there
    QString Recording;                         // the other file of the pair, when there is one
    // What the chart draws: the file's header, rows and statistics, as read.
    TParam Param;
    TChartRows Rows;
    TStatistics Stats;
};

// Reads `datFile` for its report (once, and without any window: any thread will do). Throws
// TUserError (German, naming the file) when it cannot be read or holds no measurements.
TTestReport ReadTestReport(const QString& datFile, const TGradeThresholds& thresholds);

// The partner of a file in a pair of recording and download of one test: for a download
// "X.dat" the recording "X_live.dat" beside it, and the other way round; empty when there is
// none.
QString RecordingPartner(const QString& datFile);

// Where the parts of a test report's page lie (in dots of the page).
struct TTestReportLayout {
    QRectF Header, Chart, Results, Parameters, Summary;
    bool Fits = true; // false: even the smallest chart leaves too little room (the rest is cut)
};
// Width of the results' column on a page whose content is `content`.
double TestReportResultsWidth(const QRectF& content);
// `content`: the page inside its margins. The chart takes the width at its design aspect, and
// gives up height (down to half) when the texts below it need the room.
TTestReportLayout TestReportLayout(const QRectF& content, double headerHeight, double resultsHeight,
                                   double parametersHeight, double summaryHeight);

// One PDF with a page per report, as bytes.
QByteArray TestReportPdf(const QList<TTestReport>& reports);
// The reports of these files written to `pdfFile` as a whole or not at all (never over one of
// the files). Throws TUserError for a file that cannot be read or a PDF that cannot be written.
void WriteTestReport(const QStringList& datFiles, const QString& pdfFile, const TGradeThresholds& thresholds);
void WriteTestReport(const QList<TTestReport>& reports, const QString& pdfFile);
// The same pages on a printer. Throws TUserError when the printer does not take them.
void PrintTestReport(const QList<TTestReport>& reports, QPrinter& printer);
