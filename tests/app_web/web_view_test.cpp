// The web view: local and HTTP pages, their body markup, and pages it refuses.
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include "../support/qstring_printer.h"

#include "app/web_pages.h"
#include "page_server.h"
#include "platform/qt/web_view.h"

namespace {

// Checks the markup helpers directly on strings, and then a live view against a local test server
// and files in a temporary directory. Navigation is asynchronous: the fixture's loader attaches a
// signal spy, starts the navigation and waits for the completion signal, and the view's address,
// markup and text are read only after that. Answers are set on the server before the page that
// needs them is requested.
TEST(WebViewBody, BodyOuterMarkupIsTakenFromTheRawPage) {
  struct Case {
    const char* page;
    const char* body;
  } cases[] = {
      {"<html><head><title>t</title></head><BODY class=a>Hi</BODY></html>", "<BODY class=a>Hi</BODY>"},
      {"<html><body>no end", "<body>no end"},
      {"<html><head></head>bare text", "<body>bare text</body>"},
      {"", ""},
      {"   \n", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(plat::ExtractBodyOuterHtml(QString::fromUtf8(c.page)), QString::fromUtf8(c.body)) << c.page;
}

TEST(WebViewBody, BannerRuleWantsLocationDocumentAndMarkerInTheBody) {
  const QString marker = QString::fromLatin1(quillo::kBannerMarker);
  const QString body = "<body>" + marker.toUpper() + "</body>";  // matched lower-cased
  // The one call that meets all the conditions; each later call breaks one of them.
  EXPECT_TRUE(quillo::IsBannerPage("http://x/", "<html>" + body, body));
  EXPECT_FALSE(quillo::IsBannerPage("", "<html>" + body, body));
  EXPECT_FALSE(quillo::IsBannerPage("http://x/", "", body));
  EXPECT_FALSE(quillo::IsBannerPage("http://x/", "<html><body>other</body>", "<body>other</body>"));
  // The marker in the head only does not count.
  EXPECT_FALSE(quillo::IsBannerPage("http://x/", "<head>" + marker + "</head><body></body>", "<body></body>"));
}

class WebViewTest : public ::testing::Test {
 protected:
  // Navigates and waits for the completion; false when it never came.
  bool Load(const QString& address) {
    // The spy must exist before Navigate, or a completion emitted inside that call would be
    // missed.
    QSignalSpy done(&view, &plat::WebView::NavigateComplete2);
    view.Navigate(QUrl(address));
    // wait() only sees signals that arrive while it runs, so the count catches a completion that
    // came earlier.
    return done.wait(10000) || done.count() > 0;
  }
  webtest::PageServer server;
  plat::WebView view;
};

TEST_F(WebViewTest, HttpPageIsLoadedWithItsMarkupAndLocation) {
  ASSERT_TRUE(server.IsListening());
  server.Set("/p/", {"text/html; charset=utf-8", "<html><body><p>你好</p></body></html>"});
  ASSERT_TRUE(Load(server.Address("/p/?v=&n=2.3")));
  EXPECT_EQ(view.LocationURL().toString(), server.Address("/p/?v=&n=2.3"));
  EXPECT_EQ(view.BodyOuterHtml(), QString::fromUtf8("<body><p>你好</p></body>"));
  EXPECT_TRUE(view.toPlainText().contains(QString::fromUtf8("你好")));
  // The server looks up its answer by path alone but records the query too. Comparing the whole
  // list also proves that the page was requested just once.
  EXPECT_EQ(server.requests, QStringList{"/p/?v=&n=2.3"});
}

TEST_F(WebViewTest, PagesThatAreNoHtmlOrTooLargeOrMissingGiveNoDocument) {
  // The bytes hold a body tag, so a lack of markup cannot explain the empty document expected
  // below.
  server.Set("/png/", {"image/png", QByteArray("\x89PNG\r\n<body>marker</body>", 22)});
  QByteArray huge = "<html><body>";
  // The filler alone is 1000 bytes over the limit, whatever the tags add.
  huge += QByteArray(plat::WebView::kMaxPageBytes + 1000, 'x');
  huge += "</body></html>";
  server.Set("/huge/", {"text/html", huge});
  // An empty type makes the server leave out the Content-Type header; such a page must still load
  // as HTML.
  server.Set("/untyped/", {"", "<html><body>ok</body></html>"});
  // No answer is set for /missing/, so the server sends its 404 page. That page has a body of its
  // own, which must not become the document.
  for (const char* path : {"/png/", "/huge/", "/missing/"}) {
    ASSERT_TRUE(Load(server.Address(path))) << path;
    EXPECT_TRUE(view.DocumentMarkup().isEmpty()) << path;
    EXPECT_TRUE(view.BodyOuterHtml().isEmpty()) << path;
    EXPECT_FALSE(view.toPlainText().isEmpty()) << path << ": the failure is shown";
  }
  ASSERT_TRUE(Load(server.Address("/untyped/")));
  EXPECT_EQ(view.BodyOuterHtml(), "<body>ok</body>");
}

TEST_F(WebViewTest, LocalPagesLoadFromFilesAndResourcesAndLinksNavigate) {
  QTemporaryDir dir;
  QFile page(dir.filePath("a.html"));
  ASSERT_TRUE(page.open(QIODevice::WriteOnly));
  page.write("<html><body><a href=\"b.html\">next</a></body></html>");
  page.close();
  QFile b(dir.filePath("b.html"));
  ASSERT_TRUE(b.open(QIODevice::WriteOnly));
  b.write("<html><body>second</body></html>");
  b.close();
  ASSERT_TRUE(Load(QUrl::fromLocalFile(dir.filePath("a.html")).toString() + "?v=&n=2.3"));
  EXPECT_TRUE(view.BodyOuterHtml().contains("next"));
  QSignalSpy done(&view, &plat::WebView::NavigateComplete2);
  // Emitting the signal takes the place of a click. The relative link must resolve against the
  // address of a.html, and the query of that address must not carry over.
  emit view.anchorClicked(QUrl("b.html"));
  ASSERT_TRUE(done.wait(5000));
  EXPECT_EQ(view.LocationURL(), QUrl::fromLocalFile(dir.filePath("b.html")));
  EXPECT_EQ(view.BodyOuterHtml(), "<body>second</body>");

  ASSERT_TRUE(Load(quillo::ResolvePageAddress("help/index.html")));
  EXPECT_TRUE(view.toPlainText().contains(QString::fromUtf8("三步开始录像")));
  // A missing file still completes the navigation, but leaves no document.
  ASSERT_TRUE(Load(QUrl::fromLocalFile(dir.filePath("none.html")).toString()));
  EXPECT_TRUE(view.DocumentMarkup().isEmpty());
}

TEST_F(WebViewTest, ANewNavigationDropsTheRunningOne) {
  server.Set("/first/", {"text/html", "<html><body>first</body></html>"});
  server.Set("/second/", {"text/html", "<html><body>second</body></html>"});
  QSignalSpy done(&view, &plat::WebView::NavigateComplete2);
  view.Navigate(QUrl(server.Address("/first/")));
  view.Navigate(QUrl(server.Address("/second/")));
  ASSERT_TRUE(done.wait(5000));
  // Leaves time for a late completion of the first page, which would raise the count to 2.
  QTest::qWait(300);
  EXPECT_EQ(done.count(), 1);
  EXPECT_EQ(view.BodyOuterHtml(), "<body>second</body>");
}

TEST(WebViewLifetime, AViewDestroyedWhileLoadingCompletesNothing) {
  webtest::PageServer server;
  // Status 0 makes the server read the request and never answer, so the view is still loading when
  // its scope ends.
  server.Set("/slow/", {"text/html", "", 0});
  int completions = 0;
  QObject context;
  {
    plat::WebView view;
    QObject::connect(&view, &plat::WebView::NavigateComplete2, &context, [&] { ++completions; });
    view.Navigate(QUrl(server.Address("/slow/")));
    QTest::qWait(300);
    ASSERT_TRUE(view.IsBusy());
  }
  // Runs the event loop once more, so that anything still queued by the destroyed view would be
  // counted.
  QTest::qWait(100);
  EXPECT_EQ(completions, 0);
}

}  // namespace
