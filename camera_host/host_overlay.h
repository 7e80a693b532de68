// The host window's drawing on every frame of the screen camera, when the
// camera's overlay drawing is on: "Orbicam Demo" and the version, each with
// a black shadow, and the picture "Logo.bmp" from the program's folder, all
// centred horizontally on the frame's centre.
//
// Around the centre (cx, cy) = (width / 2, height / 2), halves truncated:
//   "Orbicam Demo": black at (x + 2, cy + 2), then lime at (x, cy);
//   "v" + version:  black at (x + 2, cy + 22), then red at (x, cy + 20);
//   the logo with its bottom edge on row cy,
// where x centres each item on cx and every y is the item's top. The texts
// have no background; the logo's own background (the colour of its
// bottom-left pixel) is left out, as transparent pictures have it.
//
// Thread contract: DrawHostOverlay runs on the capturing thread (the
// recording thread or the UI thread) and touches no window. LoadOverlayLogo
// may be called from any thread.
#pragma once

#include <QImage>
#include <QString>

class QPainter;

namespace quillo {

// The logo file beside the program, made ready to draw (its background
// transparent); a null image when the file is missing or unreadable.
QImage LoadOverlayLogo(const QString& fileName);
// The program's Logo.bmp, loaded once and kept (any thread).
const QImage& ProgramOverlayLogo();

void DrawHostOverlay(QPainter& canvas, int width, int height, const QString& version,
                     const QImage& logo);

}  // namespace quillo
