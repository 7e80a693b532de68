#include "app/program.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QFontDatabase>
#include <QSocketNotifier>
#include <QTimer>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

#include "app/capture_choice.h"
#include "app/folder_path.h"
#include "app/frm_main.h"
#include "app/help_text.h"
#include "app/stop_channel.h"
#include "app/shared_state.h"
#include "app/stop_control.h"
#include "app/stop_shortcut.h"
#include "recorder/screen_cam_ns.h"
#include "app/texts.h"
#include "platform/qt/ini_file.h"
#include "platform/qt/message_box.h"
#include "platform/qt/system_paths.h"
#include "recovery/sound_merge.h"
#include "recovery/startup_recovery.h"
#include "platform/qt/translations.h"
#include "resources/resources.h"

namespace quillo {
namespace {

// Any failure that escapes an event handler is discarded without a message,
// so one broken command never takes the program down.
class QuilloApplication : public QApplication {
 public:
  using QApplication::QApplication;
  bool notify(QObject* receiver, QEvent* event) override {
    try {
      return QApplication::notify(receiver, event);
    } catch (...) {
      return false;
    }
  }
};

// The options, the settings file's keys, where files go and the exit status
// are in the manual page, from which the text of --help is made.
constexpr char kManualHint[] = "设置文件的键、文件存放位置和退出状态见 man quillo。\n";

// SIGTERM, SIGINT and SIGHUP (a logout, `kill`, Ctrl + C) end the program as
// closing its window does: the handler only writes a byte into a socket pair,
// and the UI thread, woken by it, ends the event loop; the main window's close
// sequence then finishes a running recording's file and saves the settings.
int signalPipe[2] = {-1, -1};

void OnTerminatingSignal(int) {
  const int saved = errno;
  const char byte = 1;
  [[maybe_unused]] const ssize_t n = ::write(signalPipe[1], &byte, 1);
  errno = saved;
}

// Returns the notifier (owned by `app`), or null when signals keep their default.
QSocketNotifier* WatchTerminatingSignals(QApplication& app) {
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, signalPipe) != 0)
    return nullptr;
  auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &app);
  QObject::connect(notifier, &QSocketNotifier::activated, &app, [notifier] {
    char buf[16];
    while (::read(signalPipe[0], buf, sizeof buf) > 0) {
    }
    notifier->setEnabled(false);  // one ending is enough; later signals change nothing
    // Boxes still open answer with their default, so a recording thread that
    // waits for one goes on to finish its file; every event loop then ends,
    // nested ones (a dialog's) included.
    plat::EndMessageBoxes();
    QApplication::quit();
  });
  struct sigaction action {};
  action.sa_handler = OnTerminatingSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) sigaction(sig, &action, nullptr);
  return notifier;
}

// Recordings that a kill, a power cut or a lost display left unfinished are
// made whole before the main window lists them: the recording folder the
// settings name (read only; the main window reads them for itself), and the
// recordings with sound whose notes are in the private temporary folders of
// that folder (its hidden folder and the fallback in the user's cache).
RecoveryReport RecoverUnfinishedRecordings() {
  RecoveryReport report;
  try {
    const plat::IniFile settings(TFrmMain::SettingsFileName());
    const QString folder = NormalizeFolderPath(
        settings.ReadString(QStringLiteral("default"), QStringLiteral("PicPath"),
                            TFrmMain::DefaultRecordingFolder())
            .trimmed());
    report.Add(RepairRecordingsInFolder(folder));
    // Merged as the camera saves; a file that has the target's name stays
    // and the recording gets the next free name beside it.
    for (const QString& temp : plat::ExistingTempFolders(folder))
      report.Add(RecoverSoundRecording(temp, MergeSoundRecording));
  } catch (...) {
    // A recovery that fails leaves the files as they were; the program starts.
  }
  return report;
}

