// A new file made exclusively in a folder others may write: the name is
// created with O_CREAT | O_EXCL (a link planted under it makes the creation
// fail, it is never followed) and the file is reached afterwards only through
// the descriptor, so replacing the name with a link later changes nothing
// that is written. UI thread or any one thread; not shared.
#pragma once

#include <QString>

namespace quillo {

class ExclusiveFile {
 public:
  ExclusiveFile() = default;
  ~ExclusiveFile();
  ExclusiveFile(const ExclusiveFile&) = delete;
  ExclusiveFile& operator=(const ExclusiveFile&) = delete;

  // Creates "<folder>/<prefix>XXXXXX<suffix>" with a fresh random part;
  // false with Error() set when no such file could be made.
  bool Create(const QString& folder, const QString& prefix, const QString& suffix);
  // Creates exactly `path`; false when anything (a link too) has that name.
  bool CreateAt(const QString& path);

  // The name it was created under.
  const QString& FileName() const { return name_; }
  // A path that opens this very file whatever its name holds now
  // (/proc/self/fd/N): what readers and writers are given.
  QString DescriptorPath() const;
  // Renames it to `target`; false when the name no longer holds this file
  // (it was replaced) or the rename fails. Afterwards nothing is removed.
  bool MoveTo(const QString& target);
  const QString& Error() const { return error_; }

 private:
  int fd_ = -1;
  QString name_;
  QString error_;
  bool moved_ = false;
};

}  // namespace quillo
