// Agreement of a recording on the PC with the tester's memory: duration within one storage
// interval, charge and energy within a thousandth at the end.
#include "core/numberformat.h"
#include "device/downloadtext.h"
#include "recording/agreement.h"
#include "recording/liverecorder.h"

#include <QTemporaryDir>
#include <QtTest>

namespace {

constexpr int Interval = 5;

// A test at 1 V and 3.6 A until `loadEnd`, no current after it: the tester's counters
// and the sums of a download meet exactly (1 mAh and 1 mWh per loaded second).
TLiveValues Reply(int t, int loadEnd)
{
    TLiveValues v;
    v.Zeit = t;
    v.Spannung = 1000;
    v.Strom = t <= loadEnd ? 3600 : 0;
    v.Leistung = v.Strom;
    v.Ladung = std::min(t, loadEnd);
    v.Energie = std::min(t, loadEnd);
    v.Temperatur = 30;
    return v;
}

TDownloadHeader Header()
{
    TDownloadHeader h;
    h.Block.Testmodus = 1;
    h.Block.Strom = 3600;
    h.Block.Speicherintervall = Interval;
    h.Nennspannung = 1200;
    h.TestName = QStringLiteral("Akku1");
    return h;
}

QByteArray Recording(int seconds, int loadEnd, const QByteArray& tornTail)
{
    QStringList lines = LiveHeaderLines(Header(), QDateTime(QDate(2026, 12, 16), QTime(9, 0)));
    for (int t = 1; t <= seconds; ++t)
        lines << LiveRowLine(Reply(t, loadEnd));
    return MeasurementFileBytes(lines) + tornTail;
}

QStringList Download(int seconds, int loadEnd, int doctorC, int doctorE)
{
    TRecordStore store = ZeroedRecordStore();
    const int n = seconds / Interval;
    for (int i = 1; i <= n; ++i)
        store[i - 1] = TStoredRecord{1000, uint16_t(i * Interval <= loadEnd ? 3600 : 0)};
    QStringList lines = BuildDownloadText(Header(), uint32_t(n), Interval, store);
    // Doctor the last row's charge and energy by so many thousandths.
    QStringList last = lines[lines.size() - 2].split('\t');
    last[4] = Fixed3(last[4].toDouble() + doctorC / 1000.0);
    last[5] = Fixed3(last[5].toDouble() + doctorE / 1000.0);
    lines[lines.size() - 2] = last.join('\t');
    return lines;
}

} // namespace

class TestAgreement : public QObject {
    Q_OBJECT
private slots:
    void agreement_data();
    void agreement();
    void unreadableFile();
};

