/*
 * Asks for one name in a small dialog and hands it back through NewName. SetName fills the edit
 * and NewName beforehand; the confirm button and the Return key both store the edited text and
 * accept, while the cancel button rejects and leaves NewName alone.
 */
#include "app/frm_rename.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace quillo {

void ApplyDialogSkin(QDialog* dialog, QWidget* content) { ApplySkinEdges(dialog, content); }

TFrmReName::TFrmReName(QWidget* owner) : QDialog(owner) {
  setObjectName("FrmReName");
  setWindowTitle(QStringLiteral("重命名"));
  auto* content = new QWidget(this);
  auto* box = new QVBoxLayout(content);
  box->setContentsMargins(16, 12, 16, 12);
  auto* row = new QHBoxLayout();
  Label1 = new QLabel(QStringLiteral("名称"), content);
  Label1->setObjectName("Label1");
  EdtName = new QLineEdit(content);
  EdtName->setObjectName("EdtName");
  EdtName->setMinimumWidth(260);
  row->addWidget(Label1);
  row->addWidget(EdtName, 1);
  box->addLayout(row);
  auto* buttons = new QHBoxLayout();
  buttons->addStretch(1);
  BtnConfirm = new SpeedButton("BtnConfirm", QStringLiteral("确定"), "confirm", content);
  BtnClose = new SpeedButton("BtnClose", QStringLiteral("取消"), "cancel", content);
  buttons->addWidget(BtnConfirm);
  buttons->addWidget(BtnClose);
  box->addLayout(buttons);
  ApplyDialogSkin(this, content);
  connect(BtnConfirm, &QToolButton::clicked, this, [this] { BtnConfirmClick(); });
  connect(BtnClose, &QToolButton::clicked, this, [this] { BtnCloseClick(); });
  connect(EdtName, &QLineEdit::returnPressed, this, [this] { BtnConfirmClick(); });
}

// After a cancel NewName still holds the name given here, not the half-typed text.
void TFrmReName::SetName(const QString& name) {
  NewName = name;
  EdtName->setText(name);
}

// Stored before accept(), since slots on the accepted signal may read NewName. The text is kept as
// typed, with its blanks.
void TFrmReName::BtnConfirmClick() {
  NewName = EdtName->text();
  accept();
}

void TFrmReName::BtnCloseClick() { reject(); }

}  // namespace quillo
