// Composing the listed pictures into a video: the file is written, read back
// by ffprobe with the right frames, rate and size, and plays in the window.
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include "app/picture_compose.h"
#include "platform/ffmpeg/avi_read.h"
#include "platform/ffmpeg/vfw.h"
#include "platform/mpv/media_player.h"
#include "tests/app_pictures/pictures_fixture.h"
#include "tests/platform_ffmpeg/decode_util.h"

using quillo::TFrmMain;

namespace {
std::string Probe(const QString& path) {
  return testdec::Ffprobe("-count_frames -select_streams v:0 -show_entries "
                          "stream=codec_name,width,height,r_frame_rate,nb_read_frames "
                          "-of default=noprint_wrappers=1 '" + path.toStdString() + "'");
}
}  // namespace

TEST_F(PicturesTest, TwoPicturesComposeIntoAVideoThatPlays) {
  const QString img = rec + "img/";
  QDir().mkpath(img);
  WriteBars(img + "a.bmp", 320, 200);
  WriteBars(img + "b.bmp", 160, 100, 40);  // another size: scaled to the first's
  TFrmMain w;
  w.show();
  dialogAnswer = {img + "a.bmp", img + "b.bmp"};
  w.BtnLoadPics->click();
  ASSERT_EQ(w.BitmapListBox->count(), 2);

  // Cancel writes nothing and shows nothing.
  dialogs.clear();
  dialogAnswer.clear();
  w.BtnCreateAVI->click();
  ASSERT_EQ(dialogs.size(), 1);
  EXPECT_EQ(dialogs[0].kind, quillo::FileDialogRequest::Kind::Save);
  EXPECT_EQ(dialogs[0].filter, "AVI-Files (*.avi)|*.avi");
  EXPECT_EQ(dialogs[0].folder, rec);
  EXPECT_TRUE(messages.isEmpty());
  EXPECT_EQ(QDir(rec).entryList(QDir::Files | QDir::Hidden), QStringList());

  // A name without extension gets ".avi".
  dialogAnswer = {rec + "made"};
  w.MnCreateAVI->trigger();
  EXPECT_EQ(messages, QStringList{"成功生成"});
  const QString made = rec + "made.avi";
  ASSERT_TRUE(QFileInfo::exists(made));
  const std::string probe = Probe(made);
  EXPECT_NE(probe.find("codec_name=msvideo1"), std::string::npos) << probe;
  EXPECT_NE(probe.find("width=320\nheight=200"), std::string::npos) << probe;
  EXPECT_NE(probe.find("r_frame_rate=10/1"), std::string::npos) << probe;
  EXPECT_NE(probe.find("nb_read_frames=2"), std::string::npos) << probe;
  // Nothing left beside it; it is listed and plays in the window.
  EXPECT_EQ(QDir(rec).entryList(QDir::Files | QDir::Hidden), QStringList{"made.avi"});
  EXPECT_TRUE(w.LbVideoList->findItems("made.avi", Qt::MatchExactly).size() == 1);
  EXPECT_TRUE(w.MediaPlayer1->IsOpen());
  EXPECT_TRUE(w.PnlScreen->isVisible());
  EXPECT_FALSE(w.WebBrowser1->isVisible());

  // The frames are the pictures, in list order, the second scaled up.
  testdec::FileInfo info;
  std::string error;
  ASSERT_TRUE(testdec::ReadAvi(made.toStdString(), info, error)) << error;
  ASSERT_EQ(info.frames.size(), 2u);
  EXPECT_LE(testdec::BarError(info.frames[0], 6), 40);
  EXPECT_LE(testdec::BarError(info.frames[1], 6, 80), 40);
  w.ClosePlayer();
}

// The frame rate field, a first picture of a size Microsoft Video 1 cannot
// take, a picture gone from disk, and an existing target that a failure keeps.
TEST_F(PicturesTest, ComposeRateSizeAndFailures) {
  const QString img = dir.filePath("p") + "/";
  QDir().mkpath(img);
  WriteBars(img + "odd.bmp", 322, 203);
  WriteBars(img + "b.bmp", 320, 200);
  const uint32_t msvc = plat::mmioFOURCC('M', 'S', 'V', 'C');
  const QString out = rec + "x.avi";
  quillo::ComposeResult r = quillo::ComposePicturesToAvi({img + "odd.bmp", img + "b.bmp", img + "b.bmp"},
                                                         out, 25, msvc);
  ASSERT_TRUE(r.ok) << r.error.toStdString();
  EXPECT_EQ(r.frameSize, QSize(320, 200));
  const std::string probe = Probe(out);
  EXPECT_NE(probe.find("r_frame_rate=25/1"), std::string::npos) << probe;
  EXPECT_NE(probe.find("nb_read_frames=3"), std::string::npos) << probe;
  EXPECT_NE(probe.find("width=320\nheight=200"), std::string::npos) << probe;

  const qint64 before = QFileInfo(out).size();
  r = quillo::ComposePicturesToAvi({img + "b.bmp", img + "gone.bmp"}, out, 10, msvc);
  EXPECT_FALSE(r.ok);
  EXPECT_TRUE(r.error.contains("gone.bmp")) << r.error.toStdString();
  EXPECT_EQ(QFileInfo(out).size(), before);
  EXPECT_EQ(plat::AviDecodeAllFrames(out.toStdString()).frames, 3);
  EXPECT_EQ(QDir(rec).entryList(QDir::Files | QDir::Hidden), QStringList{"x.avi"});

  // Through the window: the message names the failure and no video plays.
  TFrmMain w;
  w.show();
  dialogAnswer = {img + "b.bmp"};
  w.BtnLoadPics->click();
  QFile::remove(img + "b.bmp");
  dialogAnswer = {rec + "y.avi"};
  w.BtnCreateAVI->click();
  ASSERT_EQ(messages.size(), 1);
  EXPECT_TRUE(messages[0].startsWith("生成视频失败：")) << messages[0].toStdString();
  EXPECT_FALSE(QFileInfo::exists(rec + "y.avi"));
  EXPECT_FALSE(w.MediaPlayer1->IsOpen());
}
