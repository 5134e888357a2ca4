// "Download" and "Messwertanzeige" with the in-memory port: the exchange on the wire, the
// progress wait, the review window's gate, and saving (also when saving fails).
#include "app/shell.h"
#include "device/downloadtext.h"
#include "evaluation/formeinlesen.h"
#include "files/messwertform.h"
#include "mainwindow/mainform.h"
#include "session/session.h"
#include "tests/support/einlesen.h"
#include "tests/support/fakedialogs.h"
#include "tests/support/fakeport.h"
#include "tests/support/tmpfs.h"
#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QtTest>
#include <atomic>
#include <csignal>
#include <memory>
#include <sys/resource.h>

// Clicks the main window's download button and the review window's save button, with port, sleeps
// and dialogs replaced by recording fakes. Answer() builds the reply bytes and TRig::answer()
// hands them to the port for "$d*". The click then turns them into the text of the review window.
// A click on OKButton takes the next queued name from dialogs.fileNames, writes the file and opens
// FormEinlesen on it. Replies, file names and yes/no answers must therefore be queued before the
// click that uses them. A test builds its own TRig, so recordings and the working folder start out
// fresh.
Q_DECLARE_METATYPE(TWriteStep)

namespace {

// Kept as UTF-8 bytes because of the umlaut; the tests convert it with QString::fromUtf8 before
// they look for it in a report.
const char* const NoSpace = "Auf dem Datenträger ist kein Speicherplatz mehr frei.";

// Layout: count in two bytes, low byte first, interval in one byte, then four bytes per record,
// voltage before current, both low byte first. Answer(3, 10, 3) gives 3 + 12 = 15 bytes, beginning
// 03 00 0A B0 04 F4 01 (1200 and 500). The announced count and the number of records sent are
// separate arguments, and only the low 16 bits of count go out.
QByteArray Answer(uint32_t count, uint8_t interval, uint32_t records, uint16_t u0 = 1200, uint16_t i = 500)
{
    QByteArray bytes;
    bytes += char(count & 0xFF);
    bytes += char((count >> 8) & 0xFF);
    bytes += char(interval);
    for (uint32_t r = 0; r < records; ++r) {
        // The voltage falls by 1 from record to record and starts again after 200, so the default
        // runs from 1200 down to 1001. Neighbouring rows differ, and 20000 records do not drive
        // the value below zero, where uint16_t would wrap.
        const uint16_t u = uint16_t(u0 - r % 200);
        bytes += char(u & 0xFF);
        bytes += char(u >> 8);
        bytes += char(i & 0xFF);
        bytes += char(i >> 8);
    }
    return bytes;
}

// A file that cannot be opened yields a marker text, not an empty array, so a missing file cannot
// pass for an empty one in a comparison.
QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArrayLiteral("<unreadable>");
    return f.readAll();
}

// The program's windows on fake port, sleeps and dialogs, in a private working folder.
struct TRig {
    // Members are destroyed in reverse order. The shell is built on the port, sleeper, dialogs and
    // folder, so it has to stay declared after them in order to go first.
    QTemporaryDir dir;
    TFakeSerialPort port;
    TFakeSleeper sleeper;
    TFakeDialogs dialogs;
    std::unique_ptr<TAppShell> shell;
    // Both pointers are taken from the shell in the constructor; TRig does not own the windows.
    TMainForm* main = nullptr;
    TMesswertForm* review = nullptr;

    TRig()
    {
        shell = std::make_unique<TAppShell>(port, sleeper, dialogs, dir.path());
        main = shell->MainForm;
        review = shell->MesswertForm;
        // Polling by timer would mix its own traffic into the recorded events and reads. A test
        // that needs a poll calls PollTick itself.
        main->Session().StopTimers();
        // The tester holds this block; the editor reads it (NiMH, 4 cells: 4800 mV nominal).
        TParameterBlock block;
        block.Batterietyp = 2;
        block.Zellen = 4;
        block.Testmodus = 1;
        block.Strom = 1000;
        block.MaxLeistung = 20;
        block.Kapazitaet = 200;
        block.Entladespannung = 4000;
        block.setName(QStringLiteral("Akku1"));
        // The block is captured by value because the responder outlives this constructor. Commands
        // other than "$r*" get an empty reply, so without a call to answer() a download meets a
        // silent tester.
        port.responder = [block](const QByteArray& written) {
            return written == QByteArrayLiteral("$r*") ? block.encode() : QByteArray();
        };
        main->ReadParameters();
        // Q_ASSERT compiles to nothing in builds without debug checks, so ReadParameters() has to
        // stay a statement of its own above it. The download button does nothing unless the tester
        // counts as responding.
        Q_ASSERT(main->TesterResponds() && main->Nennspannung() == 4800);
        // Drops what reading the parameters recorded, so that the lists a test compares begin with
        // its own download.
        port.forget();
        sleeper.sleeps.clear();
    }
    // Replaces the whole responder: from here on "$r*" is no longer answered. The parameters read
    // in the constructor stay in the main window.
    void answer(const QByteArray& bytes)
    {
        port.responder = [bytes](const QByteArray& written) {
            return written == QByteArrayLiteral("$d*") ? bytes : QByteArray();
        };
    }
    // Cleaned so that it can be compared as text with QFileInfo::absolutePath().
    QString dataDir() const { return QDir::cleanPath(main->DataDir()); }
};

} // namespace

