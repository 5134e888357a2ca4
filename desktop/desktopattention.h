#pragma once
// The window's part of a test's end: the main window is marked for attention, an optional
// signal sounds ("LT604.ini", section "Main", key "Signalton" = 1; off by default), and a
// click on the desktop's notice shows that test's chart in the evaluation window. Built by
// the program's shell around its stations, with the desktop's real services.
#include "desktop/dbusdesktop.h"
#include "desktop/testattention.h"
#include <QObject>
#include <functional>

class QSettings;
class QWidget;
class TDialogs;
class TChartWindow;
class TStation;

class TDesktopAttention : public QObject {
    Q_OBJECT
public:
    // `windowOf`: the main window of a tester by its name in the notice; `chartOf`: the
    // evaluation window that shows a recording (each tester has its own).
    TDesktopAttention(std::function<QWidget*(const QString& tester)> windowOf,
                      std::function<TChartWindow*(const QString& file)> chartOf, QSettings& ini, TDialogs& dialogs);
    void Watch(TStation& station) { FAttention.Watch(station); }
    // The buses are connected when a notice or a hold first needs them, or here (after the
    // window's first frame).
    void ConnectBuses() { FServices.Connect(); }

    // The signal at a test's end: the desktop's "complete" sound where a player for it is
    // installed, else the display's bell.
    static void PlaySignal();

private:
    TDBusDesktopServices FServices;
    TTestAttention FAttention;
};
