// Main window: the desktop notification that names a recording saved while
// the window is minimised or hidden (the status line, which names it
// otherwise, can't be seen then), and the way back to it from a click.
#include <QFileInfo>
#include <QTimer>

#include "app/frm_main.h"
#include "app/texts.h"
#include "platform/notify/desktop_notifier.h"
#include "recorder/screen_cam_ns.h"

namespace quillo {

void TFrmMain::NotifyIfAway(const QString& file) {
  if (destroyed_ || !(isHidden() || isMinimized())) return;
  if (!QFileInfo(file).isFile()) return;
  if (!Notifier_)
    Notifier_ = new plat::DesktopNotifier(Texts().title, QStringLiteral(QUILLO_APP_ID),
                                          QStringLiteral(QUILLO_APP_ID), this);
  Notifier_->Notify(QStringLiteral("录像已保存"), file, [this, file] { ShowSavedRecording(file); });
}

void TFrmMain::WatchSilentSave(const QString& file) {
  // The recording thread finishes the file after the stop; it is saved when
  // the engine has let that thread go (or has started another recording).
  silentSaveFailed_ = false;
  const uint64_t generation = FRecorder->RecordGeneration;
  auto* poll = new QTimer(this);
  poll->setInterval(100);
  connect(poll, &QTimer::timeout, this, [this, poll, file, generation] {
    if (FRecorder && FRecorder->RecordThread && FRecorder->RecordGeneration == generation) return;
    poll->deleteLater();
    if (!silentSaveFailed_) NotifyIfAway(file);
  });
  poll->start();
}

void TFrmMain::ShowSavedRecording(const QString& file) {
  if (destroyed_) return;
  setWindowState(windowState() & ~Qt::WindowMinimized);
  show();
  raise();
  activateWindow();
  RefreshRecordingList();
  const QFileInfo saved(file);
  // The list shows the recording folder; a file of another folder (the path
  // was changed meanwhile) is not in it.
  if (QFileInfo(FRecPath).absoluteFilePath() != saved.absolutePath() &&
      QFileInfo(FRecPath + saved.fileName()) != saved)
    return;
  const QList<QListWidgetItem*> found = LbVideoList->findItems(saved.fileName(), Qt::MatchExactly);
  if (!found.isEmpty()) LbVideoList->setCurrentItem(found.first());
}

}  // namespace quillo
