#include "archive/archive.h"

#include "core/errors.h"
#include "core/tables.h"
#include "evaluation/chartmath.h"
#include "evaluation/resistance.h"
#include "session/testend.h"
#include <QSettings>

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLibrary>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>
#include <QUrlQuery>
#include <QUuid>
#include <QVariant>
#include <cmath>
#include <iterator>
#include <memory>
#include <openssl/evp.h>
#include <openssl/opensslv.h>

// Without coalesce a single NULL column would make the whole concatenation NULL and hide the row
// from a search. The line feeds keep a search text from matching across the end of one column and
// the start of the next. The PostgreSQL index is built on this very expression, and a query has to
// use the same one to be answered from it; after a change here an existing archive still has the
// index on the old expression.
const char* const SearchTextSql = "(coalesce(testname, '') || chr(10) || coalesce(path, '') || chr(10) || "
                                  "coalesce(mode, '') || chr(10) || coalesce(battery_type, '') || chr(10) || "
                                  "coalesce(end_reason, ''))";

// Code that reads a result by position depends on this order. "grade" and "missing" exist from
// schema 2 on, so a query with this list needs a migrated archive.
const char* const ArchiveColumns = "id, testname, tested_at, battery_type, cells, nominal_ah, mode, setpoint, "
                                   "capacity_ah, capacity_pct, energy_wh, duration_s, end_reason, ri_mohm, grade, "
                                   "missing, path";

namespace {

// Never returns, so a caller needs no return value or cleanup branch after it. The driver's own
// text goes into the brackets.
[[noreturn]] void Fail(const QString& what, const QSqlError& error)
{
    throw TUserError(QStringLiteral("Archiv: %1 (%2)").arg(what, error.text().trimmed()));
}

// For complete statement text without bound values, mainly schema commands.
void Exec(QSqlQuery& q, const QString& sql)
{
    if (!q.exec(sql))
        Fail(QStringLiteral("Befehl fehlgeschlagen"), q.lastError());
}

// Runs the statement prepared before, with the values bound at that moment.
void Exec(QSqlQuery& q)
{
    if (!q.exec())
        Fail(QStringLiteral("Befehl fehlgeschlagen"), q.lastError());
}

QVariant Optional(const std::optional<double>& v)
{
    // A null QVariant that still has the type double is stored as SQL NULL, which keeps "not
    // known" apart from a measured 0.
    return v ? QVariant(*v) : QVariant(QMetaType::fromType<double>());
}

// The local start time a file tells: the recorder's header comment, else the date in a file
// name as the program proposes it ("20240315_Akku1.dat"), else the file's time.
QDateTime TestTime(const QByteArray& bytes, const QString& path, const QDateTime& fileTime)
{
    // MultilineOption lets ^ match at the start of any header line, not just at the start of the
    // file. A line "# x Teststart 15.03.2024 14:05:09" yields "15.03.2024 14:05:09".
    static const QRegularExpression start(QStringLiteral("^# [^\\r\\n]*Teststart (\\d\\d\\.\\d\\d\\.\\d{4} "
                                                         "\\d\\d:\\d\\d:\\d\\d)"),
                                          QRegularExpression::MultilineOption);
    // Only the part before the measured rows is decoded and searched, or the first 4096 bytes if
    // the word does not occur, so the size of the file hardly matters here.
    const qsizetype daten = bytes.indexOf("DATEN");
    const QString head = QString::fromUtf8(bytes.left(daten < 0 ? 4096 : daten));
    const auto m = start.match(head);
    if (m.hasMatch()) {
        // The pattern checks digits, not the calendar: "31.02.2024 10:00:00" matches but gives an
        // invalid time, and the search goes on with the file name.
        const QDateTime t = QDateTime::fromString(m.captured(1), QStringLiteral("dd.MM.yyyy HH:mm:ss"));
        if (t.isValid())
            return t;
    }
    // "20240315_Akku1.dat" gives 15 March 2024. "20241399_x.dat" matches too but is no date, so
    // the file's time is used.
    static const QRegularExpression named(QStringLiteral("^(\\d{8})_"));
    const auto n = named.match(QFileInfo(path).fileName());
    if (n.hasMatch()) {
        const QDate d = QDate::fromString(n.captured(1), QStringLiteral("yyyyMMdd"));
        if (d.isValid()) {
            // The file's time of day where it is from the same day (a save right after the test).
            if (fileTime.isValid() && fileTime.date() == d)
                return fileTime;
            // The name has no time of day, and the file's time belongs to another day, so midnight
            // stands for "day known, time not".
            return QDateTime(d, QTime(0, 0));
        }
    }
    return fileTime;
}

QString Sollwert(const TParam& p)
{
    if (p.Testmodus == QLatin1String(TestModes[ModeConstCurrent].FileText) ||
        p.Testmodus == QLatin1String(TestModes[ModeElectronicLoad].FileText))
        return QString::number(p.Strom, 'f', 3) + QStringLiteral(" A");
    if (p.Testmodus == QLatin1String(TestModes[ModeConstPower].FileText))
        return QString::number(p.Leistung, 'f', 3) + QStringLiteral(" W");
    if (p.Testmodus == QLatin1String(TestModes[ModeConstResistance].FileText))
        return QString::number(p.Widerstand, 'f', 3) + QStringLiteral(" \u03A9");
    return {};
}

// libcrypto's SHA-256, loaded when the first entry is hashed: linked into the program, its
// twenty thousand relocations would cost every start milliseconds for what only the archive
// needs. Null where the library cannot be loaded.
struct TCryptoDigest {
    using TDigest = int (*)(const void*, std::size_t, unsigned char*, unsigned int*, const EVP_MD*, ENGINE*);
    using TSha256 = const EVP_MD* (*)();
    TDigest Digest = nullptr;
    TSha256 Sha256 = nullptr;
};

const TCryptoDigest& CryptoDigest()
{
    static const TCryptoDigest crypto = [] {
        TCryptoDigest c;
        QLibrary library(QStringLiteral("crypto"), OPENSSL_VERSION_MAJOR); // kept loaded
        if (library.load()) {
            c.Digest = reinterpret_cast<TCryptoDigest::TDigest>(library.resolve("EVP_Digest"));
            c.Sha256 = reinterpret_cast<TCryptoDigest::TSha256>(library.resolve("EVP_sha256"));
        }
        if (!c.Digest || !c.Sha256)
            c = {};
        return c;
    }();
    return crypto;
}

// The key of an entry. libcrypto rather than QCryptographicHash: it uses the processor's SHA
// instructions, ten times as fast on a file of a few hundred kilobytes (most of the time an
// entry took). Without the library, Qt's SHA-256 gives the same key, slower.
QString Sha256Hex(const QByteArray& bytes)
{
    const TCryptoDigest& crypto = CryptoDigest();
    if (!crypto.Digest)
        return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (!crypto.Digest(bytes.constData(), std::size_t(bytes.size()), digest, &size, crypto.Sha256(), nullptr))
        throw TUserError(QStringLiteral("Archiv: die Prüfsumme ließ sich nicht berechnen."));
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(digest), int(size)).toHex());
}

