// The new-folder dialog of the folder dialog: the user types the new folder's
// full path, usually by appending a name to the start text. Modal; created
// once and kept. UI thread only.
#pragma once

#include <QDialog>
#include <QLabel>
#include <QLineEdit>

#include "resources/skin.h"

namespace quillo {

class TFormAddPath : public QDialog {
  Q_OBJECT
 public:
  explicit TFormAddPath(QWidget* owner);

  QLabel* Label1 = nullptr;
  QLineEdit* EdtName = nullptr;
  SpeedButton* BtnConfirm = nullptr;
  SpeedButton* BtnClose = nullptr;

  // The confirmed folder, normalised; valid when Confirmed.
  QString FolderName;
  bool Confirmed = false;

  // Puts the normalised start text into the edit and shows the dialog modally.
  void ShowAddPathDialog(const QString& startText);
  void FormCreate();
  void FormShow();
  void BtnConfirmClick();
  void BtnCloseClick();

 protected:
  void showEvent(QShowEvent* e) override;
};

}  // namespace quillo
