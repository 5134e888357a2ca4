#pragma once
// The evaluation window "Einlesen": one measurement file as discharge curves, the result
// block, the crosshair read-out, the comment foot and the picture export. The window
// arranges the chart view (evaluation/chartview.h, drawn from the chart model), the table of
// compared files and its controls, and forwards what the user does to them.
#include "evaluation/chartmodel.h"
#include "evaluation/chartview.h"
#include "evaluation/chartwindow.h"
#include "evaluation/comparetable.h"
#include "evaluation/livefollow.h"
#include "files/datfile.h"
#include "session/testend.h"

#include <QColor>
#include <QImage>
#include <QSharedPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QButtonGroup;
class QAction;
class QDragEnterEvent;
class QDropEvent;
class QCustomPlot;
class QGroupBox;
class QLabel;
class QMouseEvent;
class QPlainTextEdit;
class QPrinter;
class QSettings;
class QStatusBar;
class QToolButton;
class QWheelEvent;
class TConstantLine;
class TRowSeries;
class TDialogs;

class TFormEinlesen : public TChartWindow {
    Q_OBJECT
public:
    TFormEinlesen(QSettings& iniFile, TDialogs& dialogs, QWidget* parent = nullptr);
    ~TFormEinlesen() override;

    // Reads a measurement file into the chart and leaves follow mode. Throws TUserError
    // naming the file when it cannot be opened or read; the window then keeps everything as
    // it was.
    void LoadFile(const QString& fileName) override;
    // LoadFile, then the window comes to the front (a measurement file just saved).
    void ShowFile(const QString& fileName) override;

    // Following a running test: the recording of the PC grows in the chart row by row.
    // The recorder's news, in the order it gives them.
    void RecordingStarted(const QString& file) override;
    void RowRecorded(const QString& file, qsizetype index, const QString& line) override;
    void RecordingFinished(const QString& file) override;
    // A finished recording now keeps why its test ended: the result block says it when that
    // file is shown.
    void RecordingEndReason(const QString& file, const TTestEnd& end) override;
    // Shows the running (or last) recording and follows it; false when there is none.
    bool StartFollowing() override;
    void StopFollowing();
    bool Following() const override { return FFollow.Following(); }
    QString LiveFile() const { return FFollow.File(); }
    bool LiveRunning() const override { return FFollow.Running(); }

    // Proposed name of the picture save dialog; empty before the first load.
    QString PictureFileName() const override { return FPictureFileName; }
    void SetPictureFileName(const QString& fileName) override { FPictureFileName = fileName; }

    // The chart at its current size as a picture: what the PNG export writes and the
    // clipboard gets. Works hidden and offscreen, before and after a load.
    QImage ChartImage();
    // ChartImage() as PNG file bytes.
    QByteArray ChartPngBytes();
    // Draws the chart at its current size into a PNG file; throws TUserError on failure.
    void SaveChartPng(const QString& fileName) override;
    // Puts the chart at its current size on the clipboard as a picture.
    void CopyChartToClipboard() override;

    // Reads the window's place from section "Chart" (on every activation).
    void FormActivate();
    // Writes the window's place to section "Chart" (once, at program end).
    void FormDestroy() override;

    QCustomPlot* chart() { return Chart; }
    TChartView& view() { return *FView; }
    const TChartModel& model() const { return FModel; }

    // Comparison: further files drawn into the same chart, each in one colour. The result
    // block stays that of the file loaded by LoadFile; the table below the chart lists
    // every file. Throws TUserError for a file that cannot be read (nothing changes then).
    void AddCompareFile(const QString& fileName) override;
    void RemoveCompareFile(int index);
    void ClearCompareFiles() override;
    int CompareFileCount() const { return FModel.CompareCount(); }
    // Test name of a compared file as in the legend and the table.
    QString CompareFileName(int index) const;
    // Text of a cell of the table of compared files (row 0 is the loaded file).
    QString CompareTableText(int row, int column) const;
    // Internal resistance of the loaded stepped-load test (two-step DC method), pack milliohms.
    std::optional<double> Innenwiderstand() const { return FModel.Loaded().Innenwiderstand; }
    const TResistance& resistance() const { return FModel.Loaded().Resistance; }
    bool Normalised() const;

