/*
 * Turns PulseAudio's asynchronous calls into blocking ones: a request starts under the loop lock,
 * the caller sleeps in WaitFor, and callbacks on the loop thread store results and call Signal to
 * wake it. Open brings a context to the ready state this way; ListSources and DefaultSourceName go
 * through WaitOp. Their results pass through small structs on the caller's stack, so an operation
 * must be finished or cancelled before the function returns.
 */
#include "platform/pulse/pulse_conn.h"

#include <algorithm>

namespace plat::pulse {

namespace {

void StateCb(pa_context*, void* ud) { static_cast<Connection*>(ud)->Signal(); }

struct Timer {
  bool fired = false;
  Connection* conn = nullptr;
};

void TimerCb(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* ud) {
  auto* t = static_cast<Timer*>(ud);
  t->fired = true;
  t->conn->Signal();
}

}  // namespace

std::unique_ptr<Connection> Connection::Open(std::string* error) {
  std::unique_ptr<Connection> c(new Connection());
  c->loop_ = pa_threaded_mainloop_new();
  if (!c->loop_) {
    if (error) *error = "无法创建声音主循环";
    return nullptr;
  }
  c->ctx_ = pa_context_new(pa_threaded_mainloop_get_api(c->loop_), "Quillo");
  if (!c->ctx_) {
    if (error) *error = "无法创建与声音服务器的连接";
    return nullptr;
  }
  pa_context_set_state_callback(c->ctx_, StateCb, c.get());
  if (pa_threaded_mainloop_start(c->loop_) < 0) {
    if (error) *error = "无法启动声音主循环";
    return nullptr;
  }
  // Declared after c, so an early return releases the lock before the destructor of c takes it
  // again and stops the loop.
  LoopLock lock(*c);
  if (pa_context_connect(c->ctx_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
    if (error) *error = pa_strerror(pa_context_errno(c->ctx_));
    return nullptr;
  }
  // A failed context ends the wait too, so a refused connection is reported at once and not after
  // the full 3000 ms.
  bool ok = c->WaitFor([&] {
    auto s = pa_context_get_state(c->ctx_);
    return s == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(s);
  });
  if (!ok || pa_context_get_state(c->ctx_) != PA_CONTEXT_READY) {
    if (error) *error = ok ? pa_strerror(pa_context_errno(c->ctx_)) : "声音服务器没有应答（超时）";
    return nullptr;
  }
  return c;
}

Connection::~Connection() {
  if (loop_) {
    if (ctx_) {
      Lock();
      // Callbacks are removed first, because disconnecting changes the state and would call
      // StateCb on an object being destroyed.
      pa_context_set_state_callback(ctx_, nullptr, nullptr);
      pa_context_set_subscribe_callback(ctx_, nullptr, nullptr);
      pa_context_disconnect(ctx_);
      Unlock();
    }
    // Stopping joins the loop thread, which needs the lock to finish, so the lock must be released
    // by now.
    pa_threaded_mainloop_stop(loop_);
  }
  if (ctx_) pa_context_unref(ctx_);
  if (loop_) pa_threaded_mainloop_free(loop_);
}

bool Connection::WaitFor(const std::function<bool()>& done, uint32_t timeout_ms) {
  if (done()) return true;
  Timer timer{false, this};
  pa_time_event* ev = pa_context_rttime_new(
      ctx_, pa_rtclock_now() + static_cast<pa_usec_t>(timeout_ms) * 1000, TimerCb, &timer);
  while (!done() && !timer.fired) pa_threaded_mainloop_wait(loop_);
  if (ev) pa_threaded_mainloop_get_api(loop_)->time_free(ev);
  // Tested once more, so a result that arrives together with the timeout still counts as success.
  return done();
}

namespace {
void OpStateCb(pa_operation*, void* ud) { static_cast<Connection*>(ud)->Signal(); }
}  // namespace

bool Connection::WaitOp(pa_operation* op, uint32_t timeout_ms) {
  if (!op) return false;
  // Operations started without a callback of their own still wake the wait.
  pa_operation_set_state_callback(op, OpStateCb, this);
  bool ok = WaitFor([&] { return pa_operation_get_state(op) != PA_OPERATION_RUNNING; },
                    timeout_ms);
  // Cancelling keeps a late reply from writing to the caller's stack struct after the caller has
  // returned.
  if (!ok) pa_operation_cancel(op);
  pa_operation_set_state_callback(op, nullptr, nullptr);
  pa_operation_unref(op);
  return ok;
}

namespace {
struct ListCtx {
  Connection* conn;
  std::vector<SourceInfo>* out;
  bool done = false;
};

void SourceCb(pa_context*, const pa_source_info* i, int eol, void* ud) {
  auto* l = static_cast<ListCtx*>(ud);
  if (eol) {
    l->done = true;
    l->conn->Signal();
    return;
  }
  if (!i) return;
  SourceInfo s;
  s.index = i->index;
  s.name = i->name ? i->name : "";
  s.description = i->description ? i->description : s.name;
  s.channels = i->channel_map.channels;
  s.volume = pa_cvolume_max(&i->volume);
  s.mute = i->mute != 0;
  s.monitor = i->monitor_of_sink != PA_INVALID_INDEX;
  l->out->push_back(std::move(s));
}

struct ServerCtx {
  Connection* conn;
  std::string* out;
  bool done = false;
};

void ServerCb(pa_context*, const pa_server_info* i, void* ud) {
  auto* s = static_cast<ServerCtx*>(ud);
  if (i && i->default_source_name) *s->out = i->default_source_name;
  s->done = true;
  s->conn->Signal();
}
}  // namespace

bool Connection::ListSources(std::vector<SourceInfo>* out) {
  out->clear();
  LoopLock lock(*this);
  ListCtx l{this, out};
  pa_operation* op = pa_context_get_source_info_list(ctx_, SourceCb, &l);
  // An operation also stops running when a lost connection cancels it, so the done flag is needed
  // to tell that the callback reached the end of the list.
  if (!WaitOp(op) || !l.done) return false;
  // Device numbers in wave_in.cpp are positions in this list, so its order must not depend on the
  // order of the replies.
  std::sort(out->begin(), out->end(),
            [](const SourceInfo& a, const SourceInfo& b) { return a.index < b.index; });
  return true;
}

bool Connection::DefaultSourceName(std::string* out) {
  out->clear();
  LoopLock lock(*this);
  ServerCtx s{this, out};
  pa_operation* op = pa_context_get_server_info(ctx_, ServerCb, &s);
  return WaitOp(op) && s.done;
}

bool QuerySources(std::vector<SourceInfo>* out, std::string* default_name) {
  out->clear();
  auto c = Connection::Open(nullptr);
  if (!c) return false;
  if (!c->ListSources(out)) return false;
  if (default_name && !c->DefaultSourceName(default_name)) return false;
  return true;
}

}  // namespace plat::pulse