class TestDownloadWindow : public QObject {
    Q_OBJECT
private slots:
    void reviewWindowLayout();
    void exchangeOnTheWire();
    void progressWait_data();
    void progressWait();
    void noAnswer();
    void countAboveTheStore();
    void gates_data();
    void gates();
    void failedExchangeRestoresTheCursor();
    void saveWritesCrLfAndOpensTheEvaluation();
    void proposalStaysInTheDataFolder_data();
    void proposalStaysInTheDataFolder();
    void failedSaveKeepsWindowAndEarlierFile_data();
    void failedSaveKeepsWindowAndEarlierFile();
    void cancelledDialogWritesNothing();
    void savedNameAlwaysEndsInDat_data();
    void savedNameAlwaysEndsInDat();
    void addedSuffixAsksBeforeReplacing();
    void saveOnAFullDisk_data();
    void saveOnAFullDisk();
    void failureAtEachStepKeepsTheText_data();
    void failureAtEachStepKeepsTheText();
    void cancelAndCloseBoxHide();
    void agreementNoteFollowsTheOpenWindow();
};

void TestDownloadWindow::reviewWindowLayout()
{
    TRig rig;
    TMesswertForm* w = rig.review;
    QVERIFY(w->isWindow());
    QVERIFY(!w->isVisible());
    QCOMPARE(w->windowTitle(), QStringLiteral("Messwertanzeige"));
    QCOMPARE(w->size(), QSize(473, 545));
    QCOMPARE(w->minimumSize(), w->maximumSize());
    QCOMPARE(w->MesswertMemo->geometry(), QRect(0, 0, 470, 482));
    QVERIFY(w->MesswertMemo->isReadOnly());
    QCOMPARE(w->OKButton->geometry(), QRect(312, 488, 115, 48));
    QCOMPARE(w->OKButton->text(), QStringLiteral("Speichern"));
    QCOMPARE(w->CancelButton->geometry(), QRect(48, 488, 115, 48));
    QCOMPARE(w->CancelButton->text(), QStringLiteral("Abbruch"));
    // The buttons' icons come once the program is idle, before the window first opens (taking
    // them then made the opening after a download stall the window for some ten milliseconds).
    QCoreApplication::processEvents();
    QVERIFY(!w->OKButton->icon().isNull());
    QVERIFY(!w->CancelButton->icon().isNull());
    QVERIFY(!w->isVisible());
    QVERIFY(w->FTestName.isEmpty());
    QCOMPARE(w->FSaveDialogFolder, rig.main->DataDir());
}

void TestDownloadWindow::exchangeOnTheWire()
{
    TRig rig;
    rig.answer(Answer(3, 10, 3));
    rig.main->ReadMesswerteButtonClick();

    // The port is cleared before the command goes out; the other way round, clearing could throw
    // away the start of the reply.
    QCOMPARE(rig.port.events, (QList<QByteArray>{QByteArrayLiteral("CLEAR"), QByteArrayLiteral("$d*")}));
    // Three reads: 2 bytes of count, 1 byte of interval, then 3 records of 4 bytes in one piece.
    QCOMPARE(rig.port.readRequests, (QList<int>{2, 1, 12}));
    QCOMPARE(rig.sleeper.sleeps, QList<int>{1000});
    QVERIFY(rig.review->isVisible());
    QCOMPARE(rig.review->FTestName, QStringLiteral("Akku1"));

    TDownloadHeader header;
    header.Block = rig.main->Block();
    header.Nennspannung = 4800;
    header.TestName = QStringLiteral("Akku1");
    TRecordStore store = ZeroedRecordStore();
    // mid(3) skips count and interval, since the store takes record bytes only.
    FillRecordStore(store, Answer(3, 10, 3).mid(3));
    // The expected text comes from the same builder the window's text is checked against, so this
    // comparison proves the right inputs were passed. The literal lines further down pin the
    // content itself.
    const QStringList expected = BuildDownloadText(header, 3, 10, store);
    QCOMPARE(rig.review->Lines(), expected);
    QCOMPARE(rig.review->MesswertMemo->toPlainText(), expected.join(QLatin1Char('\n')));
    QVERIFY(expected.contains(QStringLiteral("TESTNAME = Akku1")));
    QVERIFY(expected.contains(QStringLiteral("NOMINALSPANNUNG = 4.800V")));
    // Third record: time 3 * 10 = 30, voltage 1200 - 2 = 1198 mV, power 1.198 * 0.5 = 0.599. Half
    // an ampere over 30 s is 0.00417 Ah, shown as 0.004, and the energy of about 0.004996 Wh
    // rounds to 0.005.
    QVERIFY(expected.contains(QStringLiteral("30\t1.198\t0.500\t0.599\t0.004\t0.005")));
    QVERIFY(rig.main->ProgressBar->isHidden());
    // A null override cursor shows that the wait cursor was taken back as often as it was set.
    QCOMPARE(QApplication::overrideCursor(), nullptr);
}

