/*
 * Paints the simulation's picture at one widget unit per pixel. The QImage wraps the simulation's
 * own pixel buffer without copying it, so that buffer must stay in place while the widget lives.
 */
#include "frame/window/view_widget.hpp"

#include <QPainter>
#include <QPaintEvent>

namespace lattice {

ViewWidget::ViewWidget(const Simulation& simulation, QWidget* parent)
    : QWidget(parent),
      simulation_(simulation),
      image_(reinterpret_cast<const uchar*>(simulation.ViewPixels()), simulation.PixelSide(),
             simulation.PixelSide(), simulation.PixelSide() * 4, QImage::Format_RGB32) {
  setGeometry(0, 0, simulation.PixelSide(), simulation.PixelSide());
  setAttribute(Qt::WA_OpaquePaintEvent, false);
}

void ViewWidget::paintEvent(QPaintEvent* event) {
  if (!simulation_.Started()) return;
  simulation_.ViewPixels();  // brings the picture up to date with the lattice
  QPainter painter(this);
  // Source and target share coordinates, so only the exposed rectangle is copied.
  const QRect area = event->rect();
  painter.drawImage(area.topLeft(), image_, area);
}

}  // namespace lattice