// A write transaction. SQLite's takes the write lock at once ("BEGIN IMMEDIATE"), waiting for
// another program instance as long as the busy timeout allows; a plain BEGIN would first read
// and could then find the lock taken, an error at once with no wait.
bool BeginWrite(QSqlDatabase& db)
{
    // False means that no transaction was begun. Enter and ImportFolder keep this result, because
    // they may commit or roll back only what they began themselves.
    if (db.driverName() == QLatin1String("QPSQL"))
        return db.transaction();
    QSqlQuery q(db);
    return q.exec(QStringLiteral("BEGIN IMMEDIATE"));
}

// Year first and fixed width, so that sorting the text column sorts by time: "2024-03-15 09:00:00"
// comes before "2024-03-15 14:05:09". An invalid time gives a null string.
QString DateText(const QDateTime& t)
{
    return t.isValid() ? t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) : QString();
}

} // namespace

// Without a capacity percentage there is no grade, even if the resistance is known. A value equal
// to a threshold earns the better grade. Regrade states the same rule in SQL, so a change here
// must be made there too, or new and old rows would be graded differently.
QString GradeFor(const TGradeThresholds& t, std::optional<double> percent, std::optional<double> milliohms)
{
    if (!percent)
        return {};
    int grade = *percent >= t.GradeA ? 0 : *percent >= t.GradeB ? 1 : 2;
    // Too high a resistance costs one grade, but C is the lowest. With thresholds 80 and 60 and a
    // limit of 50: 85 % and 60 mΩ go from A to B, 40 % and 60 mΩ stay at C, and exactly 50 mΩ
    // costs nothing. A limit of 0 turns the rule off.
    if (t.MaxResistance > 0 && milliohms && *milliohms > t.MaxResistance)
        grade = std::min(grade + 1, 2);
    return QString(QChar(u'A' + grade));
}

bool ArchiveEntryFromBytes(const QByteArray& bytes, const QString& path, const QDateTime& fileTime, TArchiveEntry& e,
                           QString& reason)
{
    TParam param;
    TChartRows rows;
    TStatistics stats;
    return ArchiveEntryFromBytes(bytes, path, fileTime, e, reason, param, rows, stats);
}

bool ArchiveEntryFromBytes(const QByteArray& bytes, const QString& path, const QDateTime& fileTime, TArchiveEntry& e,
                           QString& reason, TParam& param, TChartRows& rows, TStatistics& stats)
{
    // The line "DATEN" on its own, as the reader looks for it.
    static const QRegularExpression daten(QStringLiteral("^[ \\t]*DATEN[ \\t]*\\r?$"),
                                          QRegularExpression::MultilineOption |
                                              QRegularExpression::CaseInsensitiveOption);
    if (!daten.match(QString::fromLatin1(bytes.left(64 * 1024))).hasMatch()) {
        reason = QStringLiteral("keine LT604-Messdatei (keine Zeile \u201EDATEN\u201C)");
        return false;
    }
    TBufferLineReader reader(bytes.toStdString());
    param = TParam();
    ReadFileHeader(reader, param);
    ReadChartRows(reader, rows, stats);
    if (rows.size() == 0) {
        reason = QStringLiteral("keine Messwerte nach \u201EDATEN\u201C");
        return false;
    }
    e = TArchiveEntry();
    e.Hash = Sha256Hex(bytes);
    e.Path = path;
    e.Testname = param.Testname;
    e.TestedAt = TestTime(bytes, path, fileTime);
    e.Batterietyp = param.Batterietyp;
    e.Zellen = param.Zellen;
    e.NominalAh = param.Kapazitaet;
    e.NominalV = param.Nominalspannung;
    e.Testmodus = param.Testmodus;
    e.Sollwert = Sollwert(param);
    e.CapacityAh = stats.Ah_Max;
    if (param.Kapazitaet > 0)
        e.CapacityPercent = 100.0 * stats.Ah_Max / param.Kapazitaet;
    e.EnergyWh = stats.Wh_Max;
    e.DurationS = stats.t_Max;
    const TTestEndReason end = TestEndInFile(bytes);
    if (end != TTestEndReason::Unknown)
        e.EndReason = TestEndText(end);
    if (param.Testmodus == QLatin1String(TestModes[ModeLoadTest].FileText)) {
        // The same value as the evaluation window's result block: the DC method over the
        // rise of the load current.
        if (const auto r = DcResistance(rows, param.Zellen))
            e.ResistanceMilliohm = r->Pack;
    }
    e.Rows = rows.size();
    return true;
}

// Returns false with a reason for a file that can't be used, so that an import can list it and go
// on.
bool ReadArchiveEntry(const QString& path, TArchiveEntry& entry, QString& reason)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        reason = QStringLiteral("nicht lesbar: %1").arg(file.errorString());
        return false;
    }
    // Measurement files are at most a few megabytes; anything much larger is none.
    if (file.size() > 64 * 1024 * 1024) {
        reason = QStringLiteral("zu groß für eine Messdatei");
        return false;
    }
    // readAll reports a failure only through error(). Without the check below, a read that broke
    // off would be hashed and entered as if the part were the whole file.
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        reason = QStringLiteral("nicht lesbar: %1").arg(file.errorString());
        return false;
    }
    // The absolute path makes the entry independent of the current folder, and the path
    // comparisons in EnterNow need one spelling for a file entered in a relative and an absolute
    // way.
    return ArchiveEntryFromBytes(bytes, QFileInfo(path).absoluteFilePath(), QFileInfo(file).lastModified(), entry,
                                 reason);
}

