// The stop key through the GlobalShortcuts portal: the portal client and the
// shell's stop shortcut beside the mock backend (which binds, declines or
// fails as QUILLO_MOCK_SHORTCUTS says, and presses keys on request), and on
// desktops without the interface (the mock stage without a portal, the real
// wlr stage). QUILLO_SHORTCUTS_CASE names the case a run is for.
#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QElapsedTimer>
#include <QStringList>
#include <QTest>
#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>
#include <string>

#include "app/stop_shortcut.h"
#include "platform/portal/global_shortcuts_portal.h"
#include "platform/qt/message_box.h"

// Readable failures: QString values as text.
void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

using plat::ShortcutsStatus;
using quillo::StopShortcut;

std::string Case() {
  const char* c = std::getenv("QUILLO_SHORTCUTS_CASE");
  return c ? c : "";
}

#define ONLY_IN(name) \
  if (Case() != (name)) GTEST_SKIP() << "runs in the case " << (name)

QDBusMessage MockCall(const QString& method, const QList<QVariant>& args = {}) {
  QDBusMessage call = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.impl.portal.desktop.quillomock"),
      QStringLiteral("/org/freedesktop/portal/desktop"), QStringLiteral("org.quillo.MockControl"),
      method);
  call.setArguments(args);
  return QDBusConnection::sessionBus().call(call, QDBus::Block, 5000);
}

// Presses a shortcut on the mock's keyboard; the number of sessions it reached.
int Press(const QString& id) {
  const QDBusMessage r = MockCall(QStringLiteral("Activate"), {id});
  EXPECT_EQ(r.type(), QDBusMessage::ReplyMessage) << r.errorMessage().toStdString();
  return r.arguments().value(0).toInt();
}

QStringList Bound() {
  const QDBusMessage r = MockCall(QStringLiteral("Bound"));
  return r.arguments().value(0).toString().split('\n', Qt::SkipEmptyParts);
}

template <class Pred>
bool WaitFor(Pred done, int ms = 5000) {
  QElapsedTimer t;
  t.start();
  while (!done() && t.elapsed() < ms) QTest::qWait(20);
  return done();
}

TEST(PortalTrigger, TheStopHotkeySettingInTheXdgTriggerForm) {
  const struct {
    const char *m1, *m2, *key, *want;
  } cases[] = {
      {"", "", "Esc", "Escape"},           {"Ctrl", "", "A", "CTRL+a"},
      {"Ctrl", "Shift", "S", "CTRL+SHIFT+s"}, {"", "Alt", "7", "ALT+7"},
      {" Shift ", "Shift", "0", "SHIFT+0"},   // trimmed, and one modifier named once
      {"Ctrl", "", "", ""},                // no key: nothing preferred
      {"Win", "", "A", ""},                // a modifier without a name there
      {"", "", "F13", ""},                 // a key without a name there
  };
  for (const auto& c : cases)
    EXPECT_EQ(quillo::PortalTriggerText(c.m1, c.m2, c.key).toStdString(), c.want)
        << c.m1 << "+" << c.m2 << "+" << c.key;
}

TEST(GlobalShortcutsClient, BindsReportsActivationsOfItsSessionAndLetsGoOnClose) {
  ONLY_IN("bound");
  plat::GlobalShortcutsPortal portal;
  QList<ShortcutsStatus> answers;
  QString detail;
  QStringList pressed;
  QObject::connect(&portal, &plat::GlobalShortcutsPortal::BindFinished,
                   [&](ShortcutsStatus s, const QString& d) {
                     answers << s;
                     detail = d;
                   });
  QObject::connect(&portal, &plat::GlobalShortcutsPortal::Activated,
                   [&](const QString& id) { pressed << id; });
  portal.Bind({{QStringLiteral("stop-recording"), QStringLiteral("停止屏幕录像"),
                QStringLiteral("CTRL+SHIFT+s")},
               {QStringLiteral("other"), QStringLiteral("别的"), QString()}});
  ASSERT_TRUE(WaitFor([&] { return !answers.isEmpty(); }));
  ASSERT_EQ(answers, QList<ShortcutsStatus>{ShortcutsStatus::Bound}) << detail.toStdString();
  const QStringList bound = Bound();
  EXPECT_TRUE(bound.contains(QStringLiteral("stop-recording|停止屏幕录像|CTRL+SHIFT+s")))
      << bound.join(" ; ").toStdString();
  EXPECT_TRUE(bound.contains(QStringLiteral("other|别的|"))) << "no trigger asked for";
  EXPECT_EQ(portal.TriggerDescription(QStringLiteral("stop-recording")),
            QStringLiteral("CTRL+SHIFT+s"));

  ASSERT_EQ(Press(QStringLiteral("stop-recording")), 1);
  ASSERT_TRUE(WaitFor([&] { return !pressed.isEmpty(); }));
  QTest::qWait(200);
  EXPECT_EQ(pressed, QStringList{QStringLiteral("stop-recording")}) << "one press, one activation";

  portal.Close();
  EXPECT_TRUE(WaitFor([] { return Bound().isEmpty(); })) << "the desktop still holds the keys";
  Press(QStringLiteral("stop-recording"));
  QTest::qWait(500);
  EXPECT_EQ(pressed.size(), 1) << "an activation reached a closed session";
  EXPECT_EQ(answers.size(), 1);
}

