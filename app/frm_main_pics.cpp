// Main window: the picture panel, splitting a recording into BMP pictures and
// composing pictures into a video.
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QSet>
#include <QStyle>
#include <QVBoxLayout>
#include <memory>

#include "app/avi_open_errors.h"
#include "app/file_dialogs.h"
#include "app/frame_prefetch.h"
#include "app/folder_path.h"
#include "app/frm_main.h"
#include "app/picture_compose.h"
#include "app/picture_file.h"
#include "app/picture_view.h"
#include "app/picture_writer.h"
#include "platform/ffmpeg/avi_read.h"
#include "platform/ffmpeg/vfw.h"
#include "platform/shell/shell_open.h"

namespace quillo {

namespace {
// A line of the picture list keeps the path of its picture file; the picture
// is read from it when the line is shown, so a long recording's frames do
// not all sit in memory at once.
constexpr int kPictureFileRole = Qt::UserRole + 1;
constexpr int kPanelHeight = 183;  // pixels
// Pictures a split hands to the writer before it waits for the oldest.
constexpr int kWritesAhead = 1;

// Everything up to and including the last '/'.
QString FolderPart(const QString& path) {
  const int slash = path.lastIndexOf('/');
  return slash < 0 ? QString() : path.left(slash + 1);
}
}  // namespace

void TFrmMain::BuildPicturePanel() {
  PnlPic->setMinimumHeight(kPanelHeight);
  auto* box = new QHBoxLayout(PnlPic);
  box->setContentsMargins(4, 4, 4, 4);

  auto* group = new QGroupBox(QStringLiteral("图片路径"), PnlPic);
  group->setObjectName("GBPicList");
  GBPicList = group;
  auto* groupBox = new QVBoxLayout(group);
  groupBox->setContentsMargins(4, 4, 4, 4);
  BitmapListBox = new QListWidget(group);
  BitmapListBox->setObjectName("BitmapListBox");
  BitmapListBox->setSelectionMode(QAbstractItemView::ExtendedSelection);
  BitmapListBox->setContextMenuPolicy(Qt::CustomContextMenu);
  BitmapListBox->setUniformItemSizes(true);  // lines of one height: laying out a long list stays cheap
  groupBox->addWidget(BitmapListBox);
  group->setFixedWidth(200);
  box->addWidget(group);

  auto* scroll = new QScrollArea(PnlPic);
  scroll->setObjectName("ScrollBox2");
  scroll->setWidgetResizable(true);
  ScrollBox2 = scroll;
  auto* inner = new QWidget(scroll);
  SetBackground(inner, kBackground);
  auto* innerBox = new QVBoxLayout(inner);
  innerBox->setContentsMargins(0, 0, 0, 0);
  LblCurPicName = new QLabel(QStringLiteral("   当前图片"), inner);
  LblCurPicName->setObjectName("LblCurPicName");
  innerBox->addWidget(LblCurPicName);
  BitmapImage = new TPictureView("BitmapImage", inner);
  innerBox->addWidget(BitmapImage, 1);
  scroll->setWidget(inner);
  box->addWidget(scroll, 1);

  auto* tools = new QVBoxLayout();
  tools->setSpacing(4);
  auto addTool = [&](SpeedButton*& b, const char* name, QStyle::StandardPixmap icon,
                     const QString& text, const QString& hint) {
    b = new SpeedButton(name, PnlPic);
    b->setIcon(style()->standardIcon(icon));
    b->setText(text);
    b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    b->setToolTip(hint);
    tools->addWidget(b);
  };
  addTool(BtnLoadPics, "BtnLoadPics", QStyle::SP_DialogOpenButton, QStringLiteral("加入图片"),
          QStringLiteral("加入多个图片"));
  addTool(SpeedButton13, "SpeedButton13", QStyle::SP_TrashIcon, QStringLiteral("删除图片"),
          QStringLiteral("删除多个图片"));
  addTool(BtnCreateAVI, "BtnCreateAVI", QStyle::SP_DialogSaveButton, QStringLiteral("合成视频"),
          QStringLiteral("保存为.AVI文件并预览"));
  addTool(BtnClosePICPan, "BtnClosePICPan", QStyle::SP_DialogCloseButton, QStringLiteral("关闭"),
          QStringLiteral("关闭图片面板"));
  // Kept for the layout's sake and never shown: ordering is not offered.
  addTool(SpeedButton14, "SpeedButton14", QStyle::SP_ArrowUp, QString(), QStringLiteral("图片上移"));
  addTool(BtnPicMoveDown, "BtnPicMoveDown", QStyle::SP_ArrowDown, QString(),
          QStringLiteral("图片下移"));
  addTool(BtnPicSort, "BtnPicSort", QStyle::SP_FileDialogListView, QString(), QStringLiteral("Sort"));
  for (SpeedButton* b : {SpeedButton14, BtnPicMoveDown, BtnPicSort}) b->hide();
  spinRate = new QSpinBox(PnlPic);
  spinRate->setObjectName("spinRate");
  spinRate->setToolTip(QStringLiteral("每秒包含的帧数"));
  spinRate->setRange(1, 100);
  spinRate->setValue(10);
  spinRate->hide();
  tools->addWidget(spinRate);
  tools->addStretch(1);
  box->addLayout(tools);

  PmPicList = new QMenu(this);
  PmPicList->setObjectName("PmPicList");
  MnOpenPicPath = PmPicList->addAction(QStringLiteral("打开所在文件夹"));
  MnOpenPicPath->setObjectName("MnOpenPicPath");

  OpenDialog1 = std::make_unique<TFileDialog>(TFileDialog::Kind::Open);
  OpenDialog1->Filter = QStringLiteral("AVI File (*.avi)|*.avi");
  AddBitmapDialog = std::make_unique<TFileDialog>(TFileDialog::Kind::Open);
  AddBitmapDialog->Filter = QStringLiteral("Bitmaps|*.bmp|Icons|*.ico");
  AddBitmapDialog->DefaultExt = QStringLiteral("bmp");
  AddBitmapDialog->MultiSelect = true;
  SaveAVIDialog = std::make_unique<TFileDialog>(TFileDialog::Kind::Save);
  SaveAVIDialog->Filter = QStringLiteral("AVI-Files (*.avi)|*.avi");
  SaveAVIDialog->DefaultExt = QStringLiteral("avi");

  connect(BtnLoadPics, &QToolButton::clicked, this, [this] { BtnLoadPicsClick(); });
  connect(SpeedButton13, &QToolButton::clicked, this, [this] { SpeedButton13Click(); });
  connect(BtnCreateAVI, &QToolButton::clicked, this, [this] { BtnCreateAVIClick(); });
  connect(BtnClosePICPan, &QToolButton::clicked, this, [this] { BtnClosePICPanClick(); });
  connect(BtnAVIToPIC, &QToolButton::clicked, this, [this] { BtnAVIToPICClick(); });
  connect(BtnPicToAVI, &QToolButton::clicked, this, [this] { BtnCreateAVIClick(); });
  connect(MnAVIToPIC, &QAction::triggered, this, [this] { BtnAVIToPICClick(); });
  connect(MnCreateAVI, &QAction::triggered, this, [this] { BtnCreateAVIClick(); });
  connect(MnOpenPicPath, &QAction::triggered, this, [this] { MnOpenPicPathClick(); });
  // Mouse and keyboard alike change what the view shows.
  connect(BitmapListBox, &QListWidget::itemSelectionChanged, this, [this] { BitmapListBoxClick(); });
  connect(BitmapListBox, &QListWidget::itemDoubleClicked, this, [this] { MnOpenPicPathClick(); });
  connect(BitmapListBox, &QWidget::customContextMenuRequested, this, [this](const QPoint& p) {
    PmPicList->popup(BitmapListBox->viewport()->mapToGlobal(p));
  });
  // The picture panel keeps its height when the window grows; the video takes the rest.
  SplB1->setStretchFactor(0, 1);
  SplB1->setStretchFactor(1, 0);
  MnAVIToPIC->setEnabled(true);
  MnCreateAVI->setEnabled(true);
}

QString TFrmMain::PictureFileOf(const QListWidgetItem* line) {
  return line ? line->data(kPictureFileRole).toString() : QString();
}

void TFrmMain::AddPictureLine(const QString& name, const QString& file) {
  auto* line = new QListWidgetItem(name, BitmapListBox);  // owned by the list
  line->setData(kPictureFileRole, file);
}

void TFrmMain::ShowPicturePanel() {
  BtnClosePICPan->Tag = 2;
  if (PnlPic->isVisible()) return;
  PnlPic->show();
  const int total = SplB1->height();
  if (total > 2 * kPanelHeight) SplB1->setSizes({total - kPanelHeight, kPanelHeight});
}

void TFrmMain::BtnAVIToPICClick() {
  if (FSplitting) return;  // one split at a time; the running one goes on
  ShowPicturePanel();
  const QString folder = ResolveRecordingFolder();
  if (folder.isEmpty()) return;
  OpenDialog1->InitialDir = folder;
  if (!OpenDialog1->Execute(this)) return;
  const QString file = OpenDialog1->FileName;
  FPicSourcePath = NormalizeFolderPath(FolderPart(file));
  EdtRECPath->setText(FPicSourcePath);
  SetStatus(FPicSourcePath + QStringLiteral("img"));
  SplitAviToPictures(file, true);
}

void TFrmMain::SplitAviToPictures(const QString& file, bool save) {
  FCancelSplit = false;
  const QString folder = NormalizeFolderPath(FolderPart(file)) + QStringLiteral("img");
  if (!QDir(folder).exists() && !QDir().mkpath(folder)) {
    MessageBoxText(QStringLiteral("无法创建图片文件夹：%1").arg(folder));
    return;
  }
  plat::PAVIFILE avi;
  const plat::HRESULT rc = plat::AVIFileOpen(avi, QFile::encodeName(file).toStdString(), plat::OF_READ);
  if (rc != plat::AVIERR_OK) {
    MessageBoxText(AviOpenErrorName(rc));
    return;
  }
  plat::PAVISTREAM video;
  const bool hasVideo = plat::AVIFileGetStream(avi, video, plat::streamtypeVIDEO, 0) == plat::AVIERR_OK;
  if (hasVideo) {
    // A header that claims a frame size no picture can have is refused here,
    // before a count of pictures that could never be written is shown.
    if (const plat::HRESULT size = plat::AVIStreamCheckFrameSize(video); size != plat::AVIERR_OK) {
      MessageBoxText(AviOpenErrorName(size));
      return;
    }
  }
  // The pictures the split writes: one per position that holds a frame of
  // its own (a recording with sound leaves most positions empty).
  const int count = hasVideo ? plat::AVIStreamFrameCount(video) : 0;
  SetStatus(QString::asprintf("可分解成%d个图片", count));
  if (!hasVideo) return;
  plat::PGETFRAME frames = plat::AVIStreamGetFrameOpen(video);
  if (!frames) return;

  FSplitting = true;
  // Three stages at once: the next frame is decoded on the prefetch thread
  // and the last one written on the writer's thread while this thread shows
  // a frame and runs the messages. A line is added once its file is on disk,
  // one frame behind and in frame order; the first picture that cannot be
  // written ends the split.
  TPictureWriter writer;
  int pending = 0;  // pictures handed to the writer and not reported yet
  bool writeFailed = false;
  auto reportOne = [&] {
    const TPictureWriter::Done d = writer.WaitNext();
    --pending;
    if (writeFailed || !d.ok) {
      writeFailed = true;
      return;
    }
    const QString name = QFileInfo(d.path).fileName();
    AddPictureLine(name, d.path);
    // The list lays its lines out on a timer that every new line restarts;
    // during a split it would show nothing until the end.
    BitmapListBox->doItemsLayout();
    SetStatus(QStringLiteral("已生成%1").arg(name));
  };
  // Pictures are numbered in the order they are written. A name whose file
  // a line of the list shows is passed over, so the lines of an earlier
  // split keep showing their own pictures; other files of that name are
  // overwritten.
  QSet<QString> shown;
  for (int i = 0; i < BitmapListBox->count(); ++i)
    shown.insert(QDir::cleanPath(QFileInfo(PictureFileOf(BitmapListBox->item(i))).absoluteFilePath()));
  int number = 0;
  auto nextPath = [&] {
    QString path;
    do {
      path = folder + '/' + QString::asprintf("Frame%2.2d.BMP", ++number);
    } while (shown.contains(QDir::cleanPath(QFileInfo(path).absoluteFilePath())));
    return path;
  };
  TFramePrefetch decoded(std::move(frames));
  while (!writeFailed) {
    TFramePrefetch::Frame frame = decoded.Next();
    if (!frame) break;
    if (FCancelSplit || destroyed_) {  // a recording starts, or the window closes
      FCancelSplit = false;
      break;
    }
    BitmapImage->SetFrame(frame);  // shared by the view and the file being written
    if (save) {
      writer.Submit(nextPath(), std::move(frame));
      ++pending;
      if (pending > kWritesAhead) reportOne();
    }
    QApplication::processEvents();
  }
  while (pending > 0 && !destroyed_) {
    reportOne();
    QApplication::processEvents();
  }
  FSplitting = false;
}

void TFrmMain::BtnCreateAVIClick() {
  ShowPicturePanel();
  if (BitmapListBox->count() == 0) {
    MessageBoxText(QStringLiteral("请加入一个以上的图片"));
    BitmapListBox->setFocus();
    return;
  }
  if (SaveAVIDialog->InitialDir.isEmpty()) SaveAVIDialog->InitialDir = FRecPath;
  if (!SaveAVIDialog->Execute(this)) return;  // cancelled: nothing changes, a video plays on
  ClosePlayer();
  QStringList pictures;
  for (int i = 0; i < BitmapListBox->count(); ++i) pictures << PictureFileOf(BitmapListBox->item(i));
  const QString target = SaveAVIDialog->FileName;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  const ComposeResult r = ComposePicturesToAvi(pictures, target, spinRate->value(),
                                               plat::mmioFOURCC('M', 'S', 'V', 'C'));
  QApplication::restoreOverrideCursor();
  if (!r.ok) {
    MessageBoxText(QStringLiteral("生成视频失败：%1").arg(r.error));
    return;
  }
  SaveAVIDialog->InitialDir = FolderPart(target);
  RefreshRecordingList();  // the new video is listed when it went into the recording folder
  MessageBoxText(QStringLiteral("成功生成"));
  WebBrowser1->hide();
  PnlScreen->show();
  PlayFile(target);
  PnlVideoControl->show();
}

void TFrmMain::BtnLoadPicsClick() {
  const QString folder = FolderPart(EdtRECPath->text()) + QStringLiteral("img");
  if (!QDir(folder).exists()) QDir().mkpath(folder);
  AddBitmapDialog->InitialDir = folder;
  if (AddBitmapDialog->Execute(this)) {
    for (const QString& file : AddBitmapDialog->Files) {
      QImage picture;
      if (!LoadBitmapFile(file, picture)) {
        // The lines added before stay; the user learns which file stopped it.
        SetStatus(QStringLiteral("不是BMP图片：%1").arg(file));
        return;
      }
      AddPictureLine(QFileInfo(file).fileName(), QFileInfo(file).absoluteFilePath());
    }
  }
  SetStatus(QStringLiteral("所在路径：%1").arg(FolderPart(AddBitmapDialog->FileName)));
}

void TFrmMain::SpeedButton13Click() {
  for (int i = BitmapListBox->count() - 1; i >= 0; --i)
    if (BitmapListBox->item(i)->isSelected()) std::unique_ptr<QListWidgetItem>(BitmapListBox->takeItem(i));
}

void TFrmMain::BitmapListBoxClick() {
  if (BitmapListBox->selectedItems().size() >= 2) {
    BitmapImage->Clear();
    return;
  }
  const QListWidgetItem* line = BitmapListBox->currentItem();
  if (!line) {
    BitmapImage->Clear();
    return;
  }
  QImage picture;
  if (!LoadBitmapFile(PictureFileOf(line), picture)) picture = QImage();
  BitmapImage->SetPicture(picture);
  SetStatus(QStringLiteral("当前图片：%1").arg(line->text()));
}

void TFrmMain::MnOpenPicPathClick() { plat::ShellOpen(FRecPath + QStringLiteral("img")); }

void TFrmMain::BtnClosePICPanClick() {
  BtnClosePICPan->Tag = 0;
  PnlPic->hide();
}

}  // namespace quillo
