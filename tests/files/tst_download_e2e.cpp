// Download from the simulated tester through the real serial port, save, read the file
// back with the file reader and see it in the evaluation window.
#include "app/shell.h"
#include "core/numberformat.h"
#include "core/tables.h"
#include "device/qtserialport.h"
#include "evaluation/formeinlesen.h"
#include "files/datfile.h"
#include "files/messwertform.h"
#include "mainwindow/mainform.h"
#include "session/session.h"
#include "tests/support/einlesen.h"
#include "tests/support/fakedialogs.h"
#include "tests/support/simrig.h"
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

class TestDownloadE2E : public QObject {
    Q_OBJECT
private slots:
    void downloadSaveAndReadBack_data();
    void downloadSaveAndReadBack();
};

void TestDownloadE2E::downloadSaveAndReadBack_data()
{
    QTest::addColumn<int>("prefill");
    QTest::newRow("empty store") << 0;
    QTest::newRow("250 records") << 250;
    QTest::newRow("1234 records") << 1234;
}

void TestDownloadE2E::downloadSaveAndReadBack()
{
    QFETCH(int, prefill);
    TSimRig rig({QStringLiteral("--prefill"), QString::number(prefill)});
    QVERIFY(rig.start());
    rig.stopTimers();
    TSimProcess& sim = rig.sim;
    TFakeDialogs& dialogs = rig.dialogs;
    TAppShell& shell = *rig.shell;
    TMainForm* main = rig.m;
    QVERIFY(rig.port.isOpen());

    // The block and the name field come from the tester, as after start-up.
    main->ReadParameters();
    QVERIFY(main->TesterResponds());
    int interval = -1;
    const QStringList stored = sim.storeRecords(&interval);
    QCOMPARE(stored.size(), prefill);
    if (prefill > 0)
        QVERIFY(interval > 0);

    main->ReadMesswerteButtonClick();
    TMesswertForm* review = shell.MesswertForm;
    QVERIFY(review->isVisible());
    QCOMPARE(review->FTestName, main->TestNameEdit->text());
    // The simulator logs every frame it received; "$d*" is among them.
    auto sawDownload = [&sim] {
        for (QString rx : sim.received())
            if (rx.remove(QLatin1Char(' ')).toUpper() == QStringLiteral("24642A"))
                return true;
        return false;
    };
    QTRY_VERIFY(sawDownload());

    const QString target = QDir(main->DataDir()).filePath(QStringLiteral("e2e.dat"));
    dialogs.fileNames << target;
    review->OKButton->click();
    QVERIFY2(dialogs.reports.isEmpty(), qPrintable(dialogs.reports.join(QLatin1Char('\n'))));
    QVERIFY(!review->isVisible());

    // Read back with the file reader.
    QFile file(target);
    QVERIFY(file.open(QIODevice::ReadOnly));
    TDeviceLineReader reader(file, target);
    TParam param;
    ReadFileHeader(reader, param);
    QCOMPARE(param.Testname, main->TestNameEdit->text());
    const uint8_t type = main->Block().Batterietyp;
    QCOMPARE(param.Batterietyp,
             type < BatteryTypes.size() ? QString::fromLatin1(BatteryTypes[type].FileName) : QString());
    QCOMPARE(int(param.Zellen), int(main->Block().Zellen));
    QCOMPARE(param.Nominalspannung, main->Nennspannung() / 1000.0);

    QStringList rows;
    TChartData row;
    int count = 0;
    while (ReadDataRow(reader, '\t', "ENDE", row, count)) {
        QCOMPARE(count, 6);
        rows << QString::fromStdString(row.t + '\t' + row.U + '\t' + row.I);
    }

    // What the simulator stored: the start point, then one row per record that is kept,
    // at its own position in time.
    QStringList expected;
    const QStringList first = stored.isEmpty() ? QStringList{QStringLiteral("0"), QStringLiteral("0")}
                                               : stored.first().split(QLatin1Char(' '));
    expected << QStringLiteral("0\t%1\t%2").arg(Fixed3(first[0].toInt() / 1000.0L), Fixed3(first[1].toInt() / 1000.0L));
    for (int k = 0; k < stored.size(); ++k) {
        const QStringList f = stored[k].split(QLatin1Char(' '));
        const int u = f.value(0).toInt(), i = f.value(1).toInt();
        if ((u == 0xFFFF && i == 0xFFFF) || (u == 0 && i == 0))
            continue;
        expected << QStringLiteral("%1\t%2\t%3").arg((k + 1) * interval).arg(Fixed3(u / 1000.0L), Fixed3(i / 1000.0L));
    }
    QCOMPARE(rows.size(), expected.size());
    QCOMPARE(rows, expected);

    // The evaluation window shows the file just written.
    QVERIFY(shell.FormEinlesen->isVisible());
    QCOMPARE(Einlesen(shell.FormEinlesen)->param().Testname, main->TestNameEdit->text());
    QCOMPARE(int(Einlesen(shell.FormEinlesen)->rows().size()), int(expected.size()));
}

QTEST_MAIN(TestDownloadE2E)
#include "tst_download_e2e.moc"
