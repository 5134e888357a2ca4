#include "station/stationsmodel.h"
#include "device/parameterblock.h"
#include "session/session.h"
#include "session/testend.h"
#include <algorithm>

TStationsModel::TStationsModel(QObject* parent) : QAbstractTableModel(parent) {}

void TStationsModel::AddStation(int number, TTesterSession& session, const QString& port)
{
    const int row = int(FRows.size());
    beginInsertRows({}, row, row);
    TRow r;
    r.Number = number;
    r.Session = &session;
    r.Context = new QObject(this);
    r.Port = port;
    FRows.push_back(std::move(r));
    endInsertRows();
    QObject* ctx = FRows.back().Context;
    // Queued from the session's thread; each reaches the row by its number, never by a place
    // in the list that a removal may have moved.
    connect(&session, &TTesterSession::TickDone, ctx,
            [this, number](const TTickReport& report) { Ticked(number, report); });
    connect(&session, &TTesterSession::ParametersRead, ctx,
            [this, number](const TParameterBlock& block) { BlockKnown(number, block); });
    connect(&session, &TTesterSession::TestStarted, ctx, [this, number](const TParameterBlock& block) {
        if (TRow* r = Find(number))
            r->LastEnd.clear();
        BlockKnown(number, block);
    });
    connect(&session, &TTesterSession::TestEnded, ctx, [this, number](const TTestEnd& end) { Ended(number, end); });
    connect(&session, &TTesterSession::StartedUp, ctx,
            [this, number](bool opened, const QString& portName, const QStringList&) {
                if (TRow* r = Find(number)) {
                    r->Port = portName;
                    r->Open = opened;
                }
                RowChanged(number);
            });
    connect(&session, &TTesterSession::Connected, ctx, [this, number](const QString& portName, bool) {
        if (TRow* r = Find(number)) {
            r->Port = portName;
            r->Open = true;
        }
        RowChanged(number);
    });
    connect(&session, &TTesterSession::Disconnected, ctx, [this, number] {
        if (TRow* r = Find(number)) {
            r->Open = false;
            r->Responds = false;
        }
        RowChanged(number);
    });
}

void TStationsModel::RemoveStation(int number)
{
    const int row = RowOf(number);
    if (row < 0)
        return;
    beginRemoveRows({}, row, row);
    delete FRows[size_t(row)].Context;
    FRows.erase(FRows.begin() + row);
    endRemoveRows();
}

int TStationsModel::RowOf(int number) const
{
    const auto it = std::find_if(FRows.begin(), FRows.end(), [number](const TRow& r) { return r.Number == number; });
    return it == FRows.end() ? -1 : int(it - FRows.begin());
}

int TStationsModel::NumberAt(int row) const
{
    return row >= 0 && row < int(FRows.size()) ? FRows[size_t(row)].Number : 0;
}

QString TStationsModel::PortOf(int number) const
{
    const int row = RowOf(number);
    return row < 0 ? QString() : FRows[size_t(row)].Port;
}

TStationsModel::TRow* TStationsModel::Find(int number)
{
    const int row = RowOf(number);
    return row < 0 ? nullptr : &FRows[size_t(row)];
}

void TStationsModel::Ticked(int number, const TTickReport& report)
{
    TRow* r = Find(number);
    if (!r)
        return;
    const bool same =
        r->Polled && r->Open == report.PortOpen && r->Responds == report.Responds &&
        (!report.Responds || (r->Live.Zeit == report.Live.Zeit && r->Live.Spannung == report.Live.Spannung &&
                              r->Live.Strom == report.Live.Strom && r->Live.Ladung == report.Live.Ladung));
    r->Polled = true;
    r->Open = report.PortOpen;
    r->Responds = report.Responds;
    if (report.Responds) {
        r->Live = report.Live;
        r->Eta.Live(report.Live);
    }
    // An idle tester's replies repeat themselves: the row is drawn again only when it shows
    // something new.
    if (!same)
        RowChanged(number);
}

void TStationsModel::BlockKnown(int number, const TParameterBlock& block)
{
    TRow* r = Find(number);
    if (!r)
        return;
    r->Name = block.name();
    r->Eta.SetBlock(block);
    RowChanged(number);
}

void TStationsModel::Ended(int number, const TTestEnd& end)
{
    TRow* r = Find(number);
    if (!r)
        return;
    r->LastEnd = TestEndText(end.Reason);
    RowChanged(number);
}

void TStationsModel::RowChanged(int number)
{
    const int row = RowOf(number);
    if (row >= 0)
        emit dataChanged(index(row, 0), index(row, ColumnCount - 1));
}

int TStationsModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(FRows.size());
}

int TStationsModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QString TStationsModel::StateText(const TRow& r) const
{
    // The main window's words for the same states.
    if (!r.Open)
        return QStringLiteral("Nicht verbunden");
    if (!r.Polled)
        return QStringLiteral("Verbunden");
    if (!r.Responds)
        return QStringLiteral("LT604 antwortet nicht...");
    return r.Live.Zeit != 0 ? QStringLiteral("Test läuft...") : QStringLiteral("Bereit...");
}

QVariant TStationsModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= int(FRows.size()))
        return {};
    const TRow& r = FRows[size_t(index.row())];
    if (role == NumberRole)
        return r.Number;
    if (role == Qt::TextAlignmentRole)
        return index.column() >= Voltage && index.column() <= Remaining ? int(Qt::AlignRight | Qt::AlignVCenter)
                                                                        : int(Qt::AlignLeft | Qt::AlignVCenter);
    if (role != Qt::DisplayRole && role != Qt::AccessibleTextRole && role != Qt::ToolTipRole)
        return {};
    const bool values = r.Open && r.Responds;
    switch (index.column()) {
    case Port:
        return r.Port;
    case TestName:
        return r.Name;
    case State:
        return StateText(r);
    case Voltage:
        return values ? LiveText::Voltage(r.Live.Spannung).trimmed() : QString();
    case Current:
        return values ? LiveText::Current(r.Live.Strom).trimmed() : QString();
    case Charge:
        return values ? LiveText::Charge(r.Live.Ladung).trimmed() : QString();
    case Elapsed:
        return values ? LiveText::Time(r.Live.Zeit) : QString();
    case Remaining:
        return values ? RemainingText(r.Eta.Seconds()) : QString();
    case LastEnd:
        return r.LastEnd;
    default:
        return {};
    }
}

QVariant TStationsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || (role != Qt::DisplayRole && role != Qt::AccessibleTextRole))
        return QAbstractTableModel::headerData(section, orientation, role);
    static const char* const names[ColumnCount] = {"Schnittstelle", "Testname", "Zustand",  "Spannung",    "Strom",
                                                   "Ladung",        "Zeit",     "Restzeit", "Letztes Ende"};
    return section >= 0 && section < ColumnCount ? QString::fromUtf8(names[section]) : QVariant();
}
