// Several testers in one program with their windows: three simulated testers, each with its
// own main window, wire, recording and end steps, and the bench overview over them.
#include "app/shell.h"
#include "core/settingsfile.h"
#include "device/qtserialport.h"
#include "evaluation/formeinlesen.h"
#include "files/messwertform.h"
#include "mainwindow/mainform.h"
#include "mainwindow/stationsform.h"
#include "session/session.h"
#include "station/station.h"
#include "station/stationsmodel.h"
#include "tests/support/einlesen.h"
#include "tests/support/fakedialogs.h"
#include "tests/support/fakeport.h"
#include "tests/support/simprocess.h"
#include <QAccessible>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QSettings>
#include <QTableView>
#include <QtTest>

namespace {
const QString PollFrame = QStringLiteral("24 76 2A");
const QString LoadOff = QStringLiteral("24 49 00 00 2A");
const QString Title = QStringLiteral("LT604 - Quvex Batterie- und Akkutester - V1.5 - 02/2021");

// The program on `count` simulated testers, from an LT604.ini that names them all.
struct TBench {
    QTemporaryDir dir;
    TFakeDialogs dialogs;
    TQtSerialPort port;
    TRealSleeper sleeper;
    std::vector<std::unique_ptr<TSimProcess>> sims;
    std::unique_ptr<TAppShell> shell;

    bool start(int count)
    {
        QSettings ini(dir.filePath(QStringLiteral("LT604.ini")), QSettings::IniFormat);
        QStringList further;
        for (int i = 0; i < count; ++i) {
            sims.push_back(std::make_unique<TSimProcess>());
            if (!sims.back()->start())
                return false;
            ini.setValue(i == 0 ? QStringLiteral("COM/Port") : QStringLiteral("LT604-%1/COM/Port").arg(i + 1),
                         sims.back()->linkPath());
            if (i > 0)
                further << QString::number(i + 1);
        }
        if (!further.isEmpty())
            ini.setValue(QStringLiteral("Tester/Liste"), further.join(QLatin1Char(',')));
        ini.sync();
        shell = std::make_unique<TAppShell>(port, sleeper, dialogs, dir.path(), true);
        shell->ShowWindows();
        return true;
    }
    TMainForm* main(int i) const { return shell->Places[size_t(i)]->MainForm; }
};

// What one tester's window does in every run: wait for the tester, start a test, let it run,
// stop it, choose the electronic load (the end steps switch it off).
void RunScript(TMainForm* m, const std::function<void()>& whileRunning = {})
{
    QTRY_VERIFY_WITH_TIMEOUT(m->TesterResponds() && !m->TestNameEdit->text().isEmpty(), 15000);
    m->StartTestButtonClick();
    QTRY_VERIFY_WITH_TIMEOUT(m->LastElapsed() >= 2, 15000);
    // The simulated pack holds 2000 mAh and gives 1 A: the status bar says how long is left.
    QTRY_VERIFY_WITH_TIMEOUT(m->RemainingLabel && m->RemainingLabel->isVisible(), 15000);
    QVERIFY2(m->RemainingLabel->text().startsWith(QStringLiteral("ca. ")), qPrintable(m->RemainingLabel->text()));
    if (whileRunning)
        whileRunning();
    m->StopTestButtonClick();
    QTRY_COMPARE_WITH_TIMEOUT(m->LastElapsed(), 0, 15000);
    QTRY_VERIFY_WITH_TIMEOUT(!m->RemainingLabel->isVisible(), 15000);
    m->TestmodusComboBox->setCurrentIndex(5);
    m->TestmodusComboBoxChange();
    QTRY_VERIFY_WITH_TIMEOUT(m->StatusText(0) == QStringLiteral("Bereit..."), 15000);
}

// The wire as the tester saw it, runs of the same frame counted once: how often the 500 ms
// poll came between two commands depends on the clock, not on the program.
QStringList Wire(TSimProcess& sim)
{
    QStringList wire;
    for (const QString& line : sim.received())
        if (wire.isEmpty() || wire.last() != line)
            wire << line;
    return wire;
}
} // namespace

class TstBenchStations : public QObject {
    Q_OBJECT
private slots:
    void threeTestersWireLikeOne();
    void vanishingTesterLeavesTheOthers();
    void overviewAddsShowsAndRemoves();
    void testersComeBackFromTheFile_data();
    void testersComeBackFromTheFile();
};

