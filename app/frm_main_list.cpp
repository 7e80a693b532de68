// Main window: the recordings list, the in-window player and the file commands.
#include <algorithm>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTimer>
#include <QApplication>

#include "app/folder_path.h"
#include "app/frm_dir_select.h"
#include "app/frm_main.h"
#include "app/frm_rename.h"
#include "app/recording_list.h"
#include "app/texts.h"
#include "platform/mpv/media_player.h"
#include "platform/qt/message_box.h"
#include "platform/shell/shell_open.h"

namespace quillo {

void TFrmMain::MessageBoxText(const QString& text) {
  plat::MessageBox(text, Texts().title, plat::MB_OK, this);
}

QString TFrmMain::CurrentItemName() const {
  QListWidgetItem* item = LbVideoList->currentItem();
  return item ? item->text() : QString();
}

void TFrmMain::RefreshRecordingList() {
  if (FRecPath.isEmpty()) return;
  QString why;
  if (!MakeFolder(FRecPath, &why)) {
    // The list shows the folder the path names: none, so nothing.
    LbVideoList->clear();
    SetStatus(FolderNotCreatedText(FRecPath, why));
    return;
  }
  FRecPath = NormalizeFolderPath(FRecPath);
  QStringList names;
  for (const QString& f : ListFolderFiles(FRecPath, QStringLiteral("avi")))
    names << QFileInfo(f).fileName();
  LbVideoList->clear();
  if (!names.isEmpty()) SortRecordingNames(names);
  LbVideoList->addItems(names);
}

void TFrmMain::ClosePlayer() {
  if (MediaPlayer1 && MediaPlayer1->IsOpen()) {
    MediaPlayer1->Stop();
    MediaPlayer1->Close();
  }
}

bool TFrmMain::PlayFile(const QString& path) {
  try {
    if (!QFileInfo(path).isFile()) return false;
    if (MediaPlayer1->GetMode() == plat::MediaPlayer::Mode::Playing) MediaPlayer1->Stop();
    const bool opened = MediaPlayer1->Open(path, PnlScreen);
    const QRect r = opened ? MediaPlayer1->DisplayRect() : QRect();
    if (r.isEmpty()) {
      // Not a video the player can show (damaged or no recording at all):
      // said so, rather than a black area under "开始播放".
      if (opened) MediaPlayer1->Close();
      const QString text = QStringLiteral("无法播放%1：文件已损坏或不是视频文件。").arg(path);
      SetStatus(text);
      MessageBoxText(text);
      return false;
    }
    FVideoWidth = r.width();
    FVideoHeight = r.height();
    // At its natural size, but never past the video area: a full-screen
    // recording is shown whole, scaled down, not cut to its top-left corner.
    PnlScreen->setGeometry(0, 0, std::min(FVideoWidth, SbVideoScreen->width()),
                           std::min(FVideoHeight, SbVideoScreen->height()));
    MediaPlayer1->SetDisplayRect(PnlScreen->rect());
    MediaPlayer1->Play();
    return true;
  } catch (...) {
    return false;
  }
}

void TFrmMain::SetPlaybackView(bool on) {
  playbackViewOn_ = on;
  WebBrowser1->setVisible(!on);
  PnlScreen->setVisible(on);
  // The title names the current file only when there is one.
  if (QFileInfo(FRecFile).isFile())
    setWindowTitle(QStringLiteral("当前文件：%1").arg(FRecFile));
  else
    setWindowTitle(QString::asprintf("%s%1.1f（绿色版）", Texts().title.toUtf8().constData(), kVersion));
  for (QWidget* w : {PnlBottom, SbLeft, SbFileSelect, SbVideoLeft, ImgRight, ImgLeft, PnlTop})
    w->setVisible(!on);
  for (QSplitter* s : {SplB1, SplL1, SplL2, SplTop}) ShowSplitterHandles(s, !on);
  if (on) {
    PnlPic->hide();
    showMaximized();
  } else {
    if (BtnClosePICPan->Tag == 2) PnlPic->show();
    showNormal();
    if (!normalBoundsFramed_) ApplyNormalBounds();
  }
  if (on) PnlScreen->setGeometry(SbVideoScreen->rect());
  if (MediaPlayer1->IsOpen()) MediaPlayer1->SetDisplayRect(SbVideoScreen->rect());
}

void TFrmMain::LbVideoListClick() {
  const QString name = CurrentItemName();
  if (name.isEmpty()) {
    MessageBoxText(QStringLiteral("请选择一个视频文件。"));
    LbVideoList->setFocus();
    return;
  }
  FRecName = name;
  FRecFile = FRecPath + FRecName;
  SetStatus(QStringLiteral("当前文件:%1").arg(FRecFile));
}

void TFrmMain::BtnReplayRecClick() {
  WebBrowser1->hide();
  PnlScreen->show();
  if (LbVideoList->count() == 0) {
    SetStatus(QStringLiteral("没有任何录像。"));
    MessageBoxText(QStringLiteral("没有任何录像。"));
    return;
  }
  const QString name = CurrentItemName();
  if (name.isEmpty()) {
    SetStatus(QStringLiteral("请选择一个录像。"));
    MessageBoxText(QStringLiteral("请选择一个录像。"));
    LbVideoList->setFocus();
    return;
  }
  FRecName = name;
  FRecFile = FRecPath + FRecName;
  if (PlayFile(FRecFile)) SetStatus(QStringLiteral("开始播放%1").arg(FRecFile));
  PnlVideoControl->show();
}

void TFrmMain::DeleteSelectedRecordings() {
  ClosePlayer();
  QStringList names;
  for (int i = 0; i < LbVideoList->count(); ++i)
    if (LbVideoList->item(i)->isSelected()) names << LbVideoList->item(i)->text();
  for (const QString& n : names) QFile::remove(FRecPath + n);
  RefreshRecordingList();
  ForgetMissingFile();
  SbVideoScreen->update();
  PnlVideoControl->hide();
}

void TFrmMain::MnDeleteRECClick() { DeleteSelectedRecordings(); }

void TFrmMain::MnUpdateRECNameClick() {
  if (!FrmReName) FrmReName = new TFrmReName(this);
  const QString old = CurrentItemName();
  if (old.isEmpty()) return;
  FrmReName->SetName(old);
  FrmReName->exec();
  if (FRecPath.isEmpty()) return;
  ClosePlayer();
  const QString from = FRecPath + old;
  const QString to = FRecPath + FrmReName->NewName;
  // A rename never replaces another recording: the target must not exist.
  if (from != to && !QFileInfo::exists(to)) QFile::rename(from, to);
  RefreshRecordingList();
  ForgetMissingFile();
}

void TFrmMain::ForgetMissingFile() {
  if (FRecFile.isEmpty() || QFileInfo(FRecFile).isFile()) return;
  // The status line and the title name no file that is gone.
  if (LblHint->text().contains(FRecFile)) SetStatus(QString());
  if (windowTitle().contains(FRecFile))
    setWindowTitle(QString::asprintf("%s%1.1f（绿色版）", Texts().title.toUtf8().constData(), kVersion));
  FRecName.clear();
  FRecFile.clear();
}

void TFrmMain::BtnDefaultOpenClick() {
  WebBrowser1->hide();
  PnlScreen->show();
  if (FRecName.trimmed().isEmpty()) {
    MessageBoxText(QStringLiteral("请选择『录像列表』中一个视频文件"));
    return;
  }
  const QString path = FRecPath + FRecName;
  if (QFileInfo(path).isFile())
    plat::ShellOpen(path);
  else
    MessageBoxText(QStringLiteral("此视频文件不存在：%1").arg(path));
}

void TFrmMain::BtnOpenDirClick() {
  const QString folder = ResolveRecordingFolder();
  if (!folder.isEmpty()) plat::ShellOpen(folder);
}

void TFrmMain::BtnOpenARECClick() {
  const QString folder = ResolveRecordingFolder();
  if (folder.isEmpty()) return;
  WebBrowser1->hide();
  PnlScreen->show();
  const QString file = QFileDialog::getOpenFileName(this, QString(), folder,
                                                    QStringLiteral("AVI File (*.avi)"));
  if (!file.isEmpty()) PlayFile(file);
}

void TFrmMain::FocusChanged(QWidget* from, QWidget* to) {
  // Only the focus moving to another control of this window leaves the edit;
  // another program, a menu, a dialog or hiding the window does not.
  if (from == EdtRECPath && to && to != EdtRECPath && to->window() == this) EdtRECPathExit();
}

void TFrmMain::EdtRECPathKeyDown() {
  // A bare or relative folder is taken from the program's folder; the edit
  // shows where it went.
  const QString absolute = AbsoluteFolderText(EdtRECPath->text());
  if (absolute != EdtRECPath->text()) EdtRECPath->setText(NormalizeFolderPath(absolute));
  FRecPath = NormalizeFolderPath(EdtRECPath->text());
  RefreshRecordingList();
  if (QFileInfo(FRecPath).isDir()) SetStatus(QStringLiteral("当前路径:%1").arg(FRecPath));
}

void TFrmMain::EdtRECPathExit() {
  FRecPath = NormalizeFolderPath(AbsoluteFolderText(EdtRECPath->text()));
  SetStatus(QStringLiteral("当前路径:%1").arg(FRecPath));
  FRecFile = FRecPath + FRecName;
  // The list follows the path; a folder not there yet is made only by Enter
  // or a recording, so leaving the edit shows it empty.
  if (QFileInfo(FRecPath).isDir())
    RefreshRecordingList();
  else
    LbVideoList->clear();
}

QString TFrmMain::FolderNotCreatedText(const QString& folder, const QString& why) {
  return QStringLiteral("无法创建文件夹%1：%2").arg(folder, why);
}

void TFrmMain::BtnPlayClick() {
  if (!MediaPlayer1->IsOpen()) {
    FRecName = CurrentItemName();
    FRecFile = FRecPath + FRecName;
    PlayFile(FRecFile);
  } else {
    MediaPlayer1->Play();
  }
}

void TFrmMain::BtnPauseClick() {
  const auto mode = MediaPlayer1->GetMode();
  if (mode == plat::MediaPlayer::Mode::Playing)
    MediaPlayer1->Pause();
  else if (mode == plat::MediaPlayer::Mode::Paused)
    MediaPlayer1->Resume();
}

void TFrmMain::BtnStopClick() { MediaPlayer1->Stop(); }

void TFrmMain::BtnFullScreenClick() {
  FullScreenBtn->Tag = FullScreenBtn->Tag == 1 ? 0 : 1;
  SetPlaybackView(FullScreenBtn->Tag == 1);
}

void TFrmMain::SbVideoScreenDblClick() { SetPlaybackView(false); }

void TFrmMain::FormShortCut() {
  for (QWidget* w : {PnlTop, PnlBottom, SbLeft, SbFileSelect, SbVideoLeft, ImgRight, ImgLeft})
    w->show();
  for (QSplitter* s : {SplB1, SplL1, SplL2, SplTop}) ShowSplitterHandles(s, true);
  showNormal();
  setWindowTitle(QString::asprintf("%s%1.1f", Texts().title.toUtf8().constData(), kVersion));
}

void TFrmMain::FormKeyDown() {
  FullScreenBtn->Tag = 0;
  SetPlaybackView(false);
}

void TFrmMain::keyPressEvent(QKeyEvent* e) { QWidget::keyPressEvent(e); }

bool TFrmMain::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::KeyPress: {
      auto* k = static_cast<QKeyEvent*>(event);
      if (k->key() == Qt::Key_Escape && isActiveWindow() && watched->isWidgetType() &&
          static_cast<QWidget*>(watched)->window() == this && !k->isAutoRepeat()) {
        // Seen before any control: the shortcut, then the window's own key handler
        // when no control of the window holds the focus.
        FormShortCut();
        if (focusWidget() == nullptr || focusWidget() == this) FormKeyDown();
        return false;
      }
      if (watched == LbVideoList && k->key() == Qt::Key_Delete) {
        DeleteSelectedRecordings();
        return true;
      }
      break;
    }
    case QEvent::MouseButtonDblClick:
      if (watched == SbVideoScreen || watched == PnlScreen) SbVideoScreenDblClick();
      if (watched == LbVideoList->viewport()) {
        // The release that ends a double-click is no further click.
        afterDoubleClick_ = true;
        QTimer::singleShot(0, this, [this] { afterDoubleClick_ = false; });
        BtnReplayRecClick();
        return true;
      }
      break;
    case QEvent::MouseButtonPress:
      if (watched == Image48 && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
        Image48MouseDown();
      break;
    case QEvent::Resize:
      if (watched == SbVideoScreen) {
        WebBrowser1->setGeometry(SbVideoScreen->rect());
        // The enlarged view follows the area as the layout settles.
        if (playbackViewOn_) {
          PnlScreen->setGeometry(SbVideoScreen->rect());
          if (MediaPlayer1->IsOpen()) MediaPlayer1->SetDisplayRect(SbVideoScreen->rect());
        }
      }
      if (watched == SbAvert && WebBrowserTop->x() > -2000)
        WebBrowserTop->setGeometry(-4, -4, SbAvert->width() + 8, SbAvert->height() + 8);
      break;
    default:
      break;
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace quillo
