// When a test starts and ends, and why, from the replies alone: tables of reply sequences.
#include "session/testwatch.h"
#include <QtTest>

namespace {
// One poll as a short text: "t/U" or "t/U/I" a reply (elapsed s, mV, mA), "-" an empty reply, "x" the port
// closing, "S" "Stopp" sent, "B<end mV>/<limit s>/<mode>" a block read while the test runs.
struct TPoll {
    QString Text;
};

TParameterBlock Block(int endVoltage, int limit, int mode)
{
    TParameterBlock b = TParameterBlock::Defaults();
    b.Entladespannung = uint16_t(endVoltage);
    b.Testdauer = uint16_t(limit);
    b.Testmodus = uint8_t(mode);
    b.Strom = 1000;
    return b;
}

// Feeds the polls; returns the events as "start", "end:<key>@<elapsed>".
QStringList Run(const QString& polls, TParameterBlock block)
{
    TTestWatch watch;
    QStringList events;
    const auto note = [&](const TTestWatch::TStep& step) {
        if (step.Ended)
            events << QStringLiteral("end:%1@%2")
                          .arg(TestEndKey(step.End.Reason).isEmpty() ? QStringLiteral("?")
                                                                     : TestEndKey(step.End.Reason))
                          .arg(step.End.ElapsedSeconds);
        if (step.Started)
            events << QStringLiteral("start");
    };
    for (const QString& poll : polls.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        if (poll == QLatin1String("-")) {
            note(watch.Missed(false));
        } else if (poll == QLatin1String("x")) {
            note(watch.Missed(true));
        } else if (poll == QLatin1String("S")) {
            watch.StopSent();
        } else if (poll.startsWith(QLatin1Char('B'))) {
            const QStringList f = poll.mid(1).split(QLatin1Char('/'));
            block = Block(f[0].toInt(), f[1].toInt(), f[2].toInt());
            watch.BlockRead(block);
        } else {
            const QStringList f = poll.split(QLatin1Char('/'));
            TLiveValues live;
            live.Zeit = f[0].toInt();
            live.Spannung = uint16_t(f[1].toInt());
            live.Strom = uint16_t(f.size() > 2 ? f[2].toInt() : 0);
            note(watch.Reply(live, block));
        }
    }
    return events;
}
} // namespace

class TstTestWatch : public QObject {
    Q_OBJECT
private slots:
    void reasons_data();
    void reasons();
    void startedWithTheBlockOfTheTest();
};

