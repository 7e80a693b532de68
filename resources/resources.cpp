/*
 * Turns a type and a name into the bytes of a compiled-in file and decodes them. ResourcePath
 * picks folder and suffix with TypeOf and looks the lower-cased name up in the tables of TableFor,
 * which are shared by all callers and built at the first look-up. The loaders pass the path to
 * ReadAll and the bytes to a decoder. A name that isn't there runs down the same chain as an empty
 * path, empty bytes and a refused decode, so the loaders don't test for it separately.
 */
#include "resources/resources.h"

#include <QDir>
#include <QFile>
#include <QHash>

#include <cstring>
#include <mutex>
#include <string>

#include "platform/core/bitmap.h"
#include "platform/jpeg/jpeg.h"

// Q_INIT_RESOURCE declares a function at the namespace where it is used, so
// it lives out here, at global scope.
static void RegisterCompiledResources() { Q_INIT_RESOURCE(resources); }

namespace quillo {
namespace {

struct TypeInfo {
  const char* folder;  // resource folder, ":/bmp"
  const char* suffix;  // file suffix, ".bmp"
};

// `info` is written only on a match; an unknown type leaves it as it was.
bool TypeOf(const QString& type, TypeInfo& info) {
  static const struct {
    const char* type;
    TypeInfo info;
  } kTypes[] = {
      {"bmp", {":/bmp", ".bmp"}},
      {"jpg", {":/jpg", ".jpg"}},
      {"cursor", {":/cursor", ".png"}},
      {"help", {":/help", ".html"}},
  };
  for (const auto& t : kTypes) {
    if (type.compare(QLatin1String(t.type), Qt::CaseInsensitive) == 0) {
      info = t.info;
      return true;
    }
  }
  return false;
}

// Lower-case name without suffix -> resource path, per resource folder.
// Built once, for every type together, by a thread-safe static: the
// compiled-in resources never change while the program runs.
using NameTable = QHash<QString, QString>;

// The reference stays valid after the call because both the tables and the empty fallback are
// statics.
const NameTable& TableFor(const TypeInfo& info) {
  static const QHash<QString, NameTable> tables = [] {
    // Registration has to come before the folders are listed: a folder listed too early would look
    // empty, and that empty table would stay until the program ends.
    InitResources();
    QHash<QString, NameTable> all;
    for (const char* type : {"bmp", "jpg", "cursor", "help"}) {
      TypeInfo t{};
      TypeOf(QLatin1String(type), t);
      const QString folder = QLatin1String(t.folder);
      const QString suffix = QLatin1String(t.suffix);
      NameTable table;
      for (const QString& file : QDir(folder).entryList(QDir::Files, QDir::Name)) {
        // Skips files of another kind in the folder, such as the pictures beside the help pages.
        if (!file.endsWith(suffix, Qt::CaseInsensitive)) continue;
        // "Index.html" in ":/help" gets the key "index" and the value ":/help/Index.html". Of two
        // names differing only in case, the later in the listing wins.
        table.insert(file.left(file.size() - suffix.size()).toLower(),
                     folder + QLatin1Char('/') + file);
      }
      all.insert(folder, table);
    }
    return all;
  }();
  static const NameTable kEmpty;
  const auto it = tables.constFind(QLatin1String(info.folder));
  return it == tables.constEnd() ? kEmpty : it.value();
}

QByteArray ReadAll(const QString& path) {
  QFile file(path);
  if (path.isEmpty() || !file.open(QIODevice::ReadOnly)) return {};
  return file.readAll();
}

// A whole BMP file: "BM" and a size field that fits the data.
bool DecodeBmp(const QByteArray& data, QImage& out) {
  // The length is tested first, so the two signature bytes exist when they are read; 54 is the
  // 14-byte file header plus the 40-byte info header.
  if (data.size() < 54 || data[0] != 'B' || data[1] != 'M') return false;
  QImage image;
  if (!image.loadFromData(data, "BMP") || image.isNull()) return false;
  out = image;
  return true;
}

bool DecodeJpegImage(const QByteArray& data, QImage& out) {
  if (data.isEmpty()) return false;
  plat::Bitmap bitmap;
  std::string error;
  // Any depth but 32 bits is refused, because the row copy below takes four bytes for each pixel.
  if (!plat::DecodeJpeg(reinterpret_cast<const uint8_t*>(data.constData()),
                        static_cast<size_t>(data.size()), false, bitmap, error) ||
      bitmap.Empty() || bitmap.Depth() != 32) {
    return false;
  }
  // B,G,R,0xFF bytes are a little-endian 0xFFRRGGBB: Qt's RGB32 layout.
  QImage image(bitmap.Width(), bitmap.Height(), QImage::Format_RGB32);
  if (image.isNull()) return false;
  const size_t rowBytes = static_cast<size_t>(bitmap.Width()) * 4;
  // Each row's address is asked of both pictures, so their row strides need not agree. A picture
  // 388 pixels wide copies 1552 bytes a row.
  for (int y = 0; y < bitmap.Height(); ++y) {
    std::memcpy(image.scanLine(y), bitmap.ScanLine(y), rowBytes);
  }
  out = image;
  return true;
}

}  // namespace

void InitResources() {
  // A thread that arrives during the first call waits in call_once until registration is done.
  static std::once_flag once;
  std::call_once(once, RegisterCompiledResources);
}

QString ResourcePath(const QString& type, const QString& name) {
  TypeInfo info{};
  if (!TypeOf(type, info)) return {};
  QString key = name.trimmed().toLower();
  const QString suffix = QLatin1String(info.suffix);
  // The name is already lower case, so a plain comparison with the suffix is enough: " FS.BMP "
  // becomes "fs.bmp", then "fs". A bare ".bmp" ends up empty and is turned away next.
  if (key.endsWith(suffix)) key.chop(suffix.size());
  if (key.isEmpty()) return {};
  return TableFor(info).value(key);
}

QStringList ResourceNames(const QString& type) {
  TypeInfo info{};
  if (!TypeOf(type, info)) return {};
  QStringList names;
  const QString suffix = QLatin1String(info.suffix);
  // Takes the names from the stored paths, since the keys have lost their case. A hash has no
  // useful order, hence the sort afterwards.
  for (const QString& path : TableFor(info)) {
    const QString file = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    names << file.left(file.size() - suffix.size());
  }
  names.sort(Qt::CaseInsensitive);
  return names;
}

bool LoadResourceBitmap(QImage& target, const QString& name) {
  return DecodeBmp(ReadAll(ResourcePath(QStringLiteral("bmp"), name)), target);
}

// Decodes through the QImage form and assigns `target` last, so a failure at either step leaves it
// alone.
bool LoadResourceBitmap(QPixmap& target, const QString& name) {
  QImage image;
  if (!LoadResourceBitmap(image, name)) return false;
  QPixmap pixmap = QPixmap::fromImage(image);
  if (pixmap.isNull()) return false;
  target = pixmap;
  return true;
}

bool LoadResourceJpeg(QImage& target, const QString& name) {
  return DecodeJpegImage(ReadAll(ResourcePath(QStringLiteral("jpg"), name)), target);
}

bool LoadResourceJpeg(QPixmap& target, const QString& name) {
  QImage image;
  if (!LoadResourceJpeg(image, name)) return false;
  QPixmap pixmap = QPixmap::fromImage(image);
  if (pixmap.isNull()) return false;
  target = pixmap;
  return true;
}

QImage LoadArrowCursor(QPoint* hotspot) {
  QImage image;
  const QByteArray data = ReadAll(ResourcePath(QStringLiteral("cursor"), QStringLiteral("arrow")));
  if (data.isEmpty() || !image.loadFromData(data, "PNG") || image.isNull()) return {};
  // The arrow's tip is its top-left pixel.
  if (hotspot) *hotspot = QPoint(0, 0);
  return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

QString HelpPageUrl(const QString& name) {
  const QString path = ResourcePath(QStringLiteral("help"), name);
  // ":/help/index.html" becomes "qrc:/help/index.html", the URL form of the same path.
  return path.isEmpty() ? QString() : QStringLiteral("qrc") + path;
}

QString LoadHelpPage(const QString& name) {
  const QByteArray data = ReadAll(ResourcePath(QStringLiteral("help"), name));
  return QString::fromUtf8(data);
}

}  // namespace quillo
