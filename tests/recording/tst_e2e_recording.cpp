// The program as it runs (session and recorder on their threads) on the simulated tester: a
// whole test followed in the evaluation window as it grows, recorded on the PC, then
// downloaded, and the review window's word on whether recording and memory agree.
// With LT604_SHOTS set to a folder, the evaluation window is saved there at the start, in
// the middle and at the end of the test.
#include "device/downloadtext.h"
#include "evaluation/chartitems.h"
#include "evaluation/formeinlesen.h"
#include "evaluation/xlsxexport.h"
#include "files/messwertform.h"
#include "recording/liverecorder.h"
#include "tests/support/einlesen.h"
#include "tests/support/simrig.h"
#include "tests/support/xlsxreader.h"

#include <QApplication>
#include <QDoubleSpinBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QSettings>
#include <QSpinBox>
#include <QStatusBar>
#include <QtTest>

namespace {
void Shot(QWidget& window, const char* name)
{
    const QString folder = qEnvironmentVariable("LT604_SHOTS");
    if (folder.isEmpty())
        return;
    window.grab().save(folder + QLatin1Char('/') + QLatin1String(name));
}

// The recording with the charge of its last row raised by 0.010 Ah.
bool Doctor(const QString& file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    QList<QByteArray> lines = f.readAll().split('\n');
    f.close();
    // ..., last row, "ENDE\r", (the reason's line,) "" (after the last line end)
    const qsizetype ende = lines.lastIndexOf(QByteArrayLiteral("ENDE\r"));
    if (ende < 1)
        return false;
    QByteArray& row = lines[ende - 1];
    QList<QByteArray> fields = row.split('\t');
    if (fields.size() < 6)
        return false;
    fields[4] = QByteArray::number(fields[4].toDouble() + 0.010, 'f', 3);
    row = fields.join('\t');
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    f.write(lines.join('\n'));
    return true;
}
} // namespace

class TstE2ERecording : public QObject {
    Q_OBJECT
private slots:
    void followRecordAndCompare();
    void twoAmpsEveryTenSecondsAgree();
};

