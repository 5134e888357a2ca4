#pragma once
// Every question, message and file dialog goes through this seam so that tests can answer.
#include <QObject>
#include <QString>
#include <functional>

class QWidget;

class TDialogs {
public:
    virtual ~TDialogs() = default;
    // Confirmation: caption "Achtung!", question icon, buttons "Ja" and "Nein". True for "Ja".
    virtual bool ask(QWidget* parent, const QString& text) = 0;
    // Error dialog with one "OK" button, such as "Fehler!" / "Nicht genug Daten!".
    virtual void error(QWidget* parent, const QString& caption, const QString& text) = 0;
    // The application's default error report: a message box with the error's text.
    virtual void report(QWidget* parent, const QString& text) = 0;
    // File dialogs; an empty result means cancelled. `filter` uses Qt's ";;" form.
    virtual QString openFileName(QWidget* parent, const QString& title, const QString& dir, const QString& filter,
                                 const QString& defaultSuffix) = 0;
    // `proposal` is a full path (folder and proposed name). Asks before overwriting.
    virtual QString saveFileName(QWidget* parent, const QString& title, const QString& proposal, const QString& filter,
                                 const QString& defaultSuffix) = 0;
};

// The real dialogs, shown with Qt's widgets.
class TQtDialogs : public TDialogs {
public:
    bool ask(QWidget* parent, const QString& text) override;
    void error(QWidget* parent, const QString& caption, const QString& text) override;
    void report(QWidget* parent, const QString& text) override;
    QString openFileName(QWidget* parent, const QString& title, const QString& dir, const QString& filter,
                         const QString& defaultSuffix) override;
    QString saveFileName(QWidget* parent, const QString& title, const QString& proposal, const QString& filter,
                         const QString& defaultSuffix) override;
};

// The default error report, but never a second box for the same window while one is open.
void ReportOnce(QWidget* parent, TDialogs& dialogs, const QString& text);

// Runs an event handler; an exception that leaves it becomes the default error report
// (a message box with its text) and the program goes on with the next event.
void RunGuarded(QWidget* parent, TDialogs& dialogs, const std::function<void()>& handler);

// Connects a signal to a handler of `window` that takes no arguments, through RunGuarded.
template <class Sender, class Signal, class Window>
void ConnectGuarded(Sender* sender, Signal signal, Window* window, TDialogs& dialogs, void (Window::*handler)())
{
    QObject::connect(sender, signal, window, [window, &dialogs, handler] {
        RunGuarded(window, dialogs, [window, handler] { (window->*handler)(); });
    });
}

// The same for a handler that takes the signal's arguments.
template <class Sender, class Signal, class Window, class... Args>
void ConnectGuarded(Sender* sender, Signal signal, Window* window, TDialogs& dialogs, void (Window::*handler)(Args...))
{
    QObject::connect(sender, signal, window, [window, &dialogs, handler](Args... args) {
        RunGuarded(window, dialogs, [&] { (window->*handler)(args...); });
    });
}
