#include "app/shell.h"
#include "app/orderlyend.h"
#include "archive/archive.h"
#include "archive/archiveform.h"
#include "calibration/kalibform.h"
#include "core/errors.h"
#include "core/settingsfile.h"
#include "core/tables.h"
#include "desktop/desktopattention.h"
#include "device/qtserialport.h"
#include "evaluation/chartwindow.h"
#include "files/messwertform.h"
#include "mainwindow/aboutform.h"
#include "mainwindow/mainform.h"
#include "mainwindow/stationsform.h"
#include "recording/liverecorder.h"
#include "session/session.h"
#include "station/station.h"
#include "station/stationsmodel.h"
#include "widgets/dialogs.h"
#include "widgets/formhelpers.h"
#include "widgets/icons.h"
#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QSettings>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <algorithm>
#include <stdexcept>
#include <utility>

namespace {
// The further testers of the bench (the first is always there): "2,3" in section "Tester".
const QString TesterListKey = QStringLiteral("Tester/Liste");

QList<int> ReadTesterList(QSettings& ini)
{
    QList<int> numbers;
    // Typed by hand without quotes, "2,3" reads as a list.
    const QVariant value = ini.value(TesterListKey);
    const QString text =
        value.typeId() == QMetaType::QStringList ? value.toStringList().join(QLatin1Char(',')) : value.toString();
    for (const QString& part : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        bool ok = false;
        const int n = part.trimmed().toInt(&ok);
        if (ok && n >= 2 && n <= 99 && !numbers.contains(n))
            numbers << n;
    }
    return numbers;
}
} // namespace

TAppShell::TAppShell(TSerialPort& port, TSleeper& sleeper, TDialogs& dialogs, const QString& workDir, bool threaded,
                     std::function<TLink()> makeLink, TWindows windows, TChartWindowMaker newChartWindow)
    : FDialogs(dialogs), FWorkDir(workDir), FThreaded(threaded), FMakeLink(std::move(makeLink)),
      FNewChartWindow(std::move(newChartWindow))
{
    if (!FNewChartWindow)
        FNewChartWindow = [](QSettings& ini, TDialogs& d) { return Charts().NewChartWindow(ini, d); };
    if (!FMakeLink)
        FMakeLink = [] {
            TLink link;
            link.Port = std::make_unique<TQtSerialPort>();
            link.Sleeper = std::make_unique<TRealSleeper>();
            return link;
        };
    FSettings = std::make_unique<TSettingsFile>(QDir(workDir).filePath(QStringLiteral("LT604.ini")));
    FDataDir = QDir(workDir).filePath(QStringLiteral("dat")) + QLatin1Char('/');
    StationsModel = new TStationsModel;
    if (threaded)
        FDesktop = std::make_unique<TDesktopAttention>(
            [this](const QString& tester) -> QWidget* {
                for (const auto& place : Places)
                    if (TesterName(place->Station->Number()) == tester)
                        return place->MainForm;
                return nullptr;
            },
            [this](const QString& file) -> TChartWindow* {
                // The recording lies in its tester's folder.
                const QString folder = QDir::cleanPath(QFileInfo(file).absolutePath());
                BuildWindows();
                for (const auto& place : Places)
                    if (QDir::cleanPath(QDir(place->Station->RecordingFolder()).absolutePath()) == folder)
                        return place->FormEinlesen;
                return Places.empty() ? nullptr : Places.front()->FormEinlesen;
            },
            FSettings->Settings(), dialogs);
    const QList<int> further = ReadTesterList(FSettings->Settings());
    TPlace& first = BuildPlace(1, port, sleeper, {}, !further.isEmpty());
    Session = &first.Station->Session();
    MainForm = first.MainForm;
    Recorder = first.Recorder;
    AddToolButtons(MainForm);
    for (int number : further) {
        TLink link = FMakeLink();
        TSerialPort& p = *link.Port;
        TSleeper& s = *link.Sleeper;
        AddToolButtons(BuildPlace(number, p, s, std::move(link), true).MainForm);
    }
    UpdateBenchLook();
    if (threaded)
        InstallOrderlyEndOnSignals(QCoreApplication::instance());
    if (windows == TWindows::AtOnce)
        BuildWindows();
    else
        AfterFirstPaint(MainForm, [this] { BuildWindows(); });
}

