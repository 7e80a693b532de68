// Desktop notifications through the freedesktop Notifications service
// (org.freedesktop.Notifications on the session bus).
//
// Nothing here ever waits for the bus: a notification is sent as an
// asynchronous call, so a slow or missing service never holds the caller.
// Without a session bus, or with no service owning the name, Notify does
// nothing visible and the click action is dropped.
//
// Thread contract: UI thread only (the object lives there and its click
// actions run there, from the event loop).
#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <map>

namespace plat {

class DesktopNotifier : public QObject {
  Q_OBJECT
 public:
  // `appName` and `iconName` (an icon of the desktop's theme, or empty) are
  // sent with every notification; `desktopEntry` (the .desktop file's name
  // without ".desktop") lets the desktop group them under the program.
  DesktopNotifier(QString appName, QString iconName, QString desktopEntry,
                  QObject* parent = nullptr);
  ~DesktopNotifier() override;

  // Asks the service to show `summary` with `body` (plain text; markup
  // characters are escaped for services that read markup). `onClick` runs
  // when the user clicks the notification (its default action); it is
  // forgotten when the notification closes unclicked.
  void Notify(const QString& summary, const QString& body, std::function<void()> onClick);

  // Notifications sent and answered with an id by the service (tests).
  int Shown() const { return shown_; }

 private slots:
  void OnActionInvoked(uint id, const QString& actionKey);
  void OnNotificationClosed(uint id, uint reason);

 private:
  void Connect();

  QString appName_;
  QString iconName_;
  QString desktopEntry_;
  bool connected_ = false;  // the signals of the service are subscribed
  int shown_ = 0;
  // Click actions by the id the service gave the notification.
  std::map<uint, std::function<void()>> actions_;
};

}  // namespace plat
