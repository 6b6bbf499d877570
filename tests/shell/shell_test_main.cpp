// The GUI tests run on Qt's offscreen platform, so they need no display.
#include <gtest/gtest.h>

#include <QApplication>
#include <QString>
#include <QtGlobal>

#include "qtgui/image_surface.h"

namespace {

QtMessageHandler gQtDefault = nullptr;

// The offscreen platform cannot raise windows and says so each time; nothing else is hidden.
void QuietOffscreen(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (text.contains(QStringLiteral("does not support raise()"))) return;
  gQtDefault(type, context, text);
}

}  // namespace

int main(int argc, char** argv) {
  dravik::PreferOffscreenPlatform();
  gQtDefault = qInstallMessageHandler(QuietOffscreen);
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