void TestAgreement::agreement_data()
{
    QTest::addColumn<int>("recorded");   // last second of the recording
    QTest::addColumn<int>("downloaded"); // seconds the download covers
    QTest::addColumn<int>("loadEnd");
    QTest::addColumn<int>("doctorC"); // thousandths added to the download's last charge
    QTest::addColumn<int>("doctorE");
    QTest::addColumn<QByteArray>("tornTail");
    QTest::addColumn<uint>("interval"); // 0: taken from the download
    QTest::addColumn<bool>("agrees");
    QTest::addColumn<QString>("message");

    const QString same = "Die Aufzeichnung am PC stimmt mit dem Speicher des LT604 überein.";
    const QString differs = "Die Aufzeichnung am PC weicht vom Speicher des LT604 ab: ";
    QTest::newRow("same end") << 600 << 600 << 600 << 0 << 0 << QByteArray() << 0u << true << same;
    QTest::newRow("recording one interval longer") << 605 << 600 << 600 << 0 << 0 << QByteArray() << 0u << true << same;
    QTest::newRow("recording longer than one interval")
        << 606 << 600 << 600 << 0 << 0 << QByteArray() << 0u << false
        << differs + "Testdauer 606 s am PC, 600 s im LT604 (Unterschied 6 s, erlaubt 5 s).";
    QTest::newRow("download longer than one interval")
        << 590 << 600 << 590 << 0 << 0 << QByteArray() << 0u << false
        << differs + "Testdauer 590 s am PC, 600 s im LT604 (Unterschied 10 s, erlaubt 5 s).";
    QTest::newRow("given interval of 10 s") << 610 << 600 << 600 << 0 << 0 << QByteArray() << 10u << true << same;
    QTest::newRow("charge a thousandth off") << 600 << 600 << 600 << 1 << -1 << QByteArray() << 0u << true << same;
    QTest::newRow("charge two thousandths off")
        << 600 << 600 << 600 << 2 << 0 << QByteArray() << 0u << false
        << differs + "Ladung 0.600 Ah am PC, 0.602 Ah im LT604 (Unterschied 0.002 Ah).";
    QTest::newRow("energy off") << 600 << 600 << 600 << 0 << -3 << QByteArray() << 0u << false
                                << differs + "Energie 0.600 Wh am PC, 0.597 Wh im LT604 (Unterschied 0.003 Wh).";
    QTest::newRow("charge and energy off")
        << 600 << 600 << 600 << 150 << 150 << QByteArray() << 0u << false
        << differs + "Ladung 0.600 Ah am PC, 0.750 Ah im LT604 (Unterschied 0.150 Ah); "
                     "Energie 0.600 Wh am PC, 0.750 Wh im LT604 (Unterschied 0.150 Wh).";
    QTest::newRow("torn last row is not used")
        << 600 << 600 << 600 << 0 << 0 << QByteArray("999\t1.000\t3.600\t3.600\t9.000\t9.000\t30") << 0u << true
        << same;
    // The reason after "ENDE" is named in the note.
    QTest::newRow("agrees, with the reason")
        << 600 << 600 << 600 << 0 << 0 << QByteArray("ENDE\r\n# TESTENDE = SPANNUNG\r\n") << 0u << true
        << same + " Testende: Entladeschlussspannung erreicht.";
    QTest::newRow("differs, with the reason")
        << 600 << 600 << 600 << 2 << 0 << QByteArray("ENDE\r\n# TESTENDE = PC\r\n") << 0u << false
        << differs + "Ladung 0.600 Ah am PC, 0.602 Ah im LT604 (Unterschied 0.002 Ah). Testende: Am PC gestoppt.";
    QTest::newRow("ended without a reason")
        << 600 << 600 << 600 << 0 << 0 << QByteArray("ENDE\r\n") << 0u << true << same;
    QTest::newRow("empty recording") << 0 << 600 << 600 << 0 << 0 << QByteArray() << 0u << false
                                     << "Die Aufzeichnung am PC enthält keine Messwerte.";
}

void TestAgreement::agreement()
{
    QFETCH(int, recorded);
    QFETCH(int, downloaded);
    QFETCH(int, loadEnd);
    QFETCH(int, doctorC);
    QFETCH(int, doctorE);
    QFETCH(QByteArray, tornTail);
    QFETCH(uint, interval);
    QFETCH(bool, agrees);
    QFETCH(QString, message);

    const TAgreement result = CheckAgreement(Recording(recorded, loadEnd, tornTail),
                                             Download(downloaded, loadEnd, doctorC, doctorE), interval);
    QCOMPARE(result.Message, message);
    QCOMPARE(result.Agrees, agrees);
}

void TestAgreement::unreadableFile()
{
    QTemporaryDir dir;
    const TAgreement result = CheckAgreementWithFile(dir.filePath("fehlt.dat"), Download(600, 600, 0, 0));
    QVERIFY(!result.Agrees);
    QVERIFY2(result.Message.startsWith("Die Aufzeichnung \"") && result.Message.contains("kann nicht gelesen werden"),
             qPrintable(result.Message));
}

QTEST_GUILESS_MAIN(TestAgreement)
#include "tst_agreement.moc"
