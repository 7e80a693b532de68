#include "sync_call.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaObject>
#include <QThread>
#include <QTimer>

namespace plat {

bool IsUiThread() {
  const QCoreApplication* app = QCoreApplication::instance();
  return app != nullptr && QThread::currentThread() == app->thread();
}

void Synchronize(const std::function<void()>& f) {
  QCoreApplication* app = QCoreApplication::instance();
  if (app == nullptr || IsUiThread()) {
    f();
    return;
  }
  QMetaObject::invokeMethod(app, [&f] { f(); }, Qt::BlockingQueuedConnection);
}

void PostToUi(std::function<void()> f) {
  QCoreApplication* app = QCoreApplication::instance();
  if (app == nullptr) {
    f();
    return;
  }
  QMetaObject::invokeMethod(app, std::move(f), Qt::QueuedConnection);
}

void WaitServingCalls(const std::function<bool()>& done) {
  while (!done()) {
    if (IsUiThread()) {
      // Sleeps in the event loop: a synchronised call wakes it at once, and
      // the timer every few milliseconds to look at done() again.
      QEventLoop loop;
      QTimer::singleShot(5, &loop, &QEventLoop::quit);
      loop.exec(QEventLoop::ExcludeUserInputEvents);
    } else {
      QThread::msleep(5);
    }
  }
}

}  // namespace plat
