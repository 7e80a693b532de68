// Listing and ordering of the recordings of a folder.
#pragma once

#include <QString>
#include <QStringList>

namespace quillo {

// Every file (not folder) of `folder` whose name contains `extension` without
// regard to case, as folder + name in the order the system lists them; an
// empty or ".*" extension takes every file. Hidden files are included.
QStringList ListFolderFiles(const QString& folder, const QString& extension);

// The sort key of a recording name: the integer formed by the leading
// characters of the part before the first ".avi" (blanks, a sign, digits);
// 0 when it starts with no number. Saturates instead of overflowing.
long long RecordingNameKey(const QString& name);
// Negative, zero or positive as a sorts before, with or after b.
int CompareRecordingNames(const QString& a, const QString& b);
// Sorts names by their keys (stable, so equal keys keep their order).
void SortRecordingNames(QStringList& names);

// The highest plain number used as a name (".avi" removed) among `names`; 0 if none.
long long HighestRecordingNumber(const QStringList& names);

}  // namespace quillo
