#pragma once
// Display widgets of the live view: a seven-segment LED number display, a vertical bar meter
// and a lamp. Each exposes what it shows through accessibility: the name is the shown text,
// the description the hint.
#include <QColor>
#include <QWidget>

class TLedDisplay : public QWidget {
    Q_OBJECT
public:
    TLedDisplay(int cells, const QString& text, const QColor& lit, QWidget* parent = nullptr);
    void setText(const QString& text);
    QString text() const { return FText; }
    void setLitColor(const QColor& c);
    QColor litColor() const { return FLit; }
    static QColor unlitColor() { return QColor(0x32, 0x34, 0x0E); }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    int FCells;
    QString FText;
    QColor FLit;
};

class TBarMeter : public QWidget {
    Q_OBJECT
public:
    explicit TBarMeter(QWidget* parent = nullptr);
    void setValue(int value);
    int value() const { return FValue; }
    void setBarColor(const QColor& c);
    QColor barColor() const { return FBar; }
    QString shownText() const;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    int FValue = 20;
    int FMin = 15, FMax = 65;
    QColor FBar = Qt::red;
};

class TLamp : public QWidget {
    Q_OBJECT
public:
    explicit TLamp(QWidget* parent = nullptr);
    void setRed(bool red);
    bool isRed() const { return FRed; }
    void setLit(bool lit);
    bool isLit() const { return FLit; }
    QString shownText() const;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    bool FRed = false;
    bool FLit = true;
};

// The publisher's logo of the measurement group: our own drawing.
class TLogo : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override;
};

// Registers the accessible interfaces of the widgets above (once, at program start).
void InstallDisplayAccessibility();
