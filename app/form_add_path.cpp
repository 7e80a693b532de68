/*
 * Builds a small modal dialog around one path edit and leaves its outcome in two public fields.
 * The constructor creates and connects the widgets, and each showing then resets the outcome
 * before it runs the modal loop. The confirm button and the Return key share one handler, which
 * stores the normalised path and accepts; the other button rejects. Callers look at Confirmed
 * first, since FolderName is empty after a cancelled showing.
 */
#include "app/form_add_path.h"

#include <QHBoxLayout>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>

#include "app/folder_path.h"
#include "app/frm_rename.h"
#include "app/texts.h"
#include "platform/qt/message_box.h"

namespace quillo {

TFormAddPath::TFormAddPath(QWidget* owner) : QDialog(owner) {
  setObjectName("FormAddPath");
  auto* content = new QWidget(this);
  auto* box = new QVBoxLayout(content);
  box->setContentsMargins(16, 12, 16, 12);
  auto* row = new QHBoxLayout();
  Label1 = new QLabel(content);
  Label1->setObjectName("Label1");
  EdtName = new QLineEdit(content);
  EdtName->setObjectName("EdtName");
  EdtName->setMinimumWidth(360);
  row->addWidget(Label1);
  row->addWidget(EdtName, 1);
  box->addLayout(row);
  auto* buttons = new QHBoxLayout();
  buttons->addStretch(1);
  BtnConfirm = new SpeedButton("BtnConfirm", QStringLiteral("确定"), QString(), content);
  BtnClose = new SpeedButton("BtnClose", QStringLiteral("取消"), QString(), content);
  buttons->addWidget(BtnConfirm);
  buttons->addWidget(BtnClose);
  box->addLayout(buttons);
  ApplyDialogSkin(this, content);
  connect(BtnConfirm, &QToolButton::clicked, this, [this] { BtnConfirmClick(); });
  connect(BtnClose, &QToolButton::clicked, this, [this] { BtnCloseClick(); });
  connect(EdtName, &QLineEdit::returnPressed, this, [this] { BtnConfirmClick(); });
  // Comes last because it sets texts and pictures on the widgets created above.
  FormCreate();
}

void TFormAddPath::FormCreate() {
  setWindowTitle(Texts().newFolderCaption);
  Label1->setText(Texts().folderNameLabel);
  BtnConfirm->LoadPicture("confirm");
  BtnClose->LoadPicture("cancel");
}

void TFormAddPath::ShowAddPathDialog(const QString& startText) {
  EdtName->setText(NormalizeFolderPath(startText));
  // Only this showing's confirmation counts: Esc and the close box confirm nothing.
  Confirmed = false;
  FolderName.clear();
  // exec() returns only after the dialog has ended, so the confirm handler has already set both
  // fields by now.
  if (exec() != QDialog::Accepted) Confirmed = false;
}

void TFormAddPath::FormShow() {
  auto caretAtEnd = [this] {
    EdtName->setFocus(Qt::OtherFocusReason);
    EdtName->deselect();
    EdtName->setCursorPosition(EdtName->text().size());
  };
  // Done at once and again from the event loop. The timer is tied to the dialog, so the second
  // call is dropped if the dialog is destroyed first.
  caretAtEnd();
  // Activating the window may hand the focus over again (selecting the
  // whole text); the caret goes to the end once more after that.
  QTimer::singleShot(0, this, caretAtEnd);
}

void TFormAddPath::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  FormShow();
}

void TFormAddPath::BtnConfirmClick() {
  try {
    // Tested on the raw text, because normalising turns an empty one into "/", which would pass
    // for the root folder. Returning without accept() keeps the dialog open for another try.
    if (EdtName->text().trimmed().isEmpty()) {
      plat::MessageBox(Texts().emptyFolderName, Texts().title, plat::MB_OK, this);
      Confirmed = false;
      EdtName->setFocus();
      return;
    }
    // Only the text is taken over here; no folder is made on disk.
    FolderName = NormalizeFolderPath(EdtName->text());
    Confirmed = true;
    accept();
  } catch (...) {
  }
}

void TFormAddPath::BtnCloseClick() {
  Confirmed = false;
  reject();
}

}  // namespace quillo
