// The chart model without widgets: the loaded file first, compared files after it, one shape
// for all of them (names, colours, statistics, sorted flags, resistance), rows appended as
// a running test grows, and reading a file whole or not at all.
#include "core/errors.h"
#include "evaluation/chartmodel.h"
#include "evaluation/resistance.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {

struct TRow {
    uint32_t t;
    double U, I, C, E;
};

// A measurement file as the download writes it, with an optional test end line.
QString WriteFile(const QTemporaryDir& dir, const QString& name, const QString& testName, const QList<TRow>& rows,
                  const QByteArray& header = "KAPAZITAET = 2.000Ah\r\nENTLADESPANNUNG = 4.000V\r\nZELLEN = 4\r\n",
                  TTestEndReason end = TTestEndReason::Unknown)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    QByteArray text = "# Testparameter\r\n";
    if (!testName.isNull())
        text += "TESTNAME = " + testName.toUtf8() + "\r\n";
    text += header + "TESTMODUS = konstanter Strom\r\nSTROM = 1.000A\r\nDATEN\r\n";
    for (const TRow& r : rows)
        text += DataRowLine(r.t, r.U, r.I, r.U * r.I, r.C, r.E).toLatin1() + "\r\n";
    text += "ENDE\r\n";
    if (end != TTestEndReason::Unknown)
        text += TestEndLine(end);
    file.write(text);
    return path;
}

const QList<TRow> Discharge = {{0, 5.4, 1.0, 0, 0}, {60, 5.2, 1.0, 0.1, 0.5}, {120, 5.0, 1.0, 0.2, 1.0}};

} // namespace

Q_DECLARE_METATYPE(TRow)

class TstChartModel : public QObject {
    Q_OBJECT
private slots:
    void startsWithAnEmptyLoadedFile();
    void namesAndColours_data();
    void namesAndColours();
    void colourStartsAgainWhenTheLastComparedFileGoes();
    void appendedRowsMatchAWholeRead_data();
    void appendedRowsMatchAWholeRead();
    void shownStatistics();
    void headerStartKeepsTheLastFilesKeys();
    void readingIsWholeOrNothing();
    void endReason();
};

void TstChartModel::startsWithAnEmptyLoadedFile()
{
    const TChartModel model;
    QCOMPARE(model.FileCount(), 1);
    QVERIFY(!model.HasFile());
    QCOMPARE(model.Compared(0), nullptr);
    QCOMPARE(model.TitleLines().value(0), QStringLiteral("Quvex-Akkutester  LT604"));
    QCOMPARE(model.Loaded().Colour, LoadedFileColour);
}

void TstChartModel::namesAndColours_data()
{
    // Test names of the loaded file and of the compared ones; the names the chart shows,
    // the first line of the title.
    QTest::addColumn<QStringList>("tests");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QString>("title");
    QTest::newRow("alone") << QStringList{"Zelle A"} << QStringList{"Zelle A"} << "Zelle A";
    QTest::newRow("different") << QStringList{"Zelle A", "Zelle B"} << QStringList{"Zelle A", "Zelle B"} << "Zelle A";
    QTest::newRow("same test name") << QStringList{"Zelle", "Zelle", "Andere"}
                                    << QStringList{"Zelle (f0.dat)", "Zelle (f1.dat)", "Andere"} << "Zelle (f0.dat)";
    QTest::newRow("no test name") << QStringList{QString(), "Zelle B"} << QStringList{"f0", "Zelle B"}
                                  << QString(); // the title keeps the empty test name line
}

void TstChartModel::namesAndColours()
{
    QFETCH(QStringList, tests);
    QFETCH(QStringList, names);
    QFETCH(QString, title);
    QTemporaryDir dir;
    TChartModel model;
    for (qsizetype i = 0; i < tests.size(); ++i) {
        TChartFile f = ReadChartFile(WriteFile(dir, QStringLiteral("f%1.dat").arg(i), tests[i], Discharge));
        if (i == 0)
            model.SetLoaded(std::move(f));
        else
            model.AddCompare(std::move(f));
    }
    QCOMPARE(model.FileCount(), tests.size());
    QStringList shown;
    for (int i = 0; i < model.FileCount(); ++i)
        shown << model.File(i).Name;
    QCOMPARE(shown, names);
    QCOMPARE(model.TitleLines().value(0), title);
    QCOMPARE(model.Loaded().Colour, LoadedFileColour);
    for (int i = 0; i < model.CompareCount(); ++i)
        QCOMPARE(model.Compared(i)->Colour, CompareColours[i]);
}

