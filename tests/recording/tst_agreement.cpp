// Agreement of a recording on the PC with the tester's memory. Both sides come from the
// simulated tester: its running counters polled once a second (at an odd phase, as a real
// poll falls) make the recording, its store the download. Consistent data never disagrees,
// whatever the interval, current and mode; a row changed by 10 mAh or 10 mWh always does.
#include "core/numberformat.h"
#include "device/downloadtext.h"
#include "recording/agreement.h"
#include "recording/liverecorder.h"
#include "sim/simmodel.h"

#include <QTemporaryDir>
#include <QtTest>
#include <cmath>

using namespace lt604sim;

namespace {

// The two sides that each test compares: a row for every one-second poll against a row for every
// storing interval. Simulate fills both from one simulated run, Change or a cut then spoils one of
// them, and Check asks for the verdict. Both lists are empty when the simulated test did not
// start.
struct TRun {
    QStringList Recording; // lines of the recorded file, without "ENDE"
    QStringList Download;
};

// A test of `seconds` in mode 1 (`setPoint` mA), 2 (W) or 4 (highest mA) on a pack of
// `cells` NiMH cells, polled at `phase` seconds past each whole second.
TRun Simulate(int mode, int setPoint, int interval, int cells, int seconds, double phase)
{
    // The block must be complete before the start command is handled, because the run takes its
    // mode, set point, interval and duration from it. The longest 8 A run here lasts 407 s and
    // takes 8000 * 407 / 3600 = 904 mAh, far below the pack's 20 Ah.
    TTester tester;
    TBlock block = DefaultBlock();
    Set16(block, off::Kapazitaet, 2000); // 20 Ah: the pack does not run flat meanwhile
    Set16(block, off::Entladespannung, 100);
    block[off::Zellen] = uint8_t(cells);
    block[off::Testmodus] = uint8_t(mode);
    // The power goes into a single byte, so a set point in watts must stay below 256; a current
    // has 16 bits.
    if (mode == 2)
        block[off::Leistung] = uint8_t(setPoint);
    else
        Set16(block, off::Strom, uint16_t(setPoint));
    block[off::MaxLeistung] = 0;
    block[off::Speicherintervall] = uint8_t(interval);
    Set16(block, off::Testdauer, uint16_t(seconds));
    tester.SetBlock(block);
    TFrame start;
    start.Letter = 's';
    tester.Handle(start);
    // An empty run is the only sign of a refused start. Callers that check Download.size() find it
    // before they index into the lists.
    if (!tester.Running())
        return {};

    // One header serves both texts, so recording and download describe the same test. Mode and
    // interval repeat what the block above was given and must change together with it.
    TDownloadHeader header;
    header.Block.Testmodus = uint8_t(mode);
    header.Block.Strom = uint16_t(setPoint);
    header.Block.Speicherintervall = uint8_t(interval);
    header.Nennspannung = uint32_t(1200 * cells);
    header.TestName = QStringLiteral("Akku1");

    TRun run;
    run.Recording = LiveHeaderLines(header, QDateTime(QDate(2026, 12, 16), QTime(9, 0)));
    // The phase is added once, ahead of the first poll; the steps of one second in the loop then
    // keep it. With 0.95 the polls fall at 0.95 s, 1.95 s and so on.
    tester.Advance(phase);
    // The test may end during an Advance, so Running is asked again before each row and a stopped
    // tester adds none. The last row is therefore up to a second older than the end.
    while (tester.Running()) {
        TLiveValues v;
        v.Zeit = tester.Zeit();
        v.Spannung = uint16_t(std::lround(tester.Voltage()));
        v.Strom = uint16_t(std::lround(tester.Current()));
        // mV times mA over 1000 gives mW: 4800 mV at 1000 mA is 4800 mW. The product uses the
        // unrounded readings, so the rounding of voltage and current does not add up in it.
        v.Leistung = int32_t(std::lround(tester.Voltage() * tester.Current() / 1000));
        v.Ladung = int32_t(std::lround(tester.Charge()));
        v.Energie = int32_t(std::lround(tester.Energy()));
        v.Temperatur = 25;
        run.Recording << LiveRowLine(v);
        tester.Advance(1);
    }
    TRecordStore store = ZeroedRecordStore();
    const auto& stored = tester.Store();
    // The simulator's records move into the store type that the download's text is built from.
    // Entries past stored.size() stay zero, and the count is handed over separately to mark how
    // many belong to the test.
    for (size_t k = 0; k < stored.size(); ++k)
        store[k] = TStoredRecord{stored[k].U, stored[k].I};
    run.Download = BuildDownloadText(header, uint32_t(stored.size()), uint8_t(interval), store);
    return run;
}

// Adds `by` to field `field` (4 charge, 5 energy) of the data row `row` (negative: from the
// end) among `lines`.
void Change(QStringList& lines, int row, int field, double by)
{
    // Row 0 is the line right after "DATEN". A download closes its rows with "ENDE", a recording
    // from Simulate just stops, hence the fallback to the list's end. Row -1 is the last data row
    // in both cases. The row must exist, as the index is used unchecked.
    const qsizetype first = lines.indexOf(QStringLiteral("DATEN")) + 1;
    qsizetype last = lines.indexOf(QStringLiteral("ENDE"));
    if (last < 0)
        last = lines.size();
    const qsizetype at = row >= 0 ? first + row : last + row;
    QStringList fields = lines[at].split(QLatin1Char('\t'));
    // Only this one row changes; the counters in later rows keep their values. 0.083 raised by
    // 0.012 is written back as 0.095.
    fields[field] = Fixed3(fields[field].toDouble() + by);
    lines[at] = fields.join(QLatin1Char('\t'));
}

// The recording goes in as the bytes of a file, the download as lines. An interval of 0 leaves it
// to the download to supply the interval.
TAgreement Check(const TRun& run, uint32_t interval = 0)
{
    return CheckAgreement(MeasurementFileBytes(run.Recording), run.Download, interval);
}

// The tests compare these sentences word for word, so a change of wording in the program has to be
// repeated here. The second one is a beginning: the quantity that differs follows its colon.
const QString Same = QStringLiteral("Die Aufzeichnung am PC stimmt mit dem Speicher des LT604 überein.");
const QString Differs = QStringLiteral("Die Aufzeichnung am PC weicht vom Speicher des LT604 ab: ");

} // namespace

