/*
 * Offers two modifier boxes and a key box, and copies the choice into the program-wide hotkey
 * variables when the user confirms. The boxes can be typed in, so their text is checked against
 * the items before it is taken over. Nothing is registered as a hotkey here.
 */
#include "app/frm_hotkey_set.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QVBoxLayout>

#include "app/frm_rename.h"
#include "app/shared_state.h"

namespace quillo {
namespace {

// NoInsert keeps typed text from becoming a new item, which would let it pass the check in
// SelectedItem().
QComboBox* MakeBox(const char* name, const QStringList& items, QWidget* parent) {
  auto* box = new QComboBox(parent);
  box->setObjectName(name);
  box->setEditable(true);
  box->setInsertPolicy(QComboBox::NoInsert);
  box->addItems(items);
  box->setCurrentIndex(0);
  box->setMinimumWidth(120);
  return box;
}

// The selected item: the one whose text the box shows; false when the typed
// text matches no item.
bool SelectedItem(QComboBox* box, QString& out) {
  // Looks up the shown text instead of the current index, which can still belong to an earlier
  // choice while the user types. The match is case-sensitive: "ctrl" does not find "Ctrl".
  const int i = box->findText(box->currentText(), Qt::MatchExactly);
  if (i < 0) return false;
  out = box->itemText(i);
  return true;
}

}  // namespace

TFrmHotkeySet::TFrmHotkeySet(QWidget* parent) : QDialog(parent) {
  setObjectName("FrmHotkeySet");
  setWindowTitle(QStringLiteral("热键设置"));
  setFixedSize(668, 165);
  auto* content = new QWidget(this);
  auto* box = new QVBoxLayout(content);
  box->setContentsMargins(16, 10, 16, 6);
  auto* row = new QHBoxLayout();
  Label1 = new QLabel(QStringLiteral("屏幕录像退回键"), content);
  Label1->setObjectName("Label1");
  // The empty first entry means no modifier. The first entry of each list is also its default, so
  // reordering a list changes what BtnDefaultSetClick() selects.
  const QStringList modifiers{QString(), "Ctrl", "Alt", "Shift"};
  QStringList keys{"Esc"};
  for (char c = 'A'; c <= 'Z'; ++c) keys << QString(QChar(c));
  for (char c = '1'; c <= '9'; ++c) keys << QString(QChar(c));
  keys << "0";
  CbHotkey1 = MakeBox("CbHotkey1", modifiers, content);
  CbHotkey2 = MakeBox("CbHotkey2", modifiers, content);
  CbHotkey3 = MakeBox("CbHotkey3", keys, content);
  row->addWidget(Label1);
  row->addWidget(CbHotkey1);
  row->addWidget(new QLabel("+", content));
  row->addWidget(CbHotkey2);
  row->addWidget(new QLabel("+", content));
  row->addWidget(CbHotkey3);
  row->addStretch(1);
  box->addLayout(row);
  LnlHint1 = new QLabel(QStringLiteral("此快捷键冲突，请修改"), content);
  LnlHint1->setObjectName("LnlHint1");
  LnlHint1->setStyleSheet("color: red;");
  LnlHint1->hide();
  box->addWidget(LnlHint1);
  auto* buttons = new QHBoxLayout();
  buttons->addStretch(1);
  BtnDefaultSet = new SpeedButton("BtnDefaultSet", QStringLiteral("默认设置"), "default", content);
  BtnConfirm = new SpeedButton("BtnConfirm", QStringLiteral("确定"), "confirm", content);
  BtnClose = new SpeedButton("BtnClose", QStringLiteral("取消"), "cancel", content);
  buttons->addWidget(BtnDefaultSet);
  buttons->addWidget(BtnConfirm);
  buttons->addWidget(BtnClose);
  box->addLayout(buttons);
  ApplyDialogSkin(this, content);
  connect(BtnDefaultSet, &QToolButton::clicked, this, [this] { BtnDefaultSetClick(); });
  connect(BtnConfirm, &QToolButton::clicked, this, [this] { BtnConfirmClick(); });
  connect(BtnClose, &QToolButton::clicked, this, [this] { BtnCloseClick(); });
}

// Moves the boxes alone, to no modifiers and Esc; the settings change on confirmation.
void TFrmHotkeySet::BtnDefaultSetClick() {
  CbHotkey1->setCurrentIndex(0);
  CbHotkey2->setCurrentIndex(0);
  CbHotkey3->setCurrentIndex(0);
}

// Text that matches no item ends the method without accept(), so the dialog stays open for a
// correction.
void TFrmHotkeySet::BtnConfirmClick() {
  QString v;
  if (!SelectedItem(CbHotkey1, v)) return;
  HotkeyModifier1 = v;
  if (!SelectedItem(CbHotkey2, v)) return;
  HotkeyModifier2 = v;
  if (!SelectedItem(CbHotkey3, v)) return;
  HotkeyKey = v;
  accept();
}

void TFrmHotkeySet::BtnCloseClick() { reject(); }

}  // namespace quillo
