// One program per data folder: the request line, the hand-over between two objects on one
// socket, a socket left behind by a crash, the socket's place and mode, and the program
// itself: a second start hands its file over and ends, --neue-instanz starts a program of
// its own, and an export never hands over.
#include "desktop/singleinstance.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>
#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

const QString Program = QStringLiteral(LT604_PROGRAM_PATH);

// Start() of another start, on a thread of its own while this one answers.
struct TOtherStart {
    TSingleInstance::TOutcome Outcome = TSingleInstance::TOutcome::First;
    QString Answer;
    std::unique_ptr<QThread> Thread;
    void Run(const QString& socket, const QString& file)
    {
        Thread.reset(QThread::create([this, socket, file] {
            TSingleInstance other(socket);
            Outcome = other.Start(file, Answer);
        }));
        Thread->start();
    }
    bool Done() const { return Thread->isFinished(); }
};

} // namespace

class TstSingleInstance : public QObject {
    Q_OBJECT
private slots:
    void requestLine_data();
    void requestLine();
    void refusedLines_data();
    void refusedLines();
    void handsOverToTheRunningOne_data();
    void handsOverToTheRunningOne();
    void requestWaitsForTheHandler();
    void socketLeftBehindIsTakenOver();
    void startWaitsForAnotherStart();
    void socketPlace();
    void program();
};

void TstSingleInstance::requestLine_data()
{
    QTest::addColumn<QString>("file");
    QTest::newRow("plain") << QStringLiteral("/home/labor/LT604/dat/20261216_Akku1.dat");
    QTest::newRow("umlauts, blanks") << QStringLiteral("/home/jürgen/Prüfung März/Zelle 1.dat");
    QTest::newRow("URL characters") << QStringLiteral("/tmp/a%20b#c?d&e;f.dat");
    QTest::newRow("line end in the name") << QStringLiteral("/tmp/zwei\nZeilen.dat");
    QTest::newRow("only come to the front") << QString();
}

void TstSingleInstance::requestLine()
{
    QFETCH(QString, file);
    const QByteArray line = TSingleInstance::RequestLine(file);
    QVERIFY(line.endsWith('\n'));
    QCOMPARE(line.count('\n'), 1);
    QString parsed = QStringLiteral("unchanged");
    QVERIFY(TSingleInstance::ParseRequest(line, parsed));
    QCOMPARE(parsed, file);
}

void TstSingleInstance::refusedLines_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::newRow("a command") << QByteArray("rm -rf /\n");
    QTest::newRow("relative") << QByteArray("file:dat/x.dat\n");
    QTest::newRow("another host") << QByteArray("file://server/share/x.dat\n");
    QTest::newRow("web") << QByteArray("https://example.org/x.dat\n");
    QTest::newRow("query") << QByteArray("file:///tmp/x.dat?y=1\n");
    QTest::newRow("NUL") << QByteArray("file:///tmp/x%00.dat\n");
    QTest::newRow("too long") << QByteArray("file:///" + QByteArray(TSingleInstance::MaxRequestBytes, 'a') + "\n");
}

void TstSingleInstance::refusedLines()
{
    QFETCH(QByteArray, line);
    QString file;
    QVERIFY(!TSingleInstance::ParseRequest(line, file));
}

void TstSingleInstance::handsOverToTheRunningOne_data()
{
    QTest::addColumn<QString>("failure");
    QTest::addColumn<int>("outcome");
    QTest::newRow("opened") << QString() << int(TSingleInstance::TOutcome::HandedOver);
    QTest::newRow("not opened") << QStringLiteral("Die Datei \"/tmp/x.dat\" enthält keine Messwerte.")
                                << int(TSingleInstance::TOutcome::Refused);
}

void TstSingleInstance::handsOverToTheRunningOne()
{
    QFETCH(QString, failure);
    QFETCH(int, outcome);
    QTemporaryDir dir;
    const QString socket = dir.filePath(QStringLiteral("lt604.socket"));
    TSingleInstance running(socket);
    QString answer;
    QCOMPARE(running.Start(QString(), answer), TSingleInstance::TOutcome::First);
    QVERIFY(running.Listening());
    struct stat st = {};
    QVERIFY(::stat(QFile::encodeName(socket).constData(), &st) == 0);
    QVERIFY(S_ISSOCK(st.st_mode));
    QCOMPARE(st.st_mode & 0777, 0600u);
    QStringList handed;
    running.SetHandler([&](const QString& file) {
        handed << file;
        return failure;
    });

    const QString file = QStringLiteral("/tmp/Prüfung März/x.dat");
    TOtherStart other;
    other.Run(socket, file);
    QTRY_VERIFY_WITH_TIMEOUT(other.Done(), 20000);
    QCOMPARE(int(other.Outcome), outcome);
    QCOMPARE(other.Answer, failure);
    QCOMPARE(handed, QStringList{file});
}

