// Opens a serial port as the program does, as an ordinary user: started as root (who may open
// any device whatever its mode) it first becomes "nobody". Prints two lines: the port's open
// error (or "geöffnet") and the main window's message panel after start-up with that port.
// Usage: port_as_other_user DEVICE
#include "app/shell.h"
#include "device/qtserialport.h"
#include "mainwindow/mainform.h"
#include "session/session.h"
#include "tests/support/fakedialogs.h"
#include <QApplication>
#include <QLabel>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <grp.h>
#include <pwd.h>
#include <unistd.h>

namespace {
bool BecomeNobody()
{
    if (geteuid() != 0)
        return true;
    const passwd* pw = getpwnam("nobody");
    const uid_t uid = pw ? pw->pw_uid : 65534;
    const gid_t gid = pw ? pw->pw_gid : 65534;
    return setgroups(0, nullptr) == 0 && setgid(gid) == 0 && setuid(uid) == 0 && geteuid() == uid;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "Aufruf: port_as_other_user GERÄT\n");
        return 2;
    }
    if (!BecomeNobody()) {
        std::perror("Benutzerwechsel");
        return 3;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString device = QString::fromLocal8Bit(argv[1]);
    QString portText;
    {
        TQtSerialPort port;
        port.setPortName(device);
        portText = port.open() ? QStringLiteral("geöffnet") : port.errorString();
    }
    QTemporaryDir dir;
    if (!dir.isValid())
        return 4;
    {
        QSettings ini(dir.filePath(QStringLiteral("LT604.ini")), QSettings::IniFormat);
        ini.setValue(QStringLiteral("COM/Port"), device);
    }
    TQtSerialPort port;
    TRealSleeper sleeper;
    TFakeDialogs dialogs;
    QString statusText;
    bool fits = false;
    {
        TAppShell shell(port, sleeper, dialogs, dir.path());
        // Polls and connection retries run for a while, as they would after start-up.
        QTimer::singleShot(1600, &app, &QCoreApplication::quit);
        QCoreApplication::exec();
        shell.MainForm->show();
        QCoreApplication::processEvents();
        const QLabel* panel = shell.MainForm->StatusPanel[1];
        statusText = panel->text();
        fits = panel->fontMetrics().horizontalAdvance(statusText) <= panel->contentsRect().width();
    }
    std::printf("%s\n%s\n%s\n", qPrintable(portText), qPrintable(statusText), fits ? "passt" : "abgeschnitten");
    return 0;
}
