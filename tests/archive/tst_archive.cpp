// The archive against SQLite and against a real PostgreSQL server (LT604_TEST_PG, started by
// scripts/test; without it the PostgreSQL rows are skipped and say so). Every test runs for
// both engines through the same code.
#include "archive/archive.h"
#include "archive/archiveform.h"
#include "core/errors.h"
#include "tests/support/datmaker.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>

namespace {

void WriteFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(bytes), bytes.size());
}

QString PgConnection()
{
    return qEnvironmentVariable("LT604_TEST_PG");
}

qint64 Scalar(TArchive& archive, const QString& sql)
{
    QSqlQuery q(archive.Database());
    if (!q.exec(sql) || !q.next())
        qFatal("%s: %s", qPrintable(sql), qPrintable(q.lastError().text()));
    return q.value(0).toLongLong();
}

QString Text(TArchive& archive, const QString& sql)
{
    QSqlQuery q(archive.Database());
    if (!q.exec(sql) || !q.next())
        qFatal("%s: %s", qPrintable(sql), qPrintable(q.lastError().text()));
    return q.value(0).toString();
}

// Rows the archive window shows for a search text.
int Found(TArchive& archive, const QString& search)
{
    TArchiveModel model;
    model.SetDatabase(archive.Database());
    TArchiveModel::TFilter f;
    f.Search = search;
    model.SetFilter(f);
    return model.rowCount();
}

// The same search as a plain scan of every row, without any index.
qint64 Scanned(TArchive& archive, const QString& search)
{
    QString t = search;
    t.replace(u'\\', QStringLiteral("\\\\")).replace(u'%', QStringLiteral("\\%")).replace(u'_', QStringLiteral("\\_"));
    const QString like = archive.Postgres() ? QStringLiteral("ILIKE") : QStringLiteral("LIKE");
    QSqlQuery q(archive.Database());
    q.prepare(QStringLiteral("SELECT COUNT(*) FROM tests WHERE testname %1 ? ESCAPE '\\' OR path %1 ? ESCAPE '\\' "
                             "OR mode %1 ? ESCAPE '\\' OR battery_type %1 ? ESCAPE '\\' OR end_reason %1 ? "
                             "ESCAPE '\\'")
                  .arg(like));
    for (int i = 0; i < 5; ++i)
        q.addBindValue(u'%' + t + u'%');
    if (!q.exec() || !q.next())
        qFatal("%s", qPrintable(q.lastError().text()));
    return q.value(0).toLongLong();
}

// A second program instance: enters the files given, one after the other.
int EnterAsProcess(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    try {
        TArchive archive(TArchiveConnection::Parse(args[2], QDir::tempPath()));
        for (const QString& file : args.mid(3))
            archive.EnterFile(file);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}

} // namespace

class TestArchive : public QObject {
    Q_OBJECT
    QTemporaryDir FDir;

    // The connection of the engine this row tests, on an empty archive.
    QString Fresh(const QString& engine)
    {
        if (engine == QLatin1String("sqlite")) {
            static int n = 0;
            return QStringLiteral("sqlite:") + FDir.filePath(QStringLiteral("archiv%1.sqlite").arg(++n));
        }
        const QString pg = PgConnection();
        TArchive archive(TArchiveConnection::Parse(pg, {}));
        QSqlQuery q(archive.Database());
        if (!q.exec(QStringLiteral("DROP TABLE IF EXISTS tests, archive_meta")))
            qFatal("%s", qPrintable(q.lastError().text()));
        return pg;
    }

    void Engines()
    {
        QTest::addColumn<QString>("engine");
        QTest::newRow("SQLite") << QStringLiteral("sqlite");
        QTest::newRow("PostgreSQL") << QStringLiteral("postgres");
    }

    QString Connection()
    {
        QFETCH(QString, engine);
        if (engine == QLatin1String("postgres") && PgConnection().isEmpty())
            return {};
        return Fresh(engine);
    }

#define ARCHIVE_CONNECTION(var)                                                                                        \
    const QString var = Connection();                                                                                  \
    if (var.isEmpty())                                                                                                 \
        QSKIP("PostgreSQL-Teil übersprungen: LT604_TEST_PG ist nicht gesetzt (scripts/test startet einen Server "     \
              "mit scripts/pgserver).");

