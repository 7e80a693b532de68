/*
 * Follows the recording state with a timer and holds a portal shortcut while a recording runs.
 * Follow binds on the change to recording and closes the portal on the change back; OnBindFinished
 * turns the desktop's answer into a note, and an activation calls the stop callback.
 * PortalTriggerText is a separate pure conversion of the hotkey settings.
 */
#include "app/stop_shortcut.h"

#include <QStringList>

namespace quillo {
namespace {

// The settings' modifier texts in the names XDG shortcut triggers use;
// null for a text that has no such name.
QString ModifierName(const QString& text) {
  const QString t = text.trimmed();
  // Empty but not null: no modifier is fine, while a null string marks an unknown text.
  // PortalTriggerText relies on the difference.
  if (t.isEmpty()) return QStringLiteral("");
  if (t == QStringLiteral("Ctrl")) return QStringLiteral("CTRL");
  if (t == QStringLiteral("Alt")) return QStringLiteral("ALT");
  if (t == QStringLiteral("Shift")) return QStringLiteral("SHIFT");
  return QString();
}

// The key text as an XKB key symbol name: the unshifted symbol of the key.
QString KeyName(const QString& text) {
  const QString t = text.trimmed();
  if (t == QStringLiteral("Esc")) return QStringLiteral("Escape");
  // Beyond "Esc" only one ASCII letter or digit is accepted, and "S" becomes "s".
  if (t.size() != 1) return QString();
  const QChar c = t.at(0);
  if (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) return QString(c.toLower());
  if ((c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
      (c >= QLatin1Char('0') && c <= QLatin1Char('9')))
    return QString(c);
  return QString();
}

}  // namespace

QString PortalTriggerText(const QString& modifier1, const QString& modifier2, const QString& key) {
  const QString keyName = KeyName(key);
  if (keyName.isEmpty()) return QString();
  QStringList parts;
  for (const QString& m : {modifier1, modifier2}) {
    const QString name = ModifierName(m);
    if (name.isNull()) return QString();
    // A repeated modifier is named once: "Ctrl", "Ctrl", "Esc" gives "CTRL+Escape".
    if (!name.isEmpty() && !parts.contains(name)) parts << name;
  }
  parts << keyName;
  return parts.join(QLatin1Char('+'));
}

StopShortcut::StopShortcut(std::function<bool()> recording, std::function<bool()> stop,
                           std::function<QString()> trigger, QObject* parent)
    : QObject(parent),
      recording_(std::move(recording)),
      stop_(std::move(stop)),
      trigger_(std::move(trigger)) {
  connect(&portal_, &plat::GlobalShortcutsPortal::BindFinished, this,
          &StopShortcut::OnBindFinished);
  connect(&portal_, &plat::GlobalShortcutsPortal::Activated, this, [this](const QString& id) {
    // The signal carries the shortcut's id, and other ids are ignored.
    if (id != QLatin1String(kId)) return;
    // Outside the D-Bus delivery: the stop runs the main window's pauses.
    QTimer::singleShot(0, this, [this] {
      if (stop_) stop_();
    });
  });
  poll_.setInterval(250);
  connect(&poll_, &QTimer::timeout, this, &StopShortcut::Follow);
  poll_.start();
}

void StopShortcut::Follow() {
  const bool on = recording_ && recording_();
  // Acts only on a change of state, so the four polls a second don't bind again.
  if (on == following_) return;
  // Set before the answer is known, so a refused bind is not repeated until the next recording.
  following_ = on;
  if (!on) {
    portal_.Close();
    Note(QString());
    return;
  }
  answered_ = false;
  plat::PortalShortcut shortcut;
  shortcut.id = QString::fromLatin1(kId);
  shortcut.description = QStringLiteral("停止屏幕录像");
  // Read at each start, so a hotkey changed between recordings is used for the next one.
  shortcut.preferredTrigger = trigger_ ? trigger_() : QString();
  portal_.Bind({shortcut});
}

void StopShortcut::OnBindFinished(plat::ShortcutsStatus status, const QString& detail) {
  answered_ = true;
  lastStatus_ = status;
  if (status == plat::ShortcutsStatus::Bound) {
    const QString how = portal_.TriggerDescription(QString::fromLatin1(kId));
    if (!how.isEmpty()) Note(QStringLiteral("按 %1 停止录像").arg(how));
    return;
  }
  const QString message = plat::ShortcutsStatusMessage(status, detail);
  if (message.isEmpty()) return;  // not offered, or declined by the user
  Note(QStringLiteral("停止快捷键不可用，请点击上面的按钮或运行 quillo --stop 停止录像。"),
       message);
}

void StopShortcut::Note(const QString& text, const QString& detail) {
  if (note_) note_(text, detail);
}

}  // namespace quillo
