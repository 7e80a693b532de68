/*
 * Turns a list of picture files into an AVI with one compressed frame for each picture.
 * ComposePicturesToAvi decodes the first picture, settles a frame size the compressor takes, lets
 * WriteVideo fill a temporary file, counts its frames with ReadsBack and then moves it onto the
 * target. That order matters: the target is touched by the last step alone, so a failure before it
 * leaves the old file in place. Errors travel back as text in the result, and `ok` is set once the
 * move has succeeded.
 */
#include "app/picture_compose.h"

#include "app/exclusive_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/ffmpeg/avi_read.h"
#include "platform/ffmpeg/avifile.h"
#include "platform/ffmpeg/vfw.h"

namespace quillo {

namespace {

// Gives the pixels as stored, without applying an orientation tag, so width and height are those
// of the raw picture. A file that can't be decoded yields a null image, which both callers test
// for.
QImage ReadPicture(const QString& path) {
  QImageReader reader(path);
  reader.setAutoTransform(false);
  return reader.read();
}

// The first size at or below `want` that the compressor takes for 24-bit frames.
QSize AcceptedSize(uint32_t handler, QSize want) {
  plat::HIC hic = plat::ICOpen(plat::ICTYPE_VIDEO, handler, plat::ICMODE_QUERY);
  if (!hic) return {};
  // Both sides are rounded down to a multiple of the same step, smallest step first, so as little
  // as possible is lost. 1366×766 is asked as it is for steps 1 and 2, then as 1364×764 for step
  // 4.
  for (int step : {1, 2, 4, 8, 16}) {
    const int w = want.width() - want.width() % step;
    const int h = want.height() - want.height() % step;
    // A side shorter than the step rounds to 0: a picture 3 pixels wide has no candidate from step
    // 4 on.
    if (w <= 0 || h <= 0) continue;
    plat::BitmapInfoHeader in;
    in.biWidth = w;
    in.biHeight = h;
    in.biBitCount = 24;
    in.biSizeImage = static_cast<uint32_t>(plat::DibRowSize(w, 24) * static_cast<uint64_t>(h));
    if (plat::ICCompressQuery(hic, &in, nullptr) == plat::ICERR_OK) return {w, h};
  }
  // A default QSize is -1×-1, which the caller's isValid() test recognises as a refusal.
  return {};
}

// Scaling ignores the aspect ratio because the picture has to fill the whole frame. BGR888 has the
// byte order of a 24-bit DIB, so rows can be copied as they are; they go one by one, and just the
// width × 3 pixel bytes, leaving row padding alone.
void FillDib(plat::PackedDib& dib, const QImage& picture) {
  QImage img = picture.size() == QSize(dib.Width(), dib.Height())
                   ? picture
                   : picture.scaled(dib.Width(), dib.Height(), Qt::IgnoreAspectRatio,
                                    Qt::SmoothTransformation);
  img = img.convertToFormat(QImage::Format_BGR888);
  const size_t used = static_cast<size_t>(dib.Width()) * 3;
  for (int y = 0; y < dib.Height(); ++y) std::memcpy(dib.TopRow(y), img.constScanLine(y), used);
}

// The cast to unsigned keeps a negative code at eight digits: -1 becomes 0xffffffff.
QString Code(plat::HRESULT rc) {
  return QStringLiteral("0x%1").arg(static_cast<uint32_t>(rc), 8, 16, QLatin1Char('0'));
}

// Writes the frames into `path`; the file is finished when the handles go.
bool WriteVideo(const QStringList& pictures, const QString& path, int rate, uint32_t handler,
                const QImage& first, QSize size, QString& error) {
  using namespace plat;
  auto dib = PackedDib::Create(size.width(), size.height(), 24);
  if (!dib) {
    error = QStringLiteral("内存不足");
    return false;
  }
  // Declared from file to compressed stream, so they are destroyed in the reverse order, each
  // stream before the file it belongs to.
  PAVIFILE file;
  PAVISTREAM stream, compressed;
  HRESULT rc = AVIFileOpen(file, QFile::encodeName(path).toStdString(), OF_WRITE | OF_CREATE);
  if (rc != AVIERR_OK) {
    error = QStringLiteral("无法创建文件 (%1)").arg(Code(rc));
    return false;
  }
  AVISTREAMINFO info;
  info.fccType = streamtypeVIDEO;
  // Frames per second are dwRate / dwScale. With a scale of 1 and a rate of 5, frame i is shown at
  // i / 5 seconds.
  info.dwScale = 1;
  info.dwRate = static_cast<uint32_t>(rate);
  info.dwSuggestedBufferSize = dib->Header()->biSizeImage;
  info.rcFrame = {0, 0, size.width(), size.height()};
  if ((rc = AVIFileCreateStream(file, stream, info)) != AVIERR_OK) {
    error = QStringLiteral("无法创建视频流 (%1)").arg(Code(rc));
    return false;
  }
  AVICOMPRESSOPTIONS options;
  options.fccType = streamtypeVIDEO;
  options.fccHandler = handler;
  options.dwKeyFrameEvery = 5;
  options.dwQuality = 6550;
  // The keyframe flag is what makes dwKeyFrameEvery count.
  options.dwFlags = AVICOMPRESSF_KEYFRAMES | AVICOMPRESSF_VALID;
  if ((rc = AVIMakeCompressedStream(compressed, stream, &options)) != AVIERR_OK) {
    error = QStringLiteral("找不到压缩程序 (%1)").arg(Code(rc));
    return false;
  }
  // The compressed stream has to know the format of the incoming frames before the first write.
  if ((rc = AVIStreamSetFormat(compressed, 0, dib->Data(), static_cast<int32_t>(dib->FormatSize()))) !=
      AVIERR_OK) {
    error = QString::fromStdString(AVIStreamErrorText(compressed));
    return false;
  }
  // One DIB is refilled for each picture and one picture is decoded at a time, so memory doesn't
  // grow with the list. Frame 0 reuses the image that decided the frame size. A single unreadable
  // picture ends the whole video, since leaving it out would shift the later frames.
  for (int i = 0; i < pictures.size(); ++i) {
    const QImage img = i == 0 ? first : ReadPicture(pictures[i]);
    if (img.isNull()) {
      error = QStringLiteral("无法读取图片：%1").arg(pictures[i]);
      return false;
    }
    FillDib(*dib, img);
    rc = AVIStreamWrite(compressed, i, 1, dib->Bits(), static_cast<int32_t>(dib->Header()->biSizeImage),
                        0);
    if (rc != AVIERR_OK) {
      error = QString::fromStdString(AVIStreamErrorText(compressed));
      return false;
    }
  }
  return true;
}

// The finished file has every frame: read back through the AVI service.
bool ReadsBack(const QString& path, int frames) {
  return plat::AviDecodeAllFrames(QFile::encodeName(path).toStdString()).frames == frames;
}

}  // namespace

ComposeResult ComposePicturesToAvi(const QStringList& pictures, const QString& target, int rate,
                                   uint32_t handler) {
  ComposeResult r;
  if (pictures.isEmpty() || rate <= 0) {
    r.error = QStringLiteral("没有图片");
    return r;
  }
  const QImage first = ReadPicture(pictures[0]);
  if (first.isNull()) {
    r.error = QStringLiteral("无法读取图片：%1").arg(pictures[0]);
    return r;
  }
  // Stored before anything is written, so a failed result may carry a frame size too; `ok` alone
  // tells success.
  r.frameSize = AcceptedSize(handler, first.size());
  if (!r.frameSize.isValid()) {
    r.error = QStringLiteral("压缩程序不支持%1×%2的图片").arg(first.width()).arg(first.height());
    return r;
  }
  // A fresh name beside the target, so the target is replaced in one step.
  // Made exclusively and written through its descriptor: in a folder others
  // can write, a link planted under the name can't redirect what is written.
  ExclusiveFile part;
  if (!part.Create(QFileInfo(target).absolutePath(), QStringLiteral(".quillo-"), QStringLiteral(".avi"))) {
    r.error = QStringLiteral("无法写入文件夹：%1（%2）").arg(QFileInfo(target).absolutePath(), part.Error());
    return r;
  }
  const QString written = part.DescriptorPath();
  if (!WriteVideo(pictures, written, rate, handler, first, r.frameSize, r.error)) return r;
  // WriteVideo's handles are gone once it has returned, so the file being counted here is already
  // finished.
  if (!ReadsBack(written, static_cast<int>(pictures.size()))) {
    r.error = QStringLiteral("视频文件写入不完整");
    return r;
  }
  if (!part.MoveTo(target)) {
    r.error = QStringLiteral("无法保存为%1（%2）").arg(target, part.Error());
    return r;
  }
  r.ok = true;
  r.frames = static_cast<int>(pictures.size());
  return r;
}

}  // namespace quillo
