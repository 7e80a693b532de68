// The about window: the "helpdoc" picture with the version over it and the
// home-page line as a link. Not modal; created once, only hidden by its close
// button. UI thread only.
#pragma once

#include <QLabel>
#include <QWidget>

#include "resources/skin.h"

namespace quillo {

class TFrmVersion : public QWidget {
  Q_OBJECT
 public:
  explicit TFrmVersion(QWidget* owner);

  QLabel* Image1 = nullptr;
  QLabel* LblVersion = nullptr;
  QLabel* Label1 = nullptr;  // underscores over the picture's home-page line
  SpeedButton* BtnClose = nullptr;

  void FormCreate();
  void Label1MouseDown();
  void Image1MouseDown() { Label1MouseDown(); }
  void BtnCloseClick() { close(); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
};

}  // namespace quillo
