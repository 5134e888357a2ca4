#pragma once
// Matching cells into a pack: the user sets S, P and the weight of the internal resistance;
// the window shows the groups, the spread beside its lower bound, and saves the assignment.
#include "archive/archive.h"
#include "matching/packmatch.h"

#include <QDialog>
#include <vector>

class QLabel;
class QPushButton;
class QSlider;
class QSpinBox;
class QTableWidget;
class TDialogs;

class TMatchForm : public QDialog {
    Q_OBJECT
public:
    explicit TMatchForm(TDialogs& dialogs, QWidget* parent = nullptr);
    void SetCells(std::vector<TMatchCell> cells, const TGradeThresholds& thresholds);
    const TMatchResult& result() const { return FResult; }
    const std::vector<TMatchCell>& cells() const { return FCells; }

    QSpinBox* SSpin = nullptr;
    QSpinBox* PSpin = nullptr;
    QSlider* GewichtSlider = nullptr;
    QPushButton* ZuordnenButton = nullptr;
    QPushButton* CsvButton = nullptr;
    QPushButton* PdfButton = nullptr;
    QTableWidget* GruppenTable = nullptr;
    QLabel* ZellenLabel = nullptr;
    QLabel* StreuungLabel = nullptr;
    QLabel* SchrankeLabel = nullptr;

    void ZuordnenButtonClick();
    void CsvButtonClick();
    void PdfButtonClick();

private:
    void ShowResult();
    TDialogs& FDialogs;
    std::vector<TMatchCell> FCells;
    TGradeThresholds FThresholds;
    TMatchResult FResult;
};