// The shell's stop shortcut around a recording of its own, with every
// message box counted.
class ShellStopShortcut : public ::testing::Test {
 protected:
  void SetUp() override {
    previous = plat::SetMessageBoxPresenter([this](const plat::MessageBoxRequest& r) {
      boxes << r.text;
      return plat::IDOK;
    });
    shortcut.SetNoteHandler([this](const QString& text, const QString& detail) {
      note = text;
      noteDetail = detail;
    });
  }
  void TearDown() override { plat::SetMessageBoxPresenter(previous); }

  // Starts the "recording" and waits for the desktop's answer.
  void StartRecording() {
    recording = true;
    ASSERT_TRUE(WaitFor([&] { return shortcut.Answered(); })) << "the portal never answered";
  }

  bool recording = false;
  int stops = 0;
  QString note, noteDetail;
  QStringList boxes;
  plat::MessageBoxPresenter previous;
  StopShortcut shortcut{[this] { return recording; },
                        [this] {
                          if (!recording) return false;
                          ++stops;
                          recording = false;
                          return true;
                        },
                        [] { return quillo::PortalTriggerText("Ctrl", "", "Q"); }};
};

TEST_F(ShellStopShortcut, HeldWhileRecordingAndItsPressStopsOnce) {
  ONLY_IN("bound");
  QTest::qWait(600);
  EXPECT_TRUE(Bound().isEmpty()) << "the key is held while nothing records";
  StartRecording();
  EXPECT_EQ(shortcut.LastStatus(), ShortcutsStatus::Bound);
  EXPECT_EQ(Bound(), QStringList{QStringLiteral("stop-recording|停止屏幕录像|CTRL+q")});
  EXPECT_EQ(note, QStringLiteral("按 CTRL+q 停止录像")) << "the desktop's trigger is shown";
  ASSERT_EQ(Press(QStringLiteral("stop-recording")), 1);
  ASSERT_TRUE(WaitFor([&] { return stops > 0; }));
  EXPECT_FALSE(recording);
  // The session ends with the recording: a later press stops nothing.
  ASSERT_TRUE(WaitFor([&] { return note.isEmpty(); })) << "the note outlived the recording";
  EXPECT_TRUE(WaitFor([] { return Bound().isEmpty(); })) << "the key is held after the recording";
  Press(QStringLiteral("stop-recording"));
  QTest::qWait(500);
  EXPECT_EQ(stops, 1);
  EXPECT_TRUE(boxes.isEmpty()) << boxes.join(" | ").toStdString();
}

TEST_F(ShellStopShortcut, DeclinedInTheDesktopsDialogIsQuiet) {
  ONLY_IN("cancel");
  StartRecording();
  EXPECT_EQ(shortcut.LastStatus(), ShortcutsStatus::Cancelled);
  EXPECT_TRUE(note.isEmpty()) << note.toStdString();
  EXPECT_TRUE(boxes.isEmpty()) << boxes.join(" | ").toStdString();
}

TEST_F(ShellStopShortcut, RefusalIsToldInTheNoteWithTheOtherWaysToStop) {
  ONLY_IN("fail");
  StartRecording();
  EXPECT_EQ(shortcut.LastStatus(), ShortcutsStatus::Failed);
  EXPECT_TRUE(note.contains(QStringLiteral("quillo --stop"))) << note.toStdString();
  EXPECT_TRUE(noteDetail.contains(QStringLiteral("response 2"))) << noteDetail.toStdString();
  EXPECT_TRUE(boxes.isEmpty()) << "a box would stand over the recording";
}

// Beside the mock stage without a portal, and on the wlr stage, whose portal
// runs (QUILLO_SHORTCUTS_PORTAL_RUNS) but has no backend for shortcuts.
TEST_F(ShellStopShortcut, ADesktopWithoutThePortalShowsNothing) {
  ONLY_IN("absent");
  const bool portalRuns = QDBusConnection::sessionBus().interface()->isServiceRegistered(
      QStringLiteral("org.freedesktop.portal.Desktop"));
  EXPECT_EQ(portalRuns, std::getenv("QUILLO_SHORTCUTS_PORTAL_RUNS") != nullptr);
  QElapsedTimer t;
  t.start();
  StartRecording();
  EXPECT_LT(t.elapsed(), 3000) << "the absence is found by one quick question";
  EXPECT_EQ(shortcut.LastStatus(), ShortcutsStatus::NotOffered);
  EXPECT_TRUE(note.isEmpty()) << note.toStdString();
  EXPECT_TRUE(boxes.isEmpty()) << boxes.join(" | ").toStdString();
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
