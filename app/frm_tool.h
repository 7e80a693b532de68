// The tool window of area recording: a small stay-on-top window beside the
// recorded area that offers the stop command. UI thread only.
#pragma once

#include <QPlainTextEdit>
#include <QPoint>
#include <QRect>
#include <QWidget>
#include <functional>

#include "resources/skin.h"

namespace quillo {

// Where the tool window goes for a recorded `area` (outer rectangle, screen
// pixels): top-aligned with the area, 10 pixels right of it, or 10 pixels left
// of it when a tool window `toolWidth` wide (outer width) would pass the
// screen's width `screenWidth`. The result is the tool window's outer top-left.
QPoint ToolWindowPosition(const QRect& area, int toolWidth, int screenWidth);

class TFrmTool : public QWidget {
  Q_OBJECT
 public:
  // `owner` is the main window; the tool window is a top-level window of its own.
  explicit TFrmTool(QWidget* owner = nullptr);

  // The stop routine of the owner; runs on the stop button and on the close box.
  std::function<void()> OnStop;

  QWidget* PnlTop = nullptr;
  QWidget* PnlBottom = nullptr;
  QWidget* ImgLeft = nullptr;
  QWidget* ImgRight = nullptr;
  SpeedButton* BtnStopRec = nullptr;
  SpeedButton* BtnPause = nullptr;  // never shown
  QPlainTextEdit* MmHint = nullptr;  // never shown

  void BtnStopRecClick();
  void BtnPauseClick() {}

 protected:
  void showEvent(QShowEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
};

}  // namespace quillo
