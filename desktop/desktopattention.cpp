#include "desktop/desktopattention.h"
#include "evaluation/chartwindow.h"
#include "widgets/dialogs.h"
#include <QApplication>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QWidget>

TDesktopAttention::TDesktopAttention(std::function<QWidget*(const QString& tester)> windowOf,
                                     std::function<TChartWindow*(const QString& file)> chartOf, QSettings& ini,
                                     TDialogs& dialogs)
    : FServices([] { return QDBusConnection::sessionBus(); }, [] { return QDBusConnection::systemBus(); }),
      FAttention(FServices)
{
    connect(&FAttention, &TTestAttention::TestNoticed, this, [windowOf, &ini](const TTestNotice& notice) {
        if (QWidget* window = windowOf(notice.Tester))
            QApplication::alert(window);
        if (ini.value(QStringLiteral("Main/Signalton"), 0).toInt() == 1)
            PlaySignal();
    });
    connect(&FAttention, &TTestAttention::ChartRequested, this, [chartOf, &dialogs](const QString& file) {
        TChartWindow* chart = chartOf(file);
        if (!chart)
            return;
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
