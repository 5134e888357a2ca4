// The evaluation window, offscreen: loading, axes, result block, crosshair, export, place.
#include "core/errors.h"
#include "evaluation/chartitems.h"
#include "evaluation/formeinlesen.h"
#include "files/csvexport.h"
#include "tests/support/chartrig.h"
#include "tests/support/fakedialogs.h"
#include "tests/support/mouse.h"
#include "tests/support/pdftools.h"
#include "tests/support/xlsxreader.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QImageReader>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QRandomGenerator>
#include <QSettings>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>
#include <qcustomplot.h>

namespace {

// The expected numbers in the tests come from these two recordings. CcFile has 24 rows and runs to
// 6900 s, while LoadFileName has only 6 rows, so a change to either file means new numbers below.
const QString CcFile = QStringLiteral(LT604_TEST_DATA "/eval_cc.dat");
const QString LoadFileName = QStringLiteral(LT604_TEST_DATA "/eval_load.dat");

// Passing 0 for width and height makes QCustomPlot use the widget's current size, and the scale of
// 1.0 keeps image pixels equal to widget pixels. Drawing also updates the layout, so some tests
// call this only for that effect before they convert coordinates.
QImage Render(TFormEinlesen& form)
{
    return form.chart()->toPixmap(0, 0, 1.0).toImage();
}

// QColor::name() gives lower-case "#rrggbb" without alpha, so expected colours must be written in
// that form.
QString Rgb(const QImage& image, int x, int y)
{
    return QColor(image.pixel(x, y)).name();
}

// Checks the pixels that only a drawn block has: frame, face, shadow.
void VerifyBlockAt(const QImage& image, QPoint corner)
{
    // The offsets describe a frame from the corner to x + 219 and y + 195, with the shadow outside
    // it. A failed QCOMPARE returns only from this helper: the failure is recorded, but the
    // calling test carries on with its next line.
    const int x = corner.x(), y = corner.y();
    const QString black = "#000000", cream = TResultBox::Cream.name(), silver = TResultBox::Silver.name();
    QCOMPARE(Rgb(image, x, y), black);             // top-left of the frame
    QCOMPARE(Rgb(image, x, y + 100), black);       // left edge
    QCOMPARE(Rgb(image, x + 219, y + 100), black); // right edge, one pixel
    QCOMPARE(Rgb(image, x + 100, y + 194), black); // bottom edge, two pixels
    QCOMPARE(Rgb(image, x + 100, y + 195), black);
    QCOMPARE(Rgb(image, x + 2, y + 100), cream); // face
    QCOMPARE(Rgb(image, x + 218, y + 190), cream);
    QCOMPARE(Rgb(image, x + 222, y + 100), silver);  // shadow right
    QCOMPARE(Rgb(image, x + 100, y + 197), silver);  // shadow below
    QVERIFY(Rgb(image, x + 224, y + 100) != silver); // shadow ends
}

using TFixture = TChartRig;

} // namespace

class TstFormEinlesen : public QObject {
    Q_OBJECT
private slots:
    void designState();
    void csvTable();
    void xlsxWorkbook();
    void pdfReport();
    void loadFixture();
    void xAxisChoices();
    void secondFileKeepsMissingFields();
    void extentSizeLimitKeepsRange();
    void resultBlockPresses();
    void resultBlockStaysHiddenAcrossLoads();
    void resultBlockNamesTheEnd();
    void crosshair();
    void crosshairOtherAxes();
    void wheelZoom();
    void pngExport();
    void pngExportFailure();
    void clipboard();
    void geometryDefaults();
    void geometryFromSettingsOnEveryActivation();
    void missingFileChangesNothing();
    void commentFoot();
    void hostileFiles();
};

void TstFormEinlesen::designState()
{
    TFixture f;
    QCOMPARE(f.form.windowTitle(), QStringLiteral("Einlesen"));
    QCOMPARE(f.form.TitleText(), (QStringList{"Quvex-Akkutester  LT604", " "}));
    QCOMPARE(f.form.chart()->xAxis->range(), QCPRange(0, 3600));
    QCOMPARE(f.form.chart()->yAxis->range(), QCPRange(0, 10));
    QCOMPARE(f.form.PictureFileName(), QString());
    QCOMPARE(f.form.XAchseItem(), 0);
    QCOMPARE(f.form.chart()->legend->itemCount(), 3);
    // The block is drawn from empty values before any load.
    const QImage image = Render(f.form);
    // The corner is asked for only after rendering, because it follows from the plot area that the
    // layout has just set.
    VerifyBlockAt(image, f.form.ResultBoxCorner());
}

