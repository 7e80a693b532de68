/*
 * Steps the number in a line edit from two arrow buttons, and separately restricts what can be
 * typed into an edit to digits. Each arrow click goes through Step, which takes the edit's current
 * text as its starting point and falls back on the stored position when that text is no integer.
 * Step is also the only place that writes to the edit; the setters change just the stored range
 * and position.
 */
#include "camera_host/up_down.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace quillo {

namespace {

QToolButton* Arrow(const QString& name, Qt::ArrowType arrow, QWidget* parent) {
  auto* b = new QToolButton(parent);
  b->setObjectName(name);
  b->setArrowType(arrow);
  b->setAutoRepeat(true);
  b->setFixedSize(14, 9);
  // Clicking an arrow leaves the keyboard focus where it was, for instance in the edit.
  b->setFocusPolicy(Qt::NoFocus);
  return b;
}

class DigitKeyFilter : public QObject {
 public:
  using QObject::QObject;
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::KeyPress) return QObject::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab)
      return false;  // focus moves on, as in every dialog
    const QString text = key->text();
    if (text.isEmpty()) return false;  // a key that types nothing
    // Both keys can carry a control character as their text, so the empty-text test above does not
    // let them through.
    if (key->key() == Qt::Key_Backspace || key->key() == Qt::Key_Delete) return false;
    if (text.size() == 1 && text[0] >= u'0' && text[0] <= u'9') return false;
    return true;  // every other character is dropped
  }
};

}  // namespace

TUpDown::TUpDown(const QString& objectName, QLineEdit* associate, int min, int max, int position,
                 QWidget* parent)
    : QWidget(parent), associate_(associate), min_(min), max_(max), position_(position) {
  setObjectName(objectName);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  BtnUp = Arrow(objectName + "Up", Qt::UpArrow, this);
  BtnDown = Arrow(objectName + "Down", Qt::DownArrow, this);
  column->addWidget(BtnUp);
  column->addWidget(BtnDown);
  connect(BtnUp, &QToolButton::clicked, this, [this] { Step(1); });
  connect(BtnDown, &QToolButton::clicked, this, [this] { Step(-1); });
}

// A minimum above the maximum pulls the maximum up with it, since std::clamp needs min_ <= max_.
// With 0 to 10, SetMin(20) gives 20 to 20 and position 20.
void TUpDown::SetMin(int v) {
  min_ = v;
  if (max_ < min_) max_ = min_;
  position_ = std::clamp(position_, min_, max_);
}

void TUpDown::SetMax(int v) {
  max_ = v;
  if (min_ > max_) min_ = max_;
  position_ = std::clamp(position_, min_, max_);
}

void TUpDown::SetPosition(int v) { position_ = std::clamp(v, min_, max_); }

void TUpDown::Step(int delta) {
  if (!isEnabled()) return;
  if (associate_) {
    bool ok = false;
    const int typed = associate_->text().trimmed().toInt(&ok);
    // The typed number is clamped before the step: with a range of 1 to 100 and "250" typed, down
    // gives 99 and up gives 100.
    if (ok) position_ = std::clamp(typed, min_, max_);
  }
  position_ = std::clamp(position_ + delta, min_, max_);
  if (associate_) associate_->setText(QString::number(position_));
}

void TUpDown::changeEvent(QEvent* e) {
  QWidget::changeEvent(e);
  if (e->type() == QEvent::EnabledChange) {
    BtnUp->setEnabled(isEnabled());
    BtnDown->setEnabled(isEnabled());
  }
}

void InstallDigitKeyFilter(QLineEdit* edit) {
  // An input method can commit text without a key press that the filter would see.
  edit->setAttribute(Qt::WA_InputMethodEnabled, false);
  // The edit is the filter's parent and deletes it.
  edit->installEventFilter(new DigitKeyFilter(edit));
}

}  // namespace quillo
