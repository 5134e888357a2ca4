// Screenshots of the archive window over a folder of a few hundred generated tests, of the
// grading dialog, and of a 13S4P matching: archive_screenshots DIR (PNG files into DIR).
#include "archive/archive.h"
#include "archive/archiveform.h"
#include "archive/matchform.h"
#include "tests/support/datmaker.h"
#include "tests/support/fakedialogs.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRandomGenerator>
#include <QSettings>
#include <QSlider>
#include <QSpinBox>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: archive_screenshots DIR\n");
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(out);
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("dat"));
    QDir().mkpath(folder);
    QRandomGenerator random(20);
    const char* types[] = {"LiIon", "LiIon", "LiIon", "NiMH", "LiFePo4"};
    for (int i = 0; i < 300; ++i) {
        TDatRecipe s;
        s.Name = QStringLiteral("18650-%1").arg(i + 1, 3, 10, QLatin1Char('0'));
        s.Typ = QString::fromLatin1(types[i % 5]);
        s.NominalAh = s.Typ == QLatin1String("NiMH") ? 2.0 : 2.5;
        s.CapacityAh = s.NominalAh * (0.6 + 0.45 * random.generateDouble());
        s.Rows = 200;
        s.Start = QDateTime(QDate(2026, 9, 1).addDays(i / 4), QTime(8, 0).addSecs(i % 4 * 7200))
                      .toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"));
        if (i % 3 != 2) {
            s.Modus = QStringLiteral("Belastungstest");
            s.ResistanceMilliohm = 25 + random.bounded(60);
        }
        QFile f(folder + QStringLiteral("/%1_%2.dat").arg(20260901 + i % 28).arg(s.Name));
        f.open(QIODevice::WriteOnly);
        f.write(MakeDat(s));
    }
    QFile broken(folder + QStringLiteral("/notizen.txt"));
    broken.open(QIODevice::WriteOnly);
    broken.write("keine Messdatei\n");
    broken.close();

    QSettings ini(dir.filePath(QStringLiteral("LT604.ini")), QSettings::IniFormat);
    TFakeDialogs dialogs;
    TArchive archive(TArchiveConnection::Parse(QString(), dir.path()));
    TArchiveForm form([&archive]() -> TArchive& { return archive; }, ini, dialogs);
    form.ChooseFolder = [&folder](QWidget*) { return folder; };
    form.resize(1280, 640);
    form.show();
    form.ImportButton->click();
    auto grab = [&out](QWidget* w, const char* name) {
        QApplication::processEvents();
        w->grab().save(out + u'/' + QLatin1String(name));
        std::printf("%s/%s\n", qPrintable(out), name);
    };
    // The import report, then the table.
    for (QDialog* d : form.findChildren<QDialog*>())
        if (d->isVisible() && d != form.matchForm()) {
            grab(d, "archiv_import.png");
            d->close();
        }
    form.Table->resizeColumnsToContents();
    grab(&form, "archiv_tabelle.png");

    // The grading dialog, grabbed while it is open.
    QTimer::singleShot(300, [&grab] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<QDialog*>(w); d && d->isModal() && d->isVisible()) {
                grab(d, "archiv_bewertung.png");
                d->accept();
            }
    });
    form.BewertungButton->click();

    // Stepped-load tests (they give the internal resistance) of grade B, by capacity; the
    // first 60 of them into 13S4P.
    form.Table->sortByColumn(TArchiveModel::ColKapAh, Qt::DescendingOrder);
    form.SucheEdit->setText(QStringLiteral("Belastung"));
    form.KlasseCombo->setCurrentIndex(form.KlasseCombo->findData(QStringLiteral("B")));
    form.FilterChange();
    for (int r = 0; r < std::min(60, form.model()->rowCount()); ++r)
        form.Table->selectionModel()->select(form.model()->index(r, 0),
                                             QItemSelectionModel::Select | QItemSelectionModel::Rows);
    grab(&form, "archiv_klasse_b.png");
    form.ZusammenstellenButton->click();
    TMatchForm* m = form.matchForm();
    m->SSpin->setValue(13);
    m->PSpin->setValue(4);
    m->GewichtSlider->setValue(20);
    m->ZuordnenButton->click();
    m->resize(1000, 640);
    grab(m, "archiv_pack_13s4p.png");
    return 0;
}
