// The evaluation window with files the tester makes at its limits, the pictures it exports,
// the comparison of several files, the internal resistance and the accessibility toggle.
#include "core/errors.h"
#include "core/numberformat.h"
#include "evaluation/chartitems.h"
#include "evaluation/formeinlesen.h"
#include "files/datfile.h"
#include "tests/support/chartrig.h"
#include "tests/support/fakedialogs.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QButtonGroup>
#include <QFile>
#include <QFontDatabase>
#include <QGroupBox>
#include <QPlainTextEdit>
#include <QSettings>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>
#include <array>
#include <cmath>
#include <qcustomplot.h>

namespace {

const QString CcFile = QStringLiteral(LT604_TEST_DATA "/eval_cc.dat");
const QString StepsFile = QStringLiteral(LT604_TEST_DATA "/eval_steps.dat");

// A constant-current discharge as the download writes it: `cells` cells from 4.2 to 3.0 V
// each, `records` records `interval` seconds apart.
QString WriteDischarge(const QString& name, int cells, int records, int interval,
                       const QString& mode = "konstanter Strom")
{
    QFile file(name);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    QByteArray text = "# Testparameter\r\nTESTNAME = " + QFileInfo(name).completeBaseName().toUtf8() +
                      "\r\nBATTERIETYP = LiIon\r\nKAPAZITAET = 10.000Ah\r\nZELLEN = " + QByteArray::number(cells) +
                      "\r\nNOMINALSPANNUNG = " + Fixed3(3.7 * cells).toLatin1() +
                      "V\r\nENTLADESPANNUNG = " + Fixed3(3.0 * cells).toLatin1() + "V\r\nTESTMODUS = " + mode.toUtf8() +
                      "\r\nSTROM = 1.000A\r\nMAX. LEISTUNG = 100W\r\n# Testdaten\r\nDATEN\r\n";
    const double current = 10.0 * 3600 / (double(records) * interval); // empties 10 Ah
    for (int i = 0; i <= records; ++i) {
        const double x = double(i) / records;
        const double u = cells * (4.2 - 0.9 * x - 0.3 * std::pow(x, 8));
        const double c = current * i * interval / 3600;
        text += DataRowLine(uint32_t(i) * uint32_t(interval), u, current, u * current, c, c * 3.7 * cells).toLatin1();
        text += "\r\n";
    }
    text += "ENDE\r\n";
    file.write(text);
    return name;
}

using TFixture = TChartRig;

bool IsTextPixel(QRgb p)
{
    // Text is black, antialiased to greys; grid lines are a lighter grey, curves coloured.
    const int r = qRed(p), g = qGreen(p), b = qBlue(p);
    return std::max({r, g, b}) < 90 && std::max({r, g, b}) - std::min({r, g, b}) < 20;
}

int TextPixels(const QImage& image, const QRect& area)
{
    int count = 0;
    const QRect r = area.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            count += IsTextPixel(image.pixel(x, y));
    return count;
}

int VisibleRowSeries(QCustomPlot* plot)
{
    int count = 0;
    for (int i = 0; i < plot->plottableCount(); ++i)
        if (qobject_cast<TRowSeries*>(plot->plottable(i)) && plot->plottable(i)->visible())
            ++count;
    return count;
}

QStringList LegendNames(QCustomPlot* plot)
{
    QStringList names;
    for (int i = 0; i < plot->legend->itemCount(); ++i)
        if (auto* item = qobject_cast<QCPPlottableLegendItem*>(plot->legend->item(i)))
            names << item->plottable()->name();
    return names;
}

// A copy of `source` named `name` in `dir`.
QString CopyAs(const QString& source, const QString& dir, const QString& name)
{
    const QString target = QDir(dir).filePath(name);
    QDir().mkpath(QFileInfo(target).absolutePath());
    return QFile::copy(source, target) ? target : QString();
}

// Colour distance as seen by a reader: CIELAB distance (1976) after simulating full protanopia
// or deuteranopia (Machado, Oliveira and Fernandes 2009), or with normal colour vision; the
// smallest of the three.
double SeenDistance(const QColor& a, const QColor& b)
{
    using TMatrix = std::array<std::array<double, 3>, 3>;
    static const TMatrix vision[] = {
        {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}},
        {{{0.152286, 1.052583, -0.204868}, {0.114503, 0.786281, 0.099216}, {-0.003882, -0.048116, 1.051998}}},
        {{{0.367322, 0.860646, -0.227968}, {0.280085, 0.672501, 0.047413}, {-0.011820, 0.042940, 0.968881}}},
    };
    auto linear = [](int c) {
        const double v = c / 255.0;
        return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    auto lab = [&](const QColor& colour, const TMatrix& m) {
        const double in[3] = {linear(colour.red()), linear(colour.green()), linear(colour.blue())};
        double rgb[3];
        for (int i = 0; i < 3; ++i)
            rgb[i] = std::clamp(m[i][0] * in[0] + m[i][1] * in[1] + m[i][2] * in[2], 0.0, 1.0);
        const double x = (0.4124 * rgb[0] + 0.3576 * rgb[1] + 0.1805 * rgb[2]) / 0.95047;
        const double y = 0.2126 * rgb[0] + 0.7152 * rgb[1] + 0.0722 * rgb[2];
        const double z = (0.0193 * rgb[0] + 0.1192 * rgb[1] + 0.9505 * rgb[2]) / 1.08883;
        auto f = [](double v) { return v > 0.008856 ? std::cbrt(v) : 7.787 * v + 16.0 / 116; };
        return std::array<double, 3>{116 * f(y) - 16, 500 * (f(x) - f(y)), 200 * (f(y) - f(z))};
    };
    double smallest = 1e9;
    for (const TMatrix& m : vision) {
        const auto p = lab(a, m), q = lab(b, m);
        smallest = std::min(smallest, std::hypot(p[0] - q[0], p[1] - q[1], p[2] - q[2]));
    }
    return smallest;
}

} // namespace

