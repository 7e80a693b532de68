// The shell service through a stand-in "xdg-open" first on PATH that records
// the arguments it gets, so no real program is started.
#include "platform/shell/shell_open.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>

namespace {

class ShellOpenTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new QTemporaryDir();  // lives for the whole run, like PATH
    ASSERT_TRUE(dir_->isValid());
    log_ = dir_->filePath("launched.log");
    // Records its arguments NUL-separated, one launch per line.
    const QString script = dir_->filePath("xdg-open");
    QFile f(script);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The shell's printf repeats its format for each argument, so every argument ends in a NUL,
    // and spaces or quotes inside it can't be mistaken for a separator. The append keeps earlier
    // launches of the same test.
    f.write("#!/bin/sh\n"
            "{ printf '%s\\0' \"$@\"; printf '\\n'; } >> \"$QUILLO_FAKE_OPEN_LOG\"\n");
    f.close();
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("QUILLO_FAKE_OPEN_LOG", QFile::encodeName(log_));
    qputenv("PATH", QFile::encodeName(dir_->path()) + ":" + qgetenv("PATH"));
    // Qt goes straight to xdg-open only when no desktop or browser is named.
    for (const char* v : {"BROWSER", "DEFAULT_BROWSER", "XDG_CURRENT_DESKTOP", "DESKTOP_SESSION",
                          "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID"}) {
      qunsetenv(v);
    }
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  // Each test counts its launches from zero; the script creates the log again on its first append.
  void SetUp() override { QFile::remove(log_); }

  // The argument lists of the launches recorded so far, waiting a little for
  // the detached launcher to write them.
  static QList<QStringList> Launches(int expected) {
    QElapsedTimer t;
    t.start();
    QList<QStringList> result;
    while (t.elapsed() < 5000) {
      QFile f(log_);
      if (f.open(QIODevice::ReadOnly)) {
        // Each round reads the whole log again, so the list is rebuilt; otherwise earlier launches
        // would be counted twice.
        result.clear();
        for (const QByteArray& line : f.readAll().split('\n')) {
          if (line.isEmpty()) continue;
          QStringList args;
          for (const QByteArray& a : line.split('\0')) args << QFile::decodeName(a);
          // One argument "a" is logged as "a" and a NUL, which splits into "a" and an empty piece.
          args.removeLast();  // after the last NUL
          result << args;
        }
        if (result.size() >= expected) break;
      }
      QThread::msleep(20);
    }
    // After five seconds this returns whatever was found, even too few, so callers check the size
    // before indexing.
    return result;
  }

  static QTemporaryDir* dir_;
  static QString log_;
};
QTemporaryDir* ShellOpenTest::dir_ = nullptr;
QString ShellOpenTest::log_;

TEST_F(ShellOpenTest, PathsArriveAsOneArgumentUnchanged) {
  const QString folder = dir_->filePath("录像 folder");
  ASSERT_TRUE(QDir().mkpath(folder));
  const QString trap = dir_->filePath("pwned");
  // If a shell expanded this name, either touch would create the trap file. The question mark
  // would also start a query if it were put into a URL without encoding.
  const QString tricky = folder + "/a b;$(touch " + trap + ")`touch " + trap + "` 'q\" &|*?.avi";
  QFile(tricky).open(QIODevice::WriteOnly);
  const QString dash = folder + "/--help.avi";
  QFile(dash).open(QIODevice::WriteOnly);

  const QStringList paths{tricky, folder, dash};
  for (const QString& p : paths) EXPECT_TRUE(plat::ShellOpen(p)) << p.toStdString();
  const QList<QStringList> got = Launches(paths.size());
  ASSERT_EQ(got.size(), paths.size());
  for (int i = 0; i < paths.size(); ++i) {
    SCOPED_TRACE(paths[i].toStdString());
    ASSERT_EQ(got[i].size(), 1);
    // The path travels as an encoded file URL. Strict parsing makes a badly encoded one invalid,
    // and decoding must give back the exact path.
    const QUrl url = QUrl::fromEncoded(got[i][0].toUtf8(), QUrl::StrictMode);
    EXPECT_TRUE(url.isLocalFile()) << got[i][0].toStdString();
    EXPECT_EQ(url.toLocalFile(), paths[i]);
  }
  EXPECT_FALSE(QFileInfo::exists(trap)) << "a shell ran the path";
}

TEST_F(ShellOpenTest, WebAddressesOpenAsAddressesAndOtherSchemesAsPaths) {
  const QString page = "https://example.com/update.htm?v=2.3&n=1.0";
  const QString relative = "javascript:alert(1)";
  EXPECT_TRUE(plat::ShellOpen(page));
  EXPECT_TRUE(plat::ShellOpen("HTTP://example.com/"));
  EXPECT_TRUE(plat::ShellOpen(relative));
  EXPECT_FALSE(plat::ShellOpen(""));
  EXPECT_FALSE(plat::ShellOpen("http://"));

  const QList<QStringList> got = Launches(3);
  ASSERT_EQ(got.size(), 3);
  for (const QStringList& args : got) ASSERT_EQ(args.size(), 1);
  EXPECT_EQ(QUrl::fromEncoded(got[0][0].toUtf8()), QUrl(page));
  // QUrl lowercases the scheme when parsing, so the comparison holds whichever case reached the
  // launcher.
  EXPECT_EQ(QUrl::fromEncoded(got[1][0].toUtf8()), QUrl("http://example.com/"));
  const QUrl asPath = QUrl::fromEncoded(got[2][0].toUtf8());
  EXPECT_TRUE(asPath.isLocalFile());
  // The text counts as a relative file name, resolved against the current directory.
  EXPECT_EQ(asPath.toLocalFile(), QDir::current().absoluteFilePath(relative));
}

TEST_F(ShellOpenTest, NoLauncherMeansNotStarted) {
  const QByteArray path = qgetenv("PATH");
  QFile::rename(dir_->filePath("xdg-open"), dir_->filePath("xdg-open.off"));
  // PATH is now the test folder alone, so no installed launcher can be found either.
  qputenv("PATH", QFile::encodeName(dir_->path()));
  const bool started = plat::ShellOpen(dir_->path());
  QFile::rename(dir_->filePath("xdg-open.off"), dir_->filePath("xdg-open"));
  qputenv("PATH", path);
  // Checked only after the script and PATH are back, since the other tests in this process need
  // both.
  EXPECT_FALSE(started);
}

}  // namespace