void TstTestWatch::reasons_data()
{
    QTest::addColumn<QString>("polls");
    QTest::addColumn<int>("endVoltage");
    QTest::addColumn<int>("limit");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QStringList>("events");
    const QStringList none;
    const auto ev = [](std::initializer_list<const char*> list) {
        QStringList out;
        for (const char* e : list)
            out << QString::fromLatin1(e);
        return out;
    };

    // Idle tester, electronic load drawing current: no test.
    QTest::newRow("idle") << "0/5000 0/5000 - - - - 0/4990" << 4000 << 0 << 1 << none;
    QTest::newRow("electronic load") << "0/5000 0/4800 0/4700" << 4000 << 0 << 5 << none;
    // The knee of a cell: the voltage falls faster and faster, the last reply just above the end.
    QTest::newRow("end voltage") << "0/5000 1/4700 2/4650 3/4500 4/4200 5/4030 0/4600 0/4700" << 4000 << 0 << 1
                                 << ev({"start", "end:SPANNUNG@5"});
    // A fast tester: 25 s between two replies.
    QTest::newRow("end voltage, fast tester") << "25/4700 50/4690 75/4650 100/4500 125/4250 0/4700 0/4700" << 4000 << 0
                                              << 1 << ev({"start", "end:SPANNUNG@125"});
    // A tester polled seldom: the knee lies between the last reply and the end, and the
    // voltage after the end (the load off) less the load's share shows the empty cell.
    const char* cliff = "0/5680 15/5170/1000 46/5006/1000 78/4936/1000 109/4873/1000 141/4813/1000 "
                        "172/4755/1000 204/4699/1000 235/4644/1000 265/4591/1000 295/4539/1000 325/4430/1000 ";
    QTest::newRow("end voltage, knee between two replies")
        << QString::fromLatin1(cliff) + QStringLiteral("0/4124 0/4154") << 4000 << 0 << 1
        << ev({"start", "end:SPANNUNG@325"});
    QTest::newRow("the same cell stopped at the tester") << QString::fromLatin1(cliff) + QStringLiteral("0/4750 0/4760")
                                                         << 4000 << 0 << 1 << ev({"start", "end:TESTER@325"});
    // Without an idle reply before the test the load's share is not known: the voltage after
    // the end alone, which lies above the loaded one.
    QTest::newRow("knee between two replies, start not seen")
        << QString::fromLatin1(cliff).mid(7) + QStringLiteral("0/4124 0/4154") << 4000 << 0 << 1
        << ev({"start", "end:SPANNUNG@325"});
    QTest::newRow("stepped load, knee between two replies")
        << "0/5000 1/4900/100 2/4890/100 3/4790/200 4/4785/200 0/4200 0/4210" << 4000 << 0 << 4
        << ev({"start", "end:SPANNUNG@4"});
    QTest::newRow("stepped load stopped at the tester, load off")
        << "0/5000 1/4900/100 2/4890/100 3/4790/200 4/4785/200 0/4960 0/4970" << 4000 << 0 << 4
        << ev({"start", "end:TESTER@4"});
    // Stepped load: each step drops the voltage at once; the step after the last reply ends it.
    QTest::newRow("end voltage, stepped load")
        << "1/4900 2/4900 3/4750 4/4745 5/4600 6/4598 7/4450 8/4448 9/4445 0/4900 0/4900" << 4300 << 0 << 4
        << ev({"start", "end:SPANNUNG@9"});
    QTest::newRow("stepped load stopped at the tester")
        << "1/4900 2/4900 3/4750 4/4745 5/4600 6/4598 0/4900 0/4900" << 3000 << 0 << 4 << ev({"start", "end:TESTER@6"});
    QTest::newRow("time limit") << "1/4900 2/4900 3/4899 4/4899 5/4898 0/4950 0/4950" << 4000 << 6 << 1
                                << ev({"start", "end:DAUER@5"});
    QTest::newRow("time limit, fast tester")
        << "30/4900 60/4890 90/4880 120/4870 0/4950 0/4950" << 4000 << 150 << 2 << ev({"start", "end:DAUER@120"});
    QTest::newRow("limit far away: stopped at the tester")
        << "1/4900 2/4900 3/4899 4/4899 0/4950 0/4950" << 4000 << 3600 << 1 << ev({"start", "end:TESTER@4"});
    QTest::newRow("Stopp from the PC") << "1/4900 2/4900 S 3/4899 0/4950 0/4950" << 4000 << 0 << 1
                                       << ev({"start", "end:PC@3"});
    // "Stopp" sent before the test ran counts for nothing.
    QTest::newRow("Stopp while idle") << "S 0/4900 1/4900 2/4900 0/4950 0/4950" << 4000 << 0 << 1
                                      << ev({"start", "end:TESTER@2"});
    QTest::newRow("Stopp counts over the end voltage")
        << "1/4100 2/4050 S 3/4020 0/4900 0/4900" << 4000 << 0 << 1 << ev({"start", "end:PC@3"});
    QTest::newRow("block without a test mode")
        << "1/4010 2/4005 0/4900 0/4900" << 4000 << 0 << 0 << ev({"start", "end:TESTER@2"});
    // One garbled reply never ends a test.
    QTest::newRow("one reply with time 0") << "1/4900 2/4900 0/4900 3/4900 4/4900" << 4000 << 0 << 1 << ev({"start"});
    QTest::newRow("one reply with time back") << "10/4900 11/4900 3/4900 12/4900" << 4000 << 0 << 1 << ev({"start"});
    // One flipped bit of the elapsed time: far ahead once, then on as before.
    QTest::newRow("one reply far ahead") << "10/4900 11/4900 65547/4900 12/4900 13/4900 14/4900 0/4950 0/4950" << 4000
                                         << 0 << 1 << ev({"start", "end:TESTER@14"});
    QTest::newRow("two replies far ahead, apart")
        << "10/4900 11/4900 65547/4900 12/4900 65549/4900 13/4900 14/4900" << 4000 << 0 << 1 << ev({"start"});
    // Garbled replies that go on from each other stand, however far: the largest step after
    // them (here 673 million seconds) still measures the next ones.
    QTest::newRow("garbled replies far ahead that stand")
        << "10/4900 11/4900 673314845/4900 673314846/4900 673315846/4900 0/4950 0/4950" << 4000 << 0 << 1
        << ev({"start", "end:TESTER@673315846"});
    // A PC that slept for an hour: the jump stands once the next reply goes on from it.
    QTest::newRow("a real jump ahead") << "10/4900 11/4900 3611/4100 3612/4050 0/4150 0/4150" << 4000 << 0 << 1
                                       << ev({"start", "end:SPANNUNG@3612"});
    QTest::newRow("negative time") << "10/4900 -5/4900 11/4900" << 4000 << 0 << 1 << ev({"start"});
    // The next test already runs when the end is seen.
    QTest::newRow("next test between two polls")
        << "10/4900 11/4900 2/4900 3/4900 4/4900" << 4000 << 0 << 1 << ev({"start", "end:TESTER@11", "start"});
    // Contact: three empty replies in a row, or the port gone at once; back with the test running.
    QTest::newRow("two empty replies") << "1/4900 2/4900 - - 3/4900" << 4000 << 0 << 1 << ev({"start"});
    QTest::newRow("tester silent") << "1/4900 2/4900 - - - - - 9/4800" << 4000 << 0 << 1
                                   << ev({"start", "end:VERBINDUNG@2", "start"});
    QTest::newRow("port gone") << "1/4900 2/4900 x x 0/4900" << 4000 << 0 << 1 << ev({"start", "end:VERBINDUNG@2"});
    QTest::newRow("port gone while idle") << "0/4900 x - - -" << 4000 << 0 << 1 << none;
    // Parameters read while the test runs replace an unread block.
    QTest::newRow("block read during the test")
        << "1/4900 B4000/0/1 2/4300 3/4100 4/4010 0/4900 0/4900" << 0 << 0 << 0 << ev({"start", "end:SPANNUNG@4"});
}

void TstTestWatch::reasons()
{
    QFETCH(QString, polls);
    QFETCH(int, endVoltage);
    QFETCH(int, limit);
    QFETCH(int, mode);
    QFETCH(QStringList, events);
    QCOMPARE(Run(polls, Block(endVoltage, limit, mode)), events);
}

void TstTestWatch::startedWithTheBlockOfTheTest()
{
    // The block at the first reply of the test, not the one read after its end.
    TTestWatch watch;
    TLiveValues live;
    live.Zeit = 1;
    live.Spannung = 4500;
    TParameterBlock first = Block(4000, 0, 1);
    first.setName(QStringLiteral("Akku1"));
    QVERIFY(watch.Reply(live, first).Started);
    QCOMPARE(watch.Block().name(), QStringLiteral("Akku1"));
    live.Zeit = 0;
    QVERIFY(!watch.Reply(live, first).Ended);
    QVERIFY(watch.Reply(live, first).Ended);
    watch.BlockRead(Block(3000, 0, 2)); // after the end: the last test's block stays
    QCOMPARE(watch.Block().name(), QStringLiteral("Akku1"));
    QVERIFY(!watch.Running());
}

QTEST_APPLESS_MAIN(TstTestWatch)
#include "tst_testwatch.moc"
