#pragma once
// "Messwertanzeige": shows the text of the last download and saves it as a ".dat" file, then
// says so (Saved), so that the file can open in the evaluation window. Created hidden;
// non-modal; closing hides it.
#include "core/safefile.h"
#include <QStringList>
#include <QWidget>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class TDialogs;

class TMesswertForm : public QWidget {
    Q_OBJECT
public:
    TMesswertForm(TDialogs& dialogs, const QString& dataDir, QWidget* parent = nullptr);
    void FormCreate();
    void OKButtonClick();
    void CancelButtonClick();

    // Used by the download: replaces the text (the memo is cleared first) and the test name.
    // `inParts`: a long text goes into the memo a part per turn of the event loop, so that the
    // window never stops answering while a full memory's lines are laid out.
    void SetMeasurementText(const QStringList& lines, const QString& testName, bool inParts = false);
    // Whether a recording on the PC agrees with the download (empty: no recording to compare).
    void SetAgreementText(const QString& text);
    QLabel* AbgleichLabel = nullptr;

    // The lines of the memo as the download wrote them.
    const QStringList& Lines() const { return FLines; }

    // Writes the lines into `fileName` as a whole or not at all (WriteFileAtomically): an
    // earlier file of that name stays untouched when anything fails. Throws TUserError with a
    // German text naming the file and the reason.
    static void SaveMeasurementFile(const QString& fileName, const QStringList& lines,
                                    const TWriteFaultHook& hook = {});

    // Seam for tests: failures injected into the steps of the save.
    void SetWriteFaultHook(TWriteFaultHook hook) { FWriteFaultHook = std::move(hook); }

    QPlainTextEdit* MesswertMemo = nullptr;
    QPushButton* OKButton = nullptr;
    QPushButton* CancelButton = nullptr;

    QString FTestName;         // test name of the last download; empty before the first
    QString FSaveDialogFolder; // starting folder of the save dialog (data folder)

    static inline const QString SaveDialogTitle = QStringLiteral("Messwerte in Datei sichern");
    static inline const QString SaveDialogFilter = QStringLiteral("LT604-Messwerte (*.dat);;alle Dateien (*.*)");
    static inline const QString SaveDialogSuffix = QStringLiteral("dat");

signals:
    // A measurement file was saved whole and the window has gone (the evaluation window shows
    // it, the archive enters it).
    void Saved(const QString& fileName);

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void FillFrom(qsizetype from, int generation);
    void PrepareStep(); // one step of making the first show and paint ready
    static constexpr int PreparedSteps = 3;
    int FPrepared = 0;                           // steps done
    static constexpr qsizetype FirstPart = 50;   // lines shown at once
    static constexpr qsizetype FillLines = 10;   // lines added at a time after them (0.25 ms),
    static constexpr qint64 FillStepNs = 600000; // until a step has taken this long (under 1 ms)
    int FFillGeneration = 0;                     // a newer text stops the filling of an older one
    TDialogs& FDialogs;
    QString FDataDir;
    QStringList FLines;
    TWriteFaultHook FWriteFaultHook;
};
