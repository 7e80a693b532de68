/*
 * Paints a caption, a version line and an optional logo onto a frame, all centred across its
 * width. DrawHostOverlay works from the frame's middle row: the logo ends there and the text
 * starts there. ProgramOverlayLogo keeps one logo for the whole run, with its background made
 * transparent by LoadOverlayLogo.
 */
#include "camera_host/host_overlay.h"

#include <QFontMetrics>
#include <QPainter>

#include "platform/qt/system_paths.h"

namespace quillo {

namespace {

// The frame canvas's font: 8 points at 96 dots per inch.
QFont OverlayFont() {
  QFont f(QStringLiteral("DejaVu Sans"));
  // 8 * 96 / 72 = 10.67, rounded to 11.
  f.setPixelSize(11);
  return f;
}

void ShadowedText(QPainter& canvas, int cx, int top, int shadowDy, const QString& text,
                  const QColor& color) {
  const QFontMetrics fm(canvas.font());
  const int x = cx - fm.horizontalAdvance(text) / 2;
  // drawText takes the baseline; the item's top is what the layout fixes.
  canvas.setPen(Qt::black);
  // The shadow goes first so that the coloured text covers it.
  canvas.drawText(x + 2, top + shadowDy + fm.ascent(), text);
  canvas.setPen(color);
  canvas.drawText(x, top + fm.ascent(), text);
}

}  // namespace

QImage LoadOverlayLogo(const QString& fileName) {
  QImage picture;
  if (!picture.load(fileName, "BMP")) return QImage();
  QImage logo = picture.convertToFormat(QImage::Format_ARGB32);
  // The bottom-left pixel gives the transparent colour. It is read before the loop, which clears
  // that very pixel; forcing alpha on limits the comparison to red, green and blue.
  const QRgb key = logo.pixel(0, logo.height() - 1) | 0xFF000000u;
  for (int y = 0; y < logo.height(); ++y) {
    auto* row = reinterpret_cast<QRgb*>(logo.scanLine(y));
    for (int x = 0; x < logo.width(); ++x)
      if ((row[x] | 0xFF000000u) == key) row[x] = 0;
  }
  return logo;
}

const QImage& ProgramOverlayLogo() {
  static const QImage logo = LoadOverlayLogo(plat::DataFolder() + QStringLiteral("Logo.bmp"));
  return logo;
}

void DrawHostOverlay(QPainter& canvas, int width, int height, const QString& version,
                     const QImage& logo) {
  const int cx = width / 2;
  const int cy = height / 2;
  canvas.save();
  canvas.setFont(OverlayFont());
  canvas.setBackgroundMode(Qt::TransparentMode);
  ShadowedText(canvas, cx, cy, 2, QStringLiteral("Orbicam Demo"), QColor(0, 255, 0));
  // The version's shadow sits 2 pixels lower than the text as well.
  ShadowedText(canvas, cx, cy + 20, 2, QStringLiteral("v") + version, QColor(255, 0, 0));
  // In a 320 by 240 frame, a 64 by 48 logo lands at (128, 72).
  if (!logo.isNull()) canvas.drawImage(cx - logo.width() / 2, cy - logo.height(), logo);
  canvas.restore();
}

}  // namespace quillo
