// Following a running test, without a window: scripts of the recorder's news and the user's
// wishes against the steps the chart is asked to take. The chart is played by a small model
// (which file it shows, how many rows) and the recordings by row counts.
#include "evaluation/livefollow.h"

#include <QHash>
#include <QStringList>
#include <QtTest>

namespace {

// Plays a script of events, separated by ",":
//   rec F        the recorder starts file F         fin F      it ends F
//   write F      a row is written to F, news lost   news F I   the news of row I of F arrives
//   row F        a row is written to F and its news arrives
//   reset F      F is started anew (no rows)        bad F      F cannot be read from now on
//   start, stop  the user's wishes
// and gives what was asked of the chart per event ("-": nothing), then the chart's state.
QString Play(const QString& script)
{
    TLiveFollow follow;
    QHash<QString, qsizetype> rows; // rows in each file
    QStringList unreadable;
    QString shownFile;
    qsizetype shownRows = 0;
    QStringList steps;
    auto read = [&] {
        if (unreadable.contains(follow.File()))
            return QStringLiteral("read failed");
        shownFile = follow.File();
        shownRows = rows.value(shownFile);
        return QStringLiteral("read");
    };
    auto apply = [&](TLiveFollow::TStep step) {
        switch (step) {
        case TLiveFollow::TStep::Nothing:
            return QStringLiteral("-");
        case TLiveFollow::TStep::ReadFile:
            return read();
        case TLiveFollow::TStep::AppendRow:
            ++shownRows;
            return QStringLiteral("append");
        }
        return QStringLiteral("?");
    };
    for (const QString& event : script.split(u',', Qt::SkipEmptyParts)) {
        const QStringList w = event.simplified().split(u' ');
        const QString what = w.value(0);
        const QString file = w.value(1);
        if (what == "rec")
            steps << apply(follow.RecordingStarted(file));
        else if (what == "fin")
            steps << (follow.RecordingFinished(file) ? "ended" : "-");
        else if (what == "write")
            ++rows[file], steps << "-";
        else if (what == "row") {
            const qsizetype index = rows[file]++;
            steps << apply(follow.RowRecorded(file, index, shownFile, shownRows));
        } else if (what == "news")
            steps << apply(follow.RowRecorded(file, w.value(2).toInt(), shownFile, shownRows));
        else if (what == "reset")
            rows[file] = 0, steps << "-";
        else if (what == "bad")
            unreadable << file, steps << "-";
        else if (what == "start")
            steps << (follow.Start() ? read() : "refused");
        else if (what == "stop")
            follow.Stop(), steps << "-";
        else
            steps << "unknown event " + what;
    }
    return steps.join(", ") +
           QStringLiteral(" | shows %1 with %2 rows, %3, %4")
               .arg(shownFile.isEmpty() ? "nothing" : shownFile)
               .arg(shownRows)
               .arg(follow.Following() ? "following" : "not following", follow.Running() ? "running" : "not running");
}

} // namespace

class TstLiveFollow : public QObject {
    Q_OBJECT
private slots:
    void script_data();
    void script();
};

void TstLiveFollow::script_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("expected");
    QTest::newRow("rows arriving") << "rec A, start, row A, row A, row A"
                                   << "-, read, append, append, append | shows A with 3 rows, following, running";
    QTest::newRow("rows before the start come with the file")
        << "rec A, row A, row A, start, row A"
        << "-, -, -, read, append | shows A with 3 rows, following, running";
    QTest::newRow("late news of a row already read")
        << "rec A, start, write A, write A, stop, start, news A 1, row A"
        << "-, read, -, -, -, read, -, append | shows A with 3 rows, following, running";
    QTest::newRow("a missed row: the file again")
        << "rec A, start, row A, write A, row A, row A"
        << "-, read, append, -, read, append | shows A with 4 rows, following, running";
    QTest::newRow("leaving and coming back")
        << "rec A, start, row A, stop, row A, row A, start, row A"
        << "-, read, append, -, -, -, read, append | shows A with 4 rows, following, running";
    QTest::newRow("the next test's file")
        << "rec A, start, row A, row A, fin A, rec B, row B, row A, fin A, fin B"
        << "-, read, append, append, ended, read, append, -, -, ended | shows B with 1 rows, following, not running";
    QTest::newRow("the next test while not following")
        << "rec A, start, row A, stop, fin A, rec B, row B, start"
        << "-, read, append, -, ended, -, -, read | shows B with 1 rows, following, running";
    QTest::newRow("the file started anew")
        << "rec A, start, row A, row A, reset A, row A"
        << "-, read, append, append, -, read | shows A with 1 rows, following, running";
    QTest::newRow("a file that cannot be read yet")
        << "rec A, bad A, start, row A"
        << "-, -, read failed, read failed | shows nothing with 0 rows, following, running";
    QTest::newRow("nothing recorded yet") << "start, row A"
                                          << "refused, - | shows nothing with 0 rows, not following, not running";
    QTest::newRow("news of another file") << "rec A, start, row C, fin C"
                                          << "-, read, -, - | shows A with 0 rows, following, running";
    QTest::newRow("the last recording after its end")
        << "rec A, row A, fin A, start, row A"
        << "-, -, ended, read, append | shows A with 2 rows, following, not running";
}

void TstLiveFollow::script()
{
    QFETCH(QString, script);
    QFETCH(QString, expected);
    QCOMPARE(Play(script), expected);
}

QTEST_GUILESS_MAIN(TstLiveFollow)
#include "tst_livefollow.moc"
