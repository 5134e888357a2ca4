// Title lines, result block and crosshair read-out of the evaluation window.
#include "evaluation/resulttext.h"

#include <QtTest>

namespace {

// Strom, Leistung and Widerstand are all set whatever the mode, so a text that picked the wrong
// one for its mode would show a wrong number. The values also expose rounding: 10.4 has to appear
// as 10W, and 22.5 as 23, where rounding halves to even would give 22.
TParam MakeParam(const QString& mode, double kapazitaet, double entlade)
{
    TParam p;
    p.Testname = QStringLiteral("Akku 7");
    p.Batterietyp = QStringLiteral("NiMH");
    p.Testmodus = mode;
    p.Kapazitaet = kapazitaet;
    p.Nominalspannung = 4.8;
    p.Entladespannung = entlade;
    p.Strom = 1.5;
    p.Leistung = 10.4;
    p.Widerstand = 22.5;
    return p;
}

TStatistics MakeStats()
{
    TStatistics s;
    s.t_Max = 3725;
    s.Ah_Max = 1.234;
    s.Wh_Max = 1.5;
    return s;
}

// Decodes the literal's bytes as UTF-8, which the umlauts in the expected texts need.
const QString U8(const char* s)
{
    return QString::fromUtf8(s);
}

} // namespace

// QTest runs each test slot once per row of the slot with the same name plus _data; the slots
// without such a partner run once with their own values.
class TstResultText : public QObject {
    Q_OBJECT
private slots:
    void title_data();
    void title();
    void block_data();
    void block();
    void blockBeforeAnyLoad();
    void overNominal();
    void endReason();
    void crosshair_data();
    void crosshair();
};

void TstResultText::title_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<double>("kapazitaet");
    QTest::addColumn<QString>("line2");
    // The texts are compared character by character, spacing included: no space between "(61.7%)"
    // and the hyphen here, but one before the hyphen when the percentage is left out.
    const QString tail = U8("Kapazität: 1.234Ah (61.7%)- Energie: 1.500Wh");
    const QString tailNoCap = U8("Kapazität: 1.234Ah - Energie: 1.500Wh");
    QTest::newRow("current") << "konstanter Strom" << 2.0 << U8("Modus: konstanter Strom @1.500A - ") + tail;
    QTest::newRow("current, no capacity")
        << "konstanter Strom" << 0.0 << U8("Modus: konstanter Strom @1.500A - ") + tailNoCap;
    QTest::newRow("power") << "konstante Leistung" << 2.0 << U8("Modus: konstante Leistung @10W - ") + tail;
    QTest::newRow("power, no capacity") << "konstante Leistung" << 0.0
                                        << U8("Modus: konstante Leistung @10W - ") + tailNoCap;
    QTest::newRow("resistance") << "konstanter Widerstand" << 2.0
                                << U8("Modus: konstanter Widerstand @23Ohm - ") + tail;
    QTest::newRow("resistance, no capacity")
        << "konstanter Widerstand" << 0.0 << U8("Modus: konstanter Widerstand @23Ohm - ") + tailNoCap;
    // The load test's line ends after the current: no capacity or energy follows, so both
    // capacities expect the same text. The current is in whole amperes here, 1.5 becoming 2A,
    // while the result block gives 1.500A.
    QTest::newRow("load test") << "Belastungstest" << 2.0 << U8("Modus: Belastungstest bis 2A");
    QTest::newRow("load test, no capacity") << "Belastungstest" << 0.0 << U8("Modus: Belastungstest bis 2A");
    QTest::newRow("electronic load") << "elektronische Last" << 2.0 << U8("Modus: elektronische Last ") + tail;
    QTest::newRow("electronic load, no capacity")
        << "elektronische Last" << 0.0 << U8("Modus: elektronische Last ") + tailNoCap;
    // A mode without a value of its own gets neither "@" nor the " - " separator, just one space
    // before the tail.
    QTest::newRow("no mode") << "------" << 0.0 << U8("Modus: ------ ") + tailNoCap;
    // The capital K alone makes the name unknown, so it is printed as it stands and the 1.500A is
    // missing.
    QTest::newRow("mode names are compared exactly")
        << "Konstanter Strom" << 0.0 << U8("Modus: Konstanter Strom ") + tailNoCap;
}

void TstResultText::title()
{
    QFETCH(QString, mode);
    QFETCH(double, kapazitaet);
    QFETCH(QString, line2);
    const QStringList lines = TitleLines(MakeParam(mode, kapazitaet, 4.0), MakeStats());
    QCOMPARE(lines, (QStringList{"Akku 7", line2}));
}

