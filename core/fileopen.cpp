/*
 * Opens files for reading and turns each way this can fail into a German text. OpenRegularFile
 * first gets a raw descriptor, then judges type and size on that descriptor, and only then hands
 * it to the QFile. OpenFailureText maps the result to a message, and OpenMeasurementFile joins the
 * two and throws the message as TUserError. ThrowNoMeasurements serves callers that find no rows
 * in a file.
 */
#include "core/fileopen.h"
#include "core/errors.h"
#include "core/safefile.h"
#include <QDir>
#include <QFile>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

TOpenResult OpenRegularFile(QFile& file, const QString& path, qint64 maxBytes, int* err)
{
    if (err)
        *err = 0;
    const QByteArray name = QFile::encodeName(path);
    // O_NOCTTY keeps a terminal device from becoming the controlling terminal of the process, and
    // O_CLOEXEC keeps the descriptor out of programs started later.
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        const int e = errno;
        if (err)
            *err = e;
        switch (e) {
        case ENOENT:
        case ENOTDIR:
            return TOpenResult::Missing;
        // Linux lets a folder be opened read-only, so folders are normally recognised by S_ISDIR
        // below.
        case EISDIR:
            return TOpenResult::Folder;
        case EACCES:
        case EPERM:
            return TOpenResult::NoPermission;
        case ENXIO: // a socket, or a device without its driver
            return TOpenResult::NotRegular;
        default:
            return TOpenResult::Failed;
        }
    }
    struct stat info {};
    TOpenResult result = TOpenResult::Opened;
    // The order matters: the size is compared only once the type is known to be regular. A file of
    // exactly maxBytes still passes.
    if (::fstat(fd, &info) != 0)
        result = TOpenResult::Failed;
    else if (S_ISDIR(info.st_mode))
        result = TOpenResult::Folder;
    else if (!S_ISREG(info.st_mode))
        result = TOpenResult::NotRegular;
    else if (info.st_size > maxBytes)
        result = TOpenResult::TooLarge;
    if (result == TOpenResult::Opened) {
        // Reads of a regular file never wait anyway; the flag only mattered for the open.
        const int flags = ::fcntl(fd, F_GETFL);
        if (flags >= 0)
            ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
        // AutoCloseHandle makes the QFile the owner of the descriptor, so success returns before
        // the close below; every other path has to reach it.
        if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
            result = TOpenResult::Failed;
        else
            return result;
    }
    ::close(fd);
    return result;
}

QString OpenFailureText(TOpenResult result, const QString& path, const QString& what, qint64 maxBytes, int err)
{
    const QString name = QDir::toNativeSeparators(path);
    switch (result) {
    case TOpenResult::Opened:
        return {};
    case TOpenResult::Missing:
        return QStringLiteral("Die %1 \"%2\" wurde nicht gefunden.").arg(what, name);
    case TOpenResult::Folder:
        return QStringLiteral("\"%1\" ist ein Ordner und keine %2.").arg(name, what);
    case TOpenResult::NotRegular:
        return QStringLiteral("\"%1\" ist keine gewöhnliche Datei (sondern ein Gerät, eine benannte Pipe oder ein "
                              "Socket) und wird nicht als %2 gelesen.")
            .arg(name, what);
    case TOpenResult::TooLarge:
        // The shift turns bytes into whole MB: 1 << 30 gives 1024.
        return QStringLiteral("\"%1\" ist zu groß für eine %2 (höchstens %3 MB) und wird nicht gelesen.")
            .arg(name, what)
            .arg(maxBytes >> 20);
    case TOpenResult::NoPermission:
        return QStringLiteral("Die %1 \"%2\" kann nicht geöffnet werden: keine Leserechte.").arg(what, name);
    case TOpenResult::Failed:
        break;
    }
    // One arg call fills all three places, so a "%3" within the path stays plain text.
    return QStringLiteral("Die %1 \"%2\" kann nicht geöffnet werden (%3).")
        .arg(what, name, GermanFileErrorReason(QString(), err));
}

void OpenMeasurementFile(QFile& file, const QString& path)
{
    int err = 0;
    const TOpenResult result = OpenRegularFile(file, path, MaxMeasurementFileBytes, &err);
    if (result != TOpenResult::Opened)
        throw TUserError(OpenFailureText(result, path, QStringLiteral("Messwertdatei"), MaxMeasurementFileBytes, err));
}

void ThrowNoMeasurements(const QString& path)
{
    throw TUserError(QStringLiteral("Die Datei \"%1\" enthält keine Messwerte (leer, keine Messwertdatei des LT604 "
                                    "oder in einer anderen Zeichenkodierung gespeichert).")
                         .arg(QDir::toNativeSeparators(path)));
}
