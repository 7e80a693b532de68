// One portal request: subscribes to the Response signal of the request
// object a call will create, makes the call and waits in a local event loop
// for the answer. Internal to the portal client.
#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QVariantMap>

namespace plat::portal_detail {

inline constexpr const char* kService = "org.freedesktop.portal.Desktop";
inline constexpr const char* kPath = "/org/freedesktop/portal/desktop";
inline constexpr const char* kScreenCast = "org.freedesktop.portal.ScreenCast";

struct RequestAnswer {
  enum Kind { Response, CallError, TimedOut } kind = TimedOut;
  uint32_t response = 2;  // 0 success, 1 cancelled, 2 other
  QVariantMap results;
  QString error;  // D-Bus error text for CallError
};

class PortalRequest : public QObject {
  Q_OBJECT
 public:
  explicit PortalRequest(QDBusConnection bus) : bus_(std::move(bus)) {}
  // `call` must carry, in its options, handle_token = Token().
  RequestAnswer Run(QDBusMessage call, int timeoutMs);
  // A fresh token of this process for handle_token / session_handle_token.
  static QString NewToken();
  QString Token() const { return token_; }

 public slots:
  void OnResponse(uint response, const QVariantMap& results);

 private:
  QDBusConnection bus_;
  QString token_ = NewToken();
  bool answered_ = false;
  RequestAnswer answer_;
};

}  // namespace plat::portal_detail
