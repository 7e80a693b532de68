/*
 * Shows one HTML page at a time in a text browser widget. Navigate drops a running transfer,
 * records the new address and then takes one of two paths: http(s) goes through Qt Network and
 * ends in OnReplyFinished, everything else goes to LoadLocal. Both paths finish by showing either
 * the decoded page or a failure text, and then announce completion unless a newer navigation has
 * replaced them. reply_ marks the transfer that still counts, while location_ is the base for
 * links and resources.
 */
#include "platform/qt/web_view.h"

#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTimer>

namespace plat {
namespace {

constexpr int kTransferTimeoutMs = 15000;

// The local file behind a "qrc:" or "file:" address; empty for other schemes.
QString LocalPath(const QUrl& url) {
  const QString scheme = url.scheme().toLower();
  // Qt's file classes read resources under a leading colon, so "qrc:/help/a.html" becomes
  // ":/help/a.html".
  if (scheme == QLatin1String("qrc")) return QLatin1Char(':') + url.path();
  if (scheme == QLatin1String("file")) return url.toLocalFile();
  return QString();
}

bool IsHtmlType(const QString& contentType) {
  // Parameters are cut off before comparing: "Text/HTML; charset=gbk" is tested as "text/html".
  const QString t = contentType.section(';', 0, 0).trimmed().toLower();
  return t.isEmpty() || t == QLatin1String("text/html") ||
         t == QLatin1String("application/xhtml+xml");
}

QString Decode(const QByteArray& data, const QString& contentType) {
  // The server's charset first, else the page's own meta, else UTF-8.
  QString charset;
  static const QRegularExpression headerCharset(QStringLiteral("charset\\s*=\\s*\"?([\\w-]+)"),
                                                QRegularExpression::CaseInsensitiveOption);
  auto m = headerCharset.match(contentType);
  if (m.hasMatch()) charset = m.captured(1);
  if (charset.isEmpty()) {
    // Latin-1 turns each byte into one character, so the ASCII name can be found before the real
    // encoding is known. The search stops after 2048 bytes.
    m = headerCharset.match(QString::fromLatin1(data.left(2048)));
    if (m.hasMatch()) charset = m.captured(1);
  }
  QStringDecoder decoder(charset.isEmpty() ? "UTF-8" : charset.toLatin1().constData());
  // A charset name Qt has no decoder for falls back to UTF-8 instead of losing the page.
  if (!decoder.isValid()) decoder = QStringDecoder(QStringDecoder::Utf8);
  return decoder.decode(data);
}

}  // namespace

QString ExtractBodyOuterHtml(const QString& text) {
  if (text.trimmed().isEmpty()) return QString();
  const int open = text.indexOf(QLatin1String("<body"), 0, Qt::CaseInsensitive);
  if (open >= 0) {
    // Searched from the opening tag on, so an earlier "</body>" can't give a negative length. The
    // 7 added below is the length of "</body>", which keeps the closing tag in the result.
    const int close = text.indexOf(QLatin1String("</body>"), open, Qt::CaseInsensitive);
    return close < 0 ? text.mid(open) : text.mid(open, close + 7 - open);
  }
  // No body tag: as a browser does, the body holds what follows the head.
  const int headEnd = text.indexOf(QLatin1String("</head>"), 0, Qt::CaseInsensitive);
  const QString rest = headEnd < 0 ? text : text.mid(headEnd + 7);
  return QStringLiteral("<body>") + rest + QStringLiteral("</body>");
}

WebView::WebView(QWidget* parent) : QTextBrowser(parent) {
  // With both off the widget doesn't follow a link itself; it only emits anchorClicked, and
  // OpenLink decides.
  setOpenLinks(false);
  setOpenExternalLinks(false);
  connect(this, &QTextBrowser::anchorClicked, this, [this](const QUrl& link) { OpenLink(link); });
}

WebView::~WebView() {
  // Dropped before it is aborted: a navigation ended by the view's end
  // completes nothing (the windows around it may be half gone).
  if (QNetworkReply* running = reply_) {
    reply_ = nullptr;
    running->abort();
  }
}

QString WebView::BodyOuterHtml() const { return ExtractBodyOuterHtml(markup_); }

void WebView::Navigate(const QUrl& url) {
  if (reply_) {
    QNetworkReply* old = reply_;
    reply_ = nullptr;  // its finished signal is no longer ours
    // abort() emits finished at once. With reply_ already cleared, OnReplyFinished just schedules
    // the deletion; otherwise it would show a failure for the old page and complete it.
    old->abort();
  }
  // Set before loading, so a failed page still has its address and relative names resolve against
  // the new page.
  location_ = url;
  markup_.clear();
  const QString scheme = url.scheme().toLower();
  if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) {
    if (!network_) network_ = new QNetworkAccessManager(this);
    QNetworkRequest request(url);
    // Redirects are followed, except from https down to http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setTransferTimeout(kTransferTimeoutMs);
    // Belongs to a single transfer: a value left from the previous page would make this one fail
    // as too large.
    tooLarge_ = false;
    QNetworkReply* reply = network_->get(request);
    reply_ = reply;
    connect(reply, &QNetworkReply::downloadProgress, this, [this, reply](qint64 received, qint64) {
      if (reply == reply_ && received > kMaxPageBytes) {
        // Set before abort(), which runs OnReplyFinished immediately; the flag is how that method
        // tells this case from a network error.
        tooLarge_ = true;
        reply->abort();
      }
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply] { OnReplyFinished(reply); });
    return;
  }
  LoadLocal(url);
}

