// The settings reader over any bytes: every key the program reads comes back
// as some text or its default, and an update in place keeps the other lines.
// The bytes are a file in the scratch folder (a memory file system when
// scripts/fuzz can have one), which the update writes back.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include <QString>

#include "platform/qt/ini_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const QString path = [] {
    const char* dir = std::getenv("QUILLO_FUZZ_SCRATCH");
    return QString::fromUtf8(dir && *dir ? dir : "/dev/shm") +
           QStringLiteral("/quillo-ini-fuzz-%1.ini").arg(getpid());
  }();
  {
    const QByteArray name = path.toUtf8();
    const int fd = open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0 || write(fd, data, size) != static_cast<ssize_t>(size)) std::abort();
    close(fd);
  }
  plat::IniFile ini(path);
  for (const char* key : {"PicPath", "PicName", "autoSaveToPath", "sound", "AutoRun"}) {
    const QString v = ini.ReadString(QStringLiteral("default"), QLatin1String(key), QStringLiteral("-"));
    (void)v;
    ini.ReadInteger(QStringLiteral("DEFAULT"), QLatin1String(key), 7);
    ini.ReadBool(QStringLiteral("default"), QLatin1String(key), true);
  }
  ini.WriteString(QStringLiteral("default"), QStringLiteral("PicName"), QStringLiteral("录像"));
  if (ini.ReadString(QStringLiteral("default"), QStringLiteral("picname"), QString()) !=
      QStringLiteral("录像"))
    std::abort();
  int value = 0;
  plat::ParseProfileInteger(QString::fromUtf8(reinterpret_cast<const char*>(data),
                                              static_cast<qsizetype>(std::min<size_t>(size, 64))),
                            value);
  return 0;
}
