/*
 * Shows notifications through the session bus and leads clicks back to callbacks. Notify
 * subscribes to the service's signals, sends its call without waiting, and files the click action
 * under the id that the reply brings. A later signal finds the action by that id and either runs
 * it once or drops it.
 */
#include "platform/notify/desktop_notifier.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

namespace plat {
namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
// The action a click on the notification itself invokes.
const QString kDefaultAction = QStringLiteral("default");

// The freedesktop Notifications protocol lets a service read a small markup
// in the body: file names are shown as they are, whatever they hold.
QString EscapeMarkup(QString s) {
  // The ampersand goes first: after the others, "<" would become "&lt;" and then "&amp;lt;".
  s.replace('&', QLatin1String("&amp;"));
  s.replace('<', QLatin1String("&lt;"));
  s.replace('>', QLatin1String("&gt;"));
  return s;
}

}  // namespace

DesktopNotifier::DesktopNotifier(QString appName, QString iconName, QString desktopEntry,
                                 QObject* parent)
    : QObject(parent),
      appName_(std::move(appName)),
      iconName_(std::move(iconName)),
      desktopEntry_(std::move(desktopEntry)) {}

DesktopNotifier::~DesktopNotifier() = default;

void DesktopNotifier::Connect() {
  if (connected_) return;
  QDBusConnection bus = QDBusConnection::sessionBus();
  // connected_ stays false here, so a later call tries to subscribe again.
  if (!bus.isConnected()) return;
  // SLOT finds the slots by their text signature at run time, so their names and parameter types
  // must change together with these strings.
  bus.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
              SLOT(OnActionInvoked(uint, QString)));
  bus.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this,
              SLOT(OnNotificationClosed(uint, uint)));
  connected_ = true;
}

void DesktopNotifier::Notify(const QString& summary, const QString& body,
                             std::function<void()> onClick) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return;
  Connect();
  QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface,
                                                     QStringLiteral("Notify"));
  QVariantMap hints;
  if (!desktopEntry_.isEmpty()) hints.insert(QStringLiteral("desktop-entry"), desktopEntry_);
  // The list alternates action key and label; without a callback no action is offered.
  const QStringList actions =
      onClick ? QStringList{kDefaultAction, QStringLiteral("显示")} : QStringList{};
  // The order and integer types form the D-Bus signature. Id 0 replaces no earlier notification,
  // and -1 leaves the display time to the service.
  call << appName_ << uint(0) << iconName_ << summary << EscapeMarkup(body) << actions << hints
       << int(-1);
  auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
  // With this as context and parent, destroying the notifier before the reply also drops the
  // callback.
  connect(watcher, &QDBusPendingCallWatcher::finished, this,
          [this, watcher, onClick = std::move(onClick)] {
            watcher->deleteLater();
            const QDBusPendingReply<uint> reply = *watcher;
            // No service (or one that failed): nothing was shown.
            if (reply.isError()) return;
            ++shown_;
            if (onClick) actions_[reply.value()] = onClick;
          });
}

void DesktopNotifier::OnActionInvoked(uint id, const QString& actionKey) {
  const auto it = actions_.find(id);
  // Ids with no stored action are ignored, and another key leaves the action in place.
  if (it == actions_.end() || actionKey != kDefaultAction) return;
  // Taken out first: the action may show windows and run the event loop.
  const std::function<void()> action = std::move(it->second);
  actions_.erase(it);
  action();
}

// Erasing an absent id does nothing, as when a click has already taken the action out.
void DesktopNotifier::OnNotificationClosed(uint id, uint /*reason*/) { actions_.erase(id); }

}  // namespace plat