// After the first sleep of 1000 comes one sleep of 100 per full hundred records. 99 records give
// none and the bar stays at 0; 250 give two, with the bar at 0, then 50, then 100 at the end.
void TestDownloadWindow::progressWait_data()
{
    QTest::addColumn<int>("records");
    QTest::addColumn<QList<int>>("sleeps");
    QTest::addColumn<QList<int>>("barAtSleep"); // the bar's position as each sleep begins
    QTest::addColumn<int>("finalPosition");
    QTest::newRow("99") << 99 << QList<int>{1000} << QList<int>{0} << 0;
    QTest::newRow("100") << 100 << QList<int>{1000, 100} << QList<int>{0, 0} << 100;
    QTest::newRow("250") << 250 << QList<int>{1000, 100, 100} << QList<int>{0, 0, 50} << 100;
}

void TestDownloadWindow::progressWait()
{
    QFETCH(int, records);
    QFETCH(QList<int>, sleeps);
    QFETCH(QList<int>, barAtSleep);
    QFETCH(int, finalPosition);
    TRig rig;
    // The first position expected is 0, so the stale 77 has to be reset before the first sleep and
    // not just by the first step of progress.
    rig.main->ProgressBar->setValue(77); // left over from an earlier download
    rig.answer(Answer(uint32_t(records), 5, uint32_t(records)));
    QList<int> seen;
    bool barShown = true, busy = true;
    int readsBeforeLastSleep = -1;
    // Runs inside each sleep, the one moment a test can look at the window in mid-download. The
    // flags are combined with &&, so a single sleep without bar or wait cursor makes them false
    // for good.
    rig.sleeper.hook = [&](int) {
        seen << rig.main->ProgressBar->value();
        barShown = barShown && !rig.main->ProgressBar->isHidden();
        busy = busy && QApplication::overrideCursor() && QApplication::overrideCursor()->shape() == Qt::WaitCursor;
        // Overwritten on each call, so the value from the last sleep remains.
        readsBeforeLastSleep = int(rig.port.readRequests.size());
    };
    rig.main->ReadMesswerteButtonClick();

    QCOMPARE(rig.sleeper.sleeps, sleeps);
    QCOMPARE(seen, barAtSleep);
    QVERIFY(barShown);
    QVERIFY(busy);
    QCOMPARE(rig.main->ProgressBar->value(), finalPosition);
    QVERIFY(rig.main->ProgressBar->isHidden());
    // One single read for all records, after the whole wait.
    QCOMPARE(rig.port.readRequests, (QList<int>{2, 1, 4 * records}));
    // With one sleep, that sleep comes before any read, hence 0. With more, count and interval
    // have been read by the last sleep, hence 2, and the record read has not begun.
    QCOMPARE(readsBeforeLastSleep, sleeps.size() == 1 ? 0 : 2);
    QCOMPARE(QApplication::overrideCursor(), nullptr);
    // The 15 fixed lines are 12 ahead of DATEN, DATEN itself, the start row at time 0 and ENDE;
    // each record adds one row.
    QCOMPARE(rig.review->Lines().size(), 15 + records);
}

// The tester counts as responding from the set-up but sends nothing for "$d*". Count and interval
// are still asked for, a third read is left out because there are no records, and the window opens
// with the start point alone.
void TestDownloadWindow::noAnswer()
{
    TRig rig;
    rig.main->ReadMesswerteButtonClick();
    QCOMPARE(rig.port.readRequests, (QList<int>{2, 1}));
    QCOMPARE(rig.sleeper.sleeps, QList<int>{1000});
    QVERIFY(rig.review->isVisible());
    const QStringList lines = rig.review->Lines();
    QCOMPARE(lines.first(), QStringLiteral("# Testparameter"));
    QCOMPARE(lines.mid(lines.size() - 3),
             (QStringList{QStringLiteral("DATEN"), QStringLiteral("0\t0.000\t0.000\t0.000\t0.000\t0.000"),
                          QStringLiteral("ENDE")}));
}

// Announces 20000 records where the store takes 16384, to see that the read is capped, the wait is
// not, and the text says it was cut.
void TestDownloadWindow::countAboveTheStore()
{
    TRig rig;
    rig.answer(Answer(20000, 1, 20000));
    rig.main->ReadMesswerteButtonClick();
    // The read asks for no more than the store holds.
    QCOMPARE(rig.port.readRequests, (QList<int>{2, 1, 4 * 16384}));
    // The tester pauses for the 20000 it announced before it sends anything: that is waited out.
    QCOMPARE(rig.sleeper.sleeps.size(), 1 + 200);
    const QStringList lines = rig.review->Lines();
    QVERIFY(lines.contains(TruncationComment(20000)));
    // Taking off DATEN and ENDE leaves 16384 record rows and the start row.
    QCOMPARE(lines.size() - lines.indexOf(QStringLiteral("DATEN")) - 2, 16385);
    // With an interval of 1 the time equals the record number, so the row just before ENDE must be
    // at 16384.
    QVERIFY(lines.at(lines.size() - 2).startsWith(QStringLiteral("16384\t")));
}