void TstE2ERecording::followRecordAndCompare()
{
    // A pack of 4 mAh at the simulator's 1 A: a test of about 15 s, in real time (a faster
    // tester would leave seconds between two polls, which the agreement rightly counts).
    TSimRig rig({QStringLiteral("--capacity"), QStringLiteral("4")});
    rig.threaded = true;
    QVERIFY(rig.start());
    TMainForm& m = *rig.m;
    TFormEinlesen& chart = *Einlesen(rig.shell->FormEinlesen);
    chart.resize(950, 650);
    QTRY_VERIFY_WITH_TIMEOUT(m.TesterResponds() && !m.TestNameEdit->text().isEmpty(), 15000);
    const QDateTime started = QDateTime::currentDateTime();
    m.StartTestButtonClick();
    QTRY_VERIFY_WITH_TIMEOUT(chart.LiveRunning(), 15000);

    // The chart button opens the window on the running test.
    m.ChartToolButtonClick();
    QVERIFY(chart.isVisible());
    QVERIFY(chart.Following());
    QTRY_VERIFY_WITH_TIMEOUT(chart.rows().size() >= 2, 15000);
    Shot(chart, "live-start.png");
    const qsizetype early = chart.rows().size();
    QTRY_VERIFY_WITH_TIMEOUT(chart.rows().size() >= early + 5, 15000);
    QCOMPARE(chart.Chart_U->dataCount(), int(chart.rows().size()));
    Shot(chart, "live-middle.png");

    // The end of the test: the status bar names the file, the chart is the file's.
    QTRY_VERIFY_WITH_TIMEOUT(!chart.LiveRunning(), 60000);
    const QString recorded = chart.LiveFile();
    QVERIFY(QFile::exists(recorded));
    QTRY_VERIFY_WITH_TIMEOUT(m.statusBar()->currentMessage().contains(QFileInfo(recorded).fileName()), 9000);
    QVERIFY(m.statusBar()->currentMessage().startsWith(QStringLiteral("Der Test ist zu Ende")));
    // The session's reason reaches the file and the followed chart's result block.
    QTRY_VERIFY_WITH_TIMEOUT(chart.ResultBoxLines().last().startsWith(QStringLiteral("Testende: ")), 15000);
    Shot(chart, "live-end.png");
    {
        QSettings ini(rig.dir.filePath(QStringLiteral("fresh.ini")), QSettings::IniFormat);
        TFormEinlesen fresh(ini, rig.dialogs);
        fresh.LoadFile(recorded);
        QCOMPARE(chart.rows().size(), fresh.rows().size());
        QVERIFY(chart.rows() == fresh.rows());
        QCOMPARE(chart.ResultBoxLines(), fresh.ResultBoxLines());
    }

    // The recording as a workbook, from the window: its rows as numbers, each with the time of
    // day by the PC's clock (the recording's start plus the row's seconds).
    {
        const QString xlsx = rig.dir.filePath(QStringLiteral("aufzeichnung.xlsx"));
        rig.dialogs.fileNames << xlsx;
        chart.XlsxAction->trigger();
        QVERIFY2(rig.dialogs.reports.isEmpty(), qPrintable(rig.dialogs.reports.join(QLatin1Char('\n'))));
        QFile file(recorded);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QDateTime start = TestStartInHeader(file.read(4096));
        QVERIFY(start.isValid());
        QVERIFY2(qAbs(started.secsTo(start)) <= 30, qPrintable(start.toString(Qt::ISODate)));
        const TXlsxRows sheet = XlsxSheet(xlsx, 1);
        QCOMPARE(sheet.size(), chart.rows().size() + 1);
        QCOMPARE(sheet[0].value(6).Value, QStringLiteral("Uhrzeit"));
        for (qsizetype i = 0; i < chart.rows().size(); ++i) {
            const QMap<int, TXlsxCell>& row = sheet[int(i) + 1];
            QCOMPARE(row.value(0).Value.toDouble(), chart.rows().t[i]);
            QCOMPARE(row.value(1).Value.toDouble(), chart.rows().U[i]);
            QVERIFY(row.value(6).IsNumber());
            const double expected = SpreadsheetDateTime(start.addSecs(qint64(chart.rows().t[i])));
            QVERIFY2(qAbs(row.value(6).Value.toDouble() - expected) < 1e-8, qPrintable(row.value(6).Value));
        }
    }

    // The download's review window: recording and memory agree.
    TMesswertForm& review = *rig.shell->MesswertForm;
    m.ReadMesswerteButtonClick();
    QTRY_VERIFY_WITH_TIMEOUT(review.isVisible(), 15000);
    QTRY_VERIFY_WITH_TIMEOUT(!review.AbgleichLabel->text().isEmpty(), 15000);
    QVERIFY2(review.AbgleichLabel->text().endsWith(
                 QStringLiteral("Die Aufzeichnung am PC stimmt mit dem Speicher des LT604 überein. "
                                "Testende: Entladeschlussspannung erreicht.")),
             qPrintable(review.AbgleichLabel->text()));
    review.hide();
    if (!qEnvironmentVariable("LT604_SHOTS").isEmpty()) {
        // Download and recording side by side in one chart.
        const QString download = rig.dir.filePath(QStringLiteral("download.dat"));
        QFile f(download);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(MeasurementFileBytes(review.Lines()));
        f.close();
        chart.LoadFile(download);
        chart.AddCompareFile(recorded);
        chart.resize(950, 750);
        QTest::qWait(50);
        Shot(chart, "live-vs-download.png");
    }

    // A recording that lost its way says so.
    QVERIFY(Doctor(recorded));
    m.ReadMesswerteButtonClick();
    QTRY_VERIFY_WITH_TIMEOUT(review.isVisible(), 15000);
    QTRY_VERIFY_WITH_TIMEOUT(review.AbgleichLabel->text().contains(QStringLiteral("weicht vom Speicher")), 15000);
    QVERIFY2(review.AbgleichLabel->text().contains(QStringLiteral("Ladung")), qPrintable(review.AbgleichLabel->text()));
    QVERIFY2(rig.dialogs.reports.isEmpty(), qPrintable(rig.dialogs.reports.join(QLatin1Char('\n'))));
}