void TAppShell::BuildWindows()
{
    if (FWindowsBuilt)
        return;
    FWindowsBuilt = true;
    // The desktop's buses with the other windows, past the first frame.
    if (FDesktop)
        FDesktop->ConnectBuses();
    for (const auto& place : Places)
        BuildPlaceWindows(*place);
    TPlace& first = *Places.front();
    MesswertForm = first.MesswertForm;
    KalibForm = first.KalibForm;
    FormEinlesen = first.FormEinlesen;
    About_Form = first.About_Form;
    StationsForm = new TStationsForm(*StationsModel, FDialogs);
    QObject::connect(StationsForm, &TStationsForm::ShowRequested, StationsForm,
                     [this](int number) { ShowTester(number); });
    QObject::connect(StationsForm, &TStationsForm::AddRequested, StationsForm, [this](const QString& portName) {
        RunGuarded(StationsForm, FDialogs, [this, &portName] { ShowTester(AddTester(portName).Station->Number()); });
    });
    QObject::connect(StationsForm, &TStationsForm::RemoveRequested, StationsForm, [this](int number) {
        RunGuarded(StationsForm, FDialogs, [this, number] { RemoveTester(number); });
    });
    QSettings& ini = FSettings->Settings();
    if (ini.contains(QStringLiteral("Tester/Width")))
        StationsForm->setGeometry(
            ini.value(QStringLiteral("Tester/Left")).toInt(), ini.value(QStringLiteral("Tester/Top")).toInt(),
            ini.value(QStringLiteral("Tester/Width")).toInt(), ini.value(QStringLiteral("Tester/Height")).toInt());
}

TAppShell::TPlace& TAppShell::BuildPlace(int number, TSerialPort& port, TSleeper& sleeper, TLink own, bool tagged)
{
    auto owned = std::make_unique<TPlace>();
    TPlace& place = *owned;
    place.Own = std::move(own);
    place.Station = std::make_unique<TStation>(number, port, sleeper, FDataDir, FThreaded);
    TStation* station = place.Station.get();
    TTesterSession& session = station->Session();
    const QString portKey = station->SettingsKey(QStringLiteral("COM/Port"));
    // The model first: the window's start-up reports the port's outcome to both.
    StationsModel->AddStation(number, session, FSettings->Settings().value(portKey).toString());
    place.MainForm = new TMainForm(session, FDialogs, *FSettings, FDataDir,
                                   [station](const QString& key) { return station->SettingsKey(key); });
    TMainForm* main = place.MainForm;
    // The folder after the port: the window's first frame shows the port's outcome.
    if (number == 1 && !QDir().mkpath(FDataDir))
        FDialogs.report(
            main,
            QStringLiteral("Der Datenordner %1 kann nicht angelegt werden.").arg(QDir::toNativeSeparators(FDataDir)));
    // The main window asks for the others whenever it needs one before they are there.
    main->SetWindowsNeeded([this] { BuildWindows(); });
    // A calibration window not built yet has never been open: its load is off.
    station->SetLoadQuestion([main, &place] {
        TStation::TLoads loads;
        loads.ElectronicLoad = main->SelectedMode() == ModeElectronicLoad;
        loads.CalibrationLoad = place.KalibForm && place.KalibForm->LoadActive();
        return loads;
    });
    // A port chosen with "Connect" is the tester's new name in the titles and the files.
    QObject::connect(&session, &TTesterSession::Connected, main, [this] { UpdateBenchLook(); });
    Places.push_back(std::move(owned));
    if (FThreaded) {
        if (tagged)
            station->SetNameTag(FSettings->Settings().value(portKey).toString());
        station->StartRecorder();
        place.Recorder = station->Recorder();
        ConnectRecorder(place);
        // The desktop hears of every tester's tests: a notice at the end, no sleep meanwhile.
        if (FDesktop)
            FDesktop->Watch(*station);
        // A lost display ends the process past the windows: each load goes off all the same.
        AddEmergencyStop(station, [station] { station->EndSteps(); });
    }
    return place;
}

