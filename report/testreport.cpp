#include "report/testreport.h"

#include "core/errors.h"
#include "core/fileopen.h"
#include "core/numberformat.h"
#include "core/safefile.h"
#include "core/tables.h"
#include "evaluation/resistance.h"
#include "evaluation/resulttext.h"
#include "files/chartrows.h"
#include "files/datfile.h"
#include "recording/agreement.h"
#include "report/reportchart.h"
#include "report/reportpage.h"
#include "session/testend.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QPainter>
#include <QRegularExpression>

#include <algorithm>

namespace {

const QString LiveSuffix = QStringLiteral("_live");

QString Number(double value, int decimals)
{
    return FormatFixed(value, decimals);
}

// The file's bytes, through the same checks as every reader (regular file, size bound).
QByteArray ReadBytes(const QString& path)
{
    QFile file;
    OpenMeasurementFile(file, path);
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw TUserError(QStringLiteral("Die Messwertdatei \"%1\" kann nicht gelesen werden: %2")
                             .arg(QDir::toNativeSeparators(path), GermanFileErrorReason(file.errorString())));
    return bytes;
}

QList<QPair<QString, QString>> ParameterRows(const TParam& p, const TArchiveEntry& e, const TChartRows& rows,
                                             const QDateTime& fileTime)
{
    QList<QPair<QString, QString>> t;
    t << qMakePair(QStringLiteral("Testname"), p.Testname);
    // Only a start the file names (a recording's comment), not the file's own date.
    if (e.TestedAt.isValid() && e.TestedAt != fileTime)
        t << qMakePair(QStringLiteral("Testbeginn"),
                       e.TestedAt.toString(e.TestedAt.time() == QTime(0, 0) ? QStringLiteral("dd.MM.yyyy")
                                                                            : QStringLiteral("dd.MM.yyyy HH:mm:ss")));
    t << qMakePair(QStringLiteral("Batterietyp"), p.Batterietyp);
    t << qMakePair(QStringLiteral("Zellen"), QString::number(p.Zellen));
    t << qMakePair(QStringLiteral("Nennkapazität"),
                   p.Kapazitaet > 0 ? Number(p.Kapazitaet, 3) + QStringLiteral(" Ah") : QStringLiteral("–"));
    t << qMakePair(QStringLiteral("Nominalspannung"), Number(p.Nominalspannung, 3) + QStringLiteral(" V"));
    t << qMakePair(QStringLiteral("Entladeschlussspannung"),
                   p.Entladespannung > 0 ? Number(p.Entladespannung, 3) + QStringLiteral(" V") : QStringLiteral("–"));
    t << qMakePair(QStringLiteral("Testmodus"), p.Testmodus);
    if (!e.Sollwert.isEmpty())
        t << qMakePair(QStringLiteral("Sollwert"), e.Sollwert);
    else if (p.Testmodus == QLatin1String(TestModes[ModeLoadTest].FileText))
        t << qMakePair(QStringLiteral("maximaler Laststrom"), Number(p.Strom, 3) + QStringLiteral(" A"));
    if (p.MaxStrom > 0)
        t << qMakePair(QStringLiteral("max. Strom"), Number(p.MaxStrom, 3) + QStringLiteral(" A"));
    if (p.MaxLeistung > 0)
        t << qMakePair(QStringLiteral("max. Leistung"), Number(p.MaxLeistung, 0) + QStringLiteral(" W"));
    t << qMakePair(QStringLiteral("Messwerte"), QString::number(rows.size()));
    if (rows.size() > 1 && rows.t[1] > rows.t[0])
        t << qMakePair(QStringLiteral("Speicherintervall"), FormatStorageTime(int32_t(rows.t[1] - rows.t[0])));
    return t;
}

QString GradeText(const TGradeThresholds& t, const TArchiveEntry& e, const QString& grade)
{
    if (grade.isEmpty())
        return QStringLiteral("Klasse: keine (die Datei nennt keine Nennkapazität)");
    QString text = QStringLiteral("Klasse: %1 – %2 % der Nennkapazität (A ab %3 %, B ab %4 %, sonst C")
                       .arg(grade, Number(*e.CapacityPercent, 1), Number(t.GradeA, 1), Number(t.GradeB, 1));
    if (t.MaxResistance > 0)
        text += QStringLiteral("; über %1 mΩ Innenwiderstand eine Klasse tiefer").arg(Number(t.MaxResistance, 1));
    return text + QLatin1Char(')');
}

} // namespace

