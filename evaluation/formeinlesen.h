#pragma once
// The evaluation window "Einlesen": one measurement file as discharge curves, the result
// block, the crosshair read-out, the comment foot and the picture export.
#include "evaluation/chartmath.h"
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
class QTableWidget;
class TRowSeries;
class QCPItemStraightLine;
class QCPLayer;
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
class TChartTextElement;
class TConstantLine;
class TDialogs;
class TNiceStepTicker;
class TResultBox;

// Font family of the chart: "Arial Unicode MS" where installed, else a sans-serif font
// with the German characters.
QString ChartFontFamily();

class TFormEinlesen : public QWidget {
    Q_OBJECT
public:
    // What the window is made for: shown to the user, or only drawing its chart into a
    // picture (the command-line export), which needs none of the other controls.
    enum class TUse { Window, PictureOnly };
    TFormEinlesen(QSettings& iniFile, TDialogs& dialogs, QWidget* parent = nullptr, TUse use = TUse::Window);
    ~TFormEinlesen() override;

    // Reads a measurement file into the chart and leaves follow mode. Throws TUserError
    // naming the file when it cannot be opened or read; the window then keeps everything as
    // it was.
    void LoadFile(const QString& fileName);
    // LoadFile, then the window comes to the front (a measurement file just saved).
    void ShowFile(const QString& fileName);

    // Following a running test: the recording of the PC grows in the chart row by row.
    // The recorder's news, in the order it gives them.
    void RecordingStarted(const QString& file);
    void RowRecorded(const QString& file, qsizetype index, const QString& line);
    void RecordingFinished(const QString& file);
    // A finished recording now keeps why its test ended: the result block says it when that
    // file is shown.
    void RecordingEndReason(const QString& file, const TTestEnd& end);
    // Shows the running (or last) recording and follows it; false when there is none.
    bool StartFollowing();
    void StopFollowing();
    bool Following() const { return FFollow.Following(); }
    QString LiveFile() const { return FFollow.File(); }
    bool LiveRunning() const { return FFollow.Running(); }

    // LoadFile in two steps, for a window that has shown no file before: the reading, which
    // needs no window and may run on any thread (it throws as LoadFile does), and the
    // showing of what was read.
    struct TMeasurement {
        TParam Param;
        TChartRows Rows;
        TStatistics Stats;
    };
    static TMeasurement ReadMeasurement(const QString& fileName);
    void LoadMeasurement(const QString& fileName, TMeasurement measurement);

    // Proposed name of the picture save dialog; empty before the first load.
    QString PictureFileName() const { return FPictureFileName; }
    void SetPictureFileName(const QString& fileName) { FPictureFileName = fileName; }

    // The chart at its current size as a picture: what the PNG export writes and the
    // clipboard gets. Works hidden and offscreen, before and after a load.
    QImage ChartImage();
    // ChartImage() as PNG file bytes.
    QByteArray ChartPngBytes();
    // Draws the chart at its current size into a PNG file; throws TUserError on failure.
    void SaveChartPng(const QString& fileName);
    // Puts the chart at its current size on the clipboard as a picture.
    void CopyChartToClipboard();

    // Reads the window's place from section "Chart" (on every activation).
    void FormActivate();
    // Writes the window's place to section "Chart" (once, at program end).
    void FormDestroy();

    QCustomPlot* chart() { return Chart; }

    // Comparison: further files drawn into the same chart, each in one colour. The result
    // block stays that of the file loaded by LoadFile; the table below the chart lists
    // every file. Throws TUserError for a file that cannot be read (nothing changes then).
    void AddCompareFile(const QString& fileName);
    void RemoveCompareFile(int index);
    void ClearCompareFiles();
    int CompareFileCount() const { return int(FCompare.size()); }
    // Test name of a compared file as in the legend and the table.
    QString CompareFileName(int index) const;
    // Text of a cell of the table of compared files (row 0 is the loaded file).
    QString CompareTableText(int row, int column) const;
    // Internal resistance of the loaded stepped-load test (two-step DC method), pack milliohms.
    std::optional<double> Innenwiderstand() const { return FInnenwiderstand; }
    const TResistance& resistance() const { return FResistance; }
    bool Normalised() const;

