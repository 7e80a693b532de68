// Choosing the camera's region with one of its selection windows, for the
// region kinds FreeHand (drag a rectangle over a frozen picture of the
// desktop) and SelObject (point at a window).
//
//   auto selection = cam::TRegionSelection::Start(cam::SelectionKind::FreeHand,
//       [this](std::optional<cam::SelectionRect> chosen) { ... });
//
// Start opens the window, modal to the application, and returns at once.
// When the user has chosen (Ctrl + left click, or Ctrl + Enter in the picker)
// or cancelled (Esc), the window closes and `done` runs once on the UI
// thread, from the event loop (never inside Start), with the rectangle in
// screen coordinates or with nothing. `done` may destroy the selection.
// Destroying the selection earlier closes its window without calling `done`;
// Cancel() ends it as Esc does.
//
// The rectangle is what the user chose, not yet fitted to the camera's
// bounds. UI thread only.
#pragma once

#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>

namespace quillo::cam {

class TFreeHandWindow;
class TSelObjWindow;

enum class SelectionKind { FreeHand, SelObject };

struct SelectionRect {
  int SelLeft = 0, SelTop = 0, SelWidth = 0, SelHeight = 0;
  bool operator==(const SelectionRect&) const = default;
};

class TRegionSelection : public QObject {
  Q_OBJECT
 public:
  using Done = std::function<void(std::optional<SelectionRect> chosen)>;

  static std::unique_ptr<TRegionSelection> Start(SelectionKind kind, Done done);
  ~TRegionSelection() override;

  // Ends the selection as Esc does; `done` follows with nothing.
  void Cancel();
  // True until the window has closed.
  bool Running() const;
  SelectionKind Kind() const { return kind_; }

  // The open window, for tests and for owners that place other windows.
  TFreeHandWindow* FreeHandWindow() const { return freeHand_; }
  TSelObjWindow* SelObjWindow() const { return selObj_; }

 private:
  TRegionSelection(SelectionKind kind, Done done);
  void Finish(int result);

  SelectionKind kind_;
  Done done_;
  QPointer<TFreeHandWindow> freeHand_;
  QPointer<TSelObjWindow> selObj_;
};

// The same, waiting in a local event loop until the user has chosen: the
// modal call of a caller that wants the answer at once. Everything else in
// the program (timers, queued calls) goes on meanwhile. While it waits,
// `open` (when given) points at the running selection, so that its owner can
// Cancel() it (when the owner goes away, say); afterwards it is null.
std::optional<SelectionRect> RunRegionSelection(SelectionKind kind,
                                                QPointer<TRegionSelection>* open = nullptr);

}  // namespace quillo::cam
