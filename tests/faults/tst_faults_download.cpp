// The download and its save under faults, end to end against the simulated tester: the
// device vanishing in the middle of "$d*", and a save onto a full or write-protected file
// system that must leave an earlier file whole.
#include "core/numberformat.h"
#include "device/downloadtext.h"
#include "evaluation/formeinlesen.h"
#include "files/messwertform.h"
#include "tests/faults/faultrig.h"
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <csignal>
#include <sys/mount.h>
#include <unistd.h>

namespace {

// The first three columns (time, voltage, current) of the data rows of a download text.
QStringList DataRows(const QStringList& lines)
{
    QStringList rows;
    const qsizetype from = lines.indexOf(QStringLiteral("DATEN"));
    const qsizetype to = lines.indexOf(QStringLiteral("ENDE"));
    if (from < 0 || to < from)
        return {QStringLiteral("no DATEN ... ENDE")};
    for (qsizetype k = from + 1; k < to; ++k)
        rows << lines[k].section(QLatin1Char('\t'), 0, 2);
    return rows;
}

// The same rows from what the simulator stored: the start point, then every kept record
// at its own position in time.
QStringList ExpectedRows(const QStringList& stored, int interval)
{
    QStringList rows;
    const QStringList first = stored.isEmpty() ? QStringList{QStringLiteral("0"), QStringLiteral("0")}
                                               : stored.first().split(QLatin1Char(' '));
    rows << QStringLiteral("0\t%1\t%2").arg(Fixed3(first[0].toInt() / 1000.0L), Fixed3(first[1].toInt() / 1000.0L));
    for (qsizetype k = 0; k < stored.size(); ++k) {
        const QStringList f = stored[k].split(QLatin1Char(' '));
        const int u = f.value(0).toInt(), i = f.value(1).toInt();
        if ((u == 0xFFFF && i == 0xFFFF) || (u == 0 && i == 0))
            continue;
        rows << QStringLiteral("%1\t%2\t%3").arg((k + 1) * interval).arg(Fixed3(u / 1000.0L), Fixed3(i / 1000.0L));
    }
    return rows;
}

QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

bool WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size() && f.flush();
}

// A small tmpfs mounted for the life of the object (needs the right to mount).
class TSmallFileSystem {
public:
    explicit TSmallFileSystem(const QString& path) : FPath(QFile::encodeName(path))
    {
        FMounted = ::mount("tmpfs", FPath.constData(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64k,mode=0755") == 0;
    }
    ~TSmallFileSystem()
    {
        if (FMounted)
            ::umount2(FPath.constData(), MNT_DETACH);
    }
    TSmallFileSystem(const TSmallFileSystem&) = delete;
    TSmallFileSystem& operator=(const TSmallFileSystem&) = delete;
    bool mounted() const { return FMounted; }
    bool makeReadOnly()
    {
        return ::mount("tmpfs", FPath.constData(), "tmpfs", MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV,
                       "size=64k") == 0;
    }

private:
    QByteArray FPath;
    bool FMounted = false;
};

// Limits the size of any file the process writes, for the life of the object; writing
// past it fails with EFBIG, also for root.
class TFileSizeLimit {
public:
    explicit TFileSizeLimit(rlim_t bytes)
    {
        FOldHandler = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &FSaved);
        rlimit small = FSaved;
        small.rlim_cur = bytes;
        FActive = setrlimit(RLIMIT_FSIZE, &small) == 0;
    }
    ~TFileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &FSaved);
        std::signal(SIGXFSZ, FOldHandler);
    }
    TFileSizeLimit(const TFileSizeLimit&) = delete;
    TFileSizeLimit& operator=(const TFileSizeLimit&) = delete;
    bool active() const { return FActive; }

private:
    rlimit FSaved{};
    void (*FOldHandler)(int) = nullptr;
    bool FActive = false;
};

// Makes a folder writable again when it goes.
class TRestorePermissions {
public:
    explicit TRestorePermissions(const QString& folder) : FFolder(folder) {}
    ~TRestorePermissions() { QFile::setPermissions(FFolder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner); }
    TRestorePermissions(const TRestorePermissions&) = delete;
    TRestorePermissions& operator=(const TRestorePermissions&) = delete;

private:
    QString FFolder;
};

} // namespace

class TstFaultsDownload : public QObject {
    Q_OBJECT
private slots:
    void vanishDuringDownload_data();
    void vanishDuringDownload();
    void failedSave_data();
    void failedSave();
};

void TstFaultsDownload::vanishDuringDownload_data()
{
    QTest::addColumn<int>("prefill");
    QTest::addColumn<QString>("fault");
    QTest::newRow("gone on the command") << 150 << "vanish-on d";
    // 2000 records: the count and interval, then 800 records, then the device is gone.
    QTest::newRow("gone in the records") << 2000 << "vanish-on d 3203";
}

