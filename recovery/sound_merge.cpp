#include "recovery/sound_merge.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <algorithm>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include "audio/wave_repair.h"
#include "platform/ffmpeg/avi_merge.h"
#include "platform/ffmpeg/avi_read.h"
#include "platform/ffmpeg/avifile.h"

namespace quillo {
namespace {

// The first stream of a file opened for reading; null when it has none.
plat::PAVISTREAM FirstStream(const QString& name) {
  plat::PAVISTREAM stream;
  plat::PAVIFILE file;
  if (plat::AVIFileOpen(file, QFile::encodeName(name).toStdString(), plat::OF_READ) != plat::AVIERR_OK)
    return stream;
  if (plat::AVIFileGetStream(file, stream, 0, 0) != plat::AVIERR_OK) stream.reset();
  plat::AVIFileRelease(file);
  return stream;
}

// Renames `from` to `to` only when no file has that name (link, then unlink:
// a file that appeared meanwhile is never replaced).
bool RenameNoReplace(const QString& from, const QString& to) {
  const QByteArray f = QFile::encodeName(from), t = QFile::encodeName(to);
  if (::link(f.constData(), t.constData()) != 0) return false;
  ::unlink(f.constData());
  return true;
}

// The process's file creation mask, read without changing it; 022 when it
// can't be read.
mode_t CreationMask() {
  QFile status(QStringLiteral("/proc/self/status"));
  if (status.open(QIODevice::ReadOnly))
    for (const QByteArray& line : status.readAll().split('\n'))
      if (line.startsWith("Umask:")) {
        bool ok = false;
        const uint mask = line.mid(6).trimmed().toUInt(&ok, 8);
        if (ok) return static_cast<mode_t>(mask);
      }
  return 022;
}

// Seconds of picture of a video stream: its positions at its rate.
double VideoSeconds(const plat::PAVISTREAM& video) {
  plat::AVISTREAMINFO info;
  if (!video || plat::AVIStreamInfo(video, info) != plat::AVIERR_OK || info.dwRate == 0) return 0;
  return double(info.dwLength) * info.dwScale / info.dwRate;
}

}  // namespace

QString FreeRecoveryName(const QString& target) {
  if (!QFileInfo::exists(target) && !QFileInfo(target).isSymLink()) return target;
  const QFileInfo t(target);
  const QString suffix = t.suffix().isEmpty() ? QString() : QLatin1Char('.') + t.suffix();
  const QString base = t.path() + QLatin1Char('/') + t.completeBaseName();
  for (int n = 2; n < 10000; ++n) {
    const QString name = base + QStringLiteral(" (%1)").arg(n) + suffix;
    if (!QFileInfo::exists(name) && !QFileInfo(name).isSymLink()) return name;
  }
  return QString();
}

QString MergeSoundRecording(const QString& video, const QString& sound, const QString& target,
                            double soundStartMs) {
  plat::AVIFileInit();
  QString result;
  {
    plat::PAVISTREAM streams[2] = {FirstStream(video), nullptr};
    // A kill stops the sound a moment before the picture (its last buffer
    // was not full yet): silence to the picture's end keeps both streams
    // ending together, so players interleave them. Lengthening the temporary
    // file is harmless to a later try, which finds it long enough. The sound
    // left out at its start (or the silence put before it) counts too.
    const double soundSeconds = std::max(0.0, VideoSeconds(streams[0]) + soundStartMs / 1000.0);
    audio::PadWaveWithSilence(QFile::encodeName(sound).toStdString(), soundSeconds);
    streams[1] = FirstStream(sound);
    if (streams[1] && soundStartMs != 0 &&
        plat::AVIStreamSetSaveStart(streams[1], soundStartMs) != plat::AVIERR_OK)
      plat::AVIStreamRelease(streams[1]);  // a sound that can't be aligned: no merge, both kept
    const QString folder = QFileInfo(target).absolutePath() + QLatin1Char('/');
    QTemporaryFile part(folder + QStringLiteral(".quillo-recover-XXXXXX.avi"));
    part.setAutoRemove(false);
    if (streams[0] && streams[1] && part.open()) {
      const QString name = part.fileName();
      part.close();
      const plat::HRESULT rc = plat::AVISaveV(QFile::encodeName(name).toStdString(), nullptr, nullptr,
                                              2, streams, nullptr);
      // The file was private while it was written; a recording gets the
      // modes of any file the program creates.
      ::chmod(QFile::encodeName(name).constData(), 0666 & ~CreationMask());
      for (int tries = 0; rc == plat::AVIERR_OK && result.isEmpty() && tries < 5; ++tries) {
        const QString free = FreeRecoveryName(target);
        if (free.isEmpty()) break;
        if (RenameNoReplace(name, free)) result = free;
      }
      if (result.isEmpty()) QFile::remove(name);
    }
    plat::AVIStreamRelease(streams[0]);
    plat::AVIStreamRelease(streams[1]);
  }
  plat::AVIFileExit();
  return result;
}

}  // namespace quillo
