// Qt's own texts (file dialogs, context menus of the edits, standard buttons)
// in Simplified Chinese, from the translations the system's Qt ships.
#pragma once

#include <QString>

namespace plat {

// Loads Qt's Simplified Chinese translations ("qtbase_zh_CN", falling back to
// "qt_zh_CN") from Qt's translations folder and installs them in the running
// application; also makes zh_CN the default locale, so dialogs that format
// numbers or dates speak the same language. Call once on the UI thread after
// the application object exists. Returns false when no translation file could
// be loaded (the texts stay English; nothing else changes).
bool InstallChineseTranslations();

// The folder the translations are read from (Qt's own translations folder).
QString TranslationsFolder();

}  // namespace plat
