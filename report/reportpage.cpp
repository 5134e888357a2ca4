#include "report/reportpage.h"

#include "core/errors.h"
#include "evaluation/formeinlesen.h"

#include <QFontMetricsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <qcustomplot.h>

#include <algorithm>
#include <numeric>

namespace {

constexpr double MarginLeft = ReportMm(18);
constexpr double MarginRight = ReportMm(15);
constexpr double MarginTop = ReportMm(14);
constexpr double MarginBottom = ReportMm(12);
constexpr double FootHeight = ReportMm(10);
const QColor Rule(150, 150, 150);
const QColor HeaderFill(230, 234, 242);

} // namespace

QFont ReportFont(double points, bool bold)
{
    QFont font(ChartFontFamily());
    font.setPointSizeF(points);
    font.setBold(bold);
    font.setStyleStrategy(QFont::PreferOutline);
    return font;
}

TReportPdf::TReportPdf(const QString& title) : FBuffer(&FBytes)
{
    FBytes.reserve(512 * 1024); // a page with its chart and fonts: some hundred kilobytes before compression
    FBuffer.open(QIODevice::WriteOnly);
    FWriter = std::make_unique<QPdfWriter>(&FBuffer);
    FWriter->setResolution(ReportDpi);
    FWriter->setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0)));
    FWriter->setTitle(title);
    FWriter->setCreator(QStringLiteral("LT604"));
    FDevice = FWriter.get();
    Begin();
}

TReportPdf::TReportPdf(const QString& title, QPrinter& printer) : FBuffer(&FBytes)
{
    // The page as a whole, at the report's dots: the layout is the PDF's.
    printer.setFullPage(true);
    printer.setResolution(ReportDpi);
    printer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0)));
    printer.setDocName(title);
    printer.setCreator(QStringLiteral("LT604"));
    FDevice = &printer;
    Begin();
}

void TReportPdf::Begin()
{
    FPainter = std::make_unique<QCPPainter>();
    if (!FPainter->begin(FDevice))
        throw TUserError(FWriter ? QStringLiteral("Der Bericht kann nicht als PDF angelegt werden.")
                                 : QStringLiteral("Der Drucker nimmt den Bericht nicht an."));
    FPainter->setRenderHint(QPainter::Antialiasing);
}

QPainter& TReportPdf::painter()
{
    return *FPainter;
}

TReportPdf::~TReportPdf()
{
    if (FPainter->isActive())
        FPainter->end();
}

QRectF TReportPdf::Content() const
{
    const QRectF page(0, 0, FDevice->width(), FDevice->height());
    return page.adjusted(MarginLeft, MarginTop, -MarginRight, -(MarginBottom + FootHeight));
}

void TReportPdf::DrawFoot()
{
    if (FFootDrawn || !FFoot)
        return;
    FFootDrawn = true;
    const QRectF content = Content();
    const QRectF foot(content.left(), content.bottom() + ReportMm(3), content.width(), FootHeight - ReportMm(3));
    FPainter->save();
    FPainter->setPen(QPen(Rule, ReportMm(0.2)));
    FPainter->drawLine(QPointF(foot.left(), foot.top()), QPointF(foot.right(), foot.top()));
    FPainter->restore();
    FFoot(*FPainter, foot.adjusted(0, ReportMm(1), 0, 0), FPage);
}

void TReportPdf::NewPage()
{
    DrawFoot();
    if (!FDevice->newPage())
        throw TUserError(QStringLiteral("Der Bericht kann keine weitere Seite anlegen."));
    ++FPage;
    FFootDrawn = false;
}

QByteArray TReportPdf::Finish()
{
    DrawFoot();
    if (!FPainter->end() || (FWriter && FBytes.isEmpty()))
        throw TUserError(FWriter ? QStringLiteral("Der Bericht kann nicht als PDF erzeugt werden.")
                                 : QStringLiteral("Der Bericht kann nicht gedruckt werden."));
    FBuffer.close();
    return FBytes;
}

double ReportLinesHeight(const QPainter& painter, const QString& heading, const QStringList& lines, const QFont& font,
                         double width)
{
    QFont bold = font;
    bold.setBold(true);
    double h = heading.isEmpty() ? 0 : QFontMetricsF(bold, painter.device()).lineSpacing() * 1.3;
    const QFontMetricsF metrics(font, painter.device());
    for (const QString& line : lines)
        h += metrics
                 .boundingRect(QRectF(0, 0, width, 1e6), Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop,
                               line.isEmpty() ? QStringLiteral(" ") : line)
                 .height();
    return h;
}

