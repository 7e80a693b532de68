// The embedded web view of the shell's web panels: navigates to an address,
// reports each completed navigation and gives the loaded page's location and
// markup. It runs no scripts and fetches nothing but the page itself over the
// network (pictures come only from local pages). Local pages ("qrc:" and
// "file:") are read directly; http(s) pages through Qt Network, at most
// kMaxPageBytes, and only when the server says they are HTML (or says
// nothing). UI thread only.
#pragma once

#include <QPointer>
#include <QTextBrowser>
#include <QUrl>

#include <QNetworkReply>

class QNetworkAccessManager;

namespace plat {

class WebView : public QTextBrowser {
  Q_OBJECT
 public:
  static constexpr qint64 kMaxPageBytes = 2 * 1024 * 1024;

  explicit WebView(QWidget* parent = nullptr);
  ~WebView() override;

  // Starts a navigation; a navigation still running is dropped. Completes
  // (NavigateComplete2) later on the UI thread, also when it fails.
  void Navigate(const QUrl& url);

  // The location of the current page: the address last navigated to, also
  // when loading it failed; empty before the first navigation.
  QUrl LocationURL() const { return location_; }
  // The markup of the current page as loaded; empty when there is no
  // document (failed, not HTML, too large, empty).
  QString DocumentMarkup() const { return markup_; }
  // The body element's outer markup (from "<body" to its "</body>", or to the
  // end when the closing tag is missing); a page without a body tag has an
  // implied body holding everything after its head. Empty without a document.
  QString BodyOuterHtml() const;
  // Whether a navigation is running.
  bool IsBusy() const { return reply_ != nullptr; }

 signals:
  // A navigation finished (loaded or failed); `url` is its location.
  void NavigateComplete2(const QUrl& url);

 protected:
  QVariant loadResource(int type, const QUrl& name) override;

 private:
  void OpenLink(const QUrl& link);
  void LoadLocal(const QUrl& url);
  void OnReplyFinished(QNetworkReply* reply);
  void ShowPage(const QString& markup);
  void ShowFailure(const QString& why);
  void Complete();

  QNetworkAccessManager* network_ = nullptr;  // child; made on first http use
  QPointer<QNetworkReply> reply_;
  QUrl location_;
  QString markup_;
  bool tooLarge_ = false;
};

// The markup of `text` between "<body" and its "</body>" (case ignored), see
// BodyOuterHtml(). Empty for an empty text.
QString ExtractBodyOuterHtml(const QString& text);

}  // namespace plat