// Each row closes one gate and leaves the other open, so a blocked download can be put down to
// that gate.
void TestDownloadWindow::gates_data()
{
    QTest::addColumn<bool>("responds");
    QTest::addColumn<bool>("reviewShowing");
    QTest::newRow("review window showing") << true << true;
    QTest::newRow("tester not answering") << false << false;
}

void TestDownloadWindow::gates()
{
    QFETCH(bool, responds);
    QFETCH(bool, reviewShowing);
    TRig rig;
    rig.answer(Answer(250, 5, 250));
    // Text and name are planted first, so the checks at the end can tell an untouched window from
    // one that was filled again.
    rig.review->SetMeasurementText({QStringLiteral("earlier text")}, QStringLiteral("earlier"));
    if (reviewShowing)
        rig.review->show();
    // Silence is noticed only by a poll: the responder is emptied, one PollTick runs, and its
    // traffic is forgotten. The good answer is then put back, so a download that slipped past the
    // gate would succeed and be seen.
    if (!responds) {
        rig.port.responder = [](const QByteArray&) { return QByteArray(); };
        rig.main->Session().PollTick(); // the tester falls silent
        rig.port.forget();
        rig.sleeper.sleeps.clear();
        rig.answer(Answer(250, 5, 250));
    }
    rig.main->ProgressBar->hide();
    bool cursorTouched = false;
    // Any sleep at all sets this flag; the cursor is checked separately below.
    rig.sleeper.hook = [&](int) { cursorTouched = true; };
    rig.main->ReadMesswerteButtonClick();

    QVERIFY(rig.port.events.isEmpty());
    QVERIFY(rig.port.readRequests.isEmpty());
    QVERIFY(rig.sleeper.sleeps.isEmpty());
    QVERIFY(!cursorTouched);
    QCOMPARE(QApplication::overrideCursor(), nullptr);
    QVERIFY(rig.main->ProgressBar->isHidden());
    QCOMPARE(rig.review->isVisible(), reviewShowing);
    QCOMPARE(rig.review->Lines(), QStringList{QStringLiteral("earlier text")});
    QCOMPARE(rig.review->MesswertMemo->toPlainText(), QStringLiteral("earlier text"));
    QCOMPARE(rig.review->FTestName, QStringLiteral("earlier"));
}

// A read failure in mid-download must leave no wait cursor, no progress bar and no review window,
// and must not bar the next attempt.
void TestDownloadWindow::failedExchangeRestoresTheCursor()
{
    TRig rig;
    rig.answer(Answer(250, 5, 250));
    rig.port.failRead = true;
    rig.main->ReadMesswerteButtonClick(); // no message, no exception
    QCOMPARE(QApplication::overrideCursor(), nullptr);
    QVERIFY(!rig.review->isVisible());
    QVERIFY(rig.main->ProgressBar->isHidden());
    QVERIFY(rig.dialogs.reports.isEmpty());

    // The next download works as usual.
    rig.port.failRead = false;
    rig.main->ReadMesswerteButtonClick();
    QVERIFY(rig.review->isVisible());
    QCOMPARE(QApplication::overrideCursor(), nullptr);
}

void TestDownloadWindow::saveWritesCrLfAndOpensTheEvaluation()
{
    TRig rig;
    rig.main->TestNameEdit->setText(QStringLiteral("Zelle Ä"));
    rig.answer(Answer(120, 10, 120));
    rig.main->ReadMesswerteButtonClick();
    QVERIFY(rig.review->isVisible());

    const QString target = QDir(rig.main->DataDir()).filePath(QStringLiteral("gespeichert.dat"));
    // An earlier, longer file of that name is replaced as a whole.
    {
        QFile old(target);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write(QByteArray(200000, 'x'));
    }
    rig.dialogs.fileNames << target;
    rig.review->OKButton->click();

    QVERIFY2(rig.dialogs.reports.isEmpty(), qPrintable(rig.dialogs.reports.join(QLatin1Char('\n'))));
    const QString proposal =
        QDir(rig.main->DataDir()).filePath(ProposedDatFileName(QDate::currentDate(), QStringLiteral("Zelle Ä")));
    QCOMPARE(rig.dialogs.fileRequests, QStringList{QStringLiteral("save|Messwerte in Datei sichern|") + proposal});

    const QByteArray bytes = ReadAll(target);
    QCOMPARE(bytes, MeasurementFileBytes(rig.review->Lines()));
    QVERIFY(bytes.startsWith("# Testparameter\r\nTESTNAME = Zelle \xC3\x84\r\n"));
    QVERIFY(bytes.endsWith("\r\nENDE\r\n"));
    QCOMPARE(bytes.count('\n'), bytes.count("\r\n"));
    QCOMPARE(int(bytes.count("\r\n")), int(rig.review->Lines().size()));

    QVERIFY(!rig.review->isVisible());
    QVERIFY(rig.shell->FormEinlesen->isVisible());
    QCOMPARE(Einlesen(rig.shell->FormEinlesen)->param().Testname, QStringLiteral("Zelle Ä"));
    // The folder holds the file and nothing left over from writing it.
    QCOMPARE(QDir(rig.main->DataDir()).entryList(QDir::Files | QDir::Hidden),
             QStringList{QStringLiteral("gespeichert.dat")});
}

