// SPDX-License-Identifier: MIT
#pragma once

#include <QImage>
#include <QWidget>

#include "frame/simulation.hpp"

namespace lattice {

// ViewWidget: shows a simulation's view image at the top left of the form.
//
// The QImage wraps the simulation's own pixel buffer (no copy), so a repaint
// always shows exactly what PaintCell has written. Until the first Start the
// widget shows the form's background colour.
class ViewWidget : public QWidget {
 public:
  ViewWidget(const Simulation& simulation, QWidget* parent);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  const Simulation& simulation_;
  QImage image_;
};

}  // namespace lattice
