#include "report/packreport.h"

#include "core/errors.h"
#include "core/safefile.h"
#include "report/reportpage.h"

#include <QDateTime>
#include <QPainter>

#include <algorithm>

QByteArray PackReportPdf(const std::vector<TMatchCell>& cells, const TMatchResult& r,
                         const TGradeThresholds& thresholds)
{
    if (!r.Valid || r.Groups.empty())
        throw TUserError(QStringLiteral("Es gibt noch keine Zuordnung für einen Packbericht."));
    const int S = int(r.Groups.size());
    const int P = int(r.Groups.front().Cells.size());
    const QString title = QStringLiteral("Packbericht %1S%2P").arg(S).arg(P);
    TReportPdf pdf(title);
    const QString made = QDateTime::currentDateTime().toString(QStringLiteral("dd.MM.yyyy HH:mm"));
    pdf.SetPageFoot([title, made](QPainter& p, const QRectF& foot, int page) {
        p.save();
        p.setFont(ReportFont(7));
        p.setPen(QColor(60, 60, 60));
        p.drawText(foot, Qt::AlignLeft | Qt::AlignTop,
                   QStringLiteral("%1 – erstellt am %2 mit LT604").arg(title, made));
        p.drawText(foot, Qt::AlignRight | Qt::AlignTop, QStringLiteral("Seite %1").arg(page));
        p.restore();
    });
    QPainter& p = pdf.painter();
    const QRectF content = pdf.Content();
    const QFont text = ReportFont(9.5);
    p.setFont(ReportFont(15, true));
    p.setPen(QColor(0, 0, 160));
    const double big = QFontMetricsF(p.font(), p.device()).lineSpacing();
    p.drawText(QRectF(content.left(), content.top(), content.width(), big), Qt::AlignLeft | Qt::AlignTop, title);
    const auto withR = std::count_if(cells.begin(), cells.end(), [](const TMatchCell& c) { return c.Resistance > 0; });
    double y = content.top() + big * 1.3;
    y = DrawReportLines(p, QRectF(content.left(), y, content.width(), content.bottom() - y), QString(),
                        {QStringLiteral("%1 Gruppen in Reihe zu je %2 Zellen parallel; %3 Zellen gewählt, %4 davon mit "
                                        "Innenwiderstand.")
                             .arg(S)
                             .arg(P)
                             .arg(cells.size())
                             .arg(withR)},
                        text) +
        ReportMm(4);

    TReportTable groups;
    groups.Header = {QStringLiteral("Gruppe"), QStringLiteral("Zellen"), QStringLiteral("Kapazität Ah"),
                     QStringLiteral("Abweichung"), QStringLiteral("Ri mΩ (parallel)")};
    groups.Widths = {0.09, 0.5, 0.13, 0.12, 0.16};
    groups.Alignments = {Qt::AlignRight, Qt::AlignLeft, Qt::AlignRight, Qt::AlignRight, Qt::AlignRight};
    for (int g = 0; g < S; ++g)
        groups.Rows << PackGroupTexts(cells, r, g);
    y = DrawReportTable(pdf, y, groups, text) + ReportMm(4);

    const QStringList spread = {PackSpreadText(r, thresholds), PackBoundText(r)};
    if (y + ReportLinesHeight(p, QStringLiteral("Streuung"), spread, text, content.width()) > content.bottom()) {
        pdf.NewPage();
        y = content.top();
    }
    y = DrawReportLines(p, QRectF(content.left(), y, content.width(), content.bottom() - y), QStringLiteral("Streuung"),
                        spread, text) +
        ReportMm(5);

    // Every cell with its group (or left over), in the order they were chosen.
    std::vector<int> groupOf(cells.size(), -1);
    for (int g = 0; g < S; ++g)
        for (int c : r.Groups[size_t(g)].Cells)
            groupOf[size_t(c)] = g;
    TReportTable list;
    list.Header = {QStringLiteral("Zelle"), QStringLiteral("Kapazität Ah"), QStringLiteral("Ri mΩ"),
                   QStringLiteral("Klasse"), QStringLiteral("Gruppe")};
    list.Widths = {0.44, 0.15, 0.13, 0.12, 0.16};
    list.Alignments = {Qt::AlignLeft, Qt::AlignRight, Qt::AlignRight, Qt::AlignHCenter, Qt::AlignRight};
    for (size_t i = 0; i < cells.size(); ++i) {
        const TMatchCell& c = cells[i];
        list.Rows << QStringList{c.Id, QString::number(c.Capacity, 'f', 3),
                                 c.Resistance > 0 ? QString::number(c.Resistance, 'f', 1) : QStringLiteral("–"),
                                 c.Grade.isEmpty() ? QStringLiteral("–") : c.Grade,
                                 groupOf[i] >= 0 ? QString::number(groupOf[i] + 1) : QStringLiteral("übrig")};
    }
    DrawReportTable(pdf, y, list, text);
    return pdf.Finish();
}

void WritePackReport(const std::vector<TMatchCell>& cells, const TMatchResult& result,
                     const TGradeThresholds& thresholds, const QString& pdfFile)
{
    CheckWriteTarget(pdfFile);
    WriteFileAtomically(pdfFile, PackReportPdf(cells, result, thresholds));
}
