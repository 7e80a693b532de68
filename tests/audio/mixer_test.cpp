// The recording mixer over a real PulseAudio server: its lines are the null
// sink's monitor and a sine source loaded for the test; selecting a line
// changes the server's default source, volumes read back, and the server's
// change notifications reach the mixer on the creating thread.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "audio/audio_mixer.h"
#include "audio/audio_setup.h"
#include "platform/pulse/mixer.h"
#include "no_server.h"

using namespace audio;
using namespace std::chrono_literals;

namespace {

// Runs cmd through the shell and returns what it printed. The trailing newline is cut so that a
// source name compares equal to a plain string and a module index can be appended to the next
// command. The exit status is dropped: a popen failure and a command that printed nothing both
// give an empty string.
std::string Capture(const std::string& cmd) {
  std::string out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[256];
    while (fgets(buf, sizeof buf, p)) out += buf;
    pclose(p);
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

// Polls done() while running this thread's Qt events, so that notifications delivered through the
// event loop can arrive during the wait. The condition is tested before the deadline, so one that
// already holds returns true at once. The short sleep keeps the loop from spinning when no events
// are pending.
template <class F>
bool WaitUntil(F done, std::chrono::milliseconds limit = 5000ms) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

constexpr const char* kSineName = "quillo_sine";
constexpr const char* kSineText = "Sine source at 440 Hz";
constexpr const char* kMonitorText = "Monitor of Null Output";

// Loads a sine source in a known state and restores the default source afterwards.
class MixerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_GT(plat::mixerGetNumDevs(), 0u) << "needs a PulseAudio server";
    // Read before the module is loaded and the default changed below, so that TearDown puts back
    // the source the server had before the test.
    old_default_ = Capture("pactl get-default-source");
    module_ = Capture(std::string("pactl load-module module-sine-source source_name=") + kSineName +
                      " frequency=440");
    ASSERT_FALSE(module_.empty());
    // A server with the restore modules brings back what an earlier run set
    // for a source of this name; every test starts from the same state.
    Capture(std::string("pactl set-source-volume ") + kSineName + " 100%");
    Capture(std::string("pactl set-source-mute ") + kSineName + " 0");
    // The monitor is the default at the start, so making the sine source the default is a real
    // change that the tests can observe.
    Capture("pactl set-default-source rec_sink.monitor");
  }
  void TearDown() override {
    // googletest runs TearDown even after an ASSERT in SetUp has failed, so either string may
    // still be empty; an empty one means there is nothing to undo.
    if (!module_.empty()) Capture("pactl unload-module " + module_);
    if (!old_default_.empty()) Capture("pactl set-default-source " + old_default_);
  }
  // Index of the first line with this name, or -1. Tests look lines up by name because a server
  // may have other sources besides these two.
  static int LineNamed(TAudioMixer& m, const std::string& name) {
    for (int i = 0; i < m.LineCount(); ++i)
      if (m.Lines(i).Name() == name) return i;
    return -1;
  }
  std::string old_default_, module_;
};

}  // namespace

