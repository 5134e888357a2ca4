// Saving as a whole or not at all: the atomic writer and the settings file, on a full disk,
// a read-only disk and with a failure injected into each step of a save.
#include "core/errors.h"
#include "core/safefile.h"
#include "core/settingsfile.h"
#include "tests/support/tmpfs.h"
#include <QScopeGuard>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

// Lets a step be a column of the test tables (addColumn and QFETCH pass it through QVariant). The
// macro has to stand at global scope, outside the unnamed namespace below.
Q_DECLARE_METATYPE(TWriteStep)

namespace {

// A file that cannot be opened gives a marker text instead of an empty array, so that a missing
// file is not mistaken for an empty one; writesAndReplacesWholly relies on this when it expects an
// empty file.
QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArrayLiteral("<unreadable>");
    return f.readAll();
}

// Lays down the earlier files by plain QFile, independent of the writer under test. QFile buffers,
// so write() alone can report success on a full disk; the flush brings the error out.
bool WriteAll(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size() && f.flush();
}

// Text bytes of the given size that look like a measurement file.
QByteArray Content(int size, char fill)
{
    QByteArray bytes;
    // The template line has 33 bytes, and its zeros are replaced by the fill digit, so texts with
    // different digits can be told apart. For 3000 bytes, 91 lines (3003 bytes) are joined and the
    // last one is cut short.
    while (bytes.size() < size)
        bytes += QByteArray("0\t1.200\t0.500\t0.600\t0.000\t0.000\r\n").replace('0', fill);
    bytes.truncate(size);
    return bytes;
}

// What the settings file leaves in the temporary folder (its private copies).
QStringList Copies(const QString& folder)
{
    // The name filter is needed because the tests' own QTemporaryDir folders are created in the
    // same temporary folder; without it they would count as leftovers.
    return QDir(folder).entryList({QStringLiteral("lt604*")}, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

QStringList Entries(const QString& folder)
{
    // Hidden entries are listed too, so a temporary file with a leading dot would show. The order
    // is by name with capitals first: "LT604.ini" comes before "fuellung", and the expected lists
    // are written in that order.
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

// Settings whose INI text is about `size` bytes.
void FillSettings(QSettings& s, int size)
{
    s.setValue(QStringLiteral("COM/Port"), QStringLiteral("COM5"));
    s.setValue(QStringLiteral("Main/Left"), 120);
    s.setValue(QStringLiteral("Main/Top"), 80);
    // One entry takes about 90 bytes (key, 80 letters, line end) and stands for 100, so 12000
    // gives 120 entries and somewhat less than 12000 bytes. Tests that need the exact size have to
    // measure it.
    for (int k = 0; k * 100 < size; ++k)
        s.setValue(QStringLiteral("Chart/Eintrag%1").arg(k), QString(80, QLatin1Char('a' + k % 26)));
}

// Written as UTF-8, so it goes through QString::fromUtf8 before it is compared. Several tests
// expect this wording; a change to the message has to be made here as well.
const char* const NoSpace = "Auf dem Datenträger ist kein Speicherplatz mehr frei.";

// The text of the TUserError that `write` throws; empty when it throws none.
template <class F> QString ErrorOf(F&& write)
{
    try {
        // Only a TUserError is turned into text. Any other exception passes through and fails the
        // test, so a wrong exception type cannot look like a proper message.
        write();
    } catch (const TUserError& e) {
        return QString::fromUtf8(e.what());
    }
    return {};
}
} // namespace

// The first half drives WriteFileAtomically directly, the second half drives TSettingsFile, whose
// Save goes through the same write steps. Qt Test runs initTestCase first and repeats each test
// for the rows of the "_data" slot of the same name.
class TstSafeFile : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void writesAndReplacesWholly();
    void germanReasons_data();
    void germanReasons();
    void injectedFailureAtEachStep_data();
    void injectedFailureAtEachStep();
    void realFailures_data();
    void realFailures();
    void fullDisk_data();
    void fullDisk();
    void readOnlyDisk();

    void settingsReadAndWrittenInIniForm();
    void settingsWriteNothingUntilSaved();
    void settingsUnchangedAreNotRewritten();
    void settingsInjectedFailure_data();
    void settingsInjectedFailure();
    void settingsFullDisk_data();
    void settingsFullDisk();
    void settingsCopyOnFullTempFolder_data();
    void settingsCopyOnFullTempFolder();
    void settingsUnreadableTextKeptAndReplaced_data();
    void settingsUnreadableTextKeptAndReplaced();
    void settingsNeverReadFromOrWrittenOverStrangeFiles_data();
    void settingsNeverReadFromOrWrittenOverStrangeFiles();
    void writeTargetChecked_data();
    void writeTargetChecked();

private:
    QTemporaryDir FTemp; // QDir::tempPath() of this test, so that leftovers show
};

void TstSafeFile::initTestCase()
{
    QVERIFY(FTemp.isValid());
    // On Unix, QDir::tempPath() follows TMPDIR, so from here on the private copies of the settings
    // land in a folder that belongs to this test alone. The next line proves that the change took
    // effect.
    qputenv("TMPDIR", QFile::encodeName(FTemp.path()));
    QCOMPARE(QDir::tempPath(), FTemp.path());
}

void TstSafeFile::writesAndReplacesWholly()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("messung.dat"));
    // The earlier file is far longer than the new one (200000 against 3000 bytes), so a write that
    // left the old tail in place would show in the comparison.
    QVERIFY(WriteAll(path, Content(200000, '7')));
    const QByteArray bytes = Content(3000, '1');
    WriteFileAtomically(path, bytes);
    QCOMPARE(ReadAll(path), bytes);
    // No temporary file may stay beside the target after a successful save.
    QCOMPARE(Entries(dir.path()), QStringList{QStringLiteral("messung.dat")});
    // Empty content is valid: the file is emptied, neither refused nor removed.
    WriteFileAtomically(path, QByteArray());
    QCOMPARE(ReadAll(path), QByteArray());
}