// Names that would leave the data folder, or break the file name, if they were pasted into the
// path as typed.
void TestDownloadWindow::proposalStaysInTheDataFolder_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("parent folder") << QStringLiteral("../../x");
    QTest::newRow("absolute") << QStringLiteral("/etc/passwd");
    QTest::newRow("dot dot") << QStringLiteral("..");
    QTest::newRow("backslashes") << QStringLiteral("..\\..\\x");
    QTest::newRow("line break") << QStringLiteral("a\nb");
}

void TestDownloadWindow::proposalStaysInTheDataFolder()
{
    QFETCH(QString, name);
    TRig rig;
    rig.main->TestNameEdit->setText(name);
    rig.main->ReadMesswerteButtonClick();
    // The test name itself is passed on unchanged; only the file name proposed from it is made
    // fit.
    QCOMPARE(rig.review->FTestName, name);
    rig.dialogs.fileNames << QString(); // cancel
    rig.review->OKButton->click();
    QCOMPARE(rig.dialogs.fileRequests.size(), 1);
    // Takes everything from the third field on, so a '|' inside the path would not cut it short.
    const QString proposal = rig.dialogs.fileRequests.first().section(QLatin1Char('|'), 2);
    const QFileInfo info(proposal);
    QCOMPARE(info.absolutePath(), rig.dataDir());
    QVERIFY(info.fileName().startsWith(QDate::currentDate().toString(QStringLiteral("yyyyMMdd_"))));
    // A path that cleanPath() leaves as it is has no ".." step and no doubled separator.
    QCOMPARE(QDir::cleanPath(proposal), proposal);
}

// One save cannot create its file at all, the other breaks off part way with an earlier file in
// place.
void TestDownloadWindow::failedSaveKeepsWindowAndEarlierFile_data()
{
    QTest::addColumn<bool>("parentIsAFile");
    QTest::newRow("folder is a regular file") << true;
    QTest::newRow("file size limit, earlier file") << false;
}

void TestDownloadWindow::failedSaveKeepsWindowAndEarlierFile()
{
    QFETCH(bool, parentIsAFile);
    TRig rig;
    // 1000 rows come to well over 30 KB, so the text is sure to run into the limit of 4096 bytes
    // set below.
    rig.answer(Answer(1000, 10, 1000));
    rig.main->ReadMesswerteButtonClick();
    const QStringList lines = rig.review->Lines();
    const QString shownText = rig.review->MesswertMemo->toPlainText();

    const QString data = rig.main->DataDir();
    const QByteArray earlier =
        QByteArrayLiteral("# Testparameter\r\nDATEN\r\n0\t1.000\t0.000\t0.000\t0.000\t0.000\r\nENDE\r\n");
    QString target;
    if (parentIsAFile) {
        // Fails even for root: the "folder" is a regular file.
        QFile blocker(QDir(data).filePath(QStringLiteral("kein_ordner")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        target = QDir(data).filePath(QStringLiteral("kein_ordner/messung.dat"));
    } else {
        target = QDir(data).filePath(QStringLiteral("messung.dat"));
        QFile old(target);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write(earlier);
    }

    rig.dialogs.fileNames << target;
    if (parentIsAFile) {
        rig.review->OKButton->click();
    } else {
        // The file size limit also holds for root: writing the new text breaks off.
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit saved{};
        QCOMPARE(getrlimit(RLIMIT_FSIZE, &saved), 0);
        rlimit small = saved;
        // Only the soft limit is lowered. With the hard limit unchanged, an ordinary user may
        // raise it again afterwards.
        small.rlim_cur = 4096;
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
        rig.review->OKButton->click();
        // The limit belongs to the whole process, so it is put back straight after the click,
        // before the second save needs it.
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &saved), 0);
        std::signal(SIGXFSZ, oldHandler);
    }

    QCOMPARE(rig.dialogs.reports.size(), 1);
    QVERIFY2(rig.dialogs.reports.first().contains(QStringLiteral("kann nicht")),
             qPrintable(rig.dialogs.reports.first()));
    QVERIFY(rig.dialogs.reports.first().contains(QDir::toNativeSeparators(target)));
    QVERIFY(rig.review->isVisible());
    QCOMPARE(rig.review->Lines(), lines);
    QCOMPARE(rig.review->MesswertMemo->toPlainText(), shownText);
    QVERIFY(!rig.shell->FormEinlesen->isVisible());
    if (!parentIsAFile) {
        // The earlier file is complete and alone in the folder, so the broken-off text went
        // elsewhere first and was cleared away.
        QCOMPARE(ReadAll(target), earlier);
        QCOMPARE(QDir(data).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("messung.dat")});
    }

    // A second try to a good place succeeds with the text kept.
    const QString good = QDir(data).filePath(QStringLiteral("zweiter_versuch.dat"));
    rig.dialogs.fileNames << good;
    rig.review->OKButton->click();
    QCOMPARE(ReadAll(good), MeasurementFileBytes(lines));
    QVERIFY(!rig.review->isVisible());
}

