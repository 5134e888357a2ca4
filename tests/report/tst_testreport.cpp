// The test report as PDF readers see it, for the files of tests/data/reports.tsv: one A4 page,
// its fonts embedded, no bitmap (the chart is drawn as lines and text), the result block's
// numbers and the reason in its text, every page rendered; several files as one document of
// a page each with each file's hash at its foot; the pair of recording and download; where
// the page's parts lie; and the failures, which leave no file behind.
#include "core/errors.h"
#include "core/numberformat.h"
#include "core/safefile.h"
#include "device/downloadtext.h"
#include "recording/liverecorder.h"
#include "report/reportpage.h"
#include "report/testreport.h"
#include "session/testend.h"
#include "sim/simmodel.h"
#include "tests/support/datmaker.h"
#include "tests/support/pdftools.h"

#include <QCryptographicHash>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {

struct TFixture {
    QString Name;
    QString Source;
    QStringList Expected;
};

QList<TFixture> Fixtures()
{
    QFile file(QStringLiteral(LT604_TEST_DATA "/reports.tsv"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QList<TFixture> fixtures;
    for (const QString& line : QString::fromUtf8(file.readAll()).split(u'\n')) {
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        const QStringList f = line.split(u'\t');
        if (f.size() == 3)
            fixtures << TFixture{f[0], f[1], f[2].split(u'|')};
    }
    return fixtures;
}

void WriteBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

// The measurement file of a fixture: from tests/data, or written into `dir`.
QString FixtureFile(const TFixture& f, const QTemporaryDir& dir)
{
    if (!f.Source.startsWith(QLatin1String("entladung:")))
        return QStringLiteral(LT604_TEST_DATA "/") + f.Source;
    const QStringList a = f.Source.split(u':');
    const QString path = dir.filePath(f.Name + QStringLiteral(".dat"));
    WriteBytes(path, MakeDischargeDat(a.value(4), a.value(1).toInt(), a.value(2).toInt(), a.value(3).toInt()));
    return path;
}

QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString Sha256(const QString& path)
{
    return QString::fromLatin1(QCryptographicHash::hash(ReadAll(path), QCryptographicHash::Sha256).toHex());
}

// pdftotext breaks no line inside a text the report draws in one piece; blanks may differ.
bool HasText(const QString& text, const QString& expected)
{
    QString flat = text;
    flat.replace(u'\n', u' ');
    return flat.simplified().contains(expected.simplified());
}

// A test of the simulated tester at 1 A on 4 NiMH cells for `seconds`, stored every 10 s:
// its recording (polled once a second, with "ENDE" and the reason) and its download, as
// the recorder and the review window write them.
void Simulate(int seconds, QByteArray& recording, QByteArray& download, double chargeOffFromMiddle)
{
    using namespace lt604sim;
    TTester tester;
    TBlock block = DefaultBlock();
    Set16(block, off::Kapazitaet, 2000);
    Set16(block, off::Entladespannung, 100);
    block[off::Zellen] = 4;
    block[off::Testmodus] = 1;
    Set16(block, off::Strom, 1000);
    block[off::MaxLeistung] = 0;
    block[off::Speicherintervall] = 10;
    Set16(block, off::Testdauer, uint16_t(seconds));
    tester.SetBlock(block);
    TFrame start;
    start.Letter = 's';
    tester.Handle(start);
    TDownloadHeader header;
    header.Block.Testmodus = 1;
    header.Block.Strom = 1000;
    header.Block.Speicherintervall = 10;
    header.Nennspannung = 4800;
    header.TestName = QStringLiteral("Akku1");
    QStringList lines = LiveHeaderLines(header, QDateTime(QDate(2026, 12, 16), QTime(9, 0)));
    tester.Advance(0.4);
    while (tester.Running()) {
        TLiveValues v;
        v.Zeit = tester.Zeit();
        v.Spannung = uint16_t(std::lround(tester.Voltage()));
        v.Strom = uint16_t(std::lround(tester.Current()));
        v.Leistung = int32_t(std::lround(tester.Voltage() * tester.Current() / 1000));
        v.Ladung = int32_t(std::lround(tester.Charge()));
        v.Energie = int32_t(std::lround(tester.Energy()));
        v.Temperatur = 25;
        lines << LiveRowLine(v);
        tester.Advance(1);
    }
    const qsizetype daten = lines.indexOf(QStringLiteral("DATEN"));
    for (qsizetype k = daten + 1 + (lines.size() - daten) / 2; k < lines.size(); ++k) {
        QStringList fields = lines[k].split(u'\t');
        fields[4] = Fixed3(fields[4].toDouble() + chargeOffFromMiddle);
        lines[k] = fields.join(u'\t');
    }
    lines << QStringLiteral("ENDE");
    recording = MeasurementFileBytes(lines) + TestEndLine(TTestEndReason::MaxDuration);
    TRecordStore store = ZeroedRecordStore();
    const auto& stored = tester.Store();
    for (size_t k = 0; k < stored.size(); ++k)
        store[k] = TStoredRecord{stored[k].U, stored[k].I};
    download = MeasurementFileBytes(BuildDownloadText(header, uint32_t(stored.size()), 10, store));
}

} // namespace

class TstTestReport : public QObject {
    Q_OBJECT
private slots:
    void fixtures_data();
    void fixtures();
    void pagePerFileWithItsHash();
    void recordingAndDownload_data();
    void recordingAndDownload();
    void unreadablePartner();
    void endReasonOfARecording();
    void layout_data();
    void layout();
    void failuresLeaveNoFile_data();
    void failuresLeaveNoFile();
};

void TstTestReport::fixtures_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QStringList>("expected");
    const QList<TFixture> all = Fixtures();
    QVERIFY(all.size() >= 5);
    for (const TFixture& f : all)
        QTest::newRow(qPrintable(f.Name)) << f.Source << f.Expected;
}

