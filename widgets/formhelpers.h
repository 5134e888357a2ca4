#pragma once
// Small helpers the windows share to build their controls.
#include <QLabel>
#include <QString>
#include <functional>

class QDialog;
class QLineEdit;
class QWidget;

void SetBold(QWidget* w);
QLabel* MakeLabel(QWidget* parent, const QString& text, int x, int y, int w, int h = 21, bool bold = false);
// Accessible name, and the hint as tooltip and accessible description.
void Describe(QWidget* w, const QString& name, const QString& hint = QString());
// A read-only field on the button face, for numbers the program computes or the tester reports.
void MakeReadOnlyField(QLineEdit* e);
// Caption, modality, frame buttons and the windows' common font of a small modal window.
void SetupModalWindow(QDialog* dialog, const QString& caption);
// Screen readers see the program's plain top-level windows (review, evaluation) as windows
// with their captions, as they do dialogs and the main window. Once per process.
void InstallWindowAccessibility();
// Runs `step` once `window` has painted its first frame: queued, so that the frame reaches
// the screen first.
void AfterFirstPaint(QWidget* window, std::function<void()> step);

// A one-line label for texts of any length, such as a device path in a status panel: what
// does not fit is left out in the middle ("Verbunden mit /dev/ser…-if00-port0"). Its text,
// tooltip and accessible name stay whole; it asks for no more room than its minimum width.
class TElidedLabel : public QLabel {
public:
    using QLabel::QLabel;
    // The text as drawn.
    QString ShownText() const;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};
