// Main window: choosing the recording folder with the folder dialog.
#include <QFileInfo>

#include "app/file_dialogs.h"
#include "app/folder_path.h"
#include "app/frm_dir_select.h"
#include "app/frm_main.h"

namespace quillo {

void TFrmMain::SpeedButton4Click() {
  try {
    if (!FrmDirSelect) FrmDirSelect = new TFrmDirSelect(this);
    try {
      const QString typed = AbsoluteFolderText(EdtRECPath->text()).trimmed();
      if (!typed.isEmpty() && QFileInfo(typed).isDir()) {
        FRecPath = NormalizeFolderPath(typed);
        FrmDirSelect->SelectFolder(FRecPath);
        FrmDirSelect->EdtPath->setText(FRecPath);
      }
    } catch (...) {
    }
    FrmDirSelect->exec();
    // The dialog keeps its last confirmed folder, so a cancel after an
    // earlier confirmation applies that folder again.
    if (FrmDirSelect->SelectedPath.isEmpty()) return;
    FRecPath = NormalizeFolderPath(FrmDirSelect->SelectedPath);
    EdtRECPath->setText(FRecPath);
    DialogInitialFolder = FRecPath;
    // The open and save dialogs start in the folder just chosen.
    if (OpenDialog1) OpenDialog1->InitialDir = DialogInitialFolder;
    if (SaveAVIDialog) SaveAVIDialog->InitialDir = DialogInitialFolder;
    RefreshRecordingList();
  } catch (...) {
  }
}

}  // namespace quillo
