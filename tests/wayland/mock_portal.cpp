// A ScreenCast portal backend for the cases a real desktop can't be made to
// show: it answers the portal's calls as QUILLO_MOCK_PORTAL says and feeds a
// PipeWire video source of its own, 640x480, filled with #1188ee.
//   cancel        Start answers 1 (the user closed the dialog)
//   fail          SelectSources answers 2 (the backend failed)
//   vanish        frames for one second (QUILLO_MOCK_VANISH_FRAMES frames at
//                 30 fps when set), then the source goes away
//   still         one frame, then nothing (a screen that does not change)
//   late          frames at 30 fps whose header time is 500 ms before their
//                 sending (a producer with a long pipeline)
//   BGRx BGRA RGBx RGBA   frames at 30 fps in that pixel order
// It also offers global shortcuts, as KDE's backend does: BindShortcuts
// keeps what it was given and answers as QUILLO_MOCK_SHORTCUTS says (unset:
// bound, each trigger described as the trigger asked for; "cancel": 1;
// "fail": 2). A test presses a bound shortcut through the mock's own
// interface org.quillo.MockControl: Activate(id) emits Activated and
// Deactivated for every session that bound it; Bound() lists the bound
// shortcuts, one line "id|description|preferred trigger" each.
// Run with xdg-desktop-portal under XDG_DESKTOP_PORTAL_DIR holding its
// .portal file (run_with_mock.sh does it).
#include <QCoreApplication>
#include <QDBusAbstractAdaptor>
#include <QDateTime>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QObject>
#include <QPair>
#include <QStringList>
#include <QVariantMap>
#include <cstdio>
#include <cstring>
#include <ctime>

#include <pipewire/pipewire.h>
#include <spa/param/video/format-utils.h>
#include <spa/pod/builder.h>

struct MockStream {
  uint node = 0;
  QVariantMap props;
};
Q_DECLARE_METATYPE(MockStream)
QDBusArgument& operator<<(QDBusArgument& a, const MockStream& s) {
  a.beginStructure();
  a << s.node << s.props;
  a.endStructure();
  return a;
}
const QDBusArgument& operator>>(const QDBusArgument& a, MockStream& s) {
  a.beginStructure();
  a >> s.node >> s.props;
  a.endStructure();
  return a;
}

namespace {

constexpr int kWidth = 640, kHeight = 480;
QByteArray mode;

// The video source: a driver stream on its own thread loop.
struct Source {
  pw_thread_loop* loop = nullptr;
  pw_stream* stream = nullptr;
  spa_source* timer = nullptr;
  spa_hook listener{};
  uint32_t format = SPA_VIDEO_FORMAT_BGRx;
  uint32_t node = SPA_ID_INVALID;
  int sent = 0;
  bool streaming = false;  // linked to a consumer: frames reach someone

  void Fill(uint8_t* p, int stride) {
    // #1188ee in the negotiated order, alpha 255.
    uint8_t px[4];
    const bool redFirst = format == SPA_VIDEO_FORMAT_RGBx || format == SPA_VIDEO_FORMAT_RGBA;
    px[0] = redFirst ? 0x11 : 0xee;
    px[1] = 0x88;
    px[2] = redFirst ? 0xee : 0x11;
    px[3] = 0xff;
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) std::memcpy(p + y * stride + x * 4, px, 4);
  }

  static void OnProcess(void* data) {
    auto* s = static_cast<Source*>(data);
    pw_buffer* b = pw_stream_dequeue_buffer(s->stream);
    if (!b) return;
    spa_data& d = b->buffer->datas[0];
    if (d.data && d.maxsize < static_cast<uint32_t>(kWidth * 4 * kHeight)) {
      std::fprintf(stderr, "mock portal: buffer of %u bytes is too small\n", d.maxsize);
    } else if (d.data) {
      if (auto* h = static_cast<spa_meta_header*>(spa_buffer_find_meta_data(
              b->buffer, SPA_META_Header, sizeof(spa_meta_header)))) {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        const int64_t ns = now.tv_sec * 1000000000ll + now.tv_nsec;
        h->flags = 0;
        h->offset = 0;
        h->seq = static_cast<uint64_t>(s->sent);
        h->dts_offset = 0;
        h->pts = mode == "late" ? ns - 500000000ll : ns;
      }
      s->Fill(static_cast<uint8_t*>(d.data), kWidth * 4);
      d.chunk->offset = 0;
      d.chunk->stride = kWidth * 4;
      d.chunk->size = kWidth * 4 * kHeight;
      ++s->sent;
    }
    pw_stream_queue_buffer(s->stream, b);
  }

