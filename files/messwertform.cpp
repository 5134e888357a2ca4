#include "files/messwertform.h"
#include "core/errors.h"
#include "device/downloadtext.h"
#include "widgets/dialogs.h"
#include <QCloseEvent>
#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFontDatabase>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <algorithm>

TMesswertForm::TMesswertForm(TDialogs& dialogs, const QString& dataDir, QWidget* parent)
    : QWidget(parent, Qt::Window), FDialogs(dialogs), FDataDir(dataDir)
{
    setWindowTitle(QStringLiteral("Messwertanzeige"));
    setFixedSize(473, 545);

    MesswertMemo = new QPlainTextEdit(this);
    MesswertMemo->setGeometry(0, 0, 470, 482);
    MesswertMemo->setReadOnly(true);
    MesswertMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    MesswertMemo->setLineWrapMode(QPlainTextEdit::NoWrap);
    MesswertMemo->setUndoRedoEnabled(false);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    MesswertMemo->setFont(mono);
    MesswertMemo->setTabStopDistance(QFontMetricsF(mono).horizontalAdvance(QLatin1Char(' ')) * 8);
    MesswertMemo->setAccessibleName(QStringLiteral("Messwerte"));

    AbgleichLabel = new QLabel(this);
    AbgleichLabel->setGeometry(4, 462, 466, 22);
    AbgleichLabel->setWordWrap(true);
    AbgleichLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    AbgleichLabel->setAccessibleDescription(
        QStringLiteral("Abgleich der Aufzeichnung am PC mit dem Speicher des LT604"));
    AbgleichLabel->hide();

    // The icons come with the first show (see there).
    OKButton = new QPushButton(QStringLiteral("Speichern"), this);
    OKButton->setGeometry(312, 488, 115, 48);
    OKButton->setIconSize(QSize(24, 24));
    OKButton->setDefault(true);

    CancelButton = new QPushButton(QStringLiteral("Abbruch"), this);
    CancelButton->setGeometry(48, 488, 115, 48);
    CancelButton->setIconSize(QSize(24, 24));

    ConnectGuarded(OKButton, &QPushButton::clicked, this, FDialogs, &TMesswertForm::OKButtonClick);
    ConnectGuarded(CancelButton, &QPushButton::clicked, this, FDialogs, &TMesswertForm::CancelButtonClick);

    FormCreate();
    // What the window's first show and paint need the first time (the style's icons through
    // the icon theme, their pictures decoded, the style's and the font's caches: together some
    // fifteen milliseconds) is made ready in short steps once the program is idle after building
    // its windows: not while it starts, and not when the window opens after a download.
    QTimer::singleShot(0, this, [this] { PrepareStep(); });
}

void TMesswertForm::PrepareStep()
{
    switch (FPrepared++) {
    case 0: // the style's icons: an icon theme lookup
        OKButton->setIcon(style()->standardIcon(QStyle::SP_DialogSaveButton));
        CancelButton->setIcon(style()->standardIcon(QStyle::SP_DialogCancelButton));
        break;
    case 1: // their pictures decoded (the first decoded picture loads Qt's image format plugins)
        for (const QPushButton* button : {OKButton, CancelButton})
            button->icon().pixmap(button->iconSize(), devicePixelRatioF());
        break;
    case 2: {
        // The window drawn once where nobody sees it, and the characters of a download in the
        // text's font: the style's pictures of the buttons and the font's glyphs are then ready.
        QImage scratch(size() * devicePixelRatioF(), QImage::Format_ARGB32_Premultiplied);
        scratch.setDevicePixelRatio(devicePixelRatioF());
        render(&scratch);
        QPainter glyphs(&scratch);
        glyphs.setFont(MesswertMemo->font());
        glyphs.drawText(QPointF(0, 20), QStringLiteral("0123456789.,;:=-+%()/ ABCDEFGHIJKLMNOPQRSTUVWXYZ "
                                                       "abcdefghijklmnopqrstuvwxyz ÄÖÜäöüß"));
        break;
    }
    default:
        return;
    }
    if (FPrepared < PreparedSteps)
        QTimer::singleShot(0, this, [this] { PrepareStep(); });
}

void TMesswertForm::showEvent(QShowEvent* event)
{
    while (FPrepared < PreparedSteps) // shown before the program was idle
        PrepareStep();
    QWidget::showEvent(event);
}

