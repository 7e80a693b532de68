// The hotkey settings dialog: up to two modifiers and one key that stop a
// silent recording. Edits the program-wide hotkey settings on confirmation.
#pragma once

#include <QComboBox>
#include <QDialog>
#include <QLabel>

#include "resources/skin.h"

namespace quillo {

class TFrmHotkeySet : public QDialog {
  Q_OBJECT
 public:
  explicit TFrmHotkeySet(QWidget* parent = nullptr);

  QLabel* Label1 = nullptr;
  QComboBox* CbHotkey1 = nullptr;
  QComboBox* CbHotkey2 = nullptr;
  QComboBox* CbHotkey3 = nullptr;
  QLabel* LnlHint1 = nullptr;
  SpeedButton* BtnDefaultSet = nullptr;
  SpeedButton* BtnConfirm = nullptr;
  SpeedButton* BtnClose = nullptr;

  void BtnDefaultSetClick();
  void BtnConfirmClick();
  void BtnCloseClick();
};

}  // namespace quillo
