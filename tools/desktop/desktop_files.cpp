// Writes what the desktop needs of every window program, from the catalog:
// its menu entry, its icon (a small lattice in the program's own colours, as
// SVG and in two PNG sizes) and its manual page; and the suite's one
// AppStream metainfo file. Run at build time; the packages install the tree.
//
// Usage: desktop-files OUTPUT_FOLDER VERSION DATE
#include <QBuffer>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <cstdint>
#include <cstdio>
#include <string>

#include "programs/catalog.hpp"

namespace lattice {
namespace {

constexpr const char* idPrefix = "org.latticegames.";

// The desktop and icon name of a program: the prefix, then its name with
// the hyphens that D-Bus names do not allow as underscores.
std::string IdOf(const ProgramEntry& program) {
  std::string id = idPrefix + std::string(program.name);
  for (char& c : id) {
    if (c == '-') c = '_';
  }
  return id;
}

bool Write(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(path.section('/', 0, -2));
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size()) {
    std::fprintf(stderr, "desktop-files: cannot write %s\n", qPrintable(path));
    return false;
  }
  return true;
}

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
QColor ColourOf(const Palette& palette, int code) { return QColor::fromRgb(palette[std::size_t(code)]); }

// The icon, 128 units square: a grey rounded tile with the cells on it.
QByteArray Svg(const ProgramEntry& program, const Palette& palette) {
  QByteArray svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                   "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"128\" height=\"128\" viewBox=\"0 0 128 128\">\n"
                   "  <rect x=\"4\" y=\"4\" width=\"120\" height=\"120\" rx=\"16\" fill=\"#7a8088\"/>\n";
  for (int i = 0; i < cells; ++i) {
    for (int j = 0; j < cells; ++j) {
      svg += QStringLiteral("  <rect x=\"%1\" y=\"%2\" width=\"24\" height=\"24\" rx=\"3\" fill=\"%3\"/>\n")
                 .arg(14 + 26 * j)
                 .arg(14 + 26 * i)
                 .arg(ColourOf(palette, CodeAt(program, i, j)).name())
                 .toUtf8();
    }
  }
  return svg + "</svg>\n";
}

QByteArray Png(const ProgramEntry& program, const Palette& palette, int side) {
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
      painter.setBrush(ColourOf(palette, CodeAt(program, i, j)));
      painter.drawRoundedRect(QRectF(14 + 26 * j, 14 + 26 * i, 24, 24), 3, 3);
    }
  }
  painter.end();
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

QByteArray DesktopEntry(const ProgramEntry& program) {
  return QStringLiteral(
             "[Desktop Entry]\n"
             "Type=Application\n"
             "Name=%1\n"
             "GenericName=Spatial evolutionary game\n"
             "Comment=Watch a lattice evolve: %2\n"
             "Exec=%3\n"
             "Icon=%4\n"
             "Terminal=false\n"
             "Categories=Education;Math;\n"
             "Keywords=lattice;game theory;evolutionary game;simulation;Glauber;\n")
      .arg(QString::fromUtf8(program.title.data(), qsizetype(program.title.size())),
           QString::fromUtf8(program.summary.data(), qsizetype(program.summary.size())),
           QString::fromUtf8(program.name.data(), qsizetype(program.name.size())),
           QString::fromStdString(IdOf(program)))
      .toUtf8();
}

// A roff text with its hyphens and backslashes as roff wants them.
QByteArray Roff(std::string_view text) {
  QByteArray roff;
  for (char c : text) {
    if (c == '-' || c == '\\') roff += '\\';
    roff += c;
  }
  return roff;
}

