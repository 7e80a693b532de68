// Two copies of the program recording with sound into the same folder at
// once: each has temporary files of its own (the names carry the process's
// tag), so neither meets the other's, both record, and both end normally.
#include <gtest/gtest.h>
#include <signal.h>

#include <set>

#include "program_runner.h"

using namespace testprog;
using namespace std::chrono_literals;

namespace {

// The names in `folder` that start with `prefix`.
std::set<std::string> Starting(const std::filesystem::path& folder, const std::string& prefix) {
  std::set<std::string> out;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(folder, ec))
    if (e.path().filename().string().rfind(prefix, 0) == 0) out.insert(e.path().string());
  return out;
}

uintmax_t SizeOf(const std::string& path) {
  std::error_code ec;
  const uintmax_t n = std::filesystem::file_size(path, ec);
  return ec ? 0 : n;
}

}  // namespace

TEST(TwoCopies, RecordWithSoundIntoOneFolderAtOnce) {
  ProgramCopy a, b;
  const std::filesystem::path shared = a.Folder() / "shared";
  std::filesystem::create_directories(shared);
  const std::string settings = "[default]\nsound=1\nPicPath=" + shared.string() + "/\n";
  a.WriteSettings(settings);
  b.WriteSettings(settings);
  const std::filesystem::path temp = shared / ".quillo-temp";

  a.Start({"--start-recording"});
  ASSERT_TRUE(WaitUntil([&] { return Starting(temp, "tmpAudioStream-").size() == 1; }, 30s));
  b.Start({"--start-recording"});
  ASSERT_TRUE(WaitUntil([&] { return Starting(temp, "tmpAudioStream-").size() == 2; }, 30s))
      << "the second copy records no sound of its own";
  const std::set<std::string> videos = Starting(temp, "tmpVideoStream-");
  ASSERT_EQ(videos.size(), 2u);
  EXPECT_EQ(Starting(temp, "quillo-recording-").size(), 2u) << "a note for each";
  // Both write pictures at the same time.
  std::vector<uintmax_t> before;
  for (const std::string& v : videos) before.push_back(SizeOf(v));
  Sleep(1500);
  size_t i = 0;
  for (const std::string& v : videos) EXPECT_GT(SizeOf(v), before[i++]) << v;

  b.Signal(SIGTERM);
  int code = -1;
  ASSERT_TRUE(b.WaitForExit(60s, code));
  EXPECT_EQ(code, 0);
  a.Signal(SIGTERM);
  ASSERT_TRUE(a.WaitForExit(60s, code));
  EXPECT_EQ(code, 0);
  const std::set<std::string> saved = Starting(shared, "");
  EXPECT_FALSE(saved.empty());
  for (const std::string& f : saved) {
    if (f.size() < 4 || f.substr(f.size() - 4) != ".avi") continue;
    const Output kinds = Shell("ffprobe -v error -show_entries stream=codec_type -of csv=p=0 '" + f + "'");
    EXPECT_EQ(kinds.text, "video\naudio\n") << f;
  }
  EXPECT_TRUE(Starting(temp, "tmp").empty()) << "the temporary files went with the saves";
}
