// Main window: the web panels (demonstration page, banner), help and about.
#include <QScreen>

#include "app/frm_help.h"
#include "app/frm_main.h"
#include "app/frm_version.h"
#include "app/web_pages.h"

namespace quillo {

void TFrmMain::TimerFirstRunTimer() {
  TimerFirstRun->stop();
  WebBrowser1->Navigate(QUrl(DemoPageAddress()));
  Block(100);
  if (destroyed_) return;
  NavigateUpdatePage(WebBrowserTop);
}

void TFrmMain::NavigateUpdatePage(plat::WebView* browser) {
  browser->Navigate(QUrl(UpdatePageQueryAddress()));
}

void TFrmMain::WebBrowserTopNavigateComplete2() {
  CheckBannerPage(WebBrowserTop, SbAvert->width(), SbAvert->height(), Image48);
}

void TFrmMain::CheckBannerPage(plat::WebView* browser, int width, int height, QLabel* picture) {
  bool banner = false;
  try {
    banner = IsBannerPage(browser->LocationURL().toString(), browser->DocumentMarkup(),
                          browser->BodyOuterHtml());
  } catch (...) {
    banner = false;
  }
  if (banner) {
    picture->hide();
    // The browser's border lies outside the strip.
    browser->setGeometry(-4, -4, width + 8, height + 8);
    browser->show();
    browser->raise();
  } else {
    picture->show();
    browser->move(-2000, browser->y());
  }
}

void TFrmMain::Image48MouseDown() { OpenUrl(HomePageAddress()); }

void TFrmMain::BtnHelpClick() {
  if (!FrmHelp) FrmHelp = new TFrmHelp(this);
  FrmHelp->showMaximized();
  FrmHelp->raise();
  FrmHelp->activateWindow();
}

void TFrmMain::BtnAboutClick() {
  if (!FrmVersion) {
    FrmVersion = new TFrmVersion(this);
    // First shown over the middle of the main window; later where the user left it.
    const QRect over = isVisible() ? frameGeometry() : screen()->availableGeometry();
    FrmVersion->move(over.center() - QPoint(FrmVersion->width() / 2, FrmVersion->height() / 2));
  }
  FrmVersion->show();
  FrmVersion->raise();
  FrmVersion->activateWindow();
}

}  // namespace quillo