void TstChartModel::colourStartsAgainWhenTheLastComparedFileGoes()
{
    QTemporaryDir dir;
    TChartModel model;
    model.SetLoaded(ReadChartFile(WriteFile(dir, "a.dat", "Zelle", Discharge)));
    model.AddCompare(ReadChartFile(WriteFile(dir, "b.dat", "Zelle", Discharge)));
    model.AddCompare(ReadChartFile(WriteFile(dir, "c.dat", "Dritte", Discharge)));
    QVERIFY(!model.RemoveCompare(2));
    QVERIFY(model.RemoveCompare(0));
    // The files' names no longer need their file names; the other keeps its colour.
    QCOMPARE(model.Loaded().Name, QStringLiteral("Zelle"));
    QCOMPARE(model.Compared(0)->Colour, CompareColours[1]);
    model.AddCompare(ReadChartFile(WriteFile(dir, "d.dat", "Vierte", Discharge)));
    QCOMPARE(model.Compared(1)->Colour, CompareColours[2]);
    model.ClearCompare();
    QCOMPARE(model.CompareCount(), 0);
    model.AddCompare(ReadChartFile(WriteFile(dir, "e.dat", "Fünfte", Discharge)));
    QCOMPARE(model.Compared(0)->Colour, CompareColours[0]);
}

void TstChartModel::appendedRowsMatchAWholeRead_data()
{
    QTest::addColumn<QList<TRow>>("rows");
    QTest::addColumn<bool>("sortedT");
    QTest::addColumn<bool>("sortedC");
    QTest::newRow("discharge") << Discharge << true << true;
    // A stepped load: the current rises, the resistance gets points.
    QTest::newRow("steps") << QList<TRow>{{0, 5.0, 0.5, 0, 0},        {10, 4.99, 0.5, 0.01, 0.05},
                                          {20, 4.98, 0.5, 0.02, 0.1}, {30, 4.80, 2.0, 0.03, 0.2},
                                          {40, 4.79, 2.0, 0.04, 0.3}, {50, 4.78, 2.0, 0.05, 0.4}}
                           << true << true;
    QTest::newRow("time goes back") << QList<TRow>{{0, 5.0, 1, 0, 0}, {60, 4.9, 1, 0.1, 0.5}, {30, 4.8, 1, 0.2, 1}}
                                    << false << true;
    QTest::newRow("charge goes back") << QList<TRow>{{0, 5.0, 1, 0, 0}, {60, 4.9, 1, 0.2, 0.5}, {120, 4.8, 1, 0.1, 1}}
                                      << true << false;
}

void TstChartModel::appendedRowsMatchAWholeRead()
{
    QFETCH(QList<TRow>, rows);
    QFETCH(bool, sortedT);
    QFETCH(bool, sortedC);
    QTemporaryDir dir;
    const TChartFile whole = ReadChartFile(WriteFile(dir, "whole.dat", "Zelle", rows));
    QCOMPARE(whole.SortedT, sortedT);
    QCOMPARE(whole.SortedC, sortedC);

    // A running test's file without rows yet, then its rows one by one.
    TChartModel model;
    model.SetLoaded(ReadChartFile(WriteFile(dir, "live.dat", "Zelle", {}), TParam(), false));
    QVERIFY(!model.AppendRow("")); // a line without fields
    for (const TRow& r : rows)
        QVERIFY(model.AppendRow(DataRowLine(r.t, r.U, r.I, r.U * r.I, r.C, r.E).toStdString()));
    const TChartFile& grown = model.Loaded();
    QCOMPARE(grown.Rows, whole.Rows);
    QCOMPARE(grown.SortedT, whole.SortedT);
    QCOMPARE(grown.SortedC, whole.SortedC);
    QCOMPARE(grown.SortedE, whole.SortedE);
    QCOMPARE(grown.Resistance.R, whole.Resistance.R);
    QCOMPARE(grown.Resistance.Row, whole.Resistance.Row);
    QCOMPARE(grown.Stats.Ah_Max, whole.Stats.Ah_Max);
    QCOMPARE(grown.Stats.U_Min, whole.Stats.U_Min);
    QCOMPARE(grown.Stats.t_Max, whole.Stats.t_Max);
    // Title and result block as a load of the whole file shows them.
    TChartModel read;
    read.SetLoaded(whole);
    QCOMPARE(model.TitleLines(), read.TitleLines());
    QCOMPARE(model.ResultLines(), read.ResultLines());
}

