/*
 * Every call is logged before its hook runs or its scripted answer is taken, so a test can check
 * the request while the simulated box is still open.
 */
#include "tests/support/fakedialogs.h"

bool TFakeDialogs::ask(QWidget*, const QString& text)
{
    questions << text;
    if (onAsk)
        onAsk(text);
    // Read after the hook, so onAsk can still queue the answer to the question being asked.
    return answers.isEmpty() ? defaultAnswer : answers.takeFirst();
}

void TFakeDialogs::error(QWidget*, const QString& caption, const QString& text)
{
    errors << caption + QLatin1Char('|') + text;
}

void TFakeDialogs::report(QWidget*, const QString& text)
{
    reports << text;
    if (onReport)
        onReport(text);
}

QString TFakeDialogs::openFileName(QWidget*, const QString& title, const QString& dir, const QString&, const QString&)
{
    fileRequests << QStringLiteral("open|") + title + QLatin1Char('|') + dir;
    // An exhausted script gives a null string, which counts as cancel.
    return fileNames.isEmpty() ? QString() : fileNames.takeFirst();
}

QString TFakeDialogs::saveFileName(QWidget*, const QString& title, const QString& proposal, const QString&,
                                   const QString&)
{
    fileRequests << QStringLiteral("save|") + title + QLatin1Char('|') + proposal;
    return fileNames.isEmpty() ? QString() : fileNames.takeFirst();
}
