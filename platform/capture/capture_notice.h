// What the capture of a recording has to tell its user while it runs and
// after it ended: a sentence such as "the area leaves the shared monitor".
// The recording thread's frame source writes it; the windows that show it
// (the stop control while recording, the main window's status line after)
// read it on the UI thread. One recording captures at a time, so one board
// serves the process.
//
// Thread contract: every function may be called from any thread (one mutex).
#pragma once

#include <string>

namespace plat {

// The sentence of the running recording's latest grab; empty when that grab
// had nothing to say or no capture runs.
std::string CaptureNoticeNow();

// The last non-empty sentence of the latest capture, which outlives it, and
// empties it: the caller that names the finished recording says it once.
std::string TakeCaptureNotice();

// The frame source's side. A capture begins (a new session: both texts
// empty), publishes the sentence of each grab, and ends (nothing "now"; the
// last sentence stays for TakeCaptureNotice).
void BeginCaptureNotices();
void PublishCaptureNotice(const std::string& text);
void EndCaptureNotices();

}  // namespace plat