void TstSafeFile::germanReasons_data()
{
    QTest::addColumn<QString>("qtText");
    QTest::addColumn<int>("errorNumber");
    QTest::addColumn<QString>("reason");
    // The rows with a text pass error number 0, so the German reason has to come from the text
    // alone. The "errno only" rows turn this round.
    QTest::newRow("ENOSPC text") << "No space left on device" << 0 << QString::fromUtf8(NoSpace);
    QTest::newRow("EROFS text") << "Read-only file system" << 0
                                << "Der Datenträger ist schreibgeschützt (nur lesbar eingebunden).";
    QTest::newRow("ENOTDIR text") << "Not a directory" << 0 << "Ein Teil des Pfades ist kein Ordner.";
    QTest::newRow("EACCES text") << "Permission denied" << 0
                                 << "Keine Berechtigung zum Schreiben in diesen Ordner oder in diese Datei.";
    QTest::newRow("EPERM text") << "Operation not permitted" << 0
                                << "Keine Berechtigung zum Schreiben in diesen Ordner oder in diese Datei.";
    QTest::newRow("EDQUOT text") << "Disk quota exceeded" << 0
                                 << "Das Speicherkontingent auf dem Datenträger ist erschöpft.";
    QTest::newRow("EFBIG text") << "File too large" << 0 << "Die Datei ist zu groß.";
    QTest::newRow("ENOENT text") << "No such file or directory" << 0 << "Der Ordner existiert nicht.";
    QTest::newRow("EIO text") << "Input/output error" << 0
                              << "Beim Zugriff auf den Datenträger ist ein Ein-/Ausgabefehler aufgetreten.";
    // This text is Qt's own, not one of the system's, and has the path in its middle, so it cannot
    // be found by comparing whole texts.
    QTest::newRow("QSaveFile, existing file not writable")
        << "Existing file /x/a.dat is not writable" << 0
        << "Keine Berechtigung zum Schreiben in diesen Ordner oder in diese Datei.";
    QTest::newRow("errno only") << "" << int(ENOSPC) << QString::fromUtf8(NoSpace);
    // An unknown text is quoted in brackets instead of being dropped, so the user still has
    // something to report.
    QTest::newRow("other text") << "Device or resource busy" << 0
                                << "Das Betriebssystem meldet einen Fehler beim Schreiben (Device or resource busy).";
    // With the number alone, the system's text for it is quoted. The row expects the English
    // wording and so depends on the messages of the C library.
    QTest::newRow("other errno only") << "" << int(EBUSY)
                                      << "Das Betriebssystem meldet einen Fehler beim Schreiben "
                                         "(Device or resource busy).";
    QTest::newRow("nothing known") << "" << 0 << "Das Betriebssystem meldet einen Fehler beim Schreiben (ohne Angabe).";
}

void TstSafeFile::germanReasons()
{
    QFETCH(QString, qtText);
    QFETCH(int, errorNumber);
    QFETCH(QString, reason);
    QCOMPARE(GermanFileErrorReason(qtText, errorNumber), reason);
}

