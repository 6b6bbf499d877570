/*
 * Turns layout lengths in twips into whole pixels at a screen's logical resolution.
 */
#include "shell/twips.h"

#include <QGuiApplication>
#include <QScreen>
#include <cmath>

namespace dravik {

Twips Twips::ForScreen(const QScreen* screen) {
  if (screen == nullptr) screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) return {96, 96};
  return {screen->logicalDotsPerInchX(), screen->logicalDotsPerInchY()};
}

int Twips::Pixels(int twips, double dpi) {
  // At 96 dots per inch 240 twips give 16 pixels; 100 give 6.67, rounded to 7.
  return static_cast<int>(std::lround(twips * dpi / kPerInch));
}

}  // namespace dravik