void TstTestReport::fixtures()
{
    QFETCH(QString, source);
    QFETCH(QStringList, expected);
    QTemporaryDir dir;
    const QString dat = FixtureFile({QTest::currentDataTag(), source, {}}, dir);
    const QString pdf = dir.filePath(QStringLiteral("bericht.pdf"));
    WriteTestReport({dat}, pdf, TGradeThresholds());

    const QMap<QString, QString> info = PdfInfo(pdf);
    QCOMPARE(info.value(QStringLiteral("Pages")), QStringLiteral("1"));
    QVERIFY2(info.value(QStringLiteral("Page size")).endsWith(QStringLiteral("(A4)")),
             qPrintable(info.value(QStringLiteral("Page size"))));
    QVERIFY2(info.value(QStringLiteral("Title")).startsWith(QStringLiteral("Testbericht ")),
             qPrintable(info.value(QStringLiteral("Title"))));
    QCOMPARE(info.value(QStringLiteral("Creator")), QStringLiteral("LT604"));

    const auto fonts = PdfFonts(pdf);
    QVERIFY(!fonts.isEmpty());
    for (const auto& [name, embedded] : fonts)
        QVERIFY2(embedded, qPrintable(name));
    QCOMPARE(PdfImageCount(pdf), 0); // the chart is vectors, not a picture

    const QString text = PdfText(pdf);
    for (const QString& e : expected)
        QVERIFY2(HasText(text, e), qPrintable(e + QStringLiteral("\n--- in ---\n") + text));
    QVERIFY2(HasText(text, QStringLiteral("SHA-256: ") + Sha256(dat)), qPrintable(text));
    QVERIFY2(HasText(text, QStringLiteral("Datei: ") + QFileInfo(dat).fileName()), qPrintable(text));

    // Every word lies inside the page's margins (A4: 595 x 842 points; 18 and 15 mm at the
    // sides), however long the texts.
    const QList<TPdfWord> words = PdfWords(pdf);
    QVERIFY(words.size() > 50);
    for (const TPdfWord& w : words)
        QVERIFY2(w.Box.left() >= 18 / 25.4 * 72 - 1 && w.Box.right() <= 595 - 15 / 25.4 * 72 + 1 &&
                     w.Box.bottom() <= 842,
                 qPrintable(QStringLiteral("%1 at %2..%3").arg(w.Text).arg(w.Box.left()).arg(w.Box.right())));

    const QList<QImage> pages = PdfPages(pdf);
    QCOMPARE(pages.size(), 1);
    QCOMPARE(pages.front().size(), QSize(331, 468)); // A4 at 40 dpi
    // The chart's curve and title are there in blue, far beyond the heading's few letters.
    QVERIFY2(BluePixels(pages.front()) > 150, qPrintable(QString::number(BluePixels(pages.front()))));
    if (!qEnvironmentVariable("LT604_REPORT_PAGES").isEmpty())
        QFile::copy(pdf, QDir(qEnvironmentVariable("LT604_REPORT_PAGES"))
                             .filePath(QTest::currentDataTag() + QStringLiteral(".pdf")));
}

