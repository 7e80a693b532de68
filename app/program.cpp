#include "app/program.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QFontDatabase>
#include <QTimer>
#include <cstdio>

#include "app/frm_main.h"
#include "app/texts.h"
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

const char* kUsage =
    "Usage: quillo [--start-recording]\n"
    "\n"
    "Quillo screen recorder: records the whole screen or an area into AVI files.\n"
    "\n"
    "Options:\n"
    "  --start-recording  start a full-screen recording as soon as the main\n"
    "                     window is shown (as the full-screen button does);\n"
    "                     the stop hotkey (Esc by default) ends it\n"
    "  --help             show this text\n"
    "  --version          show the version\n";

}  // namespace

int RunProgram(int argc, char** argv) {
  bool startRecording = false;
  for (int i = 1; i < argc; ++i) {
    const QByteArray a(argv[i]);
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (a == "--version") {
      std::printf("quillo %s\n", VersionText().toUtf8().constData());
      return 0;
    }
    if (a == "--start-recording") {
      startRecording = true;
    } else if (a.startsWith("--") && !a.startsWith("--platform") && a != "--display") {
      std::fprintf(stderr, "quillo: unknown option %s\n\n%s", argv[i], kUsage);
      return 2;
    }
  }

  QuilloApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("quillo"));
  InitResources();
  plat::InstallChineseTranslations();
  if (QFontDatabase::families().contains(QStringLiteral("WenQuanYi Micro Hei"))) {
    QFont f(QStringLiteral("WenQuanYi Micro Hei"));
    f.setPointSize(10);
    QApplication::setFont(f);
  }

  TFrmMain window;
  window.showMaximized();
  window.FormShow();
  if (startRecording) QTimer::singleShot(500, &window, [&window] { window.BtnSartRecClick(); });
  return app.exec();
}

}  // namespace quillo
