// A port the user may not open: a pseudo-terminal with mode 000 opened by an ordinary user
// (a helper that drops root's rights first) gives the German permission message with the
// device and its group, from the port and in the main window's status bar at start-up.
#include <QFileInfo>
#include <QProcess>
#include <QTest>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

class TstPortPermission : public QObject {
    Q_OBJECT
private slots:
    void openAsOrdinaryUser_data();
    void openAsOrdinaryUser();
};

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
