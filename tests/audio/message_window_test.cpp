// The hidden message object of window-mode callbacks on a thread that runs no
// event loop (here the main thread, which never returns to one during the
// test): destroying the object frees it and its waiting calls at once, so a
// long run of opens and closes does not pile them up until some later loop.
#include <gtest/gtest.h>
#include <malloc.h>

#include <QCoreApplication>

#include "platform/pulse/message_target.h"

namespace {

size_t HeapInUse() { return mallinfo2().uordblks; }

// Creates, posts to, pumps once and destroys `n` message objects; the
// messages their procs saw.
int CreatePostDestroy(int n) {
  int seen = 0;
  for (int i = 0; i < n; ++i) {
    plat::MessageWindow w([&](const plat::Msg&) { ++seen; });
    w.Post(plat::Msg{0x3C0, 0, 0});
    w.Post(plat::Msg{0x3C0, 0, 0});  // still waiting at the destruction
    w.DispatchOne(0);
    w.Destroy();
    EXPECT_FALSE(w.Post(plat::Msg{0x3C0, 0, 0}));
  }
  return seen;
}

}  // namespace

TEST(MessageWindow, DestroyedWithoutAnEventLoopFreesItsObjectAtOnce) {
  int argc = 1;
  char name[] = "message_window_test";
  char* argv[] = {name, nullptr};
  QCoreApplication app(argc, argv);
  CreatePostDestroy(50);  // Qt's one-time set-up of the thread's queues
  const size_t before = HeapInUse();
  EXPECT_EQ(CreatePostDestroy(2000), 2000);
  const size_t grown = HeapInUse() > before ? HeapInUse() - before : 0;
  // A kept object with its waiting calls is a few hundred bytes each.
  EXPECT_LT(grown, 64u * 1024) << "message objects were left for an event loop";
}
