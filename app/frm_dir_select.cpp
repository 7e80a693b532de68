/*
 * Lets the user choose a folder by clicking in a tree, typing a path or making a new folder. The
 * tree's selection is what a confirmation returns; the edit mirrors it and can move it, so a typed
 * path counts once Enter has selected it in the tree. The constructor, the edit and the new-folder
 * button all move the selection through SelectFolder(). The model lists folders in the background,
 * so that folder is scrolled to again as listings arrive, until a press, the wheel or a key in the
 * tree clears revealing_.
 */
#include "app/frm_dir_select.h"

#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include "app/folder_path.h"
#include "app/form_add_path.h"
#include "app/frm_rename.h"
#include "app/texts.h"
#include "platform/qt/message_box.h"
#include "platform/qt/system_paths.h"

namespace quillo {

// The text is appended with no separator, so both folder functions have to return a path ending in
// '/': " clips " under "/opt/q/" gives "/opt/q/clips". The early return hands back the untrimmed
// text, so callers still normalise the result.
QString AbsoluteFolderText(const QString& text) {
  const QString t = text.trimmed();
  if (t.isEmpty() || t.startsWith('/')) return text;
  // An installed program's folder is the system's: a bare name is taken from
  // the user's videos folder there.
  return (plat::IsInstalledProgram() ? plat::UserVideosFolder() : plat::ProgramFolder()) + t;
}

TFrmDirSelect::TFrmDirSelect(QWidget* owner) : QDialog(owner) {
  setObjectName("FrmDirSelect");
  auto* content = new QWidget(this);
  auto* box = new QVBoxLayout(content);
  box->setContentsMargins(10, 8, 10, 8);
  auto* top = new QHBoxLayout();
  Label1 = new QLabel(content);
  Label1->setObjectName("Label1");
  EdtPath = new QLineEdit(content);
  EdtPath->setObjectName("EdtPath");
  top->addWidget(Label1);
  top->addWidget(EdtPath, 1);
  box->addLayout(top);

  FolderModel = new QFileSystemModel(this);
  FolderModel->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Hidden);
  FolderModel->setReadOnly(true);
  FolderModel->setRootPath(QStringLiteral("/"));
  ShellTreeView1 = new QTreeView(content);
  ShellTreeView1->setObjectName("ShellTreeView1");
  ShellTreeView1->setModel(FolderModel);
  for (int c = 1; c < FolderModel->columnCount(); ++c) ShellTreeView1->hideColumn(c);
  ShellTreeView1->setHeaderHidden(true);
  ShellTreeView1->setIndentation(19);
  ShellTreeView1->setRootIsDecorated(false);
  // A double-click confirms the dialog, so it must not open the branch as well.
  ShellTreeView1->setExpandsOnDoubleClick(false);
  ShellTreeView1->setMinimumSize(420, 360);
  // Mouse and wheel events arrive at the viewport, key events at the tree itself, so the filter is
  // needed on both.
  ShellTreeView1->viewport()->installEventFilter(this);
  ShellTreeView1->installEventFilter(this);
  box->addWidget(ShellTreeView1, 1);

  auto* bottom = new QHBoxLayout();
  BtnAddPath = new SpeedButton("BtnAddPath", QStringLiteral("新建文件夹"), QString(), content);
  BtnAddPath->setToolTip(QStringLiteral("新建文件夹"));
  BtnConfirm = new SpeedButton("BtnConfirm", QStringLiteral("确定"), QString(), content);
  BtnCancel = new SpeedButton("BtnCancel", QStringLiteral("取消"), QString(), content);
  bottom->addWidget(BtnAddPath);
  bottom->addStretch(1);
  bottom->addWidget(BtnConfirm);
  bottom->addWidget(BtnCancel);
  box->addLayout(bottom);
  ApplyDialogSkin(this, content);

  connect(BtnAddPath, &QToolButton::clicked, this, [this] { BtnAddPathClick(); });
  connect(BtnConfirm, &QToolButton::clicked, this, [this] { BtnConfirmClick(); });
  connect(BtnCancel, &QToolButton::clicked, this, [this] { BtnCancelClick(); });
  connect(ShellTreeView1, &QTreeView::doubleClicked, this, [this] { BtnConfirmClick(); });
  connect(EdtPath, &QLineEdit::returnPressed, this, [this] { EdtPathKeyDown(); });
  // The model lists folders in the background: the selected folder is
  // brought into view again as its parents arrive.
  // Only the folder SelectFolder chose, and only until the user takes the
  // tree in hand: an item just clicked is never moved away under the pointer.
  connect(FolderModel, &QFileSystemModel::directoryLoaded, this, [this] {
    const QModelIndex i = ShellTreeView1->currentIndex();
    if (!revealing_.isEmpty() && i.isValid() && FolderModel->filePath(i) == revealing_)
      ShellTreeView1->scrollTo(i, QAbstractItemView::PositionAtCenter);
  });
  FormCreate();
  ShellTreeView1->expand(FolderModel->index(QStringLiteral("/")));
  // Comes last because it needs the model and the tree. It does not fill the edit: the dialog
  // opens with the home folder selected and an empty edit, and confirming at once returns the home
  // folder.
  SelectFolder(QDir::homePath());
}

