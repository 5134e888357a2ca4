#include "core/safefile.h"
#include "core/errors.h"
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <cerrno>
#include <clocale>
#include <cstring>
#include <fcntl.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct TReason {
    int Errno;
    const char* German; // UTF-8
};

// The reasons a user can act on, in German.
const TReason Reasons[] = {
    {ENOSPC, "Auf dem Datenträger ist kein Speicherplatz mehr frei."},
    {EDQUOT, "Das Speicherkontingent auf dem Datenträger ist erschöpft."},
    {EROFS, "Der Datenträger ist schreibgeschützt (nur lesbar eingebunden)."},
    {ENOTDIR, "Ein Teil des Pfades ist kein Ordner."},
    {EISDIR, "Der Name bezeichnet einen Ordner, keine Datei."},
    {EACCES, "Keine Berechtigung zum Schreiben in diesen Ordner oder in diese Datei."},
    {EPERM, "Keine Berechtigung zum Schreiben in diesen Ordner oder in diese Datei."},
    {EFBIG, "Die Datei ist zu groß."},
    {ENOENT, "Der Ordner existiert nicht."},
    {ENAMETOOLONG, "Der Dateiname ist zu lang."},
    {EIO, "Beim Zugriff auf den Datenträger ist ein Ein-/Ausgabefehler aufgetreten."},
};

// The C library's text for `err` without translation ("No space left on device"), which is
// also what Qt reports for the common errors whatever the language.
QString EnglishErrorText(int err)
{
    const locale_t c = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    if (c == locale_t(nullptr))
        return {};
    QString text = QString::fromLocal8Bit(strerror_l(err, c));
    freelocale(c);
    return text;
}

// The same in the language the process runs in (Qt may pass this one on).
QString LocalErrorText(int err)
{
    return QString::fromLocal8Bit(std::strerror(err));
}

const TReason* ReasonForText(const QString& text)
{
    if (text.isEmpty())
        return nullptr;
    for (const TReason& r : Reasons) {
        const QString english = EnglishErrorText(r.Errno);
        const QString local = LocalErrorText(r.Errno);
        if ((!english.isEmpty() && text.contains(english, Qt::CaseInsensitive)) ||
            (!local.isEmpty() && text.contains(local, Qt::CaseInsensitive)))
            return &r;
    }
    return nullptr;
}

const TReason* ReasonForErrno(int err)
{
    for (const TReason& r : Reasons)
        if (r.Errno == err)
            return &r;
    return nullptr;
}

// Syncs the folder so that the renamed entry survives a power cut. 0 or the errno.
int SyncFolder(const QString& folder)
{
    const QByteArray path = QFile::encodeName(folder);
    const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    int result = 0;
    if (::fsync(fd) != 0)
        result = errno;
    ::close(fd);
    return result;
}

// The reason of a short write that Qt reported without one ("Unknown error"): Qt's write loop
// stops at the first failing write without keeping its errno. One more write of the rest tells.
int ShortWriteErrno(QSaveFile& file, const QByteArray& rest)
{
    const int fd = file.handle();
    if (fd < 0 || rest.isEmpty())
        return 0;
    return ::write(fd, rest.constData(), size_t(qMin<qsizetype>(rest.size(), 4096))) < 0 ? errno : 0;
}

// Drops the temporary file: cancelWriting() makes the next commit() remove it and fail.
void Discard(QSaveFile& file)
{
    if (!file.isOpen())
        return;
    file.cancelWriting();
    file.commit();
}

} // namespace

QString GermanFileErrorReason(const QString& qtErrorText, int errorNumber)
{
    // Qt's own texts of QSaveFile that carry no errno.
    if (qtErrorText.contains(QLatin1String("is not writable")))
        return QString::fromUtf8(ReasonForErrno(EACCES)->German);
    if (qtErrorText.contains(QLatin1String("refers to a directory")))
        return QString::fromUtf8(ReasonForErrno(EISDIR)->German);
    const TReason* reason = ReasonForText(qtErrorText);
    if (!reason)
        reason = ReasonForErrno(errorNumber);
    if (reason)
        return QString::fromUtf8(reason->German);
    QString original = qtErrorText;
    if (original.isEmpty() && errorNumber != 0)
        original = EnglishErrorText(errorNumber);
    if (original.isEmpty())
        original = QStringLiteral("ohne Angabe");
    return QStringLiteral("Das Betriebssystem meldet einen Fehler beim Schreiben (%1).").arg(original);
}

