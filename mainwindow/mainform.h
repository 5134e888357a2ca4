#pragma once
// The main window: settings, live display, parameter editor, run control. It never talks to
// the tester itself: it asks the tester session (session/session.h) for work and shows what
// the session reports. Its files:
//   mainform.cpp           creation, layout, toolbar, activation, end of program
//   mainform_link.cpp      port state, live values, the parameter block into the editor and back
//   mainform_download.cpp  ReadMesswerteButtonClick and its outcome
//   mainform_editor.cpp    parameter editor handlers
//   mainform_run.cpp       the poll's outcome (DataTimerTimer) and the test commands
//   mainform_about.cpp     ToolButton3Click
//   mainform_chart.cpp     the toolbar commands of the evaluation window
#include "device/livevalues.h"
#include "device/parameterblock.h"
#include "station/remaining.h"
#include "widgets/formhelpers.h"
#include <QMainWindow>
#include <QString>
#include <functional>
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
class TChartWindow;
class TTesterSession;
class TSettingsFile;
struct TTickReport;
struct TTestEnd;

class TMainForm : public QMainWindow {
    Q_OBJECT
public:
    // The window of one tester: its session, the program's settings file (this window's keys
    // pass through `settingsKey`, the station's naming) and the data folder.
    TMainForm(TTesterSession& session, TDialogs& dialogs, TSettingsFile& settings, const QString& dataDir,
              std::function<QString(const QString&)> settingsKey = {}, QWidget* parent = nullptr);
    // A window on its own (tests): "LT604.ini" and "dat/" of `workDir`, the file written and
    // the folder made by the window itself.
    TMainForm(TTesterSession& session, TDialogs& dialogs, const QString& workDir, QWidget* parent = nullptr);
    ~TMainForm() override;

    // The review and evaluation windows of this tester, created after the main window. The
    // calibration and information windows are the shell's to open (CalibrationWanted,
    // InformationWanted), one pair per tester.
    void SetWindows(TMesswertForm* messwert, TChartWindow* einlesen);
    // Called, until SetWindows has been, the moment this window needs one of the others: the
    // program builds them after this window's first frame, unless something needs them sooner.
    void SetWindowsNeeded(std::function<void()> build) { FWindowsNeeded = std::move(build); }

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
    void SetLoadCurrent(uint32_t milliamps);
    void ReadParameters();
    // The block that the editor's controls describe.
    TParameterBlock WriteParameters() const;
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
    void DataTimerTimer(const TTickReport& report);
    void StartTestButtonClick();
    void StopTestButtonClick();
    void SendParameterButtonClick();
    void ReadParameterButtonClick();
    void SollstromSpinEditChange();

    // ---- what other windows and tests use
    TDialogs& Dialogs() const { return FDialogs; }
    TTesterSession& Session() const { return FSession; }
    QSettings& IniFile() const;
    const QString& DataDir() const { return FDataDir; }
    bool TesterResponds() const { return FTesterResponds; }
    int32_t LastElapsed() const { return FLastElapsed; }
    bool ParameterChanged() const { return FParameterChanged; }
    uint32_t MinEntladespannung() const { return FMinEntladespannung; }
    uint32_t Nennspannung() const { return FNennspannung; }
    // The last block read from or sent to the tester.
    const TParameterBlock& Block() const { return FBlock; }
    bool DownloadRunning() const { return FDownloadRunning; }
    // A note in the status bar for a while (recording, its failures).
    void ShowNote(const QString& text);
    // A window shortcut that clicks `button`, named in its tooltip as menus show theirs (the
    // toolbar's own buttons, and one the shell adds).
    void AddToolShortcut(const QKeySequence& keys, QToolButton* button);
    // With several testers at the bench the title names this one's port after the program's
    // title; empty: the title alone, as with one tester.
    void SetTitleTag(const QString& tag);
    // The estimate of the running test's time left, in the status bar while a test runs
    // ("ca. 1h 05m"); hidden without a test or an estimate.
    QLabel* RemainingLabel = nullptr;
    // A mark in the status bar that stays while the recording misses rows: how many so far.
    // 0 takes it away (a new recording).
    void ShowRowsLost(qsizetype count);
    QLabel* RowsLostLabel = nullptr;
    // What the recording on the PC says about a download (the station knows its recording):
    // the check that makes the review window's note, run off the window's thread.
    using TAgreementCheck = std::function<std::function<QString()>(const QStringList&)>;
    void SetAgreementCheck(TAgreementCheck check) { FAgreementCheck = std::move(check); }
    // The recording of the test that ended is complete in `file`: the status bar says where,
    // after why the test ended.
    void RecordingComplete(const QString& file);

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

