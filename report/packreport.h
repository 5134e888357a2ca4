#pragma once
// The pack report of a matching: the layout S x P with the cells of each group, each group's
// capacity, deviation from the mean and internal resistance, the spread beside its lower
// bound, and every cell with its capacity, resistance, grade and group.
#include "archive/archive.h"
#include "matching/packmatch.h"

#include <QByteArray>
#include <QString>
#include <vector>

// "Streuung der Gruppen: ... Ah (... % des Mittels ... Ah); alle Gruppen innerhalb ±2 % (Profi)."
// and the notes on resistance and cells left over, as the match window shows it.
QString PackSpreadText(const TMatchResult& result, const TGradeThresholds& thresholds);
// "Bestmöglich: ... Ah (untere Schranke). ... Erster Entwurf ...: ... Ah."
QString PackBoundText(const TMatchResult& result);
// The texts of a group's row: number, cells, capacity, deviation, resistance.
QStringList PackGroupTexts(const std::vector<TMatchCell>& cells, const TMatchResult& result, int group);

// The report as PDF bytes; throws TUserError for a result that is not valid.
QByteArray PackReportPdf(const std::vector<TMatchCell>& cells, const TMatchResult& result,
                         const TGradeThresholds& thresholds);
// Written to `pdfFile` as a whole or not at all.
void WritePackReport(const std::vector<TMatchCell>& cells, const TMatchResult& result,
                     const TGradeThresholds& thresholds, const QString& pdfFile);
