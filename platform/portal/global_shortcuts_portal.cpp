// The GlobalShortcuts portal's steps, each answered asynchronously: the
// version property (is the interface there at all), CreateSession and
// BindShortcuts (requests answered by a Response signal), then Activated
// signals of the session until it is closed.
#include "platform/portal/global_shortcuts_portal.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QPair>
#include <QPointer>
#include <QTimer>
#include <functional>

#include "platform/portal/portal_request.h"

namespace plat {

using ShortcutList = QList<QPair<QString, QVariantMap>>;

namespace portal_detail {

// Hands every D-Bus signal it is connected to to one function. The slot
// takes the whole message, so one class serves every signature.
class SignalListener : public QObject {
  Q_OBJECT
 public:
  explicit SignalListener(std::function<void(const QDBusMessage&)> receive,
                          QObject* parent = nullptr)
      : QObject(parent), receive_(std::move(receive)) {}
  // Lets Request create the listener first and give it its function afterwards, because that
  // function has to capture the listener itself. Until then receive_ is empty and calling it would
  // throw, so set it before connecting the listener to a signal.
  void SetReceive(std::function<void(const QDBusMessage&)> receive) {
    receive_ = std::move(receive);
  }

 public slots:
  // Connected by name through SLOT(Receive(QDBusMessage)): a rename or a changed parameter still
  // compiles, but the connections then fail at run time.
  void Receive(const QDBusMessage& message) { receive_(message); }

 private:
  std::function<void(const QDBusMessage&)> receive_;
};

}  // namespace portal_detail

namespace {

using portal_detail::kPath;
using portal_detail::kService;
using portal_detail::PortalRequest;
using portal_detail::RequestAnswer;
using portal_detail::SignalListener;

constexpr const char* kShortcuts = "org.freedesktop.portal.GlobalShortcuts";
constexpr const char* kRequest = "org.freedesktop.portal.Request";

// The request object a call with handle_token `token` will create.
QString RequestPath(const QDBusConnection& bus, const QString& token) {
  // A unique name such as ":1.42" becomes "1_42", so token "t" gives a path ending in
  // /request/1_42/t.
  QString sender = bus.baseService().mid(1);
  sender.replace('.', '_');
  return QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token);
}

// Compares whole error names, so the caller passes the name without its message. Only request
// calls are judged here; CheckOffered takes every error as NotOffered.
bool MeansNotOffered(const QString& errorName) {
  return errorName == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown") ||
         errorName == QLatin1String("org.freedesktop.DBus.Error.UnknownMethod") ||
         errorName == QLatin1String("org.freedesktop.DBus.Error.UnknownInterface") ||
         errorName == QLatin1String("org.freedesktop.DBus.Error.UnknownObject") ||
         errorName == QLatin1String("org.freedesktop.DBus.Error.InvalidArgs");
}

// A session handle arrives as a string from some portal versions and as an
// object path from others.
QString PathText(const QVariant& v) {
  if (v.userType() == qMetaTypeId<QDBusObjectPath>()) return v.value<QDBusObjectPath>().path();
  return v.toString();
}

ShortcutList ReadShortcuts(const QVariant& v) {
  // QtDBus leaves a nested container as an unread QDBusArgument. A missing "shortcuts" entry is an
  // invalid variant and comes out as an empty list.
  if (!v.canConvert<QDBusArgument>()) return {};
  return qdbus_cast<ShortcutList>(v.value<QDBusArgument>());
}

void CloseSession(const QString& handle) {
  if (handle.isEmpty()) return;
  // Sent without waiting for the answer: nothing depends on it.
  QDBusConnection::sessionBus().send(QDBusMessage::createMethodCall(
      kService, handle, QStringLiteral("org.freedesktop.portal.Session"),
      QStringLiteral("Close")));
}

}  // namespace