class TstEvalCompare : public QObject {
    Q_OBJECT
private slots:
    void wholeRange_data();
    void wholeRange();
    void blockAndLegendWhole();
    void legendDescenders_data();
    void legendDescenders();
    void compare();
    void sameTestNameToldApart();
    void coloursApart();
    void internalResistance();
    void toggleActionChangesChart();
    void resizedWindowKeepsControlsApart();
    void exportWithoutShowing();
};

void TstEvalCompare::wholeRange_data()
{
    QTest::addColumn<int>("cells");
    QTest::addColumn<int>("records");
    QTest::addColumn<int>("interval");
    QTest::addColumn<QString>("xTitle");
    QTest::addColumn<double>("xMax");
    QTest::newRow("13 cells, 54 to 39 V") << 13 << 720 << 10 << "Zeit in s" << 8100.0;
    QTest::newRow("20 h") << 4 << 7200 << 10 << "Zeit in h" << 86400.0;
    QTest::newRow("full memory at 4 s") << 4 << 16384 << 4 << "Zeit in h" << 72000.0;
    QTest::newRow("full memory at 255 s") << 4 << 16384 << 255 << "Zeit in h" << 4320000.0;
    QTest::newRow("1 cell, 5 min (as before)") << 1 << 30 << 10 << "Zeit in s" << 360.0;
}

void TstEvalCompare::wholeRange()
{
    QFETCH(int, cells);
    QFETCH(int, records);
    QFETCH(int, interval);
    QFETCH(QString, xTitle);
    QFETCH(double, xMax);
    TFixture f;
    TFormEinlesen& w = f.form;
    w.LoadFile(CcFile); // a previous file's scale must not survive
    w.LoadFile(WriteDischarge(f.dir.filePath("pack.dat"), cells, records, interval));
    QCPAxis* x = w.chart()->xAxis;
    QCPAxis* y = w.chart()->yAxis;
    QCOMPARE(w.Chart_U->dataCount(), records + 1);
    QCOMPARE(x->label(), xTitle);
    QCOMPARE(x->range(), QCPRange(0, xMax));
    // The curve spans the plot: from its left edge to at least three quarters of it, and
    // every voltage lies within the Y range.
    const double last = w.Chart_U->Key(records);
    QVERIFY(last <= x->range().upper && last >= 0.75 * x->range().upper);
    QVERIFY(y->range().contains(w.statistics().U_Max) && y->range().contains(3.0 * cells));
    QVERIFY(y->range().lower <= std::min(10.0, 3.0 * cells));

    // Readable marks at both ends where they fall on a step.
    const QImage image = w.ChartImage();
    QVERIFY(!image.isNull());
    const QList<double> ticks = x->tickVector();
    const QList<QString> labels = x->tickVectorLabels();
    QVERIFY2(ticks.size() >= 4 && ticks.size() <= 10, qPrintable(QString::number(ticks.size())));
    for (const QString& label : labels)
        QVERIFY2(label.size() <= 6, qPrintable(label));
    if (xTitle == "Zeit in h")
        QCOMPARE(ticks.last(), x->range().upper);
    const QList<double> yTicks = y->tickVector();
    QVERIFY(yTicks.size() >= 3 && yTicks.size() <= 20);
}

