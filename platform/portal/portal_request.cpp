#include "platform/portal/portal_request.h"

#include <QCoreApplication>
#include <QDBusReply>
#include <QEventLoop>
#include <QTimer>
#include <atomic>

namespace plat::portal_detail {

QString PortalRequest::NewToken() {
  static std::atomic<unsigned> counter{0};
  return QStringLiteral("quillo%1_%2").arg(QCoreApplication::applicationPid()).arg(++counter);
}

void PortalRequest::OnResponse(uint response, const QVariantMap& results) {
  answered_ = true;
  answer_.kind = RequestAnswer::Response;
  answer_.response = response;
  answer_.results = results;
}

RequestAnswer PortalRequest::Run(QDBusMessage call, int timeoutMs) {
  // The request object's path is known before the call, so the answer can't
  // arrive before we listen: /org/freedesktop/portal/desktop/request/SENDER/TOKEN,
  // SENDER the unique name without ':' and with '.' as '_'.
  QString sender = bus_.baseService().mid(1);
  sender.replace('.', '_');
  const QString path =
      QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token_);
  bus_.connect(kService, path, QStringLiteral("org.freedesktop.portal.Request"),
               QStringLiteral("Response"), this, SLOT(OnResponse(uint, QVariantMap)));
  const QDBusMessage reply = bus_.call(call, QDBus::Block, timeoutMs);
  if (reply.type() == QDBusMessage::ErrorMessage) {
    bus_.disconnect(kService, path, QStringLiteral("org.freedesktop.portal.Request"),
                    QStringLiteral("Response"), this, SLOT(OnResponse(uint, QVariantMap)));
    RequestAnswer a;
    a.kind = RequestAnswer::CallError;
    a.error = reply.errorName() + QStringLiteral(": ") + reply.errorMessage();
    return a;
  }
  if (!answered_) {
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    timer.start(timeoutMs);
    // Polled in short steps: the slot runs inside the loop and only sets a flag.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
      if (answered_) loop.quit();
    });
    poll.start(5);
    loop.exec();
  }
  bus_.disconnect(kService, path, QStringLiteral("org.freedesktop.portal.Request"),
                  QStringLiteral("Response"), this, SLOT(OnResponse(uint, QVariantMap)));
  if (!answered_) return RequestAnswer{};
  return answer_;
}

}  // namespace plat::portal_detail
