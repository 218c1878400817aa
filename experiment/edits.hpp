// SPDX-License-Identifier: MIT
#pragma once

// Edits of the lattice as events of a run's schedule: at a moment of the
// run, set the sites of a shape to one strategy. They take no draw, so a run
// with edits is still a function of its description.

#include <array>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "programs/program_entry.hpp"

namespace lattice::experiment {

// The sites an edit sets: a disc of `radius` round `centre` (Euclidean,
// measured round the wrap), a rectangle from `from` to `to` (both corners
// included), or a list of sites; each site (i, j) as the dump counts them
// (offset i * L + j; the pictures draw i across, j down).
struct SiteEdit {
  enum class Shape { disc, rect, sites };
  using Site = std::array<std::int64_t, 2>;
  Shape shape = Shape::disc;
  Site centre{0, 0};
  double radius = 0;
  Site from{0, 0}, to{0, 0};
  std::vector<Site> sites;
  std::string strategy;  // a name, its first word or a code, as all: takes it
  bool operator==(const SiteEdit&) const = default;
};

// "disc", "rect" or "sites".
const char* ShapeName(SiteEdit::Shape shape);

// Why `edit` cannot be made on a lattice of `side` sites a row (a site
// outside it, a rectangle whose corners are the wrong way round, a negative
// radius, an empty list), or empty.
std::string EditProblem(const SiteEdit& edit, int side);

// The offsets (i * side + j) of the sites the edit sets, on a lattice where
// EditProblem finds nothing.
std::vector<std::int64_t> EditSites(const SiteEdit& edit, int side);

// An edit as --edit spells it after START:SWEEP:
//   disc:I,J,RADIUS:S   rect:I0,J0,I1,J1:S   sites:I,J[,I,J...]:S
std::variant<SiteEdit, std::string> ParseEditText(const std::string& text);

// A lattice event of a run's plan: before sweep `sweep` of Start `start`
// (sweep 1: just after the layout; sweep N + 1 of an N-sweep Start: after
// its last sweep), either an edit, its strategy's code resolved, or the
// branch, where every replicate goes on from its own seed.
struct LatticeEvent {
  std::int64_t start = 1, sweep = 1;
  bool branch = false;
  SiteEdit edit;
  int code = 0;
};

}  // namespace lattice::experiment
