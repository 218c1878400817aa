// SPDX-License-Identifier: MIT
#include "experiment/edits.hpp"

#include <cmath>

#include "experiment/run_description.hpp"

namespace lattice::experiment {
namespace {

// Holds what an edit of the lattice needs: reading it from its command-line text, checking it
// against a lattice's side, and listing the offsets it sets. ParseEditText knows no side, so the
// edit it returns may still lie outside the lattice or have its corners the wrong way round.
// EditProblem must therefore find nothing before EditSites runs, since EditSites computes offsets
// without checking them. Nothing is kept between calls, and failures come back as message text.
std::string SiteText(const SiteEdit::Site& site) {
  // Appended, not "(" + ...: GCC 12 warns falsely on a literal inserted
  // before a temporary string (see restrict_false_positive.hpp).
  std::string text = "(";
  text += std::to_string(site[0]) + ", " + std::to_string(site[1]) + ")";
  return text;
}

bool Inside(const SiteEdit::Site& site, int side) {
  return site[0] >= 0 && site[0] < side && site[1] >= 0 && site[1] < side;
}

std::string Outside(const char* what, const SiteEdit::Site& site, int side) {
  return std::string(what) + SiteText(site) + " is outside the lattice of side " + std::to_string(side) +
         " (rows and columns 0 to " + std::to_string(side - 1) + ")";
}

// The rows (or columns) within `reach` of `centre`, each with its distance
// round the wrap, each once.
std::vector<std::pair<int, int>> Within(std::int64_t centre, std::int64_t reach, int side) {
  std::vector<std::pair<int, int>> near;
  // When the window covers the whole side, stepping from -reach to reach could name a row twice,
  // so each row is taken once with the shorter way round. On side 5 with centre 0 and reach 2, row
  // 4 gets d = 4 and the distance min(4, 1) = 1.
  if (2 * reach + 1 >= side) {
    for (int k = 0; k < side; ++k) {
      const int d = int(std::abs(k - centre));
      near.emplace_back(k, std::min(d, side - d));
    }
  } else {
    for (std::int64_t d = -reach; d <= reach; ++d) {
      // The remainder of a negative number is negative in C++, hence the added side and second
      // remainder: on side 10, centre 1 and d = -2 give -1, then 9.
      near.emplace_back(int(((centre + d) % side + side) % side), int(std::abs(d)));
    }
  }
  return near;
}

}  // namespace

const char* ShapeName(SiteEdit::Shape shape) {
  switch (shape) {
    case SiteEdit::Shape::disc:
      return "disc";
    case SiteEdit::Shape::rect:
      return "rect";
    case SiteEdit::Shape::sites:
      break;
  }
  return "sites";
}

// The first failure found is the whole answer. A disc needs only its centre inside, as its rim may
// cross the wrap; a rectangle cannot cross it, since from must not exceed to. Equal corners are
// allowed and give one site.
std::string EditProblem(const SiteEdit& edit, int side) {
  switch (edit.shape) {
    case SiteEdit::Shape::disc:
      if (!Inside(edit.centre, side)) return Outside("the centre ", edit.centre, side);
      if (!std::isfinite(edit.radius) || edit.radius < 0) return "the radius " + DecimalOf(edit.radius) + " is below 0";
      return {};
    case SiteEdit::Shape::rect:
      if (!Inside(edit.from, side)) return Outside("the corner from ", edit.from, side);
      if (!Inside(edit.to, side)) return Outside("the corner to ", edit.to, side);
      if (edit.from[0] > edit.to[0] || edit.from[1] > edit.to[1]) {
        return "the corner from " + SiteText(edit.from) + " is not above and left of the corner to " +
               SiteText(edit.to);
      }
      return {};
    case SiteEdit::Shape::sites:
      if (edit.sites.empty()) return "the list of sites is empty";
      for (const SiteEdit::Site& site : edit.sites) {
        if (!Inside(site, side)) return Outside("the site ", site, side);
      }
      return {};
  }
  return {};
}

std::vector<std::int64_t> EditSites(const SiteEdit& edit, int side) {
  std::vector<std::int64_t> offsets;
  switch (edit.shape) {
    case SiteEdit::Shape::disc: {
      // Distances between rows are whole numbers, so the radius is floored: 2.5 reaches 2 rows.
      // The cap at side comes before the cast, so a huge radius still fits the integer, and it
      // already makes Within return every row.
      const std::int64_t reach = std::int64_t(std::min<double>(std::floor(edit.radius), side));
      const double r2 = edit.radius * edit.radius;
      const auto rows = Within(edit.centre[0], reach, side), columns = Within(edit.centre[1], reach, side);
      for (const auto& [i, di] : rows) {
        for (const auto& [j, dj] : columns) {
          // Cuts the square of rows and columns down to the disc, rim included. Away from small
          // sides, radius 1 keeps 5 sites, while radius 1.5 keeps 9, because the corners have 1 +
          // 1 <= 2.25.
          if (double(di) * di + double(dj) * dj <= r2) offsets.push_back(std::int64_t(i) * side + j);
        }
      }
      break;
    }
    case SiteEdit::Shape::rect:
      for (std::int64_t i = edit.from[0]; i <= edit.to[0]; ++i) {
        for (std::int64_t j = edit.from[1]; j <= edit.to[1]; ++j) offsets.push_back(i * side + j);
      }
      break;
    case SiteEdit::Shape::sites:
      // The list's order is kept, and a site listed twice gives its offset twice.
      for (const SiteEdit::Site& site : edit.sites) offsets.push_back(site[0] * side + site[1]);
      break;
  }
  return offsets;
}

std::variant<SiteEdit, std::string> ParseEditText(const std::string& text) {
  const std::string form = "'" + text + "' is not disc:I,J,RADIUS:S, rect:I0,J0,I1,J1:S or sites:I,J[,I,J...]:S";
  const auto first = text.find(':');
  const auto second = first == std::string::npos ? first : text.find(':', first + 1);
  // The strategy is everything after the second colon, so it may hold colons itself, but it may
  // not be empty.
  if (second == std::string::npos || second + 1 == text.size()) return form;
  SiteEdit edit;
  const std::string shape = text.substr(0, first);
  if (shape == "disc") {
    edit.shape = SiteEdit::Shape::disc;
  } else if (shape == "rect") {
    edit.shape = SiteEdit::Shape::rect;
  } else if (shape == "sites") {
    edit.shape = SiteEdit::Shape::sites;
  } else {
    return form;
  }
  edit.strategy = text.substr(second + 1);
  std::vector<std::string> numbers;
  const std::string list = text.substr(first + 1, second - first - 1);
  for (std::size_t begin = 0;;) {
    const auto comma = list.find(',', begin);
    numbers.push_back(list.substr(begin, comma == std::string::npos ? std::string::npos : comma - begin));
    if (comma == std::string::npos) break;
    begin = comma + 1;
  }
  // Zero stands for a list of sites, which takes any even count. The loop above yields at least
  // one piece, so an even count means at least one whole pair.
  const std::size_t wanted = edit.shape == SiteEdit::Shape::disc ? 3 : edit.shape == SiteEdit::Shape::rect ? 4 : 0;
  if ((wanted && numbers.size() != wanted) || (!wanted && numbers.size() % 2 != 0)) return form;
  std::vector<std::int64_t> wholes;
  for (std::size_t k = 0; k < numbers.size(); ++k) {
    // The radius stays out of wholes, which then holds just the centre's two coordinates:
    // disc:5,6,2.5:S leaves 5 and 6 there.
    if (edit.shape == SiteEdit::Shape::disc && k == 2) {
      const auto radius = ParseNumber(numbers[k]);
      if (!radius) return "'" + text + "': the radius '" + numbers[k] + "' is not a decimal number";
      edit.radius = *radius;
      continue;
    }
    const auto whole = ReadWhole(numbers[k]);
    if (auto* problem = std::get_if<std::string>(&whole)) return "'" + text + "': '" + numbers[k] + "' " + *problem;
    wholes.push_back(std::get<std::int64_t>(whole));
  }
  if (edit.shape == SiteEdit::Shape::disc) edit.centre = {wholes[0], wholes[1]};
  if (edit.shape == SiteEdit::Shape::rect) {
    edit.from = {wholes[0], wholes[1]};
    edit.to = {wholes[2], wholes[3]};
  }
  if (edit.shape == SiteEdit::Shape::sites) {
    for (std::size_t k = 0; k + 1 < wholes.size(); k += 2) edit.sites.push_back({wholes[k], wholes[k + 1]});
  }
  return edit;
}

}  // namespace lattice::experiment