GlobalShortcutsPortal::GlobalShortcutsPortal(QObject* parent)
    : QObject(parent),
      activations_(std::make_unique<SignalListener>([this](const QDBusMessage& m) {
        const QList<QVariant> a = m.arguments();
        // An empty handle means no session is open, so a signal that was still on its way when
        // Close ran is dropped here.
        if (a.size() < 2 || sessionHandle_.isEmpty()) return;
        // The subscription selects by path and interface, not by session, so a signal for another
        // session handle has to be sorted out here.
        if (PathText(a.at(0)) != sessionHandle_) return;
        emit Activated(a.at(1).toString());
      })) {
  // BindShortcuts sends a ShortcutList inside a QVariant, and QtDBus can only marshal custom types
  // that are registered. The element type is registered as well as the list; the static makes it
  // happen once per process.
  static const bool registered = [] {
    qDBusRegisterMetaType<QPair<QString, QVariantMap>>();
    qDBusRegisterMetaType<ShortcutList>();
    return true;
  }();
  (void)registered;
}

// Pending call watchers and request listeners are children of this object, so none of their
// callbacks runs after it is gone.
GlobalShortcutsPortal::~GlobalShortcutsPortal() { Close(); }

void GlobalShortcutsPortal::Close() {
  // Bumped even when no session is open: a Bind may still be waiting for its version or
  // CreateSession answer. If that Bind carries 1, this makes the current value 2 and its answers
  // no longer match.
  ++generation_;
  // triggers_ is filled only while a session is open, so returning here leaves no old entries
  // behind.
  if (sessionHandle_.isEmpty()) return;
  // These arguments must stay the same as in the connect in CreateSession, or the subscription is
  // not removed.
  QDBusConnection::sessionBus().disconnect(kService, kPath, QString::fromLatin1(kShortcuts),
                                           QStringLiteral("Activated"), activations_.get(),
                                           SLOT(Receive(QDBusMessage)));
  // Must come before the clear, since the handle is passed by reference.
  CloseSession(sessionHandle_);
  sessionHandle_.clear();
  triggers_.clear();
}

void GlobalShortcutsPortal::Bind(const QList<PortalShortcut>& shortcuts) {
  Close();
  shortcuts_ = shortcuts;
  // Read after Close, which bumps the counter; a value taken earlier would make every answer to
  // this Bind stale.
  const unsigned generation = generation_;
  if (!QDBusConnection::sessionBus().isConnected()) {
    const QString why = QDBusConnection::sessionBus().lastError().message();
    // Answered from the event loop, as every other outcome is.
    QTimer::singleShot(0, this, [this, generation, why] {
      Finish(generation, ShortcutsStatus::NotOffered, QStringLiteral("no session bus: %1").arg(why));
    });
    return;
  }
  CheckOffered(generation);
}

void GlobalShortcutsPortal::CheckOffered(unsigned generation) {
  QDBusMessage get = QDBusMessage::createMethodCall(
      kService, kPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
  get << QString::fromLatin1(kShortcuts) << QStringLiteral("version");
  auto* watcher =
      new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(get, 10000), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, generation, watcher] {
    watcher->deleteLater();
    const QDBusPendingReply<QDBusVariant> reply = *watcher;
    if (reply.isError()) {
      // Also a portal that does not answer: nothing a user could mend here.
      Finish(generation, ShortcutsStatus::NotOffered, reply.error().message());
      return;
    }
    // toUInt also gives 0 for a value that is not a number, so an unreadable version ends like
    // version 0.
    if (reply.value().variant().toUInt() == 0) {
      Finish(generation, ShortcutsStatus::NotOffered, QStringLiteral("GlobalShortcuts: no version"));
      return;
    }
    // Finish checks the generation itself, but CreateSession does not: without this test a Bind
    // already closed would still ask the desktop for a session.
    if (generation == generation_) CreateSession(generation);
  });
}

