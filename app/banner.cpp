/*
 * Redraws a picture into a new pixmap sized in device pixels and paints the subtitle on top, while
 * all drawing positions stay in logical pixels.
 */
#include "banner.h"

#include <QColor>
#include <QFont>
#include <QPainter>
#include <QRect>

namespace quillo {

namespace {
// Where the skin picture leaves room for the subtitle: below the title, in
// the picture's pixels.
constexpr int kLeft = 74;
constexpr int kTop = 39;
constexpr int kPixelSize = 13;
}  // namespace

QString BannerSubtitle() { return QStringLiteral("全屏 · 区域 · 带声音录像，按 Esc 即停即存"); }

QPixmap BannerWithSubtitle(const QPixmap& strip, qreal ratio) {
  if (strip.isNull()) return strip;
  if (ratio < 1.0) ratio = 1.0;
  const QSize logical = strip.deviceIndependentSize().toSize();
  // A 400 x 60 strip at ratio 1.5 gets 600 x 90 real pixels. The ratio is set before the painter
  // opens, so the drawing below can go on using 400 x 60 coordinates.
  QPixmap out(logical * ratio);
  out.setDevicePixelRatio(ratio);
  QPainter painter(&out);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawPixmap(QRect(QPoint(0, 0), logical), strip);
  QFont font(QStringLiteral("WenQuanYi Micro Hei"));
  font.setPixelSize(kPixelSize);
  painter.setFont(font);
  painter.setPen(QColor(0xEA, 0xF4, 0xFF));
  painter.setRenderHint(QPainter::TextAntialiasing);
  painter.drawText(QRect(kLeft, kTop, logical.width() - kLeft, logical.height() - kTop),
                   Qt::AlignLeft | Qt::AlignTop, BannerSubtitle());
  return out;
}

}  // namespace quillo