void WebView::LoadLocal(const QUrl& url) {
  const QString path = LocalPath(url);
  QFile f(path);
  // Addresses with any other scheme end here, since LocalPath gives them no path.
  if (path.isEmpty()) {
    ShowFailure(QStringLiteral("无法打开此地址。"));
  } else if (!QFileInfo(path).isFile() || !f.open(QIODevice::ReadOnly)) {
    ShowFailure(QStringLiteral("找不到页面。"));
  } else if (f.size() > kMaxPageBytes) {
    ShowFailure(QStringLiteral("页面太大，无法显示。"));
  } else {
    const QString suffix = QFileInfo(path).suffix().toLower();
    const QByteArray data = f.read(kMaxPageBytes + 1);
    if (suffix == QLatin1String("html") || suffix == QLatin1String("htm"))
      ShowPage(Decode(data, QString()));
    else
      ShowFailure(QStringLiteral("此页面不是网页。"));
  }
  // Completion comes later, as a browser's does, so callers that connect after
  // navigating still hear it.
  QTimer::singleShot(0, this, [this, url] {
    // A navigation to another address, or a transfer started in the meantime, silences this
    // completion.
    if (location_ == url && !reply_) Complete();
  });
}

void WebView::OnReplyFinished(QNetworkReply* reply) {
  // Deferred because this runs inside the reply's own signal. It stands before the early return so
  // that dropped replies are freed too.
  reply->deleteLater();
  if (reply != reply_) return;  // dropped by a newer navigation
  // Cleared before Complete, so a slot of NavigateComplete2 sees IsBusy() as false and may
  // navigate again.
  reply_ = nullptr;
  const QString type = reply->header(QNetworkRequest::ContentTypeHeader).toString();
  // Tested before error(), because the abort for size also leaves an error on the reply.
  if (tooLarge_) {
    ShowFailure(QStringLiteral("页面太大，无法显示。"));
  } else if (reply->error() != QNetworkReply::NoError) {
    ShowFailure(QStringLiteral("无法打开页面：%1").arg(reply->errorString()));
  } else if (!IsHtmlType(type)) {
    ShowFailure(QStringLiteral("此页面不是网页。"));
  } else {
    // One byte over the limit is asked for to detect excess: 2097152 bytes are shown, 2097153 are
    // refused.
    const QByteArray data = reply->read(kMaxPageBytes + 1);
    if (data.size() > kMaxPageBytes)
      ShowFailure(QStringLiteral("页面太大，无法显示。"));
    else
      ShowPage(Decode(data, type));
  }
  Complete();
}

void WebView::ShowPage(const QString& markup) {
  // The source is kept as received, as the document would give back HTML rewritten by Qt.
  markup_ = markup;
  document()->setMetaInformation(QTextDocument::DocumentUrl, location_.toString());
  setHtml(markup);
}

void WebView::ShowFailure(const QString& why) {
  markup_.clear();
  // The reason may hold text from the network layer, so it is escaped and can't act as markup.
  // markup_ stays empty, which tells callers there is no document.
  setHtml(QStringLiteral("<p style=\"color:#5E7893\">%1</p>").arg(why.toHtmlEscaped()));
}

void WebView::Complete() { emit NavigateComplete2(location_); }

void WebView::OpenLink(const QUrl& link) {
  const QUrl target = location_.resolved(link);
  // A link such as "#top" on the current page differs from location_ only in its fragment: the
  // view scrolls, with no reload and no completion signal.
  if (target.hasFragment() &&
      target.adjusted(QUrl::RemoveFragment) == location_.adjusted(QUrl::RemoveFragment)) {
    scrollToAnchor(target.fragment());
    return;
  }
  Navigate(target);
}

// Names resolve against location_: "img/a.png" on "qrc:/help/index.html" is read from
// ":/help/img/a.png". An empty QVariant means the resource is not supplied.
QVariant WebView::loadResource(int type, const QUrl& name) {
  // Pictures and style sheets of local pages only; a web page gets none, so
  // showing it never makes further requests.
  const QString path = LocalPath(location_.resolved(name));
  if (path.isEmpty() || type == QTextDocument::HtmlResource) return QVariant();
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly) || f.size() > kMaxPageBytes) return QVariant();
  return f.readAll();
}

}  // namespace plat
