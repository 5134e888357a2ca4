#include "core/settingsfile.h"
#include "core/errors.h"
#include "core/fileopen.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>

namespace {

// A path that can be neither read nor created ("/dev/null" is no folder): the settings then
// live in memory only, and Save() reports that they cannot be written.
const QString NoCopyPath = QStringLiteral("/dev/null/LT604.ini");

bool ReadBytes(const QString& path, QByteArray& bytes, TOpenResult* result = nullptr)
{
    QFile file;
    const TOpenResult opened = OpenRegularFile(file, path, MaxSettingsFileBytes);
    if (result)
        *result = opened;
    if (opened != TOpenResult::Opened)
        return false;
    bytes = file.read(MaxSettingsFileBytes); // bounded, should the file grow meanwhile
    return file.error() == QFileDevice::NoError;
}

// INI text has no NUL bytes and no control characters besides tab and line ends. An editor's
// UTF-16 or random bytes have them; QSettings would read keys of garbage from them. A file of
// an older program in a one-byte code (an umlaut that is no UTF-8) still counts as text.
bool LooksLikeIniText(const QByteArray& bytes)
{
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 && b != '\t' && b != '\n' && b != '\r')
            return false;
    }
    return true;
}

// A free name beside `path` for the copy of a damaged file: "LT604.ini.defekt", then "…-2".
QString DamagedCopyName(const QString& path)
{
    QString name = path + QStringLiteral(".defekt");
    for (int n = 2; QFileInfo::exists(name) || QFileInfo(name).isSymLink(); ++n)
        name = path + QStringLiteral(".defekt-%1").arg(n);
    return name;
}

bool WriteCopy(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const bool written = file.write(bytes) == bytes.size() && file.flush();
    file.close();
    return written && file.error() == QFileDevice::NoError;
}

// The same setting as QSettings holds it in memory and as it reads it back from its text.
bool SameValue(const QVariant& held, const QVariant& read)
{
    if (held.typeId() == QMetaType::QStringList)
        return held.toStringList() == read.toStringList();
    return held.toString() == read.toString();
}

void CopyKeys(QSettings& from, QSettings& to)
{
    const QStringList keys = from.allKeys();
    for (const QString& key : keys)
        to.setValue(key, from.value(key));
}

} // namespace

TSettingsFile::TSettingsFile(const QString& path)
    : FPath(path), FCopyDir(std::make_unique<QTemporaryDir>(
                       QDir(QDir::tempPath()).filePath(QStringLiteral("lt604-settings-XXXXXX"))))
{
    QByteArray bytes;
    TOpenResult opened = TOpenResult::Missing;
    bool haveFile = ReadBytes(FPath, bytes, &opened);
    const QString shown = QDir::toNativeSeparators(FPath);
    if (!haveFile && opened != TOpenResult::Missing) {
        FProblem = OpenFailureText(opened, FPath, QStringLiteral("Einstellungsdatei"), MaxSettingsFileBytes) +
                   QStringLiteral("\nDas Programm beginnt mit den voreingestellten Werten.");
    } else if (haveFile && !LooksLikeIniText(bytes)) {
        // Kept beside for whoever wants its values back; the settings start afresh and the
        // next save writes a good file in its place.
        QString kept = DamagedCopyName(FPath);
        try {
            WriteFileAtomically(kept, bytes);
            kept = QStringLiteral("Eine Kopie der Datei liegt in %1.").arg(QDir::toNativeSeparators(kept));
        } catch (const TUserError& e) {
            kept = QString::fromUtf8(e.what());
        }
        FProblem = QStringLiteral("Die Einstellungsdatei %1 ist kein lesbarer INI-Text (etwa in UTF-16 gespeichert "
                                  "oder beschädigt) und wird nicht verwendet. %2\n"
                                  "Das Programm beginnt mit den voreingestellten Werten und schreibt beim Beenden "
                                  "eine neue Datei.")
                       .arg(shown, kept);
        haveFile = false;
        bytes.clear();
    }
    if (FCopyDir->isValid()) {
        FCopyPath = FCopyDir->filePath(QStringLiteral("LT604.ini"));
        if (!haveFile || WriteCopy(FCopyPath, bytes)) {
            FSettings = std::make_unique<QSettings>(FCopyPath, QSettings::IniFormat);
            if (FSettings->status() == QSettings::NoError)
                return;
        }
    }
    // No usable copy, or a file QSettings could only partly understand: go on with the keys
    // it did understand on a fresh copy, so that later write failures show in status().
    if (!FSettings && haveFile) {
        // Read only: a QSettings without changes never writes its file. Read from a private
        // copy of the bytes already read, never from the named file a second time.
        QTemporaryDir readDir;
        const QString readPath = readDir.isValid() ? readDir.filePath(QStringLiteral("LT604.ini")) : NoCopyPath;
        WriteCopy(readPath, bytes);
        QSettings original(readPath, QSettings::IniFormat);
        StartFreshCopy(original);
    } else if (!FSettings) {
        QSettings none(NoCopyPath, QSettings::IniFormat);
        StartFreshCopy(none);
    } else {
        if (FProblem.isEmpty())
            FProblem = QStringLiteral("Die Einstellungsdatei %1 ist nicht ganz lesbar; was sich nicht lesen ließ, "
                                      "gilt mit den voreingestellten Werten. Beim Beenden wird eine neue Datei "
                                      "geschrieben.")
                           .arg(shown);
        StartFreshCopy(*FSettings);
    }
}

