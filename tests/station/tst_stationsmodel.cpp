// The bench overview's table: what each row shows from its tester's session, and that a row is
// drawn again when, and only when, it shows something new.
#include "core/tables.h"
#include "session/session.h"
#include "session/testend.h"
#include "station/stationsmodel.h"
#include "tests/support/fakeport.h"
#include <QSignalSpy>
#include <QtTest>

namespace {
struct TTwoTesters {
    TFakeSerialPort port1, port2;
    TFakeSleeper sleeper1, sleeper2;
    TTesterSession first{port1, sleeper1}, second{port2, sleeper2};
    TStationsModel model;
    TTwoTesters()
    {
        model.AddStation(1, first, QStringLiteral("ttyUSB0"));
        model.AddStation(3, second, QStringLiteral("ttyUSB1"));
    }
    QString Cell(int row, int column) const { return model.index(row, column).data().toString(); }
};

TTickReport Tick(int32_t zeit, uint16_t spannung, uint16_t strom, bool responds = true, bool open = true)
{
    TTickReport r;
    r.PortOpen = open;
    r.Responds = responds;
    r.LastElapsed = zeit;
    r.Live.Zeit = zeit;
    r.Live.Spannung = spannung;
    r.Live.Strom = strom;
    return r;
}
} // namespace

class TstStationsModel : public QObject {
    Q_OBJECT
private slots:
    void rowsShowTheirTester();
    void states_data();
    void states();
    void redrawnOnlyWhenChanged();
    void removedRowHearsNoMore();
};

void TstStationsModel::rowsShowTheirTester()
{
    TTwoTesters bench;
    QCOMPARE(bench.model.rowCount(), 2);
    QCOMPARE(bench.model.NumberAt(1), 3);
    QCOMPARE(bench.model.RowOf(3), 1);
    QCOMPARE(bench.Cell(1, TStationsModel::Port), QStringLiteral("ttyUSB1"));
    // The second tester runs a 2000 mAh constant-current test at 1 A; the first stays idle.
    TParameterBlock block;
    block.setName(QStringLiteral("Akku 7"));
    block.Testmodus = ModeConstCurrent;
    block.Kapazitaet = 200;
    emit bench.second.TestStarted(block);
    TTickReport running = Tick(3600, 3650, 1000);
    running.Live.Ladung = 1000;
    emit bench.second.TickDone(running);
    emit bench.first.TickDone(Tick(0, 4100, 0));
    QCOMPARE(bench.Cell(1, TStationsModel::TestName), QStringLiteral("Akku 7"));
    QCOMPARE(bench.Cell(1, TStationsModel::State), QStringLiteral("Test läuft..."));
    QCOMPARE(bench.Cell(1, TStationsModel::Voltage), QStringLiteral("3.650V"));
    QCOMPARE(bench.Cell(1, TStationsModel::Current), QStringLiteral("1.000A"));
    QCOMPARE(bench.Cell(1, TStationsModel::Charge), QStringLiteral("1.000Ah"));
    QCOMPARE(bench.Cell(1, TStationsModel::Elapsed), QStringLiteral("01:00:00"));
    QCOMPARE(bench.Cell(1, TStationsModel::Remaining), QStringLiteral("ca. 1h 00m"));
    QCOMPARE(bench.Cell(0, TStationsModel::State), QStringLiteral("Bereit..."));
    QCOMPARE(bench.Cell(0, TStationsModel::Remaining), QString());
    // Its end: the reason stays until the next test starts.
    TTestEnd end;
    end.Reason = TTestEndReason::StoppedFromPc;
    emit bench.second.TestEnded(end);
    emit bench.second.TickDone(Tick(0, 3900, 0));
    QCOMPARE(bench.Cell(1, TStationsModel::LastEnd), QStringLiteral("Am PC gestoppt"));
    QCOMPARE(bench.Cell(1, TStationsModel::Remaining), QString());
    QCOMPARE(bench.Cell(0, TStationsModel::LastEnd), QString());
    emit bench.second.TestStarted(block);
    QCOMPARE(bench.Cell(1, TStationsModel::LastEnd), QString());
    // A port chosen with "Connect" is the row's new port.
    emit bench.second.Connected(QStringLiteral("ttyUSB5"), false);
    QCOMPARE(bench.model.PortOf(3), QStringLiteral("ttyUSB5"));
}

void TstStationsModel::states_data()
{
    QTest::addColumn<bool>("open");
    QTest::addColumn<bool>("responds");
    QTest::addColumn<int>("zeit");
    QTest::addColumn<QString>("state");
    QTest::addColumn<bool>("values");
    QTest::newRow("ready") << true << true << 0 << QStringLiteral("Bereit...") << true;
    QTest::newRow("running") << true << true << 5 << QStringLiteral("Test läuft...") << true;
    QTest::newRow("silent") << true << false << 0 << QStringLiteral("LT604 antwortet nicht...") << false;
    QTest::newRow("port closed") << false << false << 0 << QStringLiteral("Nicht verbunden") << false;
}

void TstStationsModel::states()
{
    QFETCH(bool, open);
    QFETCH(bool, responds);
    QFETCH(int, zeit);
    QFETCH(QString, state);
    QFETCH(bool, values);
    TTwoTesters bench;
    emit bench.first.TickDone(Tick(zeit, 4000, 500, responds, open));
    QCOMPARE(bench.Cell(0, TStationsModel::State), state);
    QCOMPARE(bench.Cell(0, TStationsModel::Voltage).isEmpty(), !values);
}

void TstStationsModel::redrawnOnlyWhenChanged()
{
    TTwoTesters bench;
    QSignalSpy changed(&bench.model, &QAbstractItemModel::dataChanged);
    emit bench.first.TickDone(Tick(0, 4000, 0));
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.at(0).at(0).toModelIndex().row(), 0);
    // The idle tester's next replies say the same: nothing to draw.
    emit bench.first.TickDone(Tick(0, 4000, 0));
    emit bench.first.TickDone(Tick(0, 4000, 0));
    QCOMPARE(changed.count(), 1);
    // Any value that shows, the state, or the tester going silent: drawn again.
    emit bench.first.TickDone(Tick(0, 3999, 0));
    emit bench.first.TickDone(Tick(1, 3999, 0));
    emit bench.first.TickDone(Tick(1, 3999, 0, false));
    emit bench.first.Disconnected();
    QCOMPARE(changed.count(), 5);
    QCOMPARE(bench.Cell(0, TStationsModel::State), QStringLiteral("Nicht verbunden"));
}

void TstStationsModel::removedRowHearsNoMore()
{
    TTwoTesters bench;
    bench.model.RemoveStation(1);
    QCOMPARE(bench.model.rowCount(), 1);
    QCOMPARE(bench.model.NumberAt(0), 3);
    QSignalSpy changed(&bench.model, &QAbstractItemModel::dataChanged);
    emit bench.first.TickDone(Tick(0, 4000, 0));
    QCOMPARE(changed.count(), 0);
    emit bench.second.TickDone(Tick(0, 4000, 0));
    QCOMPARE(changed.count(), 1);
    QCOMPARE(bench.Cell(0, TStationsModel::State), QStringLiteral("Bereit..."));
}

QTEST_GUILESS_MAIN(TstStationsModel)
#include "tst_stationsmodel.moc"
