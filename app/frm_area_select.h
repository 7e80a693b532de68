// The area window of area recording: a see-through, stay-on-top window whose
// outer rectangle (frameGeometry(): window manager frame included) is the
// rectangle to record. That rectangle is spoken of in X pixels (the edits, the
// recording); Qt places the window in its logical pixels, which differ by the
// device pixel ratio on a high-DPI desktop, so every value is converted. Only its frame and the settings panel are drawn; the
// rest of its client area is cut out of the window's shape, so the screen
// below shows through and takes the mouse. UI thread only; the recorder's
// thread reads frameGeometry() through a synchronised call.
#pragma once

#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <QWidget>
#include <functional>

#include "resources/skin.h"

namespace quillo {

class TFrmAreaSelect : public QWidget {
  Q_OBJECT
 public:
  // `owner` is the main window; the area window is a top-level window of its own.
  explicit TFrmAreaSelect(QWidget* owner = nullptr);

  // Confirm: the window is already hidden when this runs (starts the recording).
  std::function<void()> OnConfirm;
  // Any close (close box, BtnClose): the window is already hidden when this runs.
  std::function<void()> OnClosed;

  QWidget* PnlMain = nullptr;
  QWidget* PnlTop = nullptr;
  QWidget* PnlBottom = nullptr;
  QWidget* ImgLeft = nullptr;
  QWidget* ImgRight = nullptr;
  QWidget* Panel2 = nullptr;
  QLabel* Image1 = nullptr;
  QWidget* Panel3 = nullptr;
  QLabel* Image2 = nullptr;
  QLineEdit* EdtLeft = nullptr;
  QLineEdit* EdtWidth = nullptr;
  QLineEdit* EdtTop = nullptr;
  QLineEdit* EdtHeight = nullptr;
  SpeedButton* BtnConfirm = nullptr;
  SpeedButton* BtnClose = nullptr;

  // Writes the outer rectangle, in X pixels, into the four edits.
  void ShowBounds();
  // The outer rectangle in X pixels as the X server has it now: right also
  // during a window manager's drag, when frameGeometry() still holds the old
  // place.
  QRect LiveFrameGeometry() const;
  // The outer rectangle Qt knows (frameGeometry()) in X pixels: what the
  // recording records.
  QRect AreaInXPixels() const;
  // Re-centres PnlMain by the outer size and cuts the window's shape.
  void FormResize();

  void EdtLeftExit() { EdtExit(EdtLeft); }
  void EdtTopExit() { EdtExit(EdtTop); }
  void EdtWidthExit() { EdtExit(EdtWidth); }
  void EdtHeightExit() { EdtExit(EdtHeight); }
  void EdtLeftKeyDown() { EdtEnter(EdtLeft); }
  void EdtTopKeyDown() { EdtEnter(EdtTop); }
  void EdtWidthKeyDown() { EdtEnter(EdtWidth); }
  void EdtHeightKeyDown() { EdtEnter(EdtHeight); }
  void BtnConfirmClick();
  void BtnCloseClick();

 protected:
  void moveEvent(QMoveEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void showEvent(QShowEvent* e) override;
  void hideEvent(QHideEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BuildPanel();
  // Applies the edit's integer (X pixels) to the matching side of the outer rectangle;
  // false (nothing changed) when the text is not an integer.
  bool ApplyEdit(QLineEdit* edit);
  void EdtExit(QLineEdit* edit);
  void EdtEnter(QLineEdit* edit);

  // Once, when the frame is first known: grows the client from the panel's size
  // so the centred panel fits; true when it resized the window.
  bool FitFirstFrame();

  // Runs while the window is shown: the edits follow a drag.
  void FollowMove();
  // Makes the place Qt knows the window's place on the screen.
  void AdoptScreenPlace();
  QTimer* followMove_ = nullptr;
  QRect shownBounds_;     // what the edits show
  QSize shapedFrame_;     // outer size the current shape was cut for
  bool fitted_ = false;   // FitFirstFrame() has run
  bool inExit_ = false;   // the exit message is up; its own focus changes are not exits
};

}  // namespace quillo
