// A small hint window beside the pointer, in the look of the desktop's
// tooltips, that never takes the focus or the pointer. Its text keeps the
// line breaks it was given (LF CR between lines); it shows them as lines.
// UI thread only.
#pragma once

#include <QLabel>

namespace quillo::cam {

class THintWindow : public QLabel {
  Q_OBJECT
 public:
  explicit THintWindow(QWidget* owner = nullptr);

  // Shows `text` just below and right of the screen point `at` (left of or
  // above it where the screen ends).
  void ActivateHint(const QPoint& at, const QString& text);
  // Hides the window and forgets its text.
  void ReleaseHint();

  const QString& HintText() const { return hintText_; }

 private:
  QString hintText_;
};

}  // namespace quillo::cam