// Reads three notations: nothing (a file in the data folder), "sqlite:" with a file name, or
// PostgreSQL as a URL or as key=value pairs. Anything else throws TUserError; no connection is
// made here.
TArchiveConnection TArchiveConnection::Parse(const QString& text, const QString& dataDir)
{
    TArchiveConnection c;
    const QString t = text.trimmed();
    if (t.isEmpty()) {
        c.SqliteFile = QDir(dataDir).filePath(QStringLiteral("archiv.sqlite"));
        return c;
    }
    if (t.startsWith(QStringLiteral("sqlite:"))) {
        // 7 is the length of "sqlite:". The rest is taken as it stands, so a relative name refers
        // to the process's current folder, not to dataDir.
        c.SqliteFile = t.mid(7);
        if (c.SqliteFile.isEmpty())
            throw TUserError(QStringLiteral("Archiv: nach \u201Esqlite:\u201C fehlt der Dateiname."));
        return c;
    }
    c.Postgres = true;
    QStringList options;
    // Takes one setting from either PostgreSQL notation. Keys with a field of their own go there,
    // a later one replacing an earlier one; the others are passed on as driver options. Those are
    // joined with ";", so a value containing one would turn into a second option and is refused.
    auto take = [&](const QString& key, const QString& value) {
        if (key == QLatin1String("password"))
            throw TUserError(QStringLiteral("Archiv: kein Passwort in der Verbindungsangabe; es gehört in die "
                                            "PostgreSQL-Passwortdatei (~/.pgpass oder PGPASSFILE)."));
        if (key == QLatin1String("host") || key == QLatin1String("hostaddr"))
            c.Host = value;
        else if (key == QLatin1String("port")) {
            // The separate flag is needed because toInt gives 0 for text that is no number. "5433"
            // passes; "54a", "0" and "70000" are refused.
            bool ok = false;
            c.Port = value.toInt(&ok);
            if (!ok || c.Port <= 0 || c.Port > 65535)
                throw TUserError(QStringLiteral("Archiv: ungültiger Port \u201E%1\u201C.").arg(value));
        } else if (key == QLatin1String("dbname"))
            c.Database = value;
        else if (key == QLatin1String("user"))
            c.User = value;
        else if (value.contains(u';'))
            throw TUserError(QStringLiteral("Archiv: ungültiger Wert für \u201E%1\u201C.").arg(key));
        else
            options << key + u'=' + value;
    };
    if (t.startsWith(QStringLiteral("postgresql://")) || t.startsWith(QStringLiteral("postgres://"))) {
        const QUrl url(t);
        if (!url.isValid())
            throw TUserError(QStringLiteral("Archiv: ungültige Verbindungsangabe."));
        // The key alone makes take throw, so the value is not handed over.
        if (!url.password().isEmpty())
            take(QStringLiteral("password"), {});
        c.Host = url.host();
        // -1 stands for "no port given"; Open then sets none and the driver's default applies.
        c.Port = url.port(-1);
        c.User = url.userName();
        // Drops the slash in front: "/lt604" becomes "lt604", and an empty path stays empty.
        c.Database = url.path().mid(1);
        for (const auto& [key, value] : QUrlQuery(url).queryItems(QUrl::FullyDecoded))
            take(key, value);
    } else {
        // A value is either in single quotes, where it may hold spaces and escaped characters
        // (group 2), or runs to the next white space (group 3). "host=db user='a b'" gives db and
        // "a b". Spaces around "=" are allowed.
        static const QRegularExpression pair(QStringLiteral("(\\w+)\\s*=\\s*(?:'((?:[^'\\\\]|\\\\.)*)'|(\\S*))"));
        qsizetype at = 0;
        for (auto it = pair.globalMatch(t); it.hasNext();) {
            const auto m = it.next();
            // The pattern finds pairs and silently skips what lies between them, so the gap since
            // the last match has to be checked. In "host=db junk port=5433" the gap before "port"
            // holds "junk", and the text is refused.
            if (!t.mid(at, m.capturedStart() - at).trimmed().isEmpty())
                throw TUserError(QStringLiteral("Archiv: ungültige Verbindungsangabe \u201E%1\u201C.").arg(t));
            at = m.capturedEnd();
            // Group 2 is null when the value had no quotes; then group 3 counts.
            QString value = m.captured(2).isNull() ? m.captured(3) : m.captured(2);
            value.replace(QStringLiteral("\\'"), QStringLiteral("'"))
                .replace(QStringLiteral("\\\\"), QStringLiteral("\\"));
            take(m.captured(1), value);
        }
        // at is still 0 when no pair was found at all, as with a bare file name that lacks
        // "sqlite:". The second test catches text after the last pair.
        if (at == 0 || !t.mid(at).trimmed().isEmpty())
            throw TUserError(QStringLiteral("Archiv: ungültige Verbindungsangabe \u201E%1\u201C.").arg(t));
    }
    c.Options = options.join(u';');
    return c;
}

// The archive's name for messages, such as "PostgreSQL lt604 auf db:5433". Without a database name
// the user's is shown, since PostgreSQL connects to the database of that name by default. The
// extra options are left out.
QString TArchiveConnection::Describe() const
{
    if (!Postgres)
        return QDir::toNativeSeparators(SqliteFile);
    QString s = QStringLiteral("PostgreSQL %1").arg(Database.isEmpty() ? User : Database);
    if (!Host.isEmpty())
        s += QStringLiteral(" auf %1").arg(Host);
    if (Port > 0)
        s += QStringLiteral(":%1").arg(Port);
    return s;
}

// Qt keeps connections in a registry under their names for the whole process. The random part
// gives each archive object a connection of its own, so closing one does not take another's away.
TArchive::TArchive(const TArchiveConnection& connection, const TGradeThresholds& thresholds)
    : FName(QStringLiteral("lt604-archiv-") + QUuid::createUuid().toString(QUuid::WithoutBraces)),
      FConnection(connection), FThresholds(thresholds)
{
    // Open removes its connection itself when it fails. After it has succeeded, a failing Migrate
    // has to be cleaned up below, because no destructor runs for an object whose constructor
    // throws.
    Open();
    try {
        Migrate();
    } catch (...) {
        QSqlDatabase::database(FName, false).close();
        QSqlDatabase::removeDatabase(FName);
        throw;
    }
}

