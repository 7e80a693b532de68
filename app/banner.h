// The main window's banner strip: the skin's picture with its subtitle
// painted at the screen's pixel density, so the small letters stay sharp.
#pragma once

#include <QPixmap>
#include <QString>

namespace quillo {

// The subtitle under the program's name on the banner.
QString BannerSubtitle();

// `strip` (the skin picture, in device-independent pixels) with the subtitle
// drawn over it at `ratio` device pixels per pixel; the result carries that
// ratio, so a label shows it at the strip's size. UI thread only.
QPixmap BannerWithSubtitle(const QPixmap& strip, qreal ratio);

}  // namespace quillo
