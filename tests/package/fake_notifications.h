// A notification service of the tests' own: it owns the name
// org.freedesktop.Notifications on a connection of its own to the test's
// private session bus, records every notification it is sent and can
// "click" one (the ActionInvoked signal a desktop sends).
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

class FakeNotifications : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
 public:
  struct Sent {
    QString app, icon, summary, body;
    QStringList actions;
    QVariantMap hints;
    uint id = 0;
  };

  // Connects to `address` and takes the service's name; false when it can't.
  bool Start(const QString& address);
  void Stop();
  // Sends ActionInvoked(id, action) as the desktop does when clicked.
  void Click(uint id, const QString& action = QStringLiteral("default"));
  void Close(uint id);

  QList<Sent> sent;

 public slots:
  uint Notify(const QString& app, uint replacesId, const QString& icon, const QString& summary,
              const QString& body, const QStringList& actions, const QVariantMap& hints,
              int timeout);
  QStringList GetCapabilities();
  void GetServerInformation(QString& name, QString& vendor, QString& version, QString& protocolVersion);
  void CloseNotification(uint id);

 private:
  QDBusConnection bus_{QString()};
  uint next_ = 0;
};

// A private session bus (dbus-daemon --session) for one test program; its
// address, empty when none could be started.
QString StartPrivateSessionBus();
void StopPrivateSessionBus();
