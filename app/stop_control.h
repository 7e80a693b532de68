// The visible stop control of desktops without global hotkeys: a small
// always-on-top window with one button that stops the recording with a
// click. It shows itself while `recording` says a recording runs and hides
// when it ends (looked at four times a second). A note under the button
// says how else the recording stops (the desktop's stop key) or why that
// way is missing. A second note says what the capture has to tell the user
// while it runs (an area that leaves the shared monitor, a scaled monitor),
// read from the capture's notice board at the same pace.
//
// Thread contract: UI thread only; the widget is owned by its Qt parent.
#pragma once

#include <QTimer>
#include <QWidget>
#include <functional>

class QLabel;
class QPushButton;

namespace quillo {

class TStopControl : public QWidget {
  Q_OBJECT
 public:
  TStopControl(std::function<bool()> recording, std::function<void()> stop,
               QWidget* parent = nullptr);
  // An empty text hides the note; `detail` shows as its tool tip.
  void SetNote(const QString& text, const QString& detail = QString());
  QPushButton* BtnStop = nullptr;
  QLabel* LblNote = nullptr;
  QLabel* LblNotice = nullptr;

 private:
  void Follow();
  void ShowNotice(const QString& text);
  void Place();
  std::function<bool()> recording_;
  std::function<void()> stop_;
  QTimer poll_;
};

}  // namespace quillo