  static void OnState(void* data, pw_stream_state, pw_stream_state state, const char*) {
    auto* s = static_cast<Source*>(data);
    if (state == PW_STREAM_STATE_PAUSED || state == PW_STREAM_STATE_STREAMING)
      s->node = pw_stream_get_node_id(s->stream);
    s->streaming = state == PW_STREAM_STATE_STREAMING;
    pw_thread_loop_signal(s->loop, false);
  }

  static void OnParam(void* data, uint32_t id, const spa_pod* param) {
    auto* s = static_cast<Source*>(data);
    if (!param || id != SPA_PARAM_Format) return;
    uint8_t buf[512];
    spa_pod_builder b = SPA_POD_BUILDER_INIT(buf, sizeof buf);
    const spa_pod* params[2] = {static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &b, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_buffers,
        SPA_POD_CHOICE_RANGE_Int(4, 2, 8), SPA_PARAM_BUFFERS_blocks, SPA_POD_Int(1),
        SPA_PARAM_BUFFERS_size, SPA_POD_Int(kWidth * kHeight * 4), SPA_PARAM_BUFFERS_stride,
        SPA_POD_Int(kWidth * 4), SPA_PARAM_BUFFERS_dataType,
        SPA_POD_CHOICE_FLAGS_Int(1 << SPA_DATA_MemFd))),
        static_cast<const spa_pod*>(spa_pod_builder_add_object(
            &b, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type,
            SPA_POD_Id(SPA_META_Header), SPA_PARAM_META_size,
            SPA_POD_Int(sizeof(spa_meta_header))))};
    pw_stream_update_params(s->stream, params, 2);
  }

  static void OnTimer(void* data, uint64_t) {
    auto* s = static_cast<Source*>(data);
    if (!s->streaming) return;
    if (mode == "still" && s->sent >= 1) return;
    static const int vanishAfter = qEnvironmentVariableIsSet("QUILLO_MOCK_VANISH_FRAMES")
                                       ? qEnvironmentVariableIntValue("QUILLO_MOCK_VANISH_FRAMES")
                                       : 30;
    if (mode == "vanish" && s->sent >= vanishAfter) {
      // The source goes away as an unplugged monitor's would.
      pw_stream_disconnect(s->stream);
      return;
    }
    pw_stream_trigger_process(s->stream);
  }

  bool Start() {
    static const pw_stream_events events = [] {
      pw_stream_events e{};
      e.version = PW_VERSION_STREAM_EVENTS;
      e.process = &OnProcess;
      e.state_changed = &OnState;
      e.param_changed = &OnParam;
      return e;
    }();
    if (mode == "BGRA") format = SPA_VIDEO_FORMAT_BGRA;
    if (mode == "RGBx") format = SPA_VIDEO_FORMAT_RGBx;
    if (mode == "RGBA") format = SPA_VIDEO_FORMAT_RGBA;
    loop = pw_thread_loop_new("mock-source", nullptr);
    pw_thread_loop_lock(loop);
    pw_thread_loop_start(loop);
    stream = pw_stream_new_simple(
        pw_thread_loop_get_loop(loop), "quillo-mock-screen",
        pw_properties_new(PW_KEY_MEDIA_CLASS, "Video/Source", PW_KEY_MEDIA_TYPE, "Video",
                          nullptr),
        &events, this);
    uint8_t buf[512];
    spa_pod_builder b = SPA_POD_BUILDER_INIT(buf, sizeof buf);
    spa_rectangle size{kWidth, kHeight};
    spa_fraction rate{30, 1};
    const spa_pod* params[1] = {static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &b, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat, SPA_FORMAT_mediaType,
        SPA_POD_Id(SPA_MEDIA_TYPE_video), SPA_FORMAT_mediaSubtype,
        SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw), SPA_FORMAT_VIDEO_format, SPA_POD_Id(format),
        SPA_FORMAT_VIDEO_size, SPA_POD_Rectangle(&size), SPA_FORMAT_VIDEO_framerate,
        SPA_POD_Fraction(&rate)))};
    pw_stream_connect(stream, PW_DIRECTION_OUTPUT, PW_ID_ANY,
                      static_cast<pw_stream_flags>(PW_STREAM_FLAG_DRIVER |
                                                   PW_STREAM_FLAG_MAP_BUFFERS),
                      params, 1);
    while (node == SPA_ID_INVALID) {
      if (pw_thread_loop_timed_wait(loop, 5) != 0) break;
    }
    timer = pw_loop_add_timer(pw_thread_loop_get_loop(loop), &OnTimer, this);
    timespec first{0, 50000000}, period{0, 33333333};
    pw_loop_update_timer(pw_thread_loop_get_loop(loop), timer, &first, &period, false);
    pw_thread_loop_unlock(loop);
    return node != SPA_ID_INVALID;
  }
};

