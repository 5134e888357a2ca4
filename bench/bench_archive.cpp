// The archive at 100,000 entries, on SQLite and on PostgreSQL (when LT604_TEST_PG names a
// server; bench/run starts one with scripts/pgserver): the archive window from show() to its
// first painted rows, a filter and a sort answered up to the repaint, one finished test of
// 16,384 rows entered, and files imported per second beside reading the same files alone
// (the anchor: what the import cannot beat). Prints figures; asserts nothing.
#include "archive/archive.h"
#include "archive/archiveform.h"
#include "tests/support/datmaker.h"
#include "tests/support/fakedialogs.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QSettings>
#include <QSqlQuery>
#include <QTableView>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Times the archive and its window on one engine after the other. Bench empties the table, refills
// it through Fill, then drives a TArchiveForm and lets WaitForPaint spin the event loop until
// TPaintWatch, an event filter on the table's viewport, has seen a paint event. BenchImport reads
// a folder of generated files alone and then imports it into each engine. Both begin by deleting
// all rows of tests, so a PostgreSQL database named for the run must be one whose entries may go.
class TPaintWatch : public QObject {
public:
    bool Painted = false;
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint)
            Painted = true;
        // False passes the event on to the view; true would swallow the paint and leave the table
        // blank.
        return false;
    }
};

