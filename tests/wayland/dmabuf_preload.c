/* Test-only LD_PRELOAD library for xdg-desktop-portal-wlr on a compositor
 * without GPU buffers (a headless sway with the pixman renderer).
 *
 * The backend (0.7.0) starts a screen cast only when the compositor's
 * screencopy frame offers a DMA-BUF format besides its shared-memory one; a
 * machine without a GPU never offers one. This library wraps the listener
 * of every zwlr_screencopy_frame_v1 proxy and, when a frame's description
 * ends (buffer_done) without a linux_dmabuf event, reports one: XRGB8888 at
 * the frame's size. The consumer (the recorder) asks PipeWire for shared
 * memory only, so no DMA-BUF is ever allocated and ordinary shared-memory
 * buffers flow. Nothing else is touched. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <pthread.h>
#include <stdint.h>
#include <string.h>

struct wl_proxy;
extern const char *wl_proxy_get_class(struct wl_proxy *proxy);

/* zwlr_screencopy_frame_v1's events in protocol order (version 3). */
struct frame_listener {
  void (*buffer)(void *, struct wl_proxy *, uint32_t, uint32_t, uint32_t, uint32_t);
  void (*flags)(void *, struct wl_proxy *, uint32_t);
  void (*ready)(void *, struct wl_proxy *, uint32_t, uint32_t, uint32_t);
  void (*failed)(void *, struct wl_proxy *);
  void (*damage)(void *, struct wl_proxy *, uint32_t, uint32_t, uint32_t, uint32_t);
  void (*linux_dmabuf)(void *, struct wl_proxy *, uint32_t, uint32_t, uint32_t);
  void (*buffer_done)(void *, struct wl_proxy *);
};

#define DRM_FORMAT_XRGB8888 0x34325258u
#define SLOTS 64

/* The backend's own listener (one for all frames) and what each live frame
 * has announced so far. Events come on the backend's one Wayland thread;
 * the lock only guards against surprises. */
static const struct frame_listener *original;
static struct {
  struct wl_proxy *frame;
  uint32_t width, height;
  int had_dmabuf;
} slots[SLOTS];
static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;

static int slot_of(struct wl_proxy *frame) {
  int free_slot = -1;
  for (int i = 0; i < SLOTS; ++i) {
    if (slots[i].frame == frame) return i;
    if (!slots[i].frame && free_slot < 0) free_slot = i;
  }
  if (free_slot < 0) free_slot = 0;
  memset(&slots[free_slot], 0, sizeof slots[free_slot]);
  slots[free_slot].frame = frame;
  return free_slot;
}

static void on_buffer(void *data, struct wl_proxy *f, uint32_t format, uint32_t w, uint32_t h,
                      uint32_t stride) {
  pthread_mutex_lock(&lock);
  int s = slot_of(f);
  slots[s].width = w;
  slots[s].height = h;
  slots[s].had_dmabuf = 0;
  pthread_mutex_unlock(&lock);
  if (original->buffer) original->buffer(data, f, format, w, h, stride);
}

static void on_flags(void *data, struct wl_proxy *f, uint32_t flags) {
  if (original->flags) original->flags(data, f, flags);
}

static void forget(struct wl_proxy *f) {
  pthread_mutex_lock(&lock);
  for (int i = 0; i < SLOTS; ++i)
    if (slots[i].frame == f) slots[i].frame = NULL;
  pthread_mutex_unlock(&lock);
}

static void on_ready(void *data, struct wl_proxy *f, uint32_t hi, uint32_t lo, uint32_t ns) {
  forget(f);
  if (original->ready) original->ready(data, f, hi, lo, ns);
}

static void on_failed(void *data, struct wl_proxy *f) {
  forget(f);
  if (original->failed) original->failed(data, f);
}

static void on_damage(void *data, struct wl_proxy *f, uint32_t x, uint32_t y, uint32_t w,
                      uint32_t h) {
  if (original->damage) original->damage(data, f, x, y, w, h);
}

static void on_linux_dmabuf(void *data, struct wl_proxy *f, uint32_t format, uint32_t w,
                            uint32_t h) {
  pthread_mutex_lock(&lock);
  slots[slot_of(f)].had_dmabuf = 1;
  pthread_mutex_unlock(&lock);
  if (original->linux_dmabuf) original->linux_dmabuf(data, f, format, w, h);
}

static void on_buffer_done(void *data, struct wl_proxy *f) {
  pthread_mutex_lock(&lock);
  int s = slot_of(f);
  int had = slots[s].had_dmabuf;
  uint32_t w = slots[s].width, h = slots[s].height;
  pthread_mutex_unlock(&lock);
  if (!had && original->linux_dmabuf) original->linux_dmabuf(data, f, DRM_FORMAT_XRGB8888, w, h);
  if (original->buffer_done) original->buffer_done(data, f);
}

static const struct frame_listener wrapped = {
    on_buffer, on_flags, on_ready, on_failed, on_damage, on_linux_dmabuf, on_buffer_done,
};

int wl_proxy_add_listener(struct wl_proxy *proxy, void (**implementation)(void), void *data) {
  static int (*real)(struct wl_proxy *, void (**)(void), void *);
  if (!real) real = (int (*)(struct wl_proxy *, void (**)(void), void *))dlsym(RTLD_NEXT,
                                                                               "wl_proxy_add_listener");
  const char *cls = wl_proxy_get_class(proxy);
  if (cls && strcmp(cls, "zwlr_screencopy_frame_v1") == 0) {
    original = (const struct frame_listener *)implementation;
    return real(proxy, (void (**)(void))&wrapped, data);
  }
  return real(proxy, implementation, data);
}