// An empty name from the dialog stands for cancel. That closes the review window without a report,
// unlike a failed save or a "Nein", which keep it open.
void TestDownloadWindow::cancelledDialogWritesNothing()
{
    TRig rig;
    rig.main->ReadMesswerteButtonClick();
    rig.dialogs.fileNames << QString();
    rig.review->OKButton->click();
    QCOMPARE(rig.dialogs.fileRequests.size(), 1);
    QVERIFY(!rig.review->isVisible());
    QVERIFY(!rig.shell->FormEinlesen->isVisible());
    QVERIFY(QDir(rig.main->DataDir()).entryList(QDir::Files | QDir::Hidden).isEmpty());
    QVERIFY(rig.dialogs.reports.isEmpty());
}

void TestDownloadWindow::cancelAndCloseBoxHide()
{
    TRig rig;
    rig.answer(Answer(3, 10, 3));
    rig.main->ReadMesswerteButtonClick();
    QVERIFY(rig.review->isVisible());
    const QStringList lines = rig.review->Lines();
    rig.review->CancelButton->click();
    QVERIFY(!rig.review->isVisible());
    // Hiding does not empty the window; the text stays until the next download replaces it.
    QCOMPARE(rig.review->Lines(), lines);
    QVERIFY(rig.dialogs.fileRequests.isEmpty());

    // Shown by the next download; the close box hides it and it stays usable.
    rig.main->ReadMesswerteButtonClick();
    QVERIFY(rig.review->isVisible());
    // QPointer turns null once the object is deleted. The shell goes on using this one window, so
    // closing may only hide it.
    QPointer<TMesswertForm> alive(rig.review);
    QVERIFY(rig.review->close());
    QVERIFY(alive);
    QVERIFY(!rig.review->isVisible());
    QCOMPARE(rig.review->Lines(), lines);
    rig.main->ReadMesswerteButtonClick();
    QVERIFY(rig.review->isVisible());
}

// The suffix is added unless the name already ends in it, whatever the case: "messung.2" becomes
// "messung.2.dat", while "messung.DAT" stays. A dot in the name does not count as having a suffix.
void TestDownloadWindow::savedNameAlwaysEndsInDat_data()
{
    QTest::addColumn<QString>("testName");
    QTest::addColumn<QString>("typed"); // what the save dialog returns; empty: the proposal as it is
    QTest::addColumn<QString>("saved");
    const QString today = QDate::currentDate().toString(QStringLiteral("yyyyMMdd"));
    QTest::newRow("test name with a dot") << "Akku.1"
                                          << "" << today + "_Akku.1.dat";
    QTest::newRow("plain test name") << "Akku1"
                                     << "" << today + "_Akku1.dat";
    QTest::newRow("typed with a dot") << "Akku1"
                                      << "messung.2"
                                      << "messung.2.dat";
    QTest::newRow("typed with the suffix") << "Akku1"
                                           << "messung.DAT"
                                           << "messung.DAT";
}

void TestDownloadWindow::savedNameAlwaysEndsInDat()
{
    QFETCH(QString, testName);
    QFETCH(QString, typed);
    QFETCH(QString, saved);
    TRig rig;
    rig.main->TestNameEdit->setText(testName);
    rig.answer(Answer(3, 10, 3));
    rig.main->ReadMesswerteButtonClick();
    const QDir data(rig.main->DataDir());
    const QString proposed =
        data.filePath(QDate::currentDate().toString(QStringLiteral("yyyyMMdd_")) + testName + QStringLiteral(".dat"));
    // An empty entry in the table stands for accepting the proposal; it is not passed on, as an
    // empty name would mean cancel.
    rig.dialogs.fileNames << (typed.isEmpty() ? proposed : data.filePath(typed));
    rig.review->OKButton->click();

    QCOMPARE(rig.dialogs.fileRequests.value(0).section(QLatin1Char('|'), 2), proposed);
    QVERIFY2(rig.dialogs.reports.isEmpty(), qPrintable(rig.dialogs.reports.join(QLatin1Char('\n'))));
    QCOMPARE(data.entryList(QDir::Files | QDir::Hidden), QStringList{saved});
    QCOMPARE(ReadAll(data.filePath(saved)), MeasurementFileBytes(rig.review->Lines()));
    // No file of the final name exists yet, so completing the name raises no question.
    QVERIFY(rig.dialogs.questions.isEmpty());
    QVERIFY(!rig.review->isVisible());
    QVERIFY(rig.shell->FormEinlesen->isVisible());
}