    // A file of this engine's run (each row of a test gets folders of its own).
    QString Dat(const QString& relative, const TDatRecipe& recipe)
    {
        const QString path = FDir.filePath(QLatin1String(QTest::currentDataTag()) + u'/' + relative);
        WriteFile(path, MakeDat(recipe));
        return path;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(FDir.isValid());
    }

    void sameFileOnce_data()
    {
        Engines();
    }
    void sameFileOnce()
    {
        ARCHIVE_CONNECTION(conn);
        TArchive archive(TArchiveConnection::Parse(conn, {}));
        const QString a = Dat(QStringLiteral("once/a.dat"), {.Name = QStringLiteral("A1"), .CapacityAh = 2.45});
        QCOMPARE(archive.EnterFile(a), TArchive::TEntered::New);
        QCOMPARE(archive.EnterFile(a), TArchive::TEntered::Known);
        // A copy elsewhere is the same test.
        const QString copy = QFileInfo(a).absolutePath() + QStringLiteral("/copy.dat");
        QVERIFY(QFile::copy(a, copy));
        QCOMPARE(archive.EnterFile(copy), TArchive::TEntered::Known);
        QCOMPARE(archive.Count(), 1);
        QCOMPARE(Text(archive, QStringLiteral("SELECT path FROM tests")), QFileInfo(a).absoluteFilePath());
        // What the entry keeps of the file.
        QSqlQuery q(archive.Database());
        QVERIFY(q.exec(QStringLiteral("SELECT testname, battery_type, cells, nominal_ah, mode, setpoint, capacity_ah, "
                                      "capacity_pct, duration_s, grade, missing FROM tests")));
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toString(), QStringLiteral("A1"));
        QCOMPARE(q.value(1).toString(), QStringLiteral("LiIon"));
        QCOMPARE(q.value(2).toInt(), 1);
        QCOMPARE(q.value(3).toDouble(), 2.5);
        QCOMPARE(q.value(4).toString(), QStringLiteral("konstanter Strom"));
        QCOMPARE(q.value(5).toString(), QStringLiteral("1.000 A"));
        QCOMPARE(q.value(6).toDouble(), 2.45);
        QCOMPARE(q.value(7).toDouble(), 98.0);
        QCOMPARE(q.value(8).toInt(), 590);
        QCOMPARE(q.value(9).toString(), QStringLiteral("A"));
        QCOMPARE(q.value(10).toInt(), 0);
        // The key is the SHA-256 of the bytes, in lower-case hex, as archives already hold it.
        QFile file(a);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(Text(archive, QStringLiteral("SELECT hash FROM tests")),
                 QString::fromLatin1(QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex()));
    }

    // A file that changed at its place (a recording that went on) keeps one entry; a moved
    // file's entry follows it.
    void changedAndMovedFiles_data()
    {
        Engines();
    }
    void changedAndMovedFiles()
    {
        ARCHIVE_CONNECTION(conn);
        TArchive archive(TArchiveConnection::Parse(conn, {}));
        const QString a = Dat(QStringLiteral("change/a.dat"), {.Name = QStringLiteral("L"), .CapacityAh = 1.0});
        QCOMPARE(archive.EnterFile(a), TArchive::TEntered::New);
        Dat(QStringLiteral("change/a.dat"), {.Name = QStringLiteral("L"), .CapacityAh = 2.0, .Rows = 120});
        QCOMPARE(archive.EnterFile(a), TArchive::TEntered::Updated);
        QCOMPARE(archive.Count(), 1);
        QCOMPARE(Text(archive, QStringLiteral("SELECT capacity_ah FROM tests")).toDouble(), 2.0);
        QCOMPARE(Found(archive, QStringLiteral("change/a.dat")), 1);

        const QString moved = QFileInfo(a).absolutePath() + QStringLiteral("/moved.dat");
        QVERIFY(QFile::rename(a, moved));
        QCOMPARE(archive.CheckFiles(), 1);
        QCOMPARE(archive.EnterFile(moved), TArchive::TEntered::Known);
        QCOMPARE(archive.Count(), 1);
        QCOMPARE(Text(archive, QStringLiteral("SELECT path FROM tests")), moved);
        QCOMPARE(Scalar(archive, QStringLiteral("SELECT missing FROM tests")), 0);
        // The search follows the entry to its new place.
        QCOMPARE(Found(archive, QStringLiteral("change/moved")), 1);
        QCOMPARE(Found(archive, QStringLiteral("change/a.dat")), 0);
    }

    void folderImport_data()
    {
        Engines();
    }
    void folderImport()
    {
        ARCHIVE_CONNECTION(conn);
        TArchive archive(TArchiveConnection::Parse(conn, {}));
        const QString folder = FDir.filePath(QStringLiteral("import-%1").arg(QTest::currentDataTag()));
        WriteFile(folder + "/a.dat", MakeDat({.Name = QStringLiteral("A")}));
        WriteFile(folder + "/sub/b.dat", MakeDat({.Name = QStringLiteral("B"), .CapacityAh = 1.9}));
        WriteFile(folder + "/sub/kopie von a.dat", MakeDat({.Name = QStringLiteral("A")}));
        WriteFile(folder + "/kaputt.dat", "irgendein Text\r\nohne Daten\r\n");
        WriteFile(folder + "/leer.dat", "# Testparameter\r\nTESTNAME = X\r\nDATEN\r\nENDE\r\n");
        WriteFile(folder + "/notiz.txt", MakeDat({.Name = QStringLiteral("T")}));
        WriteFile(folder + "/bild.png", "\x89PNG\r\n");
        QList<QPair<int, int>> steps;
        const TArchive::TImportReport report = archive.ImportFolder(folder, [&](int done, int total) {
            steps.append({done, total});
            return true;
        });
        QCOMPARE(report.Entered, 2);
        QCOMPARE(report.Known, 0);
        QVERIFY(!report.Cancelled);
        QCOMPARE(archive.Count(), 2);
        QCOMPARE(steps.size(), 7);
        QCOMPARE(steps.last(), qMakePair(7, 7));
        QMap<QString, QString> skipped;
        for (const auto& [file, reason] : report.Skipped)
            skipped.insert(QFileInfo(file).fileName(), reason);
        QCOMPARE(skipped.size(), 5);
        QVERIFY(skipped[QStringLiteral("kaputt.dat")].contains(QStringLiteral("DATEN")));
        QVERIFY(skipped[QStringLiteral("leer.dat")].contains(QStringLiteral("keine Messwerte")));
        QVERIFY(skipped[QStringLiteral("notiz.txt")].contains(QStringLiteral(".dat")));
        QVERIFY(skipped[QStringLiteral("bild.png")].contains(QStringLiteral(".dat")));
        // Sorted, "a.dat" comes first; its copy is the one listed.
        QVERIFY(skipped[QStringLiteral("kopie von a.dat")].contains(QStringLiteral("a.dat")));

        // Again: everything known, nothing doubled.
        const TArchive::TImportReport again = archive.ImportFolder(folder);
        QCOMPARE(again.Entered, 0);
        QCOMPARE(again.Known, 2);
        QCOMPARE(archive.Count(), 2);

        // Cancelled after the first file: what was entered stays.
        const QString second = Fresh(QTest::currentDataTag() == QLatin1String("SQLite") ? QStringLiteral("sqlite")
                                                                                        : QStringLiteral("postgres"));
        TArchive other(TArchiveConnection::Parse(second, {}));
        const TArchive::TImportReport cancelled = other.ImportFolder(folder, [](int, int) { return false; });
        QVERIFY(cancelled.Cancelled);
        QCOMPARE(cancelled.Entered, 1);
        QCOMPARE(other.Count(), 1);
    }

    void missingFile_data()
    {
        Engines();
    }
    void missingFile()
    {
        ARCHIVE_CONNECTION(conn);
        TArchive archive(TArchiveConnection::Parse(conn, {}));
        const QString a = Dat(QStringLiteral("missing/a.dat"), {.Name = QStringLiteral("A")});
        const QString b = Dat(QStringLiteral("missing/b.dat"), {.Name = QStringLiteral("B"), .CapacityAh = 2.0});
        archive.EnterFile(a);
        archive.EnterFile(b);
        const QByteArray bytes = MakeDat({.Name = QStringLiteral("A")});
        QVERIFY(QFile::remove(a));
        QCOMPARE(archive.CheckFiles(), 1);
        QCOMPARE(archive.Count(), 2); // shown as missing, not dropped
        QCOMPARE(Text(archive, QStringLiteral("SELECT testname FROM tests WHERE missing = 1")), QStringLiteral("A"));
        // A rebuild keeps it, still missing.
        const TArchive::TImportReport rebuilt = archive.Rebuild();
        QCOMPARE(rebuilt.Entered, 1);
        QCOMPARE(rebuilt.Skipped.size(), 1);
        QCOMPARE(archive.Count(), 2);
        QCOMPARE(Scalar(archive, QStringLiteral("SELECT COUNT(*) FROM tests WHERE missing = 1")), 1);
        // Back again.
        WriteFile(a, bytes);
        QCOMPARE(archive.CheckFiles(), 0);
        QCOMPARE(Scalar(archive, QStringLiteral("SELECT COUNT(*) FROM tests WHERE missing = 1")), 0);
    }

    // The entries follow their files: whatever the database holds, a rebuild reads them again.
    void rebuildFromFiles_data()
    {
        Engines();
    }
    void rebuildFromFiles()
    {
        ARCHIVE_CONNECTION(conn);
        TArchive archive(TArchiveConnection::Parse(conn, {}));
        const QString a = Dat(QStringLiteral("rebuild/a.dat"), {.Name = QStringLiteral("R"), .CapacityAh = 2.2});
        archive.EnterFile(a);
        QSqlQuery q(archive.Database());
        QVERIFY(q.exec(QStringLiteral("UPDATE tests SET capacity_ah = 0, testname = 'falsch', grade = 'X'")));
        const TArchive::TImportReport r = archive.Rebuild();
        QCOMPARE(r.Entered, 1);
        QCOMPARE(archive.Count(), 1);
        QCOMPARE(Text(archive, QStringLiteral("SELECT testname FROM tests")), QStringLiteral("R"));
        QCOMPARE(Text(archive, QStringLiteral("SELECT capacity_ah FROM tests")).toDouble(), 2.2);
        QCOMPARE(Text(archive, QStringLiteral("SELECT grade FROM tests")), QStringLiteral("B"));
    }

    void migration_data()
    {
        Engines();
    }
    void migration()
    {
        ARCHIVE_CONNECTION(conn);
        const TArchiveConnection c = TArchiveConnection::Parse(conn, {});
        {
            // An archive of the first schema, as the first version wrote it, straight in SQL.
            QSqlDatabase db = QSqlDatabase::addDatabase(c.Postgres ? "QPSQL" : "QSQLITE", "first");
            db.setDatabaseName(c.Postgres ? c.Database : c.SqliteFile);
            db.setHostName(c.Host);
            db.setUserName(c.User);
            QVERIFY2(db.open(), qPrintable(db.lastError().text()));
            TArchive::CreateSchema(db, c.Postgres, 1);
            QSqlQuery q(db);
            for (int i = 0; i < 50; ++i)
                QVERIFY2(q.exec(QStringLiteral("INSERT INTO tests (hash, path, testname, tested_at, capacity_ah, "
                                               "capacity_pct) VALUES ('h%1', '/x/%1.dat', 'Z%1', "
                                               "'2026-01-01 10:00:00', %2, %3)")
                                    .arg(i)
                                    .arg(2.0 + i * 0.01)
                                    .arg(70 + i)),
                         qPrintable(q.lastError().text()));
            db.close();
        }
        QSqlDatabase::removeDatabase("first");
        TArchive archive(c);
        QCOMPARE(archive.SchemaVersion(), 3);
        QCOMPARE(archive.Count(), 50);
        // The search index is built over the rows that were there.
        QVERIFY(TArchive::HasSearchIndex(archive.Database()));
        QCOMPARE(Found(archive, QStringLiteral("X/7.DAT")), 1);
        QCOMPARE(Found(archive, QStringLiteral("z4")), 11);
        QCOMPARE(Scalar(archive, QStringLiteral("SELECT COUNT(DISTINCT hash) FROM tests")), 50);
        QCOMPARE(Text(archive, QStringLiteral("SELECT testname FROM tests WHERE hash = 'h7'")), QStringLiteral("Z7"));
        // The new columns are filled: grades from the kept percentages.
        QCOMPARE(Scalar(archive, QStringLiteral("SELECT COUNT(*) FROM tests WHERE grade = 'A'")), 25); // 95 .. 119
        QCOMPARE(Scalar(archive, QStringLiteral("SELECT COUNT(*) FROM tests WHERE grade = 'B'")), 15); // 80 .. 94
        QCOMPARE(Scalar(archive, QStringLiteral("SELECT COUNT(*) FROM tests WHERE grade = 'C'")), 10);
        QCOMPARE(Scalar(archive, QStringLiteral("SELECT COUNT(*) FROM tests WHERE missing = 0")), 50);
        // Opening again migrates nothing twice.
        TArchive again(c);
        QCOMPARE(again.SchemaVersion(), 3);
        QCOMPARE(again.Count(), 50);
    }

    void grading_data()
    {
        QTest::addColumn<double>("percent");
        QTest::addColumn<double>("milliohms"); // 0: none
        QTest::addColumn<double>("maxResistance");
        QTest::addColumn<QString>("grade");
        QTest::newRow("95 % is A") << 95.0 << 0.0 << 0.0 << "A";
        QTest::newRow("just below 95 %") << 94.99 << 0.0 << 0.0 << "B";
        QTest::newRow("80 % is B") << 80.0 << 0.0 << 0.0 << "B";
        QTest::newRow("below 80 %") << 79.9 << 0.0 << 0.0 << "C";
        QTest::newRow("resistance too high costs a grade") << 99.0 << 60.0 << 50.0 << "B";
        QTest::newRow("never below C") << 50.0 << 60.0 << 50.0 << "C";
        QTest::newRow("limit itself is fine") << 99.0 << 50.0 << 50.0 << "A";
        QTest::newRow("unknown resistance costs nothing") << 99.0 << 0.0 << 50.0 << "A";
    }
    void grading()
    {
        QFETCH(double, percent);
        QFETCH(double, milliohms);
        QFETCH(double, maxResistance);
        QFETCH(QString, grade);
        TGradeThresholds t;
        t.MaxResistance = maxResistance;
        const std::optional<double> r = milliohms > 0 ? std::optional(milliohms) : std::nullopt;
        QCOMPARE(GradeFor(t, percent, r), grade);
        QCOMPARE(GradeFor(t, std::nullopt, r), QString());
    }

    // New thresholds grade every entry again, in the database, as GradeFor does.
    void regrade_data()
    {
        Engines();
    }
    void regrade()
    {
        ARCHIVE_CONNECTION(conn);
        TArchive archive(TArchiveConnection::Parse(conn, {}));
        const double caps[] = {2.5, 2.3, 2.0, 1.5};
        for (double c : caps)
            archive.EnterFile(
                Dat(QStringLiteral("grade/%1.dat").arg(c), {.Name = QString::number(c), .CapacityAh = c}));
        archive.EnterFile(Dat(QStringLiteral("grade/ri.dat"), {.Name = QStringLiteral("ri"),
                                                               .CapacityAh = 2.5,
                                                               .Modus = QStringLiteral("Belastungstest"),
                                                               .ResistanceMilliohm = 80}));
        const double ri = Text(archive, QStringLiteral("SELECT ri_mohm FROM tests WHERE testname = 'ri'")).toDouble();
        QVERIFY2(qAbs(ri - 80) < 1, qPrintable(QString::number(ri)));
        TGradeThresholds t;
        t.GradeA = 90;
        t.GradeB = 70;
        t.MaxResistance = 50;
        archive.SetThresholds(t);
        QSqlQuery q(archive.Database());
        QVERIFY(q.exec(QStringLiteral("SELECT testname, capacity_pct, ri_mohm, grade FROM tests")));
        int n = 0;
        while (q.next()) {
            ++n;
            const std::optional<double> r = q.value(2).isNull() ? std::nullopt : std::optional(q.value(2).toDouble());
            QCOMPARE(q.value(3).toString(), GradeFor(t, q.value(1).toDouble(), r));
        }
        QCOMPARE(n, 5);
        QCOMPARE(Text(archive, QStringLiteral("SELECT grade FROM tests WHERE testname = 'ri'")), QStringLiteral("B"));
        QCOMPARE(Text(archive, QStringLiteral("SELECT grade FROM tests WHERE testname = '1.5'")), QStringLiteral("C"));
        // A test without a nominal capacity is entered, without a grade.
        QCOMPARE(
            archive.EnterFile(Dat(QStringLiteral("grade/none.dat"), {.Name = QStringLiteral("ohne"), .NominalAh = 0})),
            TArchive::TEntered::New);
        QCOMPARE(Text(archive, QStringLiteral("SELECT grade FROM tests WHERE testname = 'ohne'")), QString());
    }

    // Two program instances (two bench PCs) enter overlapping sets of files at once.
    void twoInstances_data()
    {
        Engines();
    }
    void twoInstances()
    {
        ARCHIVE_CONNECTION(conn);
        {
            TArchive create(TArchiveConnection::Parse(conn, {}));
        }
        const QString folder = FDir.filePath(QStringLiteral("two-%1").arg(QTest::currentDataTag()));
        QStringList first, second;
        for (int i = 0; i < 120; ++i) {
            const QString file = folder + QStringLiteral("/z%1.dat").arg(i);
            WriteFile(file, MakeDat({.Name = QStringLiteral("Z%1").arg(i), .CapacityAh = 2 + i * 0.001, .Rows = 10}));
            // Each instance takes two thirds, the middle third both, in opposite order.
            if (i < 80)
                first << file;
            if (i >= 40)
                second.prepend(file);
        }
        QProcess a, b;
        const QString self = QCoreApplication::applicationFilePath();
        a.start(self, QStringList{QStringLiteral("--enter"), conn} + first);
        b.start(self, QStringList{QStringLiteral("--enter"), conn} + second);
        QVERIFY(a.waitForFinished(120000));
        QVERIFY(b.waitForFinished(120000));
        QVERIFY2(a.exitCode() == 0, a.readAllStandardError().constData());
        QVERIFY2(b.exitCode() == 0, b.readAllStandardError().constData());
        TArchive archive(TArchiveConnection::Parse(conn, {}));
        QCOMPARE(archive.Count(), 120);
        QCOMPARE(Scalar(archive, QStringLiteral("SELECT COUNT(DISTINCT testname) FROM tests")), 120);
    }

    // The window's model asks each engine in its own words (LIKE, ILIKE) and pages the rows.
    void model_data()
    {
        Engines();
    }
    void model()
    {
        ARCHIVE_CONNECTION(conn);
        TArchive archive(TArchiveConnection::Parse(conn, {}));
        for (int i = 0; i < 450; ++i)
            archive.EnterFile(Dat(QStringLiteral("model/z%1.dat").arg(i),
                                  {.Name = QStringLiteral("Zelle_%1").arg(i), .CapacityAh = 1 + i * 0.002, .Rows = 3}));
        archive.EnterFile(Dat(QStringLiteral("model/last.dat"),
                              {.Name = QStringLiteral("100% Last"), .Modus = QStringLiteral("Belastungstest")}));
        TArchiveModel model;
        model.SetDatabase(archive.Database());
        QCOMPARE(model.rowCount(), 451);
        model.sort(TArchiveModel::ColKapAh, Qt::AscendingOrder);
        // Rows past the first page come from later pages, in order.
        QCOMPARE(model.RawData(0, TArchiveModel::ColName).toString(), QStringLiteral("Zelle_0"));
        QCOMPARE(model.RawData(TArchiveModel::PageSize + 1, TArchiveModel::ColName).toString(),
                 QStringLiteral("Zelle_%1").arg(TArchiveModel::PageSize + 1));
        QCOMPARE(model.RawData(449, TArchiveModel::ColName).toString(), QStringLiteral("Zelle_449"));
        struct TCase {
            QString Search, Name;
            int Rows;
        };
        const TCase cases[] = {{QStringLiteral("BELASTUNG"), {}, 1}, {{}, QStringLiteral("zelle_1"), 111},
                               {QStringLiteral("%"), {}, 1},         {{}, QStringLiteral("_"), 450},
                               {QStringLiteral("zelle_44"), {}, 11}, {QStringLiteral("keine"), {}, 0}};
        for (const TCase& c : cases) {
            TArchiveModel::TFilter f;
            f.Search = c.Search;
            f.Name = c.Name;
            model.SetFilter(f);
            QVERIFY2(model.rowCount() == c.Rows,
                     qPrintable(QStringLiteral("%1/%2: %3 rows").arg(c.Search, c.Name).arg(model.rowCount())));
        }
    }

    // A search through the index finds exactly the rows a scan of every row finds: case,
    // the LIKE wildcards and quotes taken literally, texts too short for the index.
    void searchSameAsScan_data()
    {
        Engines();
    }
    void searchSameAsScan()
    {
        ARCHIVE_CONNECTION(conn);
        TArchive archive(TArchiveConnection::Parse(conn, {}));
        const QString names[] = {QStringLiteral("Zelle_44"),      QStringLiteral("Zelle 44"),
                                 QStringLiteral("Zelle%44"),      QStringLiteral("\u00C4pfel \"Test\""),
                                 QStringLiteral("\u00E4pfel"),    QStringLiteral("a\\b"),
                                 QStringLiteral("Stra\u00DFe 1"), QStringLiteral("\u65E5\u672C\u8A9E")};
        int n = 0;
        for (const QString& name : names)
            archive.EnterFile(Dat(QStringLiteral("scan/f%1.dat").arg(n++), {.Name = name, .Rows = 3}));
        const QString searches[] = {
            QStringLiteral("zelle_44"),   QStringLiteral("ZELLE%4"),      QStringLiteral("e 4"),
            QStringLiteral("_44"),        QStringLiteral("\"test\""),     QStringLiteral("\""),
            QStringLiteral("\u00E4PFEL"), QStringLiteral("\u00C4pf"),     QStringLiteral("a\\b"),
            QStringLiteral("\\"),         QStringLiteral("scan/f1"),      QStringLiteral("SCAN/F"),
            QStringLiteral("ra\u00DF"),   QStringLiteral("\u672C\u8A9E"), QStringLiteral("\u65E5\u672C\u8A9E"),
            QStringLiteral("nichts da")};
        for (const QString& search : searches) {
            const qint64 scanned = Scanned(archive, search);
            QVERIFY2(Found(archive, search) == scanned,
                     qPrintable(QStringLiteral("\u201E%1\u201C: %2 rows, a scan finds %3")
                                    .arg(search)
                                    .arg(Found(archive, search))
                                    .arg(scanned)));
        }
        // Not empty-handed by accident: the table finds what it should.
        QCOMPARE(Found(archive, QStringLiteral("zelle_44")), 1);
        QCOMPARE(Found(archive, QStringLiteral("scan/f")), 8);
        QVERIFY(TArchive::HasSearchIndex(archive.Database()));
    }

    void connectionText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("postgres");
        QTest::addColumn<QString>("described"); // empty: refused
        QTest::newRow("default") << "" << false << "/daten/archiv.sqlite";
        QTest::newRow("sqlite file") << "sqlite:/srv/a.sqlite" << false << "/srv/a.sqlite";
        QTest::newRow("keywords") << "host=labor port=5433 dbname=lt604 user=mess" << true
                                  << "PostgreSQL lt604 auf labor:5433";
        QTest::newRow("quoted value") << "host=/run/pg dbname='mein archiv'" << true
                                      << "PostgreSQL mein archiv auf /run/pg";
        QTest::newRow("uri") << "postgresql://mess@labor:5432/lt604?sslmode=require" << true
                             << "PostgreSQL lt604 auf labor:5432";
        QTest::newRow("password refused") << "host=labor password=geheim" << true << "";
        QTest::newRow("password in uri refused") << "postgresql://mess:geheim@labor/lt604" << true << "";
        QTest::newRow("garbage") << "host=labor ; drop" << true << "";
        QTest::newRow("bad port") << "host=labor port=99999" << true << "";
        QTest::newRow("sqlite without file") << "sqlite:" << false << "";
    }
    void connectionText()
    {
        QFETCH(QString, text);
        QFETCH(bool, postgres);
        QFETCH(QString, described);
        if (described.isEmpty()) {
            QVERIFY_THROWS_EXCEPTION(TUserError, TArchiveConnection::Parse(text, QStringLiteral("/daten")));
            return;
        }
        const TArchiveConnection c = TArchiveConnection::Parse(text, QStringLiteral("/daten"));
        QCOMPARE(c.Postgres, postgres);
        QCOMPARE(c.Describe(), described);
    }

    void unreachableServer()
    {
        QVERIFY_THROWS_EXCEPTION(TUserError,
                                 TArchive(TArchiveConnection::Parse(
                                     "host=" + FDir.filePath("kein-server") + " dbname=x connect_timeout=2", {})));
    }
};

int main(int argc, char** argv)
{
    if (argc > 2 && qstrcmp(argv[1], "--enter") == 0)
        return EnterAsProcess(argc, argv);
    QCoreApplication app(argc, argv);
    TestArchive test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_archive.moc"
