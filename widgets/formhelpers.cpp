#include "widgets/formhelpers.h"
#include <QAccessible>
#include <QAccessibleWidget>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QStyle>
#include <algorithm>
#include <utility>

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
    // An empty hint leaves an earlier tooltip and description standing.
    if (!hint.isEmpty()) {
        w->setToolTip(hint);
        w->setAccessibleDescription(hint);
    }
}

void MakeReadOnlyField(QLineEdit* e)
{
    e->setReadOnly(true);
    QPalette pal = e->palette();
    pal.setColor(QPalette::Base, pal.color(QPalette::Button));
    e->setPalette(pal);
}

void SetupModalWindow(QDialog* dialog, const QString& caption)
{
    dialog->setWindowTitle(caption);
    dialog->setModal(true);
    // This replaces the whole set of flags, and Qt hides a visible widget when they change, so
    // call it before showing the dialog.
    dialog->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                           Qt::WindowCloseButtonHint);
    QFont f = dialog->font();
    f.setPixelSize(11);
    dialog->setFont(f);
}

namespace {
QAccessibleInterface* WindowAccessible(const QString& className, QObject* object)
{
    // A null result lets Qt go on to its other factories.
    auto* w = qobject_cast<QWidget*>(object);
    if (!w || !w->isWindow() ||
        (className != QLatin1String("TMesswertForm") && className != QLatin1String("TFormEinlesen")))
        return nullptr;
    return new QAccessibleWidget(w, QAccessible::Window);
}
} // namespace

void InstallWindowAccessibility()
{
    static const bool installed = [] {
        QAccessible::installFactory(WindowAccessible);
        return true;
    }();
    Q_UNUSED(installed);
}

QString TElidedLabel::ShownText() const
{
    // An unset indent is -1 and counts as 0: width 200, margin 2, indent -1 leave 196 pixels.
    const int room = contentsRect().width() - 2 * margin() - 2 * std::max(0, indent());
    return fontMetrics().elidedText(text(), Qt::ElideMiddle, room);
}

QSize TElidedLabel::minimumSizeHint() const
{
    QSize size = QLabel::minimumSizeHint();
    size.setWidth(minimumWidth());
    return size;
}

void TElidedLabel::paintEvent(QPaintEvent* event)
{
    const QString shown = ShownText();
    if (shown == text()) {
        QLabel::paintEvent(event);
        return;
    }
    // QLabel's own painting would draw the full text, so it is bypassed here.
    QFrame::paintEvent(event); // the frame alone
    QPainter painter(this);
    const int inset = margin() + std::max(0, indent());
    const QRect room = contentsRect().adjusted(inset, margin(), -inset, -margin());
    // visualAlignment swaps left and right in right-to-left layouts.
    style()->drawItemText(&painter, room, int(QStyle::visualAlignment(layoutDirection(), alignment())), palette(),
                          isEnabled(), shown, foregroundRole());
}

namespace {
class TAfterFirstPaint : public QObject {
public:
    TAfterFirstPaint(QWidget* window, std::function<void()> step) : QObject(window), FStep(std::move(step))
    {
        window->installEventFilter(this);
    }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && FStep) {
            watched->removeEventFilter(this);
            QMetaObject::invokeMethod(watched, std::exchange(FStep, {}), Qt::QueuedConnection);
            deleteLater();
        }
        return false;
    }

private:
    std::function<void()> FStep;
};
} // namespace

void AfterFirstPaint(QWidget* window, std::function<void()> step)
{
    new TAfterFirstPaint(window, std::move(step));
}

void DrawInPieces(QPainter* painter, const QRect& area, Qt::Orientation along, int size,
                  const std::function<void()>& draw)
{
    const bool rows = along == Qt::Vertical;
    const int first = rows ? area.top() : area.left(), end = rows ? area.bottom() + 1 : area.right() + 1;
    for (int at = first; at < end; at += size) {
        const int length = std::min(size, end - at);
        painter->save();
        painter->setClipRect(rows ? QRect(area.left(), at, area.width(), length)
                                  : QRect(at, area.top(), length, area.height()),
                             Qt::IntersectClip);
        draw();
        painter->restore();
    }
}
