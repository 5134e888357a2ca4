// LT604 front end: program entry and command line.
#include "app/orderlyend.h"
#include "app/shell.h"
#include "archive/archive.h"
#include "core/errors.h"
#include "core/safefile.h"
#include "core/settingsfile.h"
#include "desktop/singleinstance.h"
#include "device/qtserialport.h"
#include "evaluation/chartmodel.h"
#include "evaluation/chartwindow.h"
#include "evaluation/xlsxexport.h"
#include "files/csvexport.h"
#include "mainwindow/mainform.h"
#include "report/testreport.h"
#include "widgets/dialogs.h"
#include "widgets/formhelpers.h"
#include "widgets/icons.h"
#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QSettings>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <QTranslator>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <fcntl.h>
#include <future>
#include <memory>
#include <optional>
#include <thread>
#include <unistd.h>
#include <utility>

#ifndef LT604_VERSION
#define LT604_VERSION "1.5"
#endif

namespace {

// The default error report for anything that still leaves an event handler.
class TApplication : public QApplication {
public:
    TApplication(int& argc, char** argv, TDialogs& dialogs) : QApplication(argc, argv), FDialogs(dialogs) {}
    bool notify(QObject* receiver, QEvent* event) override
    {
        try {
            return QApplication::notify(receiver, event);
        } catch (const std::exception& e) {
            FDialogs.report(activeWindow(), QString::fromUtf8(e.what()));
        }
        return false;
    }

private:
    TDialogs& FDialogs;
};

// Dialogs of a run without windows: messages go to stderr, questions are answered "Nein".
class TConsoleDialogs : public TDialogs {
public:
    bool ask(QWidget*, const QString&) override { return false; }
    void error(QWidget*, const QString&, const QString& text) override { PrintError(text); }
    void report(QWidget*, const QString& text) override { PrintError(text); }
    QString openFileName(QWidget*, const QString&, const QString&, const QString&, const QString&) override
    {
        return {};
    }
    QString saveFileName(QWidget*, const QString&, const QString&, const QString&, const QString&) override
    {
        return {};
    }
    static void PrintError(const QString& text) { std::fprintf(stderr, "lt604: %s\n", qPrintable(text)); }
};

// The window run's dialogs. Once a signal asked the program to end, nothing waits for a user:
// messages go to standard error, questions are answered "Nein". At the end (after the main
// loop) messages are held until the end steps are done, and shown then.
class TProgramDialogs : public TDialogs {
public:
    bool ask(QWidget* parent, const QString& text) override
    {
        if (!Unattended())
            return FQt.ask(parent, text);
        TConsoleDialogs::PrintError(text);
        return false;
    }
    void error(QWidget* parent, const QString& caption, const QString& text) override
    {
        if (Unattended())
            TConsoleDialogs::PrintError(text);
        else if (FEnding)
            FHeld << text;
        else
            FQt.error(parent, caption, text);
    }
    void report(QWidget* parent, const QString& text) override
    {
        if (Unattended())
            TConsoleDialogs::PrintError(text);
        else if (FEnding)
            FHeld << text;
        else
            FQt.report(parent, text);
    }
    QString openFileName(QWidget* parent, const QString& title, const QString& dir, const QString& filter,
                         const QString& defaultSuffix) override
    {
        return Unattended() || FEnding ? QString() : FQt.openFileName(parent, title, dir, filter, defaultSuffix);
    }
    QString saveFileName(QWidget* parent, const QString& title, const QString& proposal, const QString& filter,
                         const QString& defaultSuffix) override
    {
        return Unattended() || FEnding ? QString() : FQt.saveFileName(parent, title, proposal, filter, defaultSuffix);
    }
    // The main loop has ended: from here on messages wait for ShowHeld().
    void BeginEnd() { FEnding = true; }
    // After the end steps: what went wrong meanwhile, in a box, or on standard error after a signal.
    void ShowHeld()
    {
        FEnding = false;
        const QStringList held = std::exchange(FHeld, {});
        for (const QString& text : held)
            report(nullptr, text);
    }

private:
    static bool Unattended() { return OrderlyEndRequested(); }
    TQtDialogs FQt;
    bool FEnding = false;
    QStringList FHeld;
};

enum class TRunMode {
    Window,
    ExportPng,
    ExportCsv,
    ExportXlsx,
    ExportPdf,
};

// Fontconfig reads its configuration (some fifty small XML files) and its font caches the
// first time anyone asks for a font: several milliseconds that a picture export would wait
// for. Started on a thread of its own before the application object, that work runs while
// the application loads its platform. Only where nothing changes the environment meanwhile
// (fontconfig reads it, and reading races with a change): the offscreen platform of the
// export changes nothing, while a desktop platform may drop its start-up notification
// variable as it connects (PlatformKeepsEnvironment). Qt brings fontconfig along; where it
// does not, nothing starts.
class TFontConfigWarmUp {
public:
    TFontConfigWarmUp()
    {
        using TInit = int (*)();
        if (auto init = reinterpret_cast<TInit>(dlsym(RTLD_DEFAULT, "FcInit")))
            FThread = std::thread(init);
    }
    ~TFontConfigWarmUp() { Wait(); }
    TFontConfigWarmUp(const TFontConfigWarmUp&) = delete;
    TFontConfigWarmUp& operator=(const TFontConfigWarmUp&) = delete;
    // Before the first font is used: from there on, fontconfig is Qt's alone.
    void Wait()
    {
        if (FThread.joinable())
            FThread.join();
    }

private:
    std::thread FThread;
};

// True where the platform leaves the environment as it is while it connects, so that work
// that reads the environment (fontconfig) may run beside the connection. The
// X11 platform drops the start-up notification variable of a start from the menu (a Wayland
// platform its activation token).
bool PlatformKeepsEnvironment()
{
    return !qEnvironmentVariableIsSet("DESKTOP_STARTUP_ID") && !qEnvironmentVariableIsSet("XDG_ACTIVATION_TOKEN");
}

// Qt's own dialogs, buttons and command-line texts in German like the rest of the program.
void InstallGermanTranslations(QTranslator& qt, QTranslator& base)
{
    const QString dir = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    if (qt.load(QStringLiteral("qt_de"), dir))
        QCoreApplication::installTranslator(&qt);
    if (base.load(QStringLiteral("qtbase_de"), dir))
        QCoreApplication::installTranslator(&base);
}

struct TOptions {
    QCommandLineOption Help{{QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Zeigt diese Hilfe an.")};
    QCommandLineOption Version{{QStringLiteral("v"), QStringLiteral("version")},
                               QStringLiteral("Zeigt die Versionsnummer an.")};
    QCommandLineOption ExportPng{
        QStringLiteral("export-png"),
        QStringLiteral("Zeichnet das Diagramm der Messwertdatei DATEI.dat so, wie das Auswertefenster es speichert, "
                       "in die PNG-Datei AUSGABE und endet; ohne Fenster und ohne Verbindung zum Tester.")};
    QCommandLineOption ExportCsv{
        QStringLiteral("export-csv"),
        QStringLiteral(
            "Schreibt die Messwerte der Datei DATEI.dat als Tabelle (t, U, I, P, C, E) in die "
            "CSV-Datei AUSGABE und endet; ohne Fenster und ohne Verbindung zum Tester. "
            "Voreingestellt ist die deutsche Form: \";\" trennt die Spalten, \",\" ist das Dezimalzeichen.")};
    QCommandLineOption ExportPdf{
        QStringLiteral("export-pdf"),
        QStringLiteral("Schreibt den Testbericht der Messwertdatei DATEI.dat (Diagramm, Testergebnisse, "
                       "Testparameter, Testende, Klasse nach den Schwellen in LT604.ini) als A4-Seite in die "
                       "PDF-Datei AUSGABE und endet; ohne Fenster und ohne Verbindung zum Tester.")};
    QCommandLineOption CsvInternational{
        QStringLiteral("csv-international"),
        QStringLiteral(
            "Mit --export-csv: internationale Form, \",\" trennt die Spalten, \".\" ist das Dezimalzeichen.")};
    QCommandLineOption ExportXlsx{
        QStringLiteral("export-xlsx"),
        QStringLiteral("Schreibt die Messwertdatei DATEI.dat als Excel-Mappe in die Datei AUSGABE (.xlsx) und endet; "
                       "ohne Fenster und ohne Verbindung zum Tester. Tabelle \"Messwerte\": die Spalten der "
                       "CSV-Tabelle als Zahlen, dazu die Uhrzeit, wo die Datei den Teststart kennt; Tabelle "
                       "\"Test\": Testparameter und Testergebnisse.")};
    QCommandLineOption Menu{
        QStringLiteral("menu"),
        QStringLiteral("Arbeitet im Datenordner ~/LT604 (beim ersten Start angelegt): dort liegen LT604.ini und "
                       "der Ordner dat. So startet das Programm aus dem Anwendungsmenü.")};
    QCommandLineOption DataFolder{QStringLiteral("datenordner"),
                                  QStringLiteral("Arbeitet im Ordner ORDNER (bei Bedarf angelegt): dort liegen "
                                                 "LT604.ini und der Ordner dat."),
                                  QStringLiteral("ORDNER")};
    QCommandLineOption Archive{QStringLiteral("archiv"),
                               QStringLiteral("Führt das Archiv der Tests in VERBINDUNG statt wie in LT604.ini "
                                              "eingestellt: \"sqlite:DATEI\" oder eine PostgreSQL-Verbindung wie "
                                              "\"host=server dbname=lt604 user=labor\" (das Passwort steht in "
                                              "~/.pgpass oder PGPASSFILE, nie hier)."),
                               QStringLiteral("VERBINDUNG")};
    QCommandLineOption NewInstance{
        QStringLiteral("neue-instanz"),
        QStringLiteral("Startet ein eigenes Programm, auch wenn LT604 im selben Datenordner schon läuft. Ohne "
                       "diese Option übergibt ein zweiter Start seine Messwertdatei dem laufenden Programm, das sie "
                       "im Auswertefenster öffnet, und endet.")};

    // Qt's own options, which QApplication takes from the command line itself: known here so
    // that they are not refused as unknown, and not shown in the help.
    QList<QCommandLineOption> QtOptions = [] {
        QList<QCommandLineOption> options;
        for (const char* name : {"style", "stylesheet", "platform", "platformpluginpath", "platformtheme", "plugin",
                                 "display", "geometry", "qwindowgeometry", "qwindowtitle", "qwindowicon", "title",
                                 "name", "session", "qmljsdebugger", "fontengine", "dialogs"})
            options << QCommandLineOption(QString::fromLatin1(name), QString(), QStringLiteral("WERT"));
        for (const char* name : {"reverse", "nograb", "dograb", "sync", "widgetcount", "visual"})
            options << QCommandLineOption(QString::fromLatin1(name));
        for (QCommandLineOption& option : options)
            option.setFlags(QCommandLineOption::HiddenFromHelp);
        return options;
    }();

    void AddTo(QCommandLineParser& parser) const
    {
        parser.setApplicationDescription(
            QStringLiteral("LT604 – PC-Programm für den Batterie- und Akkutester.\n"
                           "Ohne Argumente startet das Programm im aktuellen Ordner: LT604.ini und dat liegen dort."));
        parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
        parser.addOptions({Help, Version, ExportPng, ExportCsv, CsvInternational, ExportXlsx, Menu, DataFolder, Archive,
                           NewInstance});
        parser.addOption(ExportPdf);
        parser.addOptions(QtOptions);
        parser.addPositionalArgument(
            QStringLiteral("DATEI.dat"),
            QStringLiteral("Messwertdatei, die nach dem Start im Auswertefenster geöffnet wird."),
            QStringLiteral("[DATEI.dat]"));
        parser.addPositionalArgument(
            QStringLiteral("AUSGABE"),
            QStringLiteral("Nur mit --export-png, --export-csv, --export-xlsx oder --export-pdf: die "
                           "Datei, die geschrieben wird."),
            QStringLiteral("[AUSGABE]"));
    }
};

void PrintError(const QString& text)
{
    TConsoleDialogs::PrintError(text);
}

int UsageError(const QString& text)
{
    PrintError(text);
    std::fprintf(stderr, "Aufruf: lt604 --help zeigt alle Möglichkeiten.\n");
    return 2;
}

// Working directory of a start from the menu or with --datenordner; created when missing.
bool EnterDataFolder(const QString& folder, TDialogs& dialogs)
{
    QString failure;
    if (!QDir().mkpath(folder))
        failure = QStringLiteral("Der Datenordner \"%1\" kann nicht angelegt werden.");
    else if (!QDir::setCurrent(folder))
        failure = QStringLiteral("In den Datenordner \"%1\" kann nicht gewechselt werden.");
    if (failure.isEmpty())
        return true;
    dialogs.report(nullptr, failure.arg(QDir::toNativeSeparators(folder)));
    return false;
}

// libxlsxwriter reports a failure on standard error in English (naming the temporary file)
// before the export's German message says what failed: while the workbook is made, its lines
// go nowhere.
class TQuietStandardError {
public:
    TQuietStandardError()
    {
        std::fflush(stderr);
        FSaved = ::dup(STDERR_FILENO);
        const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (FSaved >= 0 && null >= 0)
            ::dup2(null, STDERR_FILENO);
        if (null >= 0)
            ::close(null);
    }
    ~TQuietStandardError()
    {
        std::fflush(stderr);
        if (FSaved >= 0) {
            ::dup2(FSaved, STDERR_FILENO);
            ::close(FSaved);
        }
    }
    TQuietStandardError(const TQuietStandardError&) = delete;
    TQuietStandardError& operator=(const TQuietStandardError&) = delete;

private:
    int FSaved = -1;
};

int RunXlsxExport(const QCommandLineParser& parser)
{
    const QStringList args = parser.positionalArguments();
    try {
        const TQuietStandardError quiet;
        ExportXlsx(args[0], args[1]);
    } catch (const std::exception& e) {
        PrintError(QString::fromUtf8(e.what()));
        return 1;
    }
    return 0;
}

// A file another start of the program handed over: shown in the evaluation window, which comes
// to the front; without a file the main window does. The reason a file cannot be shown goes
// back to the other start and into a message here, after the answer.
QString OpenHandedFile(TAppShell& shell, TDialogs& dialogs, const QString& file)
{
    shell.BuildWindows();
    QWidget* window = shell.MainForm;
    QString failure;
    if (!file.isEmpty()) {
        try {
            shell.NeedChart(shell.FormEinlesen);
            shell.FormEinlesen->LoadFile(file);
            window = shell.FormEinlesen;
        } catch (const std::exception& e) {
            failure = QString::fromUtf8(e.what());
            QTimer::singleShot(0, shell.MainForm,
                               [main = shell.MainForm, &dialogs, failure] { dialogs.report(main, failure); });
        }
    }
    if (window->isMinimized())
        window->showNormal();
    window->show();
    window->raise();
    window->activateWindow();
    QApplication::alert(window);
    return failure;
}

int RunCsvExport(const QCommandLineParser& parser, const TOptions& options)
{
    const QStringList args = parser.positionalArguments();
    try {
        ExportCsv(args[0], args[1],
                  parser.isSet(options.CsvInternational) ? TCsvStyle::International : TCsvStyle::German);
    } catch (const std::exception& e) {
        PrintError(QString::fromUtf8(e.what()));
        return 1;
    }
    return 0;
}

// An export draws without a display, whatever the session offers: the offscreen platform is
// loaded straight from its folder and no other plugin is searched for (the files are written
// without Qt's image plugins, and loading them all would cost more than the drawing).
void UseOffscreenPlatformOnly()
{
    const QString platformPlugins = QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/platforms");
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_QPA_PLATFORM_PLUGIN_PATH", platformPlugins.toLocal8Bit());
    QCoreApplication::setLibraryPaths({});
}

// Never over the measurement file (args[0]) itself, and never in place of a device or a pipe:
// false, with the reason on standard error, for an output (args[1]) that would be.
bool WriteTargetAllowed(const QStringList& args)
{
    try {
        CheckWriteTarget(args[1], args[0]);
    } catch (const std::exception& e) {
        PrintError(QString::fromUtf8(e.what()));
        return false;
    }
    return true;
}

// The export is written and synced (or the failure reported): nothing is left that the end
// of the application, its windows and the libraries would still have to do, and a script
// calling the export many times over would wait for it every time.
[[noreturn]] void EndExport(int rc)
{
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(rc);
}

// True for a command line that asks for nothing but a picture export of one file: read
// from argv as the application object would read it.
QStringList ArgumentsOf(int argc, char** argv)
{
    QStringList arguments;
    arguments.reserve(argc);
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]); // as QCoreApplication::arguments() has them
    return arguments;
}

bool IsPngExport(int argc, char** argv, QCommandLineParser& parser, const TOptions& options)
{
    return parser.parse(ArgumentsOf(argc, argv)) && !parser.isSet(options.Help) && !parser.isSet(options.Version) &&
           parser.isSet(options.ExportPng) && !parser.isSet(options.ExportCsv) && !parser.isSet(options.ExportXlsx) &&
           !parser.isSet(options.ExportPdf) && parser.positionalArguments().size() == 2;
}

// A start of the window that the command line reader below takes without a word: it needs no
// application object of its own (which would cost the start most of a millisecond).
bool IsPlainWindowStart(const QCommandLineParser& parser, const TOptions& options)
{
    return !parser.isSet(options.Help) && !parser.isSet(options.Version) && !parser.isSet(options.ExportPng) &&
           !parser.isSet(options.ExportCsv) && !parser.isSet(options.ExportXlsx) && !parser.isSet(options.ExportPdf) &&
           !parser.isSet(options.CsvInternational) && parser.positionalArguments().size() <= 1;
}

int RunPngExport(int argc, char** argv, const QCommandLineParser& parser)
{
    const QStringList args = parser.positionalArguments();
    if (!WriteTargetAllowed(args))
        return 1;
    // The measurement file is read on a thread of its own while the application and its
    // fonts start up; it needs neither.
    auto measurement = std::async(std::launch::async, [file = args[0]] { return ReadChartFile(file); });
    UseOffscreenPlatformOnly();
    // From here on nothing changes the environment, which fontconfig reads as it starts.
    TFontConfigWarmUp fonts;
    QApplication app(argc, argv);
    fonts.Wait();
    int rc = 0;
    try {
        // The evaluation window's picture of the file, at the size the window opens with.
        Charts().ExportChartPng(args[0], std::move(measurement), args[1]);
    } catch (const std::exception& e) {
        PrintError(QString::fromUtf8(e.what()));
        rc = 1;
    }
    EndExport(rc);
}

// The test report of one file as a PDF page, drawn without a display. The grades follow the
// thresholds of LT604.ini in the working folder (read only; the file is never written here).
int RunPdfExport(int argc, char** argv, const QCommandLineParser& parser)
{
    const QStringList args = parser.positionalArguments();
    if (!WriteTargetAllowed(args))
        return 1;
    UseOffscreenPlatformOnly();
    // From here on nothing changes the environment. The file (and the grade thresholds) are
    // read on a thread of their own while the application and its fonts start up; the
    // reading needs neither.
    auto report = std::async(std::launch::async, [file = args[0]] {
        TSettingsFile ini(QDir::current().filePath(QStringLiteral("LT604.ini")));
        return Charts().ReadTestReport(file, ReadGradeThresholds(ini.Settings()));
    });
    TFontConfigWarmUp fonts;
    QApplication app(argc, argv);
    fonts.Wait();
    int rc = 0;
    try {
        Charts().WriteTestReport({report.get()}, args[1]); // throws what the reading threw
    } catch (const std::exception& e) {
        PrintError(QString::fromUtf8(e.what()));
        rc = 1;
    }
    EndExport(rc);
}

} // namespace

