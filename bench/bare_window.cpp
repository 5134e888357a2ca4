// The floor of a Qt Widgets program, for bench_startup and bench_window_latency: one window with
// one label, nothing else. With --field a text field instead, where the main window has its
// test name, so that a typed key can be timed at the same place in both.
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>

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
    return QApplication::exec();
}
