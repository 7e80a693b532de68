// Settings file with the semantics of the Windows profile-file functions:
// sections and keys are matched without regard to case (ASCII), the first
// matching section and key win, a written key is updated in place (or added at
// the end of its section, or a new section at the end of the file), and every
// other line, comment and blank line is kept as it was. Every write goes to the
// disk at once. Text is UTF-8; a line that is not valid UTF-8 can't be matched
// and is kept byte for byte.
//
// Thread contract: one object is used by one thread at a time.
#pragma once

#include <QByteArray>
#include <QString>
#include <vector>

namespace plat {

class IniFile {
 public:
  explicit IniFile(QString fileName);

  const QString& FileName() const { return fileName_; }

  QString ReadString(const QString& section, const QString& key, const QString& def) const;
  // Decimal (optionally signed) or hexadecimal ("0x1F", "$1F") 32-bit integer;
  // anything else, or a value out of range, gives `def`.
  int ReadInteger(const QString& section, const QString& key, int def) const;
  // Read as an integer: non-zero is true.
  bool ReadBool(const QString& section, const QString& key, bool def) const;

  // Return false when the file can't be written; the in-memory copy is updated
  // anyway. A file that exists but could not be read (too large, no access) is
  // never overwritten, so what it holds is not lost.
  bool WriteString(const QString& section, const QString& key, const QString& value);
  bool WriteInteger(const QString& section, const QString& key, int value);
  bool WriteBool(const QString& section, const QString& key, bool value);

  // Files larger than this are treated as unreadable (defaults everywhere).
  static constexpr qint64 kMaxFileSize = 4 * 1024 * 1024;

  // The file exists but what it holds could not be had; it is then never
  // written, and ReadError() says why (for the user).
  bool Unreadable() const { return unreadable_; }
  const QString& ReadError() const { return readError_; }

 private:
  void Load();
  bool Save() const;
  // Index of the section header line, or -1.
  int FindSection(const QString& section) const;
  // Index of the key's line inside the section starting after `header`, or -1.
  int FindKey(int header, const QString& key) const;
  int SectionEnd(int header) const;

  QString fileName_;
  std::vector<QByteArray> lines_;  // without line ends
  bool crlf_ = false;
  bool unreadable_ = false;  // the file exists but its text could not be had
  QString readError_;
};

// Parses an integer the way the profile reader does; false when not a number.
bool ParseProfileInteger(const QString& text, int& value);

}  // namespace plat
