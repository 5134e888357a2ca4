#pragma once
// The evaluation window "Einlesen": one measurement file as discharge curves, the result
// block, the crosshair read-out, the comment foot and the picture export.
#include "evaluation/chartmath.h"
#include "files/datfile.h"

#include <QSharedPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

class QButtonGroup;
class QCPGraph;
class QCPItemStraightLine;
class QCPLayer;
class QCustomPlot;
class QGroupBox;
class QLabel;
class QMouseEvent;
class QPlainTextEdit;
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
    TFormEinlesen(QSettings& iniFile, TDialogs& dialogs, QWidget* parent = nullptr);
    ~TFormEinlesen() override;

    // Reads a measurement file into the chart. Throws TUserError naming the file when it
    // cannot be opened or read; the window then keeps everything as it was.
    void LoadFile(const QString& fileName);

    // Proposed name of the picture save dialog; empty before the first load.
    QString PictureFileName() const { return FPictureFileName; }
    void SetPictureFileName(const QString& fileName) { FPictureFileName = fileName; }

    // Draws the chart at its current size into a PNG file; throws TUserError on failure.
    void SaveChartPng(const QString& fileName);
    // Puts the chart at its current size on the clipboard as a picture.
    void CopyChartToClipboard();

    // Reads the window's place from section "Chart" (on every activation).
    void FormActivate();
    // Writes the window's place to section "Chart" (once, at program end).
    void FormDestroy();

    QCustomPlot* chart() { return Chart; }

    // Read access for the main window and the tests.
    const TParam& param() const { return Param; }
    const TStatistics& statistics() const { return FStats; }
    const TChartRows& rows() const { return FRows; }
    QString StatusText() const;
    QStringList TitleText() const;
    QStringList FootText() const;
    bool ResultBoxVisible() const { return FResultBoxVisible; }
    QPoint ResultBoxOffset() const { return {FResultBoxX, FResultBoxY}; }
    QPoint ResultBoxCorner() const;
    int XAchseItem() const;
    bool CrosshairEnabled() const { return FCrosshairEnabled; }

    // Series of the chart in the chart's order.
    QCPGraph* Chart_U = nullptr;
    QCPGraph* Chart_I = nullptr;
    QCPGraph* Chart_P = nullptr;
    QCPGraph* Chart_Ah_U = nullptr;
    TConstantLine* Chart_Unenn = nullptr;
    TConstantLine* Chart_Umin = nullptr;
    QCPGraph* Chart_Wh_U = nullptr;

    // Controls (public so that tests can press them).
    QGroupBox* XAchseRadioGroup = nullptr;
    QButtonGroup* XAchseButtons = nullptr;
    QToolButton* BitBtn1 = nullptr;
    QPlainTextEdit* Memo = nullptr;
    QStatusBar* StatusBar = nullptr;

    // Event handlers.
    void XAchseRadioGroupClick();
    void BitBtn1Click();
    void ChartMouseDown(QMouseEvent* event);
    void ChartMouseMove(QMouseEvent* event);
    void ChartMouseWheel(QWheelEvent* event);
    // Sets the read-out for the row found by the crosshair (-1: none).
    void ChartToolsetDataPointCrosshairToolAfterMouseMove(qsizetype index);

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void FormCreate();
    void ReadChartData(TLineReader& file, TParam& param);
    void SetupAxes();
    void ApplyExtent(double xMin, double xMax, double yMin, double yMax);
    void UpdateLegend();
    void UpdateResultBox();
    void SetFoot(const QStringList& lines);
    void LayoutControls();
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
    bool FSortedT = true, FSortedC = true, FSortedE = true;
    double FFullXMin = 0, FFullXMax = 3600; // extent last set by SetupAxes (zoom limit)

    bool FResultBoxVisible = true;
    int FResultBoxX = 5;
    int FResultBoxY = -200;
    bool FCrosshairEnabled = true;
    QString FPictureFileName;
};
