/*
 * Keeps one table of interface texts for the whole program. It is filled by SelectLanguage, or by
 * the first call of Texts.
 */
#include "texts.h"

#include "app/web_pages.h"

namespace quillo {
namespace {
SharedTexts table;
}

void SelectLanguage(int /*language*/) {
  table.title = QStringLiteral("Quillo屏幕录像助手");
  table.folderDialogCaption = QStringLiteral("文件夹选择");
  table.folderDialogLabel = QStringLiteral("当前路径");
  table.noFolderChosen = QStringLiteral("请选择一个路径");
  table.emptyFolderName = QStringLiteral("请输入一个文件夹");
  table.folderNameLabel = QStringLiteral("文件夹名称");
  table.newFolderCaption = QStringLiteral("新增文件夹");
  table.aboutPrefix = QStringLiteral("关于");
  table.soundToggleLabel = QStringLiteral("录像时带声音");
  table.startHint = QStringLiteral("开始录像后，按[ESC]可自动保存录像并返回本窗口");
  // A setting of the build; by default a page shipped with the program.
  table.demoPageAddress = DemoPageAddress();
}

const SharedTexts& Texts() {
  // An empty title means the table is not filled yet, so SelectLanguage must give it a text, or
  // each call would fill the table again.
  if (table.title.isEmpty()) SelectLanguage(0);
  return table;
}

QString VersionText() { return QString::asprintf("%1.1f", kVersion); }

}  // namespace quillo
