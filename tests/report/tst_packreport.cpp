// The pack report as PDF readers see it: the layout S x P with the cells of every group, the
// spread beside its bound, every cell with its grade and group; a pack too long for one page
// goes on over further pages, the table's header on each; no report without a matching.
#include "core/errors.h"
#include "matching/packmatch.h"
#include "report/packreport.h"
#include "tests/support/pdftools.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {

std::vector<TMatchCell> Cells(int count)
{
    std::vector<TMatchCell> cells;
    for (int i = 0; i < count; ++i) {
        TMatchCell c;
        c.Id = QStringLiteral("Z%1").arg(i + 1, 3, 10, QLatin1Char('0'));
        c.Capacity = 2.0 + 0.013 * ((i * 37) % 41);
        c.Resistance = i % 4 == 0 ? 0 : 30 + (i * 7) % 13;
        c.Grade = c.Capacity >= 2.375 ? QStringLiteral("A") : QStringLiteral("B");
        cells.push_back(c);
    }
    return cells;
}

} // namespace

class TstPackReport : public QObject {
    Q_OBJECT
private slots:
    void packs_data();
    void packs();
    void noMatchingNoReport();
};

void TstPackReport::packs_data()
{
    QTest::addColumn<int>("cells");
    QTest::addColumn<int>("S");
    QTest::addColumn<int>("P");
    QTest::addColumn<int>("minPages");
    QTest::newRow("13S1P") << 13 << 13 << 1 << 1;
    QTest::newRow("13S4P, cells left over") << 55 << 13 << 4 << 1;
    QTest::newRow("20S10P") << 210 << 20 << 10 << 3;
}

void TstPackReport::packs()
{
    QFETCH(int, cells);
    QFETCH(int, S);
    QFETCH(int, P);
    QFETCH(int, minPages);
    const std::vector<TMatchCell> all = Cells(cells);
    TMatchOptions options;
    options.S = S;
    options.P = P;
    options.Shakes = 20;
    const TMatchResult result = MatchCells(all, options);
    QVERIFY(result.Valid);
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("pack.pdf"));
    WritePackReport(all, result, TGradeThresholds(), pdf);

    const QMap<QString, QString> info = PdfInfo(pdf);
    const int pages = info.value(QStringLiteral("Pages")).toInt();
    QVERIFY2(pages >= minPages, qPrintable(info.value(QStringLiteral("Pages"))));
    QVERIFY(info.value(QStringLiteral("Page size")).endsWith(QStringLiteral("(A4)")));
    QCOMPARE(info.value(QStringLiteral("Title")), QStringLiteral("Packbericht %1S%2P").arg(S).arg(P));
    for (const auto& [name, embedded] : PdfFonts(pdf))
        QVERIFY2(embedded, qPrintable(name));
    QCOMPARE(PdfPages(pdf, 20).size(), pages);

    QString text = PdfText(pdf);
    text.replace(u'\n', u' ');
    QVERIFY(text.contains(QStringLiteral("Streuung der Gruppen: %1 Ah").arg(result.Spread, 0, 'f', 3)));
    QVERIFY(text.contains(QStringLiteral("Bestmöglich: %1 Ah (untere Schranke)").arg(result.LowerBound, 0, 'f', 3)));
    // Every group's capacity, every cell.
    for (const TMatchGroup& g : result.Groups)
        QVERIFY(text.contains(QString::number(g.Capacity, 'f', 3)));
    for (const TMatchCell& c : all)
        QVERIFY2(text.count(c.Id) >= 1, qPrintable(c.Id));
    // A cell left over says so in its row; the spread's note counts them once more.
    QCOMPARE(text.count(QStringLiteral("übrig")) - text.count(QStringLiteral("übrigen")),
             int(result.Unused.size()) + (result.Unused.empty() ? 0 : 1));
    // The cell table's header on every page it runs over.
    for (int page = 2; page <= pages; ++page)
        QVERIFY2(PdfText(pdf, page).contains(QStringLiteral("Klasse")), qPrintable(QString::number(page)));
    if (!qEnvironmentVariable("LT604_REPORT_PAGES").isEmpty())
        QFile::copy(pdf, QDir(qEnvironmentVariable("LT604_REPORT_PAGES"))
                             .filePath(QStringLiteral("pack-%1.pdf").arg(QTest::currentDataTag())));
}

void TstPackReport::noMatchingNoReport()
{
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("pack.pdf"));
    QVERIFY_THROWS_EXCEPTION(TUserError, WritePackReport(Cells(3), TMatchResult(), TGradeThresholds(), pdf));
    QVERIFY(!QFile::exists(pdf));
}

QTEST_MAIN(TstPackReport)
#include "tst_packreport.moc"
