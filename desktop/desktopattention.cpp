#include "desktop/desktopattention.h"
#include "evaluation/formeinlesen.h"
#include "widgets/dialogs.h"
#include <QApplication>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QWidget>

TDesktopAttention::TDesktopAttention(QWidget* mainWindow, TFormEinlesen* chart, QSettings& ini, TDialogs& dialogs)
    : QObject(mainWindow), FServices(QDBusConnection::sessionBus(), QDBusConnection::systemBus()), FAttention(FServices)
{
    connect(&FAttention, &TTestAttention::TestNoticed, mainWindow, [mainWindow, &ini] {
        QApplication::alert(mainWindow);
        if (ini.value(QStringLiteral("Main/Signalton"), 0).toInt() == 1)
            PlaySignal();
    });
    connect(&FAttention, &TTestAttention::ChartRequested, chart, [chart, &dialogs](const QString& file) {
        RunGuarded(chart, dialogs, [chart, &file] {
            chart->ShowFile(file);
            chart->activateWindow();
        });
    });
}

void TDesktopAttention::PlaySignal()
{
    const QString canberra = QStandardPaths::findExecutable(QStringLiteral("canberra-gtk-play"));
    if (!canberra.isEmpty() && QProcess::startDetached(canberra, {QStringLiteral("-i"), QStringLiteral("complete"),
                                                                  QStringLiteral("-d"), QStringLiteral("LT604")}))
        return;
    const QString sound = QStringLiteral("/usr/share/sounds/freedesktop/stereo/complete.oga");
    const QString paplay = QStandardPaths::findExecutable(QStringLiteral("paplay"));
    if (!paplay.isEmpty() && QFileInfo::exists(sound) && QProcess::startDetached(paplay, {sound}))
        return;
    QApplication::beep();
}