template <class Done>
void GlobalShortcutsPortal::Request(const QString& method, QList<QVariant> args,
                                    const QString& token, Done done) {
  // The call's return value only names the request object; the outcome comes later in its Response
  // signal. No timer here limits that wait, so a dialog of the desktop can stay open as long as
  // the user needs.
  QDBusConnection bus = QDBusConnection::sessionBus();
  // Listening before the call: the request's path is known from the token,
  // so the answer can't come before we listen.
  auto path = std::make_shared<QString>(RequestPath(bus, token));
  QPointer<SignalListener> listener = new SignalListener({}, this);
  // Reads *path when it runs, not when it is made, so it unsubscribes from the right path even
  // after the reply handler below has changed it. The QPointer turns null once the listener is
  // deleted, which makes a later call do nothing.
  auto stop = [listener, path] {
    if (!listener) return;
    QDBusConnection::sessionBus().disconnect(kService, *path, QString::fromLatin1(kRequest),
                                             QStringLiteral("Response"), listener,
                                             SLOT(Receive(QDBusMessage)));
    // Not a plain delete: stop is also called from within the listener's own receive_, which has
    // to survive until that call returns.
    listener->deleteLater();
  };
  listener->SetReceive([stop, done](const QDBusMessage& m) mutable {
    const QList<QVariant> a = m.arguments();
    RequestAnswer answer;
    answer.kind = RequestAnswer::Response;
    // A Response without arguments counts as 2, "other", and so ends as Failed.
    answer.response = a.isEmpty() ? 2 : a.at(0).toUInt();
    if (a.size() > 1 && a.at(1).canConvert<QDBusArgument>())
      answer.results = qdbus_cast<QVariantMap>(a.at(1).value<QDBusArgument>());
    stop();
    done(answer);
  });
  bus.connect(kService, *path, QString::fromLatin1(kRequest), QStringLiteral("Response"), listener,
              SLOT(Receive(QDBusMessage)));
  QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, QString::fromLatin1(kShortcuts), method);
  call.setArguments(args);
  auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [watcher, listener, path, stop, done]() mutable {
    watcher->deleteLater();
    const QDBusPendingReply<QDBusObjectPath> reply = *watcher;
    // A refused call creates no request that could send a Response, so done gets its answer here.
    if (reply.isError()) {
      stop();
      RequestAnswer answer;
      answer.kind = RequestAnswer::CallError;
      answer.error = reply.error().name() + QStringLiteral(": ") + reply.error().message();
      done(answer);
      return;
    }
    // Portals older than the token rule answer on a path of their own.
    const QString actual = reply.value().path();
    // The Response can overtake this reply; the listener may then be gone already, and there is
    // nothing left to move.
    if (actual.isEmpty() || actual == *path || !listener) return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    // The old path is needed to unsubscribe, so this comes before *path is overwritten.
    bus.disconnect(kService, *path, QString::fromLatin1(kRequest), QStringLiteral("Response"),
                   listener, SLOT(Receive(QDBusMessage)));
    *path = actual;
    bus.connect(kService, *path, QString::fromLatin1(kRequest), QStringLiteral("Response"),
                listener, SLOT(Receive(QDBusMessage)));
  });
}

namespace {

// Maps a request's answer to an outcome, keeping the portal's text.
ShortcutsStatus StatusOf(const RequestAnswer& a, QString& detail, const char* step) {
  if (a.kind == RequestAnswer::CallError) {
    detail = QStringLiteral("%1: %2").arg(QLatin1String(step), a.error);
    // Request joins name and message with ": ", and a D-Bus error name holds no colon, so the part
    // before the first one is the name: "org.freedesktop.DBus.Error.UnknownMethod: text" yields
    // NotOffered.
    return MeansNotOffered(a.error.section(QLatin1Char(':'), 0, 0)) ? ShortcutsStatus::NotOffered
                                                                    : ShortcutsStatus::Failed;
  }
  // Bound means only that this step succeeded; after CreateSession it is the go-ahead for
  // BindShortcuts. `detail` is left as it was.
  if (a.response == 0) return ShortcutsStatus::Bound;
  detail = QStringLiteral("%1: response %2").arg(QLatin1String(step)).arg(a.response);
  return a.response == 1 ? ShortcutsStatus::Cancelled : ShortcutsStatus::Failed;
}

}  // namespace