// The dialog hands back "messung.2" but "messung.2.dat" is what gets written. A question asked by
// the dialog could only concern the first name, so the program has to ask about the second.
void TestDownloadWindow::addedSuffixAsksBeforeReplacing()
{
    TRig rig;
    rig.answer(Answer(3, 10, 3));
    rig.main->ReadMesswerteButtonClick();
    const QDir data(rig.main->DataDir());
    const QString full = data.filePath(QStringLiteral("messung.2.dat"));
    const QByteArray earlier = QByteArrayLiteral("# Testparameter\r\nDATEN\r\nENDE\r\n");
    {
        QFile old(full);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write(earlier);
    }
    // "Nein": nothing written, the window stays with its text.
    rig.dialogs.fileNames << data.filePath(QStringLiteral("messung.2"));
    rig.dialogs.answers << false;
    rig.review->OKButton->click();
    QCOMPARE(rig.dialogs.questions.size(), 1);
    QVERIFY(rig.dialogs.questions.first().contains(QDir::toNativeSeparators(full)));
    QCOMPARE(ReadAll(full), earlier);
    QVERIFY(rig.review->isVisible());
    QVERIFY(!rig.shell->FormEinlesen->isVisible());
    // "Ja": replaced.
    rig.dialogs.fileNames << data.filePath(QStringLiteral("messung.2"));
    rig.dialogs.answers << true;
    rig.review->OKButton->click();
    // The list keeps growing, so 2 means one more question for the second click.
    QCOMPARE(rig.dialogs.questions.size(), 2);
    QCOMPARE(ReadAll(full), MeasurementFileBytes(rig.review->Lines()));
    QVERIFY(!rig.review->isVisible());
    QCOMPARE(data.entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("messung.2.dat")});
}

void TestDownloadWindow::saveOnAFullDisk_data()
{
    QTest::addColumn<int>("freeKb");
    QTest::addColumn<int>("records");
    QTest::addColumn<int>("sizeKb"); // about, of the file
    // Nine rows, so that each file size meets each amount of free space, from nothing fitting to
    // all but the largest.
    for (const int freeKb : {0, 4, 20})
        for (const auto& [records, sizeKb] : {std::pair{50, 2}, std::pair{360, 12}, std::pair{3340, 120}})
            QTest::addRow("%d KB free, %d KB file", freeKb, sizeKb) << freeKb << records << sizeKb;
}

void TestDownloadWindow::saveOnAFullDisk()
{
    QFETCH(int, freeKb);
    QFETCH(int, records);
    QFETCH(int, sizeKb);
    TTmpfs disk(256);
    // Where the small file system cannot be mounted the test is skipped with the reason, not
    // failed.
    if (!disk.mounted)
        QSKIP(qPrintable(disk.why));
    TRig rig;
    rig.answer(Answer(uint32_t(records), 10, uint32_t(records)));
    rig.main->ReadMesswerteButtonClick();
    const QStringList lines = rig.review->Lines();
    const QString shownText = rig.review->MesswertMemo->toPlainText();
    const qint64 size = MeasurementFileBytes(lines).size();
    // Ties the record counts in the table to the sizes in the row names, within 1 KB, so a change
    // of the text format shows up here.
    QVERIFY2(qAbs(size - sizeKb * 1024) < 1024, qPrintable(QString::number(size)));

    const QString target = disk.filePath(QStringLiteral("messung.dat"));
    const QByteArray earlier =
        QByteArrayLiteral("# Testparameter\r\nDATEN\r\n0\t1.000\t0.000\t0.000\t0.000\t0.000\r\nENDE\r\n");
    {
        QFile old(target);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write(earlier);
    }
    // Filled up only after the earlier file is written, so freeKb is what remains beside it.
    QVERIFY(disk.leaveFree(freeKb));
    rig.dialogs.fileNames << target;
    rig.review->OKButton->click();

    // Checked whether or not the save worked: the filler and the one data file, and no partial
    // copy using up space.
    QCOMPARE(QDir(disk.path()).entryList(QDir::Files | QDir::Hidden),
             (QStringList{QStringLiteral("fuellung"), QStringLiteral("messung.dat")}));
    // Space is used in blocks of 4096 bytes, so the size is rounded up first: about 2 KB takes
    // 4096 and just fits into 4 KB. The earlier file's own space is not counted, because it has to
    // survive until the new text is complete.
    const bool fits = (size + 4095) / 4096 * 4096 <= freeKb * 1024;
    if (fits) {
        QVERIFY2(rig.dialogs.reports.isEmpty(), qPrintable(rig.dialogs.reports.join(QLatin1Char('\n'))));
        QCOMPARE(ReadAll(target), MeasurementFileBytes(lines));
        QVERIFY(!rig.review->isVisible());
        return;
    }
    QCOMPARE(rig.dialogs.reports.size(), 1);
    const QString message = rig.dialogs.reports.first();
    QVERIFY2(message.contains(QString::fromUtf8(NoSpace)), qPrintable(message));
    QVERIFY(message.contains(QDir::toNativeSeparators(target)));
    QCOMPARE(ReadAll(target), earlier);
    QVERIFY(rig.review->isVisible());
    QCOMPARE(rig.review->Lines(), lines);
    QCOMPARE(rig.review->MesswertMemo->toPlainText(), shownText);
    QVERIFY(!rig.shell->FormEinlesen->isVisible());
}

void TestDownloadWindow::failureAtEachStepKeepsTheText_data()
{
    // QTest stores column values by metatype, hence the Q_DECLARE_METATYPE at the top.
    QTest::addColumn<TWriteStep>("step");
    QTest::addColumn<int>("errorNumber");
    QTest::addColumn<QString>("reason");
    QTest::newRow("open") << TWriteStep::Open << int(EROFS) << "schreibgeschützt";
    QTest::newRow("write") << TWriteStep::Write << int(ENOSPC) << QString::fromUtf8(NoSpace);
    QTest::newRow("flush") << TWriteStep::Flush << int(ENOSPC) << QString::fromUtf8(NoSpace);
    QTest::newRow("file sync") << TWriteStep::SyncFile << int(EFBIG) << "Die Datei ist zu groß.";
    QTest::newRow("commit") << TWriteStep::Commit << int(EIO) << "Ein-/Ausgabefehler";
    QTest::newRow("folder sync") << TWriteStep::SyncFolder << int(EIO) << "Ein-/Ausgabefehler";
}

