#include "app/exclusive_file.h"

#include <QFile>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace quillo {
namespace {

// True when `path` names (without following a link) the file open on `fd`.
bool SameFile(int fd, const QByteArray& path) {
  struct stat a {}, b {};
  return ::fstat(fd, &a) == 0 && ::lstat(path.constData(), &b) == 0 && a.st_dev == b.st_dev &&
         a.st_ino == b.st_ino;
}

}  // namespace

ExclusiveFile::~ExclusiveFile() {
  if (fd_ < 0) return;
  // What a failed attempt left goes, but only if the name is still ours.
  const QByteArray name = QFile::encodeName(name_);
  if (!moved_ && SameFile(fd_, name)) ::unlink(name.constData());
  ::close(fd_);
}

bool ExclusiveFile::Create(const QString& folder, const QString& prefix, const QString& suffix) {
  QByteArray templ = QFile::encodeName(folder + '/' + prefix + QStringLiteral("XXXXXX") + suffix);
  // mkstemps opens with O_CREAT | O_EXCL: an existing name, a link among them, is refused.
  const int fd = ::mkostemps(templ.data(), static_cast<int>(QFile::encodeName(suffix).size()), O_CLOEXEC);
  if (fd < 0) {
    error_ = QString::fromLocal8Bit(std::strerror(errno));
    return false;
  }
  ::fchmod(fd, 0644);  // the mode of any recording, not mkstemp's 0600
  fd_ = fd;
  name_ = QFile::decodeName(templ);
  return true;
}

bool ExclusiveFile::CreateAt(const QString& path) {
  const QByteArray name = QFile::encodeName(path);
  const int fd = ::open(name.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) {
    error_ = QString::fromLocal8Bit(std::strerror(errno));
    return false;
  }
  fd_ = fd;
  name_ = path;
  return true;
}

QString ExclusiveFile::DescriptorPath() const {
  return fd_ < 0 ? QString() : QStringLiteral("/proc/self/fd/%1").arg(fd_);
}

bool ExclusiveFile::MoveTo(const QString& target) {
  const QByteArray name = QFile::encodeName(name_);
  if (fd_ < 0 || !SameFile(fd_, name)) {
    error_ = QStringLiteral("临时文件已被替换");
    return false;
  }
  if (std::rename(name.constData(), QFile::encodeName(target).constData()) != 0) {
    error_ = QString::fromLocal8Bit(std::strerror(errno));
    return false;
  }
  moved_ = true;
  return true;
}

}  // namespace quillo