Source source;

class MockScreenCast : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.impl.portal.ScreenCast")
  Q_PROPERTY(uint AvailableSourceTypes READ SourceTypes)
  Q_PROPERTY(uint AvailableCursorModes READ CursorModes)
  Q_PROPERTY(uint version READ Version)
 public:
  uint SourceTypes() const { return 1; }
  uint CursorModes() const { return 1 | 2; }
  uint Version() const { return 4; }

 public slots:
  uint CreateSession(const QDBusObjectPath&, const QDBusObjectPath&, const QString&,
                     const QVariantMap&, QVariantMap& results) {
    results.insert(QStringLiteral("session_id"), QStringLiteral("mock"));
    return 0;
  }
  uint SelectSources(const QDBusObjectPath&, const QDBusObjectPath&, const QString&,
                     const QVariantMap&, QVariantMap&) {
    return mode == "fail" ? 2 : 0;
  }
  uint Start(const QDBusObjectPath&, const QDBusObjectPath&, const QString&, const QString&,
             const QVariantMap&, QVariantMap& results) {
    if (mode == "cancel") return 1;
    if (!source.Start()) return 2;
    MockStream s;
    s.node = source.node;
    s.props.insert(QStringLiteral("source_type"), 1u);
    results.insert(QStringLiteral("streams"), QVariant::fromValue(QList<MockStream>{s}));
    return 0;
  }
};

using ShortcutList = QList<QPair<QString, QVariantMap>>;

// A shortcuts session as the portal service sees it: its Close (the
// client's, passed on by the service) lets go of the session's keys.
class MockSession : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.impl.portal.Session")
 public:
  MockSession(QString path, QMap<QString, ShortcutList>& bound, QObject* parent)
      : QObject(parent), path_(std::move(path)), bound_(bound) {}

 public slots:
  void Close() {
    bound_.remove(path_);
    QDBusConnection::sessionBus().unregisterObject(path_);
    deleteLater();
  }

 private:
  QString path_;
  QMap<QString, ShortcutList>& bound_;
};

class MockShortcuts : public QDBusAbstractAdaptor {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.impl.portal.GlobalShortcuts")
  Q_PROPERTY(uint version READ Version)
 public:
  explicit MockShortcuts(QObject* parent) : QDBusAbstractAdaptor(parent) {}
  uint Version() const { return 1; }
  // Session path -> the shortcuts it bound, as given; open sessions only.
  QMap<QString, ShortcutList> bound;

