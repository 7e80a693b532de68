// The folder path rule every recording folder passes through, and the check
// that a path's root exists. Folder texts always end in one '/'.
#pragma once

#include <QString>

namespace quillo {

// Trim blanks and control characters, append one '/', then collapse every run
// of three slashes into one and afterwards every pair into one, each in a
// single left-to-right pass. "" -> "/", "/rec" -> "/rec/", "/a//b" -> "/a/b/".
QString NormalizeFolderPath(const QString& path);

// The root part of a path: "/" for an absolute path, "" otherwise.
QString ExtractDrive(const QString& path);

// True when the trimmed drive text, followed by '/' unless it ends in one,
// is one of the system's roots ("/"). An empty drive never matches.
bool DriveExists(const QString& drive);

// Makes the folder with all missing parents (nothing to do when it is a
// folder already). False with `why` set to the system's reason when it can't.
bool MakeFolder(const QString& path, QString* why = nullptr);

}  // namespace quillo
