// Where the temporary files of a recording with sound go (on disk, private,
// never in memory), what the start-up recovery does with the half-written
// file of a save that was killed, which files a note protects, and what the
// user is told about a recovery.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "platform/ffmpeg/avi_repair.h"
#include "platform/ffmpeg/avifile.h"
#include "platform/qt/system_paths.h"
#include "recovery/recording_note.h"
#include "recovery/startup_recovery.h"
#include "tests/platform_ffmpeg/avi_test_util.h"

using namespace quillo;

namespace {

std::string Bytes(const QString& path) {
  std::ifstream in(path.toStdString(), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

mode_t ModeOf(const QString& path) {
  struct stat st {};
  return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode : 0;
}

// XDG_CACHE_HOME pointed at a folder of the test's own while it lives.
class OwnCache {
 public:
  explicit OwnCache(const QString& dir) {
    if (const char* old = std::getenv("XDG_CACHE_HOME")) old_ = old;
    ::setenv("XDG_CACHE_HOME", QFile::encodeName(dir).constData(), 1);
  }
  ~OwnCache() {
    if (old_.empty())
      ::unsetenv("XDG_CACHE_HOME");
    else
      ::setenv("XDG_CACHE_HOME", old_.c_str(), 1);
  }

 private:
  std::string old_;
};

// A child writes six frames into `avi` and ends without finishing the file.
void RecordAndDie(const QString& avi) {
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    using namespace plat;
    static PAVIFILE file;
    static PAVISTREAM stream, compressed;
    auto first = testpic::MakeBars(160, 120, 24, 0);
    if (AVIFileOpen(file, avi.toStdString(), OF_WRITE | OF_CREATE) != AVIERR_OK) _exit(2);
    AVIFileCreateStream(file, stream, testavi::VideoHeader(*first, 10));
    AVICOMPRESSOPTIONS options = testavi::Options(mmioFOURCC('M', 'S', 'V', 'C'));
    AVIMakeCompressedStream(compressed, stream, &options);
    AVIStreamSetFormat(compressed, 0, first->Data(), static_cast<int32_t>(first->FormatSize()));
    for (int i = 0; i < 6; ++i)
      AVIStreamWrite(compressed, i, 1, first->Bits(), static_cast<int32_t>(first->Header()->biSizeImage), 0);
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace

// The hidden private folder of the recordings folder when it can hold one;
// the cache folder otherwise; nothing in memory, nothing through a link.
TEST(TempFolder, OnTheRecordingsDiskElseInTheCacheNeverInMemory) {
  QTemporaryDir base;
  const QString cache = base.filePath("cache");
  const OwnCache own(cache);
  const QString fallback = cache + "/quillo/";

  const QString rec = base.filePath("rec");
  QDir().mkpath(rec);
  const QString hidden = rec + "/.quillo-temp/";
  EXPECT_EQ(plat::PrivateTempFolder(rec), hidden);
  EXPECT_EQ(ModeOf(hidden), S_IFDIR | 0700u);
  // Checked at every use: a mode widened meanwhile is narrowed again.
  ::chmod(QFile::encodeName(hidden).constData(), 0755);
  EXPECT_EQ(plat::PrivateTempFolder(rec + "/"), hidden);
  EXPECT_EQ(ModeOf(hidden), S_IFDIR | 0700u);

  // A link in place of the folder is never followed.
  const QString linked = base.filePath("linked");
  const QString elsewhere = base.filePath("elsewhere");
  QDir().mkpath(linked);
  QDir().mkpath(elsewhere);
  ASSERT_TRUE(QFile::link(elsewhere, linked + "/.quillo-temp"));
  EXPECT_EQ(plat::PrivateTempFolder(linked), fallback);
  EXPECT_EQ(ModeOf(fallback), S_IFDIR | 0700u);

  // A folder that is not there, or no folder at all.
  EXPECT_EQ(plat::PrivateTempFolder(base.filePath("missing")), fallback);
  EXPECT_EQ(plat::PrivateTempFolder(QString()), fallback);
  EXPECT_FALSE(QFileInfo::exists(base.filePath("missing")));

  if (!plat::IsRamFileSystem("/dev/shm")) GTEST_SKIP() << "/dev/shm is not kept in memory here";
  EXPECT_FALSE(plat::IsRamFileSystem(base.path()));
  QTemporaryDir shm("/dev/shm/quillo-test-XXXXXX");
  ASSERT_TRUE(shm.isValid());
  EXPECT_EQ(plat::PrivateTempFolder(shm.path()), fallback) << "recordings kept in memory";
  {
    const OwnCache inMemory(shm.filePath("cache"));
    EXPECT_EQ(plat::PrivateTempFolder(shm.path()), QString()) << "no folder on disk at all";
  }
}

// The recovery looks where temporary files may be, and makes nothing there.
TEST(TempFolder, TheRecoveryFindsBothFoldersAndMakesNone) {
  QTemporaryDir base;
  const OwnCache own(base.filePath("cache"));
  const QString rec = base.filePath("rec");
  QDir().mkpath(rec);
  EXPECT_TRUE(plat::ExistingTempFolders(rec).isEmpty());
  EXPECT_FALSE(QFileInfo::exists(rec + "/.quillo-temp"));
  EXPECT_FALSE(QFileInfo::exists(base.filePath("cache/quillo")));
  plat::PrivateTempFolder(rec);
  plat::PrivateTempFolder(QString());
  EXPECT_EQ(plat::ExistingTempFolders(rec),
            (QStringList{rec + "/.quillo-temp/", base.filePath("cache") + "/quillo/"}));
  // A folder others can reach is not trusted: a note there is not read.
  ::chmod(QFile::encodeName(rec + "/.quillo-temp").constData(), 0777);
  EXPECT_EQ(plat::ExistingTempFolders(rec), QStringList{base.filePath("cache") + "/quillo/"});
  EXPECT_TRUE(plat::ProcessTag().startsWith(QString::number(::getpid()) + "-"));
  EXPECT_EQ(plat::ProcessTag(), plat::ProcessTag());
}

// A save killed halfway leaves its hidden partial file beside the target: it
// is never repaired as a recording, and once the recovery has the note's
// video and sound it goes (unless a save that runs still writes it).
TEST(PartialSave, NeverRepairedAndRemovedOnceTheRecoveryHasTheParts) {
  QTemporaryDir temp, folder;
  const QString video = temp.filePath("tmpVideoStream-1-a.avi");
  const QString sound = temp.filePath("tmpAudioStream-1-a.wav");
  const QString target = folder.filePath("7.avi");
  const QString partial = folder.filePath(".quillo-save-AbC123.avi");
  const QString running = folder.filePath(".quillo-save-Run456.avi");
  ASSERT_NO_FATAL_FAILURE(RecordAndDie(partial));
  ASSERT_TRUE(QFile::copy(partial, running));
  const std::string before = Bytes(partial);

  EXPECT_TRUE(IsPartialSave(partial));
  EXPECT_TRUE(IsPartialSave(".quillo-recover-x.AVI"));
  EXPECT_FALSE(IsPartialSave(target));
  const RecoveryReport folderReport = RepairRecordingsInFolder(folder.path());
  EXPECT_TRUE(folderReport.repaired.isEmpty() && folderReport.failed.isEmpty());
  EXPECT_EQ(Bytes(partial), before) << "a partial save was repaired";

  // The note's parts: the partial saves stay while they are missing.
  const QString note = RecordingNoteFile(temp.path(), "1-a");
  ASSERT_TRUE(WriteRecordingNote(note, {target, video, sound}));
  RecoverSoundRecording(temp.path(), nullptr);
  EXPECT_TRUE(QFile::exists(partial));

  ASSERT_NO_FATAL_FAILURE(RecordAndDie(video));
  std::ofstream(sound.toStdString()) << "";
  ASSERT_TRUE(WriteRecordingNote(note, {target, video, sound}));
  const int fd = ::open(QFile::encodeName(running).constData(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
  int merges = 0;
  const RecoveryReport r = RecoverSoundRecording(temp.path(), [&](const QString&, const QString&, const QString& t, double) {
    ++merges;
    EXPECT_FALSE(QFile::exists(partial)) << "removed before the merge needs the room";
    return t;
  });
  ::close(fd);
  EXPECT_EQ(merges, 1);
  EXPECT_EQ(r.repaired, QStringList{target});
  EXPECT_FALSE(QFile::exists(partial));
  EXPECT_TRUE(QFile::exists(running)) << "another copy's save still writes it";
}

// A clean-up asks this before it removes a temporary file: the files a note
// names (in the same folder as the note) are all a recovery has.
TEST(RecordingNote, TheFilesANoteNamesAreKnown) {
  QTemporaryDir temp;
  const QString video = temp.filePath("tmpVideoStream-9-b.avi");
  const QString sound = temp.filePath("kept-20260101-000000-tmpAudioStream-9-b.wav");
  ASSERT_TRUE(WriteRecordingNote(RecordingNoteFile(temp.path(), "9-b"), {"/rec/1.avi", video, sound}));
  EXPECT_EQ(RecordingNoteFiles(temp.path()), QStringList{temp.filePath("quillo-recording-9-b.note")});
  EXPECT_TRUE(IsNamedByRecordingNote(video));
  EXPECT_TRUE(IsNamedByRecordingNote(sound));
  EXPECT_FALSE(IsNamedByRecordingNote(temp.filePath("tmpVideoStream-9-c.avi")));
  EXPECT_FALSE(IsNamedByRecordingNote(QString()));
  // A note of an earlier version, without a tag, counts as well.
  const QString old = temp.filePath("tmpVideoStream.avi");
  ASSERT_TRUE(WriteRecordingNote(RecordingNoteFile(temp.path()), {"/rec/2.avi", old, temp.filePath("a.wav")}));
  EXPECT_TRUE(IsNamedByRecordingNote(old));
  EXPECT_EQ(RecordingNoteFiles(temp.path()).size(), 2);
}

// What the user reads at start-up: each recovered file, each that could not
// be, and where the contents of those are kept; nothing when nothing happened.
TEST(RecoveryReport, TheUserIsToldWhatWasRecoveredAndWhereTheRestIsKept) {
  EXPECT_EQ(RecoveryReportText({}), QString());
  RecoveryReport r;
  r.repaired << "/rec/3.avi";
  const QString ok = RecoveryReportText(r);
  EXPECT_TRUE(ok.contains("已恢复") && ok.contains("/rec/3.avi")) << ok.toStdString();
  EXPECT_FALSE(ok.contains("未能恢复"));
  r.failed << "/rec/4.avi";
  r.kept << "/rec/.quillo-temp/tmpVideoStream-5-c.avi" << "/rec/.quillo-temp/tmpAudioStream-5-c.wav";
  const QString text = RecoveryReportText(r);
  for (const QString& part : {QString("/rec/3.avi"), QString("未能恢复"), QString("/rec/4.avi"),
                              r.kept[0], r.kept[1]})
    EXPECT_TRUE(text.contains(part)) << part.toStdString() << " in " << text.toStdString();
}
