#pragma once
// A small tmpfs mounted in a private folder, for saves onto a (nearly) full or read-only disk.
// Mounting needs the privilege to mount (root); without it `mounted` stays false and `why`
// says why, so the test can skip just that case. Unmounted on destruction, always.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <cerrno>
#include <cstring>
#include <sys/mount.h>
#include <sys/statvfs.h>

class TTmpfs {
public:
    explicit TTmpfs(int sizeKb)
    {
        if (!FDir.isValid()) {
            why = QStringLiteral("no temporary folder");
            return;
        }
        const QByteArray options = "size=" + QByteArray::number(sizeKb) + "k";
        if (::mount("tmpfs", QFile::encodeName(FDir.path()).constData(), "tmpfs", 0, options.constData()) != 0) {
            why = QStringLiteral("cannot mount a tmpfs here (%1); run as root to test a full disk")
                      .arg(QString::fromLocal8Bit(std::strerror(errno)));
            return;
        }
        mounted = true;
    }
    ~TTmpfs()
    {
        if (mounted && ::umount(QFile::encodeName(FDir.path()).constData()) != 0)
            ::umount2(QFile::encodeName(FDir.path()).constData(), MNT_DETACH);
    }
    TTmpfs(const TTmpfs&) = delete;
    TTmpfs& operator=(const TTmpfs&) = delete;

    QString path() const { return FDir.path(); }
    QString filePath(const QString& name) const { return QDir(FDir.path()).filePath(name); }

    // Bytes still free for an unprivileged writer... and for root (tmpfs keeps no reserve).
    qint64 freeBytes() const
    {
        struct statvfs s {};
        if (::statvfs(QFile::encodeName(FDir.path()).constData(), &s) != 0)
            return -1;
        return qint64(s.f_bavail) * qint64(s.f_frsize);
    }

    // Fills the disk with a file "fuellung" until exactly `freeKb` remain. False if not possible.
    bool leaveFree(int freeKb)
    {
        const qint64 fill = freeBytes() - qint64(freeKb) * 1024;
        if (fill < 0)
            return false;
        QFile filler(filePath(QStringLiteral("fuellung")));
        if (!filler.open(QIODevice::WriteOnly))
            return false;
        const QByteArray block(4096, 'f');
        for (qint64 left = fill; left > 0; left -= block.size())
            if (filler.write(block.constData(), qMin<qint64>(left, block.size())) < 0)
                return false;
        if (!filler.flush())
            return false;
        filler.close();
        return freeBytes() == qint64(freeKb) * 1024;
    }

    // Makes the file system read-only.
    bool remountReadOnly()
    {
        return ::mount("tmpfs", QFile::encodeName(FDir.path()).constData(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) ==
               0;
    }

    bool mounted = false;
    QString why;

private:
    QTemporaryDir FDir;
};