QByteArray ManualPage(const ProgramEntry& program, const char* version, const char* date) {
  QByteArray upper = QByteArray(program.name.data(), qsizetype(program.name.size())).toUpper();
  return ".TH " + Roff(upper.toStdString()) + " 1 \"" + date + "\" \"lattice-games " + version +
         "\" \"User Commands\"\n"
         ".SH NAME\n" +
         Roff(program.name) + " \\- " + Roff(program.summary) +
         "\n"
         ".SH SYNOPSIS\n"
         ".B " +
         Roff(program.name) +
         "\n"
         ".SH DESCRIPTION\n"
         "Opens a window that shows a spatial evolutionary game on a square lattice, each site a "
         "coloured cell:\n" +
         Roff(program.summary) +
         ".\n"
         ".PP\n"
         "The window's caption reads \\(lq" +
         Roff(program.caption) +
         "\\(rq.\n"
         ".PP\n"
         "\\fBStart\\fR lays out a new lattice and runs it; \\fBStopContinue\\fR pauses and resumes "
         "the run; \\fBExit\\fR ends the run (and from then on a Start only lays out a new "
         "lattice).\n"
         "Every run is a function of a fixed random generator and a fixed order of draws: the "
         "first run after the program starts is the same picture, site for site, on every "
         "machine.\n"
         "The program takes no arguments.\n"
         ".SH SEE ALSO\n"
         ".BR lattice\\-run (1),\n"
         "which runs the same game without a window, for experiments.\n";
}

QByteArray Metainfo(const char* version, const char* date) {
  QByteArray xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<component type=\"desktop-application\">\n"
      "  <id>org.latticegames.lattice_games</id>\n"
      "  <metadata_license>CC0-1.0</metadata_license>\n"
      "  <name>Lattice games</name>\n"
      "  <summary>Watch spatial evolutionary games evolve on a square lattice</summary>\n"
      "  <developer_name>The lattice games team</developer_name>\n"
      "  <description>\n"
      "    <p>Seven programs, each a game played by every site of a square lattice with its four "
      "neighbours: a coordination game in three parameter sets, four-strategy pair coordination, "
      "a Potts model with a rock-scissors-paper term, and Hawk-Dove with two update rules. Each "
      "paints the lattice as coloured cells and runs with Start, StopContinue and Exit.</p>\n"
      "    <p>Every picture is a function of a fixed random generator and an exact order of draws, "
      "so a run is reproduced draw for draw, in the window as by the headless runner.</p>\n"
      "  </description>\n";
  for (const ProgramEntry& program : programs::Catalog()) {
    xml += "  <launchable type=\"desktop-id\">" + QByteArray::fromStdString(IdOf(program)) + ".desktop</launchable>\n";
  }
  xml += "  <categories>\n    <category>Education</category>\n    <category>Science</category>\n  </categories>\n";
  xml += "  <provides>\n";
  for (const ProgramEntry& program : programs::Catalog()) {
    xml += "    <binary>" + QByteArray(program.name.data(), qsizetype(program.name.size())) + "</binary>\n";
  }
  xml += "    <binary>lattice-run</binary>\n  </provides>\n";
  xml += "  <content_rating type=\"oars-1.1\"/>\n";
  xml += QByteArray("  <releases>\n    <release version=\"") + version + "\" date=\"" + date +
         "\"/>\n  </releases>\n</component>\n";
  return xml;
}

}  // namespace
}  // namespace lattice

int main(int argc, char** argv) {
  using namespace lattice;
  if (argc != 4) {
    std::fprintf(stderr, "usage: desktop-files OUTPUT_FOLDER VERSION DATE\n");
    return 2;
  }
  const QString out = QString::fromLocal8Bit(argv[1]);
  bool ok = true;
  for (const ProgramEntry& program : programs::Catalog()) {
    Palette palette{};
    program.writePalette(palette);
    const QString id = QString::fromStdString(IdOf(program));
    const QString name = QString::fromUtf8(program.name.data(), qsizetype(program.name.size()));
    ok &= Write(out + "/applications/" + id + ".desktop", DesktopEntry(program));
    ok &= Write(out + "/icons/hicolor/scalable/apps/" + id + ".svg", Svg(program, palette));
    for (int side : {48, 128}) {
      ok &= Write(out + QStringLiteral("/icons/hicolor/%1x%1/apps/").arg(side) + id + ".png", Png(program, palette, side));
    }
    ok &= Write(out + "/man/man1/" + name + ".1", ManualPage(program, argv[2], argv[3]));
  }
  ok &= Write(out + "/metainfo/org.latticegames.lattice_games.metainfo.xml", Metainfo(argv[2], argv[3]));
  return ok ? 0 : 1;
}
