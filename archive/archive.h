#pragma once
// The archive of tests: one entry per measurement file (by content hash), in SQLite (a file
// in the data folder) or in a shared PostgreSQL database, through Qt SQL with one code path.
// The files stay the source of truth: an entry can be read again from its file at any time,
// and a file that has gone is marked missing, never dropped. No widgets here.
#include <QDateTime>
#include <QList>
#include <QPair>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class QSettings;

// Where the archive lives. Text forms, as the setting and the command line take them:
//   ""                       SQLite file "archiv.sqlite" in the data folder
//   "sqlite:PFAD"            SQLite file PFAD
//   "host=... dbname=..."    PostgreSQL, libpq keywords (host, port, dbname, user and any
//                            further libpq options); no password: libpq reads it from the
//                            password file (~/.pgpass or PGPASSFILE)
//   "postgresql://user@host:port/dbname"  the same as a URI
struct TArchiveConnection {
    bool Postgres = false;
    QString SqliteFile;
    QString Host;
    int Port = -1;
    QString Database;
    QString User;
    QString Options; // further libpq keywords, "key=value;key=value" as Qt passes them on
    // Throws TUserError (German) for a text it cannot take, among them one with a password.
    static TArchiveConnection Parse(const QString& text, const QString& dataDir);
    QString Describe() const; // for the window title and messages, never a secret
};

// Grade thresholds: state of health in % of the nominal capacity, and an internal
// resistance limit that costs a grade (0: not used). Defaults from common practice.
struct TGradeThresholds {
    double GradeA = 95;       // "A" from here
    double GradeB = 80;       // "B" from here, below "C"
    double MaxResistance = 0; // milliohms; above it one grade lower
    // Matching tolerances around the mean group capacity (professional and hobby packs).
    double ToleranceStrict = 2;
    double ToleranceLoose = 5;
    bool operator==(const TGradeThresholds&) const = default;
};
// "A", "B", "C", or "" when the nominal capacity is not known.
QString GradeFor(const TGradeThresholds& thresholds, std::optional<double> percent, std::optional<double> milliohms);
// Grade thresholds as LT604.ini keeps them (section "Archiv"); values out of range keep the
// defaults.
TGradeThresholds ReadGradeThresholds(QSettings& ini);
void WriteGradeThresholds(QSettings& ini, const TGradeThresholds& t);

// What an entry keeps of a file.
struct TArchiveEntry {
    QString Hash; // SHA-256 of the file's bytes, hex
    QString Path;
    QString Testname;
    QDateTime TestedAt; // local time of the test's start (or of the file)
    QString Batterietyp;
    int Zellen = 0;
    double NominalAh = 0;
    double NominalV = 0;
    QString Testmodus;
    QString Sollwert; // set point with unit, "0.500 A"; empty for modes without one
    double CapacityAh = 0;
    std::optional<double> CapacityPercent;
    double EnergyWh = 0;
    int DurationS = 0;
    QString EndReason; // German text; empty when the file does not say
    std::optional<double> ResistanceMilliohm;
    qint64 Rows = 0;
};
// Reads a measurement file into an entry. False with a German reason for a file that is not
// one (unreadable, no "DATEN", no rows).
bool ReadArchiveEntry(const QString& path, TArchiveEntry& entry, QString& reason);
// The same from bytes already read (the hash is of these bytes).
bool ArchiveEntryFromBytes(const QByteArray& bytes, const QString& path, const QDateTime& fileTime,
                           TArchiveEntry& entry, QString& reason);
// The same, handing out what was read on the way: the header, the rows and their statistics.
struct TParam;
struct TChartRows;
struct TStatistics;
bool ArchiveEntryFromBytes(const QByteArray& bytes, const QString& path, const QDateTime& fileTime,
                           TArchiveEntry& entry, QString& reason, TParam& param, TChartRows& rows, TStatistics& stats);

class TArchive {
public:
    static constexpr int CurrentSchema = 3;

    // Opens (and creates or migrates) the archive. Throws TUserError with a German message.
    explicit TArchive(const TArchiveConnection& connection, const TGradeThresholds& thresholds = {});
    ~TArchive();
    TArchive(const TArchive&) = delete;
    TArchive& operator=(const TArchive&) = delete;

    QSqlDatabase Database() const;
    const TArchiveConnection& connection() const { return FConnection; }
    bool Postgres() const { return FConnection.Postgres; }
    int SchemaVersion();

    enum class TEntered { New, Known, Updated, Broken };
    // Enters one file. Known: the same bytes are already there (a moved file gets its new
    // path). Updated: the file at this path changed (a recording that went on). Broken: not
    // a measurement file; `reason` says why. Throws TUserError when the database fails.
    TEntered EnterFile(const QString& path, QString* reason = nullptr);
    TEntered Enter(const TArchiveEntry& entry);

    struct TImportReport {
        int Entered = 0;
        int Known = 0;
        QList<QPair<QString, QString>> Skipped; // file, German reason
        bool Cancelled = false;
    };
    // Every file of a folder and its subfolders. `progress(done, total)` is asked after each
    // file; false cancels (what is entered stays).
    TImportReport ImportFolder(const QString& folder, const std::function<bool(int, int)>& progress = {});
    // Reads every entry's file again: entries follow their files, a file that is gone is
    // marked missing.
    TImportReport Rebuild(const std::function<bool(int, int)>& progress = {});
    // Marks entries whose file is gone as missing, and found files as present. Returns the
    // number missing.
    int CheckFiles();

    const TGradeThresholds& thresholds() const { return FThresholds; }
    // Grades every entry again with new thresholds.
    void SetThresholds(const TGradeThresholds& thresholds);
    qint64 Count();

    // The tables of a schema version, for the migration tests: builds version `version` in
    // an empty database.
    static void CreateSchema(QSqlDatabase& db, bool postgres, int version);
    // Whether this database has the index behind the text search (a trigram index the engine
    // may not offer; without it the search reads every row).
    static bool HasSearchIndex(const QSqlDatabase& db);

private:
    void Open();
    void Migrate();
    void Regrade();
    static void CreateSearchIndex(QSqlDatabase& db, bool postgres);
    TEntered EnterNow(const TArchiveEntry& entry);
    QString FName;
    std::unique_ptr<QSqlQuery> FInsert;  // kept prepared: a new entry
    std::unique_ptr<QSqlQuery> FDropOld; // the entry a changed file had before
    bool FBatch = false;                 // within the import's own transactions
    TArchiveConnection FConnection;
    TGradeThresholds FThresholds;
};

// The columns of the table "tests", in the order the archive window shows them.
extern const char* const ArchiveColumns;
// The five columns as one text (PostgreSQL's search index is over it).
extern const char* const SearchTextSql;