void TMesswertForm::FormCreate()
{
    // The main window has made the data folder by now.
    FSaveDialogFolder = FDataDir;
}

void TMesswertForm::SetAgreementText(const QString& text)
{
    AbgleichLabel->setText(text);
    AbgleichLabel->setToolTip(text);
    AbgleichLabel->setVisible(!text.isEmpty());
    // A long note wraps: the label grows upwards by its lines and the text above gives way.
    constexpr int Bottom = 484, Width = 466, Line = 22;
    const int height = text.isEmpty() ? 0 : std::clamp(AbgleichLabel->heightForWidth(Width), Line, 5 * Line);
    AbgleichLabel->setGeometry(4, Bottom - height, Width, height);
    MesswertMemo->setFixedHeight(text.isEmpty() ? 482 : Bottom - height - 2);
}

void TMesswertForm::SetMeasurementText(const QStringList& lines, const QString& testName, bool inParts)
{
    FLines = lines;
    FTestName = testName;
    ++FFillGeneration;
    MesswertMemo->clear();
    if (!inParts || lines.size() <= FirstPart) {
        MesswertMemo->setPlainText(lines.join(QLatin1Char('\n')));
        return;
    }
    // The visible rows at once, the rest in steps while the window answers meanwhile: the text
    // lays out each line as it comes (some 25 microseconds each), so that a step stays under a
    // millisecond (a step of a millisecond made the desktop's pings wait up to 1.8 ms).
    MesswertMemo->setPlainText(lines.mid(0, FirstPart).join(QLatin1Char('\n')));
    FillFrom(FirstPart, FFillGeneration);
}

void TMesswertForm::FillFrom(qsizetype from, int generation)
{
    // A timer rather than a posted call: the window's own events (the desktop's pings, keys,
    // paints) come in between the steps.
    QTimer::singleShot(1, this, [this, from, generation] {
        if (generation != FFillGeneration)
            return;
        QElapsedTimer spent;
        spent.start();
        qsizetype at = from;
        while (at < FLines.size() && spent.nsecsElapsed() < FillStepNs) {
            MesswertMemo->appendPlainText(FLines.mid(at, FillLines).join(QLatin1Char('\n')));
            at += FillLines;
        }
        if (at < FLines.size())
            FillFrom(at, generation);
    });
}

void TMesswertForm::SaveMeasurementFile(const QString& fileName, const QStringList& lines, const TWriteFaultHook& hook)
{
    WriteFileAtomically(fileName, MeasurementFileBytes(lines), hook);
}

void TMesswertForm::OKButtonClick()
{
    const QString folder = FSaveDialogFolder.isEmpty() ? FDataDir : FSaveDialogFolder;
    // With its suffix: a test name with a "." would otherwise make the dialog take the end of
    // the name for an extension, and the file would miss ".dat" and the open dialog's filter.
    const QString proposal = QDir(folder).filePath(ProposedDatFileName(QDate::currentDate(), FTestName));
    const QString chosen = FDialogs.saveFileName(this, SaveDialogTitle, proposal, SaveDialogFilter, SaveDialogSuffix);
    if (chosen.isEmpty()) {
        hide();
        return;
    }
    // A name typed with a "." and without ".dat" gets it here; the dialog asked about the name
    // without it, so an existing file of the full name needs its own question.
    const QString fileName = WithDatSuffix(chosen);
    if (fileName != chosen && QFileInfo::exists(fileName) &&
        !FDialogs.ask(this, QStringLiteral("Die Datei %1 gibt es bereits.\r\nSoll sie ersetzt werden?")
                                .arg(QDir::toNativeSeparators(fileName))))
        return; // nothing written; the window stays open with its text
    // A failure here leaves the window open with its text; the guard shows the message.
    SaveMeasurementFile(fileName, FLines, FWriteFaultHook);
    // The measurement is safe now; the window goes even if the evaluation cannot load it.
    hide();
    emit Saved(fileName);
}

void TMesswertForm::CancelButtonClick()
{
    hide();
}

void TMesswertForm::closeEvent(QCloseEvent* event)
{
    // The window lives until the program ends; its close box only hides it.
    hide();
    event->accept();
}

void TMesswertForm::keyPressEvent(QKeyEvent* event)
{
    // Esc closes the window as its close box does.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    // "Speichern" is the window's default button.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && event->modifiers() == Qt::NoModifier) {
        OKButton->click();
        return;
    }
    QWidget::keyPressEvent(event);
}
