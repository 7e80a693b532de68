// The main window's banner strip fed by a local HTTP server, the banner
// click, and opening addresses through the opener seam.
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include "../support/qstring_printer.h"

#include "app/banner.h"
#include "app/frm_main.h"
#include "app/web_pages.h"
#include "page_server.h"
#include "platform/shell/shell_open.h"
#include "resources/resources.h"

namespace {

using quillo::TFrmMain;

class Opened {
 public:
  Opened() {
    old_ = plat::SetShellOpener([this](const QUrl& u) {
      urls << u.toString();
      return true;
    });
  }
  ~Opened() { plat::SetShellOpener(old_); }
  QStringList urls;

 private:
  plat::ShellOpener old_;
};

class BannerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(server.IsListening());
    TFrmMain::SetSettingsFileOverride(dir.filePath("defualt.ini"));
  }
  void TearDown() override {
    qunsetenv("QUILLO_UPDATE_PAGE");
    qunsetenv("QUILLO_HOME_PAGE");
    TFrmMain::SetSettingsFileOverride(QString());
  }
  // Shows a main window whose update page is `path` on the test server and
  // waits for the first-run navigation of the banner to complete.
  void ShowWithUpdatePage(TFrmMain& w) {
    w.show();
    QSignalSpy done(w.WebBrowserTop, &plat::WebView::NavigateComplete2);
    w.FormShow();  // the timer fires once, a second later
    ASSERT_TRUE(done.wait(8000));
    QTest::qWait(50);
  }
  QTemporaryDir dir;
  webtest::PageServer server;
};

TEST_F(BannerTest, PageWithTheMarkerFillsTheStripOverlappingEachEdge) {
  server.Set("/download/update/",
             {"text/html", QByteArray("<html><body><b>new</b><!-- ") + quillo::kBannerMarker +
                               " --></body></html>"});
  qputenv("QUILLO_UPDATE_PAGE", server.Address("/download/update/").toUtf8());
  TFrmMain w;
  ShowWithUpdatePage(w);
  EXPECT_EQ(server.requests, QStringList{"/download/update/?v=&n=2.3"});
  EXPECT_FALSE(w.TimerFirstRun->isActive()) << "fires once";
  EXPECT_TRUE(w.Image48->isHidden());
  EXPECT_TRUE(w.WebBrowserTop->isVisible());
  EXPECT_EQ(w.WebBrowserTop->geometry(),
            QRect(-4, -4, w.SbAvert->width() + 8, w.SbAvert->height() + 8));
  EXPECT_EQ(w.SbAvert->height(), 62);
}

TEST_F(BannerTest, PagesWithoutTheMarkerKeepThePicture) {
  QByteArray huge = "<html><body>" + QByteArray(3 * 1024 * 1024, 'x') + quillo::kBannerMarker + "</body></html>";
  server.Set("/plain/", {"text/html", "<html><body>no marker here</body></html>"});
  server.Set("/huge/", {"text/html", huge});
  server.Set("/png/", {"image/png", QByteArray("<body>") + quillo::kBannerMarker + "</body>"});
  for (const char* path : {"/plain/", "/huge/", "/png/", "/missing/"}) {
    qputenv("QUILLO_UPDATE_PAGE", server.Address(path).toUtf8());
    TFrmMain w;
    ShowWithUpdatePage(w);
    EXPECT_FALSE(w.Image48->isHidden()) << path;
    EXPECT_EQ(w.WebBrowserTop->x(), -2000) << path;
  }
}

TEST_F(BannerTest, TheShippedUpdatePageIsABannerWithoutNetwork) {
  TFrmMain w;
  ShowWithUpdatePage(w);
  EXPECT_TRUE(w.Image48->isHidden());
  EXPECT_EQ(w.WebBrowserTop->x(), -4);
  EXPECT_TRUE(w.WebBrowser1->toPlainText().contains(QString::fromUtf8("三步开始录像")))
      << "the demonstration page is the user guide";
}

TEST_F(BannerTest, OneLeftClickOnTheBannerPictureOpensTheHomePageOnce) {
  qputenv("QUILLO_HOME_PAGE", "http://example.org/home/");
  TFrmMain w;
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  Opened opened;
  QTest::mouseClick(w.Image48, Qt::RightButton);
  QTest::mouseClick(w.Image48, Qt::MiddleButton);
  EXPECT_TRUE(opened.urls.isEmpty());
  QTest::mouseClick(w.Image48, Qt::LeftButton);
  EXPECT_EQ(opened.urls, QStringList{"http://example.org/home/"});
}

