// Picture files of the picture panel: decoded frames written as BMP files
// that other programs open, BMP files read back, frames turned into images
// for the view.
#pragma once

#include <QImage>
#include <QString>

#include "platform/core/dib.h"

namespace quillo {

// Writes the packed DIB `dib` (header, colour table, rows) as a BMP file. The
// file is replaced as a whole: until the new one is complete, an existing
// file of that name stays as it was. False with `error` set on failure.
bool WriteBmpFile(const QString& path, const plat::BitmapInfoHeader* dib, QString& error);

// Reads a BMP file (by its content, whatever its name says). False when the
// file is not a BMP picture or is damaged.
bool LoadBitmapFile(const QString& path, QImage& out);

// The picture of a 24- or 32-bit packed DIB, top row first. Null for other depths.
QImage DibToImage(const plat::BitmapInfoHeader* dib);

}  // namespace quillo
