// SPDX-License-Identifier: MIT
#include "window/view_widget.hpp"

#include <QPainter>
#include <QPaintEvent>

namespace lattice {

ViewWidget::ViewWidget(const Simulation& simulation, QWidget* parent)
    : QWidget(parent),
      simulation_(simulation),
      image_(reinterpret_cast<const uchar*>(simulation.ViewPixels()), simulation.PixelSide(),
             simulation.PixelSide(), simulation.PixelSide() * 4, QImage::Format_RGB32) {
  setGeometry(0, 0, simulation.PixelSide(), simulation.PixelSide());
  // The widget paints every pixel of its area itself, so a refresh does not
  // first paint the form's background beneath it.
  setAttribute(Qt::WA_OpaquePaintEvent, true);
}

void ViewWidget::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  const QRect area = event->rect();
  if (!simulation_.Started()) {
    painter.fillRect(area, palette().window());  // the form's background
    return;
  }
  simulation_.ViewPixels();  // brings the picture up to date with the lattice
  painter.drawImage(area.topLeft(), image_, area);
}

}  // namespace lattice