TEST(OpenUrl, AddressWithoutSchemeGetsHttpAndOneWithASchemeIsKept) {
  Opened opened;
  struct Case {
    const char* in;
    const char* launched;
  } cases[] = {
      {"example.org/a?x=1;y=$(id)", "http://example.org/a?x=1;y=$(id)"},
      {"https://example.org/p?q=1", "https://example.org/p?q=1"},
      {"http://example.org/", "http://example.org/"},
  };
  for (const Case& c : cases) {
    opened.urls.clear();
    EXPECT_TRUE(quillo::OpenUrl(QString::fromUtf8(c.in))) << c.in;
    EXPECT_EQ(opened.urls, QStringList{QString::fromUtf8(c.launched)}) << c.in;
  }
  // A page compiled into the program can't be opened by the desktop.
  opened.urls.clear();
  EXPECT_FALSE(quillo::OpenUrl("qrc:///help/index.html"));
  EXPECT_TRUE(opened.urls.isEmpty());
  // A scheme other than the web's never reaches the opener as an address.
  opened.urls.clear();
  quillo::OpenUrl("javascript://alert(1)");
  ASSERT_EQ(opened.urls.size(), 1);
  EXPECT_TRUE(opened.urls[0].startsWith("file://")) << opened.urls[0].toStdString();
}

TEST(OpenUrl, ShippedPagesOpenAsLocalFilesAndDocumentsUnchanged) {
  Opened opened;
  QTemporaryDir dir;
  const QString page = dir.filePath("index.html");
  QFile f(page);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.close();
  quillo::OpenUrl(QUrl::fromLocalFile(page).toString() + "?v=&n=2.3");
  quillo::OpenDocument(dir.path());
  EXPECT_EQ(opened.urls, (QStringList{QUrl::fromLocalFile(page).toString(),
                                      QUrl::fromLocalFile(dir.path()).toString()}));
}

}  // namespace

// The subtitle is painted at the screen's density over the skin picture (which
// leaves its place empty), so at 2 device pixels per pixel its letters are
// drawn with 2x2 the pixels instead of a small picture scaled up.
TEST(BannerPicture, SubtitleIsPaintedAtTheDevicePixelRatio) {
  QImage raw;
  ASSERT_TRUE(quillo::LoadResourceJpeg(raw, "topavert"));
  const QRect subtitle(74, 40, 280, 16);  // in the strip's pixels
  auto lightPixels = [](const QImage& image, const QRect& area) {
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
      for (int x = area.left(); x <= area.right(); ++x)
        if (qGray(image.pixel(x, y)) > 200) ++n;
    return n;
  };
  EXPECT_EQ(lightPixels(raw, subtitle), 0) << "the picture leaves the subtitle to the window";
  QImage atOne;
  for (const qreal ratio : {1.0, 2.0}) {
    const QPixmap strip = quillo::BannerWithSubtitle(QPixmap::fromImage(raw), ratio);
    EXPECT_EQ(strip.devicePixelRatio(), ratio);
    EXPECT_EQ(strip.deviceIndependentSize().toSize(), raw.size());
    const QImage painted = strip.toImage();
    ASSERT_EQ(painted.size(), raw.size() * ratio);
    const QRect area(subtitle.topLeft() * ratio, subtitle.size() * ratio);
    const int light = lightPixels(painted, area);
    EXPECT_GT(light, 200) << ratio;
    if (ratio == 1.0) {
      atOne = painted;
    } else {
      // Not the 1:1 strip scaled up: the letters' edges are drawn anew.
      const QImage scaledUp = atOne.scaled(painted.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
      int differing = 0;
      for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
          if (qAbs(qGray(painted.pixel(x, y)) - qGray(scaledUp.pixel(x, y))) > 40) ++differing;
      EXPECT_GT(differing, 100) << "drawn at the device's resolution";
    }
    // Outside the subtitle the skin picture is kept.
    EXPECT_LT(qAbs(qGray(painted.pixel(QPoint(1000, 50) * ratio)) - qGray(raw.pixel(1000, 50))), 8);
  }
}
