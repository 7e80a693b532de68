/*
 * Gives picture tests a main window environment whose file dialogs are answered from dialogAnswer,
 * each request being kept in dialogs. SetUp swaps in that presenter and TearDown puts the old one
 * back before the base fixture ends. WriteBars and BarError share one bar pattern, so a shift
 * written by the first can be checked by the second.
 */
#include "tests/app_pictures/pictures_fixture.h"

#include <QFile>

#include "tests/platform_ffmpeg/decode_util.h"

void PicturesTest::SetUp() {
  quillotest::MainWindowFixture::SetUp();
  // A fatal assertion in the base SetUp returns only from that function, so it has to be checked
  // for here.
  if (HasFatalFailure()) return;
  oldDialogs = quillo::SetFileDialogPresenter([this](const quillo::FileDialogRequest& r) {
    dialogs << r;
    return dialogAnswer;
  });
}

void PicturesTest::TearDown() {
  quillo::SetFileDialogPresenter(oldDialogs);
  quillotest::MainWindowFixture::TearDown();
}

void PicturesTest::Record(const QString& name, const testavi::Recording& r) {
  ASSERT_EQ(testavi::Record((rec + name).toStdString(), r), "");
}

QStringList PicturesTest::Lines(const quillo::TFrmMain& w) const {
  QStringList out;
  for (int i = 0; i < w.BitmapListBox->count(); ++i) out << w.BitmapListBox->item(i)->text();
  return out;
}

void PicturesTest::WriteBars(const QString& path, int width, int height, int shift) {
  QImage img(width, height, QImage::Format_RGB888);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const testpic::Rgb c = testpic::ColourAt(x, y, width, height, shift);
      img.setPixel(x, y, qRgb(c.r, c.g, c.b));
    }
  ASSERT_TRUE(img.save(path, "BMP"));
}

int PicturesTest::BarError(const QImage& picture, int shift) {
  const QImage rgb = picture.convertToFormat(QImage::Format_RGB888);
  testdec::Image img;
  img.width = rgb.width();
  img.height = rgb.height();
  for (int y = 0; y < img.height; ++y) {
    // Rows are fetched one by one because QImage pads each to a multiple of 4 bytes: at width 3, 9
    // bytes of pixels take 12.
    const uchar* row = rgb.constScanLine(y);
    for (int x = 0; x < img.width; ++x) {
      // RGB888 stores red first and the decoder image blue first, so pixel x = 2 is pushed as
      // bytes 8, 7, 6.
      img.bgr.push_back(row[3 * x + 2]);
      img.bgr.push_back(row[3 * x + 1]);
      img.bgr.push_back(row[3 * x]);
    }
  }
  return testdec::BarError(img, 4, shift);
}
