#pragma once
// The program's five windows, created in their order and destroyed in the reverse order.
#include <QString>

class TSerialPort;
class TSleeper;
class TDialogs;
class TMainForm;
class TMesswertForm;
class TKalibForm;
class TFormEinlesen;
class TAbout_Form;

class TAppShell {
public:
    TAppShell(TSerialPort& port, TSleeper& sleeper, TDialogs& dialogs, const QString& workDir);
    ~TAppShell();
    TAppShell(const TAppShell&) = delete;
    TAppShell& operator=(const TAppShell&) = delete;

    TMainForm* MainForm = nullptr;
    TMesswertForm* MesswertForm = nullptr;
    TKalibForm* KalibForm = nullptr;
    TFormEinlesen* FormEinlesen = nullptr;
    TAbout_Form* About_Form = nullptr;
};
