/*
 * Paints the drawing image into the output window and keeps the two in step. WindowSurface lets
 * ImageSurface change the image first, then moves or repaints Picture1 to match; PictureBox copies
 * that image when Qt asks for a paint. A real resize of the window goes the other way: it hands
 * the new size to the surface and clears the picture.
 */
#include "shell/output_window.h"

#include <QCloseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <cmath>

#include "shell/window_style.h"

namespace dravik {
namespace {

// Halves round up, so 2.5 gives 3 and -2.5 gives -2. NaN fails both comparisons and gives 0, as do
// values outside the range, since casting them could be undefined.
int WholePixels(float v) {
  const double px = std::floor(static_cast<double>(v) + 0.5);
  return px > -1e5 && px < 1e5 ? static_cast<int>(px) : 0;
}

}  // namespace

PictureBox::PictureBox(const ImageSurface& image, QWidget* parent)
    : QWidget(parent), image_(image) {
  // Qt then skips erasing the background; Place sizes the box to the image, so painting covers it
  // whole.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void PictureBox::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.drawImage(0, 0, image_.Image());
}

WindowSurface::WindowSurface(OutputWindow& window, int clientWidth, int clientHeight)
    : ImageSurface(clientWidth, clientHeight), window_(window) {}

void WindowSurface::Place(float left, float top, float width, float height) {
  ImageSurface::Place(left, top, width, height);
  window_.Picture1->setGeometry(WholePixels(left), WholePixels(top), Image().width(),
                                Image().height());
  window_.Picture1->update();
}

void WindowSurface::Clear() {
  ImageSurface::Clear();
  window_.Picture1->update();
}

void WindowSurface::ShowWindow() {
  ImageSurface::ShowWindow();
  window_.show();
  window_.Picture1->update();
}

OutputWindow::OutputWindow(const Twips& twips) : surface_(*this, twips.X(8520), twips.Y(10350)) {
  setWindowTitle(QStringLiteral("Dravik"));
  SetWindowFont(*this);
  SetBackground(*this, QColor(255, 192, 255));
  resize(twips.Size(8520, 10350));
  move(twips.Point(6600, 765));
  // The box must exist before Place, which dereferences Picture1.
  Picture1 = new PictureBox(surface_, this);
  // Where the picture sits before the first drawing moves it to the top left corner.
  const QRect design = twips.Rect(240, 240, 9855, 6855);
  surface_.Place(static_cast<float>(design.left()), static_cast<float>(design.top()),
                 static_cast<float>(design.width()), static_cast<float>(design.height()));
}

void OutputWindow::closeEvent(QCloseEvent* event) {
  event->ignore();
  if (onCloseRequest) onCloseRequest();
}

void OutputWindow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  const QSize size = event->size();
  // The first showing reports the size the window already had; only a real change clears.
  if (size.width() == static_cast<int>(surface_.ClientWidth()) &&
      size.height() == static_cast<int>(surface_.ClientHeight())) {
    return;
  }
  surface_.SetClientSize(size.width(), size.height());
  surface_.Clear();
}

}  // namespace dravik
