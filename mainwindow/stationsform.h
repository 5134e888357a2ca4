#pragma once
// The bench overview: every tester at a glance (a table of TStationsModel), a tester's window
// brought up with Enter, a double click or a click on its port, and the commands that add a
// tester on another port and remove one. It knows no station: it says what the user wants
// (ShowRequested, AddRequested, RemoveRequested) and the shell does it.
#include <QMainWindow>
#include <functional>

class QAction;
class QTableView;
class TDialogs;
class TStationsModel;

class TStationsForm : public QMainWindow {
    Q_OBJECT
public:
    TStationsForm(TStationsModel& model, TDialogs& dialogs, QWidget* parent = nullptr);

    // Asks for the port of a new tester; empty when cancelled. The default offers the system's
    // serial ports not in use at the bench (and takes a typed path); tests answer themselves.
    std::function<QString(QWidget* parent, const QStringList& inUse)> AskPort;

    void AddTesterActionClick();
    void RemoveTesterActionClick();
    void ShowTesterActionClick();
    // The station number of the selected row, 0 without one.
    int SelectedNumber() const;

    QTableView* TesterTable = nullptr;
    QAction* AddTesterAction = nullptr;
    QAction* RemoveTesterAction = nullptr;
    QAction* ShowTesterAction = nullptr;

signals:
    void ShowRequested(int number);
    void AddRequested(const QString& port);
    void RemoveRequested(int number);

private:
    void UpdateActions();
    TStationsModel& FModel;
    TDialogs& FDialogs;
};
