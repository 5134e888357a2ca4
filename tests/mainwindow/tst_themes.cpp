// Every text of every window stays readable on a dark desktop (Fusion with a dark palette):
// coloured fields set their text colour with their background, and the controls that lie on
// the evaluation chart are readable on its white face.
#include "app/shell.h"
#include "calibration/kalibform.h"
#include "evaluation/formeinlesen.h"
#include "files/messwertform.h"
#include "mainwindow/aboutform.h"
#include "mainwindow/mainform.h"
#include "session/session.h"
#include "tests/support/darkpalette.h"
#include "tests/support/einlesen.h"
#include "tests/support/fakedialogs.h"
#include "tests/support/fakeport.h"
#include "tests/support/windowsrig.h"
#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <cmath>
#include <qcustomplot.h>

class TstThemes : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void contrastRatio_data();
    void contrastRatio();
    void everyTextIsReadable();
    void noTextIsCutOff_data();
    void noTextIsCutOff();
    void longStatusTextsShortenVisibly();
};

namespace {
double Luminance(const QColor& c)
{
    auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

// The contrast ratio of two colours as the web's accessibility guidelines define it (1 to 21).
double Contrast(const QColor& a, const QColor& b)
{
    const double la = Luminance(a), lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Normal text needs 4.5:1.
constexpr double MinContrast = 4.5;

// The colour a widget's text is drawn on: its own or an ancestor's filled background, the
// face of a chart it lies on, else the window's.
QColor BackgroundOf(QWidget* w)
{
    for (QWidget* a = w; a; a = a->parentWidget()) {
        if (a != w && a->autoFillBackground())
            return a->palette().color(a->backgroundRole());
        if (QWidget* parent = a->parentWidget()) {
            for (QCustomPlot* plot : parent->findChildren<QCustomPlot*>(Qt::FindDirectChildrenOnly)) {
                if (plot != a && plot->geometry().contains(a->geometry())) {
                    const QPoint at = a->geometry().topLeft() - plot->geometry().topLeft() + QPoint(1, 1);
                    return plot->grab().toImage().pixelColor(at);
                }
            }
        }
        if (a->isWindow())
            return a->palette().color(QPalette::Window);
    }
    return {};
}

QString TextOf(QWidget* w)
{
    if (auto* l = qobject_cast<QLabel*>(w))
        return l->text();
    if (auto* b = qobject_cast<QAbstractButton*>(w))
        return b->text();
    if (auto* g = qobject_cast<QGroupBox*>(w))
        return g->title();
    return {};
}

} // namespace

void TstThemes::initTestCase()
{
    UseDarkDesktop();
}

void TstThemes::contrastRatio_data()
{
    QTest::addColumn<QColor>("a");
    QTest::addColumn<QColor>("b");
    QTest::addColumn<double>("ratio");
    QTest::newRow("black on white") << QColor(Qt::black) << QColor(Qt::white) << 21.0;
    QTest::newRow("same") << QColor(Qt::yellow) << QColor(Qt::yellow) << 1.0;
    QTest::newRow("white on yellow") << QColor(Qt::white) << QColor(Qt::yellow) << 1.07;
    QTest::newRow("black on yellow") << QColor(Qt::black) << QColor(Qt::yellow) << 19.56;
}

void TstThemes::contrastRatio()
{
    QFETCH(QColor, a);
    QFETCH(QColor, b);
    QFETCH(double, ratio);
    QVERIFY2(std::abs(Contrast(a, b) - ratio) < 0.01, qPrintable(QString::number(Contrast(a, b))));
    QCOMPARE(Contrast(a, b), Contrast(b, a));
}

void TstThemes::everyTextIsReadable()
{
    TWindowsRig rig;
    TAppShell& shell = rig.shell;
    TMainForm& m = *shell.MainForm;
    // The end-of-discharge voltage below the recommendation: the field turns to its warning colour.
    m.BatterietypComboBox->setCurrentIndex(1);
    emit m.BatterietypComboBox->activated(1);
    m.EntladespannungEdit->setValue(1);
    QCOMPARE(m.EntladespannungEdit->palette().color(QPalette::Base), QColor(Qt::yellow));
    shell.FormEinlesen->LoadFile(QStringLiteral(LT604_TEST_DATA "/eval_cc.dat"));
    shell.FormEinlesen->AddCompareFile(QStringLiteral(LT604_TEST_DATA "/eval_load.dat"));
    const QList<QWidget*> windows{shell.MainForm, shell.MesswertForm, shell.KalibForm, shell.FormEinlesen,
                                  shell.About_Form};
    QStringList unreadable;
    int checked = 0;
    auto check = [&](QWidget* w, const QColor& text, const QColor& background) {
        ++checked;
        const double ratio = Contrast(text, background);
        if (ratio < MinContrast)
            unreadable << QStringLiteral("%1 \"%2\" (%3 on %4: %5)")
                              .arg(w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className())
                                                             : w->objectName(),
                                   w->accessibleName(), text.name(), background.name())
                              .arg(ratio, 0, 'f', 2);
    };
    for (QWidget* window : windows) {
        window->resize(window->size()); // lay out as shown
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        for (QWidget* w : window->findChildren<QWidget*>()) {
            if (!w->isEnabled() || !w->isVisibleTo(window))
                continue;
            const QPalette& pal = w->palette();
            if (qobject_cast<QLineEdit*>(w) || qobject_cast<QAbstractSpinBox*>(w) || qobject_cast<QTextEdit*>(w) ||
                qobject_cast<QPlainTextEdit*>(w) || qobject_cast<QComboBox*>(w))
                check(w, pal.color(QPalette::Text), pal.color(QPalette::Base));
            else if (qobject_cast<QPushButton*>(w) || (qobject_cast<QToolButton*>(w) && !TextOf(w).isEmpty()))
                check(w, pal.color(QPalette::ButtonText), pal.color(QPalette::Button));
            else if (!TextOf(w).isEmpty())
                check(w, pal.color(w->foregroundRole()), BackgroundOf(w));
        }
        window->hide();
    }
    // The compared files' names in their curves' colours.
    QTableWidget* table = Einlesen(shell.FormEinlesen)->VergleichTable;
    QCOMPARE(table->rowCount(), 2);
    for (int row = 0; row < table->rowCount(); ++row) {
        const QTableWidgetItem* item = table->item(row, 1);
        QVERIFY(item && item->foreground().style() != Qt::NoBrush);
        check(table, item->foreground().color(), table->palette().color(QPalette::Base));
    }
    QVERIFY(checked > 50);
    QVERIFY2(unreadable.isEmpty(), qPrintable(unreadable.join(QStringLiteral("\n"))));
}

void TstThemes::noTextIsCutOff_data()
{
    QTest::addColumn<int>("mode");
    for (int mode = 0; mode < 6; ++mode)
        QTest::addRow("mode %d", mode) << mode;
}

void TstThemes::noTextIsCutOff()
{
    // Every label and button of every window holds its text, in each test mode's layout.
    QFETCH(int, mode);
    TWindowsRig rig;
    TAppShell& shell = rig.shell;
    TMainForm& m = *shell.MainForm;
    m.TestmodusComboBox->setCurrentIndex(mode);
    emit m.TestmodusComboBox->activated(mode);
    m.IntervallSpinEdit->setValue(10); // the longest storage time
    const QList<QWidget*> windows{shell.MainForm, shell.MesswertForm, shell.KalibForm, shell.FormEinlesen,
                                  shell.About_Form};
    QStringList cut;
    for (QWidget* window : windows) {
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        for (QLabel* l : window->findChildren<QLabel*>()) {
            if (!l->isVisibleTo(window) || l->wordWrap() || l->text().isEmpty() || Qt::mightBeRichText(l->text()) ||
                dynamic_cast<TElidedLabel*>(l)) // shortens what does not fit; checked on its own
                continue;
            const int room = l->contentsRect().width() - 2 * l->margin() - 2 * l->indent();
            const QFontMetrics fm = l->fontMetrics();
            int widest = 0;
            for (const QString& line : l->text().split(QLatin1Char('\n')))
                widest = std::max(widest, fm.horizontalAdvance(line));
            if (widest > room)
                cut << QStringLiteral("\"%1\" (%2 of %3 px)").arg(l->text()).arg(widest).arg(room);
            // A left-aligned text must not run under a control beside it.
            if (!(l->alignment() & Qt::AlignLeft) && (l->alignment() & Qt::AlignHorizontal_Mask))
                continue;
            const QRect text(l->geometry().topLeft() + l->contentsRect().topLeft(),
                             QSize(std::min(widest, room), l->contentsRect().height()));
            for (QWidget* sibling : l->parentWidget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
                if (sibling != l && sibling->isVisibleTo(window) && sibling->geometry().intersects(text) &&
                    !qobject_cast<QLabel*>(sibling))
                    cut << QStringLiteral("\"%1\" under %2").arg(l->text(), sibling->accessibleName());
        }
        for (QAbstractButton* b : window->findChildren<QAbstractButton*>()) {
            if (!b->isVisibleTo(window) || b->text().isEmpty())
                continue;
            // The text, any icon and a few pixels of the frame on each side.
            QString text = b->text();
            text.remove(QLatin1Char('&'));
            const int need =
                b->fontMetrics().horizontalAdvance(text) + (b->icon().isNull() ? 0 : b->iconSize().width() + 4) + 8;
            if (need > b->width())
                cut << QStringLiteral("button \"%1\" (%2 of %3 px)").arg(text).arg(need).arg(b->width());
        }
        window->hide();
    }
    QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QStringLiteral("\n"))));
}

