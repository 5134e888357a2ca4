#include "files/chartrows.h"

#include <string>

void TStatistics::Start()
{
    U_Min = 10.0;
    U_Max = 0.0;
    I_Min = 10.0;
    I_Max = 0.0;
    t_Max = 0;
    Ah_Max = 0.0;
    Wh_Max = 0.0;
}

void TStatistics::Add(int32_t t, double U, double I, double Q, double E)
{
    if (U < U_Min)
        U_Min = U;
    if (U > U_Max)
        U_Max = U;
    if (I < I_Min)
        I_Min = I;
    if (I > I_Max)
        I_Max = I;
    if (t > t_Max)
        t_Max = t;
    if (Q > Ah_Max)
        Ah_Max = Q;
    if (E > Wh_Max)
        Wh_Max = E;
}

void TStatistics::Merge(const TStatistics& other)
{
    U_Min = std::min(U_Min, other.U_Min);
    U_Max = std::max(U_Max, other.U_Max);
    I_Min = std::min(I_Min, other.I_Min);
    I_Max = std::max(I_Max, other.I_Max);
    t_Max = std::max(t_Max, other.t_Max);
    Ah_Max = std::max(Ah_Max, other.Ah_Max);
    Wh_Max = std::max(Wh_Max, other.Wh_Max);
}

void TChartRows::squeeze()
{
    for (QList<double>* column : {&t, &U, &I, &P, &C, &E})
        column->squeeze();
}

void TChartRows::reserve(qsizetype rows)
{
    for (QList<double>* column : {&t, &U, &I, &P, &C, &E})
        column->reserve(rows);
}

void TChartRows::clear()
{
    t.clear();
    U.clear();
    I.clear();
    P.clear();
    C.clear();
    E.clear();
}

namespace {
void AddRow(const TChartData& row, TChartRows& rows, TStatistics& stats)
{
    const TRowValues v = RowValues(row);
    rows.append(v);
    stats.Add(v.t, v.U, v.I, v.C, v.E);
}
} // namespace

void ReadChartRows(TLineReader& file, TChartRows& rows, TStatistics& stats)
{
    stats.Start();
    rows.clear();
    // Room for as many rows as the rest of the file can hold, so that the lists do not grow
    // (and copy themselves) again and again. Rows are seldom shorter than 24 bytes; room that
    // the rows do not fill is never written, and pages never written take no memory.
    constexpr qint64 ShortRow = 24;
    constexpr qint64 MostReserved = qint64(1) << 22;
    const qint64 left = file.BytesLeft();
    if (left > 0)
        rows.reserve(qsizetype(std::min(left / ShortRow + 1, MostReserved)));
    TChartData row; // one record serves all rows
    int count = 0;
    while (ReadDataRow(file, '\t', "ENDE", row, count)) {
        if (count < 1)
            continue;
        AddRow(row, rows, stats);
    }
    // Copying the rows into lists of their exact size costs more than the little room left
    // over after a good guess; a file of mostly other lines gives the room back.
    if (rows.capacity() > 2 * rows.size())
        rows.squeeze();
}

bool AppendChartRow(std::string_view line, TChartRows& rows, TStatistics& stats)
{
    // Fields a line leaves out keep the values of the row before, as in a file. A line
    // cannot hold a line end, so that marks a field the line did not assign.
    const std::string unassigned(1, '\n');
    TChartData row{unassigned, unassigned, unassigned, unassigned, unassigned, unassigned};
    std::string text(line);
    text += "\r\n";
    TBufferLineReader reader(std::move(text));
    int count = 0;
    if (!ReadDataRow(reader, '\t', "ENDE", row, count) || count < 1)
        return false;
    const qsizetype last = rows.size() - 1;
    const auto value = [&](const std::string& field, const QList<double>& list) {
        if (field != unassigned)
            return RowFieldToFloat(field);
        return last >= 0 ? list[last] : 0.0;
    };
    const int32_t t = row.t != unassigned ? RowFieldToInt(row.t) : last >= 0 ? int32_t(rows.t[last]) : 0;
    const TRowValues v{t,
                       value(row.U, rows.U),
                       value(row.I, rows.I),
                       value(row.P, rows.P),
                       value(row.C, rows.C),
                       value(row.E, rows.E)};
    rows.append(v);
    stats.Add(v.t, v.U, v.I, v.C, v.E);
    return true;
}
