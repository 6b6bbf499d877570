// The output window DK_out, "Dravik": it holds only the picture Picture1 on which the slices are
// drawn. The picture is an image, so a drawing survives the window being covered; resizing the
// window clears it, and the next drawing fits the picture to the new size.
#pragma once

#include <QWidget>
#include <functional>

#include "qtgui/image_surface.h"
#include "shell/twips.h"

namespace dravik {

class OutputWindow;

// Paints the picture's image.
class PictureBox final : public QWidget {
 public:
  PictureBox(const ImageSurface& image, QWidget* parent);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  const ImageSurface& image_;
};

// The picture as the display code draws on it: an image surface that moves the picture box with
// it and shows the window when a drawing is done.
class WindowSurface final : public ImageSurface {
 public:
  WindowSurface(OutputWindow& window, int clientWidth, int clientHeight);

  void Place(float left, float top, float width, float height) override;
  void Clear() override;
  void ShowWindow() override;

 private:
  OutputWindow& window_;
};

class OutputWindow final : public QWidget {
 public:
  explicit OutputWindow(const Twips& twips);

  WindowSurface& Surface() { return surface_; }
  PictureBox* Picture1 = nullptr;

  // Called for every close request; the window refuses them all and stays open.
  std::function<void()> onCloseRequest;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  WindowSurface surface_;
};

}  // namespace dravik