void TestDownloadWindow::failureAtEachStepKeepsTheText()
{
    QFETCH(TWriteStep, step);
    QFETCH(int, errorNumber);
    QFETCH(QString, reason);
    TRig rig;
    rig.answer(Answer(360, 10, 360));
    rig.main->ReadMesswerteButtonClick();
    const QStringList lines = rig.review->Lines();
    const QString shownText = rig.review->MesswertMemo->toPlainText();
    const QString target = QDir(rig.main->DataDir()).filePath(QStringLiteral("messung.dat"));
    const QByteArray earlier = QByteArrayLiteral("# Testparameter\r\nDATEN\r\nENDE\r\n");
    {
        QFile old(target);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write(earlier);
    }
    // Returns the row's error number at the chosen step and 0, for no fault, at the others. It
    // holds references to this test's locals, so it must not be called after the test returns; it
    // is removed further down.
    rig.review->SetWriteFaultHook([&](TWriteStep s) { return s == step ? errorNumber : 0; });
    rig.dialogs.fileNames << target;
    rig.review->OKButton->click();

    // A failed folder sync counts as a failed save too: it is reported and the review window
    // stays, although the new file is already in place.
    QCOMPARE(rig.dialogs.reports.size(), 1);
    QVERIFY2(rig.dialogs.reports.first().contains(reason), qPrintable(rig.dialogs.reports.first()));
    QVERIFY(rig.dialogs.reports.first().contains(QDir::toNativeSeparators(target)));
    QVERIFY(rig.review->isVisible());
    QCOMPARE(rig.review->Lines(), lines);
    QCOMPARE(rig.review->MesswertMemo->toPlainText(), shownText);
    QVERIFY(!rig.shell->FormEinlesen->isVisible());
    QCOMPARE(QDir(rig.main->DataDir()).entryList(QDir::Files | QDir::Hidden),
             QStringList{QStringLiteral("messung.dat")});
    // Up to the rename the earlier file is untouched; a failed folder sync comes after it.
    QCOMPARE(ReadAll(target), step == TWriteStep::SyncFolder ? MeasurementFileBytes(lines) : earlier);

    // Once the fault is gone, the same text saves.
    rig.review->SetWriteFaultHook({});
    rig.dialogs.fileNames << target;
    rig.review->OKButton->click();
    // Still the one report from the first try, so the second save added none.
    QCOMPARE(rig.dialogs.reports.size(), 1);
    QCOMPARE(ReadAll(target), MeasurementFileBytes(lines));
    QVERIFY(!rig.review->isVisible());
}

// The check of the recording against the download reads and compares a whole file: the review
// window opens without waiting for it, and the note follows. A newer download's note is not
// replaced by an older one that comes later.
void TestDownloadWindow::agreementNoteFollowsTheOpenWindow()
{
    TRig rig;
    QSemaphore go[2];
    std::atomic<int> asked{0}, done{0}, onQtsPool{0};
    rig.main->SetAgreementCheck([&](const QStringList& lines) -> std::function<QString()> {
        QSemaphore* gate = &go[asked++];
        const auto rows = lines.size();
        return [gate, rows, &done, &onQtsPool] {
            // Never on Qt's own pool, where the painting's fills wait for a free thread.
            onQtsPool += QThreadPool::globalInstance()->contains(QThread::currentThread()) ? 1 : 0;
            gate->acquire();
            ++done;
            return QStringLiteral("geprüft: %1 Zeilen").arg(rows);
        };
    });
    rig.answer(Answer(3, 10, 3));
    rig.main->ReadMesswerteButtonClick();
    QVERIFY(rig.review->isVisible()); // while the check still waits
    QVERIFY(rig.review->AbgleichLabel->text().isEmpty());
    const auto firstRows = rig.review->Lines().size();

    rig.review->hide();
    rig.answer(Answer(5, 10, 5));
    rig.main->ReadMesswerteButtonClick();
    QVERIFY(rig.review->isVisible());
    const auto secondRows = rig.review->Lines().size();
    QVERIFY(secondRows != firstRows);
    const QString second = QStringLiteral("geprüft: %1 Zeilen").arg(secondRows);
    go[1].release();
    QTRY_COMPARE(rig.review->AbgleichLabel->text(), second);
    QVERIFY(rig.review->AbgleichLabel->isVisible());
    go[0].release(); // the first download's check ends last
    QTRY_COMPARE(done.load(), 2);
    QTest::qWait(50);
    QCOMPARE(rig.review->AbgleichLabel->text(), second);
    QCOMPARE(onQtsPool.load(), 0);
}

// Creates the application object the windows need before the tests run. The moc file is included
// below because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestDownloadWindow)
#include "tst_downloadwindow.moc"
