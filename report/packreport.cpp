#include "report/packreport.h"

#include "core/errors.h"
#include "core/safefile.h"
#include "report/reportpage.h"

#include <QDateTime>
#include <QPainter>

#include <algorithm>
#include <cmath>

QString PackSpreadText(const TMatchResult& r, const TGradeThresholds& thresholds)
{
    const double half = r.MeanCapacity > 0 ? 50 * r.Spread / r.MeanCapacity : 0;
    QString within;
    if (half <= thresholds.ToleranceStrict)
        within = QStringLiteral("alle Gruppen innerhalb ±%1 % (Profi)").arg(thresholds.ToleranceStrict);
    else if (half <= thresholds.ToleranceLoose)
        within = QStringLiteral("alle Gruppen innerhalb ±%1 % (Hobby)").arg(thresholds.ToleranceLoose);
    else
        within = QStringLiteral("außerhalb ±%1 %").arg(thresholds.ToleranceLoose);
    QString text = QStringLiteral("Streuung der Gruppen: %1 Ah (%2 % des Mittels %3 Ah); %4.")
                       .arg(r.Spread, 0, 'f', 3)
                       .arg(r.SpreadPercent, 0, 'f', 2)
                       .arg(r.MeanCapacity, 0, 'f', 3)
                       .arg(within);
    if (r.ResistanceSpread > 0)
        text += QStringLiteral(" Innenwiderstand: %1 mΩ Streuung.").arg(r.ResistanceSpread, 0, 'f', 2);
    if (!r.Unused.empty())
        text += QStringLiteral(" %1 Zellen bleiben übrig.").arg(r.Unused.size());
    return text;
}

QString PackBoundText(const TMatchResult& r)
{
    const QString why =
        r.Unused.empty() || r.Groups.front().Cells.size() == 1
            ? QStringLiteral(
                  "Keine Zuordnung dieser Zellen kann darunter liegen: die Gruppe mit den größten Zellen ist "
                  "mindestens so voll wie diese Zellen mit den kleinsten übrigen, die mit den kleinsten "
                  "höchstens so voll wie diese mit den größten übrigen, keine Gruppe liegt auf beiden "
                  "Seiten des Mittels, und ganze mAh lassen sich nicht feiner teilen.")
            : QStringLiteral("Mit mehr Zellen als Plätzen kann im Prinzip jede Streuung bis 0 erreichbar sein.");
    return QStringLiteral("Bestmöglich: %1 Ah (untere Schranke). %2 Erster Entwurf (größte Zelle "
                          "zuerst in die leerste Gruppe): %3 Ah.")
        .arg(r.LowerBound, 0, 'f', 3)
        .arg(why)
        .arg(r.GreedySpread, 0, 'f', 3);
}

QStringList PackGroupTexts(const std::vector<TMatchCell>& cells, const TMatchResult& r, int g)
{
    const TMatchGroup& group = r.Groups[size_t(g)];
    QStringList ids;
    for (int c : group.Cells)
        ids << cells[size_t(c)].Id;
    double deviation = r.MeanCapacity > 0 ? 100 * (group.Capacity - r.MeanCapacity) / r.MeanCapacity : 0;
    if (std::abs(deviation) < 0.005)
        deviation = 0; // shown as "0.00 %", not "-0.00 %"
    return {QString::number(g + 1), ids.join(QStringLiteral(", ")), QString::number(group.Capacity, 'f', 3),
            QStringLiteral("%1%2 %").arg(deviation >= 0 ? "+" : "").arg(deviation, 0, 'f', 2),
            group.Resistance > 0 ? QString::number(group.Resistance, 'f', 1) : QStringLiteral("–")};
}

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
