// A window of one colour for the Wayland stage: the compositor places it by
// its app id "quillo-test-window"; the colour is the first argument. A 20x20
// square in its bottom-right corner blinks once a second, as a desktop's
// clock would: a compositor sends a screen cast frames only when the screen
// changes, and a new cast gets its first frame at the next change.
#include <QApplication>
#include <QColor>
#include <QGuiApplication>
#include <QTimer>
#include <QWidget>

int main(int argc, char** argv) {
  QGuiApplication::setDesktopFileName(QStringLiteral("quillo-test-window"));
  QApplication app(argc, argv);
  QWidget w;
  QPalette p = w.palette();
  p.setColor(QPalette::Window, QColor(argc > 1 ? argv[1] : "#cc3322"));
  w.setPalette(p);
  w.setAutoFillBackground(true);
  w.resize(400, 300);
  QWidget blink(&w);
  blink.setGeometry(380, 280, 20, 20);
  blink.setAutoFillBackground(true);
  QPalette b = blink.palette();
  b.setColor(QPalette::Window, Qt::white);
  blink.setPalette(b);
  QTimer timer;
  QObject::connect(&timer, &QTimer::timeout, &blink, [&blink] { blink.setVisible(!blink.isVisible()); });
  timer.start(1000);
  // --animate (benchmarks): a square crosses the window at 30 fps, so the
  // compositor sends a frame for every refresh.
  QWidget mover(&w);
  QTimer animate;
  if (argc > 2 && QByteArray(argv[2]) == "--animate") {
    mover.setGeometry(0, 100, 40, 40);
    mover.setAutoFillBackground(true);
    mover.setPalette(b);
    QObject::connect(&animate, &QTimer::timeout, &mover,
                     [&mover] { mover.move((mover.x() + 7) % 360, mover.y()); });
    animate.start(33);
  }
  w.show();
  return app.exec();
}