// One row for each step of a save. "what" and "reason" are fragments that the message has to
// contain, not whole texts; write, flush and file sync share the same "what" and differ in the
// reason.
void TstSafeFile::injectedFailureAtEachStep_data()
{
    QTest::addColumn<TWriteStep>("step");
    QTest::addColumn<int>("errorNumber");
    QTest::addColumn<QString>("what");
    QTest::addColumn<QString>("reason");
    QTest::newRow("open") << TWriteStep::Open << int(EACCES) << "kann nicht angelegt werden"
                          << "Keine Berechtigung";
    QTest::newRow("write") << TWriteStep::Write << int(ENOSPC) << "kann nicht geschrieben werden"
                           << QString::fromUtf8(NoSpace);
    QTest::newRow("flush") << TWriteStep::Flush << int(EDQUOT) << "kann nicht geschrieben werden"
                           << "Speicherkontingent";
    QTest::newRow("file sync") << TWriteStep::SyncFile << int(EIO) << "kann nicht geschrieben werden"
                               << "Ein-/Ausgabefehler";
    QTest::newRow("commit") << TWriteStep::Commit << int(EIO) << "kann nicht gespeichert werden"
                            << "Ein-/Ausgabefehler";
    // This step comes after the rename, so the message speaks of a file that may not have reached
    // the disk yet, not of one that could not be written.
    QTest::newRow("folder sync") << TWriteStep::SyncFolder << int(EIO) << "nicht sicher auf dem Datenträger"
                                 << "Ein-/Ausgabefehler";
}

void TstSafeFile::injectedFailureAtEachStep()
{
    QFETCH(TWriteStep, step);
    QFETCH(int, errorNumber);
    QFETCH(QString, what);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("messung.dat"));
    // Old and new content differ in both size and digit, so a mixture of the two would match
    // neither.
    const QByteArray earlier = Content(5000, '3');
    QVERIFY(WriteAll(path, earlier));
    const QByteArray bytes = Content(40000, '4');

    QList<TWriteStep> asked;
    // The writer asks the hook at each step: 0 lets the step go on, any other value makes it fail
    // with that error number. The steps are noted so that their end can be checked.
    const TWriteFaultHook hook = [&](TWriteStep s) {
        asked << s;
        return s == step ? errorNumber : 0;
    };
    const QString message = ErrorOf([&] { WriteFileAtomically(path, bytes, hook); });
    QVERIFY2(message.contains(what), qPrintable(message));
    QVERIFY2(message.contains(reason), qPrintable(message));
    QVERIFY(message.contains(QDir::toNativeSeparators(path)));
    QCOMPARE(asked.last(), step); // the steps after the failed one never run
    // Holds for every row: a temporary file is cleared away whichever step failed, and after the
    // folder sync it has already become the target.
    QCOMPARE(Entries(dir.path()), QStringList{QStringLiteral("messung.dat")});
    if (step == TWriteStep::SyncFolder) {
        QCOMPARE(ReadAll(path), bytes); // renamed already; the message says it is not safe yet
    } else {
        QCOMPARE(ReadAll(path), earlier);
        // The promise that the old file is unchanged is checked only for steps before the rename;
        // after it the sentence would be untrue.
        QVERIFY(message.contains(QStringLiteral("Die bisherige Datei dieses Namens bleibt unverändert.")));
    }
}

// These failures come from the file system itself, without a hook. The paths are relative to the
// folder that realFailures sets up: "datei" is a file, "ordner" an empty folder, and "fehlt" does
// not exist.
void TstSafeFile::realFailures_data()
{
    QTest::addColumn<QString>("relative");
    QTest::addColumn<QString>("reason");
    QTest::newRow("folder missing") << "fehlt/messung.dat"
                                    << "Der Ordner existiert nicht.";
    QTest::newRow("folder is a file") << "datei/messung.dat"
                                      << "Ein Teil des Pfades ist kein Ordner.";
    QTest::newRow("name is a folder") << "ordner"
                                      << "Der Name bezeichnet einen Ordner, keine Datei.";
}

void TstSafeFile::realFailures()
{
    QFETCH(QString, relative);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    QVERIFY(WriteAll(dir.filePath(QStringLiteral("datei")), "x"));
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("ordner")));
    const QString path = dir.filePath(relative);
    const QString message = ErrorOf([&] { WriteFileAtomically(path, Content(100, '5')); });
    QVERIFY2(message.contains(reason), qPrintable(message));
    QVERIFY(message.contains(QDir::toNativeSeparators(path)));
    // The missing folder must not be created on the way, and no temporary file may remain.
    QCOMPARE(Entries(dir.path()), (QStringList{QStringLiteral("datei"), QStringLiteral("ordner")}));
    // A save aimed at a folder must not leave its temporary file inside that folder either.
    QVERIFY(Entries(dir.filePath(QStringLiteral("ordner"))).isEmpty());
}