TArchive::~TArchive()
{
    // The prepared statements refer to the connection and must be gone before it is closed and
    // removed.
    FInsert.reset();
    FDropOld.reset();
    {
        // The inner block ends this handle before removeDatabase, which expects that nothing uses
        // the connection any more.
        QSqlDatabase db = QSqlDatabase::database(FName, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(FName);
}

QSqlDatabase TArchive::Database() const
{
    // "false" means do not open: a lookup never reopens a closed connection behind the caller's
    // back.
    return QSqlDatabase::database(FName, false);
}

void TArchive::Open()
{
    const QString driver = FConnection.Postgres ? QStringLiteral("QPSQL") : QStringLiteral("QSQLITE");
    // Asked beforehand, so that the message can name the package to install instead of a general
    // driver error.
    if (!QSqlDatabase::isDriverAvailable(driver)) {
        QSqlDatabase::removeDatabase(FName);
        throw TUserError(FConnection.Postgres
                             ? QStringLiteral("Archiv: der PostgreSQL-Treiber von Qt fehlt (Paket libqt6sql6-psql).")
                             : QStringLiteral("Archiv: der SQLite-Treiber von Qt fehlt (Paket libqt6sql6-sqlite)."));
    }
    QSqlDatabase db = QSqlDatabase::addDatabase(driver, FName);
    if (FConnection.Postgres) {
        db.setHostName(FConnection.Host);
        if (FConnection.Port > 0)
            db.setPort(FConnection.Port);
        db.setDatabaseName(FConnection.Database);
        db.setUserName(FConnection.User);
        // An unreachable server would otherwise hold up the program for as long as the system's
        // network timeouts last. The user's own value wins; "sslmode=require" becomes
        // "sslmode=require;connect_timeout=10", in seconds.
        QString options = FConnection.Options;
        if (!options.contains(QStringLiteral("connect_timeout")))
            options += (options.isEmpty() ? QString() : QStringLiteral(";")) + QStringLiteral("connect_timeout=10");
        db.setConnectOptions(options);
    } else {
        // SQLite creates a missing file, but not the folder it belongs in.
        QDir().mkpath(QFileInfo(FConnection.SqliteFile).absolutePath());
        db.setDatabaseName(FConnection.SqliteFile);
        // Several program instances on one file wait for each other instead of failing.
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=10000"));
    }
    if (!db.open()) {
        // The error is copied before the handle is let go, and the handle is let go before the
        // connection is removed, as removeDatabase requires.
        const QSqlError error = db.lastError();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(FName);
        throw TUserError(QStringLiteral("Das Archiv %1 lässt sich nicht öffnen: %2")
                             .arg(FConnection.Describe(), error.text().trimmed()));
    }
    if (FConnection.Postgres) {
        // "already exists, skipping" and the like are no news for the user.
        QSqlQuery q(db);
        q.exec(QStringLiteral("SET client_min_messages TO WARNING"));
        // The archive is an index of the files and can be built again from them: a commit need
        // not wait for the server's disk (a server crash may lose the last moments' entries,
        // never the archive's consistency). As SQLite's synchronous=NORMAL below.
        q.exec(QStringLiteral("SET synchronous_commit TO OFF"));
    } else {
        QSqlQuery q(db);
        // In WAL mode readers carry on while another instance writes. This mode is remembered in
        // the file, but "synchronous" applies to the connection alone and has to be set at each
        // opening.
        q.exec(QStringLiteral("PRAGMA journal_mode=WAL"));
        q.exec(QStringLiteral("PRAGMA synchronous=NORMAL"));
    }
}

// Builds an empty archive at the given schema version, step by step as the versions came. Migrate
// calls it inside its transaction, so a failure halfway leaves nothing behind. The added columns
// have no "IF NOT EXISTS", so a table that already has them makes it fail.
void TArchive::CreateSchema(QSqlDatabase& db, bool postgres, int version)
{
    QSqlQuery q(db);
    // In SQLite an INTEGER PRIMARY KEY is the rowid itself; the search table relies on this when
    // it names "id" as its content_rowid.
    const QString id = postgres ? QStringLiteral("BIGSERIAL PRIMARY KEY") : QStringLiteral("INTEGER PRIMARY KEY");
    Exec(q, QStringLiteral("CREATE TABLE IF NOT EXISTS archive_meta (key TEXT PRIMARY KEY, value TEXT NOT NULL)"));
    // The first schema: what a file tells, nothing derived.
    Exec(q, QStringLiteral("CREATE TABLE IF NOT EXISTS tests (id %1, hash TEXT NOT NULL UNIQUE, path TEXT NOT NULL, "
                           "testname TEXT NOT NULL, tested_at TEXT, battery_type TEXT, cells INTEGER, "
                           "nominal_ah DOUBLE PRECISION, nominal_v DOUBLE PRECISION, mode TEXT, setpoint TEXT, "
                           "capacity_ah DOUBLE PRECISION, capacity_pct DOUBLE PRECISION, energy_wh DOUBLE "
                           "PRECISION, duration_s INTEGER, end_reason TEXT, ri_mohm DOUBLE PRECISION, rows_count "
                           "INTEGER)")
                .arg(id));
    // EnterNow looks for older entries of the same path after each insert; without this index that
    // would read the whole table.
    Exec(q, QStringLiteral("CREATE INDEX IF NOT EXISTS tests_path ON tests (path)"));
    Exec(q, QStringLiteral("CREATE INDEX IF NOT EXISTS tests_tested_at ON tests (tested_at)"));
    if (version >= 2) {
        // Grades and files that have gone.
        Exec(q, QStringLiteral("ALTER TABLE tests ADD COLUMN grade TEXT NOT NULL DEFAULT ''"));
        // A NOT NULL column added to a table needs a default, which the rows already there
        // receive.
        Exec(q, QStringLiteral("ALTER TABLE tests ADD COLUMN missing INTEGER NOT NULL DEFAULT 0"));
        for (const char* column :
             {"testname", "capacity_ah", "capacity_pct", "grade", "battery_type", "energy_wh", "duration_s"})
            Exec(q, QStringLiteral("CREATE INDEX IF NOT EXISTS tests_%1 ON tests (%1)").arg(QLatin1String(column)));
    }
    if (version >= 3)
        CreateSearchIndex(db, postgres);
    // Delete and insert leave exactly one version row. It comes last, after the tables and indexes
    // it vouches for.
    Exec(q, QStringLiteral("DELETE FROM archive_meta WHERE key = 'schema'"));
    Exec(q, QStringLiteral("INSERT INTO archive_meta (key, value) VALUES ('schema', '%1')").arg(version));
}

void TArchive::CreateSearchIndex(QSqlDatabase& db, bool postgres)
{
    // The search box looks for a piece of text anywhere in five columns; without an index
    // that reads every row. Trigram indexes answer it from the index; where the engine has
    // none (an SQLite without FTS5, a server without pg_trgm or the right to add it) the
    // search stays a full scan, slower but with the same rows.
    QSqlQuery q(db);
    // In PostgreSQL a failed statement blocks the rest of the transaction. Rolling back to the
    // savepoint lifts that, so a refused extension costs the index and not the migration. For the
    // same reason the two attempts use q.exec, which returns false, and not Exec, which throws.
    if (postgres) {
        // Within the migration's transaction: a refused extension must not end it.
        Exec(q, QStringLiteral("SAVEPOINT search_index"));
        // One index over the five columns together: the planner takes it where it would not
        // combine five (and reads every row instead).
        const bool made = q.exec(QStringLiteral("CREATE EXTENSION IF NOT EXISTS pg_trgm")) &&
                          q.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS tests_search_all ON tests USING gin "
                                                "((%1) gin_trgm_ops)")
                                     .arg(QLatin1String(SearchTextSql)));
        Exec(q, made ? QStringLiteral("RELEASE SAVEPOINT search_index")
                     : QStringLiteral("ROLLBACK TO SAVEPOINT search_index"));
        return;
    }
    // An FTS5 table over the rows of "tests" (it keeps only the index, the texts stay in
    // "tests"), kept current by triggers; every other write goes on as before.
    Exec(q, QStringLiteral("SAVEPOINT search_index"));
    // The three lists are matched by position, so a new column has to go to the same place in
    // each.
    const QString columns = QStringLiteral("testname, path, mode, battery_type, end_reason");
    const QString oldValues = QStringLiteral("old.testname, old.path, old.mode, old.battery_type, old.end_reason");
    const QString newValues = QStringLiteral("new.testname, new.path, new.mode, new.battery_type, new.end_reason");
    // FTS5 does not keep the texts itself, so to remove a row from the index it must be told the
    // old values exactly as they were indexed. That is why the trigger passes old.* and an update
    // is a removal followed by an addition.
    const QString removeOld =
        QStringLiteral("INSERT INTO tests_search (tests_search, rowid, %1) VALUES ('delete', old.id, %2);")
            .arg(columns, oldValues);
    const QString addNew =
        QStringLiteral("INSERT INTO tests_search (rowid, %1) VALUES (new.id, %2);").arg(columns, newValues);
    // The chain stops at the first refusal. The update trigger names its columns, so changes to
    // "grade" or "missing" alone leave the index untouched. The final "rebuild" indexes the rows
    // of an existing archive, which the triggers would never see.
    const bool made =
        q.exec(QStringLiteral("CREATE VIRTUAL TABLE IF NOT EXISTS tests_search USING fts5(%1, content='tests', "
                              "content_rowid='id', tokenize='trigram')")
                   .arg(columns)) &&
        q.exec(QStringLiteral("CREATE TRIGGER IF NOT EXISTS tests_search_insert AFTER INSERT ON tests BEGIN %1 END")
                   .arg(addNew)) &&
        q.exec(QStringLiteral("CREATE TRIGGER IF NOT EXISTS tests_search_delete AFTER DELETE ON tests BEGIN %1 END")
                   .arg(removeOld)) &&
        q.exec(QStringLiteral("CREATE TRIGGER IF NOT EXISTS tests_search_update AFTER UPDATE OF %1 ON tests BEGIN "
                              "%2 %3 END")
                   .arg(columns, removeOld, addNew)) &&
        q.exec(QStringLiteral("INSERT INTO tests_search (tests_search) VALUES ('rebuild')"));
    // ROLLBACK TO undoes the changes but keeps the savepoint open, so the RELEASE below is needed
    // in both cases.
    if (!made)
        Exec(q, QStringLiteral("ROLLBACK TO SAVEPOINT search_index"));
    Exec(q, QStringLiteral("RELEASE SAVEPOINT search_index"));
}

