#pragma once
// How long the GUI thread takes to handle an event posted now, in ms (the event loop runs
// meanwhile). A window that waits for the tester holds such events for the whole exchange.
#include <QCoreApplication>
#include <QElapsedTimer>

inline double PostedEventDelayMs()
{
    QElapsedTimer posted;
    posted.start();
    bool handled = false;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [&] { handled = true; }, Qt::QueuedConnection);
    while (!handled)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return posted.nsecsElapsed() / 1e6;
}