void TstFormEinlesen::loadFixture()
{
    TFixture f;
    f.form.LoadFile(CcFile);
    TFormEinlesen& w = f.form;
    QCOMPARE(w.Chart_U->dataCount(), 24);
    QCOMPARE(w.Chart_I->dataCount(), 24);
    QCOMPARE(w.Chart_P->dataCount(), 24);
    QCOMPARE(w.Chart_Ah_U->dataCount(), 24);
    QCOMPARE(w.Chart_Wh_U->dataCount(), 24);
    // Point i of every series comes from row i.
    QCOMPARE(w.Chart_Ah_U->Key(23), 1.917);
    // The two extra series hold the same voltages over another key: Ah in Chart_Ah_U and Wh in
    // Chart_Wh_U. Row 23 is the last of the 24, where the voltage has fallen to 4.0 V.
    QCOMPARE(w.Chart_Wh_U->Value(23), 4.0);
    QCOMPARE(w.Chart_I->Value(0), 0.998);
    QCOMPARE(w.statistics().t_Max, 6900);
    QCOMPARE(w.statistics().U_Min, 4.0);
    QCOMPARE(w.statistics().U_Max, 5.4);
    QCOMPARE(w.Chart_Unenn->Position(), 4.8);
    QCOMPARE(w.Chart_Umin->Position(), 4.0);
    // t_Max 6900 -> 7200; Y from the end-of-discharge voltage to U_Max + 0.1.
    QCOMPARE(w.chart()->xAxis->range(), QCPRange(0, 7200));
    QCOMPARE(w.chart()->yAxis->range(), QCPRange(4.0, 5.5));
    QCOMPARE(w.chart()->xAxis->label(), QStringLiteral("Zeit in s"));
    // With 24 points the line is drawn without markers; the 6-point file loaded further down gets
    // squares.
    QCOMPARE(w.Chart_U->scatterStyle().shape(), QCPScatterStyle::ssNone);
    // The percentage is the measured capacity over the nominal one: 1.917 Ah / 2.0 Ah = 95.85 %,
    // shown as 95.9 %.
    QCOMPARE(w.TitleText(),
             (QStringList{"Eneloop 4x AA", QString::fromUtf8("Modus: konstanter Strom @1.000A - Kapazität: 1.917Ah "
                                                             "(95.9%)- Energie: 9.208Wh")}));
    // A load proposes the recording's own path with the extension changed to png.
    QCOMPARE(w.PictureFileName(), QStringLiteral(LT604_TEST_DATA "/eval_cc.png"));
    QVERIFY(w.CrosshairEnabled());
    // Legend: the shown series in the chart's order.
    QCOMPARE(w.chart()->legend->itemCount(), 3);
    QCOMPARE(w.chart()->legend->itemWithPlottable(w.Chart_U), w.chart()->legend->item(0));
    QCOMPARE(w.chart()->legend->itemWithPlottable(w.Chart_Umin), w.chart()->legend->item(2));

    // A short test: markers on; the settings of the X axis follow the choice.
    f.form.LoadFile(LoadFileName);
    QCOMPARE(w.Chart_U->dataCount(), 6);
    QCOMPARE(w.chart()->xAxis->range(), QCPRange(0, 60));
    QCOMPARE(w.Chart_U->scatterStyle().shape(), QCPScatterStyle::ssSquare);
    QCOMPARE(w.chart()->yAxis->range(), QCPRange(0, 12.1)); // U_Min stays 10.0 above 10 V
}

void TstFormEinlesen::xAxisChoices()
{
    TFixture f;
    TFormEinlesen& w = f.form;
    w.LoadFile(CcFile);
    w.Chart_I->setVisible(true); // current shown: its range counts for Y
    // "Zeit" is already the chosen button here. The click must still recompute the ranges, because
    // setVisible() alone leaves the Y axis as it was.
    w.XAchseButtons->button(0)->click();
    // The current of about 1 A now counts, so the lower limit drops from 4.0 to 0.9 while the
    // voltage still sets the upper one.
    QCOMPARE(w.chart()->yAxis->range(), QCPRange(0.9, 5.5));

    // Each choice shows one voltage series and hides the others. The current made visible above
    // goes off too, so Y returns to 4.0 to 5.5.
    w.XAchseButtons->button(1)->click();
    QVERIFY(!w.Chart_U->visible() && !w.Chart_I->visible() && w.Chart_Ah_U->visible() && !w.Chart_Wh_U->visible());
    // The last row has 1.917 Ah, which is rounded up to 2; in the same way 9.208 Wh gives 11 on
    // the energy axis.
    QCOMPARE(w.chart()->xAxis->range(), QCPRange(0, 2));
    QCOMPARE(w.chart()->xAxis->label(), QString::fromUtf8("Kapazität in Ah"));
    QCOMPARE(w.chart()->yAxis->range(), QCPRange(4.0, 5.5));

    w.XAchseButtons->button(2)->click();
    QVERIFY(!w.Chart_U->visible() && !w.Chart_Ah_U->visible() && w.Chart_Wh_U->visible());
    QCOMPARE(w.chart()->xAxis->range(), QCPRange(0, 11));
    QCOMPARE(w.chart()->xAxis->label(), QStringLiteral("Energie in Wh"));
    // The series for the chosen axis enters the legend in the chart's own order, so Chart_Wh_U
    // comes after the two voltage lines, whereas Chart_U comes before them.
    QCOMPARE(w.chart()->legend->itemWithPlottable(w.Chart_Wh_U), w.chart()->legend->item(2));
    QVERIFY(w.Chart_Unenn->visible() && w.Chart_Umin->visible() && !w.Chart_P->visible());

    // Back to "Zeit": the current stays off.
    w.XAchseButtons->button(0)->click();
    QVERIFY(w.Chart_U->visible() && !w.Chart_I->visible() && !w.Chart_Ah_U->visible());
    QCOMPARE(w.chart()->xAxis->range(), QCPRange(0, 7200));

    // A load keeps the choice.
    w.XAchseButtons->button(1)->click();
    // The load has to compute the range for the Ah axis that is still chosen, not for time.
    w.LoadFile(LoadFileName);
    QCOMPARE(w.XAchseItem(), 1);
    QCOMPARE(w.chart()->xAxis->range(), QCPRange(0, 0.5));
}