    TElidedLabel* StatusPanel[3] = {nullptr, nullptr, nullptr};

    void SetStatus(int panel, const QString& text);
    QString StatusText(int panel) const;
    // Number text with the separator in force (see FPointDecimal).
    QString DisplayNumber(const QString& pointText) const;
    // The name of the selected test mode entry, or -1.
    int SelectedMode() const;
    // A stored window position moved into the available area of the screen it is on (the
    // primary screen when it is on none), for a window of `size`.
    static QPoint ClampedPosition(const QPoint& stored, const QSize& size);

signals:
    // The calibration button with the tester answering: the load current is back at 0 and
    // the calibration window is to open (modal).
    void CalibrationWanted();
    // The information button: the tester's firmware texts are in, the window is to open.
    void InformationWanted(const QString& version, const QString& copyright);

protected:
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    // What the session reports.
    void SessionStartedUp(bool opened, const QString& portName, const QStringList& ports);
    void SessionConnected(const QString& portName, bool byRetry);
    void SessionDisconnected();
    void SessionResponding(bool responds);
    void ShowLiveValues(const TLiveValues& live);
    void ShowParameters(const TParameterBlock& block);
    void SendParametersDone();
    void ShowFirmware(const QString& version, const QString& copyright);
    void FirmwareFailed();
    void TestBegins(const TParameterBlock& block);
    void TestIsOver(const TTestEnd& end);
    void ShowEndNote();
    void DownloadProgress(int position);
    void DownloadFinished(const QStringList& lines, const QString& testName);
    void DownloadEnded();
    void SessionFailed(const QString& message);
    void ShowAccessProblem(const QString& text);
    // The editor's layout for the chosen test mode (no command).
    void ApplyModeLayout();
    void BuildControls();
    void BuildToolBar();
    void BuildParameterGroup();
    void BuildMeasurementGroup();
    void BuildComGroup();
    void ConnectHandlers();
    void ApplyPointDecimal();
    void Build();
    TTesterSession& FSession;
    TDialogs& FDialogs;
    std::unique_ptr<TSettingsFile> FOwnIniFile; // a window on its own
    TSettingsFile* FIniFile = nullptr;
    std::function<QString(const QString&)> FSettingsKey;
    QString Key(const QString& key) const { return FSettingsKey ? FSettingsKey(key) : key; }
    QString FDataDir; // working directory + "/dat/"

    bool FTesterResponds = false; // as the session last reported it
    int32_t FLastElapsed = 0;
    bool FParameterChanged = false;
    uint32_t FMinEntladespannung = 0;
    uint32_t FNennspannung = 0;
    TParameterBlock FBlock;
    bool FPointDecimal = false; // "." once the tester has answered; the locale's until then
    bool FDownloadRunning = false;
    bool FSendingParameters = false;
    TAgreementCheck FAgreementCheck;
    int FAgreementGeneration = 0; // a newer download's note replaces an older one's
    QString FEndReason;           // why the last test ended, as the status bar says it
    QString FCompleteFile;        // where the last test's recording is complete
    bool FAboutWanted = false;    // the information window opens once the firmware texts are in
    TRemainingTime FRemaining;    // fed by the test's block and every live reply
    void ShowRemaining();

    // The other windows, built first where they are not there yet.
    void NeedWindows();
    std::function<void()> FWindowsNeeded;
    TMesswertForm* FMesswertForm = nullptr;
    TChartWindow* FEinlesen = nullptr;

    // The port's start-up, asked for before the controls are built where the session has a
    // thread of its own, so that the ports are listed and the port opens meanwhile.
    void RequestPortStartUp();
    bool FCreated = false;
    bool FDestroyed = false;
};
