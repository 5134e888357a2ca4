// Main window: the toolbar commands that act on the evaluation window.
#include "evaluation/chartmath.h"
#include "evaluation/chartwindow.h"
#include "mainwindow/mainform.h"
#include "widgets/dialogs.h"

void TMainForm::LoadToolButtonClick()
{
    const QString name =
        FDialogs.openFileName(this, QStringLiteral("Messwertdatei laden..."), FDataDir,
                              QStringLiteral("LT604-Messwerte (*.dat);;alle Dateien (*.*)"), QStringLiteral("dat"));
    if (name.isEmpty())
        return;
    NeedWindows();
    if (!FEinlesen)
        return;
    FEinlesen->LoadFile(name);
    FEinlesen->show();
    FEinlesen->raise();
}

void TMainForm::SaveToolButtonClick()
{
    NeedWindows();
    if (!FEinlesen)
        return;
    const QString chosen =
        FDialogs.saveFileName(this, QStringLiteral("Diagramm als Bild speichern..."), FEinlesen->PictureFileName(),
                              QStringLiteral("Portable Network Graphic (*.png)"), QStringLiteral("png"));
    if (chosen.isEmpty())
        return;
    const QString name = ForcePngExtension(chosen);
    FEinlesen->SetPictureFileName(name);
    FEinlesen->SaveChartPng(name);
}

void TMainForm::ToolButton4Click()
{
    NeedWindows();
    if (FEinlesen)
        FEinlesen->CopyChartToClipboard();
}

void TMainForm::ChartToolButtonClick()
{
    NeedWindows();
    if (!FEinlesen)
        return;
    if (FEinlesen->isVisible()) {
        FEinlesen->hide();
    } else {
        // While a test runs, the window opens on it and follows it.
        if (LastElapsed() > 0 && FEinlesen->LiveRunning() && !FEinlesen->Following())
            FEinlesen->StartFollowing();
        FEinlesen->show();
        FEinlesen->raise();
    }
}
