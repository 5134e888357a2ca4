// The floor of a Qt Widgets program's start, for bench_startup: one window with one label,
// nothing else.
#include <QApplication>
#include <QLabel>
#include <QMainWindow>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QMainWindow window;
    window.setCentralWidget(new QLabel(QStringLiteral("LT604"), &window));
    window.resize(950, 600);
    window.show();
    return QApplication::exec();
}