void TstEvalCompare::blockAndLegendWhole()
{
    // Checked with the fonts the dependency script installs.
    QVERIFY2(ChartFontFamily() == "Liberation Sans" || ChartFontFamily().startsWith("Arial"),
             qPrintable(ChartFontFamily()));
    TFixture f;
    TFormEinlesen& w = f.form;
    for (const QString& mode : {QStringLiteral("konstanter Strom"),
                                QStringLiteral("ein ausgesprochen langer Testmodus, der nicht in den Rahmen passt")}) {
        w.LoadFile(WriteDischarge(f.dir.filePath("block.dat"), 4, 100, 60, mode));
        const QImage image = w.ChartImage();
        const QPoint c = w.ResultBoxCorner();
        const QSize size = w.ResultBoxSize();
        // Text inside the face, none right of the shadow or below it.
        QVERIFY(TextPixels(image, QRect(c.x() + 1, c.y() + 1, size.width() - 2, size.height() - 3)) > 100);
        QCOMPARE(TextPixels(image, QRect(c.x() + size.width() + 5, c.y(), 60, size.height())), 0);
        QVERIFY(size.width() >= 220 && size.height() >= 196);
        if (mode.size() > 40)
            QVERIFY(size.width() > 300);

        // The legend: no text on its frame and none in the column or row just inside it.
        const QRect legend = w.chart()->legend->outerRect();
        QVERIFY(image.rect().contains(legend));
        const QRect inner = legend.adjusted(1, 1, -1, -1);
        QCOMPARE(TextPixels(image, QRect(inner.left(), inner.bottom(), inner.width(), 1)), 0);
        QCOMPARE(TextPixels(image, QRect(inner.right(), inner.top(), 1, inner.height())), 0);
        QVERIFY(TextPixels(image, inner) > 50);
    }
    QCOMPARE(w.windowTitle(), QStringLiteral("Einlesen"));
}

void TstEvalCompare::legendDescenders_data()
{
    QTest::addColumn<bool>("window");
    QTest::newRow("picture (clipboard and PNG)") << false;
    QTest::newRow("window on screen") << true;
}

void TstEvalCompare::legendDescenders()
{
    // "Akkuspannung" and "Nennspannung" end in a "g" whose tail reaches below the line of
    // text: it must be drawn whole, not cut at the entry's lower edge ("Akkuspannunq").
    QFETCH(bool, window);
    TFixture f;
    TFormEinlesen& w = f.form;
    w.LoadFile(CcFile);
    QImage image;
    if (window) {
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QCoreApplication::processEvents();
        image = w.chart()->grab().toImage();
    } else {
        image = w.ChartImage();
    }
    QCPLegend* legend = w.chart()->legend;
    QVERIFY(legend->itemCount() >= 2);
    for (QCPAbstractPlottable* series : std::initializer_list<QCPAbstractPlottable*>{w.Chart_U, w.Chart_Unenn}) {
        const QRect entry = legend->itemWithPlottable(series)->outerRect();
        const int textLeft = entry.left() + legend->iconSize().width() + legend->iconTextPadding();
        const QRect text(textLeft, entry.top(), entry.right() - textLeft + 1, entry.height());
        QVERIFY2(TextPixels(image, text) > 30, qPrintable(series->name()));
        // The tail of the "g" in the entry's last pixel row and below it, above the legend's
        // frame (the chart's drawing clips a pixel row above the lower edge it is given).
        QVERIFY2(TextPixels(image, QRect(text.left(), entry.bottom(), text.width(), 3)) > 0,
                 qPrintable(series->name()));
    }
}

