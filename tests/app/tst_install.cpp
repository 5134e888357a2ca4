// Installation into a temporary prefix: program, simulator, menu entry, file type, icons,
// metainfo, man page and licence, checked with the desktop's own validators.
#include <QImage>
#include <QMimeDatabase>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <QtTest>

namespace {

struct TRun {
    int ExitCode = -1;
    QString Out;
};

TRun Run(const QString& program, const QStringList& args, const QProcessEnvironment& env = {})
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    if (!env.isEmpty())
        process.setProcessEnvironment(env);
    process.start(program, args);
    TRun run;
    if (!process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    run.ExitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2;
    run.Out = QString::fromUtf8(process.readAll());
    return run;
}

// Name of the root element of a well-formed XML text, empty when it is not well-formed; the
// text of the first element named `element` goes into `text`.
QString XmlRoot(const QByteArray& xml, const QString& element = {}, QString* text = nullptr)
{
    QXmlStreamReader reader(xml);
    QString root;
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (root.isEmpty())
            root = reader.name().toString();
        else if (text && text->isEmpty() && reader.name() == element)
            *text = reader.readElementText();
    }
    return reader.hasError() ? QString() : root;
}

QByteArray ReadAll(const QString& name)
{
    QFile file(name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Needed for the check; scripts/deps --dev installs it.
QString Tool(const char* name)
{
    return QStandardPaths::findExecutable(QString::fromLatin1(name));
}

} // namespace

class TestInstall : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void programs();
    void desktopEntry();
    void fileType();
    void icons();
    void metainfo();
    void manPageMatchesHelp_data();
    void manPageMatchesHelp();
    void licence();

private:
    QTemporaryDir FDir;
    QString FPrefix;
    QString Installed(const QString& relative) const { return FPrefix + u'/' + relative; }
};

void TestInstall::initTestCase()
{
    QVERIFY(FDir.isValid());
    FPrefix = FDir.filePath(QStringLiteral("usr"));
    const TRun run = Run(QStringLiteral(LT604_CMAKE), {QStringLiteral("--install"), QStringLiteral(LT604_BUILD_DIR),
                                                       QStringLiteral("--prefix"), FPrefix});
    QVERIFY2(run.ExitCode == 0, qPrintable(run.Out));
}

void TestInstall::programs()
{
    for (const char* name : {"bin/lt604", "bin/lt604-sim"}) {
        const QFileInfo info(Installed(QString::fromLatin1(name)));
        QVERIFY2(info.isFile() && info.isExecutable(), name);
    }
    const TRun version = Run(Installed(QStringLiteral("bin/lt604")), {QStringLiteral("--version")});
    QCOMPARE(version.Out, QStringLiteral("lt604 " LT604_VERSION "\n"));
    const TRun sim = Run(Installed(QStringLiteral("bin/lt604-sim")), {QStringLiteral("--help")});
    QCOMPARE(sim.ExitCode, 0);
}

void TestInstall::desktopEntry()
{
    const QString entry = Installed(QStringLiteral("share/applications/de.quvex.lt604.desktop"));
    const QString validator = Tool("desktop-file-validate");
    QVERIFY2(!validator.isEmpty(), "desktop-file-validate is missing (scripts/deps --dev)");
    const TRun run = Run(validator, {entry});
    QVERIFY2(run.ExitCode == 0 && run.Out.trimmed().isEmpty(), qPrintable(run.Out));

    const QStringList lines = QString::fromUtf8(ReadAll(entry)).split(u'\n');
    // Started from the menu, the installed program opens the double-clicked file and works
    // in its own data folder.
    QVERIFY(lines.contains(QStringLiteral("Exec=%1 --menu %f").arg(Installed(QStringLiteral("bin/lt604")))));
    QVERIFY(lines.contains(QStringLiteral("Icon=lt604")));
    QVERIFY(lines.contains(QStringLiteral("MimeType=application/x-lt604-messwerte;")));
}

void TestInstall::fileType()
{
    const QString share = Installed(QStringLiteral("share"));
    const QString update = Tool("update-mime-database");
    QVERIFY2(!update.isEmpty(), "update-mime-database is missing (shared-mime-info)");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PKGSYSTEM_ENABLE_FSYNC"), QStringLiteral("0"));
    const TRun run = Run(update, {share + QStringLiteral("/mime")}, env);
    QCOMPARE(run.ExitCode, 0);

    // This process has not asked for a MIME type yet, so the database is read with the
    // installed prefix in front.
    qputenv("XDG_DATA_DIRS", (share + QStringLiteral(":/usr/share")).toLocal8Bit());
    const QMimeDatabase mime;
    QCOMPARE(mime.mimeTypeForFile(QStringLiteral(LT604_TEST_DATA "/eval_cc.dat")).name(),
             QStringLiteral("application/x-lt604-messwerte"));
    // A file as written by the program is recognised by its first line, whatever its name.
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("ohne_endung")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(ReadAll(QStringLiteral(LT604_TEST_DATA "/eval_cc.dat")));
    file.close();
    QCOMPARE(mime.mimeTypeForFile(file.fileName(), QMimeDatabase::MatchContent).name(),
             QStringLiteral("application/x-lt604-messwerte"));
    // Other programs' .dat files are not claimed: gnuplot data, random bytes, an empty file.
    QByteArray random;
    quint32 x = 7;
    for (int i = 0; i < 2048; ++i) {
        x = x * 1664525u + 1013904223u;
        random.append(char(x >> 24));
    }
    const QList<QPair<const char*, QByteArray>> foreign = {
        {"gnuplot.dat", "# x y\n0 0.5\n1 0.7\n2 0.9\n"}, {"zufall.dat", random}, {"leer.dat", {}}};
    for (const auto& [name, bytes] : foreign) {
        QFile other(dir.filePath(QLatin1String(name)));
        QVERIFY(other.open(QIODevice::WriteOnly));
        other.write(bytes);
        other.close();
        QVERIFY2(mime.mimeTypeForFile(other.fileName()).name() != QLatin1String("application/x-lt604-messwerte"), name);
    }
}

