/*
 * Opens one of two selection windows and turns its modal result into a rectangle or nothing. Start
 * connects the window's Finished signal to Finish, which reads the rectangle, gives up the window
 * and only then calls the callback. RunRegionSelection wraps the same path in a local event loop
 * for callers that need the answer at once.
 */
#include "camera/region_selection.h"

#include <QEventLoop>

#include "camera/free_hand_window.h"
#include "camera/sel_obj_window.h"

namespace quillo::cam {

TRegionSelection::TRegionSelection(SelectionKind kind, Done done)
    : kind_(kind), done_(std::move(done)) {}

std::unique_ptr<TRegionSelection> TRegionSelection::Start(SelectionKind kind, Done done) {
  std::unique_ptr<TRegionSelection> s(new TRegionSelection(kind, std::move(done)));
  TRegionSelection* self = s.get();
  // The windows are top-level windows of their own, owned here.
  if (kind == SelectionKind::FreeHand) {
    s->freeHand_ = new TFreeHandWindow();
    connect(s->freeHand_, &TFreeHandWindow::Finished, self, &TRegionSelection::Finish);
    s->freeHand_->ShowModal();
  } else {
    s->selObj_ = new TSelObjWindow();
    connect(s->selObj_, &TSelObjWindow::Finished, self, &TRegionSelection::Finish);
    s->selObj_->ShowModal();
  }
  return s;
}

TRegionSelection::~TRegionSelection() {
  // Emptied first, so a Finished signal raised while a window is being deleted finds no callback
  // to run.
  done_ = nullptr;
  delete freeHand_.data();
  delete selObj_.data();
}

void TRegionSelection::Cancel() {
  if (freeHand_) freeHand_->Modal()->End(mrCancel);
  if (selObj_) selObj_->Modal()->End(mrCancel);
}

bool TRegionSelection::Running() const {
  return (freeHand_ && freeHand_->Modal()->Running()) || (selObj_ && selObj_->Modal()->Running());
}

void TRegionSelection::Finish(int result) {
  std::optional<SelectionRect> chosen;
  if (result == mrOk) {
    if (freeHand_)
      chosen = SelectionRect{freeHand_->SelLeft, freeHand_->SelTop, freeHand_->SelWidth,
                             freeHand_->SelHeight};
    else if (selObj_)
      chosen = SelectionRect{selObj_->SelLeft, selObj_->SelTop, selObj_->SelWidth,
                             selObj_->SelHeight};
  }
  // The window is freed in every case, later: this runs from its signal.
  if (freeHand_) freeHand_->deleteLater();
  if (selObj_) selObj_->deleteLater();
  // deleteLater leaves the window alive for now, so the pointers are cleared by hand: Running() is
  // already false when the callback runs.
  freeHand_.clear();
  selObj_.clear();
  // A copy: done may destroy this selection.
  const Done done = std::move(done_);
  // A moved-from std::function has an unspecified state; emptying it makes sure a second Finish
  // calls nothing.
  done_ = nullptr;
  if (done) done(chosen);
}

std::optional<SelectionRect> RunRegionSelection(SelectionKind kind,
                                                QPointer<TRegionSelection>* open) {
  QEventLoop loop;
  std::optional<SelectionRect> result;
  bool finished = false;
  // The callback writes to the locals above by reference; `selection` is declared after them, so
  // it is destroyed before they are.
  auto selection = TRegionSelection::Start(kind, [&](std::optional<SelectionRect> chosen) {
    result = chosen;
    finished = true;
    loop.quit();
  });
  if (open) *open = selection.get();
  // Had the callback already run, its quit() would have found no running loop, and exec() would
  // wait with nothing left to end it.
  if (!finished) loop.exec();
  if (open) open->clear();
  return result;
}

}  // namespace quillo::cam
