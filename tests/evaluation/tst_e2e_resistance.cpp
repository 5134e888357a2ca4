// The program on the simulated tester: a stepped load test run, downloaded and opened in the
// evaluation window, whose internal resistance matches the simulator's own ohmic resistance;
// drawn without a window (as the command-line export and reports draw it), the same chart.
#include "device/downloadtext.h"
#include "evaluation/chartmodel.h"
#include "evaluation/chartview.h"
#include "evaluation/formeinlesen.h"
#include "files/messwertform.h"
#include "sim/simmodel.h"
#include "tests/support/einlesen.h"
#include "tests/support/simrig.h"

#include <QApplication>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QLineEdit>
#include <QSpinBox>
#include <QtTest>
#include <cmath>
#include <qcustomplot.h>

class TstE2EResistance : public QObject {
    Q_OBJECT
private slots:
    void steppedLoadTest();
};

void TstE2EResistance::steppedLoadTest()
{
    // 4 NiMH cells of 300 mAh (the simulator's default pack with less capacity), steps up to
    // 4 A every 2 s, at 20 times real time: the test runs until the pack is empty. (At 8 A the
    // loaded voltage meets the end voltage within the first seconds at the top step.)
    TSimRig rig({QStringLiteral("--speed"), QStringLiteral("20"), QStringLiteral("--capacity"), QStringLiteral("300")});
    rig.threaded = true;
    QVERIFY(rig.start());
    TMainForm& m = *rig.m;
    QTRY_VERIFY_WITH_TIMEOUT(m.TesterResponds() && !m.TestNameEdit->text().isEmpty(), 15000);
    QCOMPARE(m.ZellenzahlEdit->value(), 4);
    m.TestmodusComboBox->setCurrentIndex(4);
    m.TestparameterIEdit->setValue(4.0);
    m.IntervallSpinEdit->setValue(2);
    m.SendParameterButtonClick();
    QTRY_VERIFY_WITH_TIMEOUT(QApplication::overrideCursor() == nullptr, 15000);
    TFormEinlesen& chart = *Einlesen(rig.shell->FormEinlesen);
    m.StartTestButtonClick();
    QTRY_VERIFY_WITH_TIMEOUT(chart.LiveRunning(), 15000);
    QTRY_VERIFY_WITH_TIMEOUT(!chart.LiveRunning(), 120000);

    TMesswertForm& review = *rig.shell->MesswertForm;
    m.ReadMesswerteButtonClick();
    QTRY_VERIFY_WITH_TIMEOUT(review.isVisible() && review.Lines().contains(QStringLiteral("ENDE")), 30000);
    QVERIFY(review.Lines().contains(QStringLiteral("TESTMODUS = Belastungstest")));
    const QString file = rig.dir.filePath(QStringLiteral("stufen.dat"));
    {
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(MeasurementFileBytes(review.Lines()));
    }
    chart.LoadFile(file);
    QVERIFY(chart.Innenwiderstand());
    const double own = 4 * lt604sim::CellResistance * 1000;
    // The 5 % bound against the model is held by tst_resistance on stored rows at every interval;
    // end to end, the instants the simulator stores under a loaded machine shift against its
    // load steps by up to a second of its time, which moves the value by a few percent more.
    QVERIFY2(std::fabs(*chart.Innenwiderstand() / own - 1) <= 0.10,
             qPrintable(QStringLiteral("%1 mOhm, the simulator's own %2 mOhm").arg(*chart.Innenwiderstand()).arg(own)));
    const QStringList lines = chart.ResultBoxLines();
    QVERIFY2(lines.value(lines.size() - 2).startsWith(QStringLiteral("Innenwiderstand (DC-Methode): ")),
             qPrintable(lines.join(QLatin1Char('\n'))));
    QVERIFY2(lines.last().startsWith(QStringLiteral("je Zelle (4 Zellen): ")), qPrintable(lines.last()));
    QVERIFY2(rig.dialogs.reports.isEmpty(), qPrintable(rig.dialogs.reports.join(QLatin1Char('\n'))));

    // The file drawn by a chart view of its own that is never shown: the window's chart,
    // pixel for pixel.
    chart.show();
    QVERIFY(QTest::qWaitForWindowExposed(&chart));
    QCoreApplication::processEvents();
    const QSize size = chart.chart()->size();
    TChartModel model;
    TChartView view(model);
    view.SetSize(size);
    view.LayOut();
    model.SetLoaded(ReadChartFile(file));
    view.ShowLoaded();
    view.LayOut();
    QCOMPARE(view.ResultBoxLines(), lines);
    QVERIFY(view.Picture(size) == chart.ChartImage());
}

QTEST_MAIN(TstE2EResistance)
#include "tst_e2e_resistance.moc"
