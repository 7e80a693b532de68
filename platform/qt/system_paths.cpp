#include "system_paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryFile>

#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

namespace plat {
namespace {

QString WithSlash(QString s) {
  if (!s.endsWith('/')) s += '/';
  return s;
}

// A folder is safe when it is a real directory (not a link), owned by us and
// reachable by nobody else.
bool IsPrivateFolder(const QString& path) {
  struct stat st {};
  if (lstat(QFile::encodeName(path).constData(), &st) != 0) return false;
  return S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 077) == 0;
}

QString MakePrivateFolder(const QString& path) {
  const QByteArray p = QFile::encodeName(path);
  if (mkdir(p.constData(), 0700) != 0 && errno != EEXIST) return QString();
  return IsPrivateFolder(path) ? WithSlash(path) : QString();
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

QString PrivateTempFolder() {
  const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
  if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime) && IsPrivateFolder(runtime)) {
    const QString f = MakePrivateFolder(runtime + "/quillo");
    if (!f.isEmpty()) return f;
  }
  QString tmp = qEnvironmentVariable("TMPDIR");
  if (tmp.isEmpty() || !QDir::isAbsolutePath(tmp)) tmp = QStringLiteral("/tmp");
  return MakePrivateFolder(tmp + QStringLiteral("/quillo-%1").arg(geteuid()));
}

}  // namespace plat