void TstFormEinlesen::secondFileKeepsMissingFields()
{
    // Both loads go into one window because the subject is what the second leaves behind.
    // Kapazitaet and Entladespannung were 2.0 and 4.0 after the first file and must read zero now,
    // while Strom and MaxLeistung survive.
    TFixture f;
    f.form.LoadFile(CcFile);
    f.form.LoadFile(LoadFileName);
    const TParam& p = f.form.param();
    QCOMPARE(p.Kapazitaet, 0.0);
    QCOMPARE(p.Entladespannung, 0.0);
    QCOMPARE(p.Testmodus, QStringLiteral("elektronische Last"));
    QCOMPARE(p.Strom, 1.0);        // from the first file
    QCOMPARE(p.MaxLeistung, 10.0); // from the first file
    QCOMPARE(p.Zellen, uint8_t(0));
}

void TstFormEinlesen::extentSizeLimitKeepsRange()
{
    // 18 h and more: charted in hours (it was refused once); values no measurement has are
    // still refused, with a message, and the previous range stays.
    TFixture f;
    // This load leaves a 4.0 V end-of-discharge voltage and a time range of 7200 s, so the new
    // ranges below cannot be mere leftovers.
    f.form.LoadFile(CcFile);
    QFile file(f.dir.filePath("long.dat"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The columns are time, voltage, current, power, Ah and Wh. The header names no
    // end-of-discharge voltage, which is why Y starts at 0.0 below and ends at 1.300 + 0.1 = 1.4.
    file.write("NOMINALSPANNUNG = 1.200V\r\nDATEN\r\n0\t1.300\t0.100\t0.130\t0.000\t0.000\r\n"
               "64800\t1.000\t0.100\t0.100\t1.800\t2.000\r\nENDE\r\n");
    file.close();
    f.form.LoadFile(file.fileName());
    QCOMPARE(f.form.statistics().t_Max, 64800);
    // The range stays in seconds even though the label says hours: 64800 s is 18 h and the axis
    // ends at 72000 s, which is 20 h.
    QCOMPARE(f.form.chart()->xAxis->range(), QCPRange(0, 72000)); // 20 h, marks every 4 h
    QCOMPARE(f.form.chart()->xAxis->label(), QStringLiteral("Zeit in h"));
    QCOMPARE(f.form.chart()->yAxis->range(), QCPRange(0.0, 1.4));
    f.form.XAchseButtons->button(1)->click();
    QCOMPARE(f.form.chart()->xAxis->range(), QCPRange(0, 2));

    // Opening with WriteOnly truncates the file, so the long recording is gone and only the row
    // with 1e300 V remains.
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("DATEN\r\n0\t1e300\t0\t0\t0\t0\r\n");
    file.close();
    f.form.LoadFile(file.fileName());
    // The range kept is that of the Ah axis chosen just before. The load itself does not throw;
    // the refusal appears only in the status text.
    QCOMPARE(f.form.chart()->xAxis->range(), QCPRange(0, 2));
    QCOMPARE(f.form.chart()->yAxis->range(), QCPRange(0.0, 1.4));
    QVERIFY(f.form.StatusText().contains(QString::fromUtf8("außerhalb")));
}

void TstFormEinlesen::resultBlockPresses()
{
    TFixture f;
    TFormEinlesen& w = f.form;
    w.LoadFile(CcFile);
    Render(w); // lay out
    const int L = PlotLeftPixel(w.chart());
    const int B = PlotBottomPixel(w.chart());
    // The block's place is an offset from the lower left corner of the plot area, by default 5
    // pixels right and 200 up. That is why the layout must be done before L and B are read.
    const QPoint home(L + 5, B - 200);
    QCOMPARE(w.ResultBoxCorner(), home);
    VerifyBlockAt(Render(w), home);

    // Left press: the corner lands one pixel right of the pressed point, at its height.
    const QPoint pressed(500, 120);
    Press(w.chart(), pressed, Qt::LeftButton);
    // The offset is the pressed point minus (L, B), plus one pixel in x. Storing it relative to
    // the plot area lets the block follow when the layout changes.
    QCOMPARE(w.ResultBoxOffset(), QPoint(500 - L + 1, 120 - B));
    QImage image = Render(w);
    VerifyBlockAt(image, pressed + QPoint(1, 0));
    // The old place must no longer show the face colour, which proves that the block moved and was
    // not drawn twice.
    QVERIFY(Rgb(image, home.x() + 2, home.y() + 100) != TResultBox::Cream.name());

    // Right press hides, a second one shows it at the same place.
    Press(w.chart(), QPoint(10, 10), Qt::RightButton);
    QVERIFY(!w.ResultBoxVisible());
    image = Render(w);
    // These two points are the frame's corner and a face pixel, at offsets (0, 0) and (2, 100)
    // from the hidden block's corner.
    QVERIFY(Rgb(image, 501, 120) != "#000000");
    QVERIFY(Rgb(image, 503, 220) != TResultBox::Cream.name());
    Press(w.chart(), QPoint(10, 10), Qt::RightButton);
    VerifyBlockAt(Render(w), pressed + QPoint(1, 0));

    // Middle press: home again, shown even when hidden before.
    Press(w.chart(), QPoint(10, 10), Qt::RightButton);
    // The point pressed is far from home on purpose: the middle button ignores it and restores the
    // default offset.
    Press(w.chart(), QPoint(700, 300), Qt::MiddleButton);
    QVERIFY(w.ResultBoxVisible());
    QCOMPARE(w.ResultBoxOffset(), QPoint(5, -200));
    VerifyBlockAt(Render(w), home);
}

void TstFormEinlesen::resultBlockStaysHiddenAcrossLoads()
{
    TFixture f;
    // The press comes before any load, so the hidden state has to be kept by the window and not
    // reset when a file arrives.
    Press(f.form.chart(), QPoint(10, 10), Qt::RightButton);
    f.form.LoadFile(CcFile);
    QVERIFY(!f.form.ResultBoxVisible());
}

void TstFormEinlesen::resultBlockNamesTheEnd()
{
    // A recording that keeps why its test ended: the block's last line says it, for that
    // file only.
    QTemporaryDir dir;
    const QString withReason = dir.filePath("grund.dat");
    QFile source(CcFile);
    QVERIFY(source.open(QIODevice::ReadOnly));
    QFile target(withReason);
    QVERIFY(target.open(QIODevice::WriteOnly));
    // The copy differs from CcFile only in the appended line, so any other difference in the block
    // would be an error.
    target.write(source.readAll() + "# TESTENDE = SPANNUNG\r\n");
    // Closing flushes the buffered bytes; without it LoadFile could read an incomplete file.
    target.close();
    TFixture f;
    f.form.LoadFile(CcFile);
    const QStringList plain = f.form.ResultBoxLines();
    f.form.LoadFile(withReason);
    QCOMPARE(f.form.ResultBoxLines(), plain + QStringList{"Testende: Entladeschlussspannung erreicht"});
    QCOMPARE(f.form.statistics().t_Max, 6900); // the rows as before
    // Loading the plain file again shows that the reason is cleared and does not stick from the
    // previous recording.
    f.form.LoadFile(CcFile);
    QCOMPARE(f.form.ResultBoxLines(), plain);
}

void TstFormEinlesen::crosshair()
{
    TFixture f;
    TFormEinlesen& w = f.form;
    w.LoadFile(CcFile);
    Render(w);
    QCPAxis* x = w.chart()->xAxis;
    // Row 12: t = 3600 s.
    const double px = x->coordToPixel(3600);
    // Only the horizontal distance to a point counts: 3 pixels still catches row 12, 5 pixels no
    // longer does. The height of 200 is arbitrary.
    Move(w.chart(), QPointF(px + 3, 200));
    QCOMPARE(w.StatusText(), QStringLiteral("T: 1h 0m - U: 4.820V - I: 1.000A - P: 4.8W - C: 1.00Ah - E: 4.93Wh"));
    // 5 pixels away from every point: empty.
    Move(w.chart(), QPointF(px + 5, 200));
    QCOMPARE(w.StatusText(), QString());
    // The first row, below a minute.
    Move(w.chart(), QPointF(x->coordToPixel(0) - 2, 300));
    QCOMPARE(w.StatusText(), QStringLiteral("T: 0s - U: 5.400V - I: 0.998A - P: 5.4W - C: 0.00Ah - E: 0.00Wh"));

    // The crosshair is drawn on its own buffered layer.
    const QCPLayer* overlay = w.chart()->layer("overlay");
    // A buffered layer has its own paint buffer, so moving the crosshair can repaint it without
    // redrawing the curves. The order checked next puts the result block above the legend and the
    // crosshair above both.
    QCOMPARE(overlay->mode(), QCPLayer::lmBuffered);
    QVERIFY(w.chart()->layer("result")->index() < overlay->index());
    QVERIFY(w.chart()->layer("legend")->index() < w.chart()->layer("result")->index());
}

void TstFormEinlesen::crosshairOtherAxes()
{
    TFixture f;
    TFormEinlesen& w = f.form;
    w.LoadFile(CcFile);
    w.XAchseButtons->button(1)->click();
    Render(w);
    // Row 6 has C = 0.500 Ah; the read-out still starts with its time.
    Move(w.chart(), QPointF(w.chart()->xAxis->coordToPixel(0.5) - 1, 200));
    QCOMPARE(w.StatusText(), QStringLiteral("T: 0h 30m - U: 4.904V - I: 1.000A - P: 4.9W - C: 0.50Ah - E: 2.51Wh"));
    w.XAchseButtons->button(2)->click();
    Render(w);
    // 9.208 Wh belongs to the last row, whose 6900 s read as 1h 55m.
    Move(w.chart(), QPointF(w.chart()->xAxis->coordToPixel(9.208), 200));
    QVERIFY(w.StatusText().startsWith("T: 1h 55m - U: 4.000V"));
}

void TstFormEinlesen::csvTable()
{
    TFixture f;
    TFormEinlesen& w = f.form;
    QVERIFY(!w.CsvButton->isEnabled()); // nothing loaded yet
    w.LoadFile(CcFile);
    QVERIFY(w.CsvButton->isEnabled());
    // German by default, proposed beside the measurement file; the file is the rows' table.
    const QString german = f.dir.filePath(QStringLiteral("de.csv"));
    // The faked dialogs take their answers from this list, so a name has to be queued before each
    // click that asks for one.
    f.dialogs.fileNames << german;
    w.CsvButton->click();
    // The third field of the recorded request is the proposed path: the recording's folder and
    // base name with .csv.
    QCOMPARE(f.dialogs.fileRequests.last().section(u'|', 2),
             QFileInfo(CcFile).dir().filePath(QFileInfo(CcFile).completeBaseName() + QStringLiteral(".csv")));
    QFile de(german);
    QVERIFY(de.open(QIODevice::ReadOnly));
    QCOMPARE(de.readAll(), CsvText(w.rows(), TCsvStyle::German));
    // The international form from the button's menu.
    const QString international = f.dir.filePath(QStringLiteral("en.csv"));
    // Checking the action only selects the form; the file is written by the next click on the
    // button.
    w.CsvInternationalAction->setChecked(true);
    f.dialogs.fileNames << international;
    w.CsvButton->click();
    QFile en(international);
    QVERIFY(en.open(QIODevice::ReadOnly));
    QCOMPARE(en.readAll(), CsvText(w.rows(), TCsvStyle::International));
    // A folder that cannot be written: a German report, the earlier file untouched.
    f.dialogs.fileNames << f.dir.filePath(QStringLiteral("fehlt/x.csv"));
    w.CsvButton->click();
    // Exactly one report also shows that the two successful exports before it raised none.
    QCOMPARE(f.dialogs.reports.size(), 1);
    QVERIFY2(f.dialogs.reports.first().contains(QStringLiteral("x.csv")), qPrintable(f.dialogs.reports.first()));
}

// The CSV button's menu saves the loaded file as a workbook, proposed beside it as .xlsx.
void TstFormEinlesen::xlsxWorkbook()
{
    TFixture f;
    TFormEinlesen& w = f.form;
    QCOMPARE(w.XlsxAction->text(), QStringLiteral("Als &Excel-Mappe (.xlsx)…"));
    QVERIFY(w.CsvButton->menu()->actions().contains(w.XlsxAction));
    if (const QString shots = qEnvironmentVariable("LT604_SHOTS"); !shots.isEmpty()) {
        // The button's menu as it opens, for looking at it.
        w.show();
        QMenu* menu = w.CsvButton->menu();
        menu->popup(w.CsvButton->mapToGlobal(QPoint(0, w.CsvButton->height())));
        QVERIFY(QTest::qWaitForWindowExposed(menu));
        menu->grab().save(shots + QStringLiteral("/csv-menu.png"));
        menu->hide();
    }
    w.LoadFile(CcFile);
    const QString xlsx = f.dir.filePath(QStringLiteral("mappe.xlsx"));
    f.dialogs.fileNames << xlsx;
    w.XlsxAction->trigger();
    QCOMPARE(f.dialogs.fileRequests.last(),
             QStringLiteral("save|Messwerte als Excel-Mappe speichern...|") +
                 QFileInfo(CcFile).dir().filePath(QFileInfo(CcFile).completeBaseName() + QStringLiteral(".xlsx")));
    QCOMPARE(w.StatusText(), QStringLiteral("Gespeichert: ") + QDir::toNativeSeparators(xlsx));
    const TXlsxRows sheet = XlsxSheet(xlsx, 1);
    QCOMPARE(sheet.size(), w.rows().size() + 1);
    for (qsizetype i = 0; i < w.rows().size(); ++i) {
        QVERIFY(sheet[int(i) + 1][1].IsNumber());
        QCOMPARE(sheet[int(i) + 1][1].Value.toDouble(), w.rows().U[i]);
    }
    // Cancelled: nothing written, nothing reported.
    f.dialogs.fileNames << QString();
    w.XlsxAction->trigger();
    // A folder that cannot be written: a German report naming the file.
    f.dialogs.fileNames << f.dir.filePath(QStringLiteral("fehlt/x.xlsx"));
    w.XlsxAction->trigger();
    QCOMPARE(f.dialogs.reports.size(), 1);
    QCOMPARE(QGuiApplication::overrideCursor(), nullptr); // the busy cursor ends with the failure
    QVERIFY2(f.dialogs.reports.first().contains(QStringLiteral("Die Excel-Mappe")) &&
                 f.dialogs.reports.first().contains(QStringLiteral("x.xlsx")),
             qPrintable(f.dialogs.reports.first()));
}

// The test report of the loaded file, from the button and from Ctrl+P, proposed beside the
// measurement file; a cancelled dialog writes nothing, an unwritable folder is reported.
void TstFormEinlesen::pdfReport()
{
    TFixture f;
    TFormEinlesen& w = f.form;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QVERIFY(!w.PdfButton->isEnabled());
    QTest::keyClick(&w, Qt::Key_P, Qt::ControlModifier); // nothing loaded: no dialog
    QVERIFY(f.dialogs.fileRequests.isEmpty());
    w.LoadFile(CcFile);
    QVERIFY(w.PdfButton->isEnabled());
    QCOMPARE(w.PdfButton->accessibleName(), QStringLiteral("Testbericht als PDF speichern"));
    const QString pdf = f.dir.filePath(QStringLiteral("bericht.pdf"));
    f.dialogs.fileNames << pdf;
    QTest::keyClick(&w, Qt::Key_P, Qt::ControlModifier);
    QCOMPARE(f.dialogs.fileRequests.size(), 1);
    QCOMPARE(f.dialogs.fileRequests.last(), QStringLiteral("save|Testbericht als PDF speichern...|") +
                                                QFileInfo(CcFile).dir().filePath(QStringLiteral("eval_cc.pdf")));
    QFile file(pdf);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.readAll().startsWith("%PDF-"));
    QCOMPARE(w.StatusText(), QStringLiteral("Gespeichert: ") + QDir::toNativeSeparators(pdf));
    // Cancelled: nothing more.
    f.dialogs.fileNames << QString();
    w.PdfButton->click();
    QCOMPARE(QDir(f.dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("bericht.pdf")});
    // A folder that is not there: a German report naming the file.
    f.dialogs.fileNames << f.dir.filePath(QStringLiteral("fehlt/b.pdf"));
    w.PdfButton->click();
    QCOMPARE(f.dialogs.reports.size(), 1);
    QVERIFY2(f.dialogs.reports.first().contains(QStringLiteral("b.pdf")), qPrintable(f.dialogs.reports.first()));

    // Printed (Ctrl+Shift+P): the same page on the printer the dialog chose, here one that
    // prints into a PDF file; a cancelled dialog prints nothing.
    const QString printed = f.dir.filePath(QStringLiteral("gedruckt.pdf"));
    int asked = 0;
    bool choose = false;
    w.ChoosePrinter = [&](QPrinter& printer, QWidget*) {
        ++asked;
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(printed);
        return choose;
    };
    QTest::keyClick(&w, Qt::Key_P, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(asked, 1);
    QVERIFY(!QFile::exists(printed));
    choose = true;
    QTest::keyClick(&w, Qt::Key_P, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(asked, 2);
    QCOMPARE(PdfInfo(printed).value(QStringLiteral("Pages")), QStringLiteral("1"));
    QVERIFY(PdfInfo(printed).value(QStringLiteral("Page size")).endsWith(QStringLiteral("(A4)")));
    QString text = PdfText(printed);
    text.replace(u'\n', u' ');
    QVERIFY2(text.contains(QStringLiteral("entnommene Kapazität: 1.917Ah")), qPrintable(text));
    QVERIFY(text.contains(QStringLiteral("SHA-256: ")));
    QCOMPARE(w.StatusText(), QStringLiteral("Gedruckt: eval_cc.dat"));
}

void TstFormEinlesen::wheelZoom()
{
    TFixture f;
    TFormEinlesen& w = f.form;
    w.LoadFile(CcFile);
    Render(w);
    const QPointF at(w.chart()->xAxis->coordToPixel(3600), 200);
    // Qt counts 120 units per wheel step, so 240 is two steps in and the -1200 below is ten steps
    // out, more than enough to hit the limit.
    QWheelEvent in(at, w.chart()->mapToGlobal(at), QPoint(), QPoint(0, 240), Qt::NoButton, Qt::NoModifier,
                   Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(w.chart(), &in);
    const QCPRange zoomed = w.chart()->xAxis->range();
    // Two steps must shrink the range to less than 5760 s, 80 % of the full 7200 s, with the time
    // under the pointer still in view.
    QVERIFY(zoomed.size() < 7200 * 0.8);
    QVERIFY(zoomed.contains(3600));
    QCOMPARE(w.chart()->yAxis->range(), QCPRange(4.0, 5.5)); // Y is not zoomed
    // Zooming out stops at the computed extent; a choice restores it too.
    QWheelEvent out(at, w.chart()->mapToGlobal(at), QPoint(), QPoint(0, -1200), Qt::NoButton, Qt::NoModifier,
                    Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(w.chart(), &out);
    QCOMPARE(w.chart()->xAxis->range(), QCPRange(0, 7200));
    // Zooming in again gives the click something to undo. "Zeit" is already chosen, so the reset
    // must come from the click itself and not from a change of choice.
    QCoreApplication::sendEvent(w.chart(), &in);
    w.XAchseButtons->button(0)->click();
    QCOMPARE(w.chart()->xAxis->range(), QCPRange(0, 7200));
}

void TstFormEinlesen::pngExport()
{
    TFixture f;
    f.form.resize(800, 500);
    f.form.LoadFile(CcFile);
    const QString name = f.dir.filePath("chart.png");
    QFile old(name); // an existing file is replaced
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("old");
    old.close();
    f.form.SaveChartPng(name);
    QImageReader reader(name);
    QCOMPARE(reader.format(), QByteArray("png"));
    const QImage image = reader.read();
    QVERIFY(!image.isNull());
    // The picture has the chart's size on screen, not the window's: the chart is 23 pixels lower
    // than the 500 of the form.
    QCOMPARE(image.size(), f.form.chart()->size());
    QCOMPARE(image.size(), QSize(800, 500 - 23));
    // The result block is part of the picture.
    VerifyBlockAt(image, f.form.ResultBoxCorner());
}

void TstFormEinlesen::pngExportFailure()
{
    TFixture f;
    QVERIFY_THROWS_EXCEPTION(TUserError, f.form.SaveChartPng(f.dir.filePath("no/such/folder/x.png")));
}

void TstFormEinlesen::clipboard()
{
    TFixture f;
    f.form.LoadFile(CcFile);
    f.form.CopyChartToClipboard();
    const QImage image = QGuiApplication::clipboard()->image();
    QCOMPARE(image.size(), f.form.chart()->size());
}

void TstFormEinlesen::geometryDefaults()
{
    TFixture f;
    // The defaults apply only without stored values, so the test first makes sure that the
    // settings hold no Chart group.
    QVERIFY(!f.ini.childGroups().contains("Chart"));
    // The place and size set here differ from the defaults, which proves that activation
    // overwrites them.
    f.form.move(200, 100);
    f.form.resize(300, 200);
    f.form.show();
    f.form.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&f.form));
    QCOMPARE(f.form.pos(), QPoint(0, 0));
    QCOMPARE(f.form.size(), QSize(950, 635));
}

void TstFormEinlesen::geometryFromSettingsOnEveryActivation()
{
    TFixture f;
    f.ini.setValue("Chart/Left", 40);
    f.ini.setValue("Chart/Top", 30);
    f.ini.setValue("Chart/Width", 700);
    f.ini.setValue("Chart/Height", 480);
    f.form.show();
    f.form.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&f.form));
    QCOMPARE(f.form.geometry().size(), QSize(700, 480));
    QCOMPARE(f.form.pos(), QPoint(40, 30));

    // Moved and resized, then activated again: back to the stored place.
    f.form.resize(500, 400);
    f.form.move(5, 5);
    // A second window has to take the activation away first; otherwise activating the form again
    // would change nothing and trigger nothing.
    QWidget other;
    other.show();
    other.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&other));
    f.form.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&f.form));
    QCOMPARE(f.form.size(), QSize(700, 480));
    QCOMPARE(f.form.pos(), QPoint(40, 30));

    // At program end the current place is written.
    f.form.resize(640, 470);
    f.form.move(12, 34);
    f.form.FormDestroy();
    QCOMPARE(f.ini.value("Chart/Left").toInt(), 12);
    QCOMPARE(f.ini.value("Chart/Top").toInt(), 34);
    QCOMPARE(f.ini.value("Chart/Width").toInt(), 640);
    QCOMPARE(f.ini.value("Chart/Height").toInt(), 470);
}