// Qt Test runs each private slot, and once per row where a slot of the same name with "_data"
// exists. Every test simulates its own run, so no state passes between them and their order does
// not matter.
class TestAgreement : public QObject {
    Q_OBJECT
private slots:
    void consistentDataAgrees_data();
    void consistentDataAgrees();
    void changedRowDisagrees_data();
    void changedRowDisagrees();
    void duration_data();
    void duration();
    void messageNamesTheInstant();
    void tornAndEmpty();
    void namesTheReason_data();
    void namesTheReason();
    void unreadableFile();
};

void TestAgreement::consistentDataAgrees_data()
{
    // The columns are filled by position: the values after newRow must follow this order and have
    // exactly these types, and QFETCH asks for them by the same names.
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("setPoint");
    QTest::addColumn<int>("interval");
    QTest::addColumn<int>("cells");
    QTest::addColumn<int>("seconds");
    for (const int interval : {1, 2, 5, 10})
        for (const int mA : {100, 1000, 2000, 8000})
            for (const int cells : {1, 6}) {
                const QByteArray name = QByteArray::number(mA) + " mA, " + QByteArray::number(interval) + " s, " +
                                        QByteArray::number(cells) + " cells";
                // The extra 7 s let most runs end between two stored rows: 407 s at an interval of
                // 10 s leaves 7 s after the last full interval, 207 s at 5 s leaves 2 s.
                QTest::newRow("constant current, " + name) << 1 << mA << interval << cells << 40 * interval + 7;
                // These runs last a whole number of intervals, 70 s at 5 s, so their end falls
                // together with a storing instant.
                QTest::newRow("stepped load, " + name) << 4 << mA << interval << cells << 14 * interval;
            }
    for (const int interval : {1, 10})
        for (const int watts : {1, 20})
            QTest::newRow(
                ("constant power, " + QByteArray::number(watts) + " W, " + QByteArray::number(interval) + " s")
                    .constData())
                << 2 << watts << interval << 6 << 60 * interval;
    // The runs behind the reported false alarm: 2 A, 10 s, over some minutes.
    QTest::newRow("2 A, 10 s, ten minutes") << 1 << 2000 << 10 << 4 << 600;
}