// Asks the engine's catalogue, since the schema version doesn't tell: CreateSearchIndex may have
// been refused and the version still raised.
bool TArchive::HasSearchIndex(const QSqlDatabase& db)
{
    QSqlQuery q(db);
    const bool postgres = db.driverName() == QLatin1String("QPSQL");
    const QString sql = postgres ? QStringLiteral("SELECT COUNT(*) FROM pg_indexes WHERE tablename = 'tests' AND "
                                                  "indexname = 'tests_search_all'")
                                 : QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE name IN ('tests_search', "
                                                  "'tests_search_insert', 'tests_search_delete', "
                                                  "'tests_search_update')");
    // SQLite needs the table and its three triggers. With a trigger missing the index would miss
    // changes, so fewer than four count as none. A failed query also gives false.
    const int wanted = postgres ? 1 : 4;
    return q.exec(sql) && q.next() && q.value(0).toInt() == wanted;
}

// 0 means that there is no version table or no version row in it.
int TArchive::SchemaVersion()
{
    QSqlQuery q(Database());
    if (!q.exec(QStringLiteral("SELECT value FROM archive_meta WHERE key = 'schema'")) || !q.next())
        return 0;
    return q.value(0).toInt();
}

// Brings the archive to CurrentSchema or leaves its schema as it was: the steps share one
// transaction. An archive that is already current passes through with no change to its tables.
void TArchive::Migrate()
{
    QSqlDatabase db = Database();
    QSqlQuery q(db);
    // One instance at a time creates or migrates; the others wait and find it done.
    if (FConnection.Postgres) {
        if (!db.transaction())
            Fail(QStringLiteral("Transaktion"), db.lastError());
        // The lock belongs to the transaction and ends with its commit or rollback. "IF NOT
        // EXISTS" alone does not keep two sessions from creating the same table at the same
        // moment.
        Exec(q, QStringLiteral("SELECT pg_advisory_xact_lock(604020)"));
    } else {
        Exec(q, QStringLiteral("BEGIN IMMEDIATE"));
    }
    try {
        // Must come before the version is read: on PostgreSQL a SELECT from a table that isn't
        // there would block the whole transaction.
        Exec(q, QStringLiteral("CREATE TABLE IF NOT EXISTS archive_meta (key TEXT PRIMARY KEY, value TEXT NOT NULL)"));
        int version = 0;
        if (q.exec(QStringLiteral("SELECT value FROM archive_meta WHERE key = 'schema'")) && q.next())
            version = q.value(0).toInt();
        // Ends the SELECT, which could otherwise get in the way of the schema changes and the
        // commit on the same connection.
        q.finish();
        // An older program doesn't know what a newer schema expects of its rows, so it refuses
        // instead of writing to it.
        if (version > CurrentSchema)
            throw TUserError(QStringLiteral("Das Archiv %1 stammt von einer neueren Programmversion (Schema %2).")
                                 .arg(FConnection.Describe())
                                 .arg(version));
        bool regrade = false;
        if (version == 0) {
            CreateSchema(db, FConnection.Postgres, CurrentSchema);
        } else if (version < CurrentSchema) {
            // The steps build on each other: version 1 gets the columns and then the search index,
            // version 2 just the index. The version row is raised after them.
            if (version == 1) {
                Exec(q, QStringLiteral("ALTER TABLE tests ADD COLUMN grade TEXT NOT NULL DEFAULT ''"));
                Exec(q, QStringLiteral("ALTER TABLE tests ADD COLUMN missing INTEGER NOT NULL DEFAULT 0"));
                for (const char* column :
                     {"testname", "capacity_ah", "capacity_pct", "grade", "battery_type", "energy_wh", "duration_s"})
                    Exec(
                        q,
                        QStringLiteral("CREATE INDEX IF NOT EXISTS tests_%1 ON tests (%1)").arg(QLatin1String(column)));
                // The new column is '' in the rows already there; their grades can be worked out
                // from the stored percentage and resistance without reading a file.
                regrade = true;
            }
            if (version <= 2)
                CreateSearchIndex(db, FConnection.Postgres);
            Exec(q, QStringLiteral("UPDATE archive_meta SET value = '%1' WHERE key = 'schema'").arg(CurrentSchema));
        }
        if (FConnection.Postgres) {
            if (!db.commit())
                Fail(QStringLiteral("Migration"), db.lastError());
        } else {
            Exec(q, QStringLiteral("COMMIT"));
        }
        if (regrade)
            Regrade();
    } catch (...) {
        // The result of the rollback is not looked at, so that the first error is the one that
        // reaches the caller.
        if (FConnection.Postgres)
            db.rollback();
        else
            q.exec(QStringLiteral("ROLLBACK"));
        throw;
    }
}

