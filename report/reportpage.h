#pragma once
// The pages of a PDF report: A4 upright, 300 dots per inch, drawn with a QPainter in the
// writer's dots. The document is made in memory and written as a whole (or not at all) by
// the caller, so a report that fails half-way leaves no file behind.
#include <QBuffer>
#include <QByteArray>
#include <QFont>
#include <QList>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class QPainter;
class QCPPainter;
class QPagedPaintDevice;
class QPdfWriter;
class QPrinter;

inline constexpr int ReportDpi = 300;

// Millimetres in the report's dots.
constexpr double ReportMm(double mm)
{
    return mm * ReportDpi / 25.4;
}

// The report's font (the chart's family), in points.
QFont ReportFont(double points, bool bold = false);

class TReportPdf {
public:
    // `title` goes into the document's information (with "LT604" as its creator).
    explicit TReportPdf(const QString& title);
    // The same pages on a printer (set to A4 and the report's resolution here).
    TReportPdf(const QString& title, QPrinter& printer);
    ~TReportPdf();
    TReportPdf(const TReportPdf&) = delete;
    TReportPdf& operator=(const TReportPdf&) = delete;

    QPainter& painter();
    // The same painter, as the chart draws with it.
    QCPPainter& ChartPainter() { return *FPainter; }
    // The page inside its margins, in dots.
    QRectF Content() const;
    // Called for every page as it is begun (the first one too) and before the next one:
    // what each page shows at its foot.
    void SetPageFoot(std::function<void(QPainter&, const QRectF& foot, int page)> foot) { FFoot = std::move(foot); }
    // Ends the page and begins the next one.
    void NewPage();
    int PageCount() const { return FPage; }
    // Ends the document; its bytes (none on a printer). Throws TUserError when the document
    // could not be made.
    QByteArray Finish();

private:
    void Begin();
    void DrawFoot();
    QByteArray FBytes;
    QBuffer FBuffer;
    std::unique_ptr<QPdfWriter> FWriter;
    QPagedPaintDevice* FDevice = nullptr; // the writer, or the printer
    std::unique_ptr<QCPPainter> FPainter;
    std::function<void(QPainter&, const QRectF&, int)> FFoot;
    int FPage = 1;
    bool FFootDrawn = false;
};

// A table of texts: a header row and rows, with column widths as shares of the width.
struct TReportTable {
    QStringList Header;
    QList<QStringList> Rows;
    QList<double> Widths;            // shares, one per column
    QList<Qt::Alignment> Alignments; // one per column; left when missing
};

// Draws `table` from `top` across `width` of the page's content, on as many pages as it needs
// (the header again on each). Texts too long for their column are wrapped. Returns where the
// table ends on its last page.
double DrawReportTable(TReportPdf& pdf, double top, const TReportTable& table, const QFont& font);

// Draws a heading and the lines below it (wrapped at the width); returns the bottom.
double DrawReportLines(QPainter& painter, const QRectF& area, const QString& heading, const QStringList& lines,
                       const QFont& font);
// The height DrawReportLines takes for these lines at this width.
double ReportLinesHeight(const QPainter& painter, const QString& heading, const QStringList& lines, const QFont& font,
                         double width);
