// The folder dialog: a tree of the real file system's folders, rooted at "/"
// so that every folder, the user's home among them, can be reached. The tree
// refreshes itself when folders change. Modal; created once and kept, and so
// is its result. UI thread only.
#pragma once

#include <QDialog>
#include <QFileSystemModel>
#include <QLabel>
#include <QLineEdit>
#include <QTreeView>

#include "resources/skin.h"

namespace quillo {

class TFormAddPath;

class TFrmDirSelect : public QDialog {
  Q_OBJECT
 public:
  explicit TFrmDirSelect(QWidget* owner);

  QLabel* Label1 = nullptr;
  QLineEdit* EdtPath = nullptr;
  QTreeView* ShellTreeView1 = nullptr;
  QFileSystemModel* FolderModel = nullptr;
  SpeedButton* BtnAddPath = nullptr;
  SpeedButton* BtnConfirm = nullptr;
  SpeedButton* BtnCancel = nullptr;
  TFormAddPath* FormAddPath = nullptr;

  // The confirmed folder, normalised; empty until the first confirmation and
  // kept between uses of the dialog.
  QString SelectedPath;

  // The path of the tree's selected folder; empty when none is selected (the
  // tree's own root, which is no folder).
  QString SelectedFolderPath() const;
  // Selects `path` in the tree, opening its parents; false when it is no folder.
  bool SelectFolder(const QString& path);

  void FormCreate();
  void BtnConfirmClick();
  void BtnCancelClick() { reject(); }
  void ShellTreeView1MouseDown() { EdtPath->setText(SelectedFolderPath()); }
  void ShellTreeView1KeyDown() { EdtPath->setText(SelectedFolderPath()); }
  void EdtPathKeyDown();
  void BtnAddPathClick();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // The folder SelectFolder is bringing into view while the tree lists its
  // parents; cleared once the user presses, scrolls or types in the tree.
  QString revealing_;
};

// A folder text typed as a bare or relative name, resolved against the
// program's folder (the portable edition's working folder); absolute texts
// and empty ones are returned unchanged.
QString AbsoluteFolderText(const QString& text);

}  // namespace quillo
