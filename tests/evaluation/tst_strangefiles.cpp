// Files that are no measurement files, chosen in the open dialog or dropped on the evaluation
// window: a FIFO and a device are not waited for, a huge file is not read, a file without rows
// is named as such. The chart keeps what it showed, the window answers.
#include "evaluation/formeinlesen.h"
#include "mainwindow/mainform.h"
#include "tests/support/einlesen.h"
#include "tests/support/windowsrig.h"
#include <QMimeData>
#include <QTest>
#include <QToolButton>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray ReadAll(const QString& name)
{
    QFile file(name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Makes `path` what `kind` says; false when it cannot be made.
bool Make(const QString& path, const QString& kind)
{
    const QByteArray name = QFile::encodeName(path);
    if (kind == QLatin1String("fifo"))
        return ::mkfifo(name.constData(), 0600) == 0;
    if (kind == QLatin1String("zero"))
        return ::symlink("/dev/zero", name.constData()) == 0;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const QByteArray good = ReadAll(QStringLiteral(LT604_TEST_DATA "/eval_cc.dat"));
    if (kind == QLatin1String("huge"))
        return file.write(good) == good.size() && file.resize(qint64(4) << 30); // sparse
    if (kind == QLatin1String("binary")) {
        QByteArray bytes;
        for (int i = 0; i < 4096; ++i)
            bytes.append(char((i * 7919 + 13) % 251));
        return file.write(bytes) == bytes.size();
    }
    if (kind == QLatin1String("utf16")) {
        const QString text = QString::fromUtf8(good);
        return file.write("\xff\xfe", 2) == 2 &&
               file.write(reinterpret_cast<const char*>(text.utf16()), text.size() * 2) == text.size() * 2;
    }
    return true; // empty
}

} // namespace

class TstStrangeFiles : public QObject {
    Q_OBJECT
private slots:
    void chosenOrDropped_data();
    void chosenOrDropped();
};

void TstStrangeFiles::chosenOrDropped_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("drop");
    QTest::addColumn<QString>("message");
    const QString strange = QStringLiteral("ist keine gewöhnliche Datei");
    const QString none = QStringLiteral("enthält keine Messwerte");
    const QList<QPair<const char*, QString>> kinds = {
        {"fifo", strange}, {"zero", strange}, {"huge", QStringLiteral("ist zu groß")},
        {"empty", none},   {"binary", none},  {"utf16", none}};
    for (const auto& [kind, message] : kinds)
        for (const bool drop : {false, true})
            QTest::newRow(QByteArray(kind) + (drop ? " dropped" : " chosen"))
                << QString::fromLatin1(kind) << drop << message;
}

void TstStrangeFiles::chosenOrDropped()
{
    QFETCH(QString, kind);
    QFETCH(bool, drop);
    QFETCH(QString, message);
    TWindowsRig rig;
    TMainForm& m = *rig.shell.MainForm;
    TFormEinlesen& chart = *Einlesen(rig.shell.FormEinlesen);
    const QString good = QStringLiteral(LT604_TEST_DATA "/eval_cc.dat");
    chart.LoadFile(good);
    const qsizetype rows = chart.rows().size();
    QVERIFY(rows > 0);
    const QString path = rig.dir.filePath(QStringLiteral("fremd.dat"));
    QVERIFY(Make(path, kind));

    if (drop) {
        // Dropped on a window that shows a file: compared; on an empty one it would be loaded.
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(path)});
        QDropEvent event(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        // Straight to the window, as the platform's drag and drop ends there.
        static_cast<QObject&>(chart).event(&event);
    } else {
        rig.dialogs.fileNames = {path};
        m.LoadToolButton->click();
    }
    QCOMPARE(rig.dialogs.reports.size(), 1);
    QVERIFY2(rig.dialogs.reports[0].contains(message), qPrintable(rig.dialogs.reports[0]));
    QVERIFY(rig.dialogs.reports[0].contains(QStringLiteral("fremd.dat")));
    QCOMPARE(chart.rows().size(), rows);
    QCOMPARE(chart.CompareFileCount(), 0);
}

QTEST_MAIN(TstStrangeFiles)
#include "tst_strangefiles.moc"
