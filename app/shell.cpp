#include "app/shell.h"
#include "app/orderlyend.h"
#include "archive/archive.h"
#include "archive/archiveform.h"
#include "calibration/kalibform.h"
#include "core/errors.h"
#include "core/settingsfile.h"
#include "core/tables.h"
#include "desktop/desktopattention.h"
#include "evaluation/formeinlesen.h"
#include "files/messwertform.h"
#include "mainwindow/aboutform.h"
#include "mainwindow/mainform.h"
#include "recording/liverecorder.h"
#include "session/session.h"
#include "station/station.h"
#include "widgets/dialogs.h"
#include <QCoreApplication>
#include <QDir>
#include <QSettings>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>

TAppShell::TAppShell(TSerialPort& port, TSleeper& sleeper, TDialogs& dialogs, const QString& workDir, bool threaded)
    : FDialogs(dialogs), FWorkDir(workDir)
{
    FSettings = std::make_unique<TSettingsFile>(QDir(workDir).filePath(QStringLiteral("LT604.ini")));
    FDataDir = QDir(workDir).filePath(QStringLiteral("dat")) + QLatin1Char('/');
    Stations.push_back(std::make_unique<TStation>(1, port, sleeper, FDataDir, threaded));
    TStation& station = *Stations.front();
    Session = &station.Session();
    MainForm = new TMainForm(*Session, dialogs, *FSettings, FDataDir);
    // The folder after the port: the window's first frame shows the port's outcome.
    if (!QDir().mkpath(FDataDir))
        dialogs.report(
            MainForm,
            QStringLiteral("Der Datenordner %1 kann nicht angelegt werden.").arg(QDir::toNativeSeparators(FDataDir)));
    MesswertForm = new TMesswertForm(dialogs, FDataDir);
    KalibForm = new TKalibForm(*Session, dialogs, MainForm);
    FormEinlesen = new TFormEinlesen(FSettings->Settings(), dialogs);
    About_Form = new TAbout_Form(MainForm);
    ConnectGuarded(MesswertForm, &TMesswertForm::Saved, FormEinlesen, dialogs, &TFormEinlesen::ShowFile);
    MainForm->SetWindows(MesswertForm, KalibForm, FormEinlesen, About_Form);
    station.SetLoadQuestion([main = MainForm, kalib = KalibForm] {
        TStation::TLoads loads;
        loads.ElectronicLoad = main->SelectedMode() == ModeElectronicLoad;
        loads.CalibrationLoad = kalib->LoadActive();
        return loads;
    });
    ConnectArchive();
    if (threaded) {
        station.StartRecorder();
        Recorder = station.Recorder();
        ConnectRecorder(station);
        // The desktop hears of every tester's tests: a notice at the end, no sleep meanwhile.
        auto* desktop = new TDesktopAttention(MainForm, FormEinlesen, FSettings->Settings(), dialogs);
        for (const auto& each : Stations)
            desktop->Watch(*each);
        InstallOrderlyEndOnSignals(QCoreApplication::instance());
        // A lost display ends the process past the windows: each load goes off all the same.
        for (const auto& each : Stations)
            AddEmergencyStop(each.get(), [s = each.get()] { s->EndSteps(); });
    }
}

void TAppShell::ConnectRecorder(TStation& station)
{
    TLiveRecorder* recorder = station.Recorder();
    TMainForm* main = MainForm;
    main->SetAgreementNote([&station](const QStringList& lines) { return station.AgreementNote(lines); });
    QObject::connect(recorder, &TLiveRecorder::RecordingFinished, main,
                     [main](const QString& file) { main->RecordingComplete(file); });
    QObject::connect(recorder, &TLiveRecorder::RecordingFailed, main,
                     [main](const QString& message) { main->ShowNote(message); });
    QObject::connect(recorder, &TLiveRecorder::RecordingStarted, main,
                     [main](const QString&, bool) { main->ShowRowsLost(0); });
    QObject::connect(recorder, &TLiveRecorder::RowsLost, main, &TMainForm::ShowRowsLost);
    // The evaluation window follows the recording on request.
    TFormEinlesen* chart = FormEinlesen;
    QObject::connect(recorder, &TLiveRecorder::RecordingStarted, chart,
                     [chart](const QString& file, bool) { chart->RecordingStarted(file); });
    QObject::connect(recorder, &TLiveRecorder::RowRecorded, chart, &TFormEinlesen::RowRecorded);
    QObject::connect(recorder, &TLiveRecorder::RecordingFinished, chart, &TFormEinlesen::RecordingFinished);
    QObject::connect(recorder, &TLiveRecorder::EndReasonKept, chart, &TFormEinlesen::RecordingEndReason);
    QObject::connect(recorder, &TLiveRecorder::RecordingFinished, main,
                     [this](const QString& file) { EnterIntoArchive(file); });
}