void TstTestReport::pagePerFileWithItsHash()
{
    QTemporaryDir dir;
    QStringList files;
    for (int i = 0; i < 3; ++i) {
        TDatRecipe r;
        r.Name = QStringLiteral("Zelle %1").arg(i + 1);
        r.CapacityAh = 2.0 + 0.2 * i;
        files << dir.filePath(QStringLiteral("z%1.dat").arg(i + 1));
        WriteBytes(files.back(), MakeDat(r));
    }
    const QString pdf = dir.filePath(QStringLiteral("alle.pdf"));
    WriteTestReport(files, pdf, TGradeThresholds());
    QCOMPARE(PdfInfo(pdf).value(QStringLiteral("Pages")), QStringLiteral("3"));
    for (int i = 0; i < 3; ++i) {
        const QString page = PdfText(pdf, i + 1);
        QVERIFY2(HasText(page, QStringLiteral("SHA-256: ") + Sha256(files[i])), qPrintable(page));
        QVERIFY2(HasText(page, QStringLiteral("Seite %1 von 3").arg(i + 1)), qPrintable(page));
        QVERIFY2(HasText(page, QStringLiteral("Zelle %1").arg(i + 1)), qPrintable(page));
        for (int other = 0; other < 3; ++other)
            if (other != i)
                QVERIFY(!page.contains(Sha256(files[other])));
    }
    QCOMPARE(PdfPages(pdf).size(), 3);
}

void TstTestReport::recordingAndDownload_data()
{
    QTest::addColumn<QString>("reported"); // the file the report is of
    QTest::addColumn<double>("chargeOff"); // Ah added to the recording's charge from its middle on
    QTest::addColumn<QString>("expected");
    const QString agrees = QStringLiteral("stimmt mit dem Speicher des LT604 überein");
    const QString differs = QStringLiteral("weicht vom Speicher des LT604 ab: Ladung");
    QTest::newRow("download, agreeing") << QStringLiteral("20261216_Akku1.dat") << 0.0 << agrees;
    QTest::newRow("recording, agreeing") << QStringLiteral("20261216_Akku1_live.dat") << 0.0 << agrees;
    QTest::newRow("download, recording off") << QStringLiteral("20261216_Akku1.dat") << 0.010 << differs;
}

// Where both files of a test are there, the report says whether they agree; alone, nothing.
void TstTestReport::recordingAndDownload()
{
    QFETCH(QString, reported);
    QFETCH(double, chargeOff);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    QByteArray recording, download;
    Simulate(60, recording, download, chargeOff);
    WriteBytes(dir.filePath(QStringLiteral("20261216_Akku1.dat")), download);
    QVERIFY(ReadTestReport(dir.filePath(QStringLiteral("20261216_Akku1.dat")), TGradeThresholds()).Agreement.isEmpty());
    WriteBytes(dir.filePath(QStringLiteral("20261216_Akku1_live.dat")), recording);
    const QString pdf = dir.filePath(QStringLiteral("bericht.pdf"));
    WriteTestReport({dir.filePath(reported)}, pdf, TGradeThresholds());
    const QString text = PdfText(pdf);
    const QString bewertung = text.mid(text.indexOf(QStringLiteral("Bewertung")));
    QVERIFY2(HasText(text, QStringLiteral("20261216_Akku1_live.dat und 20261216_Akku1.dat")), qPrintable(bewertung));
    QVERIFY2(HasText(text, expected), qPrintable(bewertung));
    QVERIFY2(HasText(text, QStringLiteral("Testende: Maximale Testdauer erreicht")), qPrintable(bewertung));
}

// A partner that cannot be read costs the report nothing but says so.
void TstTestReport::unreadablePartner()
{
    QTemporaryDir dir;
    TDatRecipe r;
    const QString download = dir.filePath(QStringLiteral("20261216_Akku1.dat"));
    WriteBytes(download, MakeDat(r));
    QFile live(dir.filePath(QStringLiteral("20261216_Akku1_live.dat")));
    QVERIFY(live.open(QIODevice::WriteOnly));
    QVERIFY(live.resize(qint64(2) << 30)); // sparse, beyond any measurement file
    live.close();
    const TTestReport report = ReadTestReport(download, TGradeThresholds());
    QVERIFY2(report.Agreement.startsWith(QStringLiteral("20261216_Akku1_live.dat und 20261216_Akku1.dat: ")) &&
                 report.Agreement.contains(QStringLiteral("zu groß")),
             qPrintable(report.Agreement));
}

void TstTestReport::endReasonOfARecording()
{
    QTemporaryDir dir;
    TDatRecipe r;
    r.Start = QStringLiteral("16.12.2026 09:00:00");
    const QString dat = dir.filePath(QStringLiteral("aufzeichnung.dat"));
    WriteBytes(dat, MakeDat(r) + TestEndLine(TTestEndReason::MaxDuration));
    const TTestReport report = ReadTestReport(dat, TGradeThresholds());
    QCOMPARE(report.EndReason, QStringLiteral("Testende: Maximale Testdauer erreicht"));
    QVERIFY(std::any_of(report.Parameters.begin(), report.Parameters.end(), [](const auto& p) {
        return p.first == QLatin1String("Testbeginn") && p.second == QLatin1String("16.12.2026 09:00:00");
    }));
}