void TstEvalCompare::compare()
{
    TFixture f;
    TFormEinlesen& w = f.form;
    QCustomPlot* chart = w.chart();
    w.LoadFile(CcFile);
    const QStringList single = LegendNames(chart);
    w.AddCompareFile(WriteDischarge(f.dir.filePath("Pack 13S.dat"), 13, 720, 10));
    QCOMPARE(w.CompareFileCount(), 1);
    QVERIFY(!w.VergleichTable->isHidden());
    QCOMPARE(w.VergleichTable->rowCount(), 2);
    QCOMPARE(w.CompareTableText(0, 1), QStringLiteral("Eneloop 4x AA"));
    QCOMPARE(w.CompareTableText(0, 2), QStringLiteral("1.917 Ah"));
    QCOMPARE(w.CompareTableText(0, 3), QStringLiteral("9.208 Wh"));
    QCOMPARE(w.CompareTableText(0, 4), QStringLiteral("1h 55m"));
    QCOMPARE(w.CompareTableText(1, 1), QStringLiteral("Pack 13S"));
    QCOMPARE(w.CompareTableText(1, 2), QStringLiteral("10.000 Ah"));
    QCOMPARE(w.CompareTableText(1, 4), QStringLiteral("2h 0m"));
    // The result block stays the loaded file's.
    QVERIFY(w.ResultBoxLines().contains(QStringLiteral("entnommene Kapazität: 1.917Ah")));

    struct TCase {
        int item;
        bool normalised;
        QString xTitle;
        QString yTitle;
    };
    const QList<TCase> cases = {
        {0, false, "Zeit in s", "Spannung in V"},
        {1, false, QString::fromUtf8("Kapazität in Ah"), "Spannung in V"},
        {2, false, "Energie in Wh", "Spannung in V"},
        {0, true, "Zeit in s", "Spannung je Zelle in V"},
        {1, true, QString::fromUtf8("Kapazität in % der Nennkapazität"), "Spannung je Zelle in V"},
        {2, true, "Energie je Zelle in Wh", "Spannung je Zelle in V"},
    };
    for (const TCase& c : cases) {
        w.NormiertAction->setChecked(c.normalised);
        w.XAchseButtons->button(c.item)->click();
        QCOMPARE(chart->xAxis->label(), c.xTitle);
        QCOMPARE(chart->yAxis->label(), c.yTitle);
        QCOMPARE(VisibleRowSeries(chart), 2);
        const QStringList names = LegendNames(chart);
        QVERIFY2(names.contains("Eneloop 4x AA") && names.contains("Pack 13S"), qPrintable(names.join(", ")));
        // Both curves lie in the chart.
        const QCPRange x = chart->xAxis->range(), y = chart->yAxis->range();
        const double uMax13 = c.normalised ? 4.2 : 54.6;
        QVERIFY2(y.upper >= uMax13 && y.lower <= (c.normalised ? 1.0 : 4.0), qPrintable(QString::number(y.upper)));
        if (c.item == 1)
            QVERIFY(x.upper >= (c.normalised ? 100.0 : 10.0));
    }
    // Current and power curves for every file.
    w.NormiertAction->setChecked(false);
    w.XAchseButtons->button(0)->click();
    w.StromAction->setChecked(true);
    w.LeistungAction->setChecked(true);
    QCOMPARE(VisibleRowSeries(chart), 6);
    QVERIFY(chart->yAxis->range().upper >= 54.6);
    w.StromAction->setChecked(false);
    w.LeistungAction->setChecked(false);

    // Removing one file is one click on its button; clearing is one click too.
    w.AddCompareFile(WriteDischarge(f.dir.filePath("Zelle 1S.dat"), 1, 30, 10));
    QCOMPARE(w.VergleichTable->rowCount(), 3);
    auto* remove = qobject_cast<QToolButton*>(w.VergleichTable->cellWidget(1, 0));
    QVERIFY(remove);
    remove->click();
    QTRY_COMPARE(w.CompareFileCount(), 1);
    QCOMPARE(w.CompareFileName(0), QStringLiteral("Zelle 1S"));
    auto* clear = qobject_cast<QToolButton*>(w.VergleichTable->cellWidget(0, 0));
    QVERIFY(clear);
    clear->click();
    QTRY_COMPARE(w.CompareFileCount(), 0);
    QVERIFY(w.VergleichTable->isHidden());
    QCOMPARE(LegendNames(chart), single);
    QCOMPARE(chart->xAxis->range(), QCPRange(0, 7200));
    QCOMPARE(chart->yAxis->range(), QCPRange(4.0, 5.5));

    // A file that cannot be read changes nothing.
    QVERIFY_THROWS_EXCEPTION(TUserError, w.AddCompareFile(f.dir.filePath("fehlt.dat")));
    QCOMPARE(w.CompareFileCount(), 0);
}

