// A test downloaded from the simulated tester and saved lands in the archive, and the
// archive window opens it in the evaluation window again.
#include "app/shell.h"
#include "archive/archive.h"
#include "archive/archiveform.h"
#include "evaluation/formeinlesen.h"
#include "files/messwertform.h"
#include "mainwindow/mainform.h"
#include "tests/support/einlesen.h"
#include "tests/support/simrig.h"
#include <QLineEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QTableView>
#include <QToolButton>
#include <QtTest>

class TestArchiveE2E : public QObject {
    Q_OBJECT
private slots:
    void downloadLandsInArchive()
    {
        TSimRig rig({QStringLiteral("--prefill"), QStringLiteral("300")});
        QVERIFY(rig.start());
        rig.stopTimers();
        TAppShell& shell = *rig.shell;
        TMainForm* main = rig.m;
        main->ReadParameters();
        QVERIFY(main->TesterResponds());
        main->ReadMesswerteButtonClick();
        TMesswertForm* review = shell.MesswertForm;
        QTRY_VERIFY_WITH_TIMEOUT(review->isVisible(), 15000);
        const QString target = QDir(main->DataDir()).filePath(QStringLiteral("archiviert.dat"));
        rig.dialogs.fileNames << target;
        review->OKButton->click();
        QVERIFY2(rig.dialogs.reports.isEmpty(), qPrintable(rig.dialogs.reports.join(u'\n')));
        QVERIFY(QFileInfo::exists(target));

        // In the archive of the working folder, once, with what the file says.
        TArchive& archive = shell.Archive();
        QVERIFY(archive.connection().SqliteFile.startsWith(rig.dir.path()));
        QCOMPARE(archive.Count(), 1);
        QSqlQuery q(archive.Database());
        QVERIFY(q.exec(QStringLiteral("SELECT path, testname, capacity_ah, missing FROM tests")));
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toString(), QFileInfo(target).absoluteFilePath());
        QCOMPARE(q.value(1).toString(), main->TestNameEdit->text());
        QCOMPARE(q.value(2).toDouble(), Einlesen(shell.FormEinlesen)->statistics().Ah_Max);
        QCOMPARE(q.value(3).toInt(), 0);

        // The archive window shows it; Enter on the row opens it in the evaluation window.
        shell.FormEinlesen->hide();
        QVERIFY(!shell.ArchivForm); // built when first asked for
        main->findChild<QToolButton*>(QStringLiteral("ArchivToolButton"))->click();
        QVERIFY(shell.ArchivForm && shell.ArchivForm->isVisible());
        QCOMPARE(shell.ArchivForm->model()->rowCount(), 1);
        QCOMPARE(shell.ArchivForm->model()->PathAt(0), QFileInfo(target).absoluteFilePath());
        QTableView* table = shell.ArchivForm->Table;
        table->setCurrentIndex(shell.ArchivForm->model()->index(0, TArchiveModel::ColName));
        table->setFocus();
        QTest::keyClick(table, Qt::Key_Return);
        QVERIFY(shell.FormEinlesen->isVisible());
        QCOMPARE(Einlesen(shell.FormEinlesen)->param().Testname, main->TestNameEdit->text());
        QCOMPARE(archive.Count(), 1); // opening it again enters nothing twice
    }
};

QTEST_MAIN(TestArchiveE2E)
#include "tst_archive_e2e.moc"
