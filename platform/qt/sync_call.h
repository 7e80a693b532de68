// Calls into the UI thread (Qt's main thread).
//
// Synchronize(f) runs f on the UI thread and returns when it has run: at once
// when called on the UI thread, otherwise through a blocking queued call. The
// calling thread must hold nothing the UI thread needs while it waits.
// WaitServingCalls(done) lets the UI thread wait for a worker without
// deadlocking: it keeps running the worker's synchronised calls (and other
// posted events, but no user input) until done() is true.
#pragma once

#include <functional>

namespace plat {

bool IsUiThread();
void Synchronize(const std::function<void()>& f);
// Runs f on the UI thread later, without waiting.
void PostToUi(std::function<void()> f);
void WaitServingCalls(const std::function<bool()>& done);

}  // namespace plat