void TstResultText::block_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<double>("kapazitaet");
    QTest::addColumn<double>("entlade");
    QTest::addColumn<QStringList>("lines");
    // The empty third entry holds the place of the mode line, which make fills in by index; a line
    // inserted before it would shift that index.
    const QStringList head = {"Testergebnisse", "-----------------------", "", "Batterietyp: NiMH",
                              "Testlaufzeit: 1h 2m"};
    // Builds the expected block in its output order. A nominal capacity adds two lines, the
    // capacity itself and the percentage further down; an end voltage adds one. With both present,
    // line9 really is the ninth line; without either one it moves up to eighth.
    auto make = [&](const QString& mode, bool cap, bool entl, const QString& line9) {
        QStringList l = head;
        l[2] = "Testmodus: " + mode;
        if (cap)
            l << U8("Nennkapazität: 2.000Ah");
        l << "Nominalspannung: 4.800V";
        if (entl)
            l << "Entladeschlussspannung: 4.000V";
        // line9 is appended even when empty: modes without a load value keep a blank line at this
        // place.
        l << line9 << U8("entnommene Kapazität: 1.234Ah");
        if (cap)
            l << U8("entspricht 61.7% der Nennkapazität");
        l << "entnommene Energie: 1.500 Wh";
        return l;
    };
    const struct {
        const char* mode;
        const char* line9;
    } modes[] = {{"konstanter Strom", "Entladestrom: 1.500A"},
                 {"konstante Leistung", "Entladeleistung: 10W"},
                 {"konstanter Widerstand", "Entladewiderstand: 23OHM"},
                 {"Belastungstest", "maximaler Laststrom: 1.500A"},
                 {"elektronische Last", ""},
                 {"------", ""}};
    // Three rows per mode: everything set, capacity 0 and end voltage 0. Zero stands for "not
    // given" and removes the lines that depend on it.
    for (const auto& m : modes) {
        const QString mode = U8(m.mode);
        QTest::addRow("%s", m.mode) << mode << 2.0 << 4.0 << make(mode, true, true, U8(m.line9));
        QTest::addRow("%s, no capacity", m.mode) << mode << 0.0 << 4.0 << make(mode, false, true, U8(m.line9));
        QTest::addRow("%s, no end voltage", m.mode) << mode << 2.0 << 0.0 << make(mode, true, false, U8(m.line9));
    }
}

void TstResultText::block()
{
    QFETCH(QString, mode);
    QFETCH(double, kapazitaet);
    QFETCH(double, entlade);
    QFETCH(QStringList, lines);
    QCOMPARE(ResultBlockLines(MakeParam(mode, kapazitaet, entlade), MakeStats()), lines);
}

// Default-constructed input must give a complete block: zero capacity and end voltage drop their
// lines, and no percentage is worked out from a capacity of zero.
void TstResultText::blockBeforeAnyLoad()
{
    const QStringList lines = ResultBlockLines(TParam(), TStatistics());
    QCOMPARE(lines, (QStringList{"Testergebnisse", "-----------------------",
                                 "Testmodus: ", "Batterietyp: ", "Testlaufzeit: 0s", "Nominalspannung: 0.000V", "",
                                 U8("entnommene Kapazität: 0.000Ah"), "entnommene Energie: 0.000 Wh"}));
    // Two spaces follow "Modus:" because the empty mode name stands between them.
    QCOMPARE(TitleLines(TParam(), TStatistics()).value(1), U8("Modus:  Kapazität: 0.000Ah - Energie: 0.000Wh"));
    QCOMPARE(DesignTitleLines(), (QStringList{"Quvex-Akkutester  LT604", " "}));
}

// The percentage is not capped at 100: 2.5 Ah out of 2.0 Ah is 125.0% in both the title and the
// block.
void TstResultText::overNominal()
{
    TParam p = MakeParam("konstanter Strom", 2.0, 4.0);
    TStatistics s = MakeStats();
    s.Ah_Max = 2.5;
    QVERIFY(TitleLines(p, s).value(1).contains("(125.0%)"));
    QVERIFY(ResultBlockLines(p, s).contains(U8("entspricht 125.0% der Nennkapazität")));
}

void TstResultText::endReason()
{
    // A file that keeps why its test ended: one more line at the end, none without.
    const TParam p = MakeParam("konstanter Strom", 2.0, 4.0);
    const QStringList plain = ResultBlockLines(p, MakeStats());
    // Passing Unknown must equal leaving the argument out, so callers without a reason need no
    // special case.
    QCOMPARE(ResultBlockLines(p, MakeStats(), std::nullopt, TTestEndReason::Unknown), plain);
    QCOMPARE(ResultBlockLines(p, MakeStats(), std::nullopt, TTestEndReason::EndVoltage),
             plain + QStringList{"Testende: Entladeschlussspannung erreicht"});
    // Only the last line is compared here; that the rest of the block stays unchanged is covered
    // by the comparison before.
    QCOMPARE(ResultBlockLines(p, MakeStats(), std::nullopt, TTestEndReason::ContactLost).last(),
             U8("Testende: Verbindung zum LT604 verloren; der Test läuft dort weiter"));
}

void TstResultText::crosshair_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("text");
    QTest::newRow("below a minute") << 0 << "T: 59s - U: 1.200V - I: 0.500A - P: 0.6W - C: 0.01Ah - E: 0.01Wh";
    QTest::newRow("hours and minutes") << 1
                                       << "T: 1h 1m - U: 12.346V - I: 10.000A - P: 123.5W - C: 1.24Ah - E: 12.35Wh";
    // Both rows expect an empty text. Index 2 is the first one past the end, as the test fills two
    // rows.
    QTest::newRow("none") << -1 << "";
    QTest::newRow("out of range") << 2 << "";
}

void TstResultText::crosshair()
{
    QFETCH(int, index);
    QFETCH(QString, text);
    TChartRows rows;
    // 3661 s is 1 h 1 min 1 s and reads "1h 1m", while 59 s stays in seconds. The other columns
    // carry more digits than are shown, to pin the decimals: 12.3456 V becomes 12.346, 123.456 W
    // becomes 123.5 and 0.0051 Wh becomes 0.01.
    rows.t = {59, 3661};
    rows.U = {1.2, 12.3456};
    rows.I = {0.5, 10};
    rows.P = {0.6, 123.456};
    rows.C = {0.005, 1.235};
    rows.E = {0.0051, 12.345};
    QCOMPARE(CrosshairText(rows, index), text);
}

// The functions under test only build strings, so a core application without a GUI is enough.
QTEST_GUILESS_MAIN(TstResultText)
#include "tst_resulttext.moc"
