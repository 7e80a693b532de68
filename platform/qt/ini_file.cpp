#include "ini_file.h"

#include <QFile>
#include <QSaveFile>
#include <QStringDecoder>

#include <limits>

namespace plat {
namespace {

// Decodes a line strictly; returns false for bytes that are not UTF-8.
bool DecodeLine(const QByteArray& bytes, QString& out) {
  QStringDecoder dec(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  out = dec.decode(bytes);
  return !dec.hasError();
}

bool IsBlank(QChar c) { return c.isSpace() || c.category() == QChar::Other_Control; }

QString TrimmedProfile(const QString& s) {
  int b = 0, e = s.size();
  while (b < e && IsBlank(s[b])) ++b;
  while (e > b && IsBlank(s[e - 1])) --e;
  return s.mid(b, e - b);
}

// "[name]" -> name; false if the line is no section header.
bool SectionName(const QByteArray& line, QString& name) {
  QString text;
  if (!DecodeLine(line, text)) return false;
  text = TrimmedProfile(text);
  if (!text.startsWith('[')) return false;
  const int close = text.indexOf(']');
  if (close < 0) return false;
  name = TrimmedProfile(text.mid(1, close - 1));
  return true;
}

// "key=value" -> key, value; false for comments, blanks and lines without '='.
bool KeyValue(const QByteArray& line, QString& key, QString& value) {
  QString text;
  if (!DecodeLine(line, text)) return false;
  const QString t = TrimmedProfile(text);
  if (t.isEmpty() || t.startsWith(';') || t.startsWith('[')) return false;
  const int eq = text.indexOf('=');
  if (eq < 0) return false;
  key = TrimmedProfile(text.left(eq));
  value = TrimmedProfile(text.mid(eq + 1));
  // A value in matching quotes is given without them, as the profile reader does.
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front())
    value = value.mid(1, value.size() - 2);
  return true;
}

bool SameName(const QString& a, const QString& b) {
  return a.compare(b, Qt::CaseInsensitive) == 0;
}

}  // namespace

bool ParseProfileInteger(const QString& text, int& value) {
  const QString t = text.trimmed();
  if (t.isEmpty()) return false;
  bool ok = false;
  qlonglong v = 0;
  if (t.startsWith('$')) {
    v = t.mid(1).toLongLong(&ok, 16);
  } else if (t.startsWith("0x", Qt::CaseInsensitive)) {
    v = t.mid(2).toLongLong(&ok, 16);
  } else {
    v = t.toLongLong(&ok, 10);
  }
  if (!ok || v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
    return false;
  value = static_cast<int>(v);
  return true;
}

IniFile::IniFile(QString fileName) : fileName_(std::move(fileName)) { Load(); }

void IniFile::Load() {
  lines_.clear();
  QFile f(fileName_);
  if (!f.exists()) return;
  unreadable_ = true;
  if (!f.open(QIODevice::ReadOnly)) {
    readError_ = f.errorString();
    return;
  }
  if (f.size() > kMaxFileSize) {
    readError_ = QStringLiteral("文件大于%1 MB").arg(kMaxFileSize / (1024 * 1024));
    return;
  }
  // Read in pieces: a buffer of the largest size for every small file would
  // cost far more than the file.
  QByteArray all;
  while (all.size() <= kMaxFileSize) {
    const QByteArray part = f.read(64 * 1024);
    if (part.isEmpty()) break;
    all += part;
  }
  if (all.size() > kMaxFileSize || f.error() != QFileDevice::NoError) {
    readError_ = all.size() > kMaxFileSize ? QStringLiteral("文件大于%1 MB").arg(kMaxFileSize / (1024 * 1024))
                                           : f.errorString();
    return;
  }
  unreadable_ = false;
  crlf_ = all.contains("\r\n");
  qsizetype start = 0;
  while (start < all.size()) {
    qsizetype end = all.indexOf('\n', start);
    if (end < 0) end = all.size();
    QByteArray line = all.mid(start, end - start);
    if (line.endsWith('\r')) line.chop(1);
    lines_.push_back(std::move(line));
    start = end + 1;
  }
  // A UTF-8 byte-order mark on the first line is not part of the text.
  if (!lines_.empty() && lines_[0].startsWith("\xEF\xBB\xBF")) lines_[0].remove(0, 3);
}

bool IniFile::Save() const {
  if (unreadable_) return false;
  QSaveFile f(fileName_);
  // A settings file that may be written in a folder that may not (a
  // read-only program folder) is rewritten in place.
  f.setDirectWriteFallback(true);
  if (!f.open(QIODevice::WriteOnly)) return false;
  const char* eol = crlf_ ? "\r\n" : "\n";
  for (const QByteArray& line : lines_) {
    f.write(line);
    f.write(eol);
  }
  return f.commit();
}

int IniFile::FindSection(const QString& section) const {
  QString name;
  for (size_t i = 0; i < lines_.size(); ++i)
    if (SectionName(lines_[i], name) && SameName(name, section)) return static_cast<int>(i);
  return -1;
}

int IniFile::SectionEnd(int header) const {
  QString name;
  size_t i = static_cast<size_t>(header) + 1;
  while (i < lines_.size() && !SectionName(lines_[i], name)) ++i;
  return static_cast<int>(i);
}

int IniFile::FindKey(int header, const QString& key) const {
  const int end = SectionEnd(header);
  QString k, v;
  for (int i = header + 1; i < end; ++i)
    if (KeyValue(lines_[static_cast<size_t>(i)], k, v) && SameName(k, key)) return i;
  return -1;
}

QString IniFile::ReadString(const QString& section, const QString& key, const QString& def) const {
  const int header = FindSection(section);
  if (header < 0) return def;
  const int line = FindKey(header, key);
  if (line < 0) return def;
  QString k, v;
  KeyValue(lines_[static_cast<size_t>(line)], k, v);
  return v;
}

int IniFile::ReadInteger(const QString& section, const QString& key, int def) const {
  int v = 0;
  return ParseProfileInteger(ReadString(section, key, QString()), v) ? v : def;
}

bool IniFile::ReadBool(const QString& section, const QString& key, bool def) const {
  return ReadInteger(section, key, def ? 1 : 0) != 0;
}

bool IniFile::WriteString(const QString& section, const QString& key, const QString& value) {
  // Line breaks in a value would split it into lines of their own.
  QString clean = value;
  clean.replace('\r', ' ').replace('\n', ' ');
  const QByteArray entry = (key + "=" + clean).toUtf8();
  int header = FindSection(section);
  if (header < 0) {
    if (!lines_.empty() && !lines_.back().trimmed().isEmpty()) lines_.push_back(QByteArray());
    lines_.push_back(("[" + section + "]").toUtf8());
    lines_.push_back(entry);
    return Save();
  }
  const int line = FindKey(header, key);
  if (line >= 0) {
    lines_[static_cast<size_t>(line)] = entry;
  } else {
    // After the section's last non-blank line, so blank separators stay between sections.
    int at = SectionEnd(header);
    while (at - 1 > header && lines_[static_cast<size_t>(at - 1)].trimmed().isEmpty()) --at;
    lines_.insert(lines_.begin() + at, entry);
  }
  return Save();
}

bool IniFile::WriteInteger(const QString& section, const QString& key, int value) {
  return WriteString(section, key, QString::number(value));
}

bool IniFile::WriteBool(const QString& section, const QString& key, bool value) {
  return WriteString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

}  // namespace plat
