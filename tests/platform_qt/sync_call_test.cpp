/*
 * Checks that calls made on a worker thread run on the UI thread while that thread sits in
 * WaitServingCalls, first with Synchronize directly and then through MessageBox.
 */
#include "platform/qt/sync_call.h"

#include <QCoreApplication>
#include <QThread>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

#include "platform/qt/message_box.h"

TEST(SyncCall, WorkerCallsRunOnTheUiThreadWhileItWaits) {
  std::atomic<bool> done{false};
  QThread* seenThread = nullptr;
  int calls = 0;
  std::thread worker([&] {
    for (int i = 0; i < 3; ++i)
      plat::Synchronize([&] {
        seenThread = QThread::currentThread();
        ++calls;
      });
    done = true;
  });
  plat::WaitServingCalls([&] { return done.load(); });
  // Joining before the wait would block the UI thread that the worker's calls need.
  worker.join();
  EXPECT_EQ(calls, 3);
  EXPECT_EQ(seenThread, QCoreApplication::instance()->thread());
}

TEST(MessageBoxSeam, AnswersAWorkerThroughTheUiThread) {
  plat::MessageBoxRequest seen;
  auto old = plat::SetMessageBoxPresenter([&](const plat::MessageBoxRequest& r) {
    seen = r;
    return plat::IDNO;
  });
  // Zero means no answer yet, so the presenter must return something else for the wait to end.
  std::atomic<int> answer{0};
  std::thread worker([&] {
    answer = plat::MessageBox("问题", "注意", plat::MB_YESNO | plat::MB_ICONWARNING);
  });
  plat::WaitServingCalls([&] { return answer.load() != 0; });
  worker.join();
  // The presenter refers to the local variable seen, so it must not stay installed after this
  // test.
  plat::SetMessageBoxPresenter(old);
  EXPECT_EQ(answer.load(), plat::IDNO);
  EXPECT_EQ(seen.text, QString("问题"));
  EXPECT_EQ(seen.caption, QString("注意"));
  EXPECT_EQ(seen.flags, plat::MB_YESNO | plat::MB_ICONWARNING);
}
