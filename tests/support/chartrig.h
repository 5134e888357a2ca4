#pragma once
// An evaluation window of its own, with settings in a temporary folder and scripted dialogs,
// at the size the window opens with.
#include "evaluation/formeinlesen.h"
#include "tests/support/fakedialogs.h"
#include <QSettings>
#include <QTemporaryDir>

struct TChartRig {
    QTemporaryDir dir;
    QSettings ini{dir.filePath(QStringLiteral("LT604.ini")), QSettings::IniFormat};
    TFakeDialogs dialogs;
    TFormEinlesen form{ini, dialogs};
    TChartRig() { form.resize(950, 635); }
};
