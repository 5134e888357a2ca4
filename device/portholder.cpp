#include "device/portholder.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool Alive(qint64 pid)
{
    return pid > 0 && (::kill(pid_t(pid), 0) == 0 || errno == EPERM);
}

QString ProcessName(const QString& procFolder, qint64 pid)
{
    QFile comm(QStringLiteral("%1/%2/comm").arg(procFolder).arg(pid));
    if (!comm.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLocal8Bit(comm.read(256)).trimmed();
}

// The process id a lock file keeps: decimal text on its first line (QLockFile and the UUCP
// form with leading blanks alike), or four bytes of a binary int (old Kermit style).
qint64 LockPid(const QString& path, QString& program)
{
    QFile file(path);
    QFileInfo info(path);
    if (!info.isFile() || info.size() > 4096 || !file.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray bytes = file.readAll();
    const QList<QByteArray> lines = bytes.split('\n');
    bool ok = false;
    const qint64 pid = lines.value(0).trimmed().toLongLong(&ok);
    if (ok) {
        program = QString::fromLocal8Bit(lines.value(1).trimmed());
        return pid;
    }
    if (bytes.size() == 4) {
        qint32 binary = 0;
        std::memcpy(&binary, bytes.constData(), 4);
        return binary;
    }
    return 0;
}

QString DeviceOf(const QString& device)
{
    const QString canonical = QFileInfo(device).canonicalFilePath();
    return canonical.isEmpty() ? device : canonical;
}

} // namespace

QStringList PortLockFolders()
{
    return {QStringLiteral("/var/lock"),        QStringLiteral("/run/lock"),       QStringLiteral("/etc/locks"),
            QStringLiteral("/var/spool/locks"), QStringLiteral("/var/spool/uucp"), QDir::tempPath()};
}

QStringList PortLockNames(const QString& device)
{
    QStringList names;
    for (const QString& path : {device, DeviceOf(device)}) {
        QString whole = path;
        names << QStringLiteral("LCK..") + QFileInfo(path).fileName();
        names << QStringLiteral("LCK..") + whole.replace(QLatin1Char('/'), QLatin1Char('_'));
        if (path.startsWith(QLatin1String("/dev/")))
            names << QStringLiteral("LCK..") + path.mid(5).replace(QLatin1Char('/'), QLatin1Char('_'));
    }
    names.removeDuplicates();
    return names;
}

std::optional<TPortHolder> FindPortHolder(const QString& device, const QStringList& lockFolders,
                                          const QString& procFolder)
{
    const QStringList names = PortLockNames(device);
    for (const QString& folder : lockFolders) {
        for (const QString& name : names) {
            QString lockProgram;
            const qint64 pid = LockPid(QDir(folder).filePath(name), lockProgram);
            // A lock left behind by a program that ended, or this program's own: QSerialPort keeps
            // the lock of a failed open until the port is opened again. Another port of this
            // program that holds the device shows up among its open files below.
            if (!Alive(pid) || pid == ::getpid())
                continue;
            TPortHolder holder{pid, ProcessName(procFolder, pid)};
            if (holder.Program.isEmpty())
                holder.Program = lockProgram;
            return holder;
        }
    }
    // No lock file: the processes with the device open, as far as this user may see them.
    struct stat target = {};
    if (::stat(QFile::encodeName(device).constData(), &target) != 0 || !S_ISCHR(target.st_mode))
        return std::nullopt;
    const QStringList processes = QDir(procFolder).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : processes) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (!number)
            continue;
        const QDir fds(QStringLiteral("%1/%2/fd").arg(procFolder, entry));
        for (const QString& fd : fds.entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot)) {
            struct stat st = {};
            if (::stat(QFile::encodeName(fds.filePath(fd)).constData(), &st) == 0 && S_ISCHR(st.st_mode) &&
                st.st_rdev == target.st_rdev)
                return TPortHolder{pid, ProcessName(procFolder, pid)};
        }
    }
    return std::nullopt;
}
