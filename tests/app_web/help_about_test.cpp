// The help and about windows as the user opens them from the main window.
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include "../support/qstring_printer.h"

#include "app/frm_help.h"
#include "app/frm_main.h"
#include "app/frm_version.h"
#include "platform/shell/shell_open.h"

namespace {

using quillo::TFrmMain;

// Keeps the settings file in a temporary folder for each test. TearDown runs before the members
// are destroyed, so the override is gone before its folder is.
class HelpAboutTest : public ::testing::Test {
 protected:
  void SetUp() override { TFrmMain::SetSettingsFileOverride(dir.filePath("defualt.ini")); }
  void TearDown() override { TFrmMain::SetSettingsFileOverride(QString()); }
  QTemporaryDir dir;
};

// Finds the single direct child of type T. None and several both give null, so a non-null result
// also proves that no second window was made.
template <class T>
T* OnlyChild(QWidget* w) {
  const auto all = w->findChildren<T*>(QString(), Qt::FindDirectChildrenOnly);
  return all.size() == 1 ? all[0] : nullptr;
}

TEST_F(HelpAboutTest, HelpShowsTheGuideMaximisedAndFitsItsNormalSize) {
  TFrmMain w;
  w.show();
  w.BtnHelpClick();
  auto* help = OnlyChild<quillo::TFrmHelp>(&w);
  ASSERT_NE(help, nullptr);
  EXPECT_EQ(help->windowTitle(), QString::fromUtf8("关于 Quillo屏幕录像助手"));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(help));
  // The window system maximises in its own time, so the state is polled for up to 3 seconds
  // instead of read once.
  QTRY_VERIFY_WITH_TIMEOUT(help->isMaximized(), 3000);
  QTRY_VERIFY_WITH_TIMEOUT(help->WebBrowser1->toPlainText().contains(QString::fromUtf8("三步开始录像")), 3000);

  help->showNormal();
  help->resize(955, 720);
  QTRY_COMPARE_WITH_TIMEOUT(help->width(), 955, 3000);
  // Lets the page be laid out at the new width before the scroll bar is read; a maximum of 0 means
  // nothing sticks out sideways.
  QTest::qWait(200);
  EXPECT_EQ(help->WebBrowser1->horizontalScrollBar()->maximum(), 0)
      << "the guide fits 955 pixels without scrolling sideways";

  // Closing only hides it; every show navigates again.
  help->BtnCloseClick();
  EXPECT_TRUE(help->isHidden());
  // Made after the first navigation, so only the one started by the second click can end the wait.
  QSignalSpy again(help->WebBrowser1, &plat::WebView::NavigateComplete2);
  w.BtnHelpClick();
  EXPECT_TRUE(again.wait(3000));
  EXPECT_EQ(OnlyChild<quillo::TFrmHelp>(&w), help) << "created once";
}

TEST_F(HelpAboutTest, EveryGuidePageFitsTheVideoAreaOfTheWindowAtItsNormalSize) {
  TFrmMain w;
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  // The size checked includes the window frame, so the page area measured below is narrower than
  // 955 pixels.
  QTRY_COMPARE_WITH_TIMEOUT(w.frameGeometry().size(), QSize(955, 720), 3000);
  QTest::qWait(100);
  for (const char* page : {"index", "record", "list", "settings"}) {
    // A new spy for each page keeps an earlier page's completion from counting for this one.
    QSignalSpy done(w.WebBrowser1, &plat::WebView::NavigateComplete2);
    w.WebBrowser1->Navigate(QUrl(QStringLiteral("qrc:///help/%1.html").arg(page)));
    ASSERT_TRUE(done.wait(3000)) << page;
    QTest::qWait(50);
    // An empty view would also have a scroll range of 0, so the width check means something only
    // when a page was loaded.
    EXPECT_FALSE(w.WebBrowser1->DocumentMarkup().isEmpty()) << page;
    EXPECT_EQ(w.WebBrowser1->horizontalScrollBar()->maximum(), 0)
        << page << ": " << w.WebBrowser1->width() << " pixels wide";
  }
}

TEST_F(HelpAboutTest, AboutShowsPictureAndVersionAndItsLinkOpensTheHomePageOnce) {
  qputenv("QUILLO_HOME_PAGE", "https://example.org/");
  TFrmMain w;
  w.show();
  w.BtnAboutClick();
  auto* about = OnlyChild<quillo::TFrmVersion>(&w);
  ASSERT_NE(about, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(about));
  EXPECT_EQ(about->windowTitle(), QString::fromUtf8("关于 Quillo屏幕录像助手"));
  EXPECT_EQ(about->LblVersion->text(), "2.3");
  ASSERT_FALSE(about->Image1->pixmap().isNull());
  EXPECT_EQ(about->Image1->pixmap().size(), QSize(388, 281));
  EXPECT_TRUE(about->Image1->rect().contains(about->LblVersion->geometry()));

  QStringList opened;
  // The opener writes to the local list by reference, so the old one is put back before the list
  // goes out of scope.
  auto old = plat::SetShellOpener([&](const QUrl& u) {
    opened << u.toString();
    return true;
  });
  QTest::mouseClick(about->Label1, Qt::LeftButton);
  // The picture answers the right button too: one address from the label and one from this click
  // make the two expected below.
  QTest::mouseClick(about->Image1, Qt::RightButton, {}, QPoint(200, 40));
  plat::SetShellOpener(old);
  EXPECT_EQ(opened, (QStringList{"https://example.org/", "https://example.org/"}));
  about->BtnCloseClick();
  EXPECT_TRUE(about->isHidden());
  qunsetenv("QUILLO_HOME_PAGE");
}

}  // namespace
