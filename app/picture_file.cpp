#include "app/picture_file.h"

#include <QFileInfo>
#include <QImageReader>
#include <QRandomGenerator>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace quillo {

namespace {
void Put16(char* p, uint16_t v) {
  p[0] = static_cast<char>(v & 0xFF);
  p[1] = static_cast<char>(v >> 8);
}
void Put32(char* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// A new file beside `path` under a name no other file has, made with the
// mode any new file gets (the umask applies, unlike a temporary file's 0600).
bool OpenSibling(const QString& path, QFile& f) {
  const QString base = QFileInfo(path).absolutePath() + QStringLiteral("/.quillo-");
  for (int attempt = 0; attempt < 100; ++attempt) {
    f.setFileName(base + QString::number(QRandomGenerator::global()->generate64(), 36) +
                  QStringLiteral(".bmp"));
    if (f.open(QIODevice::WriteOnly | QIODevice::NewOnly)) return true;
    if (!f.exists()) return false;  // not a name clash: the folder refuses
  }
  return false;
}

}  // namespace

bool WriteBmpFile(const QString& path, const plat::BitmapInfoHeader* dib, QString& error) {
  if (!dib || dib->biWidth <= 0 || dib->biHeight <= 0) {
    error = QStringLiteral("没有图片");
    return false;
  }
  const uint64_t colours = dib->biBitCount <= 8 ? (dib->biClrUsed ? dib->biClrUsed : 1u << dib->biBitCount) : 0;
  const uint64_t format = dib->biSize + 4 * colours;
  const uint64_t pixels = plat::DibRowSize(dib->biWidth, dib->biBitCount) * static_cast<uint64_t>(dib->biHeight);
  const uint64_t total = 14 + format + pixels;
  if (total > UINT32_MAX) {
    error = QStringLiteral("图片太大，无法存为BMP文件");
    return false;
  }
  // BITMAPFILEHEADER: "BM", file size, two reserved words, offset of the pixels.
  char head[14] = {'B', 'M'};
  Put32(head + 2, static_cast<uint32_t>(total));
  Put16(head + 6, 0);
  Put16(head + 8, 0);
  Put32(head + 10, static_cast<uint32_t>(14 + format));
  // The header as stored, with the pixel size filled in (a DIB may leave it 0).
  plat::BitmapInfoHeader h = *dib;
  h.biSizeImage = static_cast<uint32_t>(pixels);
  // Written under a fresh name beside the target, then renamed over it: no
  // reader ever sees half a picture. (No flush to the disk per picture: a
  // split writes hundreds of them and the system writes them out soon enough.)
  QFile f;
  if (!OpenSibling(path, f)) {
    error = f.errorString();
    return false;
  }
  const auto* block = reinterpret_cast<const char*>(dib);
  const qint64 rest = static_cast<qint64>(format + pixels - sizeof h);
  if (f.write(head, sizeof head) != sizeof head ||
      f.write(reinterpret_cast<const char*>(&h), sizeof h) != sizeof h ||
      f.write(block + sizeof h, rest) != rest || !f.flush()) {
    error = f.errorString();
    f.remove();
    return false;
  }
  f.close();
  if (std::rename(QFile::encodeName(f.fileName()).constData(), QFile::encodeName(path).constData()) != 0) {
    error = QString::fromLocal8Bit(std::strerror(errno));
    f.remove();
    return false;
  }
  return true;
}

bool LoadBitmapFile(const QString& path, QImage& out) {
  // The BMP reader only: a picture of another kind named .bmp is refused.
  QImageReader reader(path, "bmp");
  reader.setAutoDetectImageFormat(false);
  QImage img;
  if (!reader.read(&img) || img.isNull()) return false;
  out = img;
  return true;
}

QImage DibToImage(const plat::BitmapInfoHeader* dib) {
  if (!dib || (dib->biBitCount != 24 && dib->biBitCount != 32) || dib->biWidth <= 0 ||
      dib->biHeight <= 0)
    return QImage();
  const int w = dib->biWidth, h = dib->biHeight;
  QImage img(w, h, dib->biBitCount == 24 ? QImage::Format_BGR888 : QImage::Format_RGB32);
  if (img.isNull()) return img;
  const auto* bits = reinterpret_cast<const uint8_t*>(dib) + dib->biSize;
  const size_t row = plat::DibRowSize(w, dib->biBitCount);
  const size_t used = static_cast<size_t>(w) * (dib->biBitCount / 8);
  for (int y = 0; y < h; ++y) {
    uint8_t* dst = img.scanLine(y);
    std::memcpy(dst, bits + row * static_cast<size_t>(h - 1 - y), used);
    if (dib->biBitCount == 32)
      for (int x = 0; x < w; ++x) dst[4 * x + 3] = 0xFF;  // opaque, as RGB32 wants
  }
  return img;
}

}  // namespace quillo
