// What the folder dialog tests share: a main window's settings file in a
// temporary folder with its recordings folder, message boxes answered and
// kept, and a way to act on a modal dialog once it is up.
#pragma once

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

#include "app/frm_main.h"
#include "platform/qt/message_box.h"
#include "tests/support/main_window_fixture.h"

namespace folder_tests {

// Runs `step` as soon as a modal window of type T is up (polling from the
// event loop of whichever modal loop is running).
template <class T>
void WhenModal(std::function<void(T*)> step) {
  auto* poll = new QTimer(qApp);
  poll->setInterval(20);
  QObject::connect(poll, &QTimer::timeout, [poll, step] {
    if (auto* w = qobject_cast<T*>(QApplication::activeModalWidget()); w && w->isVisible()) {
      poll->stop();
      poll->deleteLater();
      step(w);
    }
  });
  poll->start();
}

class FolderFixture : public quillotest::MainWindowFixture {};

}  // namespace folder_tests
