// The evaluation window following a running test: the recorder's rows grow in the chart as
// they reach the file, exactly as the file reads back, while crosshair and zoom keep working.
#include "evaluation/chartitems.h"
#include "evaluation/formeinlesen.h"
#include "recording/liverecorder.h"
#include "tests/recording/recordingfixture.h"
#include "tests/support/chartrig.h"
#include "tests/support/fakedialogs.h"
#include "tests/support/mouse.h"

#include <QAbstractButton>
#include <QSettings>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

namespace {

struct TLiveRig {
    QTemporaryDir dir;
    TFakeRecorderClock clock;
    TPosixRecordFiles files;
    TLiveRecorder recorder{dir.path(), clock, files};
    TTestDrive drive{recorder, clock};
    QSettings ini{dir.filePath(QStringLiteral("chart.ini")), QSettings::IniFormat};
    TFakeDialogs dialogs;
    TFormEinlesen form{ini, dialogs};

    TLiveRig()
    {
        // As the program wires them (there across threads, here on one).
        QObject::connect(&recorder, &TLiveRecorder::RecordingStarted, &form,
                         [this](const QString& file, bool) { form.RecordingStarted(file); });
        QObject::connect(&recorder, &TLiveRecorder::RowRecorded, &form, &TFormEinlesen::RowRecorded);
        QObject::connect(&recorder, &TLiveRecorder::RecordingFinished, &form, &TFormEinlesen::RecordingFinished);
        form.resize(950, 600);
    }
};

// The chart of `form` holds exactly what a fresh load of its file gives.
void CompareWithFreshLoad(TFormEinlesen& form, const QString& file)
{
    TChartRig rig;
    TFormEinlesen& fresh = rig.form;
    fresh.resize(form.size());
    fresh.LoadFile(file);
    QCOMPARE(form.rows().size(), fresh.rows().size());
    QVERIFY(form.rows() == fresh.rows());
    QCOMPARE(form.TitleText(), fresh.TitleText());
    QCOMPARE(form.ResultBoxLines(), fresh.ResultBoxLines());
    QCOMPARE(form.chart()->xAxis->range(), fresh.chart()->xAxis->range());
    QCOMPARE(form.chart()->yAxis->range(), fresh.chart()->yAxis->range());
}

void Wheel(TFormEinlesen& form, double atX, int delta)
{
    const QPointF at(form.chart()->xAxis->coordToPixel(atX), 200);
    QWheelEvent wheel(at, form.chart()->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(form.chart(), &wheel);
}

} // namespace

class TstLiveChart : public QObject {
    Q_OBJECT
private slots:
    void growsAsTheFileReadsBack();
    void zoomSurvivesNewRows();
    void leavingAndComingBack();
    void nothingToFollow();
};

void TstLiveChart::growsAsTheFileReadsBack()
{
    TLiveRig rig;
    TFormEinlesen& w = rig.form;
    QVERIFY(!w.LiveButton->isEnabled());
    rig.drive.Seconds(1, 20);
    QVERIFY(w.LiveButton->isEnabled());
    QVERIFY(w.LiveRunning());

    // Opened in the middle of the test: the rows so far come from the file.
    QVERIFY(w.StartFollowing());
    QVERIFY(w.LiveButton->isChecked());
    QCOMPARE(w.rows().size(), 20);
    QCOMPARE(w.Chart_U->dataCount(), 20);

    // Every new second adds a point to the series, the title and the result block.
    rig.drive.Seconds(21, 25);
    QCOMPARE(w.rows().size(), 25);
    QCOMPARE(w.Chart_U->dataCount(), 25);
    QCOMPARE(w.statistics().t_Max, 25);
    // The crosshair finds the newest point.
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.chart()->replot();
    Move(w.chart(), QPointF(w.chart()->xAxis->coordToPixel(25), 200));
    QVERIFY2(w.StatusText().contains(QStringLiteral("4.175")), qPrintable(w.StatusText()));
    // Across the hours axis and to the end of the test: the same chart as a load of the file.
    rig.drive.Seconds(26, 400);
    rig.drive.End();
    QVERIFY(!w.LiveRunning());
    QVERIFY(w.Following());
    CompareWithFreshLoad(w, rig.recorder.LastFile());
    QVERIFY(rig.dialogs.reports.isEmpty());
}

void TstLiveChart::zoomSurvivesNewRows()
{
    TLiveRig rig;
    TFormEinlesen& w = rig.form;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    rig.drive.Seconds(1, 50);
    QVERIFY(w.StartFollowing());
    w.chart()->replot();
    // Not zoomed: the X extent grows with the test.
    const QCPRange first = w.chart()->xAxis->range();
    rig.drive.Seconds(51, 3000);
    const QCPRange grown = w.chart()->xAxis->range();
    QVERIFY2(grown.upper > first.upper && grown.upper >= 3000, qPrintable(QString::number(grown.upper)));
    // Zoomed in: new rows leave the view alone, also when the extent grows meanwhile.
    Wheel(w, 1500, 480);
    const QCPRange zoomed = w.chart()->xAxis->range();
    QVERIFY(zoomed.size() < grown.size() * 0.6);
    rig.drive.Seconds(3001, 9000);
    QCOMPARE(w.rows().size(), 9000);
    QCOMPARE(w.chart()->xAxis->range(), zoomed);
    // Zooming out goes to the extent of all rows so far.
    Wheel(w, 1500, -2400);
    QVERIFY2(w.chart()->xAxis->range().upper >= 9000, qPrintable(QString::number(w.chart()->xAxis->range().upper)));
}

void TstLiveChart::leavingAndComingBack()
{
    TLiveRig rig;
    TFormEinlesen& w = rig.form;
    rig.drive.Seconds(1, 10);
    QVERIFY(w.StartFollowing());
    // Opening another file leaves follow mode: new rows do not touch its chart.
    w.LoadFile(QStringLiteral(LT604_TEST_DATA "/eval_cc.dat"));
    QVERIFY(!w.Following());
    QVERIFY(!w.LiveButton->isChecked());
    const qsizetype other = w.rows().size();
    rig.drive.Seconds(11, 30);
    QCOMPARE(w.rows().size(), other);
    QCOMPARE(w.param().Testname, QStringLiteral("Eneloop 4x AA"));
    // The button brings it back (its state, not only a click: a screen reader's toggle
    // changes the state alone), with the rows recorded meanwhile.
    w.LiveButton->setChecked(true);
    QVERIFY(w.Following());
    QCOMPARE(w.rows().size(), 30);
    rig.drive.Seconds(31, 32);
    QCOMPARE(w.rows().size(), 32);
    // Unchecking it leaves the chart as it is.
    w.LiveButton->setChecked(false);
    rig.drive.Seconds(33, 35);
    QCOMPARE(w.rows().size(), 32);
    // A following window meets the next test with that test's file.
    w.LiveButton->setChecked(true);
    rig.drive.End();
    rig.clock.Advance(60000);
    rig.drive.Seconds(1, 3);
    QVERIFY(w.Following());
    QCOMPARE(w.rows().size(), 3);
    QCOMPARE(rig.recorder.LastFile(), w.LiveFile());
    CompareWithFreshLoad(w, w.LiveFile());
}

void TstLiveChart::nothingToFollow()
{
    TLiveRig rig;
    TFormEinlesen& w = rig.form;
    QVERIFY(!w.StartFollowing());
    QVERIFY(!w.Following());
    // Also a toggle through accessibility, which ignores a disabled state, leaves it off.
    w.LiveButton->setEnabled(true);
    w.LiveButton->setChecked(true);
    QVERIFY(!w.Following());
    QVERIFY(!w.LiveButton->isChecked());
    QCOMPARE(w.StatusText(), QStringLiteral("Es wird kein Test aufgezeichnet."));
}

QTEST_MAIN(TstLiveChart)
#include "tst_livechart.moc"