// Tells the user what the recovery did, once the main window shows; a
// scripted start waits for the box, so the recording does not begin under it.
void ReportRecovery(TFrmMain& window, const RecoveryReport& report, bool startRecording) {
  const QString text = RecoveryReportText(report);
  if (text.isEmpty()) {
    if (startRecording) QTimer::singleShot(500, &window, [&window] { window.BtnSartRecClick(); });
    return;
  }
  QTimer::singleShot(0, &window, [&window, text, startRecording] {
    const bool lost = text.contains(QStringLiteral("未能恢复"));
    plat::MessageBox(text, QStringLiteral("Quillo屏幕录像助手"),
                     plat::MB_OK | (lost ? plat::MB_ICONWARNING : plat::MB_ICONINFORMATION));
    if (startRecording) QTimer::singleShot(500, &window, [&window] { window.BtnSartRecClick(); });
  });
}

// Shows the main window and runs the event loop until it closes; the window
// has ended (and saved its settings) when this returns.
int RunMainWindow(const RecoveryReport& recovered, bool startRecording) {
  TFrmMain window;
  plat::SetMessageBoxOwner(&window);
  window.showMaximized();
  window.FormShow();
  ReportRecovery(window, recovered, startRecording);
  // `quillo --stop` and, where no global hotkey reaches the program, a stop
  // button on screen and the desktop's own shortcut (where its portal offers
  // one): all stop as the stop hotkey does.
  auto recording = [&window] {
    return (window.Recorder() && window.Recorder()->Recording) || window.CameraRecording();
  };
  auto stop = [&window, recording] {
    if (!recording()) return false;
    window.WMHotKey(1);
    return true;
  };
  StopChannel stopChannel(stop);
  stopChannel.Listen();
  std::unique_ptr<TStopControl> stopControl;
  std::unique_ptr<StopShortcut> stopShortcut;
  if (CapturesThroughPortal()) {
    stopControl = std::make_unique<TStopControl>(recording, [stop] { stop(); });
    stopShortcut = std::make_unique<StopShortcut>(recording, stop, [] {
      return PortalTriggerText(HotkeyModifier1, HotkeyModifier2, HotkeyKey);
    });
    stopShortcut->SetNoteHandler([control = stopControl.get()](const QString& text,
                                                               const QString& detail) {
      control->SetNote(text, detail);
    });
  }
  return QApplication::exec();
}

}  // namespace

int RunProgram(int argc, char** argv) {
  bool startRecording = false;
  for (int i = 1; i < argc; ++i) {
    const QByteArray a(argv[i]);
    if (a == "--help" || a == "-h") {
      std::fputs(HelpText(), stdout);
      std::fputs(kManualHint, stdout);
      return 0;
    }
    if (a == "--version") {
      std::printf("quillo %s\n", VersionText().toUtf8().constData());
      return 0;
    }
    if (a == "--stop") {
      QCoreApplication client(argc, argv);
      return SendStopRequest();
    }
    if (a == "--start-recording") {
      startRecording = true;
    } else if (a.startsWith("--") && !a.startsWith("--platform") && a != "--display") {
      std::fprintf(stderr, "quillo：未知选项 %s\n\n%s", argv[i], HelpText());
      return 2;
    }
  }

  PreferXWaylandWindows();
  QuilloApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("quillo"));
  // The menu entry's name: desktops match the windows and notifications to it.
  QGuiApplication::setDesktopFileName(QStringLiteral(QUILLO_APP_ID));
  // The program ends when its main window closes or a terminating signal
  // arrives, never because the last visible window went: during a recording
  // the main window is hidden, and answering a message box must not end it.
  QApplication::setQuitOnLastWindowClosed(false);
  WatchTerminatingSignals(app);
  InitResources();
  plat::InstallChineseTranslations();
  if (QFontDatabase::families().contains(QStringLiteral("WenQuanYi Micro Hei"))) {
    QFont f(QStringLiteral("WenQuanYi Micro Hei"));
    f.setPointSize(10);
    QApplication::setFont(f);
  }

  const RecoveryReport recovered = RecoverUnfinishedRecordings();
  ChooseCaptureAtStart(TFrmMain::SettingsFileName());
  // The main window writes its settings when it ends; the token after it.
  const int code = RunMainWindow(recovered, startRecording);
  SaveCaptureToken(TFrmMain::SettingsFileName());
  return code;
}

}  // namespace quillo
