// Device information window.
#include "mainwindow/aboutform.h"
#include "mainwindow/mainform.h"
#include "widgets/formhelpers.h"
#include <QEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadialGradient>
#include <QScreen>
#include <QShowEvent>
#include <utility>

TAbout_Form::TAbout_Form(QWidget* parent) : QDialog(parent)
{
    SetupModalWindow(this, QStringLiteral("Über LT604"));

    Image1 = new QLabel(this);
    Image1->setGeometry(4, 15, 171, 227);
    Image1->setPixmap(Picture(devicePixelRatioF()));
    Image1->setAccessibleName(QStringLiteral("Bild: Akkutester mit Prüfling"));

    Memo1 = new QPlainTextEdit(this);
    Memo1->setGeometry(184, 38, 156, 166);
    Memo1->setReadOnly(true);
    Memo1->setFrameStyle(QFrame::NoFrame);
    // With both scroll bars off nothing hints at text below the edge, so the whole text has to fit
    // into 156 x 166 pixels.
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Memo1->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    Memo1->document()->setDocumentMargin(0);
    {
        // Works on a copy of the palette that is set back afterwards, so only this widget changes
        // its colours.
        QPalette pal = Memo1->palette();
        // On the window's face, in the window's text colour.
        pal.setColor(QPalette::Base, pal.color(QPalette::Window));
        pal.setColor(QPalette::Text, pal.color(QPalette::WindowText));
        Memo1->setPalette(pal);
    }
    Memo1->setPlainText(CreditsText());
    Memo1->setAccessibleName(QStringLiteral("Programminformationen"));

    // Above the picture's plain top band, so a two-line text stays readable.
    FirmwareCopyrightLabel = new QLabel(QStringLiteral("Copyrightinformationen"), this);
    // Covers y 2 to 34 while the picture starts at y 15, so the two overlap and the label has to
    // stay on top in the stacking order.
    FirmwareCopyrightLabel->setGeometry(8, 2, 332, 32);
    FirmwareCopyrightLabel->setWordWrap(true);
    FirmwareCopyrightLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    FirmwareCopyrightLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    {
        QFont bold = FirmwareCopyrightLabel->font();
        bold.setBold(true);
        FirmwareCopyrightLabel->setFont(bold);
    }
    FirmwareCopyrightLabel->setAccessibleDescription(QStringLiteral("Copyrightinformationen des Akkutesters"));
    FirmwareCopyrightLabel->raise();

    ExitButton = new QPushButton(QStringLiteral("Fertig"), this);
    ExitButton->setGeometry(262, 210, 76, 28);
    {
        QFont bold = ExitButton->font();
        bold.setBold(true);
        ExitButton->setFont(bold);
    }
    ExitButton->setDefault(true);
    ExitButton->setAccessibleName(QStringLiteral("Fertig"));
    connect(ExitButton, &QPushButton::clicked, this, &TAbout_Form::ExitButtonClick);

    // The size must be fixed before the move, because the centring reads rect(). On an available
    // area of 1920 x 1040 at the origin the centres are (959, 519) and (172, 122), which puts the
    // window at (787, 397).
    setFixedSize(345, 246);
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

QString TAbout_Form::CreditsText()
{
    // A line wider than the memo wraps, so one added line can take two rows of its height.
    return QStringLiteral("LT604 PC-Programm\n"
                          "Version 1.5 - 02/2021\n"
                          "\n"
                          "Entwicklung: LT604-Team\n"
                          "Lizenz: GPL-3.0-or-later\n"
                          "\n"
                          "Verwendet:\n"
                          "Qt 6 (LGPL-3.0)\n"
                          "QCustomPlot 2.1 (GPL-3.0-or-later)");
}

void TAbout_Form::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // A shown window need not become active, so the label is also filled here and not just on
    // activation.
    FormActivate();
}

void TAbout_Form::changeEvent(QEvent* event)
{
    QDialog::changeEvent(event);
    // ActivationChange arrives on losing the focus as well; isActiveWindow() lets only the gain
    // through.
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        FormActivate();
}

// Touches no widget: a call while the window is already active becomes visible only at the next
// show or activation.
void TAbout_Form::SetFirmware(const QString& version, const QString& copyright)
{
    FFirmwareVersion = version;
    FFirmwareCopyright = copyright;
}

