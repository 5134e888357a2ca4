// The texts of a pack's matching, shown in the match window and printed in its report.
#include "report/packreport.h"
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
