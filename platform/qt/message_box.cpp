#include "message_box.h"

#include <QAbstractButton>
#include <QFont>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGuiApplication>
#include <QShowEvent>
#include <QSpacerItem>
#include <QMessageBox>
#include <QPointer>
#include <atomic>
#include <mutex>
#include <vector>

#include "platform/x11/window_manager_hints.h"
#include "sync_call.h"

namespace plat {
namespace {

std::mutex presenterLock;
MessageBoxPresenter& Presenter() {
  static MessageBoxPresenter p;
  return p;
}

QPointer<QWidget>& Owner() {
  static QPointer<QWidget> owner;
  return owner;
}
std::atomic<bool> ended{false};
std::vector<QPointer<QMessageBox>>& OpenBoxes() {  // UI thread only
  static std::vector<QPointer<QMessageBox>> boxes;
  return boxes;
}

int DefaultAnswer(unsigned flags) {
  switch (flags & 0x0F) {
    case MB_YESNO: return IDNO;
    case MB_OKCANCEL: return IDCANCEL;
    default: return IDOK;
  }
}

// The box is at least as wide as its caption in a bold title font, plus the
// frame's icon and buttons (about a line's height each), so the title is not
// cut short. The width comes from a spacer row the box's own sizing respects.
void FitCaption(QMessageBox& box) {
  auto* grid = qobject_cast<QGridLayout*>(box.layout());
  if (!grid) return;
  QFont font = box.font();
  font.setBold(true);
  const QFontMetrics metrics(font);
  const int width = metrics.horizontalAdvance(box.windowTitle()) + 6 * metrics.height();
  // The layout owns the spacer.
  grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Fixed),
                grid->rowCount(), 0, 1, grid->columnCount());
}

// A box the window manager gives a title and a close box only. Window
// managers that draw minimise and maximise even for a fixed-size dialog of
// its owner (openbox) leave them off a tool bar window, as the program's other
// small windows are marked. The type is read when the window is mapped.
class Box : public QMessageBox {
 public:
  using QMessageBox::QMessageBox;

 protected:
  void showEvent(QShowEvent* e) override {
    if (!e->spontaneous() && QGuiApplication::platformName() == QLatin1String("xcb"))
      MarkAsToolbarWindow(winId());
    QMessageBox::showEvent(e);
  }
};

int ShowReal(const MessageBoxRequest& r) {
  if (ended) return DefaultAnswer(r.flags);
  Box box(r.parent);
  OpenBoxes().emplace_back(&box);
  struct Forget {
    QMessageBox* box;
    ~Forget() {
      auto& v = OpenBoxes();
      std::erase_if(v, [this](const QPointer<QMessageBox>& p) { return !p || p == box; });
    }
  } forget{&box};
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
  // A dialog with a title and a close box only: no minimise or maximise (the
  // box is fixed in size and goes with its owner, set as its transient parent).
  box.setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                     Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint);
  FitCaption(box);
  const int result = box.exec();
  if (ended) return DefaultAnswer(r.flags);
  switch (result) {
    case QMessageBox::Yes: return IDYES;
    case QMessageBox::No: return IDNO;
    case QMessageBox::Cancel: return IDCANCEL;
    default: return (r.flags & 0x0F) == MB_YESNO ? IDNO : IDOK;
  }
}

}  // namespace

int MessageBox(const QString& text, const QString& caption, unsigned flags, QWidget* parent) {
  MessageBoxPresenter presenter;
  {
    std::lock_guard<std::mutex> guard(presenterLock);
    presenter = Presenter();
  }
  int answer = IDOK;
  Synchronize([&] {
    // The owner is looked up here, on the UI thread, where it lives.
    MessageBoxRequest request{text, caption, flags, parent ? parent : Owner().data()};
    answer = presenter ? presenter(request) : ShowReal(request);
  });
  return answer;
}

void SetMessageBoxOwner(QWidget* owner) { Owner() = owner; }
QWidget* MessageBoxOwner() { return Owner().data(); }

void EndMessageBoxes() {
  ended = true;
  const std::vector<QPointer<QMessageBox>> open = OpenBoxes();
  for (const QPointer<QMessageBox>& box : open)
    if (box) box->done(-1);  // ShowReal answers with the default
}

MessageBoxPresenter SetMessageBoxPresenter(MessageBoxPresenter presenter) {
  std::lock_guard<std::mutex> guard(presenterLock);
  MessageBoxPresenter old = std::move(Presenter());
  Presenter() = std::move(presenter);
  return old;
}

}  // namespace plat
