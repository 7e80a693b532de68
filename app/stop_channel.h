// The running program's stop channel: `quillo --stop`, started a second
// time, asks the running program to stop its recording as the stop hotkey
// does. Users of desktops without global hotkeys (Wayland) bind that command
// to a key in their compositor.
//
// The channel is a local socket "stop" in a folder of the user's own (mode
// 0700) inside $XDG_RUNTIME_DIR, else in the system's temporary folder as
// "quillo-<uid>"; the socket itself is 0600. One line "stop" asks; the
// answer is one line: "stopped" or "idle" (nothing was recording).
//
// Thread contract: UI thread only.
#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <memory>

class QLocalServer;

namespace quillo {

// The socket's path; empty when no private folder can be had (one that
// exists but belongs to someone else, or is open to others, is refused).
QString StopChannelPath();

class StopChannel : public QObject {
  Q_OBJECT
 public:
  // `stop` runs on the UI thread for every request and says whether a
  // recording was stopped.
  explicit StopChannel(std::function<bool()> stop, QObject* parent = nullptr);
  ~StopChannel() override;
  // Starts listening. False when another running program already listens
  // (it keeps the channel) or the socket can't be made; `error` says why.
  bool Listen(QString* error = nullptr);

 private:
  void OnConnection();
  std::function<bool()> stop_;
  QLocalServer* server_ = nullptr;  // owned by this object (Qt parent)
};

// The `--stop` command: asks the running program and prints the outcome.
// Returns the process's exit code: 0 stopped, 1 nothing was recording,
// 2 no running program answered.
int SendStopRequest();

}  // namespace quillo