TAppShell::~TAppShell()
{
    // Reverse order: the evaluation window stores its geometry before the main window writes
    // its keys. The main window's end ends the session's work (an electronic load switched
    // off, the port closed); the station then joins its threads. The settings file is written
    // last, as a whole.
    for (const auto& each : Stations)
        RemoveEmergencyStop(each.get());
    // An open calibration window ends as "Fertig" does: back to 0 mA.
    if (KalibForm->isVisible())
        KalibForm->reject();
    MainForm->SetWindows(nullptr, nullptr, nullptr, nullptr);
    delete ArchivForm;
    FArchive.reset();
    delete About_Form;
    FormEinlesen->FormDestroy();
    delete FormEinlesen;
    delete KalibForm;
    delete MesswertForm;
    delete MainForm;
    Stations.clear();
    // As a whole or not at all: a full disk keeps the earlier file and says so.
    RunGuarded(nullptr, FDialogs, [this] { FSettings->Save(); });
}

void TAppShell::ConnectArchive()
{
    ArchivForm = new TArchiveForm([this]() -> TArchive& { return Archive(); }, FSettings->Settings(), FDialogs);
    // Every file the program writes or opens goes into the archive.
    TFormEinlesen* chart = FormEinlesen;
    QObject::connect(chart, &TFormEinlesen::FileLoaded, chart, [this](const QString& file) { EnterIntoArchive(file); });
    QObject::connect(MesswertForm, &TMesswertForm::Saved, MesswertForm,
                     [this](const QString& file) { EnterIntoArchive(file); });
    // The archive shows tests in the evaluation window, one or several to compare.
    QObject::connect(ArchivForm, &TArchiveForm::OpenRequested, chart, [this, chart](const QString& file) {
        RunGuarded(ArchivForm, FDialogs, [chart, &file] {
            chart->ClearCompareFiles();
            chart->LoadFile(file);
            chart->show();
            chart->raise();
        });
    });
    QObject::connect(ArchivForm, &TArchiveForm::CompareRequested, chart, [this, chart](const QStringList& files) {
        RunGuarded(ArchivForm, FDialogs, [chart, &files] {
            chart->ClearCompareFiles();
            chart->LoadFile(files.first());
            for (const QString& f : files.mid(1))
                chart->AddCompareFile(f);
            chart->show();
            chart->raise();
        });
    });
    // A button of the main window's tool bar and a shortcut open the archive.
    auto* button = new QToolButton(MainForm->ToolBar);
    button->setIcon(MainForm->style()->standardIcon(QStyle::SP_FileDialogDetailedView));
    button->setIconSize(QSize(32, 32));
    button->setFixedSize(41, 40);
    button->setAutoRaise(true);
    button->setAccessibleName(QStringLiteral("Archiv der Tests..."));
    button->setFocusPolicy(Qt::TabFocus); // in the Tab chain like the window's own buttons
    button->setObjectName(QStringLiteral("ArchivToolButton"));
    MainForm->AddToolShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_A), button);
    MainForm->ToolBar->addWidget(button);
    TArchiveForm* archive = ArchivForm;
    QObject::connect(button, &QToolButton::clicked, archive, [archive] {
        archive->show();
        archive->raise();
        archive->activateWindow();
    });
}

TArchive& TAppShell::Archive()
{
    if (!FArchive) {
        QSettings& ini = FSettings->Settings();
        const QString text = FArchiveConnection.isNull() ? ini.value(QStringLiteral("Archiv/Verbindung")).toString()
                                                         : FArchiveConnection;
        FArchive =
            std::make_unique<TArchive>(TArchiveConnection::Parse(text, FWorkDir), TArchiveForm::ReadThresholds(ini));
    }
    return *FArchive;
}

void TAppShell::EnterIntoArchive(const QString& file)
{
    try {
        Archive().EnterFile(file);
        if (ArchivForm->isVisible())
            ArchivForm->Refresh();
    } catch (const std::exception& e) {
        // Once per failure text: a missing server must not repeat itself on every file.
        const QString text = QString::fromUtf8(e.what());
        if (text != FArchiveFailure)
            MainForm->ShowNote(text);
        FArchiveFailure = text;
    }
}