void TstFormEinlesen::missingFileChangesNothing()
{
    TFixture f;
    TFormEinlesen& w = f.form;
    w.LoadFile(CcFile);
    // This name differs from the one a load would derive, so it reveals whether the failed load
    // touched it.
    w.SetPictureFileName("/tmp/gespeichert.png");
    const QString missing = f.dir.filePath("fehlt.dat");
    try {
        w.LoadFile(missing);
        // Reaching this line means that LoadFile accepted the missing file; QFAIL then ends the
        // test.
        QFAIL("no error");
    } catch (const TUserError& e) {
        const QString text = QString::fromUtf8(e.what());
        QVERIFY2(text.contains("fehlt.dat") && text.contains("nicht gefunden"), qPrintable(text));
    }
    QCOMPARE(w.Chart_U->dataCount(), 24);
    QCOMPARE(w.param().Kapazitaet, 2.0);
    QCOMPARE(w.param().Entladespannung, 4.0);
    QCOMPARE(w.statistics().t_Max, 6900);
    QCOMPARE(w.TitleText().value(0), QStringLiteral("Eneloop 4x AA"));
    QCOMPARE(w.chart()->xAxis->range(), QCPRange(0, 7200));
    QCOMPARE(w.PictureFileName(), QStringLiteral("/tmp/gespeichert.png"));
    QVERIFY(w.CrosshairEnabled());

    // A folder is no file either.
    QVERIFY_THROWS_EXCEPTION(TUserError, w.LoadFile(f.dir.path()));
    QCOMPARE(w.Chart_U->dataCount(), 24);
}

