/*
 * Shows either an image or a shared DIB frame, centred in the widget. SetPicture and SetFrame each
 * drop the other source and pass the new size to Resize, so `size_` matches what is shown.
 * SetFrame checks depth and dimensions on entry, and Picture and paintEvent rely on that without
 * checking again.
 */
#include "app/picture_view.h"

#include <QPaintEvent>
#include <QPainter>
#include <cstring>

#include "app/picture_file.h"
#include "platform/core/dib.h"

namespace quillo {

namespace {
const plat::BitmapInfoHeader* Header(const std::shared_ptr<const plat::PackedDib>& dib) {
  return dib ? dib->Header() : nullptr;
}
}  // namespace

TPictureView::TPictureView(const QString& objectName, QWidget* parent) : QWidget(parent) {
  setObjectName(objectName);
}

// The minimum size makes a surrounding scroll box scroll instead of squeezing the view. The
// repaint is asked for even at an unchanged size, as the content may be new.
void TPictureView::Resize(QSize size) {
  if (size != size_) {
    size_ = size;
    setMinimumSize(size_);
    updateGeometry();
  }
  update();
}

void TPictureView::SetPicture(const QImage& picture) {
  frame_.reset();
  picture_ = picture;
  Resize(picture_.size());
}

void TPictureView::SetFrame(std::shared_ptr<const plat::PackedDib> dib) {
  const plat::BitmapInfoHeader* h = Header(dib);
  if (!h || (h->biBitCount != 24 && h->biBitCount != 32) || h->biWidth <= 0 || h->biHeight <= 0) {
    Clear();
    return;
  }
  picture_ = QImage();
  frame_ = std::move(dib);
  // `h` stays valid after the move, because `frame_` now holds the block it points into.
  Resize(QSize(h->biWidth, h->biHeight));
}

QImage TPictureView::Picture() const { return frame_ ? DibToImage(Header(frame_)) : picture_; }

QSize TPictureView::sizeHint() const { return size_.isEmpty() ? QSize(1, 1) : size_; }

void TPictureView::paintEvent(QPaintEvent* e) {
  if (size_.isEmpty()) return;
  QPainter p(this);
  // A 640 pixel wide picture in an 800 pixel wide view starts at x = 80.
  const QPoint origin((width() - size_.width()) / 2, (height() - size_.height()) / 2);
  const QRect target = e->rect() & QRect(origin, size_);
  if (target.isEmpty()) return;
  // The same rectangle in picture coordinates, clipped to the part that needs repainting.
  const QRect source = target.translated(-origin);
  if (!frame_) {
    p.drawImage(target, picture_, source);
    return;
  }
  // The rows that show, top row first, from the bottom-up DIB.
  const plat::BitmapInfoHeader* h = Header(frame_);
  const int bpp = h->biBitCount / 8;
  QImage part(source.size(), bpp == 3 ? QImage::Format_BGR888 : QImage::Format_RGB32);
  const uint8_t* bits = frame_->Bits();
  const size_t row = plat::DibRowSize(h->biWidth, h->biBitCount);
  for (int y = 0; y < source.height(); ++y) {
    // Row 0 of the block is the bottom of the picture: with a height of 480, picture row 100 is
    // stored row 379.
    const uint8_t* src = bits + row * static_cast<size_t>(h->biHeight - 1 - (source.top() + y)) +
                         static_cast<size_t>(source.left()) * bpp;
    uint8_t* dst = part.scanLine(y);
    std::memcpy(dst, src, static_cast<size_t>(source.width()) * bpp);
    if (bpp == 4)
      for (int x = 0; x < source.width(); ++x) dst[4 * x + 3] = 0xFF;
  }
  p.drawImage(target.topLeft(), part);
}

}  // namespace quillo
