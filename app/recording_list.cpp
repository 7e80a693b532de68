/*
 * Lists a folder's files and orders recording names by the number they begin with.
 * RecordingNameKey supplies the number for CompareRecordingNames, which in turn drives
 * SortRecordingNames. HighestRecordingNumber is stricter and parses names by itself.
 */
#include "recording_list.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <limits>

namespace quillo {

QStringList ListFolderFiles(const QString& folder, const QString& extension) {
  QStringList out;
  const QString ext = extension.trimmed();
  const bool all = ext.isEmpty() || ext == QStringLiteral(".*");
  QDir dir(folder);
  const QFileInfoList entries =
      dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System, QDir::Unsorted);
  QString base = folder;
  if (!base.endsWith('/')) base += '/';
  for (const QFileInfo& fi : entries) {
    if (fi.isDir()) continue;
    const QString name = fi.fileName();
    // The half-written file of a save with sound (or of its recovery) is
    // never a recording of its own.
    if (name.startsWith(QStringLiteral(".quillo-save-")) || name.startsWith(QStringLiteral(".quillo-recover-")))
      continue;
    // A match anywhere in the name is enough, so ".avi" also takes "5.avi.bak".
    if (all || name.contains(ext, Qt::CaseInsensitive)) out << base + name;
  }
  return out;
}

// Expects a bare name: a path starting with '/' has key 0. " -12b.avi" gives -12, as reading stops
// at the first character that is no digit.
long long RecordingNameKey(const QString& name) {
  const int cut = name.indexOf(QStringLiteral(".avi"));
  const QString part = cut >= 0 ? name.left(cut) : name;
  int i = 0;
  while (i < part.size() && part[i] == ' ') ++i;
  bool negative = false;
  if (i < part.size() && (part[i] == '+' || part[i] == '-')) negative = part[i++] == '-';
  long long v = 0;
  constexpr long long kMax = std::numeric_limits<long long>::max() / 10 - 10;
  while (i < part.size() && part[i] >= '0' && part[i] <= '9') {
    // Below this limit another digit still fits in a long long; beyond it further digits are
    // skipped.
    if (v < kMax) v = v * 10 + (part[i].unicode() - '0');
    ++i;
  }
  return negative ? -v : v;
}

int CompareRecordingNames(const QString& a, const QString& b) {
  const long long ka = RecordingNameKey(a), kb = RecordingNameKey(b);
  // Compared rather than subtracted, since a difference might not fit in an int.
  return ka < kb ? -1 : (ka > kb ? 1 : 0);
}

void SortRecordingNames(QStringList& names) {
  std::stable_sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
    return CompareRecordingNames(a, b) < 0;
  });
}

// Takes full paths as well as names. "12 (2).avi" doesn't count here, although its sort key is 12;
// negative numbers and those too large for a long long are passed over too.
long long HighestRecordingNumber(const QStringList& names) {
  long long max = 0;
  for (const QString& n : names) {
    QString rest = QFileInfo(n).fileName();
    rest.remove(QStringLiteral(".avi"));
    bool ok = false;
    const long long v = rest.toLongLong(&ok, 10);
    // Only a whole decimal number counts (no blanks, no sign other than '-').
    if (ok && !rest.contains(' ') && !rest.startsWith('+') && v > max) max = v;
  }
  return max;
}

}  // namespace quillo
