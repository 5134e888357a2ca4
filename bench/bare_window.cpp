// The floor of a Qt Widgets program, for bench_startup and bench_window_latency: one window with
// one label, nothing else. With --field a text field instead, where the main window has its
// test name, so that a typed key can be timed at the same place in both. With --review-on-input
// it also reads standard input: "review N" opens a plain window with a text of N download lines,
// shown at once as a plain Qt program would show them, where the program opens its review window.
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSocketNotifier>
#include <QStringList>
#include <cstdio>
#include <memory>
#include <unistd.h>

namespace {
// A window like the review window: the lines of a download in a text, two buttons below.
void OpenReview(int lines)
{
    auto* window = new QWidget;
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowTitle(QStringLiteral("Messwerte"));
    window->resize(470, 540);
    auto* text = new QPlainTextEdit(window);
    text->setGeometry(0, 0, 470, 482);
    text->setReadOnly(true);
    text->setLineWrapMode(QPlainTextEdit::NoWrap);
    QStringList rows;
    rows.reserve(lines);
    for (int i = 0; i < lines; ++i)
        rows << QStringLiteral("%1  %2 V  %3 A  %4 W  %5 Ah  %6 Wh")
                    .arg(i * 10, 6)
                    .arg(4.8 - i * 1e-5, 0, 'f', 3)
                    .arg(1.0, 0, 'f', 3)
                    .arg(4.8 - i * 1e-5, 0, 'f', 2)
                    .arg(i * 10 / 3600.0, 0, 'f', 3)
                    .arg(i * 48 / 3600.0, 0, 'f', 3);
    text->setPlainText(rows.join(u'\n'));
    (new QPushButton(QStringLiteral("Speichern"), window))->setGeometry(312, 488, 115, 48);
    (new QPushButton(QStringLiteral("Abbrechen"), window))->setGeometry(48, 488, 115, 48);
    window->show();
}
} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QMainWindow window;
    if (QApplication::arguments().contains(QStringLiteral("--field"))) {
        auto* page = new QWidget(&window);
        auto* field = new QLineEdit(page);
        field->setGeometry(70, 68, 168, 21); // where the main window has it (below its toolbar)
        window.setCentralWidget(page);
        window.resize(654, 445);
        field->setFocus();
    } else {
        window.setCentralWidget(new QLabel(QStringLiteral("LT604"), &window));
        window.resize(950, 600);
    }
    window.show();
    std::unique_ptr<QSocketNotifier> input;
    if (QApplication::arguments().contains(QStringLiteral("--review-on-input"))) {
        input = std::make_unique<QSocketNotifier>(STDIN_FILENO, QSocketNotifier::Read);
        QObject::connect(input.get(), &QSocketNotifier::activated, [&input] {
            char line[64] = {};
            const ssize_t got = ::read(STDIN_FILENO, line, sizeof line - 1);
            int lines = 0;
            if (got <= 0)
                input->setEnabled(false);
            else if (std::sscanf(line, "review %d", &lines) == 1 && lines > 0)
                OpenReview(lines);
        });
    }
    return QApplication::exec();
}