void TAppShell::BuildPlaceWindows(TPlace& place)
{
    if (place.MesswertForm)
        return;
    TMainForm* main = place.MainForm;
    TTesterSession& session = place.Station->Session();
    place.MesswertForm = new TMesswertForm(FDialogs, FDataDir);
    place.KalibForm = new TKalibForm(session, FDialogs, main);
    try {
        place.FormEinlesen = FNewChartWindow(FSettings->Settings(), FDialogs);
    } catch (const std::exception& e) {
        const bool first = FChartsMissing.isEmpty(); // said once, for the first tester
        FChartsMissing = QString::fromUtf8(e.what());
        if (first)
            FDialogs.report(main, FChartsMissing);
    }
    place.About_Form = new TAbout_Form(main);
    TChartWindow* chart = place.FormEinlesen;
    if (chart) {
        ConnectGuarded(place.MesswertForm, &TMesswertForm::Saved, chart, FDialogs, &TChartWindow::ShowFile);
        // Every file the program writes or opens goes into the archive.
        QObject::connect(chart, &TChartWindow::FileLoaded, chart,
                         [this](const QString& file) { EnterIntoArchive(file); });
    }
    QObject::connect(place.MesswertForm, &TMesswertForm::Saved, place.MesswertForm,
                     [this](const QString& file) { EnterIntoArchive(file); });
    main->SetWindows(place.MesswertForm, chart);
    // The tester's calibration and information windows, over its main window.
    TKalibForm* kalib = place.KalibForm;
    QObject::connect(main, &TMainForm::CalibrationWanted, kalib, [kalib] { kalib->exec(); });
    TAbout_Form* about = place.About_Form;
    QObject::connect(main, &TMainForm::InformationWanted, about,
                     [about](const QString& version, const QString& copyright) {
                         about->SetFirmware(version, copyright);
                         about->exec();
                     });
}

void TAppShell::ConnectRecorder(TPlace& place)
{
    TLiveRecorder* recorder = place.Recorder;
    TMainForm* main = place.MainForm;
    TStation* station = place.Station.get();
    main->SetAgreementCheck([station](const QStringList& lines) { return station->AgreementCheck(lines); });
    QObject::connect(recorder, &TLiveRecorder::RecordingFinished, main,
                     [main](const QString& file) { main->RecordingComplete(file); });
    QObject::connect(recorder, &TLiveRecorder::RecordingFailed, main,
                     [main](const QString& message) { main->ShowNote(message); });
    QObject::connect(recorder, &TLiveRecorder::RecordingStarted, main,
                     [main](const QString&, bool) { main->ShowRowsLost(0); });
    QObject::connect(recorder, &TLiveRecorder::RowsLost, main, &TMainForm::ShowRowsLost);
    // The tester's evaluation window follows its recording on request; news of the recording
    // that comes before the window is built builds it (there is none without the chart module).
    const auto chartOf = [this, at = &place] {
        BuildWindows();
        return at->FormEinlesen;
    };
    QObject::connect(recorder, &TLiveRecorder::RecordingStarted, main, [chartOf](const QString& file, bool) {
        if (TChartWindow* chart = chartOf())
            chart->RecordingStarted(file);
    });
    QObject::connect(recorder, &TLiveRecorder::RowRecorded, main,
                     [chartOf](const QString& file, qsizetype index, const QString& line) {
                         if (TChartWindow* chart = chartOf())
                             chart->RowRecorded(file, index, line);
                     });
    QObject::connect(recorder, &TLiveRecorder::RecordingFinished, main, [chartOf](const QString& file) {
        if (TChartWindow* chart = chartOf())
            chart->RecordingFinished(file);
    });
    QObject::connect(recorder, &TLiveRecorder::EndReasonKept, main,
                     [chartOf](const QString& file, const TTestEnd& end) {
                         if (TChartWindow* chart = chartOf())
                             chart->RecordingEndReason(file, end);
                     });
    QObject::connect(recorder, &TLiveRecorder::RecordingFinished, main,
                     [this](const QString& file) { EnterIntoArchive(file); });
}

void TAppShell::DestroyPlace(TPlace& place)
{
    // Reverse order: the evaluation window stores its geometry before the main window writes
    // its keys. The main window's end ends the session's work (an electronic load switched
    // off, the port closed); the station then joins its threads.
    RemoveEmergencyStop(place.Station.get());
    // An open calibration window ends as "Fertig" does: back to 0 mA.
    if (place.KalibForm->isVisible())
        place.KalibForm->reject();
    place.MainForm->SetWindows(nullptr, nullptr);
    delete place.About_Form;
    if (place.FormEinlesen)
        place.FormEinlesen->FormDestroy();
    delete place.FormEinlesen;
    delete place.KalibForm;
    delete place.MesswertForm;
    delete place.MainForm;
    place.Station.reset();
}

