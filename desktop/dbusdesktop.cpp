#include "desktop/dbusdesktop.h"
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace {
const QString NotificationInterface = QString::fromLatin1(TDBusDesktopServices::NotificationService);
} // namespace

TDBusDesktopServices::TDBusDesktopServices(const QDBusConnection& sessionBus, const QDBusConnection& systemBus,
                                           QObject* parent)
    : TDBusDesktopServices([sessionBus] { return sessionBus; }, [systemBus] { return systemBus; }, parent)
{
    Connect();
}

TDBusDesktopServices::TDBusDesktopServices(TBus sessionBus, TBus systemBus, QObject* parent)
    : TDesktopServices(parent), FSessionBus(std::move(sessionBus)), FSystemBus(std::move(systemBus))
{
}

void TDBusDesktopServices::Connect()
{
    Session();
    System();
}

QDBusConnection& TDBusDesktopServices::Session()
{
    if (!FSession) {
        FSession = FSessionBus();
        if (FSession->isConnected()) {
            const QString service = NotificationInterface;
            const QString path = QString::fromLatin1(NotificationPath);
            FSession->connect(service, path, NotificationInterface, QStringLiteral("ActionInvoked"), this,
                              SLOT(ActionInvoked(uint, QString)));
            FSession->connect(service, path, NotificationInterface, QStringLiteral("NotificationClosed"), this,
                              SLOT(NotificationClosed(uint, uint)));
        }
    }
    return *FSession;
}

QDBusConnection& TDBusDesktopServices::System()
{
    if (!FSystem)
        FSystem = FSystemBus();
    return *FSystem;
}

TDBusDesktopServices::~TDBusDesktopServices() = default; // a hold still in force closes with its descriptor

void TDBusDesktopServices::Notify(int key, const QString& summary, const QString& body, bool clickable)
{
    if (!Session().isConnected())
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(NotificationInterface, QString::fromLatin1(NotificationPath),
                                                       NotificationInterface, QStringLiteral("Notify"));
    QStringList actions;
    if (clickable)
        actions << QStringLiteral("default") << QStringLiteral("Diagramm zeigen");
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("de.quvex.lt604"));
    hints.insert(QStringLiteral("category"), QStringLiteral("device"));
    hints.insert(QStringLiteral("urgency"), QVariant::fromValue(uchar(1))); // normal
    call << QStringLiteral("LT604") << uint(0) << QStringLiteral("lt604") << summary << body << actions << hints
         << int(-1);
    auto* watcher = new QDBusPendingCallWatcher(FSession->asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, key](QDBusPendingCallWatcher* w) {
        const QDBusPendingReply<uint> reply = *w;
        if (!reply.isError())
            FKeys.insert(reply.value(), key);
        w->deleteLater();
    });
}

void TDBusDesktopServices::ActionInvoked(uint id, const QString& action)
{
    const auto it = FKeys.constFind(id);
    if (it != FKeys.constEnd() && action == QLatin1String("default"))
        emit NoticeClicked(*it);
}

void TDBusDesktopServices::NotificationClosed(uint id, uint)
{
    FKeys.remove(id);
}

void TDBusDesktopServices::HoldSleep(const QString& why)
{
    FWanted = true;
    if (FInhibitor || !System().isConnected())
        return;
    QDBusMessage call =
        QDBusMessage::createMethodCall(QString::fromLatin1(LoginService), QString::fromLatin1(LoginPath),
                                       QString::fromLatin1(LoginManager), QStringLiteral("Inhibit"));
    call << QStringLiteral("sleep:idle") << QStringLiteral("LT604") << why << QStringLiteral("block");
    auto* watcher = new QDBusPendingCallWatcher(FSystem->asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, generation = ++FGeneration](QDBusPendingCallWatcher* w) {
                const QDBusPendingReply<QDBusUnixFileDescriptor> reply = *w;
                w->deleteLater();
                // An answer that comes after the test ended (or after a newer request) is closed
                // at once with the descriptor it brought.
                if (reply.isError() || !FWanted || generation != FGeneration || FInhibitor)
                    return;
                if (reply.value().isValid())
                    FInhibitor = reply.value();
            });
}

void TDBusDesktopServices::ReleaseSleep()
{
    FWanted = false;
    ++FGeneration;
    FInhibitor.reset(); // closing the descriptor ends the hold
}
