// An up-down control bound to an edit (its "associate"), as the host window's
// region and timer edits have them: a pair of small arrow buttons that step
// the number in the edit by one within [Min, Max] and write it back without
// a thousands separator. The edit's own change handling then runs as for
// typed text. A text that is not a number steps from the last position.
// UI thread only.
#pragma once

#include <QWidget>

class QLineEdit;
class QToolButton;

namespace quillo {

class TUpDown : public QWidget {
  Q_OBJECT
 public:
  TUpDown(const QString& objectName, QLineEdit* associate, int min, int max, int position,
          QWidget* parent);

  int Min() const { return min_; }
  int Max() const { return max_; }
  int Position() const { return position_; }
  void SetMin(int v);
  void SetMax(int v);
  // Clamped into [Min, Max]; the edit is not touched.
  void SetPosition(int v);
  // One step up or down, as the arrow buttons do.
  void Step(int delta);

  QToolButton* BtnUp = nullptr;
  QToolButton* BtnDown = nullptr;

 protected:
  void changeEvent(QEvent* e) override;

 private:
  QLineEdit* associate_;
  int min_;
  int max_;
  int position_;
};

// Installs the host's key filter on `edit`: only the digits 0 to 9 and
// backspace get through as typed characters; every other character is
// dropped. Keys that type nothing (arrows, Delete, Tab) keep working, as do
// the context menu's commands, and input methods are switched off for it.
void InstallDigitKeyFilter(QLineEdit* edit);

}  // namespace quillo
