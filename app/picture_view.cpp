#include "app/picture_view.h"

#include <QPaintEvent>
#include <QPainter>

namespace quillo {

TPictureView::TPictureView(const QString& objectName, QWidget* parent) : QWidget(parent) {
  setObjectName(objectName);
}

void TPictureView::SetPicture(const QImage& picture) {
  const bool resized = picture.size() != picture_.size();
  picture_ = picture;
  if (resized) {
    setMinimumSize(picture_.size());
    updateGeometry();
  }
  update();
}

QSize TPictureView::sizeHint() const { return picture_.isNull() ? QSize(1, 1) : picture_.size(); }

void TPictureView::paintEvent(QPaintEvent* e) {
  if (picture_.isNull()) return;
  QPainter p(this);
  const QPoint origin((width() - picture_.width()) / 2, (height() - picture_.height()) / 2);
  // Only the part that shows: a large frame is converted for painting piecewise.
  const QRect target = e->rect() & QRect(origin, picture_.size());
  if (!target.isEmpty()) p.drawImage(target, picture_, target.translated(-origin));
}

}  // namespace quillo