void TstBenchStations::threeTestersWireLikeOne()
{
    // The script on a program with one tester.
    QStringList single;
    {
        TBench one;
        QVERIFY(one.start(1));
        QCOMPARE(one.main(0)->windowTitle(), Title); // with one tester, the title as always
        QVERIFY(!one.shell->StationsForm->isVisible());
        RunScript(one.main(0));
        one.shell.reset();
        // The end steps: the electronic load off, the last frame on the wire.
        QTRY_COMPARE_WITH_TIMEOUT(one.sims[0]->received().last(), LoadOff, 15000);
        single = Wire(*one.sims[0]);
    }
    QVERIFY(single.contains(QStringLiteral("24 73 2A"))); // "$s*"

    // The same script on three testers at once, in one program.
    TBench three;
    QVERIFY(three.start(3));
    QVERIFY(three.shell->StationsForm->isVisible());
    for (int i = 0; i < 3; ++i) {
        QVERIFY(three.main(i)->isVisible());
        QCOMPARE(three.main(i)->windowTitle(), Title + QStringLiteral(" - ") + three.sims[size_t(i)]->linkPath());
    }
    TStationsModel& model = *three.shell->StationsModel;
    for (int i = 0; i < 3; ++i)
        RunScript(three.main(i), [&model, &three, i] {
            // The chart button follows this tester's recording, in this tester's chart.
            TFormEinlesen* chart = Einlesen(three.shell->Places[size_t(i)]->FormEinlesen);
            const QString folder = three.shell->Places[size_t(i)]->Station->RecordingFolder();
            QTRY_VERIFY_WITH_TIMEOUT(chart->LiveRunning(), 15000);
            QCOMPARE(QFileInfo(chart->LiveFile()).absolutePath() + QLatin1Char('/'), folder);
            three.main(i)->ChartToolButtonClick();
            QVERIFY(chart->isVisible() && chart->Following());
            // The testers whose chart buttons were not pressed yet: their charts stay as they are.
            for (int other = i + 1; other < 3; ++other)
                QVERIFY(!three.shell->Places[size_t(other)]->FormEinlesen->Following());
            three.main(i)->ChartToolButtonClick();
            QVERIFY(!chart->isVisible());
            // The overview's row of the running tester: its state, time and the time left.
            QTRY_COMPARE_WITH_TIMEOUT(model.index(i, TStationsModel::State).data().toString(),
                                      QStringLiteral("Test läuft..."), 15000);
            QVERIFY(model.index(i, TStationsModel::Remaining).data().toString().startsWith(QStringLiteral("ca. ")));
            QVERIFY(model.index(i, TStationsModel::Elapsed).data().toString() != QStringLiteral("00:00:00"));
            QVERIFY(model.index(i, TStationsModel::LastEnd).data().toString().isEmpty());
        });
    // Each stopped from the PC.
    for (int i = 0; i < 3; ++i)
        QTRY_VERIFY_WITH_TIMEOUT(!model.index(i, TStationsModel::LastEnd).data().toString().isEmpty(), 15000);
    // Each recording carries its tester's port in its name, in its own folder.
    for (int i = 0; i < 3; ++i) {
        const QString folder = three.shell->Places[size_t(i)]->Station->RecordingFolder();
        QTRY_COMPARE_WITH_TIMEOUT(QDir(folder).entryList({QStringLiteral("*_ttyLT604_live.dat")}, QDir::Files).size(),
                                  1, 15000);
    }
    // Ending the program sends each tester its end steps.
    three.shell.reset();
    for (int i = 0; i < 3; ++i) {
        QTRY_COMPARE_WITH_TIMEOUT(three.sims[size_t(i)]->received().last(), LoadOff, 15000);
        QCOMPARE(Wire(*three.sims[size_t(i)]), single);
    }
    // The testers and their ports come back at the next start.
    TSettingsFile ini(three.dir.filePath(QStringLiteral("LT604.ini")));
    QCOMPARE(ini.Settings().value(QStringLiteral("Tester/Liste")).toString(), QStringLiteral("2,3"));
    QCOMPARE(ini.Settings().value(QStringLiteral("LT604-3/COM/Port")).toString(), three.sims[2]->linkPath());
    QVERIFY(ini.Settings().contains(QStringLiteral("LT604-3/Main/Left")));
    QVERIFY(three.dialogs.reports.isEmpty());
}

