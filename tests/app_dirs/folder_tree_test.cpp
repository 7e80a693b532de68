// The folder tree and the new-folder dialog as a user meets them: a mouse
// press shows the folder pressed, the tree leaves a clicked item where it is,
// Esc or the close box of the new-folder dialog confirm nothing, and the
// folder chosen is where the open and save dialogs start.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

#include "app/file_dialogs.h"
#include "app/form_add_path.h"
#include "app/frm_dir_select.h"
#include "app/frm_main.h"
#include "tests/app_dirs/folder_fixture.h"
#include "platform/qt/message_box.h"

namespace {

using quillo::TFrmDirSelect;
using quillo::TFrmMain;

using folder_tests::WhenModal;

class FolderTreeTest : public folder_tests::FolderFixture {};

// Confirmed once, then Esc and the close box: neither confirms again, so a
// removed folder is not made anew and the tree stays where it is.
TEST_F(FolderTreeTest, EscAndTheCloseBoxOfTheNewFolderDialogConfirmNothing) {
  TFrmMain w;
  w.show();
  const QString first = rec + "first";
  QString afterEsc, afterClose;
  WhenModal<TFrmDirSelect>([&](TFrmDirSelect* d) {
    WhenModal<quillo::TFormAddPath>([&](quillo::TFormAddPath* a) {
      a->EdtName->setText(first);
      a->BtnConfirmClick();
    });
    d->BtnAddPathClick();
    ASSERT_TRUE(QFileInfo(first).isDir());
    ASSERT_TRUE(QDir().rmdir(first));
    d->SelectFolder(rec);
    WhenModal<quillo::TFormAddPath>([&](quillo::TFormAddPath* a) {
      a->EdtName->setText(rec + "escaped");
      QTest::keyClick(a, Qt::Key_Escape);
    });
    d->BtnAddPathClick();
    afterEsc = d->SelectedFolderPath();
    EXPECT_FALSE(QFileInfo::exists(first)) << "after Esc";
    WhenModal<quillo::TFormAddPath>([&](quillo::TFormAddPath* a) { a->close(); });
    d->BtnAddPathClick();
    afterClose = d->SelectedFolderPath();
    EXPECT_FALSE(QFileInfo::exists(first)) << "after the close box";
    d->BtnCancelClick();
  });
  w.SpeedButton4Click();
  EXPECT_FALSE(QFileInfo::exists(rec + "escaped"));
  EXPECT_EQ(afterEsc, QDir::cleanPath(rec));
  EXPECT_EQ(afterClose, QDir::cleanPath(rec));
}

// A press on another folder: the edit shows that folder, not the one before.
// The listings that finish afterwards leave the item where it was clicked.
TEST_F(FolderTreeTest, APressShowsThePressedFolderAndTheTreeStaysPut) {
  for (int i = 0; i < 60; ++i) QDir().mkpath(rec + QStringLiteral("d%1").arg(i, 2, 10, QChar('0')));
  TFrmDirSelect d(nullptr);
  d.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&d));
  ASSERT_TRUE(d.SelectFolder(rec + "d30"));
  // The listings of the parents come in; all sixty folders are listed.
  const QModelIndex parent = d.FolderModel->index(QDir::cleanPath(rec));
  for (int t = 0; t < 100 && d.FolderModel->rowCount(parent) < 60; ++t) QTest::qWait(50);
  ASSERT_EQ(d.FolderModel->rowCount(parent), 60);
  d.ShellTreeView1->scrollTo(d.ShellTreeView1->currentIndex(), QAbstractItemView::PositionAtCenter);
  QTest::qWait(500);
  // The user presses the folder just below the selected one, once it is in
  // view (listings that still come in can move the rows for a moment).
  const QModelIndex target = d.FolderModel->index(QDir::cleanPath(rec + "d31"));
  QRect r = d.ShellTreeView1->visualRect(target);
  for (int t = 0; t < 60 && !d.ShellTreeView1->viewport()->rect().contains(r.center()); ++t) {
    d.ShellTreeView1->scrollTo(target);
    QTest::qWait(50);
    r = d.ShellTreeView1->visualRect(target);
  }
  ASSERT_TRUE(d.ShellTreeView1->viewport()->rect().contains(r.center()));
  QTest::mouseClick(d.ShellTreeView1->viewport(), Qt::LeftButton, {}, r.center());
  QTest::qWait(100);
  EXPECT_EQ(d.EdtPath->text(), QDir::cleanPath(rec + "d31")) << "the folder pressed";
  const int scrolled = d.ShellTreeView1->verticalScrollBar()->value();
  // Opening it lists it; the listing's end must not move the view.
  d.ShellTreeView1->expand(target);
  QTest::qWait(1500);
  EXPECT_EQ(d.ShellTreeView1->verticalScrollBar()->value(), scrolled);
  EXPECT_EQ(d.SelectedFolderPath(), QDir::cleanPath(rec + "d31"));
}

// The folder chosen in the folder dialog is where the compose's save dialog
// and the open dialog start next.
TEST_F(FolderTreeTest, TheChosenFolderIsWhereTheFileDialogsStart) {
  const QString chosen = rec + "chosen";
  QDir().mkpath(chosen);
  TFrmMain w;
  w.show();
  w.SaveAVIDialog->InitialDir = dir.path();  // an older start folder
  WhenModal<TFrmDirSelect>([&](TFrmDirSelect* d) {
    d->SelectFolder(chosen);
    d->BtnConfirmClick();
  });
  w.SpeedButton4Click();
  ASSERT_EQ(w.DialogInitialFolder, chosen + "/");
  EXPECT_EQ(w.SaveAVIDialog->InitialDir, chosen + "/");
  EXPECT_EQ(w.OpenDialog1->InitialDir, chosen + "/");
}

}  // namespace
