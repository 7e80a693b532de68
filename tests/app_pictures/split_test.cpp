// Splitting recordings into BMP pictures through the main window, as a user
// does it: the menu command, the open dialog, the panel's list and view.
#include <QDesktopServices>
#include <QGuiApplication>
#include <QScreen>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTest>
#include <QTimer>

#include "app/picture_view.h"
#include "platform/ffmpeg/vfw.h"
#include "recorder/record_thread.h"
#include "recorder/screen_cam_ns.h"
#include "tests/app_pictures/pictures_fixture.h"

using quillo::TFrmMain;

namespace {

// Collects the status line's texts while a split lets messages run.
class StatusLog : public QObject {
 public:
  explicit StatusLog(QLabel* label) : label_(label) {
    timer_.setInterval(0);
    connect(&timer_, &QTimer::timeout, this, [this] {
      if (texts.isEmpty() || texts.last() != label_->text()) texts << label_->text();
    });
    timer_.start();
  }
  QStringList texts;

 private:
  QLabel* label_;
  QTimer timer_;
};

QImage ReadBmp(const QString& path) {
  QImage img;
  img.load(path, "BMP");
  return img;
}

// biBitCount of a BMP file, read from its header.
int BmpDepth(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return -1;
  const QByteArray head = f.read(30);
  if (head.size() < 30 || !head.startsWith("BM")) return -1;
  return static_cast<uchar>(head[28]) | (static_cast<uchar>(head[29]) << 8);
}

QString RunTool(const QString& program, const QStringList& args) {
  QProcess p;
  p.setProcessChannelMode(QProcess::MergedChannels);  // compare prints its metric on stderr
  p.start(program, args);
  p.waitForFinished(30000);
  return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

}  // namespace

// Takes the addresses the desktop would open.
class UrlCatcher : public QObject {
  Q_OBJECT
 public:
  QStringList* out = nullptr;
 public slots:
  void open(const QUrl& u) { *out << u.toLocalFile(); }
};

TEST_F(PicturesTest, ThreeFramesThreeFilesThreeLinesAndASecondSplitNumbersOn) {
  testavi::Recording r;  // MSVC, 320 x 200, 3 frames
  Record("1.avi", r);
  TFrmMain w;
  w.show();
  dialogAnswer = {rec + "1.avi"};
  {
    StatusLog log(w.LblHint);
    w.MnAVIToPIC->trigger();
    // The status line as the window showed it between frames.
    EXPECT_EQ(log.texts, (QStringList{"可分解成3个图片", "已生成Frame01.BMP", "已生成Frame02.BMP",
                                      "已生成Frame03.BMP"}));
  }
  ASSERT_EQ(dialogs.size(), 1);
  EXPECT_EQ(dialogs[0].folder, rec);
  EXPECT_EQ(dialogs[0].filter, "AVI File (*.avi)|*.avi");
  EXPECT_TRUE(messages.isEmpty()) << messages.join(';').toStdString();
  EXPECT_TRUE(w.PnlPic->isVisible());
  EXPECT_EQ(w.BtnClosePICPan->Tag, 2);
  EXPECT_EQ(w.EdtRECPath->text(), rec);
  EXPECT_EQ(Lines(w), (QStringList{"Frame01.BMP", "Frame02.BMP", "Frame03.BMP"}));
  EXPECT_EQ(w.LblHint->text(), "已生成Frame03.BMP");
  // The last frame is in the view; the files are 24-bit BMPs of the frames.
  EXPECT_EQ(w.BitmapImage->Picture().size(), QSize(320, 200));
  EXPECT_LE(BarError(w.BitmapImage->Picture(), 2 * r.shiftPerPosition), 40);
  for (int i = 1; i <= 3; ++i) {
    const QString file = rec + QString::asprintf("img/Frame%02d.BMP", i);
    ASSERT_TRUE(QFileInfo::exists(file)) << file.toStdString();
    EXPECT_EQ(BmpDepth(file), 24);
    EXPECT_LE(BarError(ReadBmp(file), (i - 1) * r.shiftPerPosition), 40) << i;
  }
  const QString described = RunTool("identify", {"-format", "%m %w %h %[channels]", rec + "img/Frame02.BMP"});
  EXPECT_TRUE(described.startsWith("BMP") && described.contains("320 200") && described.contains("srgb"))
      << described.toStdString();

  // A second recording into the same folder: three more lines, numbered
  // on, and the first three lines still show the first split's pictures.
  testavi::Recording other = r;
  other.shiftPerPosition = 40;
  Record("2.avi", other);
  const QByteArray first = [&] {
    QFile f(rec + "img/Frame02.BMP");
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }();
  dialogAnswer = {rec + "2.avi"};
  w.MnAVIToPIC->trigger();
  EXPECT_EQ(Lines(w), (QStringList{"Frame01.BMP", "Frame02.BMP", "Frame03.BMP", "Frame04.BMP",
                                   "Frame05.BMP", "Frame06.BMP"}));
  QFile again(rec + "img/Frame02.BMP");
  ASSERT_TRUE(again.open(QIODevice::ReadOnly));
  EXPECT_EQ(again.readAll(), first);
  EXPECT_LE(BarError(ReadBmp(rec + "img/Frame06.BMP"), 2 * other.shiftPerPosition), 40);

  // With the lines removed their names are free again: the files are replaced.
  w.BitmapListBox->selectAll();
  w.SpeedButton13Click();
  QFile junk(rec + "img/Frame01.BMP");
  ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
  junk.write("not a picture");
  junk.close();
  dialogAnswer = {rec + "1.avi"};
  w.MnAVIToPIC->trigger();
  EXPECT_EQ(Lines(w), (QStringList{"Frame01.BMP", "Frame02.BMP", "Frame03.BMP"}));
  EXPECT_EQ(BmpDepth(rec + "img/Frame01.BMP"), 24);
  EXPECT_FALSE(QFileInfo::exists(rec + "img/Frame07.BMP"));

  // Cancel in the dialog: nothing more.
  dialogAnswer.clear();
  w.MnAVIToPIC->trigger();
  EXPECT_EQ(Lines(w).size(), 3);
}

// The count is shown before the frames; without saving nothing is written.
TEST_F(PicturesTest, CountShownFirstAndTheHundredthFrameIsFrame100) {
  testavi::Recording r;
  r.handler = plat::mmioFOURCC('D', 'I', 'B', ' ');
  r.width = 32;
  r.height = 16;
  r.positions.clear();
  for (int p = 0; p < 100; ++p) r.positions.push_back(p);
  Record("2.avi", r);
  TFrmMain w;
  w.show();
  w.SplitAviToPictures(rec + "2.avi", false);
  EXPECT_EQ(w.LblHint->text(), "可分解成100个图片");
  EXPECT_EQ(w.BitmapListBox->count(), 0);
  EXPECT_FALSE(QFileInfo::exists(rec + "img/Frame01.BMP"));

  // The lines show while the split runs, not only at its end.
  w.PnlPic->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  QTest::qWait(200);
  bool shownDuring = false;
  QTimer watch;
  watch.setInterval(0);
  QObject::connect(&watch, &QTimer::timeout, [&] {
    const int n = w.BitmapListBox->count();
    if (n < 50 || n >= 100 || shownDuring) return;
    // What the X server shows of the list: text, not an empty box.
    QWidget* list = w.BitmapListBox->viewport();
    const QPoint at = list->mapTo(&w, QPoint(0, 0));
    const QImage shot = QGuiApplication::primaryScreen()
                            ->grabWindow(w.winId(), at.x(), at.y(), list->width(), list->height())
                            .toImage();
    int dark = 0;
    for (int y = 0; y < shot.height(); ++y)
      for (int x = 0; x < shot.width(); ++x) dark += qGray(shot.pixel(x, y)) < 100;
    shownDuring = dark > 50;
  });
  watch.start();
  w.SplitAviToPictures(rec + "2.avi", true);
  watch.stop();
  EXPECT_TRUE(shownDuring);
  ASSERT_EQ(w.BitmapListBox->count(), 100);
  EXPECT_EQ(Lines(w)[98], "Frame99.BMP");
  EXPECT_EQ(Lines(w)[99], "Frame100.BMP");
  EXPECT_EQ(BarError(ReadBmp(rec + "img/Frame100.BMP"), 99 * r.shiftPerPosition), 0);
}

// A recording with sound fills few of its positions: a picture only for each
// position that holds a frame of its own, numbered in order, and the count
// says how many will be written.
TEST_F(PicturesTest, SkippedPositionsGiveNoPictures) {
  testavi::Recording r;
  r.handler = plat::mmioFOURCC('D', 'I', 'B', ' ');
  r.width = 32;
  r.height = 16;
  r.positions = {0, 7, 8, 30, 199};
  for (const uint32_t handler : {plat::mmioFOURCC('D', 'I', 'B', ' '), plat::mmioFOURCC('M', 'S', 'V', 'C')}) {
    SCOPED_TRACE(plat::FourccText(handler));
    r.handler = handler;
    Record("5.avi", r);
    QDir(rec + "img").removeRecursively();
    TFrmMain w;
    w.show();
    StatusLog log(w.LblHint);
    w.SplitAviToPictures(rec + "5.avi", true);
    ASSERT_FALSE(log.texts.isEmpty());
    EXPECT_EQ(log.texts.first(), "可分解成5个图片");
    EXPECT_EQ(Lines(w), (QStringList{"Frame01.BMP", "Frame02.BMP", "Frame03.BMP", "Frame04.BMP",
                                     "Frame05.BMP"}));
    EXPECT_EQ(w.LblHint->text(), "已生成Frame05.BMP");
    EXPECT_EQ(QDir(rec + "img").entryList(QDir::Files).size(), 5);
    const bool lossless = handler == plat::mmioFOURCC('D', 'I', 'B', ' ');
    for (int i = 0; i < 5; ++i)
      EXPECT_LE(BarError(ReadBmp(rec + QString::asprintf("img/Frame%02d.BMP", i + 1)),
                         r.positions[static_cast<size_t>(i)] * r.shiftPerPosition),
                lossless ? 0 : 40)
          << i;
  }
}

// A header that claims pictures of 1000000 x 1000000 pixels is refused at
// the count with the open-error text: no count, no pictures.
TEST_F(PicturesTest, ImpossibleFrameSizeIsRefusedAtTheCount) {
  testavi::Recording r;
  r.handler = plat::mmioFOURCC('D', 'I', 'B', ' ');
  r.width = 32;
  r.height = 16;
  Record("6.avi", r);
  QFile f(rec + "6.avi");
  ASSERT_TRUE(f.open(QIODevice::ReadWrite));
  QByteArray bytes = f.readAll();
  auto put32 = [&](qsizetype at, quint32 v) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  const qsizetype avih = bytes.indexOf("avih");
  const qsizetype strf = bytes.indexOf("strf");
  ASSERT_GT(avih, 0);
  ASSERT_GT(strf, 0);
  put32(avih + 8 + 32, 1000000);  // dwWidth, dwHeight
  put32(avih + 8 + 36, 1000000);
  put32(strf + 8 + 4, 1000000);   // biWidth, biHeight
  put32(strf + 8 + 8, 1000000);
  f.seek(0);
  f.write(bytes);
  f.close();
  TFrmMain w;
  w.show();
  w.SplitAviToPictures(rec + "6.avi", true);
  EXPECT_EQ(messages, QStringList{"BADFORMAT"});
  EXPECT_FALSE(w.LblHint->text().startsWith("可分解成")) << w.LblHint->text().toStdString();
  EXPECT_EQ(w.BitmapListBox->count(), 0);
  EXPECT_TRUE(QDir(rec + "img").entryList(QDir::Files).isEmpty());
}

// Every catalogue entry's recording splits into its recorded pictures.
TEST_F(PicturesTest, EveryCatalogueEntrySplitsIntoTheRecordedPictures) {
  TFrmMain w;
  w.show();
  plat::ICINFO info;
  int entries = 0;
  for (uint32_t i = 0; plat::ICInfo(plat::ICTYPE_VIDEO, i, info); ++i, ++entries) {
    const QString code = QString::fromStdString(plat::FourccText(info.fccHandler)).trimmed();
    SCOPED_TRACE(code.toStdString());
    QDir(rec + "img").removeRecursively();
    w.BitmapListBox->clear();  // the names are free again for this entry's pictures
    testavi::Recording r;
    r.handler = info.fccHandler;
    r.positions = {0, 1, 2, 3};
    Record(code + ".avi", r);
    w.SplitAviToPictures(rec + code + ".avi", true);
    ASSERT_EQ(w.BitmapListBox->count(), 4);
    const bool lossless = QStringList{"ULRG", "HFYU", "FFV1", "ZMBV", "MPNG", "DIB"}.contains(code);
    for (int p = 0; p < 4; ++p) {
      const QString file = rec + QString::asprintf("img/Frame%02d.BMP", p + 1);
      EXPECT_EQ(BmpDepth(file), 24);
      EXPECT_LE(BarError(ReadBmp(file), p * r.shiftPerPosition), lossless ? 0 : 40) << p;
    }
    if (lossless) {  // what ImageMagick reads is the very picture recorded
      const QString ref = dir.filePath("ref.bmp");
      WriteBars(ref, 320, 200, 3 * r.shiftPerPosition);
      const QString diff = RunTool("compare", {"-metric", "AE", rec + "img/Frame04.BMP", ref, "null:"});
      EXPECT_EQ(diff, "0");
    }
  }
  EXPECT_GE(entries, 9);
  EXPECT_TRUE(messages.isEmpty()) << messages.join(';').toStdString();
}

// A recording start during a split stops it before the next frame; a split
// started afterwards processes all frames.
TEST_F(PicturesTest, RecordingStartCancelsTheSplitAndTheNextSplitRunsWhole) {
  testavi::Recording r;
  r.handler = plat::mmioFOURCC('D', 'I', 'B', ' ');
  r.width = 64;
  r.height = 32;
  r.positions.clear();
  for (int p = 0; p < 40; ++p) r.positions.push_back(p);
  Record("3.avi", r);
  TFrmMain w;
  w.show();
  bool started = false;
  QTimer starter;
  starter.setInterval(0);
  QObject::connect(&starter, &QTimer::timeout, [&] {
    if (started || w.BitmapListBox->count() < 2) return;
    started = true;
    w.BtnSartRecClick();  // the real start: hotkey, minimise, recorder
  });
  starter.start();
  w.SplitAviToPictures(rec + "3.avi", true);
  starter.stop();
  ASSERT_TRUE(started);
  const int split = w.BitmapListBox->count();
  EXPECT_GE(split, 2);
  EXPECT_LT(split, 40);
  EXPECT_TRUE(w.Recorder()->Recording.load());
  w.StopRecordingAndRestore();
  if (w.Recorder()->RecordThread) w.Recorder()->RecordThread->WaitFor();

  w.SplitAviToPictures(rec + "3.avi", true);
  EXPECT_EQ(w.BitmapListBox->count(), split + 40);
  // Numbered on after the pictures of the cancelled split, which the list shows.
  EXPECT_EQ(w.LblHint->text(), QString::asprintf("已生成Frame%02d.BMP", split + 40));
}

// Files that are not (whole) AVI files, and a folder the pictures cannot go in.
TEST_F(PicturesTest, BadFilesGiveTheTablesNameOrEndSilently) {
  auto write = [&](const QString& name, const QByteArray& bytes) {
    QFile f(rec + name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
  };
  write("text.avi", "just some text\n");
  write("empty.avi", "");
  testavi::Recording r;
  r.positions = {0, 1, 2, 3, 4, 5};
  Record("whole.avi", r);
  QFile whole(rec + "whole.avi");
  ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
  const QByteArray bytes = whole.readAll();
  write("cut.avi", bytes.left(bytes.size() / 2));
  const QString sound = rec + "sound.avi";
  ASSERT_EQ(QProcess::execute("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i",
                                         "sine=frequency=440:duration=0.3", "-c:a", "pcm_s16le", sound}),
            0);
  TFrmMain w;
  w.show();
  for (const char* name : {"text.avi", "empty.avi"}) {
    messages.clear();
    w.SplitAviToPictures(rec + name, true);
    EXPECT_EQ(messages, QStringList{"BADFORMAT"}) << name;
  }
  messages.clear();
  w.SplitAviToPictures(rec + "missing.avi", true);
  EXPECT_EQ(messages, QStringList{"FILEOPEN"});
  EXPECT_EQ(w.BitmapListBox->count(), 0);

  messages.clear();
  w.SplitAviToPictures(sound, true);
  EXPECT_TRUE(messages.isEmpty());
  EXPECT_EQ(w.LblHint->text(), "可分解成0个图片");
  EXPECT_EQ(w.BitmapListBox->count(), 0);

  w.SplitAviToPictures(rec + "cut.avi", true);
  EXPECT_TRUE(messages.isEmpty());
  const int cut = w.BitmapListBox->count();
  EXPECT_GT(cut, 0);
  EXPECT_LT(cut, 6);
  EXPECT_EQ(w.LblHint->text(), QString::asprintf("已生成Frame%02d.BMP", cut));

  // "img" cannot be made (a file of that name is in the way; permissions do
  // not stop the root user the tests may run as).
  const QString other = dir.filePath("other") + "/";
  QDir().mkpath(other);
  QFile::copy(rec + "whole.avi", other + "1.avi");
  write("../other/img", "a file, not a folder");
  w.SplitAviToPictures(other + "1.avi", true);
  EXPECT_EQ(messages, QStringList{"无法创建图片文件夹：" + other + "img"});
  EXPECT_EQ(w.BitmapListBox->count(), cut);
}

TEST_F(PicturesTest, LoadRemoveShowAndOpenTheFolder) {
  TFrmMain w;
  w.show();
  const QString img = rec + "img/";
  // Loading starts in the recording folder's img, made when missing.
  dialogAnswer.clear();
  w.BtnLoadPics->click();
  ASSERT_EQ(dialogs.size(), 1);
  EXPECT_EQ(dialogs[0].folder, rec + "img");
  EXPECT_EQ(dialogs[0].kind, quillo::FileDialogRequest::Kind::OpenMany);
  EXPECT_EQ(dialogs[0].filter, "Bitmaps|*.bmp|Icons|*.ico");
  EXPECT_TRUE(QFileInfo(rec + "img").isDir());
  EXPECT_EQ(w.BitmapListBox->count(), 0);

  WriteBars(img + "a.bmp", 320, 200);
  WriteBars(img + "b.bmp", 160, 100, 8);
  WriteBars(img + "c.bmp", 64, 32);
  QImage(8, 8, QImage::Format_RGB32).save(img + "png.bmp", "PNG");  // a PNG named .bmp
  dialogAnswer = {img + "a.bmp", img + "b.bmp", img + "c.bmp"};
  w.BtnLoadPics->click();
  EXPECT_EQ(Lines(w), (QStringList{"a.bmp", "b.bmp", "c.bmp"}));
  EXPECT_EQ(w.LblHint->text(), "所在路径：" + img);
  dialogAnswer = {img + "a.bmp", img + "png.bmp", img + "c.bmp"};
  w.BtnLoadPics->click();
  EXPECT_EQ(Lines(w), (QStringList{"a.bmp", "b.bmp", "c.bmp", "a.bmp"}));
  EXPECT_EQ(w.LblHint->text(), "不是BMP图片：" + img + "png.bmp");

  // One line selected: its picture and name; two: an empty view.
  w.BitmapListBox->setCurrentRow(1);
  EXPECT_EQ(w.BitmapImage->Picture().size(), QSize(160, 100));
  EXPECT_EQ(BarError(w.BitmapImage->Picture(), 8), 0);
  EXPECT_EQ(w.LblHint->text(), "当前图片：b.bmp");
  w.BitmapListBox->item(2)->setSelected(true);
  EXPECT_TRUE(w.BitmapImage->Picture().isNull());
  // The keyboard moves the view as the mouse does.
  w.BitmapListBox->setFocus();
  w.BitmapListBox->setCurrentRow(0);
  QTest::keyClick(w.BitmapListBox, Qt::Key_Down);
  EXPECT_EQ(w.LblHint->text(), "当前图片：b.bmp");

  // Removing the selected lines leaves the files.
  w.BitmapListBox->clearSelection();
  w.BitmapListBox->item(0)->setSelected(true);
  w.BitmapListBox->item(2)->setSelected(true);
  w.SpeedButton13->click();
  EXPECT_EQ(Lines(w), (QStringList{"b.bmp", "a.bmp"}));
  EXPECT_TRUE(QFileInfo::exists(img + "a.bmp") && QFileInfo::exists(img + "c.bmp"));

  // The folder of the pictures opens with the desktop's program; a double-click does the same.
  QStringList opened;
  UrlCatcher catcher;
  catcher.out = &opened;
  QDesktopServices::setUrlHandler("file", &catcher, "open");
  w.MnOpenPicPath->trigger();
  const QRect first = w.BitmapListBox->visualItemRect(w.BitmapListBox->item(0));
  QTest::mouseClick(w.BitmapListBox->viewport(), Qt::LeftButton, {}, first.center());
  QTest::mouseDClick(w.BitmapListBox->viewport(), Qt::LeftButton, {}, first.center());
  QDesktopServices::unsetUrlHandler("file");
  EXPECT_EQ(opened, (QStringList{rec + "img", rec + "img"}));
}

// The panel's Tag: 2 while open, 0 once closed; the enlarged view brings the
// panel back only when it was open.
TEST_F(PicturesTest, ClosedPanelStaysClosedAfterTheEnlargedView) {
  TFrmMain w;
  w.show();
  dialogAnswer.clear();
  w.MnCreateAVI->trigger();  // empty list: the message, the panel open
  EXPECT_EQ(messages, QStringList{"请加入一个以上的图片"});
  EXPECT_TRUE(w.PnlPic->isVisible());
  EXPECT_EQ(w.BtnClosePICPan->Tag, 2);
  EXPECT_TRUE(dialogs.isEmpty());
  w.SetPlaybackView(true);
  EXPECT_FALSE(w.PnlPic->isVisible());
  w.SetPlaybackView(false);
  EXPECT_TRUE(w.PnlPic->isVisible());
  w.BtnClosePICPan->click();
  EXPECT_EQ(w.BtnClosePICPan->Tag, 0);
  EXPECT_FALSE(w.PnlPic->isVisible());
  w.SetPlaybackView(true);
  w.SetPlaybackView(false);
  EXPECT_FALSE(w.PnlPic->isVisible());
  EXPECT_TRUE(w.MnAVIToPIC->isEnabled());
  EXPECT_TRUE(w.MnCreateAVI->isEnabled());
}


// Closing the window while a split lets messages run ends the split at the
// next frame; nothing is touched after the close sequence.
TEST_F(PicturesTest, ClosingTheWindowDuringASplitEndsIt) {
  testavi::Recording r;
  r.handler = plat::mmioFOURCC('D', 'I', 'B', ' ');
  r.width = 64;
  r.height = 32;
  r.positions.clear();
  for (int p = 0; p < 40; ++p) r.positions.push_back(p);
  Record("4.avi", r);
  TFrmMain w;
  w.show();
  QTimer closer;
  closer.setInterval(0);
  QObject::connect(&closer, &QTimer::timeout, [&] {
    if (w.BitmapListBox->count() >= 3 && w.isVisible()) w.close();
  });
  closer.start();
  w.SplitAviToPictures(rec + "4.avi", true);
  closer.stop();
  EXPECT_FALSE(w.isVisible());
  EXPECT_FALSE(w.Splitting());
  // No line after the close; at most the frame being written when it came.
  EXPECT_EQ(w.BitmapListBox->count(), 3);
  EXPECT_FALSE(QFileInfo::exists(rec + "img/Frame05.BMP"));
  QFile ini(dir.filePath("defualt.ini"));
  ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
  EXPECT_TRUE(ini.readAll().contains("autoSaveToPath"));  // the close sequence ran
}

#include "split_test.moc"
