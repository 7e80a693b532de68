// The compose's temporary file in a folder others can write: another user
// who watches the folder and plants a link under the temporary name (before
// the writer opens it, or after it was made) never gets another file
// truncated or written, and a compose whose name was taken over reports a
// failure instead of saving someone else's file.
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <sys/inotify.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "app/exclusive_file.h"
#include "app/picture_compose.h"
#include "platform/ffmpeg/vfw.h"
#include "tests/app_pictures/pictures_fixture.h"

namespace {

// Watches `folder` and, for every temporary name of the compose that is made
// or removed there, puts a link to `victim` under that name at once.
class LinkPlanter {
 public:
  LinkPlanter(const QString& folder, const QString& victim)
      : fd_(inotify_init1(IN_NONBLOCK)), folder_(QFile::encodeName(folder)), victim_(QFile::encodeName(victim)) {
    inotify_add_watch(fd_, folder_.constData(), IN_CREATE | IN_DELETE);
    thread_ = std::thread([this] { Run(); });
  }
  ~LinkPlanter() {
    stop_ = true;
    thread_.join();
    close(fd_);
  }
  int planted() const { return planted_; }

 private:
  void Run() {
    alignas(inotify_event) char buf[4096];
    while (!stop_) {
      const ssize_t n = read(fd_, buf, sizeof buf);
      if (n <= 0) {
        usleep(200);
        continue;
      }
      for (char* p = buf; p < buf + n;) {
        auto* e = reinterpret_cast<inotify_event*>(p);
        const QByteArray name = e->len ? QByteArray(e->name) : QByteArray();
        if (name.startsWith(".quillo-") && !(e->mask & IN_ISDIR)) {
          const QByteArray path = folder_ + "/" + name;
          if (e->mask & IN_CREATE) {
            struct stat st {};
            if (lstat(path.constData(), &st) == 0 && !S_ISLNK(st.st_mode)) unlink(path.constData());
          }
          if (symlink(victim_.constData(), path.constData()) == 0) ++planted_;
        }
        p += sizeof(inotify_event) + e->len;
      }
    }
  }
  int fd_;
  QByteArray folder_, victim_;
  std::atomic<bool> stop_{false};
  std::atomic<int> planted_{0};
  std::thread thread_;
};

}  // namespace

TEST_F(PicturesTest, APlantedLinkNeverRedirectsTheComposesWrite) {
  const QString img = dir.filePath("p") + "/";
  QDir().mkpath(img);
  WriteBars(img + "a.bmp", 320, 200);
  const QString shared = dir.filePath("shared");
  QDir().mkpath(shared);
  const QString victim = dir.filePath("victim.txt");
  const QByteArray precious = "another user's file\n";
  {
    QFile v(victim);
    ASSERT_TRUE(v.open(QIODevice::WriteOnly));
    v.write(precious);
  }
  for (int attempt = 0; attempt < 5; ++attempt) {
    SCOPED_TRACE(attempt);
    quillo::ComposeResult r;
    {
      LinkPlanter planter(shared, victim);
      r = quillo::ComposePicturesToAvi({img + "a.bmp", img + "a.bmp"}, shared + "/out.avi", 10,
                                       plat::mmioFOURCC('M', 'S', 'V', 'C'));
      QTest::qWait(50);
      EXPECT_GE(planter.planted(), 1) << "the attack was tried";
    }
    QFile v(victim);
    ASSERT_TRUE(v.open(QIODevice::ReadOnly));
    EXPECT_EQ(v.readAll(), precious) << "the linked file is untouched";
    // Either the compose saved its own file, or it said it could not.
    if (r.ok) {
      EXPECT_FALSE(QFileInfo(shared + "/out.avi").isSymLink());
      EXPECT_GT(QFileInfo(shared + "/out.avi").size(), 1000);
    } else {
      EXPECT_FALSE(r.error.isEmpty());
    }
    for (const QString& f : QDir(shared).entryList(QDir::Files | QDir::Hidden | QDir::System)) QFile::remove(shared + "/" + f);
  }
}

// The exclusive creation itself: an existing name, a link among them, is
// refused without touching what it points to.
TEST(ExclusiveFile, RefusesAnExistingNameAndALink) {
  QTemporaryDir d;
  const QString victim = d.filePath("victim");
  QFile(victim).open(QIODevice::WriteOnly);
  QFile::link(victim, d.filePath("link"));
  quillo::ExclusiveFile viaLink, dangling, taken, fresh;
  EXPECT_FALSE(viaLink.CreateAt(d.filePath("link")));
  QFile::link(d.filePath("nowhere"), d.filePath("dangling"));
  EXPECT_FALSE(dangling.CreateAt(d.filePath("dangling")));
  EXPECT_FALSE(QFileInfo::exists(d.filePath("nowhere"))) << "a dangling link is not followed";
  EXPECT_FALSE(taken.CreateAt(victim));
  ASSERT_TRUE(fresh.Create(d.path(), ".quillo-", ".avi")) << fresh.Error().toStdString();
  EXPECT_TRUE(fresh.FileName().endsWith(".avi"));
  EXPECT_TRUE(QFileInfo(fresh.FileName()).isFile());
}