void TstFormEinlesen::commentFoot()
{
    TFixture f;
    TFormEinlesen& w = f.form;
    // The form is never shown here, so isVisible() would be false in any case. isHidden() tells
    // whether the memo itself was hidden.
    QVERIFY(w.Memo->isHidden());
    w.BitBtn1->click();
    QVERIFY(!w.Memo->isHidden());
    w.Memo->setPlainText("Zeile 1\nZeile 2");
    // The button toggles the memo, and it is the closing click that takes the text over as the
    // foot, one entry per line.
    w.BitBtn1->click();
    QVERIFY(w.Memo->isHidden());
    QCOMPARE(w.FootText(), (QStringList{"Zeile 1", "Zeile 2"}));
    w.LoadFile(CcFile); // the foot stays across loads
    QCOMPARE(w.FootText(), (QStringList{"Zeile 1", "Zeile 2"}));
    // The comma operator renders first and then reads the height, so the value belongs to a layout
    // that includes the two foot lines.
    const int plotHeight = (Render(w), w.chart()->axisRect()->height());
    w.Memo->clear();
    // The first click opens the memo and the second closes it, which applies the emptied text.
    w.BitBtn1->click();
    w.BitBtn1->click();
    QCOMPARE(w.FootText(), QStringList());
    Render(w);
    QVERIFY(w.chart()->axisRect()->height() > plotHeight); // the empty foot takes no room
}

