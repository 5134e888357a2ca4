#pragma once
// Scripted answers for the dialog seam; records what the program asked and showed.
#include "widgets/dialogs.h"
#include <QStringList>
#include <functional>

class TFakeDialogs : public TDialogs {
public:
    QStringList questions; // texts of ask()
    QList<bool> answers;   // consumed in order; when empty, defaultAnswer
    bool defaultAnswer = true;
    std::function<void(const QString&)> onAsk;    // runs while the "dialog" is open
    QStringList errors;                           // "caption|text"
    QStringList reports;                          // default error reports
    std::function<void(const QString&)> onReport; // runs while the report is open
    QStringList fileNames;                        // consumed in order by open/save; empty string = cancel
    QStringList fileRequests;                     // "open|title|dir" / "save|title|proposal"

    bool ask(QWidget*, const QString& text) override;
    void error(QWidget*, const QString& caption, const QString& text) override;
    void report(QWidget*, const QString& text) override;
    QString openFileName(QWidget*, const QString& title, const QString& dir, const QString&, const QString&) override;
    QString saveFileName(QWidget*, const QString& title, const QString& proposal, const QString&,
                         const QString&) override;
};
