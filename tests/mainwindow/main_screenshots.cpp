// Renders the main window offscreen, in each test mode and while a test runs, to PNG files
// for looking at: main_screenshots [folder]
#include "mainfixture.h"
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("/tmp");
    QDir().mkpath(folder);
    TMainFixture f;
    TMainForm& m = *f.form;
    f.live.Spannung = 5123;
    m.show();
    m.ReadParameters();
    for (int mode = 0; mode < 6; ++mode) {
        TMainFixture::choose(m.TestmodusComboBox, mode);
        f.tick();
        m.grab().save(QDir(folder).filePath(QStringLiteral("main-mode%1.png").arg(mode)));
    }
    TMainFixture::choose(m.TestmodusComboBox, 1);
    m.ReadParameters();
    f.live.Zeit = 3725;
    f.live.Strom = 1000;
    f.live.Leistung = 5100;
    f.live.Ladung = 1034;
    f.live.Energie = 5300;
    f.live.Temperatur = 47;
    f.tick();
    m.grab().save(QDir(folder).filePath(QStringLiteral("main-running.png")));
    return 0;
}