void TAbout_Form::FormActivate()
{
    FirmwareCopyrightLabel->setText(FFirmwareCopyright);
}

void TAbout_Form::ExitButtonClick()
{
    // Hides the dialog with the result Rejected, just as Esc does, so exec() does not return
    // Accepted through this button.
    reject();
}

// ------------------------------------------------------------------ picture

QPixmap TAbout_Form::Picture(qreal devicePixelRatio)
{
    const QSize size(171, 227);
    // Allocated in device pixels: a ratio of 2 gives 342 x 454.
    QPixmap pixmap(size * devicePixelRatio);
    // Set before the painter starts, so that all coordinates below stay in the 171 x 227 logical
    // units whatever the ratio.
    pixmap.setDevicePixelRatio(devicePixelRatio);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);

    // Background: plain at the top (the copyright text lies over it), a bench below.
    QLinearGradient sky(0, 0, 0, size.height());
    sky.setColorAt(0.0, QColor(0xF4, 0xF6, 0xF8));
    sky.setColorAt(0.25, QColor(0xE6, 0xEC, 0xF2));
    sky.setColorAt(1.0, QColor(0xB4, 0xC4, 0xD6));
    // A new pixmap has undefined content, so the first fill covers the whole area. From here on
    // each shape paints over the earlier ones, which makes the order matter.
    p.fillRect(QRect(QPoint(0, 0), size), sky);
    p.fillRect(QRectF(0, 196, size.width(), 31), QColor(0x8A, 0x6E, 0x52));
    p.fillRect(QRectF(0, 196, size.width(), 3), QColor(0x6E, 0x55, 0x3E));

    // The tester's case.
    const QRectF box(14, 34, 143, 104);
    p.setPen(QPen(QColor(0x30, 0x34, 0x3A), 1.5));
    QLinearGradient metal(box.topLeft(), box.bottomLeft());
    metal.setColorAt(0, QColor(0x6C, 0x74, 0x7E));
    metal.setColorAt(1, QColor(0x3C, 0x42, 0x4A));
    p.setBrush(metal);
    p.drawRoundedRect(box, 8, 8);
    // Feet
    p.setBrush(QColor(0x22, 0x22, 0x22));
    // The feet start at y 137, one unit above the case's lower edge at 138, so no gap shows.
    p.drawRoundedRect(QRectF(24, 137, 18, 5), 2, 2);
    p.drawRoundedRect(QRectF(129, 137, 18, 5), 2, 2);

    QFont label(QStringLiteral("DejaVu Sans"));
    // Pixel sizes tie the lettering to the drawing's coordinates; point sizes would vary with the
    // screen's DPI.
    label.setPixelSize(11);
    label.setBold(true);
    p.setFont(label);
    p.setPen(QColor(0xF0, 0xF0, 0xF0));
    p.drawText(QRectF(22, 38, 80, 16), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("LT604"));
    // Power lamp
    QRadialGradient lamp(QPointF(145, 46), 5);
    lamp.setColorAt(0, QColor(0xB0, 0xFF, 0xB0));
    lamp.setColorAt(1, QColor(0x10, 0xA0, 0x10));
    p.setPen(Qt::NoPen);
    p.setBrush(lamp);
    p.drawEllipse(QPointF(145, 46), 4, 4);

    // Display with the two readings, in the colours of the main window's displays.
    const QRectF lcd(22, 56, 127, 46);
    p.setPen(QPen(QColor(0x18, 0x18, 0x18), 2));
    p.setBrush(QColor(0x20, 0x22, 0x0E));
    p.drawRoundedRect(lcd, 3, 3);
    QFont digits(QStringLiteral("DejaVu Sans Mono"));
    digits.setPixelSize(16);
    digits.setBold(true);
    p.setFont(digits);
    p.setPen(QColor(0x00, 0xFF, 0x00));
    p.drawText(QRectF(lcd.left() + 6, lcd.top() + 3, lcd.width() - 12, 20), Qt::AlignRight | Qt::AlignVCenter,
               QStringLiteral("4.812V"));
    p.setPen(QColor(0xFF, 0x30, 0x20));
    p.drawText(QRectF(lcd.left() + 6, lcd.top() + 23, lcd.width() - 12, 20), Qt::AlignRight | Qt::AlignVCenter,
               QStringLiteral("1.000A"));

    // Two push buttons and the two terminals.
    p.setPen(QPen(QColor(0x20, 0x20, 0x20), 1));
    p.setBrush(QColor(0xD8, 0xD8, 0xD8));
    p.drawRoundedRect(QRectF(24, 110, 18, 12), 2, 2);
    p.drawRoundedRect(QRectF(48, 110, 18, 12), 2, 2);
    const QPointF minus(112, 118), plus(138, 118);
    for (const auto& [centre, colour] :
         {std::pair{plus, QColor(0xD0, 0x20, 0x20)}, std::pair{minus, QColor(0x20, 0x20, 0x20)}}) {
        // The gradient's centre sits up and left of the post's, which makes the post look lit from
        // that side.
        QRadialGradient post(centre - QPointF(2, 2), 9);
        post.setColorAt(0, colour.lighter(170));
        post.setColorAt(1, colour);
        p.setBrush(post);
        p.drawEllipse(centre, 7, 7);
        p.setBrush(QColor(0xC8, 0xA0, 0x40));
        p.drawEllipse(centre, 2.5, 2.5);
    }

    // Leads from the terminals to the cell.
    const QPointF cellPlus(140, 176), cellMinus(26, 176);
    // drawPath also fills an open path, so without this the leads would be filled with the last
    // brush.
    p.setBrush(Qt::NoBrush);
    QPainterPath red(plus);
    // The lead ends at x 146, just past the cap's right edge at 144; the cap is painted later and
    // covers what lies beneath it.
    red.cubicTo(plus + QPointF(14, 30), cellPlus + QPointF(22, -20), cellPlus + QPointF(6, 0));
    p.setPen(QPen(QColor(0xC0, 0x10, 0x10), 3, Qt::SolidLine, Qt::RoundCap));
    p.drawPath(red);
    QPainterPath black(minus);
    black.cubicTo(minus + QPointF(-20, 34), cellMinus + QPointF(-24, -34), cellMinus + QPointF(-6, 0));
    p.setPen(QPen(QColor(0x15, 0x15, 0x15), 3, Qt::SolidLine, Qt::RoundCap));
    p.drawPath(black);

    // The cell under test, lying on the bench.
    const QRectF cell(24, 160, 112, 32);
    QLinearGradient wrap(cell.topLeft(), cell.bottomLeft());
    wrap.setColorAt(0, QColor(0x5A, 0xB0, 0x5A));
    wrap.setColorAt(0.45, QColor(0x2E, 0x8B, 0x3A));
    wrap.setColorAt(1, QColor(0x17, 0x55, 0x20));
    p.setPen(QPen(QColor(0x10, 0x30, 0x10), 1));
    p.setBrush(wrap);
    p.drawRoundedRect(cell, 5, 5);
    QLinearGradient cap(QPointF(0, 168), QPointF(0, 184));
    cap.setColorAt(0, QColor(0xE8, 0xE8, 0xE8));
    cap.setColorAt(1, QColor(0x90, 0x90, 0x90));
    p.setBrush(cap);
    p.drawRoundedRect(QRectF(136, 168, 8, 16), 2, 2);
    p.setPen(QColor(0xFF, 0xFF, 0xFF));
    QFont mark(QStringLiteral("DejaVu Sans"));
    mark.setPixelSize(14);
    mark.setBold(true);
    p.setFont(mark);
    // The signs take x 114 to 132 and 28 to 46, which leaves 46 to 114 for the type name below.
    p.drawText(QRectF(cell.right() - 22, cell.top(), 18, cell.height()), Qt::AlignCenter, QStringLiteral("+"));
    p.drawText(QRectF(cell.left() + 4, cell.top(), 18, cell.height()), Qt::AlignCenter, QStringLiteral("\u2212"));
    mark.setPixelSize(11);
    // The painter keeps its own copy of the font, so the new size needs another setFont.
    p.setFont(mark);
    p.drawText(cell.adjusted(22, 0, -22, 0), Qt::AlignCenter, QStringLiteral("NiMH"));

    // The painter still exists when the return value is made, so it is ended first to release the
    // pixmap.
    p.end();
    return pixmap;
}
