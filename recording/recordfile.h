#pragma once
// The file under a live recording: plain POSIX calls, so that every row reaches the system
// with one write() and nothing waits in a buffer of this process. Behind an interface so
// that tests can make writes fail (full disk, vanished folder) at a chosen moment.
#include <QByteArray>
#include <QString>
#include <memory>

class TRecordFile {
public:
    virtual ~TRecordFile() = default;
    // Writes all bytes or reports why not; after a failure part of the bytes may be in the
    // file (the caller cuts them off with Truncate). `error` gets the system's reason.
    virtual bool Write(const QByteArray& bytes, QString& error) = 0;
    // fdatasync: what was written is on the disk when this returns true.
    virtual bool Sync(QString& error) = 0;
    // Cuts the file to `size` bytes (a torn or half-written tail).
    virtual bool Truncate(qint64 size, QString& error) = 0;
    // Current size in bytes, -1 when it cannot be asked.
    virtual qint64 Size() const = 0;
    // True while `path` still names this open file (not deleted, not replaced).
    virtual bool StillAt(const QString& path) const = 0;
};

class TRecordFiles {
public:
    virtual ~TRecordFiles() = default;
    // A new file; fails when one of that name exists already (never overwrites).
    virtual std::unique_ptr<TRecordFile> Create(const QString& path, QString& error) = 0;
    // An existing file, opened for writing at its end.
    virtual std::unique_ptr<TRecordFile> OpenAppend(const QString& path, QString& error) = 0;
    // The whole content of a file; false when it cannot be read.
    virtual bool ReadAll(const QString& path, QByteArray& bytes, QString& error) = 0;
    // Makes a new directory entry in `folder` survive a power cut.
    virtual bool SyncFolder(const QString& folder, QString& error) = 0;
};

// The real files.
class TPosixRecordFiles : public TRecordFiles {
public:
    std::unique_ptr<TRecordFile> Create(const QString& path, QString& error) override;
    std::unique_ptr<TRecordFile> OpenAppend(const QString& path, QString& error) override;
    bool ReadAll(const QString& path, QByteArray& bytes, QString& error) override;
    bool SyncFolder(const QString& folder, QString& error) override;
};

// A German reason for an errno value of a file operation.
QString FileErrorText(int error);