QString RecordingPartner(const QString& datFile)
{
    const QFileInfo info(datFile);
    const QString base = info.completeBaseName();
    const QString partner = base.endsWith(LiveSuffix) ? base.left(base.size() - LiveSuffix.size()) : base + LiveSuffix;
    const QString path = info.dir().filePath(partner + QLatin1Char('.') + info.suffix());
    return !partner.isEmpty() && QFileInfo(path).isFile() ? path : QString();
}

TTestReport ReadTestReport(const QString& datFile, const TGradeThresholds& thresholds)
{
    const QByteArray bytes = ReadBytes(datFile);
    const QFileInfo info(datFile);
    TTestReport r;
    TArchiveEntry entry;
    QString reason;
    if (!ArchiveEntryFromBytes(bytes, datFile, info.lastModified(), entry, reason, r.Param, r.Rows, r.Stats))
        ThrowNoMeasurements(datFile);
    const TParam& param = r.Param;
    const TChartRows& rows = r.Rows;
    const TStatistics& stats = r.Stats;

    r.Path = datFile;
    r.FileName = info.fileName();
    r.FileTime = info.lastModified();
    r.Hash = entry.Hash;
    r.Title = TitleLines(param, stats);
    // The block's lines without its own heading and rule: the report gives it a heading.
    r.Results = ResultBlockLines(param, stats).mid(2);
    r.Parameters = ParameterRows(param, entry, rows, r.FileTime);
    const TTestEndReason end = TestEndInFile(bytes);
    r.EndReason =
        end == TTestEndReason::Unknown
            ? QStringLiteral("Testende: in der Datei nicht vermerkt (der Speicher des LT604 hält es nicht fest)")
            : QStringLiteral("Testende: ") + TestEndText(end);
    if (entry.ResistanceMilliohm)
        r.Resistance = InnenwiderstandLines(*entry.ResistanceMilliohm, param.Zellen);
    else if (param.Testmodus == QLatin1String(TestModes[ModeLoadTest].FileText))
        r.Resistance << QStringLiteral("Innenwiderstand: aus diesen Laststufen nicht bestimmbar");
    else
        r.Resistance << QStringLiteral("Innenwiderstand: nur aus einem Belastungstest bestimmbar");
    r.Grade = GradeFor(thresholds, entry.CapacityPercent, entry.ResistanceMilliohm);
    r.GradeText = GradeText(thresholds, entry, r.Grade);

    // A pair of recording and download: the recording is the file with "_live".
    const QString partner = RecordingPartner(datFile);
    if (!partner.isEmpty()) {
        const bool isRecording = info.completeBaseName().endsWith(LiveSuffix);
        r.Recording = QFileInfo(partner).fileName();
        QString message;
        try {
            const QByteArray other = ReadBytes(partner);
            const QByteArray& recorded = isRecording ? bytes : other;
            const QByteArray& download = isRecording ? other : bytes;
            const QStringList lines = QString::fromLatin1(download).split(QRegularExpression(QStringLiteral("\r?\n")));
            message = CheckAgreement(recorded, lines).Message;
        } catch (const TUserError& e) {
            // The report is of this file; a partner that cannot be read only says so.
            message = QString::fromUtf8(e.what());
        }
        r.Agreement = QStringLiteral("%1 und %2: %3")
                          .arg(isRecording ? r.FileName : r.Recording, isRecording ? r.Recording : r.FileName, message);
    }
    return r;
}