void TstFormEinlesen::hostileFiles()
{
    // Garbage, extreme numbers, a long test name: the window loads, draws and reads out.
    TFixture f;
    TFormEinlesen& w = f.form;
    w.LoadFile(CcFile);
    // The fixed seed yields the same bytes on every run, so a failure can be repeated.
    QRandomGenerator random(4711);
    QByteArray garbage(256 * 1024, Qt::Uninitialized);
    for (char& c : garbage)
        c = char(random.bounded(256));
    // The times are the two ends of the signed 32-bit range, and the numbers include the largest
    // double, nan, inf and one too small for a double. The last row is ordinary.
    const QByteArray extreme = "TESTNAME = " + QByteArray(200000, 'N') +
                               "\r\nDATEN\r\n"
                               "-2147483648\t1e308\t-1e308\tnan\tinf\t1E-400\r\n"
                               "2147483647\t-0\t0x1p3\t1e308\t1.7976931348623157e308\t-1\r\n" +
                               QByteArray(1000, '\t') +
                               "\r\n"
                               "5\t3.000\t0.100\t0.300\t0.001\t0.002\r\n";
    // The second entry puts a DATEN line into the garbage, so that the bytes after it are read as
    // rows instead of being skipped for lack of a data section.
    const QList<QByteArray> files = {garbage, garbage.left(100000) + "\nDATEN\n" + garbage.mid(100000), extreme};
    for (const QByteArray& content : files) {
        QFile file(f.dir.filePath("boese.dat"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
        file.close();
        try {
            w.LoadFile(file.fileName());
        } catch (const TUserError& e) {
            // Nothing in it reads as a row: said so, and the chart keeps what it showed.
            QVERIFY2(QString::fromUtf8(e.what()).contains(QStringLiteral("enthält keine Messwerte")), e.what());
            // The chart held CcFile's rows before the loop, so a refused file must never leave it
            // empty.
            QVERIFY(w.rows().size() > 0);
        }
        // This holds whether the file was loaded or refused: series and rows must always describe
        // the same recording.
        QCOMPARE(w.Chart_U->dataCount(), int(w.rows().size()));
        // Time comes last, so the extent check after the loop looks at the time axis and the next
        // file starts from it.
        for (int item : {1, 2, 0}) {
            w.XAchseButtons->button(item)->click();
            const QImage image = Render(w);
            QVERIFY(!image.isNull());
            // Sweeping the pointer across the whole width makes the read-out format many of the
            // odd rows, not just one.
            for (int x = 0; x < w.chart()->width(); x += 7)
                Move(w.chart(), QPointF(x, 200));
        }
        QVERIFY(ExtentWithinLimit(w.chart()->xAxis->range().lower, w.chart()->xAxis->range().upper,
                                  w.chart()->yAxis->range().lower, w.chart()->yAxis->range().upper));
    }
    // The four rows are the two with extreme numbers, the line made only of tabs and the ordinary
    // one.
    QCOMPARE(w.rows().size(), 4);
    QCOMPARE(w.param().Testname.size(), 200000);
    // The last row's time is 5, so t_Max has to be the largest time and not that of the final row.
    QCOMPARE(w.statistics().t_Max, 2147483647);
    QVERIFY(w.TitleText().value(0).size() < 1000); // the chart draws a cut line
}

// QTEST_MAIN supplies main() and the application object. The moc include after it is needed
// because the Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(TstFormEinlesen)
#include "tst_formeinlesen.moc"
