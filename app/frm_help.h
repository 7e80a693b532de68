// The help window: the user guide in a web view above a close button. Shown
// maximised, not modal; created once and only hidden by its close button.
// UI thread only.
#pragma once

#include <QWidget>

#include "platform/qt/web_view.h"
#include "resources/skin.h"

namespace quillo {

class TFrmHelp : public QWidget {
  Q_OBJECT
 public:
  explicit TFrmHelp(QWidget* owner);

  plat::WebView* WebBrowser1 = nullptr;
  QWidget* PnlBar = nullptr;
  SpeedButton* BtnClose = nullptr;

  void FormCreate();
  // Every show navigates to the demonstration page again.
  void FormShow();
  void BtnCloseClick() { close(); }

 protected:
  void showEvent(QShowEvent* e) override;
};

}  // namespace quillo
