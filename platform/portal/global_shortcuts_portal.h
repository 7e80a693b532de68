// Client of the desktop's GlobalShortcuts portal: one session that binds a
// few shortcuts and reports each activation (a key press) of one of them.
//
// Desktops that offer no such portal are found by one property read: the
// portal service exports the interface only when a backend of the desktop
// implements it, so its absence costs one round trip and shows nothing.
//
// Ownership: the portal object owns the session; Close (or the destructor)
// ends it, and with it the desktop's hold on the keys.
//
// Thread contract: one thread with an event loop (the UI thread) creates
// and drives the object. Every call returns at once; the answers arrive as
// signals from that thread's event loop, never from inside a call.
#pragma once

#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <memory>

namespace plat {

// The outcome of a Bind, in the order a user meets the cases.
enum class ShortcutsStatus {
  Bound,       // the desktop holds the shortcuts; activations follow
  NotOffered,  // no portal, or a desktop without the interface
  Cancelled,   // the user declined in the desktop's dialog (response 1)
  Failed,      // the portal or its backend refused (response 2, a D-Bus error)
};

struct PortalShortcut {
  QString id;           // the application's name for it, e.g. "stop-recording"
  QString description;  // what it does, shown by the desktop
  // The trigger asked for, in the portal's trigger form
  // ("CTRL+SHIFT+a", "Escape"); empty leaves the choice to the desktop.
  QString preferredTrigger;
};

namespace portal_detail {
class SignalListener;
}

class GlobalShortcutsPortal : public QObject {
  Q_OBJECT
 public:
  explicit GlobalShortcutsPortal(QObject* parent = nullptr);
  ~GlobalShortcutsPortal() override;

  // Checks that the desktop offers the interface, creates a session and
  // binds `shortcuts` to it (a session binds once). Ends any earlier session
  // first. BindFinished follows, exactly once per Bind unless a Close or
  // another Bind comes before the answer.
  void Bind(const QList<PortalShortcut>& shortcuts);
  // Ends the session; answers still outstanding are dropped. Idempotent.
  void Close();
  // How the desktop says a bound shortcut is triggered ("Ctrl+Shift+S");
  // empty when it said nothing or the shortcut is not bound.
  QString TriggerDescription(const QString& id) const { return triggers_.value(id); }

 signals:
  // `detail` is the portal's or the library's own text, for a message.
  void BindFinished(plat::ShortcutsStatus status, const QString& detail);
  void Activated(const QString& id);

 private:
  void CheckOffered(unsigned generation);
  void CreateSession(unsigned generation);
  void BindShortcuts(unsigned generation);
  void Finish(unsigned generation, ShortcutsStatus status, const QString& detail);
  // Starts one portal request: `method` of the interface with `args`, whose
  // last argument is the options holding the handle token.
  template <class Done>
  void Request(const QString& method, QList<QVariant> args, const QString& token, Done done);

  unsigned generation_ = 0;  // bumped by Bind and Close: older answers are stale
  QList<PortalShortcut> shortcuts_;
  QString sessionHandle_;  // the session's object path while one is open
  QMap<QString, QString> triggers_;
  std::unique_ptr<portal_detail::SignalListener> activations_;
};

// A Chinese sentence for the user about a Bind's outcome; empty for the
// outcomes a user expects to pass quietly (bound, not offered, declined).
QString ShortcutsStatusMessage(ShortcutsStatus status, const QString& detail);

}  // namespace plat
