// A test on the simulated tester to its end, recorded on the PC and downloaded: the report of
// the download, saved from the evaluation window, says that the two agree and why the test
// ended; the report of both files is one page each.
#include "device/downloadtext.h"
#include "evaluation/formeinlesen.h"
#include "files/messwertform.h"
#include "report/testreport.h"
#include "tests/support/einlesen.h"
#include "tests/support/pdftools.h"
#include "tests/support/simrig.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QtTest>

class TstE2EReport : public QObject {
    Q_OBJECT
private slots:
    void recordedAndDownloadedTest();
};

void TstE2EReport::recordedAndDownloadedTest()
{
    // A pack of 4 mAh at the simulator's 1 A: a test of about 15 s, in real time.
    TSimRig rig({QStringLiteral("--capacity"), QStringLiteral("4")});
    rig.threaded = true;
    QVERIFY(rig.start());
    TMainForm& m = *rig.m;
    TFormEinlesen& chart = *Einlesen(rig.shell->FormEinlesen);
    QTRY_VERIFY_WITH_TIMEOUT(m.TesterResponds() && !m.TestNameEdit->text().isEmpty(), 15000);
    m.StartTestButtonClick();
    QTRY_VERIFY_WITH_TIMEOUT(chart.LiveRunning(), 15000);
    QTRY_VERIFY_WITH_TIMEOUT(!chart.LiveRunning(), 60000);
    const QString recorded = chart.LiveFile();
    QVERIFY(QFile::exists(recorded));
    QVERIFY(recorded.endsWith(QStringLiteral("_live.dat")));
    // The reason reaches the recording's end.
    QTRY_VERIFY_WITH_TIMEOUT(ReadTestReport(recorded, TGradeThresholds()).EndReason ==
                                 QStringLiteral("Testende: Entladeschlussspannung erreicht"),
                             15000);

    // The download, saved under the name the recording was made for.
    TMesswertForm& review = *rig.shell->MesswertForm;
    m.ReadMesswerteButtonClick();
    QTRY_VERIFY_WITH_TIMEOUT(review.isVisible(), 15000);
    QTRY_VERIFY_WITH_TIMEOUT(!review.AbgleichLabel->text().isEmpty(), 15000);
    review.hide();
    QString download = recorded;
    download.replace(QStringLiteral("_live.dat"), QStringLiteral(".dat"));
    {
        QFile f(download);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(MeasurementFileBytes(review.Lines()));
    }

    // The evaluation window's report of the download.
    chart.LoadFile(download);
    const QString pdf = rig.dir.filePath(QStringLiteral("bericht.pdf"));
    rig.dialogs.fileNames << pdf;
    chart.PdfButton->click();
    QVERIFY2(rig.dialogs.reports.isEmpty(), qPrintable(rig.dialogs.reports.join(u'\n')));
    QString text = PdfText(pdf);
    text.replace(u'\n', u' ');
    QVERIFY2(text.contains(QStringLiteral("Die Aufzeichnung am PC stimmt mit dem Speicher des LT604 überein. "
                                          "Testende: Entladeschlussspannung erreicht.")),
             qPrintable(text));
    QVERIFY(text.contains(QFileInfo(recorded).fileName()));
    QCOMPARE(PdfInfo(pdf).value(QStringLiteral("Pages")), QStringLiteral("1"));

    // Both files in one document: a page each, the recording's with its reason.
    const QString both = rig.dir.filePath(QStringLiteral("beide.pdf"));
    WriteTestReport({download, recorded}, both, TGradeThresholds());
    QCOMPARE(PdfInfo(both).value(QStringLiteral("Pages")), QStringLiteral("2"));
    QVERIFY(PdfText(both, 2).contains(QStringLiteral("Testende: Entladeschlussspannung erreicht")));
    QCOMPARE(PdfPages(both).size(), 2);
}

QTEST_MAIN(TstE2EReport)
#include "tst_e2e_report.moc"
