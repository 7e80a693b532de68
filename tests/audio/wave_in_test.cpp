// The wave input service over a real PulseAudio server (the default source is
// the null sink's monitor) and the wave input device on top of it, in both
// callback modes.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QRegularExpression>
#include <QString>
#include <QThread>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "audio/wave_audio_in.h"
#include "platform/pulse/wave_in.h"
#include "no_server.h"

using namespace audio;
using namespace std::chrono_literals;

namespace {

// Returned by value, so a test can spoil single fields of its own copy, as the bad formats further
// down do.
plat::WaveFormatEx Fmt(TPCMFormat v) {
  plat::WaveFormatEx f{};
  PCMFormatToWaveFormat(&f, v);
  return f;
}

// With no server the service reports 0 devices, so the count doubles as a probe for one.
bool HaveServer() { return plat::waveInGetNumDevs() > 0; }

// Runs Qt's queued calls (window mode) until `done` or the time is up.
template <class F>
bool WaitUntil(F done, std::chrono::milliseconds limit = 5000ms) {
  const auto end = std::chrono::steady_clock::now() + limit;
  // done() is tested before the clock, so it runs at least once and a condition that has just come
  // true wins over an expired limit.
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    // In window mode the handlers run on this thread and only while its events are processed, so a
    // plain sleep here would never see them happen. The call returns early when nothing is
    // pending, and the short sleep below keeps the loop from spinning.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

// Logs what the device does, in order, from whichever thread runs it.
class LoggingIn : public TWaveAudioIn {
 public:
  // The close has to finish while this class still exists. After this body the lists and mu are
  // gone and virtual calls no longer reach the overrides below, so a buffer returned later would
  // go unlogged.
  ~LoggingIn() override { DestroyDevice(); }
  // Guards the lists and sets below. In thread mode the worker fills them while the test reads
  // them, so the tests lock it too.
  std::mutex mu;
  std::vector<const WaveHdr*> added, returned;
  std::vector<uint32_t> handed_bytes;
  // Distinct data addresses: a block that is used again does not make the set grow.
  std::set<const uint8_t*> blocks;
  std::vector<std::string> events;
  std::set<std::thread::id> handler_threads;
  // Reaches the protected open directly, because SetActive(true) does nothing on a device that is
  // already active.
  bool OpenNow() { return InternalOpen(); }

 protected:
  // Logged before the base class queues the header, so a header is in `added` before it can turn
  // up in `returned`. mu is released first: it is not recursive, and an override reached from the
  // base call would deadlock on it.
  bool AddBuffer(WaveBuffer* buf) override {
    {
      std::lock_guard l(mu);
      added.push_back(&buf->hdr);
    }
    return TWaveAudioIn::AddBuffer(buf);
  }
  void HandleInData(WaveHdr* hdr) override {
    {
      std::lock_guard l(mu);
      returned.push_back(hdr);
      handler_threads.insert(std::this_thread::get_id());
    }
    TWaveAudioIn::HandleInData(hdr);
  }
  // The entry is made before the base class acts on the close, so it is in the log by the time the
  // device has handled it.
  void HandleInClose() override {
    {
      std::lock_guard l(mu);
      events.push_back("close");
    }
    TWaveAudioIn::HandleInClose();
  }
  // Runs for buffers that hold sound; an empty one leaves no entry here. The last argument stays
  // untouched, so the block remains with the device.
  void DoWaveInData(const uint8_t* data, uint32_t bytes, std::unique_ptr<uint8_t[]>*) override {
    std::lock_guard l(mu);
    handed_bytes.push_back(bytes);
    blocks.insert(data);
    events.push_back("data");
  }
};

}  // namespace

TEST(WaveInService, DevicesFormatsAndErrorTexts) {
  ASSERT_TRUE(HaveServer()) << "needs a PulseAudio server";
  plat::WaveInCaps caps;
  ASSERT_EQ(plat::waveInGetDevCaps(plat::WAVE_MAPPER, &caps), 0u);
  EXPECT_FALSE(caps.szPname.empty());
  // Device numbers start at 0, so the count itself is the first number out of range.
  EXPECT_EQ(plat::waveInGetDevCaps(plat::waveInGetNumDevs(), &caps), plat::MMSYSERR_BADDEVICEID);
  for (int v = 1; v <= 20; ++v) {
    auto f = Fmt(static_cast<TPCMFormat>(v));
    // A query only asks whether the format would open, so it needs neither a handle to fill nor a
    // queue.
    EXPECT_EQ(plat::waveInOpen(nullptr, plat::WAVE_MAPPER, &f, nullptr, 0, plat::WAVE_FORMAT_QUERY), 0u) << v;
  }
  // Six copies of one valid format, each broken in a single field, so a refusal can be traced to
  // that field alone.
  std::vector<plat::WaveFormatEx> bad(6, Fmt(Mono16bit8000Hz));
  bad[0].wFormatTag = 2;
  bad[1].wBitsPerSample = 24;
  bad[2].nChannels = 3;
  bad[3].nSamplesPerSec = 12345;
  // 16-bit mono at 8000 Hz takes 2 bytes a frame and 8000 * 2 = 16000 bytes a second, so the 4
  // here and the 1 below contradict the other fields.
  bad[4].nBlockAlign = 4;
  bad[5].nAvgBytesPerSec = 1;
  for (auto& f : bad) {
    plat::HWAVEIN h = 0;
    EXPECT_EQ(plat::waveInOpen(nullptr, plat::WAVE_MAPPER, &f, nullptr, 0, plat::WAVE_FORMAT_QUERY), plat::WAVERR_BADFORMAT);
    EXPECT_EQ(plat::waveInOpen(&h, plat::WAVE_MAPPER, &f, nullptr, 0, plat::CALLBACK_NULL), plat::WAVERR_BADFORMAT);
    EXPECT_EQ(h, 0u);
  }
  char text[256];
  // Every text is the user's language: Chinese, no Latin words.
  std::set<std::string> seen;
  for (plat::MMRESULT code : {0u, 1u, 2u, 5u, 6u, 7u, 10u, 11u, 32u, 33u, 34u}) {
    EXPECT_EQ(plat::waveInGetErrorText(code, text, sizeof text), 0u) << code;
    const QString t = QString::fromUtf8(text);
    EXPECT_GE(t.size(), 5) << code;
    EXPECT_FALSE(t.contains(QRegularExpression(QStringLiteral("[A-Za-z]")))) << text;
    // insert() reports false for a text already seen, so two codes sharing one text fail here.
    EXPECT_TRUE(seen.insert(text).second) << text;
  }
  EXPECT_EQ(plat::waveInGetErrorText(4711, text, sizeof text), plat::MMSYSERR_BADERRNUM);
  // A short buffer is cut between characters and terminated: "操" is 3 bytes.
  EXPECT_EQ(plat::waveInGetErrorText(0, text, 6), 0u);
  EXPECT_EQ(std::string(text), "操");
  EXPECT_EQ(plat::waveInClose(12345), plat::MMSYSERR_INVALHANDLE);
}

TEST(WaveInService, BuffersReturnInOrderThenClose) {
  ASSERT_TRUE(HaveServer());
  auto queue = std::make_shared<plat::MessageQueue>();
  auto f = Fmt(Mono16bit8000Hz);
  plat::HWAVEIN h = 0;
  ASSERT_EQ(plat::waveInOpen(&h, plat::WAVE_MAPPER, &f, queue, 0, plat::CALLBACK_THREAD), 0u);
  // The open message is queued first and has to be taken before the loop below can expect data
  // messages.
  EXPECT_EQ(queue->Get().code, plat::MM_WIM_OPEN);
  // 50 ms, 50 ms, then 5 s: the last one cannot fill before the reset.
  const uint32_t sizes[3] = {800, 800, 80000};
  std::vector<std::vector<uint8_t>> blocks;
  for (uint32_t n : sizes) blocks.emplace_back(n);
  // Sized once and never grown: the service keeps the address of each element and sends it back in
  // lparam, so the headers must not move while they are queued.
  std::vector<plat::WaveHdr> hdrs(3);
  // A missing block is reported ahead of a missing preparation; with the block set, the same call
  // in the loop below gives WAVERR_UNPREPARED instead.
  EXPECT_EQ(plat::waveInAddBuffer(h, &hdrs[0]), plat::MMSYSERR_INVALPARAM);  // no block yet
  for (int i = 0; i < 3; ++i) {
    hdrs[i].lpData = blocks[i].data();
    hdrs[i].dwBufferLength = sizes[i];
    EXPECT_EQ(plat::waveInAddBuffer(h, &hdrs[i]), plat::WAVERR_UNPREPARED);
    ASSERT_EQ(plat::waveInPrepareHeader(h, &hdrs[i]), 0u);
    ASSERT_EQ(plat::waveInAddBuffer(h, &hdrs[i]), 0u);
  }
  // A queued header belongs to the service until it comes back, so it cannot be unprepared yet.
  EXPECT_EQ(plat::waveInUnprepareHeader(h, &hdrs[0]), plat::WAVERR_STILLPLAYING);
  ASSERT_EQ(plat::waveInStart(h), 0u);
  for (int i = 0; i < 2; ++i) {
    plat::Msg m = queue->Get();
    ASSERT_EQ(m.code, plat::MM_WIM_DATA);
    EXPECT_EQ(m.wparam, h);
    EXPECT_EQ(reinterpret_cast<plat::WaveHdr*>(m.lparam), &hdrs[i]);
    EXPECT_EQ(hdrs[i].dwBytesRecorded, 800u);
    EXPECT_TRUE(hdrs[i].dwFlags & plat::WHDR_DONE);
  }
  plat::MMTime t;
  t.wType = plat::TIME_BYTES;
  ASSERT_EQ(plat::waveInGetPosition(h, &t), 0u);
  // Two full buffers make 2 * 800 = 1600 bytes. The third may already hold some sound, hence at
  // least.
  EXPECT_GE(t.cb, 1600u);
  // The third buffer is still queued, which blocks the close. The reset below hands it back partly
  // filled, and only then does the close succeed.
  EXPECT_EQ(plat::waveInClose(h), plat::WAVERR_STILLPLAYING);
  ASSERT_EQ(plat::waveInReset(h), 0u);
  plat::Msg m = queue->Get();
  ASSERT_EQ(m.code, plat::MM_WIM_DATA);
  EXPECT_EQ(reinterpret_cast<plat::WaveHdr*>(m.lparam), &hdrs[2]);
  EXPECT_LT(hdrs[2].dwBytesRecorded, 80000u);
  ASSERT_EQ(plat::waveInClose(h), 0u);
  EXPECT_EQ(queue->Get().code, plat::MM_WIM_CLOSE);
  EXPECT_EQ(plat::waveInStart(h), plat::MMSYSERR_INVALHANDLE);
}

TEST(WaveInService, NoServerFailsWithACodeAndNoHang) {
  NoServer none;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(plat::waveInGetNumDevs(), 0u);
  auto f = Fmt(Mono16bit8000Hz);
  plat::HWAVEIN h = 0;
  EXPECT_EQ(plat::waveInOpen(&h, plat::WAVE_MAPPER, &f, std::make_shared<plat::MessageQueue>(), 0,
                             plat::CALLBACK_THREAD),
            plat::MMSYSERR_NODRIVER);
  EXPECT_EQ(h, 0u);
  TWaveAudioIn in;
  in.SetAsync(true);
  EXPECT_EQ(in.DeviceCount(), 0u);
  EXPECT_EQ(in.DeviceName(), "");
  EXPECT_TRUE(in.DeviceFormats().empty());
  try {
    in.SetActive(true);
    ADD_FAILURE() << "open without a server succeeded";
  } catch (const EWaveAudioSysError& e) {
    EXPECT_EQ(std::string(e.what()), in.ErrorText(plat::MMSYSERR_NODRIVER));
  }
  EXPECT_FALSE(in.Active());
  // One limit for the whole test, so the device count, the direct open and the component's open
  // must all give up quickly.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
}

TEST(WaveAudioIn, PropertiesAndStateRules) {
  TWaveAudioIn in;
  EXPECT_EQ(in.PCMFormat(), Mono16bit8000Hz);
  EXPECT_EQ(in.DeviceID, plat::WAVE_MAPPER);
  EXPECT_EQ(in.BufferLength(), 1000);
  EXPECT_EQ(in.BufferCount(), 2);
  EXPECT_FALSE(in.Async());
  in.SetBufferLength(5);
  EXPECT_EQ(in.BufferLength(), 10);
  EXPECT_EQ(in.Position(), 0u);
  ASSERT_TRUE(HaveServer());
  auto formats = in.DeviceFormats();
  EXPECT_EQ(formats.size(), 16u);  // 1..16: never the 48 kHz ones
  EXPECT_FALSE(formats.count(Mono8bit48000Hz));
  // The 48 kHz formats are missing from the list above, yet the device accepts them when asked
  // directly.
  EXPECT_TRUE(in.QueryPCMFormat(Stereo16bit48000Hz));

  in.SetAsync(true);
  in.SetBufferCount(0);  // opens with nothing queued
  std::atomic<int> deactivated{0};  // counted on the worker thread
  in.OnDeactivate = [&](TWaveAudioIO&) { ++deactivated; };
  in.SetActive(true);
  ASSERT_TRUE(in.Active());
  in.SetAsync(false);  // ignored while active
  EXPECT_TRUE(in.Async());
  EXPECT_THROW(in.SetPCMFormat(Stereo8bit8000Hz), EWaveAudioInvalidOperation);
  // The check above proves only the type of the exception, so the call is repeated to read its
  // text.
  try {
    in.SetPCMFormat(Stereo8bit8000Hz);
  } catch (const EWaveAudioInvalidOperation& e) {
    EXPECT_STREQ(e.what(), "Audio format cannot be changed while device is open");
  }
  EXPECT_EQ(in.ActiveBufferCount(), 0u);
  in.SetActive(false);
  in.SetActive(false);  // one close
  ASSERT_TRUE(WaitUntil([&] { return !in.Active(); }));
  // Leaves time for a second notification to arrive; checked at once, a late one would be missed.
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(deactivated, 1);
  in.SetPCMFormat(Stereo8bit8000Hz);
  EXPECT_EQ(in.PCMFormat(), Stereo8bit8000Hz);
}

TEST(WaveAudioIn, OpeningTwiceIsRefused) {
  ASSERT_TRUE(HaveServer());
  LoggingIn in;
  in.SetAsync(true);
  ASSERT_TRUE(in.OpenNow());
  try {
    // The first open stands and no close is in progress, so this must throw rather than wait.
    in.OpenNow();
    ADD_FAILURE() << "second open accepted";
  } catch (const EWaveAudioInvalidOperation& e) {
    EXPECT_STREQ(e.what(), "Device is aleardy open");
  }
}

TEST(WaveAudioIn, CloseReturnsEveryQueuedBufferInOrderBeforeTheClose) {
  ASSERT_TRUE(HaveServer());
  LoggingIn in;
  in.SetAsync(true);
  in.SetBufferCount(3);
  in.SetBufferLength(400);
  in.SetActive(true);
  ASSERT_TRUE(WaitUntil([&] { std::lock_guard l(in.mu); return in.added.size() == 3; }));
  // The first buffer holds some sound, far from full (the server may take a
  // moment to wake up and deliver).
  ASSERT_TRUE(WaitUntil([&] { return in.Position() > 0; }));
  in.SetActive(false);
  ASSERT_TRUE(WaitUntil([&] { return !in.Active(); }));
  // Declared after `in`, so it is released before the device's destructor runs.
  std::lock_guard l(in.mu);
  ASSERT_EQ(in.returned.size(), 3u);
  EXPECT_EQ(in.returned, in.added);  // queue order
  // Three buffers came back but only the first held sound, so there is one data entry and then the
  // close.
  ASSERT_EQ(in.events.size(), 2u);
  EXPECT_EQ(in.events[0], "data");  // the partial first buffer reached its owner
  EXPECT_EQ(in.events[1], "close");
  EXPECT_GT(in.handed_bytes[0], 0u);
  // 400 ms at 16000 bytes a second is 6400 bytes, the size of a full buffer.
  EXPECT_LT(in.handed_bytes[0], 6400u);
  EXPECT_EQ(in.ActiveBufferCount(), 0u);
  ASSERT_EQ(in.handler_threads.size(), 1u);
  EXPECT_NE(*in.handler_threads.begin(), std::this_thread::get_id());
}

TEST(WaveAudioIn, EmptyBuffersAreQueuedAgainAndPauseHoldsCapture) {
  ASSERT_TRUE(HaveServer());
  LoggingIn in;
  in.SetAsync(true);
  in.SetBufferLength(100);  // 1600 bytes
  in.SetPaused(true);       // before opening: the device stays stopped
  in.SetActive(true);
  ASSERT_TRUE(WaitUntil([&] { std::lock_guard l(in.mu); return in.added.size() == 2; }));
  // Three times the length of a buffer: a running capture would have returned some by now.
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(in.Position(), 0u);
  {
    std::lock_guard l(in.mu);
    EXPECT_TRUE(in.returned.empty());
  }
  // Both buffers come back empty: neither is handed on, both are queued again.
  ASSERT_EQ(plat::waveInReset(in.Handle()), 0u);
  // The two buffers queued at the opening plus the same two queued again make 4.
  ASSERT_TRUE(WaitUntil([&] { std::lock_guard l(in.mu); return in.added.size() == 4; }));
  {
    std::lock_guard l(in.mu);
    EXPECT_EQ(in.returned.size(), 2u);
    EXPECT_TRUE(in.handed_bytes.empty());
  }
  EXPECT_EQ(in.ActiveBufferCount(), 2u);
  in.SetPaused(false);
  // Six hand-overs are more than the two blocks can serve once each, so blocks must have been used
  // again.
  ASSERT_TRUE(WaitUntil([&] { std::lock_guard l(in.mu); return in.handed_bytes.size() >= 6; }));
  std::lock_guard l(in.mu);
  for (size_t i = 0; i < in.handed_bytes.size(); ++i) EXPECT_EQ(in.handed_bytes[i], 1600u);
  // Steady capture re-arms the same two blocks.
  EXPECT_LE(in.blocks.size(), 2u);
}

TEST(WaveAudioIn, WindowModeRunsHandlersOnTheCreatingThread) {
  ASSERT_TRUE(HaveServer());
  auto in = std::make_unique<LoggingIn>();
  in->SetBufferLength(50);
  // Plain ints are enough because the handlers run on this thread; the thread-mode tests count
  // with atomics.
  int levels = 0, activated = 0, deactivated = 0;
  in->OnLevel = [&](TWaveAudioIO&, int level) {
    EXPECT_GE(level, 0);
    ++levels;
  };
  in->OnActivate = [&](TWaveAudioIO&) { ++activated; };
  in->OnDeactivate = [&](TWaveAudioIO&) { ++deactivated; };
  in->SetActive(true);
  EXPECT_EQ(in->CallbackKind(), plat::CALLBACK_WINDOW);
  ASSERT_TRUE(WaitUntil([&] { std::lock_guard l(in->mu); return in->handed_bytes.size() >= 3; }));
  EXPECT_EQ(activated, 1);
  EXPECT_GE(levels, 3);
  in->SetActive(false);
  ASSERT_TRUE(WaitUntil([&] { return !in->Active(); }));
  EXPECT_EQ(deactivated, 1);
  std::lock_guard l(in->mu);
  ASSERT_EQ(in->handler_threads.size(), 1u);
  EXPECT_EQ(*in->handler_threads.begin(), std::this_thread::get_id());
  EXPECT_EQ(in->events.back(), "close");
}

TEST(WaveAudioIn, DestroyingAnOpenWindowModeDeviceWaitsForTheClose) {
  ASSERT_TRUE(HaveServer());
  auto in = std::make_unique<LoggingIn>();
  in->SetBufferLength(50);
  in->SetActive(true);
  ASSERT_TRUE(WaitUntil([&] { std::lock_guard l(in->mu); return !in->handed_bytes.empty(); }));
  LoggingIn* raw = in.get();
  std::vector<std::string> events;
  // The destructor pumps the window itself: no event loop runs meanwhile.
  raw->OnDeactivate = [&](TWaveAudioIO&) { events.push_back("deactivate"); };
  in.reset();
  // Being destroyed, the device does not call OnDeactivate.
  EXPECT_TRUE(events.empty());
}

namespace {

// Closes while a header the device does not know is queued at the service
// behind its back, so that the device's own waveInClose after the last of its
// buffers is refused.
class ForeignBufferIn : public TWaveAudioIn {
 public:
  ~ForeignBufferIn() override { DestroyDevice(); }
  // The worker changes the count, so it is read under the device's own lock.
  size_t Queued() {
    std::lock_guard l(lock_);
    return ActiveBufferCount();
  }
  // Holding lock_ throughout keeps the worker from handling the returned buffers until the foreign
  // one is queued. Otherwise the device could finish its close first and nothing would be refused.
  // The handle is read before the close and returned, since the device later drops it.
  plat::HWAVEIN CloseWithAForeignBuffer(plat::WaveHdr* foreign) {
    std::lock_guard l(lock_);  // the returned buffers wait behind this
    const plat::HWAVEIN h = Handle();
    EXPECT_TRUE(InternalClose());
    EXPECT_EQ(plat::waveInPrepareHeader(h, foreign), 0u);
    EXPECT_EQ(plat::waveInAddBuffer(h, foreign), 0u);
    return h;
  }
};

}  // namespace

TEST(WaveAudioIn, ARefusedCloseStillEndsTheDevice) {
  ASSERT_TRUE(HaveServer());
  auto in = std::make_unique<ForeignBufferIn>();
  in->SetAsync(true);
  in->SetBufferLength(50);
  std::atomic<int> errors{0}, deactivated{0};
  in->OnError = [&](TWaveAudioIO&) { ++errors; };
  in->OnDeactivate = [&](TWaveAudioIO&) { ++deactivated; };
  in->SetActive(true);
  // Both buffers must be queued, since the device closes the service only after the last of them
  // has come back.
  ASSERT_TRUE(WaitUntil([&] { return in->Queued() == 2; }));
  std::vector<uint8_t> block(800);
  // Lives on this stack and stays queued at the service until the waveInReset below returns it, so
  // it must not go out of scope earlier.
  plat::WaveHdr foreign;
  foreign.lpData = block.data();
  foreign.dwBufferLength = 800;
  const plat::HWAVEIN h = in->CloseWithAForeignBuffer(&foreign);
  // Kept in a variable instead of asserted, so that the service's device is still closed below
  // when the wait fails.
  const bool ended = WaitUntil([&] { return !in->Closing() && !in->Active(); });
  EXPECT_EQ(errors, 1);
  EXPECT_EQ(in->LastError(), plat::WAVERR_STILLPLAYING);
  EXPECT_EQ(deactivated, 1);
  EXPECT_EQ(in->Handle(), 0u);
  // The service's device, given up by the component, is closed here.
  EXPECT_EQ(plat::waveInReset(h), 0u);
  EXPECT_EQ(plat::waveInClose(h), 0u);
  if (!ended) {
    (void)in.release();  // its destructor would wait for the close for ever
    FAIL() << "the device stayed closing after a refused close";
  }
}

TEST(WaveAudioIn, AHandlerOnTheWorkerThreadMayDestroyTheDevice) {
  ASSERT_TRUE(HaveServer());
  auto in = std::make_unique<LoggingIn>();
  in->SetAsync(true);
  in->SetBufferLength(50);
  std::atomic<bool> destroyed{false};
  // Not atomic: it is written before `destroyed` is set and read only after `destroyed` was seen
  // true, which orders the two threads.
  std::thread::id handler_thread;
  in->OnDeactivate = [&](TWaveAudioIO&) {
    handler_thread = std::this_thread::get_id();
    in.reset();  // the device's last notification: its own worker destroys it
    destroyed = true;
  };
  in->SetActive(true);
  ASSERT_TRUE(WaitUntil([&] { std::lock_guard l(in->mu); return !in->handed_bytes.empty(); }));
  in->SetActive(false);
  // Waits on the flag and not on `in`, which the worker is resetting at this time.
  ASSERT_TRUE(WaitUntil([&] { return destroyed.load(); }));
  EXPECT_NE(handler_thread, std::this_thread::get_id());
  std::this_thread::sleep_for(100ms);  // the detached thread ends on its own
}