void TstThemes::longStatusTextsShortenVisibly()
{
    // A device path of any length: the panel shows its start and end with "…" between them,
    // within its frame; a screen reader and the tooltip get it whole.
    TWindowsRig rig;
    TMainForm& m = *rig.shell.MainForm;
    m.show();
    QVERIFY(QTest::qWaitForWindowExposed(&m));
    const int width = m.width();
    const QString text = QStringLiteral("Verbunden mit /dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0");
    for (TElidedLabel* panel : m.StatusPanel) {
        panel->setText(text);
        // Start and end of the text, "…" between them.
        const QString shown = panel->ShownText();
        const QStringList parts = shown.split(QChar(0x2026));
        QVERIFY2(parts.size() == 2 && text.startsWith(parts[0]) && text.endsWith(parts[1]) && parts[0].size() >= 3 &&
                     parts[1].size() >= 3,
                 qPrintable(shown));
        QVERIFY(panel->fontMetrics().horizontalAdvance(shown) <= panel->contentsRect().width());
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(panel);
        QVERIFY(a);
        QCOMPARE(a->text(QAccessible::Name), text);
    }
    // The window keeps its width for it.
    QCoreApplication::processEvents();
    QCOMPARE(m.width(), width);
    // A short text stays as it is.
    m.StatusPanel[2]->setText(QStringLiteral("Verbunden mit ttyUSB0"));
    QCOMPARE(m.StatusPanel[2]->ShownText(), QStringLiteral("Verbunden mit ttyUSB0"));
}

QTEST_MAIN(TstThemes)
#include "tst_themes.moc"
