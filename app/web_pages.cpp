/*
 * Works out the addresses of the program's pages and hands addresses or documents to the desktop.
 * Each page starts as a setting from the environment or the build, which ResolvePageAddress turns
 * into a full address. OpenUrl and OpenDocument report failure as false and let no exception out.
 */
#include "app/web_pages.h"

#include <QFileInfo>
#include <QUrl>

#include "app/texts.h"
#include "platform/qt/system_paths.h"
#include "resources/resources.h"

namespace quillo {
namespace {

// A variable that is set but empty counts as unset, so it can't blank out the built-in value.
QString Setting(const char* variable, const char* built) {
  const QByteArray env = qgetenv(variable);
  return env.isEmpty() ? QString::fromUtf8(built) : QString::fromUtf8(env);
}

}  // namespace

QString ResolvePageAddress(const QString& setting) {
  const QString s = setting.trimmed();
  if (s.isEmpty() || s.contains(QLatin1String("://")) || s.startsWith(QLatin1String("qrc:")))
    return s;
  // The file beside the program wins over the compiled-in copy, so a page can be replaced without
  // a new build.
  const QString beside = plat::DataFolder() + s;
  if (QFileInfo(beside).isFile()) return QUrl::fromLocalFile(beside).toString();
  InitResources();
  if (QFileInfo(QStringLiteral(":/") + s).isFile()) return QStringLiteral("qrc:///") + s;
  return QUrl::fromLocalFile(beside).toString();  // shows as a missing page
}

QString HomePageAddress() { return ResolvePageAddress(Setting("QUILLO_HOME_PAGE", QUILLO_HOME_PAGE)); }
QString DemoPageAddress() { return ResolvePageAddress(Setting("QUILLO_DEMO_PAGE", QUILLO_DEMO_PAGE)); }
QString UpdatePageAddress() {
  return ResolvePageAddress(Setting("QUILLO_UPDATE_PAGE", QUILLO_UPDATE_PAGE));
}

QString UpdatePageQueryAddress() {
  // asprintf reads %s as UTF-8, hence the conversion; the query comes out as "?v=&n=2.3".
  return QString::asprintf("%s?v=%s&n=%1.1f", UpdatePageAddress().toUtf8().constData(), "",
                           kVersion);
}

bool IsBannerPage(const QString& location, const QString& documentMarkup,
                  const QString& bodyOuterHtml) {
  if (location.isEmpty() || documentMarkup.isEmpty() || bodyOuterHtml.isEmpty()) return false;
  return bodyOuterHtml.toLower().contains(QLatin1String(kBannerMarker));
}

}  // namespace quillo

#include "platform/shell/shell_open.h"

namespace quillo {

bool OpenUrl(const QString& address) {
  try {
    QString a = address.trimmed();
    // A page compiled into the program exists only inside it: the desktop's
    // browser can't open it (the pages beside the program are used instead).
    if (a.startsWith(QLatin1String("qrc:"), Qt::CaseInsensitive)) return false;
    if (!a.contains(QLatin1String("://"))) a.prepend(QLatin1String("http://"));
    return plat::ShellOpen(a);
  } catch (...) {
    return false;
  }
}

// Unlike OpenUrl it neither trims nor adds a scheme, so local paths pass through.
bool OpenDocument(const QString& pathOrAddress) {
  try {
    return plat::ShellOpen(pathOrAddress);
  } catch (...) {
    return false;
  }
}

}  // namespace quillo