void TFrmDirSelect::FormCreate() {
  setWindowTitle(Texts().folderDialogCaption);
  Label1->setText(Texts().folderDialogLabel);
  BtnAddPath->LoadPicture("newdir");
  BtnConfirm->LoadPicture("confirm");
  BtnCancel->LoadPicture("cancel");
}

// The current item and the selected item are separate things in Qt: an item can stay current after
// it is deselected, so both are tested.
QString TFrmDirSelect::SelectedFolderPath() const {
  const QModelIndex i = ShellTreeView1->currentIndex();
  if (!i.isValid() || !ShellTreeView1->selectionModel()->isSelected(i)) return QString();
  return FolderModel->filePath(i);
}

// Cleaning comes first, so "/home//a/../b/" is looked up as "/home/b". A refused path leaves the
// selection and revealing_ as they were.
bool TFrmDirSelect::SelectFolder(const QString& path) {
  const QString clean = QDir::cleanPath(path);
  if (clean.isEmpty() || !QFileInfo(clean).isDir()) return false;
  const QModelIndex i = FolderModel->index(clean);
  if (!i.isValid()) return false;
  for (QModelIndex p = i.parent(); p.isValid(); p = p.parent()) ShellTreeView1->expand(p);
  ShellTreeView1->setCurrentIndex(i);
  ShellTreeView1->scrollTo(i);
  // Stored in the model's own spelling, because the directoryLoaded handler compares it with
  // filePath() as text.
  revealing_ = FolderModel->filePath(i);
  return true;
}

// Also runs on a double-click in the tree. SelectedPath is set before accept(), so it is ready
// when the caller resumes; with nothing selected the dialog stays open. No exception may leave a
// slot into Qt's event loop, hence the catch.
void TFrmDirSelect::BtnConfirmClick() {
  try {
    const QString path = SelectedFolderPath();
    if (path.trimmed().isEmpty()) {
      plat::MessageBox(Texts().noFolderChosen, Texts().title, plat::MB_OK, this);
      return;
    }
    SelectedPath = NormalizeFolderPath(path);
    accept();
  } catch (...) {
  }
}

// A path that is no folder is ignored without a message, and the tree keeps its selection.
void TFrmDirSelect::EdtPathKeyDown() {
  try {
    const QString path = NormalizeFolderPath(AbsoluteFolderText(EdtPath->text()));
    if (QFileInfo(path).isDir()) SelectFolder(path);
  } catch (...) {
  }
}

// The name dialog is made at first use and kept as a child of this one. mkpath() also makes
// missing parents and succeeds for a folder that already exists, so typing an existing name simply
// selects it.
void TFrmDirSelect::BtnAddPathClick() {
  try {
    if (!FormAddPath) FormAddPath = new TFormAddPath(this);
    FormAddPath->ShowAddPathDialog(NormalizeFolderPath(EdtPath->text()));
    if (!FormAddPath->Confirmed) return;
    const QString path = NormalizeFolderPath(AbsoluteFolderText(FormAddPath->FolderName));
    // A folder that cannot be made leaves the tree and the edit as they were.
    if (!QDir().mkpath(path)) return;
    QThread::msleep(50);
    SelectFolder(path);
    EdtPath->setText(path);
    SelectedPath = path;
  } catch (...) {
  }
}

// Watches without consuming: each event goes on to the base class and then to the tree.
bool TFrmDirSelect::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type t = event->type();
  if (watched == ShellTreeView1->viewport() &&
      (t == QEvent::MouseButtonPress || t == QEvent::Wheel))
    revealing_.clear();  // the user moves about the tree now
  if (watched == ShellTreeView1->viewport() && t == QEvent::MouseButtonPress) {
    // A right press selects the folder under the pointer as well; the edit
    // shows the folder the press selected, once the tree has moved there.
    auto* m = static_cast<QMouseEvent*>(event);
    if (m->button() == Qt::RightButton) {
      const QModelIndex i = ShellTreeView1->indexAt(m->position().toPoint());
      if (i.isValid()) ShellTreeView1->setCurrentIndex(i);
    }
    // The filter sees the press before the tree does, so reading the selection is put off until
    // the press has been handled.
    QTimer::singleShot(0, this, [this] { ShellTreeView1MouseDown(); });
  } else if (watched == ShellTreeView1 && t == QEvent::KeyPress) {
    revealing_.clear();
    ShellTreeView1KeyDown();
  }
  return QDialog::eventFilter(watched, event);
}

}  // namespace quillo
