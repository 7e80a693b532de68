// About and configuration dialogs of the catalogue entries (UI thread only).
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QString>

#include "platform/ffmpeg/catalogue_table.h"
#include "platform/ffmpeg/compressor.h"
#include "platform/ffmpeg/vfw.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace plat {

namespace {
// The text must end in a null, since no length is passed.
QString Text(const char16_t* s) { return QString::fromUtf16(s); }
}  // namespace

bool ICQueryAbout(const HIC& hic) { return hic != nullptr; }

void ICAbout(const HIC& hic, QWidget* parent) {
  if (!hic) return;
  const ffmpeg::CatalogueEntry& e = *hic->entry;
  QString body = Text(e.description) + "\n\n";
  if (e.encoder) {
    // The version packs major, minor and micro as 16.8.8 bits: 0x3C1F66 reads as 60.31.102.
    const unsigned v = avcodec_version();
    body += QString("编码器：%1 (libavcodec %2.%3.%4)")
                .arg(QString::fromUtf8(e.encoder))
                .arg(v >> 16)
                .arg((v >> 8) & 0xFF)
                .arg(v & 0xFF);
  } else {
    body += QString("编码器：程序自带 (未压缩)");
  }
  body += QString("\n处理器代码：%1").arg(QString::fromStdString(FourccText(e.handler)));
  QMessageBox box(QMessageBox::Information, Text(e.name), body, QMessageBox::Ok, parent);
  box.button(QMessageBox::Ok)->setText(QStringLiteral("确定"));
  box.exec();
}

// The null test must come first, because the key is reached through the handle. An empty key means
// the entry has nothing to configure.
bool ICQueryConfigure(const HIC& hic) { return hic && *hic->entry->option.key; }

void ICConfigure(const HIC& hic, QWidget* parent) {
  if (!ICQueryConfigure(hic)) return;
  const ffmpeg::CatalogueEntry& e = *hic->entry;
  QDialog dialog(parent);
  dialog.setObjectName("CompressorConfigure");
  dialog.setWindowTitle(Text(e.name));
  // The form and the widgets are children of the dialog on the stack, which deletes them when it
  // goes out of scope.
  auto* form = new QFormLayout(&dialog);
  auto* choice = new QComboBox(&dialog);
  choice->setObjectName("OptionChoice");
  const std::string current = ffmpeg::OptionValue(e);
  for (const ffmpeg::OptionChoice& c : e.option.choices) {
    // The stored value travels as item data beside the label, so labels can be reworded without
    // touching saved settings.
    choice->addItem(Text(c.label), QString::fromUtf8(c.value));
    // The item just added is the last one, hence count() - 1: a current value of "veryfast"
    // selects index 2.
    if (current == c.value) choice->setCurrentIndex(choice->count() - 1);
  }
  form->addRow(Text(e.option.label), choice);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
  // The program's own texts, whether or not Qt's translations are installed.
  buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("确定"));
  buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("取消"));
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  form->addRow(buttons);
  // Cancelling or closing the dialog leaves the file untouched. An accepted value takes effect
  // when an encoder is next opened.
  if (dialog.exec() == QDialog::Accepted)
    ffmpeg::SetOptionValue(e, choice->currentData().toString().toStdString());
}

}  // namespace plat
