#include "app/frm_rename.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace quillo {

void ApplyDialogSkin(QDialog* dialog, QWidget* content) {
  SetBackground(dialog, kBackground);
  auto* grid = new QGridLayout(dialog);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setSpacing(0);
  auto* top = new SkinStrip("PnlTop", "skintop", kStripColor, dialog);
  top->setFixedHeight(15);
  auto* bottom = new SkinStrip("PnlBottom", "skinbottom", kStripColor, dialog);
  bottom->setFixedHeight(11);
  auto* left = new SkinStrip("ImgLeft", "skinleft", kStripColor, dialog);
  left->setFixedWidth(6);
  auto* right = new SkinStrip("ImgRight", "skinright", kStripColor, dialog);
  right->setFixedWidth(6);
  grid->addWidget(top, 0, 0, 1, 3);
  grid->addWidget(left, 1, 0);
  grid->addWidget(content, 1, 1);
  grid->addWidget(right, 1, 2);
  grid->addWidget(bottom, 2, 0, 1, 3);
}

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
  BtnConfirm = new SpeedButton("BtnConfirm", content);
  BtnConfirm->setText(QStringLiteral("确定"));
  BtnConfirm->LoadPicture("confirm");
  BtnClose = new SpeedButton("BtnClose", content);
  BtnClose->setText(QStringLiteral("取消"));
  BtnClose->LoadPicture("cancel");
  buttons->addWidget(BtnConfirm);
  buttons->addWidget(BtnClose);
  box->addLayout(buttons);
  ApplyDialogSkin(this, content);
  connect(BtnConfirm, &QToolButton::clicked, this, [this] { BtnConfirmClick(); });
  connect(BtnClose, &QToolButton::clicked, this, [this] { BtnCloseClick(); });
  connect(EdtName, &QLineEdit::returnPressed, this, [this] { BtnConfirmClick(); });
}

void TFrmReName::SetName(const QString& name) {
  NewName = name;
  EdtName->setText(name);
}

void TFrmReName::BtnConfirmClick() {
  NewName = EdtName->text();
  accept();
}

void TFrmReName::BtnCloseClick() { reject(); }

}  // namespace quillo
