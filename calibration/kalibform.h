#pragma once
// The calibration window: voltage, current (0, 200 and 1000 mA) and lead-resistance
// calibration against a reference meter, the resets of the calibration data and the reset
// of calibration and test parameters. Modal; everything it sends goes through the tester
// session and only while the tester answers.
#include "calibration/calibsteps.h"
#include "device/livevalues.h"
#include <QDialog>

class QButtonGroup;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QStatusBar;
class QTextEdit;
class TDialogs;
class TTesterSession;

class TKalibForm : public QDialog {
    Q_OBJECT
public:
    TKalibForm(TTesterSession& session, TDialogs& dialogs, QWidget* parent = nullptr);

    // On every non-empty live reply of the session: fills the
    // tester's readings into the display fields (which ones depends on whether the window
    // is showing and on the current band).
    void ShowLiveValues(const TLiveValues& live);

    // ---- handlers
    void FormCreate() {}
    void FormActivate(); // preparation, once per opening
    void I0ButtonClick();
    void I200ButtonClick();
    void I1000ButtonClick();
    void U_KalibButtonClick();
    void I_KalibButtonClick();
    void I_KalibButton1Click();
    void U_KalibResetButtonClick();
    void I_KalibResetButtonClick();
    void I_KalibResetButton1Click();
    void ResetParameterButtonClick();
    void ExitKalibButtonClick();
    void R_GroupBoxClick() {}
    void U_IstwertEditChange() {}

    // A load step above 0 mA was sent last.
    bool LoadActive() const { return FStep != Kalib::TLoadStep::I0; }

    // "Fertig", Escape and the title bar's close button all end here: back to 0 mA, then close.
    void reject() override;

    // ---- controls
    QGroupBox* U_GroupBox = nullptr;
    QSpinBox* U_IstwertEdit = nullptr;
    QLineEdit* U_MesswertEdit = nullptr;
    QPushButton* U_KalibButton = nullptr;
    QPushButton* U_KalibResetButton = nullptr;

    QGroupBox* I_GroupBox = nullptr;
    QPushButton* I0Button = nullptr;
    QPushButton* I200Button = nullptr;
    QPushButton* I1000Button = nullptr;
    QButtonGroup* I_StepGroup = nullptr;
    QLineEdit* I_OffsetEdit = nullptr;
    QSpinBox* I_Istwert200Edit = nullptr;
    QLineEdit* I200_MesswertEdit = nullptr;
    QLineEdit* I200_MesswertRawEdit = nullptr;
    QSpinBox* I_Istwert1000Edit = nullptr;
    QLineEdit* I1000_MesswertEdit = nullptr;
    QLineEdit* I1000_MesswertRawEdit = nullptr;
    QPushButton* I_KalibButton = nullptr;
    QPushButton* I_KalibResetButton = nullptr;

    QGroupBox* R_GroupBox = nullptr;
    QSpinBox* UR_IstwertEdit = nullptr;
    QLineEdit* UR_MesswertEdit = nullptr;
    QPushButton* I_KalibButton1 = nullptr;
    QPushButton* I_KalibResetButton1 = nullptr;

    QGroupBox* DefaultGroupBox = nullptr;
    QTextEdit* Memo1 = nullptr;
    QPushButton* ResetParameterButton = nullptr;

    QPushButton* ExitKalibButton = nullptr;
    QStatusBar* StatusBar1 = nullptr;

    // The hint of a control: its own, else the nearest one of its parents (empty if none).
    static QString HintOf(const QWidget* widget);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildControls();
    void ConnectHandlers();
    void InstallHintTracking();
    // A confirmed load step: enabling, then the load current.
    void ApplyStep(Kalib::TLoadStep step);
    void CheckStepButton(Kalib::TLoadStep step);
    QPushButton* StepButton(Kalib::TLoadStep step) const;
    void SendFrame(const QByteArray& frame);
    bool Responds() const;

    TTesterSession& FSession;
    TDialogs& FDialogs;
    Kalib::TLoadStep FStep = Kalib::TLoadStep::I0; // the step whose load was sent last
    bool FPrepared = false;                        // the preparation ran for this opening
    bool FCheckingStep = false;                    // the window itself checks a step button
};
