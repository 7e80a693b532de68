// The shell's shared texts. Only Simplified Chinese is carried; the language
// index is kept so callers read as the rest of the program expects.
#pragma once

#include <QString>

namespace quillo {

constexpr double kVersion = 2.3;

struct SharedTexts {
  QString title;
  QString folderDialogCaption;
  QString folderDialogLabel;
  QString noFolderChosen;
  QString emptyFolderName;
  QString folderNameLabel;
  QString newFolderCaption;
  QString aboutPrefix;
  QString soundToggleLabel;
  QString startHint;
  QString demoPageAddress;
};

// Fills the table for a language index (0 Simplified Chinese; others fall back to it).
void SelectLanguage(int language);
const SharedTexts& Texts();

// "%1.1f" of the version, as the titles show it.
QString VersionText();

}  // namespace quillo
