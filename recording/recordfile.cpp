/*
 * Implements the recorder's file interfaces on bare file descriptors. TPosixRecordFiles opens a
 * path for creating or appending through OpenWith and hands back a TPosixRecordFile, which owns
 * the descriptor until it is destroyed. Writing, syncing, cutting and the check of the name then
 * work on that descriptor, not on the path. Failures come back as false or a null pointer, with a
 * German reason in `error`; nothing is retried except calls interrupted by a signal.
 */
#include "recording/recordfile.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray NativePath(const QString& path)
{
    return QFile::encodeName(path);
}

// Sole owner of the descriptor: a copy would close the same number twice, perhaps after the system
// had given it to another file.
class TPosixRecordFile : public TRecordFile {
public:
    explicit TPosixRecordFile(int fd) : FFd(fd) {}
    ~TPosixRecordFile() override { ::close(FFd); }
    TPosixRecordFile(const TPosixRecordFile&) = delete;
    TPosixRecordFile& operator=(const TPosixRecordFile&) = delete;

    bool Write(const QByteArray& bytes, QString& error) override
    {
        const char* p = bytes.constData();
        qsizetype left = bytes.size();
        // write() may take only part: of 60 bytes it may accept 40, then the next round offers the
        // remaining 20. Empty input makes no call and succeeds.
        while (left > 0) {
            const ssize_t n = ::write(FFd, p, size_t(left));
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                error = FileErrorText(errno);
                return false;
            }
            // No progress and no errno: counted as a full disk, since going round again could loop
            // forever.
            if (n == 0) {
                error = FileErrorText(ENOSPC);
                return false;
            }
            p += n;
            left -= n;
        }
        return true;
    }

    bool Sync(QString& error) override
    {
        if (::fdatasync(FFd) == 0)
            return true;
        error = FileErrorText(errno);
        return false;
    }

    bool Truncate(qint64 size, QString& error) override
    {
        // O_APPEND puts the next write at the new end by itself.
        if (::ftruncate(FFd, off_t(size)) == 0)
            return true;
        error = FileErrorText(errno);
        return false;
    }

    qint64 Size() const override
    {
        struct stat st {};
        if (::fstat(FFd, &st) != 0)
            return -1;
        return qint64(st.st_size);
    }

    bool StillAt(const QString& path) const override
    {
        struct stat open {};
        struct stat named {};
        if (::fstat(FFd, &open) != 0 || ::stat(NativePath(path).constData(), &named) != 0)
            return false;
        // Device and inode together identify a file. A deleted file fails in stat() above; a new
        // one under the old name has another inode, as the open descriptor keeps the old one in
        // use.
        return open.st_dev == named.st_dev && open.st_ino == named.st_ino;
    }

private:
    int FFd;
};

std::unique_ptr<TRecordFile> OpenWith(const QString& path, int flags, QString& error)
{
    int fd = -1;
    do
        fd = ::open(NativePath(path).constData(), flags | O_CLOEXEC, 0644);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        error = FileErrorText(errno);
        return nullptr;
    }
    return std::make_unique<TPosixRecordFile>(fd);
}

} // namespace

std::unique_ptr<TRecordFile> TPosixRecordFiles::Create(const QString& path, QString& error)
{
    // O_EXCL makes the check for an existing name and the creation one step, so no other program
    // can slip in between.
    return OpenWith(path, O_WRONLY | O_CREAT | O_EXCL | O_APPEND, error);
}

std::unique_ptr<TRecordFile> TPosixRecordFiles::OpenAppend(const QString& path, QString& error)
{
    return OpenWith(path, O_WRONLY | O_APPEND, error);
}

bool TPosixRecordFiles::ReadAll(const QString& path, QByteArray& bytes, QString& error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = file.errorString();
        return false;
    }
    bytes = file.readAll();
    // readAll() also returns what it got before an error, so only error() tells a broken read from
    // a short or empty file.
    if (file.error() != QFileDevice::NoError) {
        error = file.errorString();
        return false;
    }
    return true;
}

bool TPosixRecordFiles::SyncFolder(const QString& folder, QString& error)
{
    const int fd = ::open(NativePath(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        error = FileErrorText(errno);
        return false;
    }
    const bool ok = ::fsync(fd) == 0;
    if (!ok)
        error = FileErrorText(errno);
    ::close(fd);
    return ok;
}

QString FileErrorText(int error)
{
    switch (error) {
    case ENOSPC:
    case EDQUOT:
        return QStringLiteral("Datenträger voll");
    case ENOENT:
    case ENOTDIR:
        return QStringLiteral("Ordner nicht vorhanden");
    case EACCES:
    case EPERM:
    case EROFS:
        return QStringLiteral("keine Schreibberechtigung");
    case EIO:
        return QStringLiteral("Ein-/Ausgabefehler des Datenträgers");
    default:
        return QString::fromLocal8Bit(std::strerror(error));
    }
}