// Returns milliseconds since the caller started the timer. The flag is set just before the
// viewport paints, but it is tested only after processEvents returns, so the painting itself is in
// the figure.
double WaitForPaint(TPaintWatch& watch, QElapsedTimer& timer)
{
    // Gives up after 60 s; the figure then reads about 60000 ms rather than reporting an error.
    while (!watch.Painted && timer.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return timer.nsecsElapsed() / 1e6;
}

// Takes a copy, so the caller's order stays. The list must not be empty; of 15 values it returns
// index 7, the middle one.
double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void Fill(TArchive& archive, int count)
{
    TArchiveEntry e;
    for (int i = 0; i < count; ++i) {
        // The counter as 64 hex digits padded with zeros, so each entry has its own hash: 255 ends
        // in ff after 62 zeros.
        e.Hash = QStringLiteral("%1").arg(i, 64, 16, QLatin1Char('0'));
        e.Path = QStringLiteral("/labor/dat/2025/%1_Zelle%2.dat").arg(20250101 + i % 28).arg(i);
        e.Testname = QStringLiteral("Zelle%1").arg(i);
        // At most 29,999 s after 8:00 is 16:19:59, so the time never wraps past midnight.
        e.TestedAt = QDateTime(QDate(2025, 1, 1).addDays(i % 700), QTime(8, 0).addSecs(i % 30000));
        e.Batterietyp = i % 4 == 0 ? QStringLiteral("NiMH") : QStringLiteral("LiIon");
        e.Zellen = 1 + i % 4;
        e.NominalAh = 2.5;
        e.Testmodus = QStringLiteral("konstanter Strom");
        e.Sollwert = QStringLiteral("1.000 A");
        // Scatters the capacities so that sorting has work to do: 7919 and 1200 share no factor,
        // so 1200 entries in a row take each step from 1.500 to 2.699 once. i = 1 gives 7919 %
        // 1200 = 719, hence 2.219 Ah. The largest product, about 792 million, still fits an int.
        e.CapacityAh = 1.5 + (i * 7919 % 1200) / 1000.0;
        e.CapacityPercent = 100 * e.CapacityAh / 2.5;
        e.EnergyWh = e.CapacityAh * 3.6;
        e.DurationS = int(e.CapacityAh * 3600);
        e.Rows = 1000;
        archive.Enter(e);
    }
}

void Bench(const char* engine, const QString& connection, const QString& work)
{
    std::printf("== Archive on %s ==\n", engine);
    TArchive archive(TArchiveConnection::Parse(connection, work));
    {
        QSqlQuery q(archive.Database());
        q.exec(QStringLiteral("DELETE FROM tests"));
    }
    QElapsedTimer fill;
    fill.start();
    Fill(archive, 100000);
    std::printf("  100,000 entries written in %.1f s\n", fill.nsecsElapsed() / 1e9);
    if (archive.Postgres()) {
        // The statistics the server's autovacuum gathers soon after so many new rows; without
        // them the planner guesses how many rows a search finds, and the figures with it.
        QSqlQuery q(archive.Database());
        q.exec(QStringLiteral("ANALYZE tests"));
    }

    QSettings ini(work + QStringLiteral("/LT604.ini"), QSettings::IniFormat);
    TFakeDialogs dialogs;
    // Two windows in turn on the same archive: the second shows what opening costs once the first
    // has been through it.
    for (int round = 0; round < 2; ++round) {
        // The return type must be spelled out; without it the lambda would return a TArchive by
        // value instead of this one.
        TArchiveForm form([&archive]() -> TArchive& { return archive; }, ini, dialogs);
        TPaintWatch watch;
        form.Table->viewport()->installEventFilter(&watch);
        QElapsedTimer timer;
        timer.start();
        form.show();
        const double open = WaitForPaint(watch, timer);

        // Cleared before each action, or the previous paint would end the next wait at once.
        watch.Painted = false;
        timer.restart();
        form.SucheEdit->setText(QStringLiteral("zelle4711"));
        form.FilterChange();
        const double filter = WaitForPaint(watch, timer);
        // Counted after the clock was read, so it adds nothing to the search figure.
        const int found = form.model()->rowCount();

        watch.Painted = false;
        timer.restart();
        form.SucheEdit->clear();
        form.FilterChange();
        // This figure also holds the return from the search to the full list; the sort by name
        // below is a sort alone.
        form.Table->sortByColumn(TArchiveModel::ColKapAh, Qt::AscendingOrder);
        const double sort = WaitForPaint(watch, timer);

        watch.Painted = false;
        timer.restart();
        form.Table->sortByColumn(TArchiveModel::ColName, Qt::DescendingOrder);
        const double sortText = WaitForPaint(watch, timer);
        std::printf("  %s window: first painted rows %.1f ms; search \"zelle4711\" (%d rows) %.1f ms; "
                    "sort by capacity %.1f ms; by name %.1f ms\n",
                    round == 0 ? "first " : "second", open, found, filter, sort, sortText);
    }

    // One finished test of 16,384 rows, entered as the program does at the end of a test.
    std::vector<double> enter;
    for (int i = 0; i < 15; ++i) {
        const QString file = work + QStringLiteral("/fertig%1.dat").arg(i);
        QFile f(file);
        f.open(QIODevice::WriteOnly);
        f.write(MakeDat({.Name = QStringLiteral("Fertig%1").arg(i), .CapacityAh = 2 + i * 0.01, .Rows = 16384}));
        f.close();
        // Started once the file is written and closed, so only EnterFile is timed.
        QElapsedTimer t;
        t.start();
        archive.EnterFile(file);
        enter.push_back(t.nsecsElapsed() / 1e6);
    }
    std::printf("  entering one finished test of 16,384 rows: median %.2f ms (of 15)\n", Median(enter));
}

void BenchImport(const QString& folder, int files, const QList<QPair<const char*, QString>>& engines,
                 const QString& work)
{
    std::printf("== Import of %d files of 16,384 rows ==\n", files);
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < files; ++i) {
        TArchiveEntry e;
        QString reason;
        // The entry and the reason are dropped; only the time counts.
        ReadArchiveEntry(folder + QStringLiteral("/z%1.dat").arg(i), e, reason);
    }
    const double readS = t.nsecsElapsed() / 1e9;
    std::printf("  reading alone (anchor: read, hash, parse): %.0f files/s\n", files / readS);
    for (const auto& [engine, connection] : engines) {
        TArchive archive(TArchiveConnection::Parse(connection, work));
        {
            // On PostgreSQL the table still holds what Bench entered; SQLite gets a file of its
            // own here. Connecting and deleting both come before the clock restarts.
            QSqlQuery q(archive.Database());
            q.exec(QStringLiteral("DELETE FROM tests"));
        }
        t.restart();
        const auto report = archive.ImportFolder(folder);
        const double s = t.nsecsElapsed() / 1e9;
        // The rate divides by the files offered, not by those entered, so it compares with the
        // anchor only when the count in brackets equals the number of files.
        std::printf("  import into %s: %.0f files/s (%d entered)\n", engine, files / s, report.Entered);
    }
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // Redirected into a file or pipe, stdout would otherwise hold the lines back until its buffer
    // fills.
    std::setvbuf(stdout, nullptr, _IOLBF, 0); // figures as they come
    QTemporaryDir dir;
    const QString pg = qEnvironmentVariable("LT604_TEST_PG");
    Bench("SQLite", QStringLiteral("sqlite:") + dir.filePath(QStringLiteral("bench.sqlite")), dir.path());
    if (!pg.isEmpty())
        Bench("PostgreSQL", pg, dir.path());
    else
        std::printf("== Archive on PostgreSQL: left out, LT604_TEST_PG is not set ==\n");

    const int files = 1000;
    const QString folder = dir.filePath(QStringLiteral("import"));
    QDir().mkpath(folder);
    // BenchImport opens these files by the same pattern, z0.dat to z999.dat, so the two must
    // change together. Name and capacity differ from file to file, which keeps the contents
    // distinct.
    for (int i = 0; i < files; ++i) {
        QFile f(folder + QStringLiteral("/z%1.dat").arg(i));
        f.open(QIODevice::WriteOnly);
        f.write(MakeDat({.Name = QStringLiteral("Z%1").arg(i), .CapacityAh = 2 + i * 0.001, .Rows = 16384}));
    }
    QList<QPair<const char*, QString>> engines{
        {"SQLite", QStringLiteral("sqlite:") + dir.filePath(QStringLiteral("import.sqlite"))}};
    if (!pg.isEmpty())
        engines.append({"PostgreSQL", pg});
    BenchImport(folder, files, engines, dir.path());
    return 0;
}
