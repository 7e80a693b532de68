/*
 * Makes Chinese the default locale and adds Qt's own Chinese texts to the running application,
 * which must exist first.
 */
#include "platform/qt/translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <memory>

namespace plat {

QString TranslationsFolder() { return QLibraryInfo::path(QLibraryInfo::TranslationsPath); }

bool InstallChineseTranslations() {
  auto* app = QCoreApplication::instance();
  if (!app) return false;
  // Stays in force even when no catalogue loads and the result is false.
  QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
  auto translator = std::make_unique<QTranslator>();
  const QString folder = TranslationsFolder();
  // The second catalogue is tried only when the first fails to load.
  if (!translator->load(QStringLiteral("qtbase_zh_CN"), folder) &&
      !translator->load(QStringLiteral("qt_zh_CN"), folder))
    return false;
  if (!QCoreApplication::installTranslator(translator.get())) return false;
  // Installed: from here on the application owns it and frees it at exit.
  translator.release()->setParent(app);
  return true;
}

}  // namespace plat
