// SPDX-License-Identifier: MIT
#include "window/program_icon.hpp"

#include <QColor>
#include <QPainter>
#include <QPixmap>
#include <cstdint>
#include <string>

#include "frame/view_image.hpp"

namespace lattice {
namespace {

// The icon's lattice: 4 x 4 cells, each holding one of the program's codes,
// in an arrangement of the program's own (drawn from its name), with every
// strategy showing; programs that share their colours still differ.
constexpr int cells = 4;
int CodeAt(const ProgramEntry& program, int i, int j) {
  std::uint32_t state = 2166136261u;  // FNV-1a of the name
  for (char c : program.name) state = (state ^ std::uint8_t(c)) * 16777619u;
  int codes[cells * cells];
  for (int& code : codes) {
    state = state * 1664525u + 1013904223u;
    code = int((state >> 16) % std::uint32_t(program.strategyCount));
  }
  for (int s = 0; s < program.strategyCount; ++s) codes[(5 * s + 3) % (cells * cells)] = s;
  return codes[i * cells + j];
}

QColor ColourAt(const ProgramEntry& program, int i, int j) {
  Palette palette{};
  program.writePalette(palette);
  return QColor::fromRgb(palette[std::size_t(CodeAt(program, i, j))]);
}

}  // namespace

QString DesktopIdOf(const ProgramEntry& program) {
  std::string id = "org.latticegames." + std::string(program.name);
  for (char& c : id) {
    if (c == '-') c = '_';
  }
  return QString::fromStdString(id);
}

// The tile is grey and rounded, 120 units wide, the cells 24 with 2 between.
QByteArray ProgramIconSvg(const ProgramEntry& program) {
  QByteArray svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                   "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"128\" height=\"128\" viewBox=\"0 0 128 128\">\n"
                   "  <rect x=\"4\" y=\"4\" width=\"120\" height=\"120\" rx=\"16\" fill=\"#7a8088\"/>\n";
  for (int i = 0; i < cells; ++i) {
    for (int j = 0; j < cells; ++j) {
      svg += QStringLiteral("  <rect x=\"%1\" y=\"%2\" width=\"24\" height=\"24\" rx=\"3\" fill=\"%3\"/>\n")
                 .arg(14 + 26 * j)
                 .arg(14 + 26 * i)
                 .arg(ColourAt(program, i, j).name())
                 .toUtf8();
    }
  }
  return svg + "</svg>\n";
}

QImage ProgramIconImage(const ProgramEntry& program, int side) {
  QImage image(side, side, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.scale(side / 128.0, side / 128.0);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(0x7a, 0x80, 0x88));
  painter.drawRoundedRect(QRectF(4, 4, 120, 120), 16, 16);
  for (int i = 0; i < cells; ++i) {
    for (int j = 0; j < cells; ++j) {
      painter.setBrush(ColourAt(program, i, j));
      painter.drawRoundedRect(QRectF(14 + 26 * j, 14 + 26 * i, 24, 24), 3, 3);
    }
  }
  painter.end();
  return image;
}

QIcon ProgramIcon(const ProgramEntry& program) {
  QIcon icon;
  for (int side : {16, 24, 32, 48, 64, 128}) icon.addPixmap(QPixmap::fromImage(ProgramIconImage(program, side)));
  return icon;
}

}  // namespace lattice
