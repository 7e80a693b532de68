// The stop key of desktops whose keys reach a program only through the
// desktop portal (KDE on Wayland): while a recording runs, a GlobalShortcuts
// session binds one shortcut, "stop-recording", asking for the user's stop
// hotkey, and its activation stops the recording as the stop hotkey and
// `quillo --stop` do. The session lasts as long as the recording (followed
// four times a second), as the X11 stop hotkey is held only then: the key,
// Esc by default, is not taken from other programs while nothing records.
//
// A desktop without the portal shows nothing. A refusal is told through the
// note (the stop window shows it), and the other ways to stop keep working.
//
// Thread contract: UI thread only.
#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>

#include "platform/portal/global_shortcuts_portal.h"

namespace quillo {

// The stop hotkey as the hotkey settings hold it (two modifier texts and a
// key text) in the portal's trigger form (the XDG shortcut triggers), e.g.
// "CTRL+SHIFT+s" or "Escape"; empty when a text has no such form.
QString PortalTriggerText(const QString& modifier1, const QString& modifier2, const QString& key);

class StopShortcut : public QObject {
  Q_OBJECT
 public:
  static constexpr const char* kId = "stop-recording";

  // `recording` says whether a recording runs; `stop` stops it as the stop
  // hotkey does; `trigger` gives the preferred trigger when a recording starts.
  StopShortcut(std::function<bool()> recording, std::function<bool()> stop,
               std::function<QString()> trigger, QObject* parent = nullptr);
  // Receives what the user should know about the key: how to press it once
  // bound, why it is missing after a refusal (with the portal's own text as
  // `detail`); an empty text clears it.
  void SetNoteHandler(std::function<void(const QString& text, const QString& detail)> note) {
    note_ = std::move(note);
  }
  // The outcome of the last bind, once the desktop has answered it.
  plat::ShortcutsStatus LastStatus() const { return lastStatus_; }
  bool Answered() const { return answered_; }

 private:
  void Follow();
  void OnBindFinished(plat::ShortcutsStatus status, const QString& detail);
  void Note(const QString& text, const QString& detail = QString());

  std::function<bool()> recording_;
  std::function<bool()> stop_;
  std::function<QString()> trigger_;
  std::function<void(const QString&, const QString&)> note_;
  plat::GlobalShortcutsPortal portal_;
  QTimer poll_;
  bool following_ = false;  // a session is asked for, or held, for the running recording
  bool answered_ = false;   // the desktop answered the last bind
  plat::ShortcutsStatus lastStatus_ = plat::ShortcutsStatus::NotOffered;
};

}  // namespace quillo
