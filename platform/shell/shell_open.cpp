#include "platform/shell/shell_open.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

namespace plat {

bool ShellOpen(const QString& pathOrUrl) {
  if (pathOrUrl.isEmpty()) return false;
  if (pathOrUrl.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) ||
      pathOrUrl.startsWith(QLatin1String("https://"), Qt::CaseInsensitive)) {
    const QUrl url(pathOrUrl, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) return false;
    return QDesktopServices::openUrl(url);
  }
  // Any other text, also one that looks like another kind of address
  // ("file:", "javascript:"), is a path: an unexpected scheme never reaches
  // the launcher.
  return QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(pathOrUrl).absoluteFilePath()));
}

}  // namespace plat
