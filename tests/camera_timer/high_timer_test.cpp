#include "camera/high_timer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/qt/message_box.h"

using quillo::THighTimer;
using Clock = std::chrono::steady_clock;

namespace {

// Runs the UI thread's event loop for `ms` milliseconds.
void Spin(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

// Spins until `done` or `ms` have passed; true when done.
template <typename F>
bool SpinUntil(F done, int ms) {
  QElapsedTimer t;
  t.start();
  while (!done() && t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  return done();
}

// Tick times (ms on the steady clock) and threads, safe from any thread.
struct TickLog {
  std::mutex m;
  std::vector<double> times;
  std::vector<QThread*> threads;
  std::atomic<int> count{0};

  void Add() {
    std::lock_guard<std::mutex> lock(m);
    times.push_back(std::chrono::duration<double, std::milli>(Clock::now().time_since_epoch()).count());
    threads.push_back(QThread::currentThread());
    ++count;
  }
  std::vector<double> Gaps() {
    std::lock_guard<std::mutex> lock(m);
    std::vector<double> g;
    for (size_t i = 1; i < times.size(); ++i) g.push_back(times[i] - times[i - 1]);
    return g;
  }
};

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

TEST(HighTimer, CreationValues) {
  THighTimer t;
  EXPECT_FALSE(t.Enabled());
  EXPECT_EQ(t.Interval(), 1000u);
  EXPECT_FALSE(t.OnTimer());
  EXPECT_TRUE(t.Synchronize());
  EXPECT_TRUE(t.UseThread());
  EXPECT_EQ(t.ThreadPriority(), quillo::tpNormal);
  EXPECT_EQ(t.MinPeriod(), 1u);
  EXPECT_EQ(t.MaxPeriod(), 1000000u);
  EXPECT_FALSE(t.HasTimerThread());
  EXPECT_FALSE(t.HasTimerWindow());
  EXPECT_EQ(t.TimerID(), 0u);
}

TEST(HighTimer, IntervalIsClampedToThePeriodRange) {
  struct Case {
    uint32_t written, stored;
  } cases[] = {{0, 1}, {1, 1}, {5, 5}, {65536, 65536}, {1000000, 1000000}, {1000001, 1000000},
               {0xFFFFFFFFu, 1000000}};
  for (const Case& c : cases) {
    THighTimer t;
    t.SetInterval(c.written);
    EXPECT_EQ(t.Interval(), c.stored) << c.written;
  }
}

// Window mode shows every restart: each start takes a new periodic timer.
TEST(HighTimer, WritesRestartOnlyWhenTheRulesSaySo) {
  THighTimer t;
  t.SetUseThread(false);
  EXPECT_TRUE(t.HasTimerWindow());
  EXPECT_EQ(t.TimerID(), 0u);  // not enabled, no handler
  t.SetInterval(50);
  t.SetEnabled(true);
  EXPECT_EQ(t.TimerID(), 0u) << "no handler, nothing runs";
  t.SetOnTimer([](QObject*) {});
  uint32_t id = t.TimerID();
  ASSERT_NE(id, 0u);

  struct Step {
    const char* what;
    std::function<void()> write;
    bool restarts;
  } steps[] = {
      {"Enabled with its value", [&] { t.SetEnabled(true); }, false},
      {"Interval with its value", [&] { t.SetInterval(50); }, false},
      {"Interval changed", [&] { t.SetInterval(40); }, true},
      {"Interval below the minimum when the minimum is stored", [&] {
         t.SetInterval(1);
         id = t.TimerID();
         t.SetInterval(0);
       },
       true},
      {"OnTimer, always", [&] { t.SetOnTimer(t.OnTimer()); }, true},
      {"Synchronize", [&] { t.SetSynchronize(false); }, false},
      {"ThreadPriority in window mode", [&] { t.SetThreadPriority(quillo::tpHigher); }, false},
      {"UseThread with its value", [&] { t.SetUseThread(false); }, false},
  };
  for (Step& s : steps) {
    s.write();
    const uint32_t now = t.TimerID();
    EXPECT_NE(now, 0u) << s.what;
    if (s.restarts) {
      EXPECT_NE(now, id) << s.what;
    } else {
      EXPECT_EQ(now, id) << s.what;
    }
    id = now;
  }
  EXPECT_EQ(t.ThreadPriority(), quillo::tpHigher);
  EXPECT_EQ(t.Interval(), 1u);

  t.SetEnabled(false);
  EXPECT_EQ(t.TimerID(), 0u);
  EXPECT_TRUE(t.HasTimerWindow());
  t.SetUseThread(true);
  EXPECT_FALSE(t.HasTimerWindow()) << "the hidden object exists only in window mode";
  EXPECT_FALSE(t.HasTimerThread()) << "not enabled";
}

TEST(HighTimer, EnabledWithoutHandlerMakesNoThreadAndNoTicks) {
  TickLog log;
  THighTimer t;
  t.SetInterval(5);
  t.SetEnabled(true);
  EXPECT_FALSE(t.HasTimerThread());
  Spin(50);
  t.SetOnTimer([&](QObject* sender) {
    EXPECT_EQ(sender, &t);
    log.Add();
  });
  EXPECT_TRUE(t.HasTimerThread());
  ASSERT_TRUE(SpinUntil([&] { return log.count >= 3; }, 2000));
  t.SetOnTimer(nullptr);
  EXPECT_FALSE(t.HasTimerThread());
}

// Thread mode, synchronised: ticks on the UI thread, never closer than the
// interval, and about the interval apart.
TEST(HighTimer, SynchronisedTicksRunOnTheUiThreadAtTheInterval) {
  TickLog log;
  THighTimer t;
  t.SetInterval(5);
  t.SetOnTimer([&](QObject*) { log.Add(); });
  t.SetEnabled(true);
  ASSERT_TRUE(SpinUntil([&] { return log.count >= 60; }, 5000));
  t.SetEnabled(false);
  for (QThread* th : log.threads) EXPECT_EQ(th, QCoreApplication::instance()->thread());
  const auto gaps = log.Gaps();
  EXPECT_GE(*std::min_element(gaps.begin(), gaps.end()), 4.9);
  EXPECT_LT(Median(gaps), 7.0);
}

// Unsynchronised: ticks on the timer thread, the sleep to an absolute
// deadline keeps a 5 ms interval at about 5 ms; a slow handler stretches
// the period by its own time.
TEST(HighTimer, ThreadModePeriodIsIntervalPlusHandlerTime) {
  struct Case {
    int handlerMs;
    double minGap, maxMedian;
  } cases[] = {{0, 4.9, 6.0}, {30, 34.9, 38.0}};
  for (const Case& c : cases) {
    TickLog log;
    THighTimer t;
    t.SetSynchronize(false);
    t.SetInterval(5);
    t.SetOnTimer([&](QObject*) {
      log.Add();
      if (c.handlerMs) std::this_thread::sleep_for(std::chrono::milliseconds(c.handlerMs));
    });
    t.SetEnabled(true);
    ASSERT_TRUE(SpinUntil([&] { return log.count >= 25; }, 5000));
    t.SetEnabled(false);
    for (QThread* th : log.threads) EXPECT_NE(th, QCoreApplication::instance()->thread());
    const auto gaps = log.Gaps();
    EXPECT_GE(*std::min_element(gaps.begin(), gaps.end()), c.minGap) << c.handlerMs;
    EXPECT_LT(Median(gaps), c.maxMedian) << c.handlerMs;
  }
}

TEST(HighTimer, ThreadPriorityReachesTheTimerThread) {
  std::atomic<int> nice{-100};
  THighTimer t;
  t.SetSynchronize(false);
  t.SetInterval(2);
  t.SetOnTimer([&](QObject*) { nice = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid())); });
  t.SetEnabled(true);
  ASSERT_TRUE(SpinUntil([&] { return nice.load() != -100; }, 2000));
  EXPECT_EQ(nice.load(), 0);
  t.SetThreadPriority(quillo::tpLowest);  // restarts the thread with the new priority
  nice = -100;
  ASSERT_TRUE(SpinUntil([&] { return nice.load() != -100; }, 2000));
  EXPECT_EQ(nice.load(), 10);
}

// No tick is delivered once Enabled is off, whether the thread sleeps,
// waits for the busy UI thread with a tick, or runs a handler of its own.
TEST(HighTimer, NoTickAfterEnabledOff) {
  enum Moment { Sleeping, WaitingForUi, InDirectHandler };
  for (Moment moment : {Sleeping, WaitingForUi, InDirectHandler}) {
    std::atomic<int> ticks{0};
    std::atomic<bool> inHandler{false};
    THighTimer t;
    t.SetSynchronize(moment != InDirectHandler);
    t.SetInterval(moment == Sleeping ? 300 : 5);
    t.SetOnTimer([&](QObject*) {
      inHandler = true;
      ++ticks;
      if (moment == InDirectHandler) std::this_thread::sleep_for(std::chrono::milliseconds(40));
      inHandler = false;
    });
    t.SetEnabled(true);
    if (moment == Sleeping) {
      Spin(50);
    } else {
      ASSERT_TRUE(SpinUntil([&] { return ticks >= 1; }, 2000));
      // The UI thread is busy: the timer thread waits in a synchronised call
      // (or runs its direct handler) when Enabled goes off.
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // A handler already running on the timer thread finishes; no other starts.
    const int before = ticks;
    QElapsedTimer stopTime;
    stopTime.start();
    t.SetEnabled(false);
    EXPECT_LT(stopTime.elapsed(), 200) << "a stop wakes the sleeping thread";
    EXPECT_FALSE(inHandler.load()) << moment;
    EXPECT_FALSE(t.HasTimerThread());
    Spin(moment == Sleeping ? 400 : 100);
    EXPECT_EQ(ticks.load(), before) << moment;
    if (moment == Sleeping) {
      EXPECT_EQ(before, 0);
    }
  }
}

TEST(HighTimer, NoTickAfterDestructionInEitherMode) {
  for (bool useThread : {true, false}) {
    for (bool fromOwnTick : {false, true}) {
      auto ticks = std::make_shared<std::atomic<int>>(0);
      auto t = std::make_unique<THighTimer>();
      THighTimer* raw = t.get();
      t->SetUseThread(useThread);
      t->SetInterval(3);
      t->SetOnTimer([ticks, &t, raw, fromOwnTick](QObject* sender) {
        EXPECT_EQ(sender, raw);
        ++*ticks;
        if (fromOwnTick && *ticks == 2) t.reset();
      });
      t->SetEnabled(true);
      ASSERT_TRUE(SpinUntil([&] { return *ticks >= 2; }, 2000));
      if (!fromOwnTick) t.reset();
      ASSERT_EQ(t, nullptr);
      const int before = *ticks;
      Spin(60);
      EXPECT_EQ(ticks->load(), before) << useThread << fromOwnTick;
    }
  }
}

// A handler that stops its own timer gets no further tick, and the timer
// starts again afterwards.
TEST(HighTimer, HandlerMayStopAndRestartItsTimer) {
  for (bool useThread : {true, false}) {
    int ticks = 0;
    THighTimer t;
    t.SetUseThread(useThread);
    t.SetInterval(2);
    t.SetOnTimer([&](QObject*) {
      ++ticks;
      t.SetEnabled(false);
    });
    t.SetEnabled(true);
    ASSERT_TRUE(SpinUntil([&] { return ticks >= 1; }, 2000));
    Spin(50);
    EXPECT_EQ(ticks, 1) << useThread;
    t.SetEnabled(true);
    ASSERT_TRUE(SpinUntil([&] { return ticks >= 2; }, 2000));
    Spin(30);
    EXPECT_EQ(ticks, 2) << useThread;
  }
}

// Window mode: the periodic timer keeps its period while a handler runs,
// so the ticks that came meanwhile are handled back to back afterwards.
TEST(HighTimer, WindowModeQueuesTicksBehindASlowHandler) {
  TickLog log;
  THighTimer t;
  t.SetUseThread(false);
  t.SetInterval(10);
  t.SetOnTimer([&](QObject*) {
    log.Add();
    if (log.count == 3) std::this_thread::sleep_for(std::chrono::milliseconds(80));
  });
  t.SetEnabled(true);
  ASSERT_TRUE(SpinUntil([&] { return log.count >= 12; }, 3000));
  t.SetEnabled(false);
  for (QThread* th : log.threads) EXPECT_EQ(th, QCoreApplication::instance()->thread());
  const auto gaps = log.Gaps();
  // gaps[1] is the slow tick (~80 ms); the queued ones follow at once.
  EXPECT_GE(gaps[2], 75.0);
  int backToBack = 0;
  for (size_t i = 3; i < 8; ++i) backToBack += gaps[i] < 3.0;
  EXPECT_GE(backToBack, 4) << "about 7 ticks were due during the slow handler";
}

// A handler that runs an event loop sees no tick of its own timer inside it:
// the guard drops them, and ticks go on once it has returned.
TEST(HighTimer, WindowModeGuardDropsTicksInsideARunningHandler) {
  int depth = 0, maxDepth = 0, ticks = 0;
  THighTimer t;
  t.SetUseThread(false);
  t.SetInterval(5);
  t.SetOnTimer([&](QObject*) {
    maxDepth = std::max(maxDepth, ++depth);
    if (++ticks == 1) {
      EXPECT_TRUE(t.InTick());
      Spin(60);  // about 12 ticks arrive and are dispatched in here
    }
    --depth;
  });
  t.SetEnabled(true);
  ASSERT_TRUE(SpinUntil([&] { return ticks >= 2; }, 2000));
  const int afterNested = ticks;
  t.SetEnabled(false);
  EXPECT_EQ(maxDepth, 1);
  EXPECT_LE(afterNested, 3) << "the ticks dispatched inside were dropped, not queued";
  EXPECT_FALSE(t.InTick());
}

TEST(HighTimer, HandlerExceptionIsShownToTheUser) {
  std::vector<QString> shown;
  auto old = plat::SetMessageBoxPresenter([&](const plat::MessageBoxRequest& r) {
    shown.push_back(r.text);
    return plat::IDOK;
  });
  // Window mode keeps ticking after the message; thread mode ends its ticks.
  for (bool useThread : {false, true}) {
    shown.clear();
    int ticks = 0;
    THighTimer t;
    t.SetUseThread(useThread);
    t.SetInterval(3);
    t.SetOnTimer([&](QObject*) {
      if (++ticks == 1) throw std::runtime_error("handler failed");
    });
    t.SetEnabled(true);
    ASSERT_TRUE(SpinUntil([&] { return !shown.empty(); }, 2000)) << useThread;
    EXPECT_EQ(shown[0], QString("handler failed"));
    Spin(40);
    if (useThread) {
      EXPECT_EQ(ticks, 1);
    } else {
      EXPECT_GT(ticks, 3);
    }
    EXPECT_FALSE(t.InTick());
  }
  plat::SetMessageBoxPresenter(old);
}