TAppShell::~TAppShell()
{
    // No notices about the ends the closing windows cause; the hold on sleep is let go.
    FDesktop.reset();
    // An end before the windows behind the main windows were there (a signal during the
    // start) takes them all apart as usual, so LT604.ini gets the keys it always gets.
    BuildWindows();
    for (const auto& place : Places)
        RemoveEmergencyStop(place->Station.get());
    StoreTesterList();
    QSettings& ini = FSettings->Settings();
    if (StationsForm->isVisible() || ini.contains(QStringLiteral("Tester/Width"))) {
        const QRect g = StationsForm->geometry();
        ini.setValue(QStringLiteral("Tester/Left"), g.x());
        ini.setValue(QStringLiteral("Tester/Top"), g.y());
        ini.setValue(QStringLiteral("Tester/Width"), g.width());
        ini.setValue(QStringLiteral("Tester/Height"), g.height());
    }
    delete StationsForm;
    delete ArchivForm;
    FArchive.reset();
    // The first tester's windows last, so its evaluation window's place is the one kept.
    for (auto it = Places.rbegin(); it != Places.rend(); ++it)
        DestroyPlace(**it);
    Places.clear();
    delete StationsModel;
    // As a whole or not at all: a full disk keeps the earlier file and says so.
    RunGuarded(nullptr, FDialogs, [this] { FSettings->Save(); });
}

TAppShell::TPlace* TAppShell::PlaceOf(int number) const
{
    for (const auto& place : Places)
        if (place->Station->Number() == number)
            return place.get();
    return nullptr;
}

void TAppShell::ShowWindows()
{
    // The first window goes to its stored place when it is first activated, as it always
    // did; the further ones go there before they are shown, so that they never all stand at
    // the centre of the screen, one on another.
    for (const auto& place : Places) {
        if (place->Station->Number() > 1)
            place->MainForm->FormActivate();
        place->MainForm->show();
    }
    if (Places.size() > 1) {
        BuildWindows();
        StationsForm->show();
    }
}

TAppShell::TPlace& TAppShell::AddTester(const QString& portName)
{
    int number = 2;
    while (PlaceOf(number))
        ++number;
    // A fresh group of keys: the port chosen, the window a step off the last one.
    QSettings& ini = FSettings->Settings();
    const QString group = QStringLiteral("LT604-%1/").arg(number);
    ini.remove(group.chopped(1));
    ini.setValue(group + QStringLiteral("COM/Port"), portName);
    const TMainForm* last = Places.back()->MainForm;
    ini.setValue(group + QStringLiteral("Main/Left"), last->x() + 40);
    ini.setValue(group + QStringLiteral("Main/Top"), last->y() + 40);
    TLink link = FMakeLink();
    TSerialPort& port = *link.Port;
    TSleeper& sleeper = *link.Sleeper;
    TPlace& place = BuildPlace(number, port, sleeper, std::move(link), true);
    if (FWindowsBuilt)
        BuildPlaceWindows(place);
    AddToolButtons(place.MainForm);
    StoreTesterList();
    UpdateBenchLook();
    place.MainForm->FormActivate();
    place.MainForm->show();
    BuildWindows();
    StationsForm->show();
    return place;
}

void TAppShell::RemoveTester(int number)
{
    TPlace* place = PlaceOf(number);
    if (!place || number == 1)
        return;
    BuildWindows();
    // A download in progress finishes first: its window holds the busy cursor and the text.
    if (place->MainForm->DownloadRunning()) {
        FDialogs.report(StationsForm, QStringLiteral("Der Tester an %1 liest gerade seinen Speicher aus. Bitte warten "
                                                     "Sie das Ende des Downloads ab.")
                                          .arg(StationsModel->PortOf(number)));
        return;
    }
    StationsModel->RemoveStation(number);
    DestroyPlace(*place);
    Places.erase(std::find_if(Places.begin(), Places.end(), [place](const auto& p) { return p.get() == place; }));
    // Its keys go with it: a tester added later under this number starts afresh.
    FSettings->Settings().remove(QStringLiteral("LT604-%1").arg(number));
    StoreTesterList();
    UpdateBenchLook();
}

void TAppShell::ShowTester(int number)
{
    TPlace* place = PlaceOf(number);
    if (!place)
        return;
    TMainForm* main = place->MainForm;
    main->setWindowState(main->windowState() & ~Qt::WindowMinimized);
    main->show();
    main->raise();
    main->activateWindow();
}

void TAppShell::StoreTesterList()
{
    QStringList numbers;
    for (const auto& place : Places)
        if (place->Station->Number() > 1)
            numbers << QString::number(place->Station->Number());
    QSettings& ini = FSettings->Settings();
    if (numbers.isEmpty())
        ini.remove(TesterListKey); // one tester: LT604.ini as it always was
    else
        ini.setValue(TesterListKey, numbers.join(QLatin1Char(',')));
}

