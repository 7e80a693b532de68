// The program's built-in skin: button pictures, banners, the silent
// recorder's arrow cursor and the help pages, compiled into the program
// with the Qt resource system (resources.qrc).
//
// Resource paths (names keep the case shown; look-ups here ignore case):
//   :/bmp/<name>.bmp   whole 24-bit BMP files ("bmp" pictures)
//   :/jpg/<name>.jpg   JPEG files ("jpg" pictures)
//   :/cursor/arrow.png the standard arrow, 32x32 with alpha, hotspot (0, 0)
//   :/help/<page>.html help pages (index.html first) and their pictures
//
// The pictures (width x height in pixels), all drawn on the window colour
// #F5FAFE so they sit flat on every panel:
//   command column, 120x36: fs, areascreencut, replay, stoprec, BtnOtherFun,
//     BtnHelp, BtnAbout, BtnExit
//   tick boxes, 16x16: checked, notchecked
//   folder bar, 104x28: opendir, choosedir
//   dialogs, 84x30: confirm, cancel, close; newdir 112x30; default 104x30
//   tool window stop button: toolstop 140x44
//   area window settings panel: areaset 240x144; its four white boxes, for
//     the edits laid over them, are at (x, y, w, h): left (10, 58, 100, 24),
//     width (130, 58, 100, 24), top (10, 110, 100, 24), height (130, 110, 100, 24)
//   edge strips, to be stretched along the edge: skintop 256x15,
//     skinbottom 256x11, skinleft and skinright 6x256
//   jpg: topavert 1920x62 (banner; content in the left 560 pixels, so it may
//     be cut at any width), helpdoc 388x281 (the about window's picture, also
//     named "about"; the version number goes right of "版本" at (56, 122),
//     the home-page line is at (62, 208))
//
// Linking: the resource data sits in this static library. Every function
// below registers it first (InitResources), which also makes the linker keep
// it. Code that opens ":/..." paths itself (a QTextBrowser showing
// "qrc:/help/index.html") calls InitResources() once before that.
//
// Thread contract: the functions may be called from any thread; QPixmap
// targets belong to the UI thread only (use the QImage forms elsewhere).
#pragma once

#include <QImage>
#include <QPixmap>
#include <QPoint>
#include <QString>
#include <QStringList>

namespace quillo {

// Registers the compiled-in resources with Qt. Idempotent, thread-safe.
void InitResources();

// Loads the "bmp" picture `name` (case ignored; a ".bmp" suffix is allowed).
// A missing or undecodable picture leaves `target` unchanged and gives false.
bool LoadResourceBitmap(QPixmap& target, const QString& name);
bool LoadResourceBitmap(QImage& target, const QString& name);

// Loads the "jpg" picture `name` (case ignored; a ".jpg" suffix is allowed),
// decoded with libjpeg. Missing or undecodable: `target` unchanged, false.
bool LoadResourceJpeg(QPixmap& target, const QString& name);
bool LoadResourceJpeg(QImage& target, const QString& name);

// The standard arrow cursor (ARGB32, premultiplied) and its hotspot in
// picture pixels. A null image (and hotspot untouched) if it is missing.
QImage LoadArrowCursor(QPoint* hotspot = nullptr);

// The help page `name` ("index", "index.html", "Record"...; case ignored) as
// HTML text, UTF-8 decoded; empty when there is no such page. Pages link to
// each other and to their pictures by relative names: show them with
// QTextBrowser::setSource(QUrl(HelpPageUrl(name))) so links resolve.
QString LoadHelpPage(const QString& name);
QString HelpPageUrl(const QString& name);  // "qrc:/help/<page>.html" or empty

// The resource path (":/bmp/fs.bmp") of `name` of type "bmp", "jpg", "cursor"
// or "help", matched without regard to case; empty when there is none.
QString ResourcePath(const QString& type, const QString& name);

// Every name of a type, without folder or suffix, as stored.
QStringList ResourceNames(const QString& type);

}  // namespace quillo