void TestAgreement::consistentDataAgrees()
{
    QFETCH(int, mode);
    QFETCH(int, setPoint);
    QFETCH(int, interval);
    QFETCH(int, cells);
    QFETCH(int, seconds);
    // Just after, midway and just before the next whole second. At 8 A the charge grows by 8000 /
    // 3600 * 0.95 = 2.1 mAh within 0.95 s, and this offset must not pass for a disagreement.
    for (const double phase : {0.05, 0.5, 0.95}) {
        const TRun run = Simulate(mode, setPoint, interval, cells, seconds, phase);
        // Guards against a run that never started, whose empty lists would say nothing about the
        // comparison.
        QVERIFY(run.Download.size() > 10);
        const TAgreement result = Check(run);
        QVERIFY2(result.Agrees, qPrintable(QStringLiteral("phase %1: %2").arg(phase).arg(result.Message)));
        QCOMPARE(result.Message, Same);
        // The interval given outright must lead to the same verdict as the one taken from the
        // download.
        QCOMPARE(Check(run, uint32_t(interval)).Message, Same);
    }
}

void TestAgreement::changedRowDisagrees_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("setPoint");
    QTest::addColumn<int>("interval");
    QTest::addColumn<bool>("inDownload"); // else in the recording
    QTest::addColumn<int>("row");         // negative: from the end
    QTest::addColumn<int>("field");       // 4 charge, 5 energy
    QTest::addColumn<double>("by");
    QTest::addColumn<QString>("named"); // what the message names
    for (const int interval : {1, 2, 5, 10})
        for (const int mA : {100, 1000, 2000, 8000}) {
            const QByteArray name = QByteArray::number(mA) + " mA, " + QByteArray::number(interval) + " s: ";
            QTest::newRow(name + "download's last charge up")
                << 1 << mA << interval << true << -1 << 4 << 0.010 << "Ladung";
            QTest::newRow(name + "download's middle charge down")
                << 1 << mA << interval << true << 20 << 4 << -0.010 << "Ladung";
            QTest::newRow(name + "recording's last charge up")
                << 1 << mA << interval << false << -1 << 4 << 0.010 << "Ladung";
            // The recording has a row per second, the download one per interval, so the row number
            // is multiplied to reach about the same instant: at 5 s, row 100 here and row 20 there
            // both lie near 100 s of a 207 s run.
            QTest::newRow(name + "recording's middle charge up")
                << 1 << mA << interval << false << 20 * interval << 4 << 0.010 << "Ladung";
            // At 2 A the pack gives some 15 W: the poll's whole seconds alone allow 4 mWh
            // there, the sampling of a power that falls with the voltage more.
            if (mA <= 1000) {
                QTest::newRow(name + "download's middle energy up")
                    << 1 << mA << interval << true << 20 << 5 << 0.010 << "Energie";
                QTest::newRow(name + "recording's last energy down")
                    << 1 << mA << interval << false << -1 << 5 << -0.010 << "Energie";
            }
        }
    QTest::newRow("stepped load 2 A, 10 s: download's last charge")
        << 4 << 2000 << 10 << true << -1 << 4 << 0.010 << "Ladung";
    QTest::newRow("stepped load 8 A, 2 s: recording's middle charge")
        << 4 << 8000 << 2 << false << 10 << 4 << 0.010 << "Ladung";
    // With the power held constant the energy rises evenly, by 10000 / 3600 = 2.8 mWh a second, so
    // a change of 10 mWh stands out although the current is above the limit used in the loop.
    QTest::newRow("constant power 10 W, 10 s: download's middle energy")
        << 2 << 10 << 10 << true << 20 << 5 << 0.010 << "Energie";
}

