// Client of the desktop's ScreenCast portal: one session that asks for one
// monitor (the cursor embedded in the frames where the portal offers it, the
// choice kept by a restore token) and opens its PipeWire remote.
//
// Ownership: the portal object owns the session; destroying it (or Close)
// ends the session, which ends the stream. The PipeWire descriptor handed out
// by Open belongs to the caller.
//
// Thread contract: one thread drives a portal object; every call runs a
// local event loop of that thread until the desktop answers, so the thread
// needs no event loop of its own, and the UI thread is never blocked by it.
#pragma once

#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/portal/unique_fd.h"

namespace plat {

// The portal's answer, in the order a user meets the cases.
enum class PortalStatus {
  Ok,
  Cancelled,   // the user closed the dialog (response 1)
  Failed,      // the portal or its backend refused (response 2, a D-Bus error)
  Missing,     // no portal, or no ScreenCast interface, on the session bus
  TimedOut,    // no answer in time
  NoPipeWire,  // the portal could not open a PipeWire connection
};

struct PortalStream {
  uint32_t node = 0;  // PipeWire node id of the stream
  int width = 0;      // size in stream pixels when the portal says it; else 0
  int height = 0;
  int x = 0;          // position in the compositor's space when given
  int y = 0;
  bool hasPosition = false;  // the portal gave x and y (wlroots' does not)
};

struct PortalGrant {
  UniqueFd pipewireFd;  // connected PipeWire remote, for pw_context_connect_fd
  std::vector<PortalStream> streams;
  QString restoreToken;  // give to the next Open to skip the dialog
  bool cursorEmbedded = false;
};

class ScreenCastPortal {
 public:
  ScreenCastPortal();
  ~ScreenCastPortal();
  ScreenCastPortal(const ScreenCastPortal&) = delete;
  ScreenCastPortal& operator=(const ScreenCastPortal&) = delete;

  // CreateSession, SelectSources (one monitor, persist_mode 2, the token if
  // any), Start, OpenPipeWireRemote. `timeoutMs` bounds every answer; the
  // dialog where a user chooses counts as one answer.
  PortalStatus Open(const QString& restoreToken, PortalGrant& grant, int timeoutMs = 120000);
  // The library's or the portal's own text for the last failure.
  QString ErrorText() const { return error_; }
  // Ends the session (also done by the destructor). Idempotent.
  void Close();

 private:
  QString sessionHandle_;
  QString error_;
};

// A Chinese sentence for the user about a failed Open.
QString PortalStatusMessage(PortalStatus status, const QString& detail);

}  // namespace plat
