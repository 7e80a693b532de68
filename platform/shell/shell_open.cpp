#include "platform/shell/shell_open.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

namespace plat {
namespace {

ShellOpener& Opener() {
  static ShellOpener opener;
  return opener;
}

bool Launch(const QUrl& url) {
  if (Opener()) return Opener()(url);
  return QDesktopServices::openUrl(url);
}

}  // namespace

ShellOpener SetShellOpener(ShellOpener opener) {
  ShellOpener old = std::move(Opener());
  Opener() = std::move(opener);
  return old;
}

bool ShellOpen(const QString& pathOrUrl) {
  if (pathOrUrl.isEmpty()) return false;
  if (pathOrUrl.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) ||
      pathOrUrl.startsWith(QLatin1String("https://"), Qt::CaseInsensitive)) {
    const QUrl url(pathOrUrl, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) return false;
    return Launch(url);
  }
  if (pathOrUrl.startsWith(QLatin1String("file://"), Qt::CaseInsensitive)) {
    // A local page named by address (the pages shipped with the program):
    // opened as the file it names, without its query or fragment.
    const QUrl url(pathOrUrl);
    if (!url.isValid() || !url.isLocalFile()) return false;
    return Launch(QUrl::fromLocalFile(url.toLocalFile()));
  }
  // Any other text, also one that looks like another kind of address
  // ("javascript:", "qrc:"), is a path: an unexpected scheme never reaches
  // the launcher.
  return Launch(QUrl::fromLocalFile(QFileInfo(pathOrUrl).absoluteFilePath()));
}

}  // namespace plat
