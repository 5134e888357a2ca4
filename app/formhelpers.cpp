/*
 * Shared helpers that style and describe widgets built in code, plus an accessibility factory that
 * reports two top-level forms as windows.
 */
#include "app/formhelpers.h"
#include <QAccessible>
#include <QAccessibleWidget>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>

void SetBold(QWidget* w)
{
    QFont f = w->font();
    f.setBold(true);
    w->setFont(f);
}

QLabel* MakeLabel(QWidget* parent, const QString& text, int x, int y, int w, int h, bool bold)
{
    auto* l = new QLabel(text, parent);
    l->setGeometry(x, y, w, h);
    if (bold)
        SetBold(l);
    return l;
}

void Describe(QWidget* w, const QString& name, const QString& hint)
{
    w->setAccessibleName(name);
    // An empty hint leaves any earlier tooltip and description in place.
    if (!hint.isEmpty()) {
        w->setToolTip(hint);
        w->setAccessibleDescription(hint);
    }
}

void MakeReadOnlyField(QLineEdit* e)
{
    e->setReadOnly(true);
    QPalette pal = e->palette();
    // Base is the field's background; giving it the button colour in every colour group makes the
    // field look greyed while its text stays selectable.
    pal.setColor(QPalette::Base, pal.color(QPalette::Button));
    e->setPalette(pal);
}

void SetupModalWindow(QDialog* dialog, const QString& caption)
{
    dialog->setWindowTitle(caption);
    dialog->setModal(true);
    // Replaces all earlier flags, so minimise and maximise buttons are left out. Call before
    // showing: changing flags hides a visible window.
    dialog->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                           Qt::WindowCloseButtonHint);
    QFont f = dialog->font();
    f.setPixelSize(11);
    dialog->setFont(f);
}

namespace {
QAccessibleInterface* WindowAccessible(const QString& className, QObject* object)
{
    auto* w = qobject_cast<QWidget*>(object);
    // Returning null passes the object on to Qt's other factories.
    if (!w || !w->isWindow() ||
        (className != QLatin1String("TMesswertForm") && className != QLatin1String("TFormEinlesen")))
        return nullptr;
    return new QAccessibleWidget(w, QAccessible::Window);
}
} // namespace

void InstallWindowAccessibility()
{
    // The static initialiser runs once, however often this is called.
    static const bool installed = [] {
        QAccessible::installFactory(WindowAccessible);
        return true;
    }();
    Q_UNUSED(installed);
}
