#include "tests/support/simrig.h"
#include "session/session.h"
#include <QSettings>

bool TSimRig::start(bool withProgram)
{
    if (!dir.isValid() || !sim.start())
        return false;
    QSettings ini(dir.filePath(QStringLiteral("LT604.ini")), QSettings::IniFormat);
    ini.setValue(QStringLiteral("COM/Port"), sim.linkPath());
    ini.sync();
    if (withProgram)
        startProgram();
    return true;
}

void TSimRig::startProgram()
{
    shell = std::make_unique<TAppShell>(port, sleeper, dialogs, dir.path(), threaded, nullptr, windows, newChartWindow);
    m = shell->MainForm;
}

void TSimRig::stopTimers()
{
    // Needs startProgram() first; until then shell is null.
    shell->Session->StopTimers();
}
