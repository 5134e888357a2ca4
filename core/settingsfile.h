#pragma once
// The settings file ("LT604.ini") behind a QSettings that never writes it by itself.
//
// QSettings writes its INI file on sync() and on destruction, in place of the old one, and
// on a nearly full disk it can leave the file empty. Here the QSettings works on a private
// copy in a temporary folder (QDir::tempPath()); the real file is only ever replaced by
// Save(), as a whole, through WriteFileAtomically. Format and keys are QSettings' INI form,
// exactly as before.
//
// The program's shell (app/shell.cpp) owns the one file: the windows read and write their
// keys through Settings(), and the shell calls Save() once at the end, after every window
// has written its keys, with the default error report (a German message) on failure. A main
// window made on its own (tests) owns and saves its file the same way.
//
// Save() may be called at any time and as often as wanted; the destructor never writes
// the real file (a failure there could not be reported).
#include "core/safefile.h"
#include <QByteArray>
#include <QString>
#include <memory>

class QSettings;
class QTemporaryDir;

class TSettingsFile {
public:
    // Reads `path` if it exists (a missing or unreadable file gives the defaults).
    explicit TSettingsFile(const QString& path);
    ~TSettingsFile();
    TSettingsFile(const TSettingsFile&) = delete;
    TSettingsFile& operator=(const TSettingsFile&) = delete;

    // The settings to read and write; valid as long as this object lives.
    QSettings& Settings();

    // Writes the settings into the real file as a whole, or not at all: throws TUserError with
    // a German text naming the file and the reason, and an earlier file stays byte-identical.
    // Nothing is written when the file already holds exactly these bytes.
    void Save();

    // The real file.
    QString FileName() const { return FPath; }

    // What was wrong with the file as it was read (not a regular file, too large, no INI
    // text), in German; empty when it was fine or missing.
    QString Problem() const { return FProblem; }

    // Seam for tests: failures injected into the steps of the write (see WriteFileAtomically).
    void SetWriteFaultHook(TWriteFaultHook hook) { FHook = std::move(hook); }

private:
    void StartFreshCopy(QSettings& from);
    bool CopyHolds(const QByteArray& bytes);

    QString FPath;
    QString FProblem;
    std::unique_ptr<QTemporaryDir> FCopyDir;
    QString FCopyPath;
    std::unique_ptr<QSettings> FSettings;
    TWriteFaultHook FHook;
    int FCopyGeneration = 0;
};
