// Who holds a serial device: the process a lock file names (when it still runs), else a
// process with the device among its open files.
#include "device/portholder.h"
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

class TstPortHolder : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void lockFile_data();
    void lockFile();
    void openFiles();

private:
    int FMaster = -1;
    QString FDevice;
};

void TstPortHolder::init()
{
    FMaster = posix_openpt(O_RDWR | O_NOCTTY);
    QVERIFY(FMaster >= 0);
    QVERIFY(grantpt(FMaster) == 0 && unlockpt(FMaster) == 0);
    FDevice = QString::fromLocal8Bit(ptsname(FMaster));
}

void TstPortHolder::cleanup()
{
    if (FMaster >= 0)
        ::close(FMaster);
    FMaster = -1;
}

void TstPortHolder::lockFile_data()
{
    QTest::addColumn<QString>("name"); // of the lock file; %1: the device's path with "_" for "/"
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("living");
    QTest::addColumn<bool>("found");
    QTest::newRow("QSerialPort's name, QLockFile's text")
        << QStringLiteral("LCK..%1") << QByteArray("%pid\nminicom\nhost\n") << true << true;
    QTest::newRow("UUCP name and text") << QStringLiteral("LCK..pts") << QByteArray("      %pid\n") << true << true;
    QTest::newRow("left behind") << QStringLiteral("LCK..%1") << QByteArray("%pid\nlt604\nhost\n") << false << false;
    QTest::newRow("no number") << QStringLiteral("LCK..%1") << QByteArray("frei\n") << true << false;
    QTest::newRow("another device") << QStringLiteral("LCK..ttyUSB7") << QByteArray("%pid\n") << true << false;
}

void TstPortHolder::lockFile()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(bool, living);
    QFETCH(bool, found);
    QProcess sleeper;
    sleeper.start(QStringLiteral("sleep"), {QStringLiteral("30")});
    QVERIFY(sleeper.waitForStarted());
    qint64 pid = sleeper.processId();
    if (!living) {
        sleeper.kill();
        sleeper.waitForFinished();
    }
    QTemporaryDir locks;
    QString whole = FDevice;
    // "pts" stands for the device's own name (the number of the pseudo-terminal).
    const QString fileName = name == QLatin1String("LCK..pts")
                                 ? QStringLiteral("LCK..") + FDevice.section(u'/', -1)
                                 : QString(name).replace(QStringLiteral("%1"), whole.replace(u'/', u'_'));
    QFile lock(locks.filePath(fileName));
    QVERIFY(lock.open(QIODevice::WriteOnly));
    lock.write(content.replace("%pid", QByteArray::number(pid)));
    lock.close();

    const auto holder = FindPortHolder(FDevice, {locks.path()});
    QCOMPARE(holder.has_value(), found);
    if (found) {
        QCOMPARE(holder->Pid, pid);
        QCOMPARE(holder->Program, QStringLiteral("sleep")); // the system's word before the lock file's
    }
    sleeper.kill();
    sleeper.waitForFinished();
}

void TstPortHolder::openFiles()
{
    QTemporaryDir noLocks;
    QVERIFY(!FindPortHolder(FDevice, {noLocks.path()}).has_value());
    // A program that has the device open without a lock file (its standard input here).
    QProcess holder;
    holder.setStandardInputFile(FDevice);
    holder.start(QStringLiteral("sleep"), {QStringLiteral("30")});
    QVERIFY(holder.waitForStarted());
    const auto found = FindPortHolder(FDevice, {noLocks.path()});
    QVERIFY(found.has_value());
    QCOMPARE(found->Pid, holder.processId());
    QCOMPARE(found->Program, QStringLiteral("sleep"));
    // A link to the device leads to the same holder.
    const QString link = noLocks.filePath(QStringLiteral("ttyLT604"));
    QVERIFY(QFile::link(FDevice, link));
    QCOMPARE(FindPortHolder(link, {noLocks.path()})->Pid, holder.processId());
    holder.kill();
    holder.waitForFinished();
}

QTEST_GUILESS_MAIN(TstPortHolder)
#include "tst_portholder.moc"
