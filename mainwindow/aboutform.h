#pragma once
// The device information window: a picture, the program's credits and the tester's
// firmware copyright text (fetched through the main window's "Über LT604..." button).
#include <QDialog>
#include <QPixmap>

class QLabel;
class QPlainTextEdit;
class QPushButton;

class TAbout_Form : public QDialog {
    Q_OBJECT
public:
    explicit TAbout_Form(QWidget* parent = nullptr);

    // The tester's texts as the session last read them.
    void SetFirmware(const QString& version, const QString& copyright);
    const QString& FirmwareVersion() const { return FFirmwareVersion; }
    const QString& FirmwareCopyright() const { return FFirmwareCopyright; }

    // Copies the firmware copyright text into the label.
    void FormActivate();
    void ExitButtonClick();

    QLabel* Image1 = nullptr;
    QPlainTextEdit* Memo1 = nullptr;
    QLabel* FirmwareCopyrightLabel = nullptr;
    QPushButton* ExitButton = nullptr;

    // The picture of the window: a stylised battery tester with a cell on its terminals.
    static QPixmap Picture(qreal devicePixelRatio = 1.0);
    static QString CreditsText();

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QString FFirmwareVersion;
    QString FFirmwareCopyright;
};