void TAppShell::UpdateBenchLook()
{
    const bool several = Places.size() > 1;
    for (const auto& place : Places) {
        QString port = StationsModel->PortOf(place->Station->Number());
        if (port.isEmpty()) // no key in LT604.ini yet: the name the window opened (after its start-up)
            port = place->Station->Port().portName();
        place->MainForm->SetTitleTag(several ? port : QString());
        place->Station->SetNameTag(several ? port : QString());
    }
}

void TAppShell::AddToolButtons(TMainForm* main)
{
    auto add = [main](int icon, const QString& name, const QString& objectName, const QKeySequence& keys) {
        auto* button = new QToolButton(main->ToolBar);
        button->setIcon(ToolbarIcon(icon, QSize(32, 32), main->devicePixelRatioF()));
        button->setIconSize(QSize(32, 32));
        button->setFixedSize(41, 40);
        button->setAutoRaise(true);
        button->setAccessibleName(name);
        button->setFocusPolicy(Qt::TabFocus); // in the Tab chain like the window's own buttons
        button->setObjectName(objectName);
        main->AddToolShortcut(keys, button);
        main->ToolBar->addWidget(button);
        return button;
    };
    // A button of the tool bar and a shortcut open the archive, another the bench overview.
    QToolButton* archiveButton = add(7, QStringLiteral("Archiv der Tests..."), QStringLiteral("ArchivToolButton"),
                                     QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_A));
    // The archive window is built the first time it is asked for.
    QObject::connect(archiveButton, &QToolButton::clicked, main, [this, main] {
        RunGuarded(main, FDialogs, [this] {
            TArchiveForm& archive = ArchiveWindow();
            archive.show();
            archive.raise();
            archive.activateWindow();
        });
    });
    QToolButton* benchButton = add(8, QStringLiteral("Übersicht der Tester..."), QStringLiteral("TesterToolButton"),
                                   QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_T));
    QObject::connect(benchButton, &QToolButton::clicked, main, [this] {
        BuildWindows();
        StationsForm->show();
        StationsForm->raise();
        StationsForm->activateWindow();
    });
}

void TAppShell::NeedChart(const TChartWindow* chart) const
{
    if (!chart)
        throw std::runtime_error(FChartsMissing.isEmpty() ? "Das Auswertefenster ist nicht verfügbar."
                                                          : FChartsMissing.toStdString());
}

TArchiveForm& TAppShell::ArchiveWindow()
{
    if (ArchivForm)
        return *ArchivForm;
    BuildWindows();
    ArchivForm = new TArchiveForm([this]() -> TArchive& { return Archive(); }, FSettings->Settings(), FDialogs);
    // The archive shows tests in the first tester's evaluation window, one or several to compare.
    TChartWindow* chart = FormEinlesen;
    QObject::connect(ArchivForm, &TArchiveForm::OpenRequested, ArchivForm, [this, chart](const QString& file) {
        RunGuarded(ArchivForm, FDialogs, [this, chart, &file] {
            NeedChart(chart);
            chart->ClearCompareFiles();
            chart->LoadFile(file);
            chart->show();
            chart->raise();
        });
    });
    QObject::connect(ArchivForm, &TArchiveForm::CompareRequested, ArchivForm, [this, chart](const QStringList& files) {
        RunGuarded(ArchivForm, FDialogs, [this, chart, &files] {
            NeedChart(chart);
            chart->ClearCompareFiles();
            chart->LoadFile(files.first());
            for (const QString& f : files.mid(1))
                chart->AddCompareFile(f);
            chart->show();
            chart->raise();
        });
    });
    return *ArchivForm;
}

TArchive& TAppShell::Archive()
{
    if (!FArchive) {
        QSettings& ini = FSettings->Settings();
        const QString text = FArchiveConnection.isNull() ? ini.value(QStringLiteral("Archiv/Verbindung")).toString()
                                                         : FArchiveConnection;
        FArchive = std::make_unique<TArchive>(TArchiveConnection::Parse(text, FWorkDir), ReadGradeThresholds(ini));
    }
    return *FArchive;
}

void TAppShell::EnterIntoArchive(const QString& file)
{
    try {
        Archive().EnterFile(file);
        if (ArchivForm && ArchivForm->isVisible())
            ArchivForm->Refresh();
    } catch (const std::exception& e) {
        // Once per failure text: a missing server must not repeat itself on every file.
        const QString text = QString::fromUtf8(e.what());
        if (text != FArchiveFailure)
            MainForm->ShowNote(text);
        FArchiveFailure = text;
    }
}