void TstSingleInstance::requestWaitsForTheHandler()
{
    // A start that comes while the running program is still building its windows is answered
    // once they exist.
    QTemporaryDir dir;
    const QString socket = dir.filePath(QStringLiteral("lt604.socket"));
    TSingleInstance running(socket);
    QString answer;
    QCOMPARE(running.Start(QString(), answer), TSingleInstance::TOutcome::First);
    TOtherStart other;
    other.Run(socket, QStringLiteral("/tmp/y.dat"));
    QTest::qWait(300); // the request has arrived meanwhile
    QVERIFY(!other.Done());
    QStringList handed;
    running.SetHandler([&](const QString& file) {
        handed << file;
        return QString();
    });
    QTRY_VERIFY_WITH_TIMEOUT(other.Done(), 20000);
    QCOMPARE(other.Outcome, TSingleInstance::TOutcome::HandedOver);
    QCOMPARE(handed, QStringList{QStringLiteral("/tmp/y.dat")});
}

void TstSingleInstance::socketLeftBehindIsTakenOver()
{
    // A program that crashed leaves its socket file; nobody answers there.
    QTemporaryDir dir;
    const QString socket = dir.filePath(QStringLiteral("lt604.socket"));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    QVERIFY(fd >= 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    qstrncpy(address.sun_path, QFile::encodeName(socket).constData(), sizeof address.sun_path);
    QVERIFY(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0);
    ::close(fd);
    QVERIFY(QFileInfo::exists(socket));

    TSingleInstance next(socket);
    QString answer;
    QCOMPARE(next.Start(QStringLiteral("/tmp/z.dat"), answer), TSingleInstance::TOutcome::First);
    QVERIFY(next.Listening());
    QVERIFY(answer.isEmpty());
}

void TstSingleInstance::startWaitsForAnotherStart()
{
    // Another start holds the start lock (it is looking for a program or beginning to
    // listen): this one waits until it lets go, then looks for itself.
    QTemporaryDir dir;
    const QString socket = dir.filePath(QStringLiteral("lt604.socket"));
    const int held = ::open(QFile::encodeName(socket + QStringLiteral(".start")).constData(), O_RDWR | O_CREAT, 0600);
    QVERIFY(held >= 0);
    QCOMPARE(::flock(held, LOCK_EX), 0);
    TOtherStart other;
    other.Run(socket, QStringLiteral("/tmp/a.dat"));
    QTest::qWait(300);
    QVERIFY(!other.Done());
    ::close(held);
    QTRY_VERIFY(other.Done());
    QCOMPARE(other.Outcome, TSingleInstance::TOutcome::First);

    // A lock file that nobody holds (its program ended, however it ended) keeps nobody waiting.
    QVERIFY(QFileInfo::exists(socket + QStringLiteral(".start")));
    QElapsedTimer clock;
    clock.start();
    TSingleInstance next(dir.filePath(QStringLiteral("lt604.socket")));
    QString answer;
    QCOMPARE(next.Start(QString(), answer), TSingleInstance::TOutcome::First);
    QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
}

void TstSingleInstance::socketPlace()
{
    QTemporaryDir runtime, work, other;
    const QByteArray oldRuntime = qgetenv("XDG_RUNTIME_DIR");
    const auto restore = qScopeGuard([&] { qputenv("XDG_RUNTIME_DIR", oldRuntime); });
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    const QString path = TSingleInstance::SocketPath(work.path());
    QCOMPARE(QFileInfo(path).absolutePath(), runtime.path());
    QVERIFY(path.length() < 100); // a Unix socket's name has room for 107 bytes
    // The same folder by another name is the same bench; another folder is another one.
    const QString link = other.filePath(QStringLiteral("link"));
    QVERIFY(QFile::link(work.path(), link));
    QCOMPARE(TSingleInstance::SocketPath(link), path);
    QCOMPARE(TSingleInstance::SocketPath(work.path() + QStringLiteral("/")), path);
    QVERIFY(TSingleInstance::SocketPath(other.path()) != path);

    // A runtime folder others can enter is not used: a private one in the temporary folder is.
    QVERIFY(::chmod(QFile::encodeName(runtime.path()).constData(), 0777) == 0);
    const QString fallback = TSingleInstance::SocketPath(work.path());
    QCOMPARE(QFileInfo(fallback).absolutePath(), QDir::tempPath() + QStringLiteral("/lt604-%1").arg(::getuid()));
    struct stat st = {};
    QVERIFY(::stat(QFile::encodeName(QFileInfo(fallback).absolutePath()).constData(), &st) == 0);
    QCOMPARE(st.st_mode & 0777, 0700u);
    QCOMPARE(st.st_uid, ::getuid());
}

void TstSingleInstance::program()
{
    QTemporaryDir runtime, bench;
    QVERIFY(runtime.isValid() && bench.isValid());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent/lt604-bus"));
    const QStringList folder{QStringLiteral("--datenordner"), bench.path()};
    auto start = [&](QProcess& p, const QStringList& args) {
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::SeparateChannels);
        p.start(Program, folder + args);
        return p.waitForStarted(10000);
    };
    auto end = [](QProcess& p) {
        if (p.state() == QProcess::NotRunning)
            return;
        ::kill(pid_t(p.processId()), SIGTERM);
        if (!p.waitForFinished(20000)) {
            p.kill();
            p.waitForFinished();
        }
    };

    QProcess first;
    QVERIFY(start(first, {}));
    const auto endFirst = qScopeGuard([&] { end(first); });
    const QByteArray oldRuntime = qgetenv("XDG_RUNTIME_DIR");
    const auto restore = qScopeGuard([&] { qputenv("XDG_RUNTIME_DIR", oldRuntime); });
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    const QString socket = TSingleInstance::SocketPath(bench.path());
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(socket), 30000);

    // A measurement file goes to the running program, which opens it (and so enters it into
    // its archive) before the second start ends.
    const QString dat = bench.filePath(QStringLiteral("Übergabe.dat"));
    QVERIFY(QFile::copy(QStringLiteral(LT604_TEST_DATA "/eval_cc.dat"), dat));
    QProcess second;
    QVERIFY(start(second, {dat}));
    QVERIFY(second.waitForFinished(30000));
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);
    QVERIFY(first.state() == QProcess::Running);
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("check"));
        db.setDatabaseName(bench.filePath(QStringLiteral("archiv.sqlite")));
        QVERIFY(db.open());
        QSqlQuery q(db);
        QVERIFY(q.exec(QStringLiteral("SELECT path FROM tests")));
        QStringList paths;
        while (q.next())
            paths << q.value(0).toString();
        QVERIFY2(paths.contains(dat), qPrintable(paths.join(u',')));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("check"));

    // A file the running program cannot open: the second start says why, as the running one
    // does in its window.
    const QString notDat = bench.filePath(QStringLiteral("keine.dat"));
    {
        QFile f(notDat);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("Das ist keine Messwertdatei.\n");
    }
    QProcess refused;
    QVERIFY(start(refused, {notDat}));
    QVERIFY(refused.waitForFinished(30000));
    QCOMPARE(refused.exitCode(), 1);
    const QString why = QString::fromUtf8(refused.readAllStandardError());
    QVERIFY2(why.contains(QStringLiteral("keine.dat")), qPrintable(why));
    QProcess device;
    QVERIFY(start(device, {QStringLiteral("/dev/zero")}));
    QVERIFY(device.waitForFinished(30000));
    QCOMPARE(device.exitCode(), 1);

    // --neue-instanz: a program of its own, which does not take the socket either: a start
    // after it still reaches the first program.
    QProcess own;
    QVERIFY(start(own, {QStringLiteral("--neue-instanz")}));
    const auto endOwn = qScopeGuard([&] { end(own); });
    QTest::qWait(500);
    QProcess third;
    QVERIFY(start(third, {}));
    QVERIFY(third.waitForFinished(30000));
    QCOMPARE(third.exitCode(), 0);
    QCOMPARE(own.state(), QProcess::Running);
    QCOMPARE(first.state(), QProcess::Running);

    // The exports never hand over: they write their file while the program runs.
    const QString csv = bench.filePath(QStringLiteral("x.csv"));
    QProcess exporter;
    QVERIFY(start(exporter, {QStringLiteral("--export-csv"), dat, csv}));
    QVERIFY(exporter.waitForFinished(30000));
    QCOMPARE(exporter.exitCode(), 0);
    QVERIFY(QFileInfo(csv).size() > 0);

    // Its socket goes with the program.
    end(first);
    QVERIFY(!QFileInfo::exists(socket));
}

QTEST_GUILESS_MAIN(TstSingleInstance)
#include "tst_singleinstance.moc"
