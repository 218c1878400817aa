// SPDX-License-Identifier: MIT
#include "frame/lattice.hpp"

#include <gtest/gtest.h>

#include "frame/view_image.hpp"

namespace lattice {
namespace {

// Checks the lattice's neighbour tables and the order of its codes in memory, then the picture
// painted from it. The wrap tables have to be filled before a neighbour is looked up through them.
// The picture keeps its own pixels and a record of noted cells: changing a code leaves the pixels
// alone until a cell is noted and the picture is brought up to date from the lattice.
TEST(Lattice, WrapTablesCloseBothCoordinatesIntoATorus) {
  Lattice<300> lattice;
  lattice.FillWrapTables();
  EXPECT_EQ(lattice.NextIndex[0], 1);
  EXPECT_EQ(lattice.NextIndex[298], 299);
  EXPECT_EQ(lattice.NextIndex[299], 0);
  EXPECT_EQ(lattice.PrevIndex[0], 299);
  EXPECT_EQ(lattice.PrevIndex[1], 0);
  EXPECT_EQ(lattice.PrevIndex[299], 298);
  // (299, 0): right, below, left, above wrap to (0, 0), (299, 1), (298, 0), (299, 299).
  lattice(0, 0) = 1;
  lattice(299, 1) = 2;
  lattice(298, 0) = 3;
  lattice(299, 299) = 4;
  const int i = 299, j = 0;
  EXPECT_EQ(lattice(lattice.NextIndex[i], j), 1);
  EXPECT_EQ(lattice(i, lattice.NextIndex[j]), 2);
  EXPECT_EQ(lattice(lattice.PrevIndex[i], j), 3);
  EXPECT_EQ(lattice(i, lattice.PrevIndex[j]), 4);
}

TEST(Lattice, CodesOfOneColumnLieTogether) {
  Lattice<5> lattice;
  lattice(2, 3) = 7;
  // The first coordinate selects a run of five codes and the second the place in it, so (2, 3) is
  // entry 13.
  EXPECT_EQ(lattice.Codes()[2 * 5 + 3], 7);
}

TEST(ViewImage, PaintCellFillsExactlyTheSquareOfTheSite) {
  ViewImage<3, 4> view;
  view.palette = {0x000000, 0x123456, 0, 0};
  view.PaintCell(1, 0, 1);
  for (int y = 0; y < 12; ++y) {
    for (int x = 0; x < 12; ++x) {
      // Site (1, 0) at 4 pixels a site covers x 4 to 7 and y 0 to 3. Painting adds the opaque
      // alpha byte that the palette entry lacks, while untouched pixels stay 0.
      const bool inside = x >= 4 && x <= 7 && y >= 0 && y <= 3;
      EXPECT_EQ(view.Pixel(x, y), inside ? 0xFF123456u : 0u) << "pixel " << x << "," << y;
    }
  }
}

// The picture catches up with the lattice at its reader: a noted cell only,
// or after NoteEveryCell every cell, once; then nothing until the next note.
TEST(ViewImage, BringingUpToDatePaintsTheNotedCellsOrAllOnce) {
  ViewImage<3, 1> view;
  view.palette = {0x000000, 0x111111, 0x222222, 0};
  Lattice<3> lattice;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) lattice(i, j) = 1;
  }
  const auto expectPixels = [&](const std::array<std::uint32_t, 9>& expected, const char* when) {
    for (int y = 0; y < 3; ++y) {
      for (int x = 0; x < 3; ++x) {
        EXPECT_EQ(view.Pixel(x, y), expected[std::size_t(3 * y + x)]) << when << " " << x << "," << y;
      }
    }
  };
  constexpr std::uint32_t o = 0xFF111111u, t = 0xFF222222u;
  // The lattice holds 1 everywhere, yet just pixel (2, 0) may take its colour, because no other
  // cell was noted.
  view.NoteChange(2, 0);
  view.BringUpToDate(lattice);
  expectPixels({0, 0, o, 0, 0, 0, 0, 0, 0}, "one note:");
  lattice(1, 2) = 2;
  view.NoteChange(0, 1);
  // This comes after a single note and has to win over it: site (1, 2), which was not noted by
  // itself, must show its new colour at index 3 * 2 + 1 = 7.
  view.NoteEveryCell();
  view.BringUpToDate(lattice);
  expectPixels({o, o, o, o, o, o, o, t, o}, "every cell:");
  lattice(0, 0) = 2;
  view.BringUpToDate(lattice);
  expectPixels({o, o, o, o, o, o, o, t, o}, "no note:");
}

}  // namespace
}  // namespace lattice