void TstEvalCompare::sameTestNameToldApart()
{
    // Three measurements of one cell, all with the test name "Eneloop 4x AA": the legend, the
    // table and the title show which file is which.
    TFixture f;
    TFormEinlesen& w = f.form;
    w.LoadFile(CcFile);
    w.AddCompareFile(CopyAs(CcFile, f.dir.path(), "2024-05-01 Eneloop.dat"));
    w.AddCompareFile(CopyAs(CcFile, f.dir.path(), "2024-06-01 Eneloop.dat"));
    const QStringList expected = {"Eneloop 4x AA (eval_cc.dat)", "Eneloop 4x AA (2024-05-01 Eneloop.dat)",
                                  "Eneloop 4x AA (2024-06-01 Eneloop.dat)"};
    for (int row = 0; row < 3; ++row)
        QCOMPARE(w.CompareTableText(row, 1), expected[row]);
    QCOMPARE(LegendNames(w.chart()).mid(0, 1), expected.mid(0, 1));
    QVERIFY(LegendNames(w.chart()).contains(expected[1]) && LegendNames(w.chart()).contains(expected[2]));
    QCOMPARE(w.TitleText().value(0), expected[0]);

    // Without the namesake the plain test names come back.
    w.RemoveCompareFile(1);
    w.RemoveCompareFile(0);
    w.AddCompareFile(WriteDischarge(f.dir.filePath("Pack 13S.dat"), 13, 720, 10));
    QCOMPARE(w.CompareTableText(0, 1), QStringLiteral("Eneloop 4x AA"));
    QCOMPARE(w.CompareTableText(1, 1), QStringLiteral("Pack 13S"));
    QCOMPARE(w.TitleText().value(0), QStringLiteral("Eneloop 4x AA"));

    // Same test name and same file name in two folders: the folders tell them apart.
    w.ClearCompareFiles();
    const QString other = CopyAs(CcFile, f.dir.filePath("zweiter"), "eval_cc.dat");
    w.AddCompareFile(other);
    QCOMPARE(w.CompareTableText(1, 1), "Eneloop 4x AA (" + QDir::toNativeSeparators(other) + ")");
}

void TstEvalCompare::coloursApart()
{
    // Each compared file's colour stays apart from the end-of-discharge and nominal lines, from
    // the loaded file's blue and from the other compared files, also for readers with
    // red-green colour blindness.
    TFixture f;
    TFormEinlesen& w = f.form;
    w.LoadFile(CcFile);
    QList<QColor> colours;
    for (int i = 0; i < 6; ++i) {
        w.AddCompareFile(WriteDischarge(f.dir.filePath(QStringLiteral("Zelle %1.dat").arg(i)), 1, 60, 60));
        QCustomPlot* chart = w.chart();
        QCPAbstractPlottable* last = chart->plottable(chart->plottableCount() - 3); // its voltage
        colours << last->pen().color();
    }
    const QList<std::pair<QString, QColor>> fixed = {{"Entladeschlussspannung", w.Chart_Umin->pen().color()},
                                                     {"Nennspannung", w.Chart_Unenn->pen().color()},
                                                     {"geladene Datei", w.Chart_U->pen().color()},
                                                     {"Hintergrund", Qt::white}};
    for (int i = 0; i < colours.size(); ++i) {
        for (const auto& [name, colour] : fixed)
            QVERIFY2(SeenDistance(colours[i], colour) >= 40, qPrintable(QStringLiteral("file %1 (%2) against %3: %4")
                                                                            .arg(i)
                                                                            .arg(colours[i].name(), name)
                                                                            .arg(SeenDistance(colours[i], colour))));
        for (int j = 0; j < i; ++j)
            QVERIFY2(SeenDistance(colours[i], colours[j]) >= 12,
                     qPrintable(QStringLiteral("file %1 against file %2").arg(i).arg(j)));
    }
}

