// What the windows of the desktop program share in their look.
#pragma once

#include <QColor>
#include <QFont>
#include <QFontMetrics>
#include <QPalette>
#include <QPushButton>
#include <QString>
#include <QWidget>

#include "shell/twips.h"

namespace dravik {

// A small, narrow font, so that the captions fit the controls of the layouts; the system's own
// font where the narrow one is missing.
inline void SetWindowFont(QWidget& window) {
  QFont font = window.font();
  font.setFamilies({QStringLiteral("DejaVu Sans Condensed"), font.family()});
  font.setPointSizeF(8);
  window.setFont(font);
}

// A command button at its place in the layout. Its font shrinks, half a point at a time down to
// 6 points, until the caption fits.
inline QPushButton* AddButton(QWidget& window, const Twips& twips, const char* caption, int left,
                              int top, int width, int height) {
  auto* button = new QPushButton(QString::fromLatin1(caption), &window);
  button->setGeometry(twips.Rect(left, top, width, height));
  QFont font = button->font();
  const int room = button->width() - 8;
  while (font.pointSizeF() > 6 && QFontMetrics(font).horizontalAdvance(button->text()) > room) {
    font.setPointSizeF(font.pointSizeF() - 0.5);
  }
  button->setFont(font);
  return button;
}

inline void SetBackground(QWidget& window, QColor color) {
  QPalette palette = window.palette();
  palette.setColor(QPalette::Window, color);
  window.setPalette(palette);
  window.setAutoFillBackground(true);
}

}  // namespace dravik