void TestAgreement::changedRowDisagrees()
{
    QFETCH(int, mode);
    QFETCH(int, setPoint);
    QFETCH(int, interval);
    QFETCH(bool, inDownload);
    QFETCH(int, row);
    QFETCH(int, field);
    QFETCH(double, by);
    QFETCH(QString, named);
    // The two extreme phases suffice for the offset between poll and stored row. Change edits the
    // lists in place, so each phase needs a fresh run.
    for (const double phase : {0.05, 0.95}) {
        TRun run = Simulate(mode, setPoint, interval, 6, 40 * interval + 7, phase);
        QVERIFY(run.Download.size() > 10);
        Change(inDownload ? run.Download : run.Recording, row, field, by);
        const TAgreement result = Check(run);
        QVERIFY2(!result.Agrees, qPrintable(QStringLiteral("phase %1").arg(phase)));
        // The changed quantity has to be the first one named; a message that starts with another
        // quantity or with the duration fails.
        QVERIFY2(result.Message.startsWith(Differs + named), qPrintable(result.Message));
    }
}

void TestAgreement::duration_data()
{
    QTest::addColumn<int>("cutRecording"); // rows taken off the recording's end
    QTest::addColumn<int>("cutDownload");  // rows taken off the download's end
    QTest::addColumn<uint>("interval");    // 0: taken from the download
    QTest::addColumn<QString>("message");
    QTest::newRow("whole") << 0 << 0 << 0u << Same;
    // Four rows less end the recording at 53 s, 2 s before the download's 55 s and within the 5 s
    // allowed. Nine less end it at 48 s, and 7 s is too much.
    QTest::newRow("recording ends within an interval") << 4 << 0 << 0u << Same;
    QTest::newRow("recording ends more than an interval early")
        << 9 << 0 << 0u << Differs + "Testdauer 48 s am PC, 55 s im LT604 (Unterschied 7 s, erlaubt 5 s).";
    QTest::newRow("download ends two intervals early")
        << 0 << 2 << 0u << Differs + "Testdauer 57 s am PC, 45 s im LT604 (Unterschied 12 s, erlaubt 5 s).";
    // The same gap of 12 s as in the row above, now below the 20 s passed in: a given interval
    // replaces the download's own as the limit.
    QTest::newRow("download two intervals short with 20 s allowed") << 0 << 2 << 20u << Same;
}

void TestAgreement::duration()
{
    QFETCH(int, cutRecording);
    QFETCH(int, cutDownload);
    QFETCH(uint, interval);
    QFETCH(QString, message);
    // 1 A for 58 s, stored every 5 s: rows at 5 ... 55 s, polls 1 ... 57 s.
    TRun run = Simulate(1, 1000, 5, 4, 58, 0.5);
    // The recording has no "ENDE" yet, so its last lines are data rows. In the download the rows
    // are taken from in front of "ENDE", which stays.
    run.Recording.erase(run.Recording.end() - cutRecording, run.Recording.end());
    const qsizetype ende = run.Download.indexOf(QStringLiteral("ENDE"));
    run.Download.erase(run.Download.begin() + ende - cutDownload, run.Download.begin() + ende);
    QCOMPARE(Check(run, interval).Message, message);
}

void TestAgreement::messageNamesTheInstant()
{
    // 1 A, 10 s: the download's row at 300 s (after its start row at 0 s) raised by 12 mAh.
    TRun run = Simulate(1, 1000, 10, 4, 400, 0.5);
    // Row 30 at 10 s per row is the instant 300 s. 1 A has given 300 / 3600 = 0.083 Ah by then,
    // and the download now claims 0.095 Ah.
    Change(run.Download, 30, 4, 0.012);
    const TAgreement result = Check(run);
    QVERIFY(!result.Agrees);
    const double allowed = AgreementTolerance(0, 1.0, 300, 10) * 1000;
    // The tolerance is turned from Ah into mAh. These bounds keep it well below the 12 mAh added
    // and also ensure that it prints as "0.00" and one more digit, which the next check looks for.
    QVERIFY2(allowed > 1.0 && allowed < 3.0, qPrintable(QString::number(allowed)));
    QVERIFY2(result.Message.contains(QStringLiteral(" nach 300 s (Unterschied 0.012 Ah, erlaubt 0.00")),
             qPrintable(result.Message));
    QVERIFY2(result.Message.startsWith(Differs + QStringLiteral("Ladung 0.083 Ah am PC, 0.095 Ah im LT604 nach 300 s")),
             qPrintable(result.Message));
}

