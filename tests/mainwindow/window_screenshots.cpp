// Renders the program's five windows with scripted contents to PNG files for looking at them
// under the desktop's style, a dark palette or a scale factor (QT_SCALE_FACTOR):
//   window_screenshots FOLDER SUFFIX [--dark] [--font=POINTS]
// writes main_SUFFIX.png, main_running_SUFFIX.png, main_noaccess_SUFFIX.png, eval_SUFFIX.png, eval_compare_SUFFIX.png,
// review_SUFFIX.png, calib_SUFFIX.png, about_SUFFIX.png.
#include "app/shell.h"
#include "calibration/kalibform.h"
#include "device/livevalues.h"
#include "device/parameterblock.h"
#include "evaluation/formeinlesen.h"
#include "files/messwertform.h"
#include "mainwindow/aboutform.h"
#include "mainwindow/mainform.h"
#include "session/session.h"
#include "tests/support/darkpalette.h"
#include "tests/support/einlesen.h"
#include "tests/support/fakedialogs.h"
#include "tests/support/fakeport.h"
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QStatusBar>
#include <QTemporaryDir>
#include <cstdio>
#include <qcustomplot.h>

namespace {
// Leaves the window visible, so a caller that is done with it hides it. The folder has to exist
// already, because saving an image does not create one.
void Shot(QWidget* window, const QString& folder, const QString& name)
{
    window->show();
    window->raise();
    // Pending layout and paint events run here, so the grab shows the window in its final
    // arrangement.
    QCoreApplication::processEvents();
    const QString path = QDir(folder).filePath(name);
    window->grab().save(path);
    std::printf("%s\n", qPrintable(path));
}
} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.contains(QStringLiteral("--dark")))
        UseDarkDesktop();
    // --font=POINTS: the desktop's default font at another size
    for (const QString& arg : args) {
        if (arg.startsWith(QLatin1String("--font="))) {
            QFont font = QApplication::font();
            font.setPointSizeF(arg.mid(7).toDouble());
            QApplication::setFont(font);
        }
    }
    const QStringList rest = args.mid(1).filter(QRegularExpression(QStringLiteral("^[^-]")));
    const QString folder = rest.value(0, QStringLiteral("/tmp"));
    const QString suffix = rest.value(1, QStringLiteral("shot"));
    QDir().mkpath(folder);

    QTemporaryDir dir;
    TFakeSerialPort port;
    TFakeSleeper sleeper;
    TFakeDialogs dialogs;
    TLiveValues live;
    live.Spannung = 5123;
    live.Strom = 1000;
    live.Leistung = 5100;
    live.Ladung = 1034;
    live.Energie = 5300;
    live.Zeit = 3725;
    live.Temperatur = 47;
    TParameterBlock block;
    block.Batterietyp = 2;
    block.Zellen = 4;
    block.Testmodus = 1;
    block.Strom = 1000;
    block.Entladespannung = 3000; // below the recommendation: the warning colour shows
    block.MaxLeistung = 90;
    block.Kapazitaet = 200;
    block.Speicherintervall = 1;
    block.setName(QStringLiteral("Akku1"));
    port.responder = [&](const QByteArray& bytes) -> QByteArray {
        if (bytes == "$v*")
            return live.encode();
        if (bytes == "$r*")
            return block.encode();
        return {};
    };
    TAppShell shell(port, sleeper, dialogs, dir.path());
    shell.Session->StopPolling();
    // Ready with the controls enabled, then while a test runs.
    live.Zeit = 0;
    shell.Session->PollTick();
    shell.Session->PollTick();
    Shot(shell.MainForm, folder, QStringLiteral("main_%1.png").arg(suffix));
    live.Zeit = 3725;
    shell.Session->PollTick();
    Shot(shell.MainForm, folder, QStringLiteral("main_running_%1.png").arg(suffix));

    shell.FormEinlesen->LoadFile(QStringLiteral(LT604_TEST_DATA "/eval_cc.dat"));
    Einlesen(shell.FormEinlesen)->chart()->replot();
    Shot(shell.FormEinlesen, folder, QStringLiteral("eval_%1.png").arg(suffix));
    shell.FormEinlesen->AddCompareFile(QStringLiteral(LT604_TEST_DATA "/eval_load.dat"));
    Einlesen(shell.FormEinlesen)->chart()->replot();
    Shot(shell.FormEinlesen, folder, QStringLiteral("eval_compare_%1.png").arg(suffix));
    shell.FormEinlesen->ClearCompareFiles();
    shell.FormEinlesen->hide();

    QFile example(QStringLiteral(LT604_TEST_DATA "/download_example.dat"));
    example.open(QIODevice::ReadOnly);
    const QStringList lines = QString::fromUtf8(example.readAll()).split(QLatin1Char('\n'));
    shell.MesswertForm->SetMeasurementText(lines, QStringLiteral("Beispiel"));
    Shot(shell.MesswertForm, folder, QStringLiteral("review_%1.png").arg(suffix));
    shell.MesswertForm->hide();

    shell.KalibForm->show();
    shell.Session->PollTick();
    shell.KalibForm->StatusBar1->showMessage(TKalibForm::HintOf(shell.KalibForm->U_KalibButton));
    Shot(shell.KalibForm, folder, QStringLiteral("calib_%1.png").arg(suffix));
    shell.KalibForm->hide();

    shell.About_Form->SetFirmware(QStringLiteral("LT604 V1.23"), QStringLiteral("(c) 2008 Beispiel"));
    Shot(shell.About_Form, folder, QStringLiteral("about_%1.png").arg(suffix));
    shell.About_Form->hide();

    // Start-up on a port the user may not open.
    QTemporaryDir refusedDir;
    TFakeSerialPort refused;
    refused.openSucceeds = false;
    refused.accessProblemText = QStringLiteral("Keine Berechtigung für /dev/ttyUSB0 (Gruppe \"dialout\")");
    TAppShell refusedShell(refused, sleeper, dialogs, refusedDir.path());
    refusedShell.Session->StopPolling();
    Shot(refusedShell.MainForm, folder, QStringLiteral("main_noaccess_%1.png").arg(suffix));
    return 0;
}