void TArchive::Regrade()
{
    // One statement: the same rule as GradeFor, done by the database.
    const TGradeThresholds& t = FThresholds;
    // 17 significant digits carry a double through text unchanged, so a value right at a threshold
    // is graded as in GradeFor.
    const QString base = QStringLiteral("CASE WHEN capacity_pct >= %1 THEN 0 WHEN capacity_pct >= %2 THEN 1 ELSE 2 END")
                             .arg(t.GradeA, 0, 'g', 17)
                             .arg(t.GradeB, 0, 'g', 17);
    // A NULL resistance makes the comparison NULL and leads to ELSE 0, just as GradeFor passes
    // over an unset value.
    const QString penalty =
        t.MaxResistance > 0
            ? QStringLiteral("CASE WHEN ri_mohm > %1 THEN 1 ELSE 0 END").arg(t.MaxResistance, 0, 'g', 17)
            : QStringLiteral("0");
    // The sum runs from 0 to 3. Level 2 with a penalty gives 3, which falls under ELSE 'C' below,
    // so no separate limit is needed.
    const QString level = QStringLiteral("(%1 + %2)").arg(base, penalty);
    QSqlQuery q(Database());
    Exec(q, QStringLiteral("UPDATE tests SET grade = CASE WHEN capacity_pct IS NULL THEN '' WHEN %1 = 0 THEN 'A' "
                           "WHEN %1 = 1 THEN 'B' ELSE 'C' END")
                .arg(level));
}

void TArchive::SetThresholds(const TGradeThresholds& thresholds)
{
    // Stored first, because Regrade reads the member; entries made later are graded by it as well.
    FThresholds = thresholds;
    Regrade();
}

qint64 TArchive::Count()
{
    QSqlQuery q(Database());
    Exec(q, QStringLiteral("SELECT COUNT(*) FROM tests"));
    return q.next() ? q.value(0).toLongLong() : 0;
}

// Broken means the file could not be used and the database was not touched. "reason" may be null
// if the caller doesn't want the text.
TArchive::TEntered TArchive::EnterFile(const QString& path, QString* reason)
{
    TArchiveEntry e;
    QString why;
    if (!ReadArchiveEntry(path, e, why)) {
        if (reason)
            *reason = why;
        return TEntered::Broken;
    }
    return Enter(e);
}

TArchive::TEntered TArchive::Enter(const TArchiveEntry& e)
{
    // The import's transaction is already open, and neither engine nests a second one inside it.
    if (FBatch)
        return EnterNow(e);
    // One transaction: one commit for the statements of an entry.
    QSqlDatabase db = Database();
    // If no transaction could be begun, the statements run on their own and there is nothing here
    // to commit or roll back.
    const bool own = BeginWrite(db);
    try {
        const TEntered entered = EnterNow(e);
        if (own && !db.commit())
            Fail(QStringLiteral("Eintragen"), db.lastError());
        return entered;
    } catch (...) {
        // Takes back an inserted row whose older entry could not be removed, so that the path does
        // not end up with two entries.
        if (own)
            db.rollback();
        throw;
    }
}