void TestAgreement::tornAndEmpty()
{
    // At 1 A the charge after 57 s is about 16 mAh. The torn row appended below claims 9 Ah, so
    // using it would turn the verdict around.
    const TRun run = Simulate(1, 1000, 5, 4, 58, 0.5);
    // A torn last row (no line end) is not used, even one far off.
    QCOMPARE(
        CheckAgreement(MeasurementFileBytes(run.Recording) + "57\t4.800\t1.000\t4.800\t9.000\t9.000\t25", run.Download)
            .Message,
        Same);
    // Header and "DATEN" remain, without a row. Missing data counts as not agreeing, and the
    // message tells which side lacks it.
    const qsizetype daten = run.Recording.indexOf(QStringLiteral("DATEN"));
    const TAgreement empty = CheckAgreement(MeasurementFileBytes(run.Recording.mid(0, daten + 1)), run.Download);
    QVERIFY(!empty.Agrees);
    QCOMPARE(empty.Message, QStringLiteral("Die Aufzeichnung am PC enthält keine Messwerte."));
    QStringList noRows = run.Download;
    noRows.erase(noRows.begin() + noRows.indexOf(QStringLiteral("DATEN")) + 1,
                 noRows.begin() + noRows.indexOf(QStringLiteral("ENDE")));
    QCOMPARE(CheckAgreement(MeasurementFileBytes(run.Recording), noRows).Message,
             QStringLiteral("Der Download enthält keine Messwerte."));
}

void TestAgreement::namesTheReason_data()
{
    // The tail is raw file content with its own line ends, since it is appended after the
    // recording's lines have become bytes.
    QTest::addColumn<QByteArray>("tail"); // what follows the rows
    QTest::addColumn<bool>("changed");    // the download's last charge raised by 10 mAh
    QTest::addColumn<QString>("ending");
    QTest::newRow("agrees, with the reason")
        << QByteArray("ENDE\r\n# TESTENDE = SPANNUNG\r\n") << false << " Testende: Entladeschlussspannung erreicht.";
    QTest::newRow("differs, with the reason")
        << QByteArray("ENDE\r\n# TESTENDE = PC\r\n") << true << " Testende: Am PC gestoppt.";
    QTest::newRow("ended without a reason") << QByteArray("ENDE\r\n") << false << "";
}

void TestAgreement::namesTheReason()
{
    QFETCH(QByteArray, tail);
    QFETCH(bool, changed);
    QFETCH(QString, ending);
    TRun run = Simulate(1, 1000, 5, 4, 58, 0.5);
    if (changed)
        Change(run.Download, -1, 4, 0.010);
    // The reason is read from the recording's tail alone; the download carries none of it. It may
    // follow either verdict, and it must not alter Agrees.
    const TAgreement result = CheckAgreement(MeasurementFileBytes(run.Recording) + tail, run.Download);
    QCOMPARE(result.Agrees, !changed);
    QVERIFY2(result.Message.startsWith(changed ? Differs : Same), qPrintable(result.Message));
    // Every string ends with an empty one, so endsWith(ending) would prove nothing for a test
    // without a reason. That case instead requires the verdict's own last words at the end.
    QVERIFY2(ending.isEmpty() ? result.Message.endsWith(QStringLiteral("LT604 überein."))
                              : result.Message.endsWith(ending),
             qPrintable(result.Message));
}

void TestAgreement::unreadableFile()
{
    // A new temporary folder is empty, so the file named below cannot exist. The folder is removed
    // when the test returns.
    QTemporaryDir dir;
    const TAgreement result =
        CheckAgreementWithFile(dir.filePath("fehlt.dat"), Simulate(1, 1000, 5, 4, 58, 0.5).Download);
    QVERIFY(!result.Agrees);
    QVERIFY2(result.Message.startsWith("Die Aufzeichnung \"") && result.Message.contains("kann nicht gelesen werden"),
             qPrintable(result.Message));
}

// The tests need no window, so this main creates no GUI application and runs without a display.
// The class with Q_OBJECT is defined in a .cpp file, which is why its moc output is included at
// the end.
QTEST_GUILESS_MAIN(TestAgreement)
#include "tst_agreement.moc"
