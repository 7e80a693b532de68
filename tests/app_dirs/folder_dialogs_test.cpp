// Choosing the recording folder with the folder dialog, and making a new
// folder from it, as a user does: the dialogs are modal, so each step runs
// once the expected dialog is the active modal window.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

#include "../support/qstring_printer.h"

#include "app/form_add_path.h"
#include "app/frm_dir_select.h"
#include "app/frm_main.h"
#include "tests/app_dirs/folder_fixture.h"
#include "platform/qt/message_box.h"

namespace {

using quillo::TFrmDirSelect;
using quillo::TFrmMain;

using folder_tests::WhenModal;

class FolderDialogTest : public folder_tests::FolderFixture {};

TEST_F(FolderDialogTest, CancelAtFirstUseChangesNothingAndTheTreeOpensOnTheFolder) {
  QFile(rec + "3.avi").open(QIODevice::WriteOnly);
  TFrmMain w;
  w.show();
  QString opened;
  WhenModal<TFrmDirSelect>([&](TFrmDirSelect* d) {
    opened = d->SelectedFolderPath();
    d->BtnCancelClick();
  });
  w.SpeedButton4Click();
  EXPECT_EQ(opened, QDir::cleanPath(rec)) << "the tree opens on the edit's folder";
  EXPECT_EQ(w.EdtRECPath->text(), rec);
  EXPECT_EQ(w.RecPath(), rec);
  EXPECT_EQ(w.LbVideoList->count(), 1);
  EXPECT_TRUE(w.DirSelect()->SelectedPath.isEmpty());
  EXPECT_TRUE(w.DialogInitialFolder.isEmpty());
}

TEST_F(FolderDialogTest, ConfirmingAFolderMakesItTheRecordingFolderAndIsKeptAfterACancel) {
  const QString other = dir.filePath("other") + "/";
  QDir().mkpath(other);
  QFile(other + "1.avi").open(QIODevice::WriteOnly);
  QFile(other + "2.avi").open(QIODevice::WriteOnly);
  QFile(other + "note.txt").open(QIODevice::WriteOnly);
  TFrmMain w;
  w.show();
  WhenModal<TFrmDirSelect>([&](TFrmDirSelect* d) {
    ASSERT_TRUE(d->SelectFolder(other));
    // Files are no folders: the tree never lists note.txt.
    const QModelIndex i = d->FolderModel->index(QDir::cleanPath(other));
    QTest::qWait(300);  // the model lists the folder in the background
    for (int r = 0; r < d->FolderModel->rowCount(i); ++r)
      EXPECT_NE(d->FolderModel->fileName(d->FolderModel->index(r, 0, i)), "note.txt");
    d->BtnConfirmClick();
  });
  w.SpeedButton4Click();
  EXPECT_EQ(w.EdtRECPath->text(), other);
  EXPECT_EQ(w.RecPath(), other);
  EXPECT_EQ(w.DialogInitialFolder, other);
  EXPECT_EQ(w.LbVideoList->count(), 2);

  // The user types another folder, opens the dialog and cancels: the dialog's
  // kept choice is applied again.
  w.EdtRECPath->setText(rec);
  WhenModal<TFrmDirSelect>([&](TFrmDirSelect* d) { d->BtnCancelClick(); });
  w.SpeedButton4Click();
  EXPECT_EQ(w.EdtRECPath->text(), other);
  EXPECT_TRUE(messages.isEmpty());
}

TEST_F(FolderDialogTest, VirtualFolderIsRefusedWithTheMessageAndTheDialogStays) {
  TFrmMain w;
  w.show();
  bool stayed = false;
  WhenModal<TFrmDirSelect>([&](TFrmDirSelect* d) {
    d->ShellTreeView1->selectionModel()->clear();
    d->ShellTreeView1->setCurrentIndex(QModelIndex());
    d->BtnConfirmClick();
    stayed = d->isVisible();
    d->BtnCancelClick();
  });
  w.SpeedButton4Click();
  EXPECT_TRUE(stayed);
  EXPECT_EQ(messages, QStringList{QString::fromUtf8("请选择一个路径")});
  EXPECT_EQ(w.EdtRECPath->text(), rec);
}

TEST_F(FolderDialogTest, NewFolderIsCreatedSelectedAndBecomesTheResultWithoutClosing) {
  TFrmMain w;
  w.show();
  const QString made = rec + "new/deeper";
  bool stillOpen = false;
  QString selected, edit, startText, caption;
  WhenModal<TFrmDirSelect>([&](TFrmDirSelect* d) {
    WhenModal<quillo::TFormAddPath>([&](quillo::TFormAddPath* a) {
      caption = a->windowTitle();
      startText = a->EdtName->text();
      QTest::qWait(50);
      EXPECT_EQ(a->focusWidget(), a->EdtName);
      EXPECT_EQ(a->EdtName->cursorPosition(), startText.size());
      EXPECT_FALSE(a->EdtName->hasSelectedText());
      QTest::keyClicks(a->EdtName, "new/deeper");
      QTest::keyClick(a->EdtName, Qt::Key_Return);
    });
    d->BtnAddPathClick();
    stillOpen = d->isVisible();
    selected = d->SelectedFolderPath();
    edit = d->EdtPath->text();
    d->BtnCancelClick();  // the new folder is already the dialog's result
  });
  w.SpeedButton4Click();
  EXPECT_EQ(caption, QString::fromUtf8("新增文件夹"));
  EXPECT_EQ(startText, rec);
  EXPECT_TRUE(QFileInfo(made).isDir());
  EXPECT_TRUE(stillOpen);
  EXPECT_EQ(selected, made);
  EXPECT_EQ(edit, made + "/");
  EXPECT_EQ(w.DirSelect()->SelectedPath, made + "/");
  EXPECT_EQ(w.EdtRECPath->text(), made + "/");
  EXPECT_EQ(w.LbVideoList->count(), 0);
}

TEST_F(FolderDialogTest, BlankOrUncreatableNewFolderChangesNothing) {
  TFrmMain w;
  w.show();
  bool blankKeptOpen = false;
  QString editAfter;
  WhenModal<TFrmDirSelect>([&](TFrmDirSelect* d) {
    // A blank name: the message, and the new-folder dialog stays for a fix.
    WhenModal<quillo::TFormAddPath>([&](quillo::TFormAddPath* a) {
      a->EdtName->setText("   ");
      a->BtnConfirmClick();
      blankKeptOpen = a->isVisible() && !a->Confirmed;
      a->BtnCloseClick();
    });
    d->BtnAddPathClick();
    // A folder that cannot be made (no file system takes folders in /proc).
    const QString before = d->EdtPath->text();
    WhenModal<quillo::TFormAddPath>([&](quillo::TFormAddPath* a) {
      a->EdtName->setText("/proc/quillo-cannot-make/x");
      a->BtnConfirmClick();
    });
    d->BtnAddPathClick();
    editAfter = d->EdtPath->text() == before ? "unchanged" : d->EdtPath->text();
    d->BtnCancelClick();
  });
  w.SpeedButton4Click();
  EXPECT_TRUE(blankKeptOpen);
  EXPECT_EQ(messages, QStringList{QString::fromUtf8("请输入一个文件夹")});
  EXPECT_EQ(editAfter, "unchanged");
  EXPECT_FALSE(QFileInfo::exists("/proc/quillo-cannot-make"));
  EXPECT_TRUE(w.DirSelect()->SelectedPath.isEmpty());
  EXPECT_EQ(w.EdtRECPath->text(), rec);
}

TEST_F(FolderDialogTest, FoldersWithoutPermissionAndMissingPathsAreHandled) {
  const QString locked = dir.filePath("locked");
  QDir().mkpath(locked + "/inner");
  QFile::setPermissions(locked, QFileDevice::Permissions());
  TFrmDirSelect d(nullptr);
  // Whether the user may look inside or not, nothing breaks: the folder is
  // selectable by path, the path edit's Enter takes it, a missing path is ignored.
  EXPECT_TRUE(d.SelectFolder(locked));
  EXPECT_EQ(d.SelectedFolderPath(), locked);
  d.ShellTreeView1->expand(d.ShellTreeView1->currentIndex());
  QTest::qWait(200);
  d.EdtPath->setText(locked + "/missing");
  d.EdtPathKeyDown();
  EXPECT_EQ(d.SelectedFolderPath(), locked);
  d.EdtPath->setText(dir.path());
  d.EdtPathKeyDown();
  EXPECT_EQ(d.SelectedFolderPath(), dir.path());
  QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

TEST(AbsoluteFolderText, RelativeFoldersAreTakenFromTheProgramsFolder) {
  const QString program = QCoreApplication::applicationDirPath() + "/";
  EXPECT_EQ(quillo::AbsoluteFolderText("rec"), program + "rec");
  EXPECT_EQ(quillo::AbsoluteFolderText("  a/b "), program + "a/b");
  EXPECT_EQ(quillo::AbsoluteFolderText("/abs/x"), "/abs/x");
  EXPECT_EQ(quillo::AbsoluteFolderText(""), "");
}

}  // namespace
