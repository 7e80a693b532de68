// The picture view of the picture panel: a picture at its own size, centred
// when the view is larger (inside a scroll box when it is smaller).
#pragma once

#include <QImage>
#include <QWidget>

namespace quillo {

class TPictureView : public QWidget {
  Q_OBJECT
 public:
  explicit TPictureView(const QString& objectName, QWidget* parent = nullptr);
  void SetPicture(const QImage& picture);
  void Clear() { SetPicture(QImage()); }
  const QImage& Picture() const { return picture_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* e) override;

 private:
  QImage picture_;
};

}  // namespace quillo