 public slots:
  uint CreateSession(const QDBusObjectPath&, const QDBusObjectPath& session, const QString&,
                     const QVariantMap&, QVariantMap& results) {
    auto* object = new MockSession(session.path(), bound, this);  // owned by this adaptor
    if (!QDBusConnection::sessionBus().registerObject(session.path(), object,
                                                      QDBusConnection::ExportAllSlots))
      return 2;
    results.insert(QStringLiteral("session_id"), QStringLiteral("mock-shortcuts"));
    results.insert(QStringLiteral("shortcuts"), QVariant::fromValue(ShortcutList{}));
    return 0;
  }
  // The list's type spelt out: QtDBus matches a slot by its parameters' names.
  uint BindShortcuts(const QDBusObjectPath&, const QDBusObjectPath& session,
                     const QList<QPair<QString, QVariantMap>>& shortcuts, const QString&,
                     const QVariantMap&,
                     QVariantMap& results) {
    const QByteArray how = qgetenv("QUILLO_MOCK_SHORTCUTS");
    if (how == "cancel") return 1;
    if (how == "fail") return 2;
    bound.insert(session.path(), shortcuts);
    results.insert(QStringLiteral("shortcuts"), QVariant::fromValue(Described(shortcuts)));
    return 0;
  }
  uint ListShortcuts(const QDBusObjectPath&, const QDBusObjectPath& session, QVariantMap& results) {
    results.insert(QStringLiteral("shortcuts"),
                   QVariant::fromValue(Described(bound.value(session.path()))));
    return 0;
  }

 signals:
  void Activated(const QDBusObjectPath& session_handle, const QString& shortcut_id,
                 qulonglong timestamp, const QVariantMap& options);
  void Deactivated(const QDBusObjectPath& session_handle, const QString& shortcut_id,
                   qulonglong timestamp, const QVariantMap& options);

 private:
  static ShortcutList Described(const ShortcutList& given) {
    ShortcutList out;
    for (const auto& [id, props] : given) {
      const QString trigger = props.value(QStringLiteral("preferred_trigger")).toString();
      out.append({id,
                  {{QStringLiteral("description"), props.value(QStringLiteral("description"))},
                   {QStringLiteral("trigger_description"), trigger}}});
    }
    return out;
  }
};

// The tests' hand on the mock's keyboard.
class MockControl : public QDBusAbstractAdaptor {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.quillo.MockControl")
 public:
  MockControl(QObject* parent, MockShortcuts& shortcuts)
      : QDBusAbstractAdaptor(parent), shortcuts_(shortcuts) {}

 public slots:
  int Activate(const QString& id) {
    int pressed = 0;
    const qulonglong now = static_cast<qulonglong>(QDateTime::currentMSecsSinceEpoch()) * 1000;
    for (auto it = shortcuts_.bound.cbegin(); it != shortcuts_.bound.cend(); ++it) {
      for (const auto& s : it.value()) {
        if (s.first != id) continue;
        emit shortcuts_.Activated(QDBusObjectPath(it.key()), id, now, {});
        emit shortcuts_.Deactivated(QDBusObjectPath(it.key()), id, now + 1000, {});
        ++pressed;
      }
    }
    return pressed;
  }
  QString Bound() const {
    QStringList lines;
    for (const ShortcutList& list : shortcuts_.bound)
      for (const auto& [id, props] : list)
        lines << QStringLiteral("%1|%2|%3").arg(
                     id, props.value(QStringLiteral("description")).toString(),
                     props.value(QStringLiteral("preferred_trigger")).toString());
    return lines.join(QLatin1Char('\n'));
  }

 private:
  MockShortcuts& shortcuts_;
};

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  pw_init(&argc, &argv);
  mode = qgetenv("QUILLO_MOCK_PORTAL");
  qDBusRegisterMetaType<MockStream>();
  qDBusRegisterMetaType<QList<MockStream>>();
  qDBusRegisterMetaType<QPair<QString, QVariantMap>>();
  qDBusRegisterMetaType<ShortcutList>();
  MockScreenCast cast;
  auto* shortcuts = new MockShortcuts(&cast);  // adaptors are owned by their object
  new MockControl(&cast, *shortcuts);
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), &cast,
                          QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties |
                              QDBusConnection::ExportAdaptors) ||
      !bus.registerService(QStringLiteral("org.freedesktop.impl.portal.desktop.quillomock"))) {
    std::fprintf(stderr, "mock portal: %s\n", qPrintable(bus.lastError().message()));
    return 1;
  }
  return app.exec();
}

#include "mock_portal.moc"
