// The main window's start-up and close sequences with a real settings file.
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include "app/frm_main.h"
#include "app/shared_state.h"
#include "platform/qt/message_box.h"

namespace {

using quillo::TFrmMain;

// A file that is missing or can't be opened gives the same empty result as an empty one, so
// callers compare or search the content instead of testing for an error.
QByteArray ReadAll(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  return f.readAll();
}

// Points the window at a settings file in a temporary folder. The override is static, so it must
// be set before a TFrmMain is built and cleared afterwards, or a later test would inherit a path
// whose folder is gone.
class MainWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    ini = dir.filePath("defualt.ini");
    TFrmMain::SetSettingsFileOverride(ini);
  }
  void TearDown() override { TFrmMain::SetSettingsFileOverride(QString()); }
  // Replaces the whole file, since WriteOnly truncates. Call it before the window is built,
  // because the settings are read at start.
  void WriteIni(const QByteArray& text) {
    QFile f(ini);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
  }
  QTemporaryDir dir;
  QString ini;
};

// The settings are written when the window is destroyed, so the inner block must end before the
// file is read.
TEST_F(MainWindowTest, NoSettingsFileGivesDefaultsAndExitWritesFiveKeysInOrder) {
  {
    TFrmMain w;
    EXPECT_EQ(w.EdtRECPath->text(), TFrmMain::DefaultRecordingFolder());
    EXPECT_TRUE(w.EdtRECPath->text().endsWith('/'));
    EXPECT_EQ(w.EdtREC->text(), "REC");
    EXPECT_EQ(w.CbSound->Tag, 0);
    EXPECT_FALSE(quillo::SoundRecording.load());
    EXPECT_EQ(w.BtnAutoSave->Tag, 1);
    // The window is never shown, so isVisible would be false for every child. isHidden tells
    // whether this edit itself was hidden, as automatic naming (Tag 1) does.
    EXPECT_TRUE(w.EdtREC->isHidden());
    EXPECT_TRUE(w.ImgRectName->isHidden());
    EXPECT_EQ(quillo::HotkeyKey, "Esc");
    EXPECT_EQ(w.windowTitle(), QString::fromUtf8("Quillo屏幕录像助手2.3（绿色版）"));
    EXPECT_EQ(w.LblWithSound->text(), QString::fromUtf8("录像时带声音"));
  }
  const QByteArray expected = "[default]\nPicPath=" + TFrmMain::DefaultRecordingFolder().toUtf8() +
                              "\nPicName=REC\nautoSaveToPath=1\nsound=0\nAutoRun=0\n";
  // Compares byte for byte, so the order of the keys, the line ends and the absence of further
  // sections are all fixed.
  EXPECT_EQ(ReadAll(ini), expected);
}

TEST_F(MainWindowTest, StoredValuesComeBackAndAutoRunIsCarried) {
  const QString rec = dir.filePath("rec");
  // The path is stored with two trailing slashes and must come back with one, both in the edit and
  // in the file written at the end.
  WriteIni("[default]\nPicPath=" + rec.toUtf8() + "//\nPicName=demo\nautoSaveToPath=0\nsound=1\nAutoRun=1\n");
  {
    TFrmMain w;
    EXPECT_EQ(w.EdtRECPath->text(), rec + "/");
    EXPECT_EQ(w.RecPath(), rec + "/");
    EXPECT_EQ(w.EdtREC->text(), "demo");
    EXPECT_EQ(w.CbSound->Tag, 1);
    EXPECT_TRUE(quillo::SoundRecording.load());
    EXPECT_EQ(w.BtnAutoSave->Tag, 0);
    EXPECT_FALSE(w.EdtREC->isHidden());
    EXPECT_TRUE(quillo::AutoRunSetting);
    EXPECT_TRUE(QFileInfo(rec).isDir());  // the folder was created at start
  }
  const QByteArray out = ReadAll(ini);
  EXPECT_TRUE(out.contains("AutoRun=1\n")) << out.constData();
  EXPECT_TRUE(out.contains("sound=1\n"));
  EXPECT_TRUE(out.contains("PicPath=" + rec.toUtf8() + "/\n"));
  // This flag is global and outlives the window, so it is put back for the tests that follow in
  // the same process.
  quillo::SoundRecording = false;
}

TEST_F(MainWindowTest, FolderThatCannotBeCreatedShowsTheHintAndTheWindowOpens) {
  // A regular file stands where the parent folder should be, so creating "file/sub" fails whatever
  // the user's permissions.
  QFile blocker(dir.filePath("file"));
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  WriteIni("[default]\nPicPath=" + dir.filePath("file/sub").toUtf8() + "\n");
  TFrmMain w;
  EXPECT_EQ(w.LblHint->text(), QString::fromUtf8("非法路径，请重新设置一个路径。"));
  EXPECT_EQ(w.LbVideoList->count(), 0);
}

TEST_F(MainWindowTest, ListShowsRecordingsInNumericOrder) {
  const QString rec = dir.filePath("list");
  QDir().mkpath(rec);
  for (const char* n : {"10.avi", "2.avi", "100.avi", "1.avi", "REC1.avi", "navigation.txt"}) {
    QFile f(rec + "/" + n);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  }
  // A folder whose name matches is not a recording: seven entries exist and six are listed.
  // navigation.txt is among them because the letters "avi" occur inside its name.
  QDir(rec).mkdir("x.avi");
  WriteIni("[default]\nPicPath=" + rec.toUtf8() + "\n");
  TFrmMain w;
  QStringList shown;
  for (int i = 0; i < w.LbVideoList->count(); ++i) shown << w.LbVideoList->item(i)->text();
  // navigation.txt has key 0 like REC1.avi; their order among each other is free.
  ASSERT_EQ(shown.size(), 6);
  // Sorting as text would put 10.avi and 100.avi before 2.avi.
  EXPECT_EQ(shown.mid(2), (QStringList{"1.avi", "2.avi", "10.avi", "100.avi"}));
  EXPECT_TRUE(shown.mid(0, 2).contains("REC1.avi"));
  EXPECT_TRUE(shown.mid(0, 2).contains("navigation.txt"));
}

}  // namespace

namespace {

// A settings file over the size the program reads: the user is told that
// this run uses the defaults and keeps nothing, and the file stays as it was.
TEST_F(MainWindowTest, ASettingsFileTooLargeToReadIsKeptAndTheUserIsTold) {
  QByteArray big = "[default]\nPicPath=" + dir.filePath("rec").toUtf8() + "/\nPicName=mine\n";
  // The keys at the head are well formed; only the 5 MB comment line takes the file over the 4 MB
  // limit.
  big += "; " + QByteArray(5 * 1024 * 1024, 'x') + "\n";
  WriteIni(big);
  QStringList messages;
  // The lambda refers to the local list, so the former presenter is put back below, after the
  // window is gone and before the list is.
  auto presenter = plat::SetMessageBoxPresenter([&](const plat::MessageBoxRequest& r) {
    messages << r.text;
    return plat::IDOK;
  });
  {
    TFrmMain w;
    w.show();
    QTest::qWait(200);
    EXPECT_TRUE(w.LblHint->text().startsWith(QString::fromUtf8("无法读取设置文件") + ini))
        << w.LblHint->text().toStdString();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].contains(QString::fromUtf8("文件大于4 MB"))) << messages[0].toStdString();
    // Gives the window a changed value to save, so the unchanged file afterwards shows that saving
    // was held back.
    w.EdtREC->setText("changed");
  }
  plat::SetMessageBoxPresenter(presenter);
  EXPECT_EQ(ReadAll(ini), big) << "never replaced by a smaller file";
}

}  // namespace
