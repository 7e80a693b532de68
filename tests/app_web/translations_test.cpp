// Qt's own texts in Chinese once the program has installed Qt's translations:
// the standard buttons (the compressor boxes use them), the edits' context
// menu and the file dialog.
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

#include "platform/qt/translations.h"

namespace {

// Reads the texts of live Qt widgets and checks them for Chinese wording or leftover English. The
// fixture installs the translations once and keeps the result in a static flag, which both tests
// assert before they build a widget. Menu texts come through a helper that skips separators; the
// dialog's are gathered from its child labels and buttons.
QStringList Texts(const QList<QAction*>& actions) {
  QStringList out;
  for (QAction* a : actions)
    if (!a->isSeparator()) out << a->text();
  return out;
}

class Translations : public ::testing::Test {
 protected:
  // Has to run before the widgets are built, since they look up their texts through the
  // translators installed by then.
  static void SetUpTestSuite() { installed = plat::InstallChineseTranslations(); }
  static inline bool installed = false;
};

TEST_F(Translations, StandardButtonsAndEditMenuSpeakChinese) {
  ASSERT_TRUE(installed) << "Qt's zh_CN translations in " << plat::TranslationsFolder().toStdString();
  QDialogButtonBox box(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  EXPECT_EQ(box.button(QDialogButtonBox::Ok)->text().remove('&'), QString::fromUtf8("确定"));
  // Only the first two characters are compared, so a longer label with the same start passes too.
  EXPECT_EQ(box.button(QDialogButtonBox::Cancel)->text().remove('&').left(2), QString::fromUtf8("取消"));

  QLineEdit edit("text");
  std::unique_ptr<QMenu> menu(edit.createStandardContextMenu());
  const QString all = Texts(menu->actions()).join('|');
  for (const char* english : {"Undo", "Cut", "Copy", "Paste", "Select All"})
    EXPECT_FALSE(all.contains(english)) << all.toStdString();
  EXPECT_TRUE(all.contains(QString::fromUtf8("撤销")) || all.contains(QString::fromUtf8("撤消")))
      << all.toStdString();
}

TEST_F(Translations, FileDialogSpeaksChinese) {
  ASSERT_TRUE(installed);
  QFileDialog dialog(nullptr, QString(), QDir::tempPath(), "AVI File (*.avi)");
  // Qt's own dialog is made of widgets, so findChildren can reach its labels and buttons.
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.show();
  QStringList texts;
  for (auto* l : dialog.findChildren<QLabel*>()) texts << l->text();
  for (auto* b : dialog.findChildren<QPushButton*>()) texts << b->text();
  const QString all = texts.join('|');
  dialog.close();
  for (const char* english : {"Look in", "File name", "Cancel", "&Open"})
    EXPECT_FALSE(all.contains(english)) << all.toStdString();
}

}  // namespace
