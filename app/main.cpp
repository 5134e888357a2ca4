// LT604 front end: program entry.
#include "app/dialogs.h"
#include "app/shell.h"
#include "device/qtserialport.h"
#include "mainwindow/mainform.h"
#include <QApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QTranslator>

namespace {
// The default error report for anything that still leaves an event handler.
class TApplication : public QApplication {
public:
    TApplication(int& argc, char** argv, TDialogs& dialogs) : QApplication(argc, argv), FDialogs(dialogs) {}
    bool notify(QObject* receiver, QEvent* event) override
    {
        try {
            return QApplication::notify(receiver, event);
        } catch (const std::exception& e) {
            FDialogs.report(activeWindow(), QString::fromUtf8(e.what()));
        }
        return false;
    }

private:
    TDialogs& FDialogs;
};
} // namespace

int main(int argc, char** argv)
{
    TQtDialogs dialogs;
    TApplication app(argc, argv, dialogs);
    QApplication::setApplicationName(QStringLiteral("LT604"));
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));

    // Qt's own dialogs and buttons speak German like the rest of the program.
    QTranslator qtTranslator, baseTranslator;
    const QString dir = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    if (qtTranslator.load(QStringLiteral("qt_de"), dir))
        QApplication::installTranslator(&qtTranslator);
    if (baseTranslator.load(QStringLiteral("qtbase_de"), dir))
        QApplication::installTranslator(&baseTranslator);

    TQtSerialPort port;
    TRealSleeper sleeper;
    int rc = 0;
    {
        TAppShell shell(port, sleeper, dialogs, QDir::currentPath(), true);
        shell.MainForm->show();
        rc = QApplication::exec();
    }
    return rc;
}
