#pragma once
// Writing a file as a whole or not at all. The new content goes into a temporary file beside
// the target, is flushed and synced, and replaces the target by a rename; the folder is synced
// afterwards. Every step is checked: QSaveFile::commit() alone can report success although a
// buffered write never reached a full disk.
#include <QByteArray>
#include <QString>
#include <functional>

// The steps of a save, in their order: open the temporary file, write, flush Qt's buffer,
// sync the file to the disk, rename it over the target (commit), sync the folder.
enum class TWriteStep { Open, Write, Flush, SyncFile, Commit, SyncFolder };

// Seam for tests: asked before each step; a non-zero result is taken as the errno with which
// that step fails. Empty: no step is made to fail.
using TWriteFaultHook = std::function<int(TWriteStep step)>;

// Writes `bytes` into `path`, creating it or replacing it as a whole. Throws TUserError with
// a German text naming the file and the reason. On any failure up to the rename an earlier
// file of that name stays byte-identical and no temporary file is left behind; a failure of
// the folder sync after the rename is reported too (the new content is then in place).
void WriteFileAtomically(const QString& path, const QByteArray& bytes);
void WriteFileAtomically(const QString& path, const QByteArray& bytes, const TWriteFaultHook& hook);

// Refuses, with a TUserError in German, to write `output` when it exists and is no regular
// file (a device such as /dev/full, a FIFO, a socket: a rename would replace the device node,
// a write would block) or when it is the file `input` itself, however it is named (another
// path, a symbolic or a hard link: the same device and inode). A missing output, or one that
// is a folder (the writer names that reason), passes. `input` may be empty.
void CheckWriteTarget(const QString& output, const QString& input = QString());

// The German reason for a failed file operation: from the error text that Qt reported (the
// C library's text for an errno, in English or the user's language) or else from `errorNumber`.
// Unknown reasons give a general text with the original one in parentheses.
QString GermanFileErrorReason(const QString& qtErrorText, int errorNumber = 0);