void TstChartModel::shownStatistics()
{
    QTemporaryDir dir;
    TChartModel model;
    model.SetLoaded(ReadChartFile(WriteFile(dir, "a.dat", "A", Discharge)));
    // Alone: the file's own statistics; normalised: per cell (4 cells) and in % of 2 Ah.
    QCOMPARE(model.ShownStatistics(false).U_Max, 5.4);
    QCOMPARE(model.ShownStatistics(true).U_Max, 5.4 / 4);
    QCOMPARE(model.ShownStatistics(true).Ah_Max, 10.0);
    // A larger pack of one cell beside it: the extent covers both, each in its own scale.
    model.AddCompare(ReadChartFile(WriteFile(dir, "b.dat", "B", {{0, 6.0, 2, 0, 0}, {600, 5.5, 2, 1.0, 5.5}},
                                             "KAPAZITAET = 4.000Ah\r\nZELLEN = 1\r\n")));
    QCOMPARE(model.ShownStatistics(false).U_Max, 6.0);
    QCOMPARE(model.ShownStatistics(false).t_Max, 600);
    QCOMPARE(model.ShownStatistics(true).U_Max, 6.0);
    QCOMPARE(model.ShownStatistics(true).Ah_Max, 25.0);
    QCOMPARE(model.ShownStatistics(true).U_Min, 5.0 / 4);
}

void TstChartModel::headerStartKeepsTheLastFilesKeys()
{
    QTemporaryDir dir;
    TChartModel model;
    model.SetLoaded(ReadChartFile(WriteFile(dir, "a.dat", "Zelle A", Discharge)));
    const TParam start = model.HeaderStart();
    QCOMPARE(start.Testname, QStringLiteral("Zelle A"));
    QCOMPARE(start.Zellen, 4);
    QCOMPARE(start.Kapazitaet, 0.0);
    QCOMPARE(start.Entladespannung, 0.0);
    // A file without the keys: test name and cells as before, no capacity, no end voltage.
    const TChartFile next = ReadChartFile(WriteFile(dir, "b.dat", QString(), Discharge, QByteArray()), start);
    QCOMPARE(next.Param.Testname, QStringLiteral("Zelle A"));
    QCOMPARE(next.Param.Zellen, 4);
    QCOMPARE(next.Param.Kapazitaet, 0.0);
}

void TstChartModel::readingIsWholeOrNothing()
{
    QTemporaryDir dir;
    QVERIFY_THROWS_EXCEPTION(TUserError, ReadChartFile(dir.filePath("fehlt.dat")));
    const QString empty = WriteFile(dir, "leer.dat", "Leer", {});
    QVERIFY_THROWS_EXCEPTION(TUserError, ReadChartFile(empty));
    const TChartFile live = ReadChartFile(empty, TParam(), false);
    QCOMPARE(live.Rows.size(), 0);
    QCOMPARE(live.Path, empty);
}

void TstChartModel::endReason()
{
    QTemporaryDir dir;
    const QString a = WriteFile(dir, "a.dat", "A", Discharge, "ZELLEN = 4\r\n", TTestEndReason::EndVoltage);
    const QString b = WriteFile(dir, "b.dat", "B", Discharge);
    TChartModel model;
    QVERIFY(!model.SetEndReason(a, TTestEndReason::MaxDuration)); // nothing loaded
    model.SetLoaded(ReadChartFile(a));
    QCOMPARE(model.Loaded().EndReason, TTestEndReason::EndVoltage);
    QVERIFY(model.ResultLines().last().startsWith(QStringLiteral("Testende: ")));
    QVERIFY(!model.SetEndReason(b, TTestEndReason::MaxDuration));
    QVERIFY(model.SetEndReason(dir.path() + "/./a.dat", TTestEndReason::MaxDuration));
    QCOMPARE(model.Loaded().EndReason, TTestEndReason::MaxDuration);
}

QTEST_GUILESS_MAIN(TstChartModel)
#include "tst_chartmodel.moc"
