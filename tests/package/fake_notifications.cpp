/*
 * Runs a dbus-daemon as a child process and plays the notification service on it. The address from
 * StartPrivateSessionBus goes to Start, after which Notify records each call in `sent` and returns
 * an id that Click and Close send back in signals. Stop belongs before StopPrivateSessionBus.
 */
#include "fake_notifications.h"

#include <QDBusMessage>
#include <QProcess>
#include <memory>

namespace {
const QString kName = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
std::unique_ptr<QProcess> busDaemon;
}  // namespace

QString StartPrivateSessionBus() {
  busDaemon = std::make_unique<QProcess>();
  // --nofork keeps the daemon as our own child, so terminate() reaches it, and --print-address=1
  // writes its address to standard output.
  busDaemon->start(QStringLiteral("dbus-daemon"),
                {QStringLiteral("--session"), QStringLiteral("--nofork"),
                 QStringLiteral("--print-address=1")});
  if (!busDaemon->waitForStarted(5000)) return QString();
  // Waits up to 50 times 100 ms for a complete line, so that a partly written address is not
  // taken.
  for (int i = 0; i < 50 && !busDaemon->canReadLine(); ++i) busDaemon->waitForReadyRead(100);
  return QString::fromUtf8(busDaemon->readLine()).trimmed();
}

void StopPrivateSessionBus() {
  if (!busDaemon) return;
  busDaemon->terminate();
  busDaemon->waitForFinished(3000);
  // Destroying the QProcess kills a daemon that did not end within the 3 seconds.
  busDaemon.reset();
}

bool FakeNotifications::Start(const QString& address) {
  bus_ = QDBusConnection::connectToBus(address, QStringLiteral("fake-notifications"));
  // The name is taken last, so a client that finds the service also finds its object.
  return bus_.isConnected() &&
         bus_.registerObject(kPath, this, QDBusConnection::ExportAllSlots) &&
         bus_.registerService(kName);
}

void FakeNotifications::Stop() {
  bus_.unregisterService(kName);
  bus_.unregisterObject(kPath);
  // Without this, a later Start would be handed the old connection of the same name.
  QDBusConnection::disconnectFromBus(QStringLiteral("fake-notifications"));
}

void FakeNotifications::Click(uint id, const QString& action) {
  QDBusMessage m = QDBusMessage::createSignal(kPath, kName, QStringLiteral("ActionInvoked"));
  m << id << action;
  bus_.send(m);
}

void FakeNotifications::Close(uint id) {
  QDBusMessage m = QDBusMessage::createSignal(kPath, kName, QStringLiteral("NotificationClosed"));
  m << id << uint(2);
  bus_.send(m);
}

uint FakeNotifications::Notify(const QString& app, uint, const QString& icon,
                               const QString& summary, const QString& body,
                               const QStringList& actions, const QVariantMap& hints, int) {
  // Ids start at 1 and are never reused; the request to replace an earlier notification is
  // ignored.
  sent.append({app, icon, summary, body, actions, hints, ++next_});
  return next_;
}

QStringList FakeNotifications::GetCapabilities() {
  return {QStringLiteral("body"), QStringLiteral("actions"), QStringLiteral("body-markup")};
}

void FakeNotifications::GetServerInformation(QString& name, QString& vendor, QString& version,
                                             QString& protocolVersion) {
  name = QStringLiteral("fake");
  vendor = QStringLiteral("tests");
  version = QStringLiteral("1");
  protocolVersion = QStringLiteral("1.2");
}

void FakeNotifications::CloseNotification(uint id) { Close(id); }