double TestReportResultsWidth(const QRectF& content)
{
    return (content.width() - ReportMm(5)) / 2 * 0.9;
}

TTestReportLayout TestReportLayout(const QRectF& content, double headerHeight, double resultsHeight,
                                   double parametersHeight, double summaryHeight)
{
    const double gap = ReportMm(5);
    TTestReportLayout l;
    l.Header = QRectF(content.left(), content.top(), content.width(), headerHeight);
    const double full = content.width() * ReportChartHeight / ReportChartWidth;
    const double below = std::max(resultsHeight, parametersHeight) + gap + summaryHeight;
    const double room = content.height() - headerHeight - gap - gap - below;
    const double chartHeight = std::clamp(room, full / 2, full);
    l.Fits = room >= full / 2;
    l.Chart = QRectF(content.left(), l.Header.bottom() + gap, content.width(), chartHeight);
    const double columnsTop = l.Chart.bottom() + gap;
    const double results = TestReportResultsWidth(content);
    l.Results = QRectF(content.left(), columnsTop, results, resultsHeight);
    l.Parameters =
        QRectF(content.left() + results + gap, columnsTop, content.width() - results - gap, parametersHeight);
    l.Summary = QRectF(content.left(), columnsTop + std::max(resultsHeight, parametersHeight) + gap, content.width(),
                       summaryHeight);
    return l;
}