    // Read access for the main window and the tests.
    const TParam& param() const { return FModel.Loaded().Param; }

public:
    const TStatistics& statistics() const { return FModel.Loaded().Stats; }
    const TChartRows& rows() const { return FModel.Loaded().Rows; }
    QString StatusText() const;
    QStringList TitleText() const;
    QStringList FootText() const;
    bool ResultBoxVisible() const { return FView->ResultBoxVisible(); }
    QPoint ResultBoxOffset() const { return FView->ResultBoxOffset(); }
    QPoint ResultBoxCorner() const;
    QSize ResultBoxSize() const;
    QStringList ResultBoxLines() const;
    int XAchseItem() const;
    bool CrosshairEnabled() const { return FCrosshairEnabled; }

    // Series of the chart in the chart's order.
    TRowSeries* Chart_U = nullptr;
    TRowSeries* Chart_I = nullptr;
    TRowSeries* Chart_P = nullptr;
    TRowSeries* Chart_Ah_U = nullptr;
    TConstantLine* Chart_Unenn = nullptr;
    TConstantLine* Chart_Umin = nullptr;
    TRowSeries* Chart_Wh_U = nullptr;
    TRowSeries* Chart_Ri = nullptr; // internal resistance over charge (item "Ri")

    // Controls (public so that tests can press them).
    QGroupBox* XAchseRadioGroup = nullptr;
    QButtonGroup* XAchseButtons = nullptr;
    QToolButton* BitBtn1 = nullptr;
    QPlainTextEdit* Memo = nullptr;
    QStatusBar* StatusBar = nullptr;
    QToolButton* LiveButton = nullptr;         // checkable: follows the running test
    QToolButton* CsvButton = nullptr;          // saves the rows as a CSV table; its menu:
    QAction* CsvInternationalAction = nullptr; // checkable: "," between fields, "." as point
    QAction* XlsxAction = nullptr;             // saves the file as an Excel workbook instead
    QToolButton* PdfButton = nullptr;          // saves the test report as a PDF page (Ctrl+P); its menu:
    QAction* DruckenAction = nullptr;          // prints the test report (Ctrl+Shift+P)
    // Seam for tests: the print dialog; true when the user chose a printer.
    std::function<bool(QPrinter&, QWidget*)> ChoosePrinter;
    QToolButton* VergleichButton = nullptr; // with the menu of the actions below
    QAction* VergleichAddAction = nullptr;
    QAction* VergleichClearAction = nullptr;
    QAction* NormiertAction = nullptr; // checkable
    QAction* StromAction = nullptr;    // checkable
    QAction* LeistungAction = nullptr; // checkable
    TCompareTable* VergleichTable = nullptr;

    // Event handlers.
    void XAchseRadioGroupClick();
    void LiveButtonToggle(bool checked);
    void CsvButtonClick();
    void XlsxActionExecute();
    void PdfButtonClick();
    void DruckenActionExecute();
    void VergleichAddActionExecute();
    void VergleichClearActionExecute();
    void NormiertActionChange();
    void StromActionChange();
    void LeistungActionChange();
    void BitBtn1Click();
    void ChartMouseDown(QMouseEvent* event);
    void ChartMouseMove(QMouseEvent* event);
    void ChartMouseWheel(QWheelEvent* event);
    // Sets the read-out for the row found by the crosshair (-1: none).
    void ChartToolsetDataPointCrosshairToolAfterMouseMove(qsizetype index);

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void ReadIntoChart(const QString& fileName, bool needRows = false);
    void AppendRow(const QString& line);
    void UpdateLiveButton();
    void UpdateCompareTable();
    void CompareFilesChanged();
    void FormCreate();
    void LayoutControls();
    void CreateControls();
    void ConnectControls();
    void SetStatusText(const QString& text);
    QSize ChartSize();

    QSettings& FIniFile;
    TDialogs& FDialogs;

    TChartModel FModel;
    std::unique_ptr<TChartView> FView;
    QCustomPlot* Chart = nullptr; // the view's plot, shown here
    QLabel* FStatusLabel = nullptr;

    bool FCrosshairEnabled = true;
    QString FPictureFileName;

    TLiveFollow FFollow;
};
