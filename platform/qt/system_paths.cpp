#include "system_paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QRandomGenerator>
#include <QTemporaryFile>

#include <cerrno>

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

namespace plat {
namespace {

bool IsRamMagic(__fsword_t type) {
  return type == static_cast<__fsword_t>(TMPFS_MAGIC) || type == static_cast<__fsword_t>(RAMFS_MAGIC);
}

QString WithSlash(QString s) {
  if (!s.endsWith('/')) s += '/';
  return s;
}

// A folder is private when it is a real directory (not a link), owned by
// us, reachable by nobody else and not kept in memory. With `create` it is
// made when missing and a folder of ours with a wider mode is narrowed to
// 0700 (a file system that ignores modes then fails the check). The checks
// run on an opened descriptor, so a link swapped in meanwhile is refused.
QString PrivateFolderAt(const QString& path, bool create) {
  if (path.isEmpty() || !QDir::isAbsolutePath(path)) return QString();
  const QByteArray p = QFile::encodeName(QDir::cleanPath(path));
  if (create && ::mkdir(p.constData(), 0700) != 0 && errno != EEXIST) return QString();
  const int fd = ::open(p.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return QString();
  struct stat st {};
  bool ok = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid();
  if (ok && (st.st_mode & 077) != 0)
    ok = create && ::fchmod(fd, 0700) == 0 && ::fstat(fd, &st) == 0 && (st.st_mode & 077) == 0;
  struct statfs fs {};
  if (ok) ok = ::fstatfs(fd, &fs) == 0 && !IsRamMagic(fs.f_type);
  ::close(fd);
  return ok ? WithSlash(QDir::cleanPath(path)) : QString();
}

QString HiddenTempPath(const QString& recordingFolder) {
  if (recordingFolder.isEmpty() || !QDir::isAbsolutePath(recordingFolder)) return QString();
  return WithSlash(recordingFolder) + QStringLiteral(".quillo-temp");
}

QString CacheTempPath(bool create) {
  QString base = qEnvironmentVariable("XDG_CACHE_HOME");
  if (base.isEmpty() || !QDir::isAbsolutePath(base)) base = QDir::homePath() + "/.cache";
  if (create) QDir().mkpath(base);
  return base + QStringLiteral("/quillo");
}

}  // namespace

QString ProgramFolder() { return WithSlash(QCoreApplication::applicationDirPath()); }

namespace {
// The share/quillo folder beside an installed program's bin folder, or empty.
QString InstalledDataFolder() {
  const QDir bin(QCoreApplication::applicationDirPath());
  if (bin.dirName() != QLatin1String("bin")) return QString();
  const QString data = QDir::cleanPath(bin.absoluteFilePath(QStringLiteral("../share/quillo")));
  return QFileInfo(data).isDir() ? WithSlash(data) : QString();
}
}  // namespace

QString DataFolder() {
  const QString installed = InstalledDataFolder();
  return installed.isEmpty() ? ProgramFolder() : installed;
}

bool IsInstalledProgram() { return !InstalledDataFolder().isEmpty(); }

bool IsFolderWritable(const QString& folder) {
  QTemporaryFile probe(WithSlash(folder) + QStringLiteral(".quillo-write-test-XXXXXX"));
  return probe.open();
}

QString UserConfigFolder() {
  QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
  if (base.isEmpty() || !QDir::isAbsolutePath(base)) base = QDir::homePath() + "/.config";
  const QString dir = base + "/quillo";
  QDir().mkpath(dir);
  return WithSlash(dir);
}

QString UserVideosFolder() {
  QProcess p;
  p.start(QStringLiteral("xdg-user-dir"), {QStringLiteral("VIDEOS")});
  if (p.waitForFinished(2000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0) {
    const QString dir = QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
    // xdg-user-dir answers the home folder when no videos folder is set.
    if (!dir.isEmpty() && QDir::isAbsolutePath(dir) &&
        QDir(dir) != QDir(QDir::homePath()))
      return WithSlash(dir);
  }
  return WithSlash(QDir::homePath() + "/Videos");
}

bool IsRamFileSystem(const QString& path) {
  struct statfs fs {};
  if (::statfs(QFile::encodeName(path).constData(), &fs) != 0) return false;
  return IsRamMagic(fs.f_type);
}

QString PrivateTempFolder(const QString& recordingFolder) {
  const QString hidden = PrivateFolderAt(HiddenTempPath(recordingFolder), true);
  if (!hidden.isEmpty()) return hidden;
  return PrivateFolderAt(CacheTempPath(true), true);
}

QStringList ExistingTempFolders(const QString& recordingFolder) {
  QStringList out;
  for (const QString& f : {PrivateFolderAt(HiddenTempPath(recordingFolder), false),
                           PrivateFolderAt(CacheTempPath(false), false)})
    if (!f.isEmpty() && !out.contains(f)) out << f;
  return out;
}

QString ProcessTag() {
  static const QString tag = QStringLiteral("%1-%2").arg(::getpid()).arg(
      QRandomGenerator::system()->generate(), 8, 16, QLatin1Char('0'));
  return tag;
}

}  // namespace plat