int main(int argc, char** argv)
{
    QTranslator qtTranslator, baseTranslator;
    QCommandLineParser parser;
    TOptions options;
    // A picture export, as scripts call it many times over, goes straight to its work: the
    // first, display-less application object below would only read the same command line.
    // Anything else (help, wrong use, other modes) takes the usual way from the start.
    options.AddTo(parser);
    if (IsPngExport(argc, argv, parser, options)) {
        QCoreApplication::setApplicationName(QStringLiteral("LT604"));
        QCoreApplication::setApplicationVersion(QStringLiteral(LT604_VERSION));
        std::signal(SIGXFSZ, SIG_IGN);
        return RunPngExport(argc, argv, parser);
    }
    TRunMode mode = TRunMode::Window;
    QString datFile;
    {
        // The command line is read without a GUI, so that help, version, wrong use and the
        // CSV export need no display.
        const QStringList arguments = ArgumentsOf(argc, argv);
        std::optional<QCoreApplication> core;
        if (!parser.parse(arguments) || !IsPlainWindowStart(parser, options))
            core.emplace(argc, argv);
        QCoreApplication::setApplicationName(QStringLiteral("LT604"));
        QCoreApplication::setApplicationVersion(QStringLiteral(LT604_VERSION));
        if (!parser.parse(arguments)) {
            InstallGermanTranslations(qtTranslator, baseTranslator); // the parser's texts in German
            parser.parse(arguments);
            return UsageError(parser.errorText());
        }
        if (parser.isSet(options.Help)) {
            InstallGermanTranslations(qtTranslator, baseTranslator);
            std::fputs(qPrintable(parser.helpText()), stdout);
            return 0;
        }
        if (parser.isSet(options.Version)) {
            std::printf("lt604 %s\n", LT604_VERSION);
            return 0;
        }
        const QStringList args = parser.positionalArguments();
        if (parser.isSet(options.Archive)) {
            try {
                TArchiveConnection::Parse(parser.value(options.Archive), QString());
            } catch (const TUserError& e) {
                return UsageError(QString::fromUtf8(e.what()));
            }
        }
        const int exports = int(parser.isSet(options.ExportPng)) + int(parser.isSet(options.ExportCsv)) +
                            int(parser.isSet(options.ExportXlsx)) + int(parser.isSet(options.ExportPdf));
        if (exports > 0) {
            if (exports > 1)
                return UsageError(
                    QStringLiteral("--export-png, --export-csv, --export-xlsx und --export-pdf gehen nur einzeln."));
            mode = parser.isSet(options.ExportPng)    ? TRunMode::ExportPng
                   : parser.isSet(options.ExportCsv)  ? TRunMode::ExportCsv
                   : parser.isSet(options.ExportXlsx) ? TRunMode::ExportXlsx
                                                      : TRunMode::ExportPdf;
            if (parser.isSet(options.CsvInternational) && mode != TRunMode::ExportCsv && mode != TRunMode::ExportPng)
                return UsageError(QStringLiteral("--csv-international gilt nur zusammen mit --export-csv."));
            if (args.size() != 2)
                return UsageError(QStringLiteral("%1 braucht zwei Argumente: die Messwertdatei und die Ausgabedatei.")
                                      .arg(mode == TRunMode::ExportPng    ? QStringLiteral("--export-png")
                                           : mode == TRunMode::ExportCsv  ? QStringLiteral("--export-csv")
                                           : mode == TRunMode::ExportXlsx ? QStringLiteral("--export-xlsx")
                                                                          : QStringLiteral("--export-pdf")));
            // An export over a file size limit fails with a message instead of being killed.
            std::signal(SIGXFSZ, SIG_IGN);
            if (mode == TRunMode::ExportCsv)
                return RunCsvExport(parser, options);
            if (mode == TRunMode::ExportXlsx)
                return RunXlsxExport(parser);
        } else {
            if (parser.isSet(options.CsvInternational))
                return UsageError(QStringLiteral("--csv-international gilt nur zusammen mit --export-csv."));
            if (args.size() > 1)
                return UsageError(QStringLiteral("Es kann nur eine Messwertdatei geöffnet werden."));
            // Named relative to where the program was started, before a data folder is entered.
            if (!args.isEmpty())
                datFile = QFileInfo(args[0]).absoluteFilePath();
        }
    }

    if (mode == TRunMode::ExportPng)
        return RunPngExport(argc, argv, parser);
    if (mode == TRunMode::ExportPdf)
        return RunPdfExport(argc, argv, parser);

    // Fontconfig's start needs no application: where nothing changes the environment
    // meanwhile, it runs on a thread of its own while the application connects to its display.
    std::optional<TFontConfigWarmUp> fonts;
    if (PlatformKeepsEnvironment())
        fonts.emplace();
    // Qt's raster engine hands a fill of more than about a hundred rows to the global thread
    // pool, which starts a thread per core the first time: for the small fills of the first
    // frame that costs more than it saves. One thread does them until that frame is out.
    QThreadPool::globalInstance()->setMaxThreadCount(1);
    TProgramDialogs dialogs;
    TApplication app(argc, argv, dialogs);
    QApplication::setStyle(new TProgramStyle);
    if (fonts)
        fonts->Wait();
    QApplication::setApplicationName(QStringLiteral("LT604"));
    QApplication::setApplicationVersion(QStringLiteral(LT604_VERSION));
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    InstallGermanTranslations(qtTranslator, baseTranslator);

    if (parser.isSet(options.DataFolder)) {
        if (!EnterDataFolder(QFileInfo(parser.value(options.DataFolder)).absoluteFilePath(), dialogs))
            return 1;
    } else if (parser.isSet(options.Menu)) {
        if (!EnterDataFolder(QDir::home().filePath(QStringLiteral("LT604")), dialogs))
            return 1;
    }

    // One program per data folder: a second start hands its file over and ends.
    std::unique_ptr<TSingleInstance> instance;
    if (!parser.isSet(options.NewInstance)) {
        instance = std::make_unique<TSingleInstance>(TSingleInstance::SocketPath(QDir::currentPath()));
        QString answer;
        switch (instance->Start(datFile, answer)) {
        case TSingleInstance::TOutcome::HandedOver:
            return 0;
        case TSingleInstance::TOutcome::Refused:
            PrintError(answer);
            return 1;
        case TSingleInstance::TOutcome::First:
            break;
        }
    }

    TQtSerialPort port;
    TRealSleeper sleeper;
    int rc = 0;
    {
        // The main windows first; the others follow the first one's first frame.
        TAppShell shell(port, sleeper, dialogs, QDir::currentPath(), true, nullptr,
                        TAppShell::TWindows::AfterFirstPaint);
        if (parser.isSet(options.Archive))
            shell.SetArchiveConnection(parser.value(options.Archive));
        shell.ShowWindows();
        AfterFirstPaint(shell.MainForm,
                        [] { QThreadPool::globalInstance()->setMaxThreadCount(QThread::idealThreadCount()); });
        if (instance)
            instance->SetHandler(
                [&shell, &dialogs](const QString& file) { return OpenHandedFile(shell, dialogs, file); });
        if (!datFile.isEmpty()) {
            RunGuarded(shell.MainForm, dialogs, [&shell, &datFile] {
                shell.BuildWindows();
                if (!shell.FormEinlesen)
                    return; // the reason has been said
                shell.FormEinlesen->LoadFile(datFile);
                shell.FormEinlesen->show();
                shell.FormEinlesen->raise();
            });
        }
        // A signal during the start (a box about the file argument, say) ends the program here.
        if (!OrderlyEndRequested())
            rc = QCoreApplication::exec();
        dialogs.BeginEnd();
        // From here on a later start runs on its own: no hand-over reaches windows that end.
        instance.reset();
    }
    dialogs.ShowHeld();
    return rc;
}