    // Read access for the main window and the tests.
    const TParam& param() const { return Param; }

signals:
    // A measurement file was read into the chart (the archive enters it).
    void FileLoaded(const QString& fileName);

public:
    const TStatistics& statistics() const { return FStats; }
    const TChartRows& rows() const { return FRows; }
    QString StatusText() const;
    QStringList TitleText() const;
    QStringList FootText() const;
    bool ResultBoxVisible() const { return FResultBoxVisible; }
    QPoint ResultBoxOffset() const { return {FResultBoxX, FResultBoxY}; }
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
    QTableWidget* VergleichTable = nullptr;

    // Event handlers.
    void XAchseRadioGroupClick();
    void LiveButtonToggle(bool checked);
    void CsvButtonClick();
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
    struct TCompareFile {
        QString Path;
        QString Name;
        TParam Param;
        TStatistics Stats;
        TChartRows Rows;
        bool SortedT = true, SortedC = true, SortedE = true;
        std::optional<double> Innenwiderstand;
        QColor Colour;
        TRowSeries* U = nullptr;
        TRowSeries* I = nullptr;
        TRowSeries* P = nullptr;
    };
    void SetSeriesSources();
    void ReadIntoChart(const QString& fileName, bool needRows = false);
    void AppendRow(const QString& line);
    void UpdateLiveButton();
    void UpdateCompareTable();
    int CompareTableHeight() const;
    QString FirstFileName() const;
    // Names of the loaded file and the compared files, told apart where their test names agree.
    QStringList FileNames() const;
    void UpdateTitle();
    void FormCreate();
    void ReadChartData(TLineReader& file, TParam& param, const QString& needRowsOf = QString());
    void ApplyChartData(const TParam& param, TChartRows rows, const TStatistics& stats);
    void ShowLoadedFile(const QString& fileName);
    void SetupAxes();
    void ApplyExtent(double xMin, double xMax, double yMin, double yMax);
    void UpdateLegend();
    void UpdateResultBox();
    void SetFoot(const QStringList& lines);
    void LayoutControls();
    void CreateControls();
    void ConnectControls();
    void SetStatusText(const QString& text);
    // Row nearest to the pixel column within 4 pixels over the shown series, or -1;
    // `keyOut` receives the x value of the point found.
    qsizetype FindCrosshairRow(double pixelX, double* keyOut) const;
    template <typename F> void WithoutCrosshair(F&& paint);

    QSettings& FIniFile;
    TDialogs& FDialogs;

    QCustomPlot* Chart = nullptr;
    QLabel* FStatusLabel = nullptr;
    TChartTextElement* FTitle = nullptr;
    TChartTextElement* FFoot = nullptr;
    TResultBox* FResultBox = nullptr;
    QCPLayer* FCrosshairLayer = nullptr;
    QCPItemStraightLine* FCrosshairLine = nullptr;
    QSharedPointer<TNiceStepTicker> FXTicker;
    QSharedPointer<TNiceStepTicker> FYTicker;

    TParam Param;
    TStatistics FStats;
    TChartRows FRows;
    TResistance FResistance;
    std::optional<double> FInnenwiderstand;
    TTestEndReason FEndReason = TTestEndReason::Unknown; // as the loaded file keeps it
    QString FLoadedFile;
    std::vector<std::unique_ptr<TCompareFile>> FCompare;
    int FNextColour = 0;
    bool FSortedT = true, FSortedC = true, FSortedE = true;
    double FFullXMin = 0, FFullXMax = 3600; // extent last set by SetupAxes (zoom limit)

    bool FResultBoxVisible = true;
    int FResultBoxX = 5;
    int FResultBoxY = -200;
    bool FCrosshairEnabled = true;
    QString FPictureFileName;

    TLiveFollow FFollow;
};
