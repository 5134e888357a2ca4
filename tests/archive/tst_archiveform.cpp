// The archive window over a SQLite archive of generated tests: filters and sorting answered
// by the database, opening and comparing, import, missing files, grading and the matching.
#include "archive/archive.h"
#include "archive/archiveform.h"
#include "archive/matchform.h"
#include "tests/support/datmaker.h"
#include "tests/support/fakedialogs.h"
#include "tests/support/pdftools.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QSlider>
#include <QSpinBox>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Creates the parent folder on the way, so the first test file written also makes the dat folder.
// Failure ends the run through qFatal, because a QVERIFY in a helper would only leave the helper
// and let the tests go on without their data.
void WriteFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
}

} // namespace

class TestArchiveForm : public QObject {
    Q_OBJECT
    // A folder whose path the searches below cannot find by accident.
    QTemporaryDir FDir{QDir::tempPath() + QStringLiteral("/lt604-archivfenster-XXXXXX")};
    // Null until the form first asks for it through the function passed in initTestCase; grading()
    // uses it directly and relies on that having happened.
    std::unique_ptr<TArchive> FArchive;
    std::unique_ptr<QSettings> FIni;
    // Stands in for the message and file dialogs: messages collect in errors, and a file name put
    // into fileNames beforehand answers the next file dialog. Since errors accumulates, tests
    // clear it before counting.
    TFakeDialogs FDialogs;
    std::unique_ptr<TArchiveForm> FForm;

    // A subfolder, so that the ini file, the CSV export and the file moved aside lie outside the
    // folder that is imported.
    QString Folder() const { return FDir.filePath(QStringLiteral("dat")); }

    // 24 cells: names Z01..Z24, capacities 1.90 .. 2.59 Ah of 2.5 nominal, two types,
    // tested on the days of March 2026; Z24 a stepped-load test with 40 mOhm.
    void MakeTests()
    {
        for (int i = 1; i <= 24; ++i) {
            // A fresh recipe for each cell, so the mode and resistance set for Z24 cannot carry
            // over to another one.
            TDatRecipe s;
            // Padded to two digits, so that sorting by text gives the numeric order and a search
            // for "z1" finds Z10 to Z19 but not Z01.
            s.Name = QStringLiteral("Z%1").arg(i, 2, 10, QLatin1Char('0'));
            s.Typ = i % 3 == 0 ? QStringLiteral("NiMH") : QStringLiteral("LiIon");
            // Rises by 0.03 Ah per cell, which fixes the expected lists below: Z05 has 1.90 + 4 *
            // 0.03 = 2.02 Ah, Z21 exactly 2.50 Ah.
            s.CapacityAh = 1.90 + 0.03 * (i - 1);
            s.Start = QStringLiteral("%1.03.2026 10:00:00").arg(i, 2, 10, QLatin1Char('0'));
            if (i == 24) {
                s.Modus = QStringLiteral("Belastungstest");
                s.ResistanceMilliohm = 40;
            }
            WriteFile(Folder() + QStringLiteral("/%1.dat").arg(s.Name), MakeDat(s));
        }
    }