void TstSafeFile::fullDisk_data()
{
    QTest::addColumn<int>("freeKb");
    QTest::addColumn<int>("sizeKb");
    // Nine combinations, of which three fit: 2 KB into 4 KB, and 2 KB or 12 KB into 20 KB.
    // settingsFullDisk uses the same rows.
    for (const int freeKb : {0, 4, 20})
        for (const int sizeKb : {2, 12, 120})
            QTest::addRow("%d KB free, %d KB file", freeKb, sizeKb) << freeKb << sizeKb;
}

void TstSafeFile::fullDisk()
{
    QFETCH(int, freeKb);
    QFETCH(int, sizeKb);
    TTmpfs disk(256);
    // A file system cannot be mounted everywhere; the test is then skipped with the reason instead
    // of failing.
    if (!disk.mounted)
        QSKIP(qPrintable(disk.why));
    const QString path = disk.filePath(QStringLiteral("messung.dat"));
    const QByteArray earlier = Content(1500, '2');
    QVERIFY(WriteAll(path, earlier));
    // The disk is filled only after the earlier file is written; with 0 KB free there would be no
    // room for it.
    QVERIFY(disk.leaveFree(freeKb));

    const QByteArray bytes = Content(sizeKb * 1024, '9');
    // Integer division rounds up to whole pages: 2 KB gives (2 + 3) / 4 * 4 = 4 KB, while 12 KB
    // stays 12 KB. The old file keeps its page during the save, so only the free space counts.
    const bool fits = (sizeKb + 3) / 4 * 4 <= freeKb; // whole 4 KB pages
    const QString message = ErrorOf([&] { WriteFileAtomically(path, bytes); });
    // "fuellung" is the file that takes up the rest of the disk. Nothing else may appear, whether
    // the save went through or not.
    QCOMPARE(Entries(disk.path()), (QStringList{QStringLiteral("fuellung"), QStringLiteral("messung.dat")}));
    if (fits) {
        QVERIFY2(message.isEmpty(), qPrintable(message));
        QCOMPARE(ReadAll(path), bytes);
    } else {
        QVERIFY2(message.contains(QString::fromUtf8(NoSpace)), qPrintable(message));
        QVERIFY(message.contains(QDir::toNativeSeparators(path)));
        QCOMPARE(ReadAll(path), earlier);
    }
}

void TstSafeFile::readOnlyDisk()
{
    TTmpfs disk(64);
    if (!disk.mounted)
        QSKIP(qPrintable(disk.why));
    const QString path = disk.filePath(QStringLiteral("messung.dat"));
    const QByteArray earlier = Content(1500, '2');
    QVERIFY(WriteAll(path, earlier));
    // Remounted only now, because the earlier file has to be written first.
    QVERIFY(disk.remountReadOnly());
    const QString message = ErrorOf([&] { WriteFileAtomically(path, Content(100, '8')); });
    // Both reasons are accepted: the failure can surface as the system's read-only error or as
    // Qt's report that the existing file is not writable, which germanReasons maps to missing
    // permission.
    QVERIFY2(message.contains(QStringLiteral("schreibgeschützt")) || message.contains(QStringLiteral("Berechtigung")),
             qPrintable(message));
    QCOMPARE(ReadAll(path), earlier);
}

void TstSafeFile::settingsReadAndWrittenInIniForm()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("LT604.ini"));
    const QString plain = dir.filePath(QStringLiteral("vergleich.ini"));
    const QByteArray earlier = "[COM]\nPort=COM3\n\n[Main]\nLeft=10\nTop=20\n\n[Chart]\nWidth=950\n";
    QVERIFY(WriteAll(path, earlier));
    // Both files start with the same bytes, so any difference at the end comes from the way they
    // were saved.
    QVERIFY(WriteAll(plain, earlier));
    {
        TSettingsFile file(path);
        QCOMPARE(file.FileName(), path);
        QCOMPARE(file.Settings().value(QStringLiteral("COM/Port")).toString(), QStringLiteral("COM3"));
        QCOMPARE(file.Settings().value(QStringLiteral("Main/Top")).toInt(), 20);
        // The key is not in the file, so the default has to come back.
        QCOMPARE(file.Settings().value(QStringLiteral("Chart/Height"), 635).toInt(), 635);
        // The same changes through a QSettings on the file itself give the same bytes.
        QSettings direct(plain, QSettings::IniFormat);
        for (QSettings* s : {&file.Settings(), &direct}) {
            s->setValue(QStringLiteral("COM/Port"), QStringLiteral("COM5"));
            s->setValue(QStringLiteral("Main/Left"), 333);
            s->setValue(QStringLiteral("Chart/Height"), 700);
        }
        // QSettings writes lazily; without the sync the file on disk could still hold the old text
        // when it is compared.
        direct.sync();
        file.Save();
        QCOMPARE(ReadAll(path), ReadAll(plain));
        QVERIFY(ReadAll(path).contains("Port=COM5"));
        // Removed so that the folder listing below shows only what TSettingsFile leaves. QSettings
        // has nothing pending after its sync and does not write the file again.
        QVERIFY(QFile::remove(plain));
    }
    // Nothing beside the file, in its folder or in the temporary folder.
    QCOMPARE(Entries(dir.path()), QStringList{QStringLiteral("LT604.ini")});
    // Checked after the block, because the private copy is there to be used for as long as the
    // TSettingsFile lives.
    QVERIFY2(Copies(FTemp.path()).isEmpty(), qPrintable(Copies(FTemp.path()).join(QLatin1Char(' '))));

    // Read back at the next start.
    TSettingsFile again(path);
    QCOMPARE(again.Settings().value(QStringLiteral("COM/Port")).toString(), QStringLiteral("COM5"));
    QCOMPARE(again.Settings().value(QStringLiteral("Main/Left")).toInt(), 333);
}

