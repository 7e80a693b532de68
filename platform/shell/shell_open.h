// Opening files, folders and web pages with the desktop's default program.
#pragma once

#include <QString>
#include <QUrl>
#include <functional>

namespace plat {

// Opens `pathOrUrl` with the desktop's default program for it and returns
// whether that program was started (not whether it succeeded later).
// An address starting with "http://" or "https://" (any letter case) opens as
// a web address; a "file://" address opens the local file it names;
// everything else is a local file or folder path, relative
// paths taken from the current folder. The path or address reaches the
// launcher as one argument and never passes through a command shell, so
// blanks, quotes and shell characters in it have no meaning there.
// UI thread only.
bool ShellOpen(const QString& pathOrUrl);

// What ShellOpen hands to the desktop: a web address or a local file URL.
// Replacing it (tests) sees each launch instead of starting a program; an
// empty opener restores the desktop's. Returns the previous one. UI thread.
using ShellOpener = std::function<bool(const QUrl&)>;
ShellOpener SetShellOpener(ShellOpener opener);

}  // namespace plat
