/*
 * Shows modal message boxes and file dialogs, and turns exceptions from event handlers into error
 * reports. RunGuarded() catches the exception and passes its text to ReportOnce(), which calls the
 * report() of the given dialogs unless one is already open for that window. The open state is a
 * dynamic property on the window object, so separate callers share it without a common table.
 */
#include "widgets/dialogs.h"
#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QVariant>

bool TQtDialogs::ask(QWidget* parent, const QString& text)
{
    QMessageBox box(QMessageBox::Question, QStringLiteral("Achtung!"), text, QMessageBox::NoButton, parent);
    QPushButton* yes = box.addButton(QStringLiteral("Ja"), QMessageBox::YesRole);
    QPushButton* no = box.addButton(QStringLiteral("Nein"), QMessageBox::NoRole);
    box.setDefaultButton(yes);
    // Escape or closing the box counts as "Nein".
    box.setEscapeButton(no);
    box.exec();
    // With custom buttons the result of exec() is no standard button code, so the clicked button
    // is compared.
    return box.clickedButton() == yes;
}

void TQtDialogs::error(QWidget* parent, const QString& caption, const QString& text)
{
    QMessageBox box(QMessageBox::Critical, caption, text, QMessageBox::NoButton, parent);
    box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    box.exec();
}

void TQtDialogs::report(QWidget* parent, const QString& text)
{
    QMessageBox box(QMessageBox::Critical, QApplication::applicationDisplayName(), text, QMessageBox::NoButton, parent);
    box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    box.exec();
}

QString TQtDialogs::openFileName(QWidget* parent, const QString& title, const QString& dir, const QString& filter,
                                 const QString& defaultSuffix)
{
    QFileDialog dialog(parent, title, dir, filter);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setDefaultSuffix(defaultSuffix);
    dialog.setViewMode(QFileDialog::Detail);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().constFirst();
}

QString TQtDialogs::saveFileName(QWidget* parent, const QString& title, const QString& proposal, const QString& filter,
                                 const QString& defaultSuffix)
{
    // No folder is given here, because the proposal carries it.
    QFileDialog dialog(parent, title, QString(), filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDefaultSuffix(defaultSuffix);
    dialog.setViewMode(QFileDialog::Detail);
    dialog.selectFile(proposal); // asks before an existing file is overwritten
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().constFirst();
}

void ReportOnce(QWidget* parent, TDialogs& dialogs, const QString& text)
{
    // Timer ticks go on while a report is open; a failure that repeats with every tick
    // must not stack one message box on top of the other. One report at a time per window
    // (each tester has its own), so that one tester's failure never hides another's.
    static const char* const Busy = "lt604ReportOpen";
    // Child widgets of one window share its flag; without a parent the application object holds
    // it.
    QObject* owner = parent ? static_cast<QObject*>(parent->window()) : qApp;
    if (!owner) {
        dialogs.report(parent, text);
        return;
    }
    // The text is dropped, not queued.
    if (owner->property(Busy).toBool())
        return;
    owner->setProperty(Busy, true);
    // The window may be destroyed while the report's event loop runs; the guard then turns null
    // and the flag is left alone.
    const QPointer<QObject> guard(owner);
    try {
        dialogs.report(parent, text);
    } catch (...) {
        // Without this reset, an exception from report() would silence the window's later reports.
        if (guard)
            guard->setProperty(Busy, false);
        throw;
    }
    if (guard)
        guard->setProperty(Busy, false);
}

void RunGuarded(QWidget* parent, TDialogs& dialogs, const std::function<void()>& handler)
{
    try {
        // Exceptions not derived from std::exception pass through to the caller.
        handler();
    } catch (const std::exception& e) {
        ReportOnce(parent, dialogs, QString::fromUtf8(e.what()));
    }
}
