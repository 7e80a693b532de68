// The ScreenCast portal's four steps, each a request answered by a signal.
#include "platform/portal/screencast_portal.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QDBusVariant>
#include <fcntl.h>

#include "platform/portal/portal_request.h"

namespace plat {
namespace {

using portal_detail::kPath;
using portal_detail::kScreenCast;
using portal_detail::kService;
using portal_detail::PortalRequest;
using portal_detail::RequestAnswer;

constexpr uint32_t kSourceMonitor = 1;
constexpr uint32_t kCursorEmbedded = 2;
constexpr uint32_t kPersistUntilRevoked = 2;

QDBusMessage ScreenCastCall(const QString& method) {
  return QDBusMessage::createMethodCall(kService, kPath, kScreenCast, method);
}

// A property of the ScreenCast interface; 0 when it can't be read.
uint32_t ScreenCastProperty(QDBusConnection& bus, const QString& name) {
  QDBusMessage get = QDBusMessage::createMethodCall(
      kService, kPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
  // Get belongs to the general Properties interface, so the interface that owns the property
  // travels as an argument.
  get << QString::fromLatin1(kScreenCast) << name;
  const QDBusMessage reply = bus.call(get, QDBus::Block, 5000);
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return 0;
  // Get answers with a D-Bus variant around the value, hence the two steps of unwrapping. A value
  // that is not a number turns into 0, the same as a failed read.
  return reply.arguments().at(0).value<QDBusVariant>().variant().toUInt();
}

// Maps a request's answer to a status, keeping the portal's text.
PortalStatus StatusOf(const RequestAnswer& a, QString& error, const char* step) {
  switch (a.kind) {
    case RequestAnswer::TimedOut:
      error = QStringLiteral("%1: no answer").arg(QLatin1String(step));
      return PortalStatus::TimedOut;
    case RequestAnswer::CallError:
      error = QStringLiteral("%1: %2").arg(QLatin1String(step), a.error);
      // The three names mean that the bus offers no such service, interface or method, which
      // counts as a missing portal. Matching the start lets further text follow the name.
      return a.error.startsWith(QStringLiteral("org.freedesktop.DBus.Error.ServiceUnknown")) ||
                     a.error.startsWith(QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod")) ||
                     a.error.startsWith(QStringLiteral("org.freedesktop.DBus.Error.UnknownInterface"))
                 ? PortalStatus::Missing
                 : PortalStatus::Failed;
    case RequestAnswer::Response:
      if (a.response == 0) return PortalStatus::Ok;
      error = QStringLiteral("%1: response %2").arg(QLatin1String(step)).arg(a.response);
      return a.response == 1 ? PortalStatus::Cancelled : PortalStatus::Failed;
  }
  return PortalStatus::Failed;
}

// The "streams" result, a(ua{sv}), arrives as a QDBusArgument read by hand.
std::vector<PortalStream> ReadStreams(const QVariant& value) {
  std::vector<PortalStream> out;
  // A missing key arrives as an invalid QVariant, so it yields an empty list here, which Open then
  // reports as "no stream".
  if (!value.canConvert<QDBusArgument>()) return out;
  // Must stay const: on a non-const QDBusArgument, beginStructure picks the overload for writing,
  // and reading would fail.
  const QDBusArgument arg = value.value<QDBusArgument>();
  arg.beginArray();
  while (!arg.atEnd()) {
    PortalStream s;
    QVariantMap props;
    arg.beginStructure();
    arg >> s.node >> props;
    arg.endStructure();
    // Reads a nested pair of ints. When the key is absent, a and b keep their defaults and the
    // result is false.
    auto pair = [&](const char* key, int& a, int& b) {
      const QVariant v = props.value(QLatin1String(key));
      if (!v.canConvert<QDBusArgument>()) return false;
      const QDBusArgument p = v.value<QDBusArgument>();
      p.beginStructure();
      p >> a >> b;
      p.endStructure();
      return true;
    };
    pair("size", s.width, s.height);
    // The result matters for the position, as 0,0 is a real place on the desktop; a size of 0
    // already tells that none was given.
    s.hasPosition = pair("position", s.x, s.y);
    out.push_back(s);
  }
  arg.endArray();
  return out;
}

}  // namespace

ScreenCastPortal::ScreenCastPortal() = default;
ScreenCastPortal::~ScreenCastPortal() { Close(); }

void ScreenCastPortal::Close() {
  // Empty before CreateSession has succeeded and after a Close, so there is no session to end.
  if (sessionHandle_.isEmpty()) return;
  QDBusMessage close = QDBusMessage::createMethodCall(
      kService, sessionHandle_, QStringLiteral("org.freedesktop.portal.Session"),
      QStringLiteral("Close"));
  // Sent without waiting: this may run as the owning thread ends.
  QDBusConnection::sessionBus().send(close);
  sessionHandle_.clear();
}

// The steps build on one another, and the first failure returns at once. By then grant may hold
// values from earlier steps, and a session created so far stays open until the next Open, Close or
// the destructor.
PortalStatus ScreenCastPortal::Open(const QString& restoreToken, PortalGrant& grant,
                                    int timeoutMs) {
  Close();
  error_.clear();
  grant = PortalGrant{};
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) {
    error_ = QStringLiteral("no session bus: %1").arg(bus.lastError().message());
    return PortalStatus::Missing;
  }
  if (!bus.interface()->isServiceRegistered(QString::fromLatin1(kService)).value()) {
    // Asking activates a portal that is installed but not yet running.
    if (!bus.interface()->startService(QString::fromLatin1(kService)).isValid() ||
        !bus.interface()->isServiceRegistered(QString::fromLatin1(kService)).value()) {
      error_ = QStringLiteral("%1 is not on the session bus").arg(QLatin1String(kService));
      return PortalStatus::Missing;
    }
  }
  // A 0 from ScreenCastProperty has different effects: for the version it stops Open, for the
  // cursor modes it merely leaves the cursor option out.
  const uint32_t version = ScreenCastProperty(bus, QStringLiteral("version"));
  const uint32_t cursorModes = ScreenCastProperty(bus, QStringLiteral("AvailableCursorModes"));
  if (version == 0) {
    error_ = QStringLiteral("the portal has no ScreenCast interface");
    return PortalStatus::Missing;
  }

  {  // CreateSession
    // A request object serves one step. Its token goes into the options before Run sends the call,
    // so the answer can be matched to this request.
    PortalRequest req(bus);
    QDBusMessage call = ScreenCastCall(QStringLiteral("CreateSession"));
    call << QVariantMap{{QStringLiteral("handle_token"), req.Token()},
                        {QStringLiteral("session_handle_token"), PortalRequest::NewToken()}};
    const RequestAnswer a = req.Run(call, timeoutMs);
    const PortalStatus st = StatusOf(a, error_, "CreateSession");
    if (st != PortalStatus::Ok) return st;
    // The handle comes back as text; later steps wrap it in QDBusObjectPath because the portal
    // expects an object path there.
    sessionHandle_ = a.results.value(QStringLiteral("session_handle")).toString();
    if (sessionHandle_.isEmpty()) {
      error_ = QStringLiteral("CreateSession: no session handle");
      return PortalStatus::Failed;
    }
  }
  {  // SelectSources: one monitor, cursor in the picture, the choice kept.
    PortalRequest req(bus);
    QVariantMap options{{QStringLiteral("handle_token"), req.Token()},
                        {QStringLiteral("types"), kSourceMonitor},
                        {QStringLiteral("multiple"), false}};
    // With modes 7, 7 & 2 is 2 and the embedded cursor is asked for; with 5 the result is 0, the
    // option is left out, and grant.cursorEmbedded stays false to tell the caller.
    if (cursorModes & kCursorEmbedded) {
      options.insert(QStringLiteral("cursor_mode"), kCursorEmbedded);
      grant.cursorEmbedded = true;
    }
    // Persistence came with version 4 of the interface; on older portals the caller's token is not
    // sent.
    if (version >= 4) {
      options.insert(QStringLiteral("persist_mode"), kPersistUntilRevoked);
      if (!restoreToken.isEmpty()) options.insert(QStringLiteral("restore_token"), restoreToken);
    }
    QDBusMessage call = ScreenCastCall(QStringLiteral("SelectSources"));
    call << QVariant::fromValue(QDBusObjectPath(sessionHandle_)) << options;
    const PortalStatus st = StatusOf(req.Run(call, timeoutMs), error_, "SelectSources");
    if (st != PortalStatus::Ok) return st;
  }
  {  // Start: where the dialog is shown, if any.
    PortalRequest req(bus);
    QDBusMessage call = ScreenCastCall(QStringLiteral("Start"));
    call << QVariant::fromValue(QDBusObjectPath(sessionHandle_)) << QString()
         << QVariantMap{{QStringLiteral("handle_token"), req.Token()}};
    const RequestAnswer a = req.Run(call, timeoutMs);
    const PortalStatus st = StatusOf(a, error_, "Start");
    if (st != PortalStatus::Ok) return st;
    grant.streams = ReadStreams(a.results.value(QStringLiteral("streams")));
    // Without a token in the answer this is empty, and passing it to the next Open simply leaves
    // out restore_token.
    grant.restoreToken = a.results.value(QStringLiteral("restore_token")).toString();
    if (grant.streams.empty()) {
      error_ = QStringLiteral("Start: no stream");
      return PortalStatus::Failed;
    }
  }
  {  // OpenPipeWireRemote
    QDBusMessage call = ScreenCastCall(QStringLiteral("OpenPipeWireRemote"));
    call << QVariant::fromValue(QDBusObjectPath(sessionHandle_)) << QVariantMap{};
    // This method returns its result directly, with no request object or signal, so a plain
    // blocking call is enough.
    const QDBusMessage reply = bus.call(call, QDBus::Block, timeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
      error_ = QStringLiteral("OpenPipeWireRemote: %1").arg(reply.errorMessage());
      return PortalStatus::NoPipeWire;
    }
    const auto fd = reply.arguments().at(0).value<QDBusUnixFileDescriptor>();
    // QDBusUnixFileDescriptor closes its own copy; ours is a dup that we own.
    grant.pipewireFd.reset(fd.isValid() ? ::fcntl(fd.fileDescriptor(), F_DUPFD_CLOEXEC, 3) : -1);
    if (!grant.pipewireFd.valid()) {
      error_ = QStringLiteral("OpenPipeWireRemote: no descriptor");
      return PortalStatus::Failed;
    }
  }
  return PortalStatus::Ok;
}

// The detail goes on a second line, except for Ok and Cancelled, where it is dropped.
QString PortalStatusMessage(PortalStatus status, const QString& detail) {
  switch (status) {
    case PortalStatus::Ok:
      return {};
    case PortalStatus::Cancelled:
      return QStringLiteral("已取消屏幕共享，没有开始录像。");
    case PortalStatus::Missing:
      return QStringLiteral("找不到桌面的屏幕录制服务(xdg-desktop-portal)，无法在 Wayland 桌面上录像。\n%1")
          .arg(detail);
    case PortalStatus::TimedOut:
      return QStringLiteral("桌面的屏幕录制服务没有应答，没有开始录像。\n%1").arg(detail);
    case PortalStatus::NoPipeWire:
      return QStringLiteral("无法连接 PipeWire 屏幕视频服务(PipeWire 是否在运行?)，没有开始录像。\n%1")
          .arg(detail);
    case PortalStatus::Failed:
      break;
  }
  return QStringLiteral("桌面的屏幕录制服务拒绝了录像请求。\n%1").arg(detail);
}

}  // namespace plat