// New: bytes and path were both unknown. Updated: new bytes replaced an older entry of this path.
// Known: the bytes were there already, and at most their path or missing mark changes. The
// transaction is the caller's concern.
TArchive::TEntered TArchive::EnterNow(const TArchiveEntry& e)
{
    QSqlDatabase db = Database();
    const QString grade = GradeFor(FThresholds, e.CapacityPercent, e.ResistanceMilliohm);
    auto bindValues = [&](QSqlQuery& q) {
        q.bindValue(QStringLiteral(":hash"), e.Hash);
        q.bindValue(QStringLiteral(":path"), e.Path);
        q.bindValue(QStringLiteral(":testname"), e.Testname);
        q.bindValue(QStringLiteral(":tested_at"), DateText(e.TestedAt));
        q.bindValue(QStringLiteral(":battery_type"), e.Batterietyp);
        q.bindValue(QStringLiteral(":cells"), e.Zellen);
        q.bindValue(QStringLiteral(":nominal_ah"), e.NominalAh);
        q.bindValue(QStringLiteral(":nominal_v"), e.NominalV);
        q.bindValue(QStringLiteral(":mode"), e.Testmodus);
        q.bindValue(QStringLiteral(":setpoint"), e.Sollwert);
        q.bindValue(QStringLiteral(":capacity_ah"), e.CapacityAh);
        q.bindValue(QStringLiteral(":capacity_pct"), Optional(e.CapacityPercent));
        q.bindValue(QStringLiteral(":energy_wh"), e.EnergyWh);
        q.bindValue(QStringLiteral(":duration_s"), e.DurationS);
        q.bindValue(QStringLiteral(":end_reason"), e.EndReason);
        q.bindValue(QStringLiteral(":ri_mohm"), Optional(e.ResistanceMilliohm));
        q.bindValue(QStringLiteral(":rows_count"), e.Rows);
        // Never NULL: a test without a nominal capacity has the grade "" (none).
        q.bindValue(QStringLiteral(":grade"), grade.isNull() ? QStringLiteral("") : grade);
    };
    // The two statements of every new entry are prepared once: preparing costs PostgreSQL
    // two more round trips (PREPARE, DEALLOCATE) each time.
    if (!FInsert) {
        // Both statements exist or neither does: the failure branch resets the pair, so the next
        // entry tries again from the start.
        FInsert = std::make_unique<QSqlQuery>(db);
        FDropOld = std::make_unique<QSqlQuery>(db);
        // The same bytes are one entry, whoever enters them first (several program instances
        // on one archive included).
        const bool prepared = FInsert->prepare(QStringLiteral(
            "INSERT INTO tests (hash, path, testname, tested_at, battery_type, cells, nominal_ah, nominal_v, mode, "
            "setpoint, capacity_ah, capacity_pct, energy_wh, duration_s, end_reason, ri_mohm, rows_count, grade, "
            "missing) VALUES (:hash, :path, :testname, :tested_at, :battery_type, :cells, :nominal_ah, :nominal_v, "
            ":mode, :setpoint, :capacity_ah, :capacity_pct, :energy_wh, :duration_s, :end_reason, :ri_mohm, "
            ":rows_count, :grade, 0) ON CONFLICT (hash) DO NOTHING"));
        const QSqlError error = FInsert->lastError();
        // A file at this path that changed since (a recording that went on) gives up its
        // old entry: one entry per file.
        if (!prepared || !FDropOld->prepare(QStringLiteral("DELETE FROM tests WHERE path = :path AND hash <> :hash"))) {
            // The error text is copied before reset destroys the query it belongs to.
            const QSqlError dropError = FDropOld->lastError();
            FInsert.reset();
            FDropOld.reset();
            Fail(QStringLiteral("Befehl fehlgeschlagen"), prepared ? dropError : error);
        }
    }
    QSqlQuery& q = *FInsert;
    bindValues(q);
    Exec(q);
    // With DO NOTHING a known hash is no error but changes 0 rows; this count is the only sign of
    // it.
    const bool inserted = q.numRowsAffected() == 1;
    q.finish();
    if (inserted) {
        // A recording entered as hash H1 that has grown to H2 is first inserted as H2, then H1 is
        // deleted at the same path, and the result is Updated. The condition on the hash spares
        // the row just inserted.
        QSqlQuery& old = *FDropOld;
        old.bindValue(QStringLiteral(":path"), e.Path);
        old.bindValue(QStringLiteral(":hash"), e.Hash);
        Exec(old);
        const bool updated = old.numRowsAffected() > 0;
        old.finish();
        return updated ? TEntered::Updated : TEntered::New;
    }
    // Known bytes: a moved file, or a copy; the entry follows a file that is there.
    QSqlQuery known(db);
    known.prepare(QStringLiteral("SELECT path, missing FROM tests WHERE hash = :hash"));
    known.bindValue(QStringLiteral(":hash"), e.Hash);
    Exec(known);
    if (known.next()) {
        const QString stored = known.value(0).toString();
        const bool missing = known.value(1).toInt() != 0;
        known.finish();
        // If "a/x.dat" was moved to "b/x.dat", the old path is gone and the entry takes the new
        // one. If "a/x.dat" still exists, the new file is a copy and the entry stays with the
        // first. The disk is asked as well because the missing mark is only as fresh as the last
        // CheckFiles.
        if (stored != e.Path && (missing || !QFileInfo::exists(stored))) {
            QSqlQuery move(db);
            move.prepare(QStringLiteral("UPDATE tests SET path = :path, missing = 0 WHERE hash = :hash"));
            move.bindValue(QStringLiteral(":path"), e.Path);
            move.bindValue(QStringLiteral(":hash"), e.Hash);
            Exec(move);
        } else if (missing && stored == e.Path) {
            // The file is back at its stored place, so just the mark is cleared.
            QSqlQuery back(db);
            back.prepare(QStringLiteral("UPDATE tests SET missing = 0 WHERE hash = :hash"));
            back.bindValue(QStringLiteral(":hash"), e.Hash);
            Exec(back);
        }
    }
    return TEntered::Known;
}

