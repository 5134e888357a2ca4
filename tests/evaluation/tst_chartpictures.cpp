// The chart's pictures pixel for pixel: the window on screen, the clipboard picture and the
// command-line PNG export, for a table of files, against reference pictures kept in
// tests/data/pictures. A deliberate change of the chart's look renews them:
//   LT604_WRITE_PICTURES=1 build/tests/tst_chartpictures
// writes the pictures of this build over the references (look at them before committing).
#include "evaluation/formeinlesen.h"
#include "files/datfile.h"
#include "tests/support/chartrig.h"
#include "tests/support/datmaker.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QtTest>
#include <cmath>

namespace {

const QString PictureDir = QStringLiteral(LT604_TEST_DATA "/pictures");

// A constant-current discharge as the download writes it (see MakeDischargeDat).
QString WriteDischarge(const QString& fileName, const QString& testName, int cells, int records, int interval)
{
    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    const QByteArray text = MakeDischargeDat(testName, cells, records, interval);
    return file.write(text) == text.size() ? fileName : QString();
}

struct TCase {
    QString Name;
    QStringList Files; // the first is loaded, the others compared
};

TCase MakeCase(const QString& name, const QString& dir)
{
    const QString small = QStringLiteral(LT604_TEST_DATA "/eval_cc.dat");
    if (name == "small")
        return {name, {small}};
    if (name == "pack13")
        return {name, {WriteDischarge(dir + "/pack13.dat", "Pack 13S", 13, 720, 10)}};
    if (name == "hours20")
        return {name, {WriteDischarge(dir + "/hours20.dat", "Langzeit 20 h", 4, 7200, 10)}};
    if (name == "compare3")
        return {name,
                {small, WriteDischarge(dir + "/cmp1.dat", "Zelle B", 1, 120, 60),
                 WriteDischarge(dir + "/cmp2.dat", "Zelle C", 1, 90, 60)}};
    if (name == "mode4")
        return {name, {QStringLiteral(LT604_TEST_DATA "/eval_steps.dat")}};
    return {};
}

// The first pixel where two pictures differ, and how many do, as a message.
QString Difference(const QImage& actual, const QImage& expected)
{
    if (actual.size() != expected.size())
        return QStringLiteral("size %1x%2, expected %3x%4")
            .arg(actual.width())
            .arg(actual.height())
            .arg(expected.width())
            .arg(expected.height());
    const QImage a = actual.convertToFormat(QImage::Format_RGB32);
    const QImage e = expected.convertToFormat(QImage::Format_RGB32);
    qsizetype count = 0;
    QPoint first(-1, -1);
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != e.pixel(x, y)) {
                if (count++ == 0)
                    first = {x, y};
            }
    if (count == 0)
        return {};
    return QStringLiteral("%1 pixels differ, the first at (%2, %3)").arg(count).arg(first.x()).arg(first.y());
}

bool WritingReferences()
{
    return !qEnvironmentVariableIsEmpty("LT604_WRITE_PICTURES");
}

// Compares `image` with the reference `name`.png, or writes it there when asked to.
void CheckPicture(const QImage& image, const QString& name)
{
    QVERIFY2(!image.isNull(), qPrintable(name));
    const QString reference = PictureDir + "/" + name + ".png";
    if (WritingReferences()) {
        QDir().mkpath(PictureDir);
        QVERIFY(image.save(reference, "PNG"));
        return;
    }
    const QImage expected(reference);
    QVERIFY2(!expected.isNull(), qPrintable("no reference picture " + reference));
    const QString difference = Difference(image, expected);
    if (!difference.isEmpty()) {
        const QString actual = QDir::temp().filePath("lt604-actual-" + name + ".png");
        image.save(actual, "PNG");
        QFAIL(qPrintable(name + ": " + difference + " (this build's picture: " + actual + ")"));
    }
}

} // namespace

class TstChartPictures : public QObject {
    Q_OBJECT
private slots:
    void pictures_data();
    void pictures();
};

void TstChartPictures::pictures_data()
{
    QTest::addColumn<QString>("name");
    for (const char* name : {"small", "pack13", "hours20", "compare3", "mode4"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

void TstChartPictures::pictures()
{
    QFETCH(QString, name);
    TChartRig rig;
    const TCase c = MakeCase(name, rig.dir.path());
    QVERIFY(!c.Files.isEmpty() && !c.Files.contains(QString()));
    TFormEinlesen& w = rig.form;
    w.LoadFile(c.Files.first());
    for (qsizetype i = 1; i < c.Files.size(); ++i)
        w.AddCompareFile(c.Files[i]);

    // The window as the user sees it.
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QCoreApplication::processEvents();
    CheckPicture(w.grab().toImage(), name + "-window");

    // The clipboard's picture.
    QGuiApplication::clipboard()->clear();
    w.CopyChartToClipboard();
    CheckPicture(QGuiApplication::clipboard()->image(), name + "-clipboard");

    // The command-line export draws one file, so there is none of a comparison.
    if (c.Files.size() > 1)
        return;
    QProcess process;
    const QString png = rig.dir.filePath("export.png");
    process.start(QStringLiteral(LT604_PROGRAM_PATH), {QStringLiteral("--export-png"), c.Files.first(), png});
    QVERIFY(process.waitForFinished(60000));
    QVERIFY2(process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0,
             process.readAllStandardError().constData());
    CheckPicture(QImage(png), name + "-export");
}

QTEST_MAIN(TstChartPictures)
#include "tst_chartpictures.moc"
