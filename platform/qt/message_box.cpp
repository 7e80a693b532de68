#include "message_box.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <mutex>

#include "sync_call.h"

namespace plat {
namespace {

std::mutex presenterLock;
MessageBoxPresenter& Presenter() {
  static MessageBoxPresenter p;
  return p;
}

int ShowReal(const MessageBoxRequest& r) {
  QMessageBox box(r.parent);
  box.setWindowTitle(r.caption);
  box.setText(r.text);
  switch (r.flags & 0xF0) {
    case MB_ICONERROR: box.setIcon(QMessageBox::Critical); break;
    case MB_ICONQUESTION: box.setIcon(QMessageBox::Question); break;
    case MB_ICONWARNING: box.setIcon(QMessageBox::Warning); break;
    case MB_ICONINFORMATION: box.setIcon(QMessageBox::Information); break;
    default: box.setIcon(QMessageBox::NoIcon); break;
  }
  switch (r.flags & 0x0F) {
    case MB_YESNO:
      box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
      box.button(QMessageBox::Yes)->setText(QStringLiteral("是(&Y)"));
      box.button(QMessageBox::No)->setText(QStringLiteral("否(&N)"));
      break;
    case MB_OKCANCEL:
      box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
      box.button(QMessageBox::Ok)->setText(QStringLiteral("确定"));
      box.button(QMessageBox::Cancel)->setText(QStringLiteral("取消"));
      break;
    default:
      box.setStandardButtons(QMessageBox::Ok);
      box.button(QMessageBox::Ok)->setText(QStringLiteral("确定"));
      break;
  }
  box.setWindowFlag(Qt::WindowStaysOnTopHint);
  switch (box.exec()) {
    case QMessageBox::Yes: return IDYES;
    case QMessageBox::No: return IDNO;
    case QMessageBox::Cancel: return IDCANCEL;
    default: return (r.flags & 0x0F) == MB_YESNO ? IDNO : IDOK;
  }
}

}  // namespace

int MessageBox(const QString& text, const QString& caption, unsigned flags, QWidget* parent) {
  MessageBoxRequest request{text, caption, flags, parent};
  MessageBoxPresenter presenter;
  {
    std::lock_guard<std::mutex> guard(presenterLock);
    presenter = Presenter();
  }
  int answer = IDOK;
  Synchronize([&] { answer = presenter ? presenter(request) : ShowReal(request); });
  return answer;
}

MessageBoxPresenter SetMessageBoxPresenter(MessageBoxPresenter presenter) {
  std::lock_guard<std::mutex> guard(presenterLock);
  MessageBoxPresenter old = std::move(Presenter());
  Presenter() = std::move(presenter);
  return old;
}

}  // namespace plat