void TstSafeFile::settingsWriteNothingUntilSaved()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("LT604.ini"));
    {
        // First start in an empty folder: defaults, and no file unless saved.
        TSettingsFile file(path);
        QCOMPARE(file.Settings().value(QStringLiteral("COM/Port"), QStringLiteral("COM1")).toString(),
                 QStringLiteral("COM1"));
        // Reading with a default stores nothing, so there is no change to save and no file
        // appears.
        file.Save();
        QVERIFY(!QFile::exists(path));
        // This change is never saved and has to be lost. QSettings also writes pending values in
        // its destructor, which is why the folder is checked once more after the block.
        file.Settings().setValue(QStringLiteral("COM/Port"), QStringLiteral("COM7"));
        file.Settings().sync(); // syncs the private copy only
    }
    QVERIFY(!QFile::exists(path));
    QVERIFY(Entries(dir.path()).isEmpty());
    QVERIFY(Copies(FTemp.path()).isEmpty());
}

void TstSafeFile::settingsUnchangedAreNotRewritten()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("LT604.ini"));
    {
        TSettingsFile file(path);
        file.Settings().setValue(QStringLiteral("COM/Port"), QStringLiteral("COM2"));
        file.Save();
    }
    const QByteArray saved = ReadAll(path);
    // A fresh object reads the saved file, so no change is pending from the first one.
    TSettingsFile file(path);
    int steps = 0;
    file.SetWriteFaultHook([&](TWriteStep) {
        ++steps;
        return 0;
    });
    file.Settings().setValue(QStringLiteral("COM/Port"), QStringLiteral("COM2")); // same value
    file.Save();
    // The hook was not asked even once: an unchanged file is not opened for writing at all.
    QCOMPARE(steps, 0);
    file.Settings().setValue(QStringLiteral("COM/Port"), QStringLiteral("COM9"));
    file.Save();
    // Six is the number of steps in one full save: open, write, flush, file sync, commit and
    // folder sync. A step added to the writer changes this number.
    QCOMPARE(steps, 6);
    QVERIFY(ReadAll(path) != saved);
}

// The folder sync is left out on purpose: by then the new file is already in place, and the test
// below expects the earlier bytes after each failure.
void TstSafeFile::settingsInjectedFailure_data()
{
    QTest::addColumn<TWriteStep>("step");
    QTest::newRow("open") << TWriteStep::Open;
    QTest::newRow("write") << TWriteStep::Write;
    QTest::newRow("flush") << TWriteStep::Flush;
    QTest::newRow("file sync") << TWriteStep::SyncFile;
    QTest::newRow("commit") << TWriteStep::Commit;
}

void TstSafeFile::settingsInjectedFailure()
{
    QFETCH(TWriteStep, step);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("LT604.ini"));
    const QByteArray earlier = "[COM]\nPort=COM3\n";
    QVERIFY(WriteAll(path, earlier));
    TSettingsFile file(path);
    file.SetWriteFaultHook([step](TWriteStep s) { return s == step ? ENOSPC : 0; });
    // Overwrites COM3 by COM5 and adds about 120 entries, so old and new text differ clearly.
    FillSettings(file.Settings(), 12000);
    const QString message = ErrorOf([&] { file.Save(); });
    // The settings file puts its own sentence in front; the reason and the path from the write
    // still have to follow.
    QVERIFY2(message.startsWith(QStringLiteral("Die Einstellungen können nicht gespeichert werden.")),
             qPrintable(message));
    QVERIFY(message.contains(QString::fromUtf8(NoSpace)));
    QVERIFY(message.contains(QDir::toNativeSeparators(path)));
    QCOMPARE(ReadAll(path), earlier);
    QCOMPARE(Entries(dir.path()), QStringList{QStringLiteral("LT604.ini")});

    // The values are still there, and the next save goes through.
    file.SetWriteFaultHook({});
    // With the empty hook no failure is injected any more. Nothing was changed since the failed
    // save, so this works only if that save did not mark the values as written.
    file.Save();
    TSettingsFile again(path);
    QCOMPARE(again.Settings().value(QStringLiteral("COM/Port")).toString(), QStringLiteral("COM5"));
}