void TstE2ERecording::twoAmpsEveryTenSecondsAgree()
{
    // 2 A stored every 10 s, in real time, on a pack of 25 mAh: a test of some 45 s whose
    // recording runs on for up to 10 s after the tester's last stored row, and whose
    // counters run between the rows the download sums. The two agree.
    TSimRig rig({QStringLiteral("--capacity"), QStringLiteral("25")});
    rig.threaded = true;
    QVERIFY(rig.start());
    TMainForm& m = *rig.m;
    QTRY_VERIFY_WITH_TIMEOUT(m.TesterResponds() && !m.TestNameEdit->text().isEmpty(), 15000);
    m.TestparameterIEdit->setValue(2.0);
    m.IntervallSpinEdit->setValue(10);
    m.SendParameterButtonClick();
    QTRY_VERIFY_WITH_TIMEOUT(QApplication::overrideCursor() == nullptr, 15000);
    TFormEinlesen& chart = *Einlesen(rig.shell->FormEinlesen);
    m.StartTestButtonClick();
    QTRY_VERIFY_WITH_TIMEOUT(chart.LiveRunning(), 15000);
    QTRY_VERIFY_WITH_TIMEOUT(!chart.LiveRunning(), 120000);
    const QString recorded = chart.LiveFile();
    QVERIFY(QFile::exists(recorded));

    TMesswertForm& review = *rig.shell->MesswertForm;
    m.ReadMesswerteButtonClick();
    QTRY_VERIFY_WITH_TIMEOUT(review.isVisible(), 15000);
    QTRY_VERIFY_WITH_TIMEOUT(!review.AbgleichLabel->text().isEmpty(), 15000);
    const QStringList rows = review.Lines().filter(QRegularExpression(QStringLiteral("^\\d+\t")));
    QVERIFY2(rows.size() >= 4, qPrintable(review.Lines().join(QLatin1Char('\n'))));
    QVERIFY2(rows.last().contains(QStringLiteral("\t2.000\t")), qPrintable(rows.last()));
    QVERIFY2(review.AbgleichLabel->text().endsWith(
                 QStringLiteral("Die Aufzeichnung am PC stimmt mit dem Speicher des LT604 überein. "
                                "Testende: Entladeschlussspannung erreicht.")),
             qPrintable(review.AbgleichLabel->text()));
    review.hide();

    // The same recording with its charge 10 mAh off from the middle on: the note says so,
    // in lines that fit the window.
    QFile f(recorded);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QList<QByteArray> lines = f.readAll().split('\n');
    f.close();
    const qsizetype daten = lines.indexOf("DATEN\r");
    QVERIFY(daten > 0);
    for (qsizetype k = daten + 1 + (lines.size() - daten) / 2; k < lines.size(); ++k) {
        QList<QByteArray> fields = lines[k].split('\t');
        if (fields.size() < 6)
            continue;
        fields[4] = QByteArray::number(fields[4].toDouble() + 0.010, 'f', 3);
        lines[k] = fields.join('\t');
    }
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(lines.join('\n'));
    f.close();
    m.ReadMesswerteButtonClick();
    QTRY_VERIFY_WITH_TIMEOUT(review.isVisible(), 15000);
    QTRY_VERIFY_WITH_TIMEOUT(review.AbgleichLabel->text().contains(QStringLiteral("weicht vom Speicher")), 15000);
    QVERIFY2(review.AbgleichLabel->text().contains(QStringLiteral("Ladung")), qPrintable(review.AbgleichLabel->text()));
    const QLabel& note = *review.AbgleichLabel;
    QVERIFY(note.wordWrap());
    QVERIFY2(note.height() >= note.heightForWidth(note.width()),
             qPrintable(QStringLiteral("%1 < %2").arg(note.height()).arg(note.heightForWidth(note.width()))));
    QVERIFY(note.geometry().right() < review.width());
    QVERIFY(review.MesswertMemo->geometry().bottom() < note.geometry().top());
    QVERIFY2(rig.dialogs.reports.isEmpty(), qPrintable(rig.dialogs.reports.join(QLatin1Char('\n'))));
}

QTEST_MAIN(TstE2ERecording)
#include "tst_e2e_recording.moc"