void GlobalShortcutsPortal::CreateSession(unsigned generation) {
  // The same token must go into the options and to Request, which derives the path it listens on
  // from it. The session gets a token of its own.
  const QString token = PortalRequest::NewToken();
  const QVariantMap options{{QStringLiteral("handle_token"), token},
                            {QStringLiteral("session_handle_token"), PortalRequest::NewToken()}};
  Request(QStringLiteral("CreateSession"), {options}, token, [this, generation](const RequestAnswer& a) {
    const QString handle = PathText(a.results.value(QStringLiteral("session_handle")));
    if (generation != generation_) {
      // Closed or bound anew while the desktop made it: nobody wants it.
      if (a.kind == RequestAnswer::Response && a.response == 0) CloseSession(handle);
      return;
    }
    QString detail;
    ShortcutsStatus status = StatusOf(a, detail, "CreateSession");
    // An empty sessionHandle_ stands for "no session" throughout the class, so success without a
    // handle can't be accepted.
    if (status == ShortcutsStatus::Bound && handle.isEmpty()) {
      status = ShortcutsStatus::Failed;
      detail = QStringLiteral("CreateSession: no session handle");
    }
    if (status != ShortcutsStatus::Bound) {
      Finish(generation, status, detail);
      return;
    }
    // Set before subscribing and binding: the Activated handler compares against it, BindShortcuts
    // sends it and Close needs it to end the session.
    sessionHandle_ = handle;
    QDBusConnection::sessionBus().connect(kService, kPath, QString::fromLatin1(kShortcuts),
                                          QStringLiteral("Activated"), activations_.get(),
                                          SLOT(Receive(QDBusMessage)));
    BindShortcuts(generation);
  });
}

void GlobalShortcutsPortal::BindShortcuts(unsigned generation) {
  ShortcutList list;
  for (const PortalShortcut& s : shortcuts_) {
    QVariantMap props{{QStringLiteral("description"), s.description}};
    if (!s.preferredTrigger.isEmpty())
      props.insert(QStringLiteral("preferred_trigger"), s.preferredTrigger);
    list.append({s.id, props});
  }
  const QString token = PortalRequest::NewToken();
  // The variant types decide the D-Bus signature, so the session goes out as an object path
  // although it is kept as a string.
  const QList<QVariant> args{QVariant::fromValue(QDBusObjectPath(sessionHandle_)),
                             QVariant::fromValue(list), QString(),
                             QVariantMap{{QStringLiteral("handle_token"), token}}};
  Request(QStringLiteral("BindShortcuts"), args, token, [this, generation](const RequestAnswer& a) {
    // Nothing to clean up here, unlike in CreateSession: the Close that made this answer stale has
    // already ended the session.
    if (generation != generation_) return;
    QString detail;
    const ShortcutsStatus status = StatusOf(a, detail, "BindShortcuts");
    if (status == ShortcutsStatus::Bound) {
      // Taken from the answer, not from preferredTrigger, as the desktop may assign another
      // trigger. Filled before Finish so that a slot on BindFinished can already read it.
      for (const auto& [id, props] : ReadShortcuts(a.results.value(QStringLiteral("shortcuts"))))
        triggers_.insert(id, props.value(QStringLiteral("trigger_description")).toString());
    }
    Finish(generation, status, detail);
  });
}

void GlobalShortcutsPortal::Finish(unsigned generation, ShortcutsStatus status,
                                   const QString& detail) {
  // Every outcome passes through here, so this one test keeps stale answers from being reported.
  if (generation != generation_) return;
  // A session without its shortcuts holds nothing worth keeping.
  if (status != ShortcutsStatus::Bound) {
    // Also bumps the generation, so nothing else from this Bind can be reported after the failure.
    Close();
  }
  // Emitted last, with the state settled, so a slot may call Bind or Close right away.
  emit BindFinished(status, detail);
}

QString ShortcutsStatusMessage(ShortcutsStatus status, const QString& detail) {
  if (status != ShortcutsStatus::Failed) return {};
  // The detail goes on a second line, for example "BindShortcuts: response 2".
  return QStringLiteral("桌面的全局快捷键服务拒绝登记快捷键。\n%1").arg(detail);
}

}  // namespace plat

#include "global_shortcuts_portal.moc"
