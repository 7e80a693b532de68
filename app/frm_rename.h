// The rename dialog: one edit with the name, confirm and close buttons.
#pragma once

#include <QDialog>
#include <QLabel>
#include <QLineEdit>

#include "resources/skin.h"

namespace quillo {

class TFrmReName : public QDialog {
  Q_OBJECT
 public:
  explicit TFrmReName(QWidget* owner);

  void SetName(const QString& name);
  QString NewName;

  QLabel* Label1 = nullptr;
  QLineEdit* EdtName = nullptr;
  SpeedButton* BtnConfirm = nullptr;
  SpeedButton* BtnClose = nullptr;

  void BtnConfirmClick();
  void BtnCloseClick();
};

// Lays out a dialog's skin: strips on the four edges around `content`.
void ApplyDialogSkin(QDialog* dialog, QWidget* content);

}  // namespace quillo
