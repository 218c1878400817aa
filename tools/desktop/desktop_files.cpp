// SPDX-License-Identifier: MIT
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
#include <cstdint>
#include <cstdio>
#include <string>

#include "programs/catalog.hpp"
#include "window/program_icon.hpp"

namespace lattice {
namespace {

// The desktop and icon name, as a std::string.
std::string IdOf(const ProgramEntry& program) { return DesktopIdOf(program).toStdString(); }

// Creates the folders on the way and replaces whatever file stood at the path. A failure is
// reported on stderr and returned as false, never thrown, so main can go on to the next file and
// settle the exit status at the end.
bool Write(const QString& path, const QByteArray& bytes) {
  // The section from 0 to -2 is everything before the last slash: "out/man/man1/x.1" gives
  // "out/man/man1". Folders that exist already are no error, and one that cannot be made shows up
  // when the file fails to open.
  QDir().mkpath(path.section('/', 0, -2));
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size()) {
    std::fprintf(stderr, "desktop-files: cannot write %s\n", qPrintable(path));
    return false;
  }
  return true;
}

// Encodes into memory, so that pictures go through Write like every text. The format has to be
// named in the save, since a buffer has no file extension to tell it from.
QByteArray Png(const ProgramEntry& program, int side) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  ProgramIconImage(program, side).save(&buffer, "PNG");
  return bytes;
}

// All four values go into one arg call, which replaces the places in a single pass: a "%1" inside
// a title or summary stays as it is. %3 is used twice, so the command and the window class are
// always the same name.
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
             "StartupWMClass=%3\n"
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
    // The character itself follows on the next line, so "lattice-run" becomes "lattice\-run". Text
    // written straight into ManualPage does not pass through here and carries its escapes by hand.
    if (c == '-' || c == '\\') roff += '\\';
    roff += c;
  }
  return roff;
}

// The colours the models paint their codes in, by name.
QByteArray ColourName(std::uint32_t rgb) {
  // Only these exact values have a name; any other becomes Qt's hexadecimal form, for instance
  // 0x123456 gives "#123456".
  switch (rgb) {
    case 0x000000: return "black";
    case 0xFFFFFF: return "white";
    case 0xFF0000: return "red";
    case 0x00FF00: return "green";
    case 0x0000FF: return "blue";
  }
  return QColor::fromRgb(rgb).name().toUtf8();
}

// Builds the page as one text: the lists of colours and of other programs first, then the sections
// around them. Catalog texts go through Roff on the way in, while version and date are inserted as
// given.
QByteArray ManualPage(const ProgramEntry& program, const char* version, const char* date) {
  const QByteArray name = Roff(program.name);
  const QByteArray id = Roff(IdOf(program));
  Palette palette{};
  program.writePalette(palette);
  QByteArray colours;
  // A strategy's code is its index in both the palette and the names. With palette[0] = 0xFF0000
  // the first item is tagged "red" and its text ends in ", code 0".
  for (int s = 0; s < program.strategyCount; ++s) {
    colours += ".TP\n.B " + ColourName(palette[std::size_t(s)]) + "\n" + Roff(program.strategyNames[s]) +
               ", code " + QByteArray::number(s) + "\n";
  }
  // Each item ends in a comma and a newline, the two characters that chopped(2) takes off the last
  // one at the end of the page to put a full stop there. That needs at least one other program in
  // the catalog.
  QByteArray others;
  for (const ProgramEntry& other : programs::Catalog()) {
    if (other.name != program.name) others += ".BR " + Roff(other.name) + " (1),\n";
  }
  QByteArray upper = QByteArray(program.name.data(), qsizetype(program.name.size())).toUpper();
  // A roff request counts only at the start of a line, so each piece placed before one must end in
  // a newline; the lists built above do so themselves.
  return ".TH " + Roff(upper.toStdString()) + " 1 \"" + date + "\" \"lattice-games " + version +
         "\" \"User Commands\"\n"
         ".SH NAME\n" +
         name + " \\- " + Roff(program.summary) +
         "\n"
         ".SH SYNOPSIS\n"
         ".B " +
         name +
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
         ".SS Colours\n"
         "Each cell is the strategy its site plays:\n" +
         colours +
         ".SH EXIT STATUS\n"
         ".TP\n.B 0\nThe window was closed.\n"
         ".TP\n.B 1\n"
         "There is no display to open the window on, or another program destroyed the window.\n"
         ".SH ENVIRONMENT\n"
         ".TP\n.B DISPLAY\n.TQ\n.B WAYLAND_DISPLAY\nThe display the window opens on.\n"
         ".TP\n.B QT_QPA_PLATFORM\n"
         "Qt's platform, for instance \\fBoffscreen\\fR to run with no display at all.\n"
         ".SH FILES\n"
         "The program reads and writes no file of its own.\n"
         ".TP\n.I /usr/share/applications/" + id + ".desktop\nIts menu entry.\n"
         ".TP\n.I /usr/share/icons/hicolor/*/apps/" + id + ".*\n"
         "Its icon, which its window shows too.\n"
         ".SH EXAMPLES\n"
         "The window, on the desktop:\n"
         ".PP\n.RS\n.nf\n" + name + "\n.fi\n.RE\n"
         ".PP\n"
         "On a machine without a display (Debian's xvfb package):\n"
         ".PP\n.RS\n.nf\nxvfb\\-run \\-a " + name + "\n.fi\n.RE\n"
         ".PP\n"
         "The first 100 sweeps of the window's first run without a window, their "
         "picture as a PNG, and its parameters to vary:\n"
         ".PP\n.RS\n.nf\n"
         "lattice\\-run " + name + " \\-\\-png first.png\n"
         "lattice\\-run " + name + " \\-\\-parameters\n"
         ".fi\n.RE\n"
         ".SH SEE ALSO\n"
         ".BR lattice\\-run (1),\n"
         "which runs the same game without a window, for experiments;\n" +
         others.chopped(2) + ".\n";
}

