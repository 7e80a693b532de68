/*
 * Small helpers that dress widgets in the program's look: splitter handles, background colours,
 * flat icon buttons and picture strips. Pictures come by resource name from LoadResourceBitmap,
 * and when one can't be loaded the widget stays usable without it.
 */
#include "skin.h"

#include <QPalette>
#include <QSplitter>

#include "resources/resources.h"

namespace quillo {

void ShowSplitterHandles(QSplitter* s, bool visible) {
  // Starts at 1 because Qt keeps the handle at index 0 hidden.
  for (int i = 1; i < s->count(); ++i) s->handle(i)->setVisible(visible);
}

void SetBackground(QWidget* w, const QColor& c) {
  QPalette p = w->palette();
  p.setColor(QPalette::Window, c);
  w->setPalette(p);
  // Without this a child widget would not paint the palette's window colour.
  w->setAutoFillBackground(true);
}

SpeedButton::SpeedButton(const QString& objectName, QWidget* parent) : QToolButton(parent) {
  setObjectName(objectName);
  setAutoRaise(true);
  setFocusPolicy(Qt::NoFocus);
  setToolButtonStyle(Qt::ToolButtonIconOnly);
  setCursor(Qt::PointingHandCursor);
}

void SpeedButton::SetPicture(const QPixmap& picture) {
  if (picture.isNull()) return;
  setIcon(QIcon(picture));
  setIconSize(picture.size());
  // A 20x20 picture gives a 24x24 button.
  setFixedSize(picture.size() + QSize(4, 4));
}

void SpeedButton::LoadPicture(const QString& resourceName) {
  QPixmap pm;
  if (LoadResourceBitmap(pm, resourceName)) SetPicture(pm);
}

SkinStrip::SkinStrip(const QString& objectName, const QString& resourceName, const QColor& fill,
                     QWidget* parent)
    : QLabel(parent) {
  setObjectName(objectName);
  SetBackground(this, fill);
  setScaledContents(true);
  QPixmap pm;
  if (LoadResourceBitmap(pm, resourceName)) setPixmap(pm);
}

}  // namespace quillo