TSettingsFile::~TSettingsFile()
{
    // The QSettings goes first: it may still write its copy, which the folder then removes.
    FSettings.reset();
    FCopyDir.reset();
}

void TSettingsFile::StartFreshCopy(QSettings& from)
{
    const QString next =
        FCopyDir->isValid() ? FCopyDir->filePath(QStringLiteral("LT604-%1.ini").arg(++FCopyGeneration)) : NoCopyPath;
    auto fresh = std::make_unique<QSettings>(next, QSettings::IniFormat);
    CopyKeys(from, *fresh);
    const QString old = FCopyPath;
    FSettings = std::move(fresh); // the old one (if it is `from`) is gone from here on
    if (!old.isEmpty() && old != NoCopyPath && old != next)
        QFile::remove(old);
    FCopyPath = next;
}

bool TSettingsFile::CopyHolds(const QByteArray& bytes)
{
    const QStringList keys = FSettings->allKeys();
    if (bytes.isEmpty() || !FCopyDir->isValid())
        return keys.isEmpty();
    // Read back from a file of its own: a second QSettings on the copy's own path would share
    // the first one's memory instead of reading the text.
    const QString check = FCopyDir->filePath(QStringLiteral("pruefung-%1.ini").arg(++FCopyGeneration));
    bool same = WriteCopy(check, bytes);
    if (same) {
        QSettings read(check, QSettings::IniFormat);
        QStringList readKeys = read.allKeys();
        QStringList heldKeys = keys;
        readKeys.sort();
        heldKeys.sort();
        same = read.status() == QSettings::NoError && readKeys == heldKeys;
        for (qsizetype k = 0; same && k < heldKeys.size(); ++k)
            same = SameValue(FSettings->value(heldKeys[k]), read.value(heldKeys[k]));
    }
    QFile::remove(check);
    return same;
}

QSettings& TSettingsFile::Settings()
{
    return *FSettings;
}

void TSettingsFile::Save()
{
    const QString shown = QDir::toNativeSeparators(FPath);
    FSettings->sync();
    QByteArray bytes;
    const bool copyExists = QFile::exists(FCopyPath);
    const bool copyRead = copyExists ? ReadBytes(FCopyPath, bytes) : FSettings->allKeys().isEmpty();
    // QSettings can report success although its write never reached a full disk: the copy
    // counts only when it reads back to exactly the settings held in memory.
    if (FSettings->status() != QSettings::NoError || !copyRead || !CopyHolds(bytes)) {
        // Start over on a fresh copy so that the next Save() can succeed once space is back.
        StartFreshCopy(*FSettings);
        const QString folder = FCopyDir->isValid() ? QFileInfo(FCopyDir->path()).absolutePath() : QDir::tempPath();
        throw TUserError(QStringLiteral("Die Einstellungen können nicht in %1 gespeichert werden:\n"
                                        "Ihre Zwischenkopie im temporären Ordner %2 lässt sich nicht schreiben "
                                        "(Datenträger voll oder schreibgeschützt).\n"
                                        "Die bisherige Datei bleibt unverändert.")
                             .arg(shown, QDir::toNativeSeparators(folder)));
    }

    QByteArray current;
    const bool haveFile = ReadBytes(FPath, current);
    if (haveFile ? current == bytes : bytes.isEmpty())
        return; // the file already says exactly this
    try {
        WriteFileAtomically(FPath, bytes, FHook);
    } catch (const TUserError& e) {
        throw TUserError(QStringLiteral("Die Einstellungen können nicht gespeichert werden.\n") +
                         QString::fromUtf8(e.what()));
    }
}
