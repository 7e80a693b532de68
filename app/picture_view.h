// The picture view of the picture panel: a picture at its own size, centred
// when the view is larger (inside a scroll box when it is smaller). It shows
// a picture read from a file, or a decoded frame as a packed DIB that it
// shares with whoever else holds it (the frame is never copied whole: only
// the rows that show are converted for painting).
#pragma once

#include <QImage>
#include <QWidget>
#include <memory>

#include "platform/core/dib.h"

namespace quillo {

class TPictureView : public QWidget {
  Q_OBJECT
 public:
  explicit TPictureView(const QString& objectName, QWidget* parent = nullptr);
  void SetPicture(const QImage& picture);
  // A 24- or 32-bit packed DIB (header, rows bottom-up).
  void SetFrame(std::shared_ptr<const plat::PackedDib> dib);
  void Clear() { SetPicture(QImage()); }
  // What the view shows (a frame as an image of its own); null when empty.
  QImage Picture() const;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* e) override;

 private:
  void Resize(QSize size);
  QImage picture_;
  std::shared_ptr<const plat::PackedDib> frame_;
  QSize size_;
};

}  // namespace quillo
