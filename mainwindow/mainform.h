#pragma once
// The main window: settings, serial link, live display, parameter editor, run control.
// Its handlers are spread over the folders of their subsystem:
//   app/mainform.cpp            creation, layout, toolbar, activation, end of program
//   device/mainform_link.cpp    port handling, SetLoadCurrent, ReadLiveValues, ReadParameters, WriteParameters
//   device/mainform_download.cpp ReadMesswerteButtonClick
//   mainwindow/mainform_editor.cpp  parameter editor handlers
//   mainwindow/mainform_run.cpp     DataTimerTimer and the test commands
//   mainwindow/mainform_about.cpp   ToolButton3Click
#include "device/link.h"
#include "device/livevalues.h"
#include "device/parameterblock.h"
#include <QMainWindow>
#include <QString>
#include <memory>

class QComboBox;
class QDoubleSpinBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSettings;
class QSpinBox;
class QTimer;
class QToolButton;
class QToolBar;

class TDialogs;
class TLedDisplay;
class TBarMeter;
class TLamp;
class TLogo;
class TMesswertForm;
class TKalibForm;
class TFormEinlesen;
class TAbout_Form;

class TMainForm : public QMainWindow {
    Q_OBJECT
public:
    TMainForm(TSerialPort& port, TSleeper& sleeper, TDialogs& dialogs, const QString& workDir,
              QWidget* parent = nullptr);
    ~TMainForm() override;

    // The other windows, created after the main window.
    void SetWindows(TMesswertForm* messwert, TKalibForm* kalib, TFormEinlesen* einlesen, TAbout_Form* about);

    // ---- application shell
    void FormCreate();
    void FormActivate();
    void FormDestroy();
    void ExitToolButtonClick();
    void LoadToolButtonClick();
    void SaveToolButtonClick();
    void ToolButton4Click();
    void ChartToolButtonClick();
    void SetupToolButtonClick();
    void ToolButton3Click();
    void ToolBarClick() {}
    void QuvexImageClick() {}
    void TestmodusLabelClick() {}
    void TestParameterGroupBoxClick() {}

    // ---- serial link
    void ConnectButtonClick();
    void ConnectTimerTimer();
    void SetLoadCurrent(uint32_t milliamps);
    void ReadLiveValues();
    void ReadParameters();
    void WriteParameters();
    void ReadMesswerteButtonClick();

    // ---- parameter editor
    void UpdateMinVoltage();
    void UpdateNominalVoltage();
    void TestNameEditChange();
    void BatterietypComboBoxChange();
    void ZellenzahlEditChange();
    void KapazitaetEditChange();
    void EntladespannungEditChange();
    void TestmodusComboBoxChange();
    void TestparameterIEditChange();
    void TestparameterPEditChange();
    void TestparameterREditChange();
    void MaxPEditChange();
    void MaxIEditChange();
    void IntervallSpinEditChange();
    void TestDauerSpinEditChange();

    // ---- run control
    void DataTimerTimer();
    void StartTestButtonClick();
    void StopTestButtonClick();
    void SendParameterButtonClick();
    void ReadParameterButtonClick();
    void SollstromSpinEditChange();

    // ---- what other windows and tests use
    TSerialPort& ComPort;
    TSleeper& Sleeper;
    TDialogs& Dialogs;
    TLink Link;
    std::unique_ptr<QSettings> FIniFile;
    QString FDataDir; // working directory + "/dat/"
    QString FWorkDir;

    bool FTesterResponds = false;
    int32_t FLastElapsed = 0;
    bool FParameterChanged = false;
    uint32_t FMinEntladespannung = 0;
    uint32_t FNennspannung = 0;
    TParameterBlock FBlock; // the last block read or written
    TLiveValues FLive;      // the last live reply
    QString FFirmwareVersion;
    QString FFirmwareCopyright;
    bool FPointDecimal = false; // "." once the tester has answered; the locale's until then

    TMesswertForm* FMesswertForm = nullptr;
    TKalibForm* FKalibForm = nullptr;
    TFormEinlesen* FEinlesen = nullptr;
    TAbout_Form* FAboutForm = nullptr;

