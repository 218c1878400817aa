// SPDX-License-Identifier: MIT
#pragma once

// A program's icon, a small lattice in the program's own colours, and the
// name the desktop knows it by. The window sets the icon on itself, and the
// build writes the same icon into the menu's icon theme, so that both look
// alike wherever the window shows up.

#include <QByteArray>
#include <QIcon>
#include <QImage>
#include <QString>

#include "programs/program_entry.hpp"

namespace lattice {

// The desktop and icon name: org.latticegames. and the program's name with
// the hyphens that D-Bus names do not allow as underscores.
QString DesktopIdOf(const ProgramEntry& program);

// The icon as SVG, 128 units square.
QByteArray ProgramIconSvg(const ProgramEntry& program);
// The icon drawn side x side pixels.
QImage ProgramIconImage(const ProgramEntry& program, int side);
// The icon in the sizes a window manager and a task bar ask for.
QIcon ProgramIcon(const ProgramEntry& program);

}  // namespace lattice