void TstEvalCompare::internalResistance()
{
    TFixture f;
    TFormEinlesen& w = f.form;
    w.LoadFile(StepsFile); // R = 85 milliohms with noise of +-1.5 mV, 4 cells
    QVERIFY(w.Innenwiderstand());
    QVERIFY2(std::fabs(*w.Innenwiderstand() - 85) <= 3, qPrintable(QString::number(*w.Innenwiderstand())));
    const QStringList lines = w.ResultBoxLines();
    QCOMPARE(lines.value(lines.size() - 2),
             QString::fromUtf8("Innenwiderstand (DC-Methode): %1 mΩ").arg(*w.Innenwiderstand(), 0, 'f', 1));
    QCOMPARE(lines.last(), QString::fromUtf8("je Zelle (4 Zellen): %1 mΩ").arg(*w.Innenwiderstand() / 4, 0, 'f', 1));
    // The chart view: resistance over charge removed.
    w.XAchseButtons->button(XAchseRi)->click();
    QVERIFY(w.Chart_Ri->visible() && !w.Chart_U->visible());
    QCOMPARE(w.Chart_Ri->dataCount(), 40);
    QCOMPARE(w.chart()->xAxis->label(), QString::fromUtf8("Kapazität in Ah"));
    QVERIFY(w.chart()->yAxis->range().contains(85));
    w.XAchseButtons->button(0)->click();

    // A file without steps gives no line.
    w.LoadFile(CcFile);
    QVERIFY(!w.Innenwiderstand());
    for (const QString& l : w.ResultBoxLines())
        QVERIFY(!l.startsWith(QStringLiteral("Innenwiderstand")));
}

void TstEvalCompare::toggleActionChangesChart()
{
    TFixture f;
    TFormEinlesen& w = f.form;
    w.LoadFile(CcFile);
    QAbstractButton* ah = w.XAchseButtons->button(1);
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(ah);
    QVERIFY(accessible && accessible->actionInterface());
    QVERIFY(accessible->actionInterface()->actionNames().contains(QAccessibleActionInterface::toggleAction()));
    accessible->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    QVERIFY(ah->isChecked());
    QCOMPARE(w.chart()->xAxis->label(), QString::fromUtf8("Kapazität in Ah"));
    QVERIFY(w.Chart_Ah_U->visible() && !w.Chart_U->visible());
    // A key press (no click) on "Zeit" changes it back too.
    w.XAchseButtons->button(0)->setChecked(true);
    QCOMPARE(w.chart()->xAxis->label(), QStringLiteral("Zeit in s"));
    QCOMPARE(w.chart()->xAxis->range(), QCPRange(0, 7200));
}

void TstEvalCompare::resizedWindowKeepsControlsApart()
{
    TFixture f;
    TFormEinlesen& w = f.form;
    w.LoadFile(CcFile);
    w.Memo->show();
    for (const QSize size : {QSize(950, 635), QSize(700, 480), QSize(500, 400), QSize(200, 150), QSize(1600, 1000)}) {
        w.resize(size);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        const QList<QWidget*> controls = {w.BitBtn1, w.VergleichButton, w.Memo, w.XAchseRadioGroup};
        for (qsizetype i = 0; i < controls.size(); ++i) {
            QVERIFY(w.rect().contains(controls[i]->geometry()));
            QVERIFY(!controls[i]->geometry().intersects(w.StatusBar->geometry()));
            for (qsizetype j = i + 1; j < controls.size(); ++j)
                QVERIFY2(!controls[i]->geometry().intersects(controls[j]->geometry()),
                         qPrintable(QStringLiteral("%1x%2: %3 / %4")
                                        .arg(size.width())
                                        .arg(size.height())
                                        .arg(controls[i]->accessibleName(), controls[j]->accessibleName())));
        }
    }
}

void TstEvalCompare::exportWithoutShowing()
{
    // The call path of a command-line export: construct, load, take the picture; never shown.
    TFixture f;
    TFormEinlesen& w = f.form;
    QVERIFY(!w.isVisible());
    w.LoadFile(CcFile);
    const QImage first = w.ChartImage();
    QCOMPARE(first.size(), QSize(950, 635 - 23));
    QCOMPARE(w.ChartImage(), first); // the same every time
    const QString name = f.dir.filePath("chart.png");
    w.SaveChartPng(name);
    QImage saved(name);
    QCOMPARE(saved.convertToFormat(first.format()), first);
}

QTEST_MAIN(TstEvalCompare)
#include "tst_evalcompare.moc"
