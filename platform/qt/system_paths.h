// Folders the program uses on this system. Folder results end in '/'.
#pragma once

#include <QString>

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
// A private folder for temporary files: mode 0700, owned by the user, checked
// before use; inside $XDG_RUNTIME_DIR or else the system's temporary folder.
// Empty when no safe folder can be had.
QString PrivateTempFolder();

}  // namespace plat