void CheckWriteTarget(const QString& output, const QString& input)
{
    struct stat out {};
    if (::stat(QFile::encodeName(output).constData(), &out) != 0 || S_ISDIR(out.st_mode))
        return;
    const QString shown = QDir::toNativeSeparators(output);
    if (!S_ISREG(out.st_mode))
        throw TUserError(QStringLiteral("\"%1\" ist keine gewöhnliche Datei (sondern ein Gerät, eine benannte Pipe "
                                        "oder ein Socket) und wird nicht ersetzt.")
                             .arg(shown));
    struct stat in {};
    if (!input.isEmpty() && ::stat(QFile::encodeName(input).constData(), &in) == 0 && in.st_dev == out.st_dev &&
        in.st_ino == out.st_ino)
        throw TUserError(QStringLiteral("Die Ausgabedatei \"%1\" ist die Messwertdatei \"%2\" selbst (gleiche Datei "
                                        "unter anderem Namen oder über eine Verknüpfung); sie würde überschrieben.\n"
                                        "Bitte eine andere Ausgabedatei wählen.")
                             .arg(shown, QDir::toNativeSeparators(input)));
}

void WriteFileAtomically(const QString& path, const QByteArray& bytes)
{
    WriteFileAtomically(path, bytes, TWriteFaultHook());
}

void WriteFileAtomically(const QString& path, const QByteArray& bytes, const TWriteFaultHook& hook)
{
    const QString shown = QDir::toNativeSeparators(path);
    const bool existed = QFileInfo::exists(path);
    const auto injected = [&hook](TWriteStep step) { return hook ? hook(step) : 0; };
    const auto fail = [&](const QString& what, const QString& qtText, int err, bool earlierKept) {
        QString text = what.arg(shown, GermanFileErrorReason(qtText, err));
        if (existed && earlierKept)
            text += QStringLiteral("\nDie bisherige Datei dieses Namens bleibt unverändert.");
        throw TUserError(text);
    };
    const QString cannotCreate = QStringLiteral("Die Datei %1 kann nicht angelegt werden:\n%2");
    const QString cannotWrite = QStringLiteral("Die Datei %1 kann nicht geschrieben werden:\n%2");
    const QString cannotSave = QStringLiteral("Die Datei %1 kann nicht gespeichert werden:\n%2");
    CheckWriteTarget(path);

    // Written beside the target and renamed over it; never written in place.
    QSaveFile file(path);
    if (const int err = injected(TWriteStep::Open))
        fail(cannotCreate, EnglishErrorText(err), err, true);
    errno = 0;
    if (!file.open(QIODevice::WriteOnly)) {
        const int err = errno;
        fail(cannotCreate, file.errorString(), err, true);
    }

    if (const int err = injected(TWriteStep::Write)) {
        file.write(bytes.left(bytes.size() / 2)); // broken off half way
        Discard(file);
        fail(cannotWrite, EnglishErrorText(err), err, true);
    }
    errno = 0;
    const qint64 written = file.write(bytes);
    if (written != bytes.size() || file.error() != QFileDevice::NoError) {
        int err = errno;
        if (written >= 0 && written < bytes.size() && file.error() == QFileDevice::NoError)
            err = ShortWriteErrno(file, bytes.mid(written));
        const QString why = file.error() == QFileDevice::NoError ? QString() : file.errorString();
        Discard(file);
        fail(cannotWrite, why, err, true);
    }

    // Small writes stay in Qt's buffer: push them out here, where a failure is reported.
    if (const int err = injected(TWriteStep::Flush)) {
        Discard(file);
        fail(cannotWrite, EnglishErrorText(err), err, true);
    }
    errno = 0;
    if (!file.flush() || file.error() != QFileDevice::NoError) {
        const int err = errno;
        const QString why = file.errorString();
        Discard(file);
        fail(cannotWrite, why, err, true);
    }

    // QSaveFile::commit() syncs too but ignores a failure: sync here, where it is reported.
    if (const int err = injected(TWriteStep::SyncFile)) {
        Discard(file);
        fail(cannotWrite, EnglishErrorText(err), err, true);
    }
    if (::fdatasync(file.handle()) != 0) {
        const int err = errno;
        Discard(file);
        fail(cannotWrite, QString(), err, true);
    }

    if (const int err = injected(TWriteStep::Commit)) {
        Discard(file);
        fail(cannotSave, EnglishErrorText(err), err, true);
    }
    errno = 0;
    if (!file.commit()) {
        const int err = errno;
        fail(cannotSave, file.errorString(), err, true);
    }

    int err = injected(TWriteStep::SyncFolder);
    if (err == 0)
        err = SyncFolder(QFileInfo(path).absolutePath());
    if (err != 0)
        fail(QStringLiteral("Die Datei %1 wurde geschrieben, ihr Eintrag im Ordner ist aber nicht sicher auf dem "
                            "Datenträger:\n%2"),
             EnglishErrorText(err), err, false);
}
