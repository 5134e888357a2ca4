#pragma once
// The bench at a glance: one row per tester with its port, test name, state, voltage, current,
// charge, elapsed time, the estimate of the time left and the reason of its last end, fed by
// the sessions' signals and updated with every poll. No widgets: the overview window shows it.
#include "device/livevalues.h"
#include "station/remaining.h"
#include <QAbstractTableModel>
#include <QString>
#include <vector>

class TTesterSession;
struct TTickReport;
struct TParameterBlock;
struct TTestEnd;

class TStationsModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum TColumn { Port, TestName, State, Voltage, Current, Charge, Elapsed, Remaining, LastEnd, ColumnCount };
    // The row's station number, for Qt::UserRole.
    static constexpr int NumberRole = Qt::UserRole;

    explicit TStationsModel(QObject* parent = nullptr);

    // A tester at the bench, numbered as its station; `port` until its session says another.
    void AddStation(int number, TTesterSession& session, const QString& port);
    void RemoveStation(int number);
    int RowOf(int number) const;
    int NumberAt(int row) const;
    QString PortOf(int number) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    struct TRow {
        int Number = 0;
        TTesterSession* Session = nullptr;
        QObject* Context = nullptr; // the row's connections end with it
        QString Port;
        QString Name;
        bool Open = false;
        bool Responds = false;
        bool Polled = false; // a tick has been reported
        TLiveValues Live;
        TRemainingTime Eta;
        QString LastEnd;
    };
    void Ticked(int number, const TTickReport& report);
    void BlockKnown(int number, const TParameterBlock& block);
    void Ended(int number, const TTestEnd& end);
    void RowChanged(int number);
    TRow* Find(int number);
    QString StateText(const TRow& row) const;
    std::vector<TRow> FRows;
};