    TArchiveModel* Model() { return FForm->model(); }
    // Reads the display text of one column from top to bottom, so a comparison with a list checks
    // both which rows are shown and their order.
    QStringList Column(int column)
    {
        QStringList values;
        for (int r = 0; r < Model()->rowCount(); ++r)
            values << Model()->data(Model()->index(r, column)).toString();
        return values;
    }
    // Replaces the selection with the given rows. The Rows flag extends each index to the full
    // row; without it only the cell in column 0 would be selected, and Qt's selectedRows() would
    // not report the row.
    void Select(const QList<int>& rows)
    {
        FForm->Table->clearSelection();
        for (int r : rows)
            FForm->Table->selectionModel()->select(Model()->index(r, 0),
                                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    // Index 0 of the combo boxes is the entry that does not filter, and 0 in a capacity field
    // means no limit on that side.
    void ResetFilters()
    {
        FForm->SucheEdit->clear();
        FForm->NameEdit->clear();
        FForm->TypCombo->setCurrentIndex(0);
        FForm->KlasseCombo->setCurrentIndex(0);
        FForm->VonCheck->setChecked(false);
        FForm->BisCheck->setChecked(false);
        FForm->KapVonSpin->setValue(0);
        FForm->KapBisSpin->setValue(0);
        // Typed text takes effect only after a pause, so the change is passed on here by hand;
        // tests that read rows straight after init() would otherwise depend on that delay.
        FForm->FilterChange();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(FDir.isValid());
        // The search also covers the path, and the random part of the folder name could happen to
        // contain "z1", which would make all 24 tests match. A skip in initTestCase skips the
        // whole class.
        if (FDir.path().toLower().contains(QStringLiteral("z1")))
            QSKIP("the temporary folder's name contains the search text");
        MakeTests();
        FIni = std::make_unique<QSettings>(FDir.filePath(QStringLiteral("LT604.ini")), QSettings::IniFormat);
        FForm = std::make_unique<TArchiveForm>(
            [this]() -> TArchive& {
                // Opened on first use and then reused, so the form and the tests work on the same
                // archive object.
                if (!FArchive)
                    FArchive = std::make_unique<TArchive>(TArchiveConnection::Parse(QString(), FDir.path()));
                return *FArchive;
            },
            *FIni, FDialogs);
        // Replaces the folder picker, so a click on the import button runs through without waiting
        // for a user.
        FForm->ChooseFolder = [this](QWidget*) { return Folder(); };
        FForm->show();
        QVERIFY(QTest::qWaitForWindowExposed(FForm.get()));
        // Empty before the import, so the 24 rows counted afterwards must come from it.
        QCOMPARE(Model()->rowCount(), 0);
        FForm->ImportButton->click();
        QCOMPARE(FForm->LastImport().Entered, 24);
        QCOMPARE(Model()->rowCount(), 24);
        QVERIFY(FForm->StatusLabel->text().startsWith(QStringLiteral("24 Tests")));
        QCOMPARE(FForm->TypCombo->count(), 3); // alle, LiIon, NiMH
    }

    void init() { ResetFilters(); }

    // Each row gives the filter settings and the names expected from them. An empty text, an
    // invalid date or a capacity of 0.0 leaves that filter off.
    void filters_data()
    {
        QTest::addColumn<QString>("search");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("typ");
        QTest::addColumn<QString>("grade");
        QTest::addColumn<QDate>("from");
        QTest::addColumn<QDate>("to");
        QTest::addColumn<double>("capMin");
        QTest::addColumn<double>("capMax");
        QTest::addColumn<QStringList>("names"); // in the default order: newest first
        const QDate none;
        QTest::newRow("search in the name")
            << "z1"
            << ""
            << ""
            << "" << none << none << 0.0 << 0.0
            << QStringList{"Z19", "Z18", "Z17", "Z16", "Z15", "Z14", "Z13", "Z12", "Z11", "Z10"};
        QTest::newRow("search in the mode") << "belastung"
                                            << ""
                                            << ""
                                            << "" << none << none << 0.0 << 0.0 << QStringList{"Z24"};
        // Passed unescaped into an SQL LIKE pattern, the percent sign would match all 24 tests; as
        // plain text it matches none.
        QTest::newRow("like characters are plain text") << "%"
                                                        << ""
                                                        << ""
                                                        << "" << none << none << 0.0 << 0.0 << QStringList{};
        // Z02 is not among them: the text must occur as typed, and "Z02" does not contain "Z2".
        QTest::newRow("name") << ""
                              << "Z2"
                              << ""
                              << "" << none << none << 0.0 << 0.0 << QStringList{"Z24", "Z23", "Z22", "Z21", "Z20"};
        QTest::newRow("type") << ""
                              << ""
                              << "NiMH"
                              << "" << none << none << 0.0 << 0.0
                              << QStringList{"Z24", "Z21", "Z18", "Z15", "Z12", "Z09", "Z06", "Z03"};
        // 95 % of 2.5 Ah = 2.375: Z17 (2.38) and up
        QTest::newRow("grade A") << ""
                                 << ""
                                 << ""
                                 << "A" << none << none << 0.0 << 0.0
                                 << QStringList{"Z24", "Z23", "Z22", "Z21", "Z20", "Z19", "Z18", "Z17"};
        // The tests start at 10:00, so an upper limit taken as midnight at the start of 7 March
        // would lose Z07.
        QTest::newRow("date range, both days included")
            << ""
            << ""
            << ""
            << "" << QDate(2026, 3, 5) << QDate(2026, 3, 7) << 0.0 << 0.0 << QStringList{"Z07", "Z06", "Z05"};
        // The neighbours fall just outside: Z04 has 1.99 Ah and Z08 2.11 Ah, while Z05 to Z07 have
        // 2.02, 2.05 and 2.08 Ah.
        QTest::newRow("capacity range") << ""
                                        << ""
                                        << ""
                                        << "" << none << none << 2.0 << 2.1 << QStringList{"Z07", "Z06", "Z05"};
        // The filters narrow each other. "0" leaves Z01 to Z10 and Z20, LiIon drops Z03, Z06 and
        // Z09, and the minimum of 1.95 Ah drops Z01 and Z02. Grade B then drops Z04 at 79.6 % of
        // nominal and Z20 at 98.8 %, which is an A.
        QTest::newRow("all together") << "z"
                                      << "0"
                                      << "LiIon"
                                      << "B" << QDate(2026, 3, 1) << QDate(2026, 3, 31) << 1.95 << 0.0
                                      << QStringList{"Z10", "Z08", "Z07", "Z05"};
    }
    void filters()
    {
        QFETCH(QString, search);
        QFETCH(QString, name);
        QFETCH(QString, typ);
        QFETCH(QString, grade);
        QFETCH(QDate, from);
        QFETCH(QDate, to);
        QFETCH(double, capMin);
        QFETCH(double, capMax);
        QFETCH(QStringList, names);
        // Sent as key strokes to take the same delayed path as a user's typing; they add to the
        // existing text, so the fields must be empty, which init() sees to.
        QTest::keyClicks(FForm->SucheEdit, search);
        QTest::keyClicks(FForm->NameEdit, name);
        if (!typ.isEmpty())
            FForm->TypCombo->setCurrentIndex(FForm->TypCombo->findData(typ));
        if (!grade.isEmpty())
            FForm->KlasseCombo->setCurrentIndex(FForm->KlasseCombo->findData(grade));
        if (from.isValid()) {
            FForm->VonCheck->setChecked(true);
            FForm->VonDateEdit->setDate(from);
        }
        if (to.isValid()) {
            FForm->BisCheck->setChecked(true);
            FForm->BisDateEdit->setDate(to);
        }
        FForm->KapVonSpin->setValue(capMin);
        FForm->KapBisSpin->setValue(capMax);
        // Typing applies after a short pause.
        QTRY_COMPARE(Column(TArchiveModel::ColName), names);
        // The count of matches is held separately from the rows read above, and both must agree.
        QCOMPARE(Model()->MatchingCount(), names.size());
    }

    // Name, capacity and date all rise with the cell number, so Z01 and Z24 stand at the ends
    // whichever of these columns is sorted.
    void sorting_data()
    {
        QTest::addColumn<int>("column");
        QTest::addColumn<int>("order");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("last");
        QTest::newRow("capacity ascending") << int(TArchiveModel::ColKapAh) << int(Qt::AscendingOrder) << "Z01"
                                            << "Z24";
        QTest::newRow("capacity descending") << int(TArchiveModel::ColKapAh) << int(Qt::DescendingOrder) << "Z24"
                                             << "Z01";
        QTest::newRow("name ascending") << int(TArchiveModel::ColName) << int(Qt::AscendingOrder) << "Z01"
                                        << "Z24";
        QTest::newRow("date ascending") << int(TArchiveModel::ColDate) << int(Qt::AscendingOrder) << "Z01"
                                        << "Z24";
    }
    void sorting()
    {
        QFETCH(int, column);
        QFETCH(int, order);
        QFETCH(QString, first);
        QFETCH(QString, last);
        FForm->Table->sortByColumn(column, Qt::SortOrder(order));
        const QStringList names = Column(TArchiveModel::ColName);
        QCOMPARE(names.size(), 24);
        QCOMPARE(names.first(), first);
        QCOMPARE(names.last(), last);
        // Shows that the order is part of the query and not made by sorting rows in the model.
        QVERIFY(Model()->SelectSql().contains(QStringLiteral("ORDER BY")));
        // Back to newest first, because init() does not restore the order and later tests address
        // rows by number.
        FForm->Table->sortByColumn(TArchiveModel::ColDate, Qt::DescendingOrder);
    }

    void openAndCompare()
    {
        QSignalSpy open(FForm.get(), &TArchiveForm::OpenRequested);
        QSignalSpy compare(FForm.get(), &TArchiveForm::CompareRequested);
        FForm->Table->setFocus();
        FForm->Table->setCurrentIndex(Model()->index(2, TArchiveModel::ColName));
        QTest::keyClick(FForm->Table, Qt::Key_Return);
        QCOMPARE(open.size(), 1);
        QCOMPARE(open[0][0].toString(), Folder() + QStringLiteral("/Z22.dat"));
        Select({0, 3, 5});
        FForm->VergleichButton->click();
        QCOMPARE(compare.size(), 1);
        // The paths arrive in table order: rows 0, 3 and 5 are Z24, Z21 and Z19.
        QCOMPARE(compare[0][0].toStringList(),
                 (QStringList{Folder() + "/Z24.dat", Folder() + "/Z21.dat", Folder() + "/Z19.dat"}));
        // One alone is no comparison.
        Select({1});
        FDialogs.errors.clear();
        FForm->VergleichButton->click();
        // Still one signal, the one from the comparison before; the refused click adds only a
        // message.
        QCOMPARE(compare.size(), 1);
        QCOMPARE(FDialogs.errors.size(), 1);
    }

    // Moves the file of row 1 away and has the archive check its files. The entry must stay in the
    // table, marked as missing, and a double click must give a message instead of the open signal.
    void missingFileShownAndNotOpened()
    {
        const QString path = Folder() + QStringLiteral("/Z23.dat");
        const QString aside = FDir.filePath(QStringLiteral("Z23.beiseite"));
        QVERIFY(QFile::rename(path, aside));
        FForm->PruefenButton->click();
        QCOMPARE(Model()->rowCount(), 24);
        QCOMPARE(Model()->data(Model()->index(1, TArchiveModel::ColMissing)).toString(), QStringLiteral("fehlt"));
        QVERIFY(Model()->MissingAt(1));
        QVERIFY(!Model()->MissingAt(0));
        QSignalSpy open(FForm.get(), &TArchiveForm::OpenRequested);
        FDialogs.errors.clear();
        FForm->TableDoubleClick(Model()->index(1, 0));
        QCOMPARE(open.size(), 0);
        QCOMPARE(FDialogs.errors.size(), 1);
        QVERIFY(FDialogs.errors[0].contains(QStringLiteral("fehlt")));
        // With the file back, a second check must clear the mark; this also leaves the archive
        // complete for the tests that follow.
        QVERIFY(QFile::rename(aside, path));
        FForm->PruefenButton->click();
        QVERIFY(!Model()->MissingAt(1));
    }

    void grading()
    {
        // Stricter thresholds regrade the table and land in LT604.ini.
        TGradeThresholds t = FArchive->thresholds();
        t.GradeA = 100;
        FArchive->SetThresholds(t);
        WriteGradeThresholds(*FIni, t);
        FForm->Refresh();
        FForm->KlasseCombo->setCurrentIndex(FForm->KlasseCombo->findData(QStringLiteral("A")));
        QCOMPARE(Column(TArchiveModel::ColName), (QStringList{"Z24", "Z23", "Z22", "Z21"})); // 2.5 Ah and up
        QCOMPARE(ReadGradeThresholds(*FIni), t);
        FArchive->SetThresholds(TGradeThresholds());
        FForm->Refresh();
    }

    // A report of the selection: one document, a page per test in table order.
    void reportOfSelection()
    {
        FForm->Table->sortByColumn(TArchiveModel::ColName, Qt::AscendingOrder);
        Select({0, 1, 23});
        const QString pdf = FDir.filePath(QStringLiteral("auswahl.pdf"));
        FDialogs.fileNames << pdf;
        FForm->BerichtButton->click();
        QVERIFY(FDialogs.fileRequests.last().endsWith(QStringLiteral("/Testberichte.pdf")));
        const QMap<QString, QString> info = PdfInfo(pdf);
        QCOMPARE(info.value(QStringLiteral("Pages")), QStringLiteral("3"));
        QVERIFY(PdfText(pdf, 1).contains(QStringLiteral("Z01")));
        QVERIFY(PdfText(pdf, 2).contains(QStringLiteral("Z02")));
        const QString last = PdfText(pdf, 3);
        QVERIFY2(last.contains(QStringLiteral("Innenwiderstand (DC-Methode): 40.0 m")), qPrintable(last));
        QVERIFY(FForm->StatusLabel->text().contains(QStringLiteral("3 Seiten")));
        // Nothing chosen: a message, no dialog.
        FForm->Table->clearSelection();
        const qsizetype asked = FDialogs.fileRequests.size();
        FDialogs.errors.clear();
        FForm->BerichtButton->click();
        QCOMPARE(FDialogs.errors.size(), 1);
        QCOMPARE(FDialogs.fileRequests.size(), asked);
    }

    void matching()
    {
        FForm->Table->sortByColumn(TArchiveModel::ColName, Qt::AscendingOrder);
        Select({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
        FForm->ZusammenstellenButton->click();
        TMatchForm* m = FForm->matchForm();
        QVERIFY(m && m->isVisible());
        QCOMPARE(int(m->cells().size()), 13);
        m->SSpin->setValue(4);
        m->PSpin->setValue(3);
        m->GewichtSlider->setValue(0);
        m->ZuordnenButton->click();
        QVERIFY(m->result().Valid);
        QCOMPARE(m->GruppenTable->rowCount(), 4);
        QCOMPARE(int(m->result().Unused.size()), 1);
        QVERIFY(m->StreuungLabel->text().contains(QStringLiteral("Streuung")));
        QVERIFY(m->SchrankeLabel->text().contains(QStringLiteral("untere Schranke")));
        const QString csv = FDir.filePath(QStringLiteral("pack.csv"));
        FDialogs.fileNames << csv;
        m->CsvButton->click();
        QFile f(csv);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray text = f.readAll();
        QCOMPARE(text.count('\n'), 1 + 13 + 4);
        QVERIFY(text.contains(",ungenutzt,"));
        // The pack report: the layout, the spread, every cell with its grade.
        QVERIFY(m->PdfButton->isEnabled());
        const QString pdf = FDir.filePath(QStringLiteral("pack.pdf"));
        FDialogs.fileNames << pdf;
        m->PdfButton->click();
        const QString report = PdfText(pdf);
        QVERIFY2(report.contains(QStringLiteral("Packbericht 4S3P")), qPrintable(report));
        QVERIFY(report.contains(m->StreuungLabel->text().left(30)));
        for (const TMatchCell& c : m->cells())
            QVERIFY2(report.contains(c.Id), qPrintable(c.Id));
        QVERIFY(report.contains(QStringLiteral("übrig")));
        QVERIFY(
            std::all_of(m->cells().begin(), m->cells().end(), [](const TMatchCell& c) { return !c.Grade.isEmpty(); }));
        // Too many for the cells chosen: a German message, no table.
        m->SSpin->setValue(5);
        FDialogs.errors.clear();
        m->ZuordnenButton->click();
        QCOMPARE(FDialogs.errors.size(), 1);
        QCOMPARE(m->GruppenTable->rowCount(), 0);
        QVERIFY(!m->CsvButton->isEnabled());
        QVERIFY(!m->PdfButton->isEnabled());
        m->close();
        FForm->Table->sortByColumn(TArchiveModel::ColDate, Qt::DescendingOrder);
    }

    // Checks every visible widget of the window that can take the focus, labels excepted. Inner
    // parts that Qt creates itself are left out, since the name belongs to the control around
    // them. A failure reports the widget's class.
    void accessibleNames()
    {
        for (QWidget* w : FForm->findChildren<QWidget*>()) {
            if (!w->isVisible() || !w->focusPolicy() || qobject_cast<QLabel*>(w))
                continue;
            if (w->parentWidget() && qobject_cast<QAbstractSpinBox*>(w->parentWidget()))
                continue; // the line edit inside a spin box
            if (w->parentWidget() && qobject_cast<QComboBox*>(w->parentWidget()))
                continue;
            if (qobject_cast<QAbstractScrollArea*>(w->parentWidget()))
                continue; // viewport
            QVERIFY2(!w->accessibleName().isEmpty(), qPrintable(w->metaObject()->className()));
        }
    }

    void cleanupTestCase()
    {
        // The form goes first, because it works on the archive by reference; the archive follows
        // while its temporary folder still exists.
        FForm.reset();
        FArchive.reset();
    }
};

QTEST_MAIN(TestArchiveForm)
#include "tst_archiveform.moc"
