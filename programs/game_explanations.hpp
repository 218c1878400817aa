// SPDX-License-Identifier: MIT
#pragma once

// What each preset game tells a class, as the seven programs' explanations
// do: what it models, which colour is which strategy, what its parameters
// do, and things to try, one a line. For the lab and for listings.

#include <string_view>

namespace lattice::programs {

struct GameExplanation {
  std::string_view name;  // the preset's
  std::string_view title;  // a short name, for menus
  std::string_view models;
  std::string_view colours;
  std::string_view parameters;
  std::string_view thingsToTry;
};

// nullptr when the preset has none.
const GameExplanation* FindGameExplanation(std::string_view name);

}  // namespace lattice::programs