void TstFaultsDownload::vanishDuringDownload()
{
    QFETCH(int, prefill);
    QFETCH(QString, fault);
    TFaultRig rig({QStringLiteral("--prefill"), QString::number(prefill)});
    QVERIFY(rig.start());
    TMainForm& m = *rig.m;
    TMesswertForm* review = rig.shell->MesswertForm;
    QTRY_VERIFY_WITH_TIMEOUT(rig.answering() && m.ReadMesswerteButton->isEnabled(), 10000);
    int interval = 0;
    const QStringList stored = rig.sim.storeRecords(&interval);
    QCOMPARE(stored.size(), prefill);

    QVERIFY(rig.arm(fault));
    m.ReadMesswerteButton->click();
    QVERIFY(rig.sim.waitForLine(QStringLiteral("FIRED d"), 15000));
    // Ended without a message and without the review window; cursor and bar are back.
    QVERIFY(!review->isVisible());
    QVERIFY(QApplication::overrideCursor() == nullptr);
    QVERIFY(m.ProgressBar->isHidden());
    QVERIFY2(rig.noMessages(), qPrintable(rig.messages()));
    QTRY_COMPARE_WITH_TIMEOUT(m.StatusText(2), NotConnected, 15000);
    QVERIFY(!m.TesterResponds());
    QVERIFY(!review->isVisible());
    // Download does nothing while the tester is gone.
    m.ReadMesswerteButton->click();
    QVERIFY(!review->isVisible());
    QVERIFY(QApplication::overrideCursor() == nullptr);

    rig.sim.command(QStringLiteral("return"));
    QTRY_VERIFY_WITH_TIMEOUT(rig.answering() && m.ReadMesswerteButton->isEnabled(), 24000);
    m.ReadMesswerteButton->click();
    QVERIFY(review->isVisible());
    QVERIFY(QApplication::overrideCursor() == nullptr);
    QVERIFY(m.ProgressBar->isHidden());
    QCOMPARE(DataRows(review->Lines()), ExpectedRows(stored, interval));
    QVERIFY(review->MesswertMemo->toPlainText().endsWith(QStringLiteral("\nENDE")));
    QVERIFY2(rig.noMessages(), qPrintable(rig.messages()));
}

void TstFaultsDownload::failedSave_data()
{
    QTest::addColumn<bool>("readOnly");
    QTest::newRow("full file system") << false;
    QTest::newRow("write-protected folder") << true;
}

void TstFaultsDownload::failedSave()
{
    QFETCH(bool, readOnly);
    // 500 records give a text of about 18 KB.
    TFaultRig rig({QStringLiteral("--prefill"), QStringLiteral("500")});
    QVERIFY(rig.start());
    TMainForm& m = *rig.m;
    TMesswertForm* review = rig.shell->MesswertForm;
    QTRY_VERIFY_WITH_TIMEOUT(rig.answering() && m.ReadMesswerteButton->isEnabled(), 10000);
    m.ReadMesswerteButton->click();
    QVERIFY(review->isVisible());
    const QStringList lines = review->Lines();
    const QString shownText = review->MesswertMemo->toPlainText();
    QVERIFY(MeasurementFileBytes(lines).size() > 16 * 1024);

    const QString folder = rig.dir.filePath(QStringLiteral("klein"));
    QVERIFY(QDir().mkpath(folder));
    const QString target = QDir(folder).filePath(QStringLiteral("messung.dat"));
    const QByteArray earlier = QByteArrayLiteral(
        "# Testparameter\r\nTESTNAME = alt\r\nDATEN\r\n0\t1.000\t0.000\t0.000\t0.000\t0.000\r\nENDE\r\n");

    TSmallFileSystem tmpfs(folder);
    std::unique_ptr<TFileSizeLimit> limit;
    std::unique_ptr<TRestorePermissions> writable;
    QString how;
    QStringList files{QStringLiteral("messung.dat")};
    if (tmpfs.mounted()) {
        QVERIFY(WriteFile(target, earlier));
        if (readOnly) {
            // Read-only binds root as well.
            QVERIFY(tmpfs.makeReadOnly());
            how = QStringLiteral("tmpfs mounted read-only");
        } else {
            // Leave about 12 KB free: less than the new text needs.
            QVERIFY(WriteFile(QDir(folder).filePath(QStringLiteral("fuellung")), QByteArray(48 * 1024, 'x')));
            files << QStringLiteral("fuellung");
            how = QStringLiteral("tmpfs of 64 KB");
        }
    } else {
        QVERIFY(WriteFile(target, earlier));
        if (readOnly && geteuid() != 0) {
            QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
            writable = std::make_unique<TRestorePermissions>(folder);
            how = QStringLiteral("folder without write permission");
        } else {
            // No mount allowed here and root ignores permissions: the file size limit
            // makes the write fail instead.
            limit = std::make_unique<TFileSizeLimit>(4096);
            QVERIFY(limit->active());
            how = QStringLiteral("file size limit (mount not permitted)");
        }
    }
    qInfo("failing save by: %s", qPrintable(how));
    files.sort();

    rig.dialogs.fileNames << target;
    review->OKButton->click();
    limit.reset();
    writable.reset();

    QCOMPARE(rig.dialogs.reports.size(), 1);
    QVERIFY2(rig.dialogs.reports.first().contains(QStringLiteral("kann nicht")),
             qPrintable(rig.dialogs.reports.first()));
    QVERIFY(rig.dialogs.reports.first().contains(QDir::toNativeSeparators(target)));
    QVERIFY(review->isVisible());
    QCOMPARE(review->Lines(), lines);
    QCOMPARE(review->MesswertMemo->toPlainText(), shownText);
    QVERIFY(!rig.shell->FormEinlesen->isVisible());
    // The earlier file is whole and nothing half-written is left beside it.
    QCOMPARE(ReadAll(target), earlier);
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System), files);
    QVERIFY(rig.dialogs.errors.isEmpty());

    // The text is still there to be saved elsewhere.
    const QString good = QDir(m.DataDir()).filePath(QStringLiteral("zweiter_versuch.dat"));
    rig.dialogs.fileNames << good;
    review->OKButton->click();
    QCOMPARE(rig.dialogs.reports.size(), 1);
    QCOMPARE(ReadAll(good), MeasurementFileBytes(lines));
    QVERIFY(!review->isVisible());
    QVERIFY(rig.shell->FormEinlesen->isVisible());
    QVERIFY(rig.answering());
}

QTEST_MAIN(TstFaultsDownload)
#include "tst_faults_download.moc"