void TestInstall::icons()
{
    QCOMPARE(XmlRoot(ReadAll(Installed(QStringLiteral("share/icons/hicolor/scalable/apps/lt604.svg")))),
             QStringLiteral("svg"));
    for (int size : {16, 24, 32, 48, 64, 128, 256}) {
        const QImage png(Installed(QStringLiteral("share/icons/hicolor/%1x%1/apps/lt604.png").arg(size)));
        QCOMPARE(png.size(), QSize(size, size));
        QVERIFY(png.hasAlphaChannel());
        // Transparent corner, drawn middle.
        QCOMPARE(qAlpha(png.pixel(0, 0)), 0);
        QCOMPARE(qAlpha(png.pixel(size / 2, size / 2)), 255);
    }
}

void TestInstall::metainfo()
{
    const QString file = Installed(QStringLiteral("share/metainfo/de.quvex.lt604.metainfo.xml"));
    QString launchable;
    QCOMPARE(XmlRoot(ReadAll(file), QStringLiteral("launchable"), &launchable), QStringLiteral("component"));
    QCOMPARE(launchable, QStringLiteral("de.quvex.lt604.desktop"));
    const QString appstream = Tool("appstreamcli");
    if (appstream.isEmpty())
        QSKIP("appstreamcli is not installed: metainfo checked as XML only");
    const TRun run = Run(appstream, {QStringLiteral("validate"), QStringLiteral("--no-net"), file});
    QVERIFY2(run.ExitCode == 0, qPrintable(run.Out));
}

void TestInstall::manPageMatchesHelp_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("program");
    QTest::addColumn<int>("least");
    QTest::newRow("lt604, German") << QStringLiteral("share/man/de/man1/lt604.1.gz") << QStringLiteral("lt604") << 7;
    QTest::newRow("lt604, English") << QStringLiteral("share/man/man1/lt604.1.gz") << QStringLiteral("lt604") << 7;
    QTest::newRow("lt604-sim") << QStringLiteral("share/man/man1/lt604-sim.1.gz") << QStringLiteral("lt604-sim") << 9;
}

// Every option that --help lists is described on each man page.
void TestInstall::manPageMatchesHelp()
{
    QFETCH(QString, page);
    QFETCH(QString, program);
    QFETCH(int, least);
    const TRun text = Run(QStringLiteral("gzip"), {QStringLiteral("-dc"), Installed(page)});
    QCOMPARE(text.ExitCode, 0);
    const QString man = QString(text.Out).remove(QStringLiteral("\\"));
    const TRun help = Run(Installed(QStringLiteral("bin/") + program), {QStringLiteral("--help")});
    QCOMPARE(help.ExitCode, 0);
    QStringList options;
    for (const QRegularExpressionMatch& m : QRegularExpression(QStringLiteral("--[a-z][a-z-]+")).globalMatch(help.Out))
        options << m.captured(0);
    QVERIFY(options.size() >= least);
    for (const QString& option : options)
        QVERIFY2(man.contains(option), qPrintable(option));
    QVERIFY(man.contains(QStringLiteral("lt604 " LT604_VERSION)));
}

void TestInstall::licence()
{
    // The copyright file names the licence and the system's copy of its text; no second copy.
    const QByteArray copyright = ReadAll(Installed(QStringLiteral("share/doc/lt604/copyright")));
    QVERIFY(copyright.contains("License: GPL-3.0-or-later"));
    QVERIFY(copyright.contains("/usr/share/common-licenses/GPL-3"));
    QVERIFY(!QFileInfo::exists(Installed(QStringLiteral("share/doc/lt604/LICENSE"))));
    const TRun changelog =
        Run(QStringLiteral("gzip"), {QStringLiteral("-dc"), Installed(QStringLiteral("share/doc/lt604/changelog.gz"))});
    QCOMPARE(changelog.ExitCode, 0);
    QVERIFY(changelog.Out.startsWith(QStringLiteral("lt604 (" LT604_VERSION ")")));
}

QTEST_GUILESS_MAIN(TestInstall)
#include "tst_install.moc"