void TstSafeFile::settingsFullDisk_data()
{
    fullDisk_data();
}

void TstSafeFile::settingsFullDisk()
{
    QFETCH(int, freeKb);
    QFETCH(int, sizeKb);
    TTmpfs disk(256);
    if (!disk.mounted)
        QSKIP(qPrintable(disk.why));
    const QString path = disk.filePath(QStringLiteral("LT604.ini"));
    const QByteArray earlier = "[COM]\nPort=COM3\n\n[Main]\nLeft=10\nTop=20\n";
    QVERIFY(WriteAll(path, earlier));
    QVERIFY(disk.leaveFree(freeKb));

    // The private copy goes to the temporary folder of the test, not to the full disk, so opening
    // and changing the settings needs no room there.
    TSettingsFile file(path);
    FillSettings(file.Settings(), sizeKb * 1024);
    const QString message = ErrorOf([&] { file.Save(); });
    QCOMPARE(Entries(disk.path()), (QStringList{QStringLiteral("LT604.ini"), QStringLiteral("fuellung")}));
    const qint64 size = ReadAll(path).size();
    if (message.isEmpty()) {
        QVERIFY2(size <= freeKb * 1024, qPrintable(QString::number(size)));
        QVERIFY(ReadAll(path).contains("Port=COM5"));
    } else {
        // A failed save names the full disk and the settings file itself, and leaves the earlier
        // text in place.
        QVERIFY2(message.contains(QString::fromUtf8(NoSpace)), qPrintable(message));
        QVERIFY(message.contains(QDir::toNativeSeparators(path)));
        QCOMPARE(ReadAll(path), earlier);
    }
    // A file of this size fits exactly when whole 4 KB pages for it are free.
    QFile probe(QDir(FTemp.path()).filePath(QStringLiteral("probe.ini")));
    // Measures the real size by writing the same settings with plain QSettings. FillSettings
    // overwrites all three keys of the earlier file, so both texts have the same keys and values
    // and therefore the same length.
    QSettings plain(probe.fileName(), QSettings::IniFormat);
    FillSettings(plain, sizeKb * 1024);
    plain.sync();
    const qint64 expected = probe.size();
    QVERIFY(probe.remove());
    // Sizes are rounded up to whole pages: 2000 bytes become 4096 and fit into 4 KB, 4097 bytes
    // become 8192 and do not. Success has to agree with this in both directions.
    QCOMPARE(message.isEmpty(), (expected + 4095) / 4096 * 4096 <= freeKb * 1024);
}

void TstSafeFile::settingsCopyOnFullTempFolder_data()
{
    QTest::addColumn<int>("freeKb");
    QTest::addColumn<int>("sizeKb");
    QTest::newRow("0 KB free, 12 KB settings") << 0 << 12;
    // Room for QSettings' lock file but not for its text: QSettings then reports success.
    QTest::newRow("4 KB free, 2 KB settings") << 4 << 2;
}

void TstSafeFile::settingsCopyOnFullTempFolder()
{
    QFETCH(int, freeKb);
    QFETCH(int, sizeKb);
    TTmpfs temp(64);
    if (!temp.mounted)
        QSKIP(qPrintable(temp.why));
    // Created before TMPDIR is changed, so this folder lies outside the small disk and stays
    // writable when that one is full.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("LT604.ini"));
    const QByteArray earlier = "[COM]\nPort=COM3\n";
    QVERIFY(WriteAll(path, earlier));
    qputenv("TMPDIR", QFile::encodeName(temp.path()));
    // A failed check leaves the function at once. The guard restores TMPDIR even then; otherwise
    // later tests would put their copies on a disk that is gone.
    const auto restore = qScopeGuard([this] { qputenv("TMPDIR", QFile::encodeName(FTemp.path())); });
    {
        TSettingsFile file(path);
        QCOMPARE(file.Settings().value(QStringLiteral("COM/Port")).toString(), QStringLiteral("COM3"));
        // Filled only after the settings were opened, because the private copy needs room at that
        // point.
        QVERIFY(temp.leaveFree(freeKb));
        FillSettings(file.Settings(), sizeKb * 1024);
        const QString message = ErrorOf([&] { file.Save(); });
        // The message has to blame the private copy, since the disk of the settings file itself
        // still has room.
        QVERIFY2(message.contains(QStringLiteral("Zwischenkopie")), qPrintable(message));
        QVERIFY(message.contains(QDir::toNativeSeparators(path)));
        QCOMPARE(ReadAll(path), earlier);
        // Room again: the values were kept and the next save goes through.
        QVERIFY(QFile::remove(temp.filePath(QStringLiteral("fuellung"))));
        // The values were not changed again, so this save shows that the failed one did not lose
        // them.
        file.Save();
        QVERIFY(ReadAll(path).contains("Port=COM5"));
    }
    // The end of the block removes the private copy, and the filling was deleted above, so the
    // small disk is empty again.
    QCOMPARE(Entries(temp.path()), QStringList{});
    QCOMPARE(Entries(dir.path()), QStringList{QStringLiteral("LT604.ini")});
}

