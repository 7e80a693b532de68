// The compressor list of the parameters dialog. Closed, it shows the selected
// compressor's description as far as it fits: always its whole name (the part
// before the first colon), and of the remarks after it only whole phrases,
// ending in "…" where it cuts. The open list shows every description whole.
#pragma once

#include <QComboBox>

class QFontMetrics;

namespace quillo {

// `text` shortened to `width` pixels by the rule above.
QString FitCompressorDescription(const QString& text, const QFontMetrics& fm, int width);

class CompressorComboBox : public QComboBox {
  Q_OBJECT
 public:
  explicit CompressorComboBox(QWidget* parent = nullptr);
  // The text the closed box shows for the selected entry.
  QString ShownText() const;
  // Wide enough for the longest name part of the entries.
  QSize minimumSizeHint() const override;
  QSize sizeHint() const override;

 protected:
  void initStyleOption(QStyleOptionComboBox* option) const override;

 private:
  int TextWidth() const;
};

}  // namespace quillo