    // ---- controls
    QToolBar* ToolBar = nullptr;
    QToolButton* ExitToolButton = nullptr;
    QToolButton* LoadToolButton = nullptr;
    QToolButton* SaveToolButton = nullptr;
    QToolButton* ToolButton4 = nullptr;
    QToolButton* ChartToolButton = nullptr;
    QToolButton* SetupToolButton = nullptr;
    QToolButton* ToolButton3 = nullptr;

    QGroupBox* TestParameterGroupBox = nullptr;
    QLineEdit* TestNameEdit = nullptr;
    QLabel* TestZeichenLabel = nullptr;
    QComboBox* BatterietypComboBox = nullptr;
    QSpinBox* ZellenzahlEdit = nullptr;
    QLineEdit* NominalspannungEdit = nullptr;
    QSpinBox* KapazitaetEdit = nullptr;
    QSpinBox* EntladespannungEdit = nullptr;
    QLabel* TestmodusLabel = nullptr;
    QComboBox* TestmodusComboBox = nullptr;
    QLabel* TestparameterLabel = nullptr;
    QDoubleSpinBox* TestparameterIEdit = nullptr;
    QSpinBox* TestparameterPEdit = nullptr;
    QSpinBox* TestparameterREdit = nullptr;
    QLabel* MaxPLabel = nullptr;
    QSpinBox* MaxPEdit = nullptr;
    QLabel* MaxILabel = nullptr;
    QDoubleSpinBox* MaxIEdit = nullptr;
    QLabel* SollstromLabel = nullptr;
    QDoubleSpinBox* SollstromSpinEdit = nullptr;
    QLabel* SpeicherintervallLabel = nullptr;
    QSpinBox* IntervallSpinEdit = nullptr;
    QLabel* SpeicherzeitLabel = nullptr;
    QSpinBox* TestDauerSpinEdit = nullptr;
    QLabel* TestlaufzeitLabel = nullptr;
    QPushButton* SendParameterButton = nullptr;
    QPushButton* ReadParameterButton = nullptr;

    QGroupBox* MesswerteGroupBox = nullptr;
    TLedDisplay* ZeitLED = nullptr;
    TLedDisplay* SpannungLED = nullptr;
    TLedDisplay* StromLED = nullptr;
    TLedDisplay* LeistungLED = nullptr;
    TLedDisplay* AhLED = nullptr;
    TLedDisplay* WhLED = nullptr;
    TBarMeter* TemperaturMeter = nullptr;
    TLamp* TestLED = nullptr;
    QPushButton* StartTestButton = nullptr;
    QPushButton* StopTestButton = nullptr;
    QPushButton* ReadMesswerteButton = nullptr;
    QProgressBar* ProgressBar = nullptr;
    TLogo* QuvexImage = nullptr;

    QGroupBox* ComGroupBox = nullptr;
    QComboBox* ComComboBox = nullptr;
    QPushButton* ConnectButton = nullptr;

    QLabel* StatusPanel[3] = {nullptr, nullptr, nullptr};
    QTimer* DataTimer = nullptr;
    QTimer* ConnectTimer = nullptr;

    void SetStatus(int panel, const QString& text);
    // The responding rule: a non-empty reply sets FTesterResponds and clears the message,
    // an empty one drops it and shows "LT604 antwortet nicht...". Returns the flag.
    bool NoteReply(const QByteArray& reply);
    QString StatusText(int panel) const;
    // Number text with the separator in force (see FPointDecimal).
    QString DisplayNumber(const QString& pointText) const;
    // The name of the selected test mode entry, or -1.
    int SelectedMode() const;

protected:
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void BuildControls();
    void BuildToolBar();
    void BuildParameterGroup();
    void BuildMeasurementGroup();
    void BuildComGroup();
    void ConnectHandlers();
    void PortVanished();
    void ApplyPointDecimal();
    bool FCreated = false;
    bool FDestroyed = false;
    bool FActivatedBefore = false;
};
