/*
 * Shortens the text of a closed combo box to whole phrases that fit its edit field. QComboBox
 * takes the text it paints from initStyleOption(); the override lets the base fill the option,
 * then passes currentText through FitCompressorDescription() with the width from TextWidth(). The
 * items themselves keep their full text. The size hints reserve room for the longest name.
 */
#include "recorder/compressor_combo.h"

#include <QFontMetrics>
#include <QStyle>
#include <QStyleOptionComboBox>

namespace quillo {
namespace {

const QString kEllipsis = QStringLiteral("…");

// Where the name part ends: at the first colon (full width or plain), else
// the whole text is the name.
int NameEnd(const QString& text) {
  // Starting at the length makes a text without a colon all name, and the comparison keeps the
  // earlier of the two colon kinds.
  int end = text.size();
  for (QChar c : {QChar(0xFF1A), QChar(':')}) {
    const int i = text.indexOf(c);
    if (i >= 0 && i < end) end = i;
  }
  return end;
}

bool IsPhraseEnd(QChar c) {
  static const QString ends = QStringLiteral("，、；。：,;:");
  return ends.contains(c);
}

QString NamePart(const QString& text) { return text.left(NameEnd(text)).trimmed(); }

}  // namespace

QString FitCompressorDescription(const QString& text, const QFontMetrics& fm, int width) {
  if (fm.horizontalAdvance(text) <= width) return text;
  const int nameEnd = NameEnd(text);
  // The longest run of whole phrases after the name that fits with "…".
  for (int i = text.size() - 1; i > nameEnd; --i) {
    // Going backwards, the first fit is the longest. "Name：aa，bb" is cut at index 7 to "Name：aa…";
    // the phrase mark itself is dropped.
    if (!IsPhraseEnd(text[i])) continue;
    const QString cut = text.left(i) + kEllipsis;
    if (fm.horizontalAdvance(cut) <= width) return cut;
  }
  // This last resort isn't measured against width; minimumSizeHint() is what reserves room for it.
  return NamePart(text) + (nameEnd < text.size() ? kEllipsis : QString());
}

CompressorComboBox::CompressorComboBox(QWidget* parent) : QComboBox(parent) {}

int CompressorComboBox::TextWidth() const {
  QStyleOptionComboBox opt;
  // Must be the base version: the override calls TextWidth() and would recurse without end.
  QComboBox::initStyleOption(&opt);
  const QRect r = style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, this);
  return std::max(0, r.width() - 4);
}

QString CompressorComboBox::ShownText() const {
  QStyleOptionComboBox opt;
  initStyleOption(&opt);
  return opt.currentText;
}

void CompressorComboBox::initStyleOption(QStyleOptionComboBox* option) const {
  QComboBox::initStyleOption(option);
  option->currentText = FitCompressorDescription(option->currentText, fontMetrics(), TextWidth());
}

QSize CompressorComboBox::minimumSizeHint() const {
  QSize s = QComboBox::minimumSizeHint();
  int longest = 0;
  for (int i = 0; i < count(); ++i)
    longest = std::max(longest, fontMetrics().horizontalAdvance(NamePart(itemText(i)) + kEllipsis));
  QStyleOptionComboBox opt;
  QComboBox::initStyleOption(&opt);
  // The 8 extra pixels cover the 4 that TextWidth() takes off.
  const QSize needed = style()->sizeFromContents(QStyle::CT_ComboBox, &opt,
                                                 QSize(longest + 8, fontMetrics().height()), this);
  s.setWidth(std::max(s.width(), needed.width()));
  return s;
}

QSize CompressorComboBox::sizeHint() const {
  QSize s = QComboBox::sizeHint();
  s.setWidth(std::max(s.width(), minimumSizeHint().width()));
  return s;
}

}  // namespace quillo
