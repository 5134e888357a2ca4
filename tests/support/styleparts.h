#pragma once
// The parts the program's style draws in pieces or from a kept picture, each in a window of its
// own at the size the program shows it: for the tests that compare them with Fusion's drawing
// and for the benchmark of their repaints.
#include "widgets/icons.h"
#include <QGroupBox>
#include <QLayout>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QScrollBar>
#include <QStringList>
#include <QToolBar>
#include <memory>

enum class TStylePart { GroupBox, Toolbar, VerticalBar, HorizontalBar, ProgressBar, Text };

// The part in `style`, its window and every widget in it.
inline std::unique_ptr<QWidget> MakeStylePart(TStylePart part, QStyle* style)
{
    std::unique_ptr<QWidget> window;
    switch (part) {
    case TStylePart::GroupBox: // the parameters' box, with a margin around it
        window = std::make_unique<QWidget>();
        window->resize(282, 386);
        (new QGroupBox(QStringLiteral(" Testparameter "), window.get()))->setGeometry(5, 5, 272, 376);
        break;
    case TStylePart::Toolbar: {
        auto main = std::make_unique<QMainWindow>();
        main->addToolBar(QStringLiteral("Werkzeuge"))->addAction(ToolbarIcon(0), QStringLiteral("Beenden"));
        main->setCentralWidget(new QWidget);
        main->resize(654, 120);
        window = std::move(main);
        break;
    }
    case TStylePart::VerticalBar:
    case TStylePart::HorizontalBar: {
        const bool vertical = part == TStylePart::VerticalBar;
        auto bar = std::make_unique<QScrollBar>(vertical ? Qt::Vertical : Qt::Horizontal);
        bar->setRange(0, 16384);
        bar->setPageStep(30);
        bar->setValue(5000);
        bar->resize(vertical ? QSize(15, 480) : QSize(480, 15));
        window = std::move(bar);
        break;
    }
    case TStylePart::ProgressBar: {
        auto bar = std::make_unique<QProgressBar>();
        bar->setRange(0, 16384);
        bar->setValue(7000);
        bar->resize(400, 20);
        window = std::move(bar);
        break;
    }
    case TStylePart::Text: { // the review window's text
        auto text = std::make_unique<QPlainTextEdit>();
        text->setLineWrapMode(QPlainTextEdit::NoWrap);
        QStringList lines;
        for (int i = 0; i < 2000; ++i)
            lines << QStringLiteral("%1;12,345;1,000;12,345;0,123;1,234").arg(i * 10);
        text->setPlainText(lines.join(u'\n'));
        text->resize(470, 482);
        window = std::move(text);
        break;
    }
    }
    window->setStyle(style);
    for (QWidget* child : window->findChildren<QWidget*>())
        child->setStyle(style);
    if (window->layout())
        window->layout()->activate();
    return window;
}
