// Renders the evaluation window offscreen into /tmp/eval-*.png for a look by eye:
// each X-axis choice, the result block moved and hidden, a comment in the foot.
// Usage: QT_QPA_PLATFORM=offscreen eval_screenshots [file.dat ...]
#include "evaluation/chartitems.h"
#include "evaluation/formeinlesen.h"
#include "tests/support/fakedialogs.h"
#include "tests/support/mouse.h"

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QDir>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QSettings>
#include <QTemporaryDir>
#include <QToolButton>
#include <cstdio>
#include <qcustomplot.h>

namespace {

// Replots and lets pending events run before the grab, so the picture shows the state the last
// clicks left behind. The name becomes part of the path, so "design" ends up in
// /tmp/eval-design.png, and a second shot with the same name replaces the first.
void Shot(TFormEinlesen& form, const QString& name)
{
    form.chart()->replot();
    QCoreApplication::processEvents();
    const QString path = QStringLiteral("/tmp/eval-%1.png").arg(name);
    form.grab().save(path);
    std::printf("%s\n", qPrintable(path));
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // Taken from app.arguments() rather than argv, because Qt has already removed its own options
    // such as -platform there; mid(1) drops the program name.
    QStringList files = app.arguments().mid(1);
    if (files.isEmpty())
        files = {QStringLiteral(LT604_TEST_DATA "/eval_cc.dat"), QStringLiteral(LT604_TEST_DATA "/eval_load.dat")};

    // The settings file lives in a directory of its own that goes away at exit, so a run starts
    // without stored settings. Locals are destroyed in reverse order: the form goes first, the
    // directory last.
    QTemporaryDir dir;
    QSettings ini(dir.filePath(QStringLiteral("LT604.ini")), QSettings::IniFormat);
    TFakeDialogs dialogs;
    TFormEinlesen form(ini, dialogs);
    form.show();
    QCoreApplication::processEvents();
    Shot(form, QStringLiteral("design"));

    for (const QString& file : files) {
        // Only the last suffix is cut, so run.1.dat gives run.1. Files of the same name from
        // different directories share their pictures.
        const QString base = QFileInfo(file).completeBaseName();
        form.XAchseButtons->button(0)->click();
        form.LoadFile(file);
        // The order must match the button ids 0 to 2, as the index picks both the button and the
        // file name.
        const char* items[] = {"zeit", "ah", "wh"};
        for (int item = 0; item < 3; ++item) {
            form.XAchseButtons->button(item)->click();
            Shot(form, base + QLatin1Char('-') + QLatin1String(items[item]));
        }
        form.XAchseButtons->button(0)->click();
        QWidget* chart = form.chart();
        Press(chart, QPoint(chart->width() - 300, 80), Qt::LeftButton);
        const TRowSeries* u = form.Chart_U;
        // The middle row gives the target, index 50 of 101; without rows there is no key to read.
        if (u->dataCount() > 0)
            Move(chart, QPoint(int(form.chart()->xAxis->coordToPixel(u->Key(u->dataCount() / 2))), 300));
        Shot(form, base + QStringLiteral("-moved"));
        Press(chart, QPoint(100, 100), Qt::RightButton);
        form.BitBtn1->click();
        form.Memo->setPlainText(QStringLiteral("Kommentar: Zellen nach 50 Zyklen, Raumtemperatur 21 °C"));
        Shot(form, base + QStringLiteral("-memo"));
        form.BitBtn1->click();
        Shot(form, base + QStringLiteral("-hidden-foot"));
        Press(chart, QPoint(100, 100), Qt::MiddleButton);
        form.Memo->clear();
        form.BitBtn1->click();
        form.BitBtn1->click();
    }
    // Every file after the first compared with it, in the normalised view; a stepped-load
    // file also in its internal-resistance view.
    if (files.size() >= 3) {
        // The first file is the base and the others are added to it, so the two default files
        // never get here.
        form.XAchseButtons->button(0)->click();
        form.LoadFile(files[0]);
        for (const QString& file : files.mid(1))
            form.AddCompareFile(file);
        form.NormiertAction->setChecked(true);
        for (int item = 0; item < 3; ++item) {
            form.XAchseButtons->button(item)->click();
            Shot(form, QStringLiteral("vergleich-normiert-%1").arg(item));
        }
        form.NormiertAction->setChecked(false);
        form.ClearCompareFiles();
    }
    for (const QString& file : files) {
        form.LoadFile(file);
        if (form.Innenwiderstand()) {
            form.XAchseButtons->button(XAchseRi)->click();
            Shot(form, QFileInfo(file).completeBaseName() + QStringLiteral("-ri"));
            // Back to the first axis choice before the next file is loaded.
            form.XAchseButtons->button(0)->click();
        }
    }
    return 0;
}
