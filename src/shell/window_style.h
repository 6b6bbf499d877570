// What the windows of the desktop program share in their look.
#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QWidget>

namespace dravik {

// A small font, so that the captions fit the buttons of the layouts.
inline void SetWindowFont(QWidget& window) {
  QFont font = window.font();
  font.setPointSizeF(8);
  window.setFont(font);
}

inline void SetBackground(QWidget& window, QColor color) {
  QPalette palette = window.palette();
  palette.setColor(QPalette::Window, color);
  window.setPalette(palette);
  window.setAutoFillBackground(true);
}

}  // namespace dravik
