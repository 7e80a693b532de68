// Folders the program uses on this system. Folder results end in '/'.
#pragma once

#include <QString>
#include <QStringList>

namespace plat {

// The folder of the running executable.
QString ProgramFolder();
// Where the program's own files lie (help/, Logo.bmp): <prefix>/share/quillo/
// for an installed program, else the program's folder.
QString DataFolder();
// True for an installed program: its executable lies in a folder named "bin"
// with "../share/quillo/" beside it. Such a program never writes beside
// itself (settings and recordings go to the user's folders), even where it
// could, as root can.
bool IsInstalledProgram();
// True when a file can be created in `folder` (tried for real, then removed).
bool IsFolderWritable(const QString& folder);
// $XDG_CONFIG_HOME/quillo/ (default ~/.config/quillo/), created on demand.
QString UserConfigFolder();
// The user's videos folder (xdg-user-dir VIDEOS, else ~/Videos/).
QString UserVideosFolder();
// True when `path` lies on a file system kept in memory (tmpfs, ramfs), which
// a logout or a power cut empties and whose size is taken from the RAM.
bool IsRamFileSystem(const QString& path);

// The private folder for the temporary files of a recording into
// `recordingFolder`: the hidden ".quillo-temp" inside it (on the disk the
// user chose, so a merge has room there), or $XDG_CACHE_HOME/quillo (default
// ~/.cache/quillo) where the recordings folder cannot hold a private folder.
// Private means a real directory (no link), owned by the user, mode 0700, on
// no RAM file system; it is created when missing and checked at every call.
// Empty when no safe folder can be had.
QString PrivateTempFolder(const QString& recordingFolder);

// The folders where temporary files of recordings into `recordingFolder` may
// lie, for the start-up recovery: those of the two above that exist and are
// private today (nothing is created).
QStringList ExistingTempFolders(const QString& recordingFolder);

// A text unique to this process among the running copies of the program (its
// process id and a random part), for names of temporary files.
QString ProcessTag();

}  // namespace plat