void TstBenchStations::vanishingTesterLeavesTheOthers()
{
    TBench bench;
    QVERIFY(bench.start(3));
    for (int i = 0; i < 3; ++i)
        QTRY_VERIFY_WITH_TIMEOUT(bench.main(i)->TesterResponds(), 15000);
    bench.sims[2]->command(QStringLiteral("vanish"));
    QTRY_COMPARE_WITH_TIMEOUT(bench.main(2)->StatusText(2), QStringLiteral("Nicht verbunden"), 15000);
    const qsizetype polls0 = bench.sims[0]->received().count(PollFrame);
    const qsizetype polls1 = bench.sims[1]->received().count(PollFrame);
    QTRY_VERIFY_WITH_TIMEOUT(bench.sims[0]->received().count(PollFrame) >= polls0 + 3 &&
                                 bench.sims[1]->received().count(PollFrame) >= polls1 + 3,
                             15000);
    for (int i = 0; i < 2; ++i) {
        QVERIFY(bench.main(i)->TesterResponds());
        QCOMPARE(bench.main(i)->StatusText(0), QStringLiteral("Bereit..."));
        QVERIFY(bench.main(i)->StatusText(2).startsWith(QStringLiteral("Verbunden mit ")));
    }
    // The overview says which one is gone.
    TStationsModel& model = *bench.shell->StationsModel;
    QTRY_COMPARE_WITH_TIMEOUT(model.index(2, TStationsModel::State).data().toString(),
                              QStringLiteral("Nicht verbunden"), 15000);
    QCOMPARE(model.index(0, TStationsModel::State).data().toString(), QStringLiteral("Bereit..."));
    // It comes back on its own.
    bench.sims[2]->command(QStringLiteral("return"));
    QTRY_VERIFY_WITH_TIMEOUT(bench.main(2)->TesterResponds(), 15000);
    QVERIFY(bench.dialogs.reports.isEmpty());
}

void TstBenchStations::overviewAddsShowsAndRemoves()
{
    TBench bench;
    QVERIFY(bench.start(1));
    TSimProcess second({QStringLiteral("--prefill"), QStringLiteral("20")});
    QVERIFY(second.start());
    TStationsForm* overview = bench.shell->StationsForm;
    QStringList offered;
    overview->AskPort = [&](QWidget*, const QStringList& inUse) {
        offered = inUse;
        return second.linkPath();
    };
    overview->AddTesterAction->trigger();
    QCOMPARE(offered, QStringList{bench.sims[0]->linkPath()});
    QCOMPARE(bench.shell->Places.size(), size_t(2));
    TMainForm* added = bench.main(1);
    QVERIFY(added->isVisible());
    QVERIFY(overview->isVisible());
    // Now two testers: both titles name their port.
    QCOMPARE(added->windowTitle(), Title + QStringLiteral(" - ") + second.linkPath());
    QCOMPARE(bench.main(0)->windowTitle(), Title + QStringLiteral(" - ") + bench.sims[0]->linkPath());
    QTRY_VERIFY_WITH_TIMEOUT(added->TesterResponds(), 15000);

    // The table shows every tester, each row with its values.
    TStationsModel& model = *bench.shell->StationsModel;
    QCOMPARE(model.rowCount(), 2);
    QTRY_COMPARE_WITH_TIMEOUT(model.index(1, TStationsModel::State).data().toString(), QStringLiteral("Bereit..."),
                              15000);
    QCOMPARE(model.index(1, TStationsModel::Port).data().toString(), second.linkPath());
    QTRY_COMPARE_WITH_TIMEOUT(model.index(1, TStationsModel::TestName).data().toString(), QStringLiteral("Sim-Akku"),
                              15000);
    QVERIFY(model.index(1, TStationsModel::Voltage).data().toString().endsWith(QLatin1Char('V')));
    // A screen reader reads the same cells.
    QAccessibleInterface* table = QAccessible::queryAccessibleInterface(overview->TesterTable);
    QVERIFY(table && table->tableInterface());
    QAccessibleInterface* cell = table->tableInterface()->cellAt(1, TStationsModel::State);
    QVERIFY(cell);
    QCOMPARE(cell->text(QAccessible::Name), QStringLiteral("Bereit..."));

    // The added tester's download goes to its own review window.
    added->ReadMesswerteButtonClick();
    TMesswertForm* review = bench.shell->Places[1]->MesswertForm;
    QTRY_VERIFY_WITH_TIMEOUT(review->isVisible(), 15000);
    QVERIFY(review->Lines().size() > 20);
    QVERIFY(!bench.shell->MesswertForm->isVisible());
    QVERIFY(bench.shell->MesswertForm->Lines().isEmpty());
    review->hide();

    // Enter on a row brings that tester's window up.
    QSignalSpy shown(overview, &TStationsForm::ShowRequested);
    bench.main(0)->hide();
    overview->activateWindow();
    overview->TesterTable->setFocus();
    overview->TesterTable->setCurrentIndex(model.index(0, TStationsModel::State));
    QTest::keyClick(overview->TesterTable, Qt::Key_Return);
    QCOMPARE(shown.count(), 1);
    QCOMPARE(shown.at(0).at(0).toInt(), 1);
    QVERIFY(bench.main(0)->isVisible());
    // The first tester stays; the second goes, with its keys, after a question.
    QVERIFY(!overview->RemoveTesterAction->isEnabled());
    overview->TesterTable->setCurrentIndex(model.index(1, 0));
    QVERIFY(overview->RemoveTesterAction->isEnabled());
    bench.dialogs.answers = {false};
    overview->RemoveTesterAction->trigger();
    QCOMPARE(bench.shell->Places.size(), size_t(2));
    overview->RemoveTesterAction->trigger();
    QCOMPARE(bench.dialogs.questions.size(), 2);
    QCOMPARE(bench.shell->Places.size(), size_t(1));
    QCOMPARE(model.rowCount(), 1);
    QCOMPARE(bench.main(0)->windowTitle(), Title);
    QSettings& ini = bench.shell->Settings().Settings();
    QVERIFY(!ini.contains(QStringLiteral("Tester/Liste")));
    QVERIFY(!ini.contains(QStringLiteral("LT604-2/COM/Port")));
    // The first tester polls on.
    const qsizetype polls = bench.sims[0]->received().count(PollFrame);
    QTRY_VERIFY_WITH_TIMEOUT(bench.sims[0]->received().count(PollFrame) > polls + 1, 15000);
    QVERIFY(bench.dialogs.reports.isEmpty());
}

