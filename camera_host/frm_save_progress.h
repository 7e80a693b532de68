// A small window of the program's skin that shows how the screen camera's
// save of a recording is going, while its host window stays hidden: the
// camera's status text ("Saving Video...", "Deleting Temp File"), the percent
// and a cancel button. It appears beside (centred on) the window given as
// its anchor and stays on top without taking the focus from it.
//
// Report() shows it and updates it; a report of 100 % lets it disappear
// shortly after, unless a further report keeps it up (the temporary files'
// deletion follows the save at once). UI thread only.
#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>

class QLabel;
class QProgressBar;
class QTimer;
class QToolButton;

namespace quillo {

class TFrmSaveProgress : public QWidget {
  Q_OBJECT
 public:
  // `anchor` is the window the progress appears over (the main window); it
  // may be null or hidden, then the progress is centred on the screen.
  explicit TFrmSaveProgress(QWidget* anchor);

  // Runs when the user presses the cancel button (or closes the window).
  std::function<void()> OnCancel;

  void Report(int percent, const QString& status);
  // Hides the window at once.
  void Finish();

  QLabel* LblStatus = nullptr;
  QProgressBar* PbSave = nullptr;
  QLabel* LblPercent = nullptr;
  QToolButton* BtnCancel = nullptr;

 protected:
  void closeEvent(QCloseEvent* e) override;

 private:
  void PlaceOverAnchor();
  void BtnCancelClick();

  QPointer<QWidget> anchor_;
  QTimer* hideTimer_ = nullptr;
};

}  // namespace quillo