TEST_F(MixerTest, ListsSourcesSelectsAndSetsVolume) {
  TAudioMixer m;
  EXPECT_EQ(m.MixerCount(), 1u);
  EXPECT_NE(m.MixerHandle(), 0u);
  EXPECT_FALSE(m.MixerName().empty());
  EXPECT_EQ(m.DestinationCount(), 1u);
  EXPECT_EQ(m.DestinationName(), "Recording Control");
  EXPECT_TRUE(m.Destination().HasControl(mcSelect));
  EXPECT_FALSE(m.Destination().HasControl(mcVolume));
  const int sine = LineNamed(m, kSineText), monitor = LineNamed(m, kMonitorText);
  ASSERT_GE(sine, 0);
  ASSERT_GE(monitor, 0);
  for (int i = 0; i < m.LineCount(); ++i) {
    EXPECT_EQ(m.Lines(i).SourceIndex, i);
    EXPECT_TRUE(m.Lines(i).HasControl(mcVolume));
    EXPECT_TRUE(m.Lines(i).HasControl(mcMute));
    // Going from line to item of the select control and back must return the same line, whatever
    // order the items have.
    EXPECT_EQ(m.Destination().LineOfItem(m.Destination().ItemOfLine(i, mcSelect), mcSelect), i);
  }

  m.Destination().SelectLine(sine);
  EXPECT_EQ(m.Destination().LastError, 0u);
  // pactl asks the server itself, so this does not rely on the mixer's own answer, which the next
  // line checks separately.
  EXPECT_EQ(Capture("pactl get-default-source"), kSineName);
  EXPECT_EQ(m.Destination().GetSelectedLine(), sine);
  m.Destination().SelectLine(monitor);
  EXPECT_EQ(Capture("pactl get-default-source"), "rec_sink.monitor");
  EXPECT_EQ(m.Destination().GetSelectedLine(), monitor);
  // An index past the last line sets LastError and must leave the earlier selection alone.
  m.Destination().SelectLine(99);
  EXPECT_EQ(m.Destination().LastError, plat::MMSYSERR_INVALPARAM);
  EXPECT_EQ(m.Destination().GetSelectedLine(), monitor);

  TAudioMixerLine& line = m.Lines(sine);
  line.SetVolume(37);
  EXPECT_EQ(line.GetVolume(), 37);
  // Linear: 37 % of 65535 is 37 % of the server's normal volume.
  EXPECT_NE(Capture(std::string("pactl get-source-volume ") + kSineName).find(" 37% "), std::string::npos);
  // Values outside 0 to 100 are clamped to the nearer end, not refused: 150 reads back as 100 and
  // -5 as 0.
  line.SetVolume(150);
  EXPECT_EQ(line.GetVolume(), 100);
  line.SetVolume(-5);
  EXPECT_EQ(line.GetVolume(), 0);
  // Writes the raw control value without going through the line object. 32768 of 65535 is 50.0008
  // %, which reads back as 50; a volume remembered from the last SetVolume would still be 0.
  ASSERT_EQ(plat::mixerSetControlDetails(m.MixerHandle(), line.Control(mcVolume).dwControlID, {32768}), 0u);
  EXPECT_EQ(line.GetVolume(), 50);
  // The destination has no volume control, as checked above, so setting one reports an error and
  // reading one gives -1.
  m.Destination().SetVolume(10);
  EXPECT_EQ(m.Destination().LastError, plat::MIXERR_INVALCONTROL);
  EXPECT_EQ(m.Destination().GetVolume(), -1);

  m.SetDestinationID(7);  // only one destination
  EXPECT_EQ(m.DestinationID(), 0u);
  EXPECT_EQ(m.DestinationName(), "Recording Control");
  m.SetMixerID(m.MixerCount());  // ignored
  EXPECT_EQ(m.MixerID(), 0u);
  m.SetDestinationName("recording CONTROL");
  EXPECT_EQ(m.DestinationID(), 0u);
}

TEST_F(MixerTest, ServerChangesReachTheCreatingThread) {
  TAudioMixer m;
  const int sine = LineNamed(m, kSineText);
  ASSERT_GE(sine, 0);
  std::vector<std::pair<std::string, TMixerControlType>> controls;
  std::vector<std::string> lines;
  std::thread::id where;
  // The callback fills plain vectors without a lock. That holds only because it runs on this
  // thread, inside WaitUntil's event processing, and the recorded thread id lets the test check
  // it.
  m.OnControlChange = [&](TAudioMixer&, TAudioMixerLine& l, TMixerControlType t) {
    controls.emplace_back(l.Name(), t);
    where = std::this_thread::get_id();
  };
  m.OnLineChange = [&](TAudioMixer&, TAudioMixerLine& l) { lines.push_back(l.Name()); };

  Capture(std::string("pactl set-source-volume ") + kSineName + " 45%");
  ASSERT_TRUE(WaitUntil([&] { return !controls.empty(); }));
  // Only the first entry is compared, so further reports of the same change do no harm.
  EXPECT_EQ(controls[0], std::make_pair(std::string(kSineText), mcVolume));
  EXPECT_EQ(where, std::this_thread::get_id());
  EXPECT_EQ(m.Lines(sine).GetVolume(), 45);

  // Emptied before the next change is made; otherwise WaitUntil would return at once on the entry
  // left from the previous step.
  controls.clear();
  Capture(std::string("pactl set-source-mute ") + kSineName + " 1");
  ASSERT_TRUE(WaitUntil([&] { return !controls.empty(); }));
  EXPECT_EQ(controls[0].second, mcMute);

  controls.clear();
  Capture(std::string("pactl set-default-source ") + kSineName);
  ASSERT_TRUE(WaitUntil([&] { return !controls.empty(); }));
  // A new default source is reported as a change of the destination's select control, not as a
  // change of the sine line.
  EXPECT_EQ(controls[0], std::make_pair(std::string("Recording Control"), mcSelect));

  // A source that appears changes the set of lines. This comes through OnLineChange and names the
  // destination, not the new source.
  const std::string second = Capture("pactl load-module module-sine-source source_name=quillo_sine2 frequency=880");
  ASSERT_TRUE(WaitUntil([&] { return !lines.empty(); }));
  EXPECT_EQ(lines[0], "Recording Control");
  // TearDown unloads only module_, so the second sine source has to be removed here.
  Capture("pactl unload-module " + second);
}

