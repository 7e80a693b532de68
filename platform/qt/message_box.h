// Modal message boxes, usable from any thread: a call from another thread is
// shown on the UI thread and waits for the answer there. Tests replace the
// presenter through SetMessageBoxPresenter to read the text and answer.
#pragma once

#include <QString>
#include <functional>

class QWidget;

namespace plat {

// Buttons and icons (combinable with |), and answers, as the Windows message box has them.
enum : unsigned {
  MB_OK = 0x0,
  MB_OKCANCEL = 0x1,
  MB_YESNO = 0x4,
  MB_ICONERROR = 0x10,
  MB_ICONQUESTION = 0x20,
  MB_ICONWARNING = 0x30,
  MB_ICONINFORMATION = 0x40,
};
enum : int { IDOK = 1, IDCANCEL = 2, IDYES = 6, IDNO = 7 };

struct MessageBoxRequest {
  QString text;
  QString caption;
  unsigned flags = MB_OK;
  QWidget* parent = nullptr;
};

using MessageBoxPresenter = std::function<int(const MessageBoxRequest&)>;

// Shows the box and returns the answer (IDOK, IDYES, ...).
int MessageBox(const QString& text, const QString& caption, unsigned flags = MB_OK,
               QWidget* parent = nullptr);
// Replaces the presenter (nullptr restores the real boxes); returns the previous one.
MessageBoxPresenter SetMessageBoxPresenter(MessageBoxPresenter presenter);

// The window that owns every box shown without a parent of its own (the main
// window): the box stays with it and is never a top-level window of its own.
// Held weakly; UI thread only.
void SetMessageBoxOwner(QWidget* owner);
QWidget* MessageBoxOwner();

// The program is ending: every real box still open is answered with its
// default (OK, No, Cancel) and later boxes answer so at once without being
// shown, so no thread waits for an answer nobody will give. UI thread only.
void EndMessageBoxes();

}  // namespace plat
