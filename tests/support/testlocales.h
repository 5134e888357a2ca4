#pragma once
// The C library's German and English (USA) locales for tests, whatever the machine has
// generated: made once per process with localedef(1) into a folder of the test's own and
// found through LOCPATH. A child process gets them with the environment of Environment().
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

class TTestLocales {
public:
    static const TTestLocales& Get()
    {
        static const TTestLocales locales;
        return locales;
    }
    bool ok() const { return Why.isEmpty(); }
    QString Why;  // empty when both locales are there
    QString Path; // the folder for LOCPATH

    // The environment of a child that runs in `locale` ("de_DE.UTF-8", "en_US.UTF-8").
    QProcessEnvironment Environment(const QString& locale) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("LOCPATH"), Path);
        env.insert(QStringLiteral("LC_ALL"), locale);
        env.insert(QStringLiteral("LANG"), locale);
        return env;
    }

private:
    TTestLocales()
    {
        if (!FDir.isValid()) {
            Why = QStringLiteral("no temporary folder");
            return;
        }
        Path = FDir.path();
        for (const char* name : {"de_DE", "en_US"}) {
            const QString target = QDir(Path).filePath(QLatin1String(name) + QStringLiteral(".UTF-8"));
            QProcess localedef;
            localedef.start(QStringLiteral("localedef"), {QStringLiteral("-i"), QLatin1String(name),
                                                          QStringLiteral("-f"), QStringLiteral("UTF-8"), target});
            // Warnings end localedef with status 1 although the locale is complete.
            localedef.waitForFinished(60000);
            if (!QFileInfo(QDir(target).filePath(QStringLiteral("LC_NUMERIC"))).isFile()) {
                Why = QStringLiteral("localedef could not make %1 (package locales missing?): %2")
                          .arg(QLatin1String(name),
                               QString::fromLocal8Bit(localedef.readAllStandardError()) + localedef.errorString());
                return;
            }
        }
    }
    QTemporaryDir FDir;
};
