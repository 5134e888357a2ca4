// A port the user may not open: a pseudo-terminal with mode 000 opened by an ordinary user
// (a helper that drops root's rights first) gives the German permission message with the
// device and its group, from the port and in the main window's status bar at start-up. A
// port that is not there, and one that another program holds, say so instead, and only the
// permission gets the advice about groups.
#include <QFileInfo>
#include <QProcess>
#include <QSerialPort>
#include <QTemporaryDir>
#include <QTest>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

class TstPortPermission : public QObject {
    Q_OBJECT
private slots:
    void openAsOrdinaryUser_data();
    void openAsOrdinaryUser();
    void threeReasons_data();
    void threeReasons();
};

namespace {
QStringList RunHelper(const QString& device)
{
    QProcess helper;
    helper.start(QStringLiteral(LT604_PORT_HELPER), {device});
    if (!helper.waitForFinished(60000) || helper.exitStatus() != QProcess::NormalExit || helper.exitCode() != 0) {
        qWarning() << helper.readAllStandardError();
        return {};
    }
    return QString::fromUtf8(helper.readAllStandardOutput()).split(QLatin1Char('\n'));
}

QString OwnName()
{
    QFile comm(QStringLiteral("/proc/self/comm"));
    return comm.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(comm.readAll()).trimmed() : QString();
}
} // namespace

void TstPortPermission::threeReasons_data()
{
    QTest::addColumn<QString>("holding"); // "none", "missing", "program" (a lock file), "exclusive" (TIOCEXCL only)
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("portText"); // %1 device, %2 group, %3 holder's name, %4 its PID
    QTest::addColumn<QString>("statusText");
    QTest::newRow("not there") << QStringLiteral("missing") << 0666 << QStringLiteral("Das Gerät wurde nicht gefunden.")
                               << QString();
    QTest::newRow("used by another program")
        << QStringLiteral("program") << 0666
        << QStringLiteral("Die Schnittstelle %1 wird von einem anderen Programm benutzt (%3, PID %4).")
        << QStringLiteral("%1 ist belegt (%3, PID %4)");
    QTest::newRow("no permission")
        << QStringLiteral("none") << 0000
        << QStringLiteral("Keine Berechtigung für %1: nur Mitglieder der Gruppe \"%2\" dürfen die Schnittstelle "
                          "öffnen (siehe README).")
        << QStringLiteral("Keine Berechtigung für %1 (Gruppe \"%2\")");
    // Held without a lock file by a process of another user: the system does not say whose.
    if (geteuid() == 0)
        QTest::newRow("kept exclusive") << QStringLiteral("exclusive") << 0666
                                        << QStringLiteral(
                                               "Die Schnittstelle %1 wird von einem anderen Programm benutzt.")
                                        << QStringLiteral("%1 ist belegt");
}

void TstPortPermission::threeReasons()
{
    QFETCH(QString, holding);
    QFETCH(int, mode);
    QFETCH(QString, portText);
    QFETCH(QString, statusText);
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    QVERIFY(master >= 0);
    const auto closeMaster = qScopeGuard([master] { ::close(master); });
    QVERIFY(grantpt(master) == 0 && unlockpt(master) == 0);
    QString device = QString::fromLocal8Bit(ptsname(master));
    QVERIFY(::chmod(ptsname(master), mode_t(mode)) == 0);
    const QString group = QFileInfo(device).group();

    QTemporaryDir links;
    QSerialPort holder;
    int exclusive = -1;
    const auto closeExclusive = qScopeGuard([&exclusive] {
        if (exclusive >= 0)
            ::close(exclusive);
    });
    if (holding == QLatin1String("missing")) {
        // An adapter unplugged: its link leads nowhere now.
        device = links.filePath(QStringLiteral("ttyLT604"));
        QVERIFY(QFile::link(links.filePath(QStringLiteral("gone")), device));
    } else if (holding == QLatin1String("program")) {
        holder.setPortName(device);
        QVERIFY2(holder.open(QIODevice::ReadWrite), qPrintable(holder.errorString()));
    } else if (holding == QLatin1String("exclusive")) {
        exclusive = ::open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
        QVERIFY(exclusive >= 0);
        QVERIFY(::ioctl(exclusive, TIOCEXCL) == 0);
    }

    const QStringList lines = RunHelper(device);
    QVERIFY(lines.size() >= 3);
    const QString pid = QString::number(QCoreApplication::applicationPid());
    auto fill = [&](QString text) {
        return text.replace(QStringLiteral("%1"), device)
            .replace(QStringLiteral("%2"), group)
            .replace(QStringLiteral("%3"), OwnName())
            .replace(QStringLiteral("%4"), pid);
    };
    QCOMPARE(lines[0], fill(portText));
    if (statusText.isEmpty()) // nothing to explain: the connection panel says "Nicht verbunden"
        QVERIFY2(!lines[1].contains(device) && !lines[1].startsWith(QLatin1String("Keine")), qPrintable(lines[1]));
    else
        QCOMPARE(lines[1], fill(statusText));
    QCOMPARE(lines[2], QStringLiteral("passt"));
}

void TstPortPermission::openAsOrdinaryUser_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("refused");
    QTest::newRow("mode 000") << 0000 << true;
    QTest::newRow("mode 666") << 0666 << false;
}

void TstPortPermission::openAsOrdinaryUser()
{
    QFETCH(int, mode);
    QFETCH(bool, refused);
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    QVERIFY(master >= 0);
    const auto closeMaster = qScopeGuard([master] { ::close(master); });
    QVERIFY(grantpt(master) == 0 && unlockpt(master) == 0);
    const QString device = QString::fromLocal8Bit(ptsname(master));
    QVERIFY(::chmod(ptsname(master), mode_t(mode)) == 0);
    const QString group = QFileInfo(device).group();
    QVERIFY(!group.isEmpty());

    QProcess helper;
    helper.start(QStringLiteral(LT604_PORT_HELPER), {device});
    QVERIFY(helper.waitForFinished(60000));
    QVERIFY2(helper.exitStatus() == QProcess::NormalExit && helper.exitCode() == 0,
             helper.readAllStandardError().constData());
    const QStringList lines = QString::fromUtf8(helper.readAllStandardOutput()).split(QLatin1Char('\n'));
    QVERIFY(lines.size() >= 3);
    if (refused) {
        // The open error explains; the status bar names device and group in a form that fits.
        QCOMPARE(lines[0], QStringLiteral("Keine Berechtigung für %1: nur Mitglieder der Gruppe \"%2\" dürfen die "
                                          "Schnittstelle öffnen (siehe README).")
                               .arg(device, group));
        QCOMPARE(lines[1], QStringLiteral("Keine Berechtigung für %1 (Gruppe \"%2\")").arg(device, group));
        QCOMPARE(lines[2], QStringLiteral("passt"));
    } else {
        QCOMPARE(lines[0], QStringLiteral("geöffnet"));
        QVERIFY2(!lines[1].startsWith(QLatin1String("Keine Berechtigung")), qPrintable(lines[1]));
    }
}

QTEST_GUILESS_MAIN(TstPortPermission)
#include "tst_portpermission.moc"
