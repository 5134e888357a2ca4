#include "files/messwertform.h"
#include "app/dialogs.h"
#include "core/errors.h"
#include "device/downloadtext.h"
#include "evaluation/formeinlesen.h"
#include <QCloseEvent>
#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QStyle>
#include <fcntl.h>
#include <unistd.h>

namespace {
// After the rename the new directory entry is only safe once the folder itself is synced.
void SyncFolder(const QString& folder)
{
    const QByteArray path = QFile::encodeName(folder);
    const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return; // best effort: the file itself is complete and synced
    ::fsync(fd);
    ::close(fd);
}
} // namespace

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

    OKButton = new QPushButton(style()->standardIcon(QStyle::SP_DialogSaveButton), QStringLiteral("Speichern"), this);
    OKButton->setGeometry(312, 488, 115, 48);
    OKButton->setIconSize(QSize(24, 24));
    OKButton->setDefault(true);

    CancelButton =
        new QPushButton(style()->standardIcon(QStyle::SP_DialogCancelButton), QStringLiteral("Abbruch"), this);
    CancelButton->setGeometry(48, 488, 115, 48);
    CancelButton->setIconSize(QSize(24, 24));

    ConnectGuarded(OKButton, &QPushButton::clicked, this, FDialogs, &TMesswertForm::OKButtonClick);
    ConnectGuarded(CancelButton, &QPushButton::clicked, this, FDialogs, &TMesswertForm::CancelButtonClick);

    FormCreate();
}

void TMesswertForm::FormCreate()
{
    // The main window has made the data folder by now.
    FSaveDialogFolder = FDataDir;
}

void TMesswertForm::SetMeasurementText(const QStringList& lines, const QString& testName)
{
    FLines = lines;
    FTestName = testName;
    MesswertMemo->clear();
    MesswertMemo->setPlainText(lines.join(QLatin1Char('\n')));
}

void TMesswertForm::SaveMeasurementFile(const QString& fileName, const QStringList& lines)
{
    const QString shown = QDir::toNativeSeparators(fileName);
    const QByteArray bytes = MeasurementFileBytes(lines);
    // Written beside the target and renamed over it on commit: an earlier file of that name
    // stays whole until the new one is complete. No direct-write fallback.
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        throw TUserError(QStringLiteral("Die Datei %1 kann nicht angelegt werden:\n%2").arg(shown, file.errorString()));
    if (file.write(bytes) != bytes.size()) {
        const QString why = file.errorString();
        file.cancelWriting();
        throw TUserError(QStringLiteral("Die Datei %1 kann nicht geschrieben werden:\n%2").arg(shown, why));
    }
    if (!file.commit())
        throw TUserError(
            QStringLiteral("Die Datei %1 kann nicht gespeichert werden:\n%2").arg(shown, file.errorString()));
    SyncFolder(QFileInfo(fileName).absolutePath());
}

void TMesswertForm::OKButtonClick()
{
    const QString folder = FSaveDialogFolder.isEmpty() ? FDataDir : FSaveDialogFolder;
    const QString proposal = QDir(folder).filePath(ProposedFileName(QDate::currentDate(), FTestName));
    const QString fileName = FDialogs.saveFileName(this, SaveDialogTitle, proposal, SaveDialogFilter, SaveDialogSuffix);
    if (fileName.isEmpty()) {
        hide();
        return;
    }
    // A failure here leaves the window open with its text; the guard shows the message.
    SaveMeasurementFile(fileName, FLines);
    // The measurement is safe now; the window goes even if the evaluation cannot load it.
    hide();
    if (FEinlesen) {
        FEinlesen->LoadFile(fileName);
        FEinlesen->show();
        FEinlesen->raise();
        FEinlesen->activateWindow();
    }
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
    // "Speichern" is the window's default button.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && event->modifiers() == Qt::NoModifier) {
        OKButton->click();
        return;
    }
    QWidget::keyPressEvent(event);
}
