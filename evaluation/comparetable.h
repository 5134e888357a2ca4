#pragma once
// The table below the chart while files are compared: one row per file (the loaded file
// first), its name in its curve's colour, charge, energy, duration and internal resistance,
// and a button that takes the file out of the comparison (on the loaded file's row: all).
#include <QTableWidget>

class TChartModel;

class TCompareTable : public QTableWidget {
    Q_OBJECT
public:
    // `clearText`: what the loaded file's button does, its tooltip and accessible name.
    TCompareTable(const QString& clearText, QWidget* parent = nullptr);

    // The rows of the model's files; none while nothing is compared.
    void Update(const TChartModel& model);
    // Height that shows the header and up to five rows.
    int WantedHeight() const;
    // Text of a cell; empty where there is none.
    QString Text(int row, int column) const;

signals:
    // Emitted after the click has been handled (queued), so the table may be rebuilt.
    void RemoveRequested(int compareIndex);
    void ClearRequested();

private:
    QString FClearText;
};