// Reads the folder and its subfolders. After each file, progress gets the number done and the
// total; false from it ends the import.
TArchive::TImportReport TArchive::ImportFolder(const QString& folder, const std::function<bool(int, int)>& progress)
{
    TImportReport report;
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    // The directory's own order is not defined. Sorting settles which of several identical files
    // is entered and which are listed as its copies.
    files.sort();
    // Within one import, later copies of the same bytes are listed, not silently merged.
    QHash<QString, QString> seen;
    QSqlDatabase db = Database();
    // If the transaction can't be begun, FBatch stays false and Enter tries one for each file.
    bool inTransaction = BeginWrite(db);
    FBatch = inTransaction;
    // A failing database ends the import; what was committed stays.
    struct TBatchEnd {
        // Resets the flag when an exception leaves the function too; otherwise later calls of
        // Enter would rely on a transaction that nobody manages.
        bool& Batch;
        ~TBatchEnd() { Batch = false; }
    } batchEnd{FBatch};
    int sinceCommit = 0;
    for (int i = 0; i < files.size(); ++i) {
        const QString& path = files[i];
        if (!path.endsWith(QStringLiteral(".dat"), Qt::CaseInsensitive)) {
            report.Skipped.append({path, QStringLiteral("keine Messdatei (Endung nicht .dat)")});
        } else {
            TArchiveEntry e;
            QString reason;
            if (!ReadArchiveEntry(path, e, reason)) {
                report.Skipped.append({path, reason});
            } else if (seen.contains(e.Hash)) {
                report.Skipped.append(
                    {path, QStringLiteral("gleicher Inhalt wie %1").arg(QDir::toNativeSeparators(seen[e.Hash]))});
            } else {
                seen.insert(e.Hash, path);
                const TEntered entered = Enter(e);
                // Updated counts as Entered, since a row was written.
                if (entered == TEntered::Known)
                    ++report.Known;
                else
                    ++report.Entered;
            }
        }
        // Commits in batches: a crash or a cancel keeps what was entered.
        if (inTransaction && ++sinceCommit >= 500) {
            // The 500 counts files looked at, skipped ones included. With 1200 files there are
            // commits after 500 and 1000, and the last 200 follow after the loop.
            db.commit();
            inTransaction = BeginWrite(db);
            FBatch = inTransaction;
            sinceCommit = 0;
        }
        if (progress && !progress(i + 1, int(files.size()))) {
            // Leaves the loop but not the function, so the commit below still keeps the files of
            // the unfinished batch.
            report.Cancelled = true;
            break;
        }
    }
    FBatch = false;
    if (inTransaction && !db.commit())
        Fail(QStringLiteral("Import"), db.lastError());
    return report;
}

// Reads the files again for the rows the archive has; it does not look for new files. An entry
// whose file is gone or unreadable keeps its row and is listed as skipped.
TArchive::TImportReport TArchive::Rebuild(const std::function<bool(int, int)>& progress)
{
    TImportReport report;
    QStringList paths;
    {
        // The paths are collected and the query closed first, because the loop deletes from and
        // inserts into the table it would be reading.
        QSqlQuery q(Database());
        Exec(q, QStringLiteral("SELECT path FROM tests ORDER BY id"));
        while (q.next())
            paths << q.value(0).toString();
    }
    for (int i = 0; i < paths.size(); ++i) {
        const QString& path = paths[i];
        TArchiveEntry e;
        QString reason;
        if (!QFileInfo::exists(path)) {
            report.Skipped.append({path, QStringLiteral("fehlt")});
        } else if (!ReadArchiveEntry(path, e, reason)) {
            report.Skipped.append({path, reason});
        } else {
            // Fresh values from the file, whatever an older version of the program kept.
            QSqlQuery del(Database());
            // Needed because the insert does nothing on a known hash and would leave the old
            // values in place. If the file has changed, this finds no row of its hash, and
            // EnterNow then removes the old entry by its path. The new row has a new id.
            del.prepare(QStringLiteral("DELETE FROM tests WHERE hash = :hash"));
            del.bindValue(QStringLiteral(":hash"), e.Hash);
            Exec(del);
            Enter(e);
            ++report.Entered;
        }
        if (progress && !progress(i + 1, int(paths.size()))) {
            report.Cancelled = true;
            break;
        }
    }
    // Marks the entries whose files were found missing above.
    CheckFiles();
    return report;
}

// Compares the missing marks with the disk and returns how many files are gone, not how many marks
// changed.
int TArchive::CheckFiles()
{
    QSqlDatabase db = Database();
    // Collected first and written after the SELECT has ended, so the table is not updated under an
    // open cursor.
    QList<QPair<qlonglong, bool>> changes;
    int missing = 0;
    {
        QSqlQuery q(db);
        // The rows are passed through once, so the query need not keep those already read in
        // memory.
        q.setForwardOnly(true);
        Exec(q, QStringLiteral("SELECT id, path, missing FROM tests"));
        while (q.next()) {
            const bool gone = !QFileInfo::exists(q.value(1).toString());
            missing += gone;
            // Just the differences are noted: a marked file that is back gives (id, false), a
            // marked file that is still gone gives nothing.
            if (gone != (q.value(2).toInt() != 0))
                changes.append({q.value(0).toLongLong(), gone});
        }
    }
    // With nothing to change, the write lock is never requested and other instances are not held
    // up.
    if (changes.isEmpty())
        return missing;
    BeginWrite(db);
    QSqlQuery u(db);
    u.prepare(QStringLiteral("UPDATE tests SET missing = :missing WHERE id = :id"));
    for (const auto& [id, gone] : changes) {
        u.bindValue(QStringLiteral(":missing"), gone ? 1 : 0);
        u.bindValue(QStringLiteral(":id"), id);
        Exec(u);
    }
    if (!db.commit())
        Fail(QStringLiteral("Dateiprüfung"), db.lastError());
    return missing;
}

TGradeThresholds ReadGradeThresholds(QSettings& ini)
{
    TGradeThresholds t;
    auto read = [&ini](const char* key, double fallback) {
        bool ok = false;
        const double v = ini.value(QStringLiteral("Archiv/") + QLatin1String(key)).toDouble(&ok);
        return ok && std::isfinite(v) && v >= 0 && v <= 1e6 ? v : fallback;
    };
    t.GradeA = read("KlasseA", t.GradeA);
    t.GradeB = read("KlasseB", t.GradeB);
    t.MaxResistance = read("MaxRi", t.MaxResistance);
    t.ToleranceStrict = read("ToleranzEng", t.ToleranceStrict);
    t.ToleranceLoose = read("ToleranzWeit", t.ToleranceLoose);
    if (t.GradeB > t.GradeA)
        t.GradeB = t.GradeA;
    return t;
}

void WriteGradeThresholds(QSettings& ini, const TGradeThresholds& t)
{
    ini.setValue(QStringLiteral("Archiv/KlasseA"), t.GradeA);
    ini.setValue(QStringLiteral("Archiv/KlasseB"), t.GradeB);
    ini.setValue(QStringLiteral("Archiv/MaxRi"), t.MaxResistance);
    ini.setValue(QStringLiteral("Archiv/ToleranzEng"), t.ToleranceStrict);
    ini.setValue(QStringLiteral("Archiv/ToleranzWeit"), t.ToleranceLoose);
}