// Describes the whole suite as one component, so the catalog is walked twice: once for the menu
// entries and once for the commands.
QByteArray Metainfo(const char* version, const char* date) {
  QByteArray xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<component type=\"desktop-application\">\n"
      "  <id>org.latticegames.lattice_games</id>\n"
      "  <metadata_license>CC0-1.0</metadata_license>\n"
      "  <project_license>MIT</project_license>\n"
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
  // These must be the very file names main gives the menu entries, which is why both take them
  // from IdOf.
  for (const ProgramEntry& program : programs::Catalog()) {
    xml += "  <launchable type=\"desktop-id\">" + QByteArray::fromStdString(IdOf(program)) + ".desktop</launchable>\n";
  }
  xml += "  <categories>\n    <category>Education</category>\n    <category>Science</category>\n  </categories>\n";
  xml += "  <provides>\n";
  for (const ProgramEntry& program : programs::Catalog()) {
    xml += "    <binary>" + QByteArray(program.name.data(), qsizetype(program.name.size())) + "</binary>\n";
  }
  // The headless runner is added by hand, next to the binaries the loop takes from the catalog.
  xml += "    <binary>lattice-run</binary>\n  </provides>\n";
  xml += "  <content_rating type=\"oars-1.1\"/>\n";
  // The first literal is wrapped because two plain C strings cannot be added; from there on each +
  // has a QByteArray on its left.
  xml += QByteArray("  <releases>\n    <release version=\"") + version + "\" date=\"" + date +
         "\"/>\n  </releases>\n</component>\n";
  return xml;
}

}  // namespace
}  // namespace lattice

// Exit status 2 means wrong usage, 1 that at least one file could not be written, 0 that all were.
int main(int argc, char** argv) {
  using namespace lattice;
  if (argc != 4) {
    std::fprintf(stderr, "usage: desktop-files OUTPUT_FOLDER VERSION DATE\n");
    return 2;
  }
  const QString out = QString::fromLocal8Bit(argv[1]);
  // Collected with &=, which always evaluates its right side: after a failure the remaining files
  // are still written, and every failing path is reported in one run.
  bool ok = true;
  for (const ProgramEntry& program : programs::Catalog()) {
    // Menu entry and icons are filed under the id, which the entry's Icon line refers to; the
    // manual page is filed under the command's name, the word a user gives to man.
    const QString id = QString::fromStdString(IdOf(program));
    const QString name = QString::fromUtf8(program.name.data(), qsizetype(program.name.size()));
    ok &= Write(out + "/applications/" + id + ".desktop", DesktopEntry(program));
    ok &= Write(out + "/icons/hicolor/scalable/apps/" + id + ".svg", ProgramIconSvg(program));
    for (int side : {48, 128}) {
      // One arg fills both places, so 48 gives "48x48". It is applied before the folder and id are
      // joined on, so a percent sign in those is left alone.
      ok &= Write(out + QStringLiteral("/icons/hicolor/%1x%1/apps/").arg(side) + id + ".png", Png(program, side));
    }
    ok &= Write(out + "/man/man1/" + name + ".1", ManualPage(program, argv[2], argv[3]));
  }
  // The file name repeats the component id inside Metainfo; change the two together.
  ok &= Write(out + "/metainfo/org.latticegames.lattice_games.metainfo.xml", Metainfo(argv[2], argv[3]));
  return ok ? 0 : 1;
}