void TstTestReport::layout_data()
{
    QTest::addColumn<double>("results");
    QTest::addColumn<double>("parameters");
    QTest::addColumn<double>("summary");
    QTest::addColumn<bool>("fullChart");
    QTest::addColumn<bool>("fits");
    const double line = ReportMm(4.5);
    QTest::newRow("usual") << 11 * line << 14 * line << 6 * line << true << true;
    QTest::newRow("long agreement note") << 11 * line << 14 * line << 20 * line << false << true;
    QTest::newRow("more than a page holds") << 11 * line << 14 * line << 60 * line << false << false;
}

// The parts never overlap and stay inside the page; the chart gives up height, down to half,
// for texts that need it.
void TstTestReport::layout()
{
    QFETCH(double, results);
    QFETCH(double, parameters);
    QFETCH(double, summary);
    QFETCH(bool, fullChart);
    QFETCH(bool, fits);
    const QRectF content(ReportMm(18), ReportMm(14), ReportMm(177), ReportMm(261));
    const TTestReportLayout l = TestReportLayout(content, ReportMm(14), results, parameters, summary);
    QCOMPARE(l.Fits, fits);
    const double full = content.width() * 560 / 950;
    QCOMPARE(qFuzzyCompare(l.Chart.height(), full), fullChart);
    QVERIFY(l.Chart.height() >= full / 2 - 1e-6);
    const QList<QRectF> parts = {l.Header, l.Chart, l.Results, l.Parameters, l.Summary};
    for (qsizetype i = 0; i < parts.size(); ++i) {
        QVERIFY(parts[i].left() >= content.left() && parts[i].right() <= content.right() + 1e-6);
        if (fits)
            QVERIFY2(parts[i].bottom() <= content.bottom() + 1e-6, qPrintable(QString::number(i)));
        for (qsizetype j = i + 1; j < parts.size(); ++j)
            QVERIFY2(!parts[i].intersects(parts[j]), qPrintable(QStringLiteral("%1 %2").arg(i).arg(j)));
    }
}

void TstTestReport::failuresLeaveNoFile_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("message");
    QTest::newRow("missing input") << QStringLiteral("missing") << QStringLiteral("wurde nicht gefunden");
    QTest::newRow("second file no measurements")
        << QStringLiteral("second empty") << QStringLiteral("enthält keine Messwerte");
    QTest::newRow("output is the input") << QStringLiteral("same") << QStringLiteral("ist die Messwertdatei");
    QTest::newRow("output folder missing")
        << QStringLiteral("no folder") << QStringLiteral("kann nicht angelegt werden");
}

// A report that cannot be made throws a German message; an earlier report stays byte for byte,
// and no part of a new one is left.
void TstTestReport::failuresLeaveNoFile()
{
    QFETCH(QString, kind);
    QFETCH(QString, message);
    QTemporaryDir dir;
    const QString good = QStringLiteral(LT604_TEST_DATA "/eval_cc.dat");
    QString pdf = dir.filePath(QStringLiteral("bericht.pdf"));
    const QByteArray earlier = "%PDF früher\n";
    WriteBytes(pdf, earlier);
    QStringList files = {good};
    if (kind == QLatin1String("missing")) {
        files = {dir.filePath(QStringLiteral("fehlt.dat"))};
    } else if (kind == QLatin1String("second empty")) {
        WriteBytes(dir.filePath(QStringLiteral("leer.dat")), "# Testparameter\r\nDATEN\r\nENDE\r\n");
        files << dir.filePath(QStringLiteral("leer.dat"));
    } else if (kind == QLatin1String("same")) {
        QVERIFY(QFile::copy(good, dir.filePath(QStringLiteral("t.dat"))));
        files = {dir.filePath(QStringLiteral("t.dat"))};
        pdf = files.front();
    } else if (kind == QLatin1String("no folder")) {
        pdf = dir.filePath(QStringLiteral("nicht/da.pdf"));
    }
    const QStringList before = QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    const QByteArray target = ReadAll(pdf);
    try {
        WriteTestReport(files, pdf, TGradeThresholds());
        QFAIL("no error");
    } catch (const TUserError& e) {
        QVERIFY2(QString::fromUtf8(e.what()).contains(message), e.what());
    }
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), before);
    QCOMPARE(ReadAll(pdf), target);
    QCOMPARE(ReadAll(dir.filePath(QStringLiteral("bericht.pdf"))), earlier);
}

QTEST_MAIN(TstTestReport)
#include "tst_testreport.moc"