TEST_F(MixerTest, CameraSetUpOperations) {
  TAudioSetup setup;
  auto& formats = setup.GetAudioFormatNames();
  ASSERT_EQ(formats.size(), 20u);
  EXPECT_EQ(formats[0], "PCM: 8.000 kHz, 8 Bit, Mono");
  EXPECT_EQ(formats[19], "PCM: 48.000 kHz, 16 Bit, Stereo");
  EXPECT_EQ(setup.AudioFormatIndex, 2);  // Mono16bit8000Hz - 1
  setup.AudioFormatIndex = 7;
  setup.GetAudioFormatNames();
  EXPECT_EQ(setup.AudioFormatIndex, 7);  // a chosen format is kept

  auto& inputs = setup.GetAudioInputInfo();
  int sine = -1;
  for (size_t i = 0; i < inputs.size(); ++i)
    if (inputs[i] == kSineText) sine = static_cast<int>(i);
  ASSERT_GE(sine, 0);
  setup.SelectAudioInput(sine);
  EXPECT_EQ(Capture("pactl get-default-source"), kSineName);
  setup.SetAudioInputVolume(sine, 64);
  setup.SetAudioInputVolume(99, 5);  // no such input: nothing happens
  // Called again because this call refreshes SelectedInput, InputVolume and InputVolumeAvailable.
  // The volume is that of the selected input, so it shows the 64 set above.
  setup.GetAudioInputInfo();
  EXPECT_EQ(setup.SelectedInput, sine);
  EXPECT_EQ(setup.InputVolume, 64);
  EXPECT_TRUE(setup.InputVolumeAvailable);
  EXPECT_EQ(setup.AudioInputNames.size(), inputs.size());
}

// A plain TEST, since the fixture's SetUp demands a server. NoServer is declared first so that the
// variable is changed before the mixer is constructed and restored only after the mixer and setup
// are destroyed.
TEST(MixerNoServer, EveryCallFailsQuietly) {
  NoServer none;
  TAudioMixer m;
  EXPECT_EQ(m.MixerCount(), 0u);
  EXPECT_EQ(m.MixerHandle(), 0u);
  EXPECT_NE(m.LastError(), 0u);
  EXPECT_EQ(m.LineCount(), 0);
  EXPECT_EQ(m.DestinationName(), "");
  EXPECT_EQ(m.Destination().GetVolume(), -1);
  EXPECT_EQ(m.Destination().GetSelectedLine(), -1);
  // Nothing is compared after this call; the test only needs it to return without a crash or an
  // exception.
  m.Destination().SelectLine(0);
  std::vector<std::string> names;
  EXPECT_EQ(m.GetMixerNames(&names), 0);
  TAudioSetup setup;
  // Preset to values a fresh query would hardly give, to show that a failed one leaves the
  // previous choice untouched.
  setup.SelectedInput = 3;
  setup.InputVolume = 42;
  setup.InputVolumeAvailable = true;
  EXPECT_TRUE(setup.GetAudioInputInfo().empty());
  EXPECT_EQ(setup.SelectedInput, 3);
  EXPECT_EQ(setup.InputVolume, 42);
  EXPECT_TRUE(setup.InputVolumeAvailable);
  setup.SelectAudioInput(0);
  setup.SetAudioInputVolume(0, 50);
  // The format list does not depend on a server, so it is complete here too.
  EXPECT_EQ(setup.GetAudioFormatNames().size(), 20u);
}