void TstSafeFile::settingsUnreadableTextKeptAndReplaced_data()
{
    QTest::addColumn<QByteArray>("bytes");
    const QString text = QStringLiteral("[COM]\nPort=ttyUSB3\n\n[Main]\nLeft=10\n");
    // A UTF-16 byte order mark followed by the text in the byte order of the machine. The length
    // is given in bytes, two for each unit, because the text contains zero bytes.
    QByteArray utf16("\xff\xfe");
    utf16.append(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    QTest::newRow("utf-16 from an editor") << utf16;
    QByteArray random;
    quint32 x = 12345;
    for (int i = 0; i < 3000; ++i) {
        // A fixed number sequence, so the bytes are the same in each run. quint32 wraps at 2^32 by
        // design: from 12345 the first value is 3554416254, whose top byte is 211. The top byte is
        // taken because the low bits of such a sequence repeat quickly.
        x = x * 1103515245u + 12345u;
        random.append(char(x >> 24));
    }
    QTest::newRow("random bytes") << random;
}

// LT604.ini that is no INI text: the problem is named, the file is kept beside as it was, the
// program goes on with defaults, and the next save writes a good file in its place.
void TstSafeFile::settingsUnreadableTextKeptAndReplaced()
{
    QFETCH(QByteArray, bytes);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("LT604.ini"));
    QVERIFY(WriteAll(path, bytes));
    {
        TSettingsFile file(path);
        QVERIFY2(file.Problem().contains(QStringLiteral("kein lesbarer INI-Text")), qPrintable(file.Problem()));
        QVERIFY(file.Problem().contains(QStringLiteral("LT604.ini.defekt")));
        // No half-read keys may remain: either the text is accepted or the settings start empty.
        QVERIFY(file.Settings().allKeys().isEmpty());
        file.Settings().setValue(QStringLiteral("COM/Port"), QStringLiteral("ttyUSB1"));
        file.Save();
    }
    // The kept copy has to match byte for byte, so the user can still rescue something from it.
    QCOMPARE(ReadAll(dir.filePath(QStringLiteral("LT604.ini.defekt"))), bytes);
    // Read with plain QSettings, so the new file is judged independently of TSettingsFile.
    QSettings read(path, QSettings::IniFormat);
    QCOMPARE(read.status(), QSettings::NoError);
    QCOMPARE(read.value(QStringLiteral("COM/Port")).toString(), QStringLiteral("ttyUSB1"));
    // The good file is taken as it is at the next start, and the earlier copy is not touched.
    TSettingsFile again(path);
    QCOMPARE(again.Problem(), QString());
    // The second start finds a readable file and must not make another copy.
    QCOMPARE(Entries(dir.path()), (QStringList{QStringLiteral("LT604.ini"), QStringLiteral("LT604.ini.defekt")}));
}

void TstSafeFile::settingsNeverReadFromOrWrittenOverStrangeFiles_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("fifo") << QStringLiteral("fifo");
    QTest::newRow("link to /dev/zero") << QStringLiteral("zero");
    QTest::newRow("too large") << QStringLiteral("huge");
}

