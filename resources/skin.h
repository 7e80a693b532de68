// The look shared by every window of the shell: the background colour, the
// skin strips on the four edges and flat picture buttons.
#pragma once

#include <QColor>
#include <QLabel>
#include <QPixmap>
#include <QSplitter>
#include <QToolButton>

namespace quillo {

inline const QColor kBackground{0xF5, 0xFA, 0xFE};
inline const QColor kStripColor{0xF5, 0xFE, 0xFA};
inline const QColor kVideoBarColor{0xE8, 0xF3, 0xFC};

// Shows or hides a splitter's handles; its panes stay.
void ShowSplitterHandles(QSplitter* s, bool visible);

// Sets a widget's background colour (painted, not inherited from the style).
void SetBackground(QWidget* w, const QColor& c);

// A flat button showing a picture; `Tag` carries a small state, as toggles need.
class SpeedButton : public QToolButton {
  Q_OBJECT
 public:
  explicit SpeedButton(const QString& objectName, QWidget* parent = nullptr);
  // A button showing `text` until the "bmp" picture `resourceName` replaces it.
  SpeedButton(const QString& objectName, const QString& text, const QString& resourceName,
              QWidget* parent);
  // Shows `picture` (the button takes its size); a null picture keeps the text.
  void SetPicture(const QPixmap& picture);
  // Loads the picture of resource type "bmp" by name; a missing one changes nothing.
  void LoadPicture(const QString& resourceName);
  int Tag = 0;
};

// A label that shows a skin strip picture stretched over its area.
class SkinStrip : public QLabel {
  Q_OBJECT
 public:
  SkinStrip(const QString& objectName, const QString& resourceName, const QColor& fill,
            QWidget* parent = nullptr);
};

// The four edge strips of a window (named PnlTop, PnlBottom, ImgLeft, ImgRight).
struct SkinEdges {
  SkinStrip* top = nullptr;
  SkinStrip* bottom = nullptr;
  SkinStrip* left = nullptr;
  SkinStrip* right = nullptr;
};

// Gives `window` the skin: its background, the strips on its four edges
// (top 15 and bottom 11 pixels high, sides 6 wide) and `content` between
// them, laid out in a grid that becomes the window's layout.
SkinEdges ApplySkinEdges(QWidget* window, QWidget* content);

}  // namespace quillo