double DrawReportLines(QPainter& painter, const QRectF& area, const QString& heading, const QStringList& lines,
                       const QFont& font)
{
    double y = area.top();
    painter.save();
    painter.setPen(Qt::black);
    if (!heading.isEmpty()) {
        QFont bold = font;
        bold.setBold(true);
        painter.setFont(bold);
        const double h = QFontMetricsF(bold, painter.device()).lineSpacing();
        painter.drawText(QRectF(area.left(), y, area.width(), h), Qt::AlignLeft | Qt::AlignTop, heading);
        y += h * 1.3;
    }
    painter.setFont(font);
    const QFontMetricsF metrics(font, painter.device());
    for (const QString& line : lines) {
        const QRectF bounds = metrics.boundingRect(QRectF(area.left(), y, area.width(), 1e6),
                                                   Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop,
                                                   line.isEmpty() ? QStringLiteral(" ") : line);
        painter.drawText(QRectF(area.left(), y, area.width(), bounds.height()),
                         Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, line);
        y += bounds.height();
    }
    painter.restore();
    return y;
}

double DrawReportTable(TReportPdf& pdf, double top, const TReportTable& table, const QFont& font)
{
    QPainter& p = pdf.painter();
    const QRectF content = pdf.Content();
    const int columns = int(table.Widths.size());
    const double total = std::accumulate(table.Widths.begin(), table.Widths.end(), 0.0);
    const double pad = ReportMm(1.2);
    QFont bold = font;
    bold.setBold(true);
    // Every column at least as wide as its heading (a word does not wrap); the room that takes
    // comes from the widest column.
    QList<double> width;
    for (double share : table.Widths)
        width << content.width() * share / total;
    const QFontMetricsF headingMetrics(bold, p.device());
    const auto widest = int(std::max_element(width.begin(), width.end()) - width.begin());
    for (int c = 0; c < columns && c < table.Header.size(); ++c) {
        const double needed = headingMetrics.horizontalAdvance(table.Header[c]) + 2 * pad + ReportMm(0.5);
        if (c != widest && width[c] < needed) {
            width[widest] -= needed - width[c];
            width[c] = needed;
        }
    }
    QList<double> left;
    double x = content.left();
    for (double w : width) {
        left << x;
        x += w;
    }
    auto rowHeight = [&](const QStringList& texts, const QFont& f) {
        const QFontMetricsF m(f, p.device());
        double h = m.height();
        for (int c = 0; c < columns && c < texts.size(); ++c)
            h = std::max(h, m.boundingRect(QRectF(0, 0, width[c] - 2 * pad, 1e6), Qt::TextWordWrap, texts[c]).height());
        return h + 2 * pad * 0.6;
    };
    auto drawRow = [&](double y, double h, const QStringList& texts, const QFont& f, bool header) {
        p.save();
        if (header)
            p.fillRect(QRectF(content.left(), y, content.width(), h), HeaderFill);
        p.setFont(f);
        p.setPen(Qt::black);
        for (int c = 0; c < columns && c < texts.size(); ++c) {
            const Qt::Alignment align =
                c < table.Alignments.size() ? table.Alignments[c] : Qt::Alignment(Qt::AlignLeft);
            p.drawText(QRectF(left[c] + pad, y + pad * 0.6, width[c] - 2 * pad, h - 2 * pad * 0.6),
                       int(align | Qt::AlignVCenter) | Qt::TextWordWrap, texts[c]);
        }
        p.setPen(QPen(Rule, ReportMm(0.15)));
        p.drawLine(QPointF(content.left(), y + h), QPointF(content.right(), y + h));
        p.restore();
    };
    double y = top;
    const double headerHeight = rowHeight(table.Header, bold);
    auto header = [&] {
        drawRow(y, headerHeight, table.Header, bold, true);
        y += headerHeight;
    };
    if (y + headerHeight + rowHeight(table.Rows.value(0), font) > content.bottom()) {
        pdf.NewPage();
        y = content.top();
    }
    header();
    for (const QStringList& row : table.Rows) {
        const double h = rowHeight(row, font);
        if (y + h > content.bottom()) {
            pdf.NewPage();
            y = content.top();
            header();
        }
        drawRow(y, h, row, font, false);
        y += h;
    }
    return y;
}