void TstBenchStations::testersComeBackFromTheFile_data()
{
    QTest::addColumn<QString>("list"); // "Tester/Liste" as typed into LT604.ini
    QTest::addColumn<QList<int>>("numbers");
    QTest::newRow("one tester") << QString() << QList<int>{1};
    QTest::newRow("typed without quotes") << QStringLiteral("2,3") << QList<int>{1, 2, 3};
    QTest::newRow("as the program writes it") << QStringLiteral("\"3\"") << QList<int>{1, 3};
    QTest::newRow("nonsense left out") << QStringLiteral("2,x,2,1,150, 3") << QList<int>{1, 2, 3};
}

void TstBenchStations::testersComeBackFromTheFile()
{
    QFETCH(QString, list);
    QFETCH(QList<int>, numbers);
    QTemporaryDir dir;
    {
        QFile ini(dir.filePath(QStringLiteral("LT604.ini")));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        QByteArray text = "[COM]\r\nPort=ttyUSB0\r\n";
        for (int n = 2; n <= 3; ++n)
            text += QStringLiteral("[LT604-%1]\r\nCOM\\Port=ttyUSB%2\r\n").arg(n).arg(n - 1).toUtf8();
        if (!list.isEmpty())
            text += "[Tester]\r\nListe=" + list.toUtf8() + "\r\n";
        ini.write(text);
    }
    TFakeSerialPort port;
    TFakeSleeper sleeper;
    TFakeDialogs dialogs;
    QList<TFakeSerialPort*> made;
    TAppShell shell(port, sleeper, dialogs, dir.path(), false, [&made] {
        TAppShell::TLink link;
        auto fake = std::make_unique<TFakeSerialPort>();
        made << fake.get();
        link.Port = std::move(fake);
        link.Sleeper = std::make_unique<TFakeSleeper>();
        return link;
    });
    QList<int> got;
    for (const auto& place : shell.Places) {
        got << place->Station->Number();
        place->Station->Session().StopTimers();
    }
    QCOMPARE(got, numbers);
    QCOMPARE(shell.StationsModel->rowCount(), int(numbers.size()));
    // Each further tester opened its own port, the one its keys name.
    QCOMPARE(made.size(), numbers.size() - 1);
    for (int i = 0; i < made.size(); ++i)
        QCOMPARE(made[i]->portName(), QStringLiteral("ttyUSB%1").arg(numbers[i + 1] - 1));
    // The port in the titles once there are several.
    for (const auto& place : shell.Places)
        QCOMPARE(place->MainForm->windowTitle().startsWith(Title + QStringLiteral(" - ttyUSB")), numbers.size() > 1);
}

QTEST_MAIN(TstBenchStations)
#include "tst_bench_stations.moc"