// A FIFO is not waited for, a device not read forever, a huge file not read at all; each is
// named as the problem, and a save does not replace a device or pipe with a file.
void TstSafeFile::settingsNeverReadFromOrWrittenOverStrangeFiles()
{
    QFETCH(QString, kind);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("LT604.ini"));
    // The system calls take the path in the encoding of the file system. The array is kept in a
    // variable because the pointers from constData() are valid only while it lives.
    const QByteArray name = QFile::encodeName(path);
    if (kind == QLatin1String("fifo")) {
        // Opening a FIFO for reading normally waits for a writer. There is none here, so careless
        // reading would hang the test.
        QVERIFY(::mkfifo(name.constData(), 0600) == 0);
    } else if (kind == QLatin1String("zero")) {
        QVERIFY(::symlink("/dev/zero", name.constData()) == 0);
    } else {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.write("[COM]\nPort=ttyUSB3\n") > 0);
        // The file starts with valid INI text and is then stretched to 2^30 bytes (1 GiB), so only
        // its size can be the reason to refuse it. The extra length usually takes no disk space.
        QVERIFY(file.resize(qint64(1) << 30));
    }
    TSettingsFile file(path);
    QVERIFY2(file.Problem().contains(kind == QLatin1String("huge") ? QStringLiteral("zu groß")
                                                                   : QStringLiteral("keine gewöhnliche Datei")),
             qPrintable(file.Problem()));
    file.Settings().setValue(QStringLiteral("COM/Port"), QStringLiteral("ttyUSB1"));
    if (kind == QLatin1String("huge")) {
        file.Save(); // a regular file: replaced by a good one
        QVERIFY(ReadAll(path).contains("Port=ttyUSB1"));
        return;
    }
    const QString message = ErrorOf([&] { file.Save(); });
    QVERIFY2(message.contains(QStringLiteral("keine gewöhnliche Datei")), qPrintable(message));
    // For the link, the link itself has to survive; a save by rename would have put a plain file
    // in its place.
    QCOMPARE(QFileInfo(path).isSymLink(), kind == QLatin1String("zero"));
    struct stat info {};
    // stat() follows links, so the "zero" row sees the character device behind the link and the
    // "fifo" row the pipe itself.
    QVERIFY(::stat(name.constData(), &info) == 0);
    QVERIFY(kind == QLatin1String("fifo") ? S_ISFIFO(info.st_mode) : S_ISCHR(info.st_mode));
}

void TstSafeFile::writeTargetChecked_data()
{
    // An empty "message" means that the target is allowed; otherwise the error has to contain the
    // fragment.
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("message");
    QTest::newRow("new file") << QStringLiteral("new") << QString();
    QTest::newRow("other regular file") << QStringLiteral("other") << QString();
    // A link is no obstacle as such; what counts is the file it leads to.
    QTest::newRow("link to another file") << QStringLiteral("link other") << QString();
    QTest::newRow("same path") << QStringLiteral("same") << QStringLiteral("selbst");
    QTest::newRow("path with ..") << QStringLiteral("dotdot") << QStringLiteral("selbst");
    QTest::newRow("link to the input") << QStringLiteral("link input") << QStringLiteral("selbst");
    // A hard link has a path of its own and is no symbolic link, so comparing paths, even resolved
    // ones, does not reveal it. The identity of the file has to be compared.
    QTest::newRow("hard link") << QStringLiteral("hard") << QStringLiteral("selbst");
    QTest::newRow("fifo") << QStringLiteral("fifo") << QStringLiteral("keine gewöhnliche Datei");
}

// The one rule every export goes by: never over its input, never in place of a non-file.
void TstSafeFile::writeTargetChecked()
{
    QFETCH(QString, how);
    QFETCH(QString, message);
    QTemporaryDir dir;
    // The folder has to exist because the system resolves "sub/../in.dat" through it.
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("sub")));
    const QString input = dir.filePath(QStringLiteral("in.dat"));
    const QString other = dir.filePath(QStringLiteral("other.csv"));
    QVERIFY(WriteAll(input, "x"));
    QVERIFY(WriteAll(other, "y"));
    QString out = dir.filePath(QStringLiteral("out.csv"));
    // Keeps the encoded path of out.csv for the calls that create something there. The symbolic
    // links below use relative targets, which are resolved from the folder of the link.
    const QByteArray o = QFile::encodeName(out);
    if (how == QLatin1String("other"))
        out = other;
    else if (how == QLatin1String("link other"))
        QVERIFY(::symlink("other.csv", o.constData()) == 0);
    else if (how == QLatin1String("same"))
        out = input;
    else if (how == QLatin1String("dotdot"))
        out = dir.filePath(QStringLiteral("sub/../in.dat"));
    else if (how == QLatin1String("link input"))
        QVERIFY(::symlink("in.dat", o.constData()) == 0);
    else if (how == QLatin1String("hard"))
        QVERIFY(::link(QFile::encodeName(input).constData(), o.constData()) == 0);
    else if (how == QLatin1String("fifo"))
        QVERIFY(::mkfifo(o.constData(), 0600) == 0);
    const QString error = ErrorOf([&] { CheckWriteTarget(out, input); });
    if (message.isEmpty())
        QVERIFY2(error.isEmpty(), qPrintable(error));
    else
        QVERIFY2(error.contains(message), qPrintable(error));
    // The check only looks: the input has to be untouched even when the target leads to it.
    QCOMPARE(ReadAll(input), QByteArray("x"));
}

// Nothing here draws or opens a window, so the core application object is enough.
QTEST_GUILESS_MAIN(TstSafeFile)
#include "tst_safefile.moc"
