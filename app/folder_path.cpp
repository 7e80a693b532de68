/*
 * Brings folder texts into one form and makes folders on disk. Normalising trims the text, adds a
 * slash and shortens runs of slashes in two passes; the two drive functions work on text alone.
 * Only MakeFolder() touches the file system.
 */
#include "folder_path.h"

#include <filesystem>

#include <QStringList>

namespace quillo {
namespace {

// The first test takes the space and the controls below it, the category test adds 0x7F to 0x9F.
bool IsBlankOrControl(QChar c) { return c.unicode() <= 0x20 || c.category() == QChar::Other_Control; }

QString TrimBlanks(const QString& s) {
  int b = 0, e = s.size();
  while (b < e && IsBlankOrControl(s[b])) ++b;
  while (e > b && IsBlankOrControl(s[e - 1])) --e;
  return s.mid(b, e - b);
}

// Replaces every non-overlapping occurrence of `what`, scanning once from the
// left; replaced text is not scanned again.
QString ReplaceOnce(const QString& s, const QString& what, const QString& with) {
  QString out;
  out.reserve(s.size());
  int i = 0;
  while (i < s.size()) {
    // `what` must not be empty, or `i` would stop advancing. Near the end mid() returns a shorter
    // piece, which cannot match, so the rest is copied.
    if (s.mid(i, what.size()) == what) {
      out += with;
      i += what.size();
    } else {
      out += s[i++];
    }
  }
  return out;
}

}  // namespace

QString NormalizeFolderPath(const QString& path) {
  QString s = TrimBlanks(path) + '/';
  // Triples go before pairs: "/a///b/" becomes "/a/b/" here, while pairs first would leave
  // "/a//b/". Four slashes become two here and one in the next pass.
  s = ReplaceOnce(s, QStringLiteral("///"), QStringLiteral("/"));
  s = ReplaceOnce(s, QStringLiteral("//"), QStringLiteral("/"));
  return s;
}

QString ExtractDrive(const QString& path) {
  return path.startsWith('/') ? QStringLiteral("/") : QString();
}

bool DriveExists(const QString& drive) {
  QString d = drive.trimmed();
  if (d.isEmpty()) return false;
  if (!d.endsWith('/')) d += '/';
  static const QStringList roots{QStringLiteral("/")};
  for (const QString& root : roots)
    if (d.compare(root, Qt::CaseInsensitive) == 0) return true;
  return false;
}

bool MakeFolder(const QString& path, QString* why) {
  std::error_code ec;
  const std::filesystem::path p(path.toStdString());
  if (std::filesystem::is_directory(p, ec)) return true;
  std::filesystem::create_directories(p, ec);
  // Success is judged by looking at the path again. If there is no error and still no directory,
  // the fixed text below is the reason.
  if (!ec && std::filesystem::is_directory(p, ec)) return true;
  if (why) *why = ec ? QString::fromLocal8Bit(ec.message()) : QStringLiteral("已有同名的文件");
  return false;
}

}  // namespace quillo