namespace {

void DrawTestPage(TReportPdf& pdf, const TTestReport& r)
{
    QPainter& p = pdf.painter();
    const QRectF content = pdf.Content();
    const QFont heading = ReportFont(15, true);
    const QFont text = ReportFont(9.5);
    const QFont small = ReportFont(7);

    const QStringList headerLines = {r.Title.value(0)};
    const double headerHeight = ReportLinesHeight(p, QStringLiteral("Testbericht"), {}, heading, content.width()) +
                                ReportLinesHeight(p, QString(), headerLines, ReportFont(11, true), content.width());
    const double resultsHeight =
        ReportLinesHeight(p, QStringLiteral("Testergebnisse"), r.Results, text, TestReportResultsWidth(content));
    const double rowHeight = QFontMetricsF(text, p.device()).lineSpacing() * 1.25;
    const double parametersHeight =
        ReportLinesHeight(p, QStringLiteral("Testparameter"), {}, text, 1) + rowHeight * double(r.Parameters.size());
    QStringList summary = {r.EndReason};
    summary += r.Resistance;
    summary << r.GradeText;
    if (!r.Agreement.isEmpty())
        summary << r.Agreement;
    const double summaryHeight = ReportLinesHeight(p, QStringLiteral("Bewertung"), summary, text, content.width());
    const TTestReportLayout l = TestReportLayout(content, headerHeight, resultsHeight, parametersHeight, summaryHeight);

    double y = l.Header.top();
    const QFont& big = heading;
    p.setFont(big);
    p.setPen(QColor(0, 0, 160));
    const double bigHeight = QFontMetricsF(big, p.device()).lineSpacing();
    p.drawText(QRectF(l.Header.left(), y, l.Header.width(), bigHeight), Qt::AlignLeft | Qt::AlignTop,
               QStringLiteral("Testbericht"));
    p.setFont(small);
    p.setPen(Qt::black);
    p.drawText(QRectF(l.Header.left(), y, l.Header.width(), bigHeight), Qt::AlignRight | Qt::AlignTop,
               QStringLiteral("LT604 Batterie- und Akkutester"));
    y += bigHeight * 1.3;
    DrawReportLines(p, QRectF(l.Header.left(), y, l.Header.width(), l.Header.bottom() - y), QString(), headerLines,
                    ReportFont(11, true));

    DrawReportLines(p, l.Results, QStringLiteral("Testergebnisse"), r.Results, text);
    double py = DrawReportLines(p, l.Parameters, QStringLiteral("Testparameter"), {}, text);
    p.save();
    p.setFont(text);
    const double nameWidth = l.Parameters.width() * 0.48;
    const double valueWidth = l.Parameters.width() - nameWidth;
    const QFontMetricsF metrics(text, p.device());
    for (const auto& [name, value] : r.Parameters) {
        p.setPen(QColor(70, 70, 70));
        p.drawText(QRectF(l.Parameters.left(), py, nameWidth, rowHeight), Qt::AlignLeft | Qt::AlignVCenter, name);
        p.setPen(Qt::black);
        // A value too long for its cell (a long test name) is shortened in the middle.
        p.drawText(QRectF(l.Parameters.left() + nameWidth, py, valueWidth, rowHeight), Qt::AlignLeft | Qt::AlignVCenter,
                   metrics.elidedText(value, Qt::ElideMiddle, valueWidth));
        p.setPen(QPen(QColor(200, 200, 200), ReportMm(0.1)));
        p.drawLine(QPointF(l.Parameters.left(), py + rowHeight), QPointF(l.Parameters.right(), py + rowHeight));
        py += rowHeight;
    }
    p.restore();
    DrawReportLines(p, l.Summary, QStringLiteral("Bewertung"), summary, text);
    DrawReportChart(pdf.ChartPainter(), l.Chart, r.Path, r.Param, r.Rows, r.Stats);
}

QString DocumentTitle(const QList<TTestReport>& reports)
{
    return reports.size() == 1 ? QStringLiteral("Testbericht %1").arg(reports.front().Title.value(0))
                               : QStringLiteral("Testberichte (%1 Tests)").arg(reports.size());
}

// The document, page by page.
QByteArray DrawPages(TReportPdf& pdf, const QList<TTestReport>& reports)
{
    const TTestReport* current = &reports.front();
    pdf.SetPageFoot([&current, total = int(reports.size())](QPainter& p, const QRectF& foot, int page) {
        p.save();
        p.setFont(ReportFont(7));
        p.setPen(QColor(60, 60, 60));
        const QString left = QStringLiteral("Datei: %1 – Stand: %2\nSHA-256: %3")
                                 .arg(current->FileName,
                                      current->FileTime.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")), current->Hash);
        p.drawText(foot, Qt::AlignLeft | Qt::AlignTop, left);
        p.drawText(foot, Qt::AlignRight | Qt::AlignTop, QStringLiteral("Seite %1 von %2").arg(page).arg(total));
        p.restore();
    });
    for (qsizetype i = 0; i < reports.size(); ++i) {
        if (i > 0)
            pdf.NewPage();
        current = &reports[i];
        DrawTestPage(pdf, reports[i]);
    }
    return pdf.Finish();
}

} // namespace

QByteArray TestReportPdf(const QList<TTestReport>& reports)
{
    if (reports.isEmpty())
        throw TUserError(QStringLiteral("Für den Bericht ist keine Messwertdatei gewählt."));
    TReportPdf pdf(DocumentTitle(reports));
    return DrawPages(pdf, reports);
}

void PrintTestReport(const QList<TTestReport>& reports, QPrinter& printer)
{
    if (reports.isEmpty())
        throw TUserError(QStringLiteral("Für den Bericht ist keine Messwertdatei gewählt."));
    TReportPdf pages(DocumentTitle(reports), printer);
    DrawPages(pages, reports);
}

void WriteTestReport(const QList<TTestReport>& reports, const QString& pdfFile)
{
    for (const TTestReport& r : reports)
        CheckWriteTarget(pdfFile, r.Path);
    WriteFileAtomically(pdfFile, TestReportPdf(reports));
}

void WriteTestReport(const QStringList& datFiles, const QString& pdfFile, const TGradeThresholds& thresholds)
{
    for (const QString& file : datFiles)
        CheckWriteTarget(pdfFile, file);
    QList<TTestReport> reports;
    for (const QString& file : datFiles)
        reports << ReadTestReport(file, thresholds); // every file is read before any page is drawn
    WriteTestReport(reports, pdfFile);
}
