// SPDX-License-Identifier: MIT
#pragma once

// Shapes as start rules: layouts that take no draw, each of one strategy on
// a background (the first strategy unless another is named).
//
//   point:S[:B]                    one site of S at the centre (L/2, L/2)
//   disc:R:S[:B]                   the sites within Euclidean distance R of
//                                  the centre, measured round the wrap
//   stripe:W:horizontal:S[:B]      a band W sites wide through the centre,
//                                  from W/2 before it, wrapping round:
//                                  horizontal as the pictures show it (the
//                                  sites of those j), or vertical (those i)
//
// A strategy is named as all: names it: by its name, its name's first word
// or its code.

#include <optional>
#include <string>
#include <variant>

#include "frame/simulation.hpp"
#include "programs/runnable.hpp"

namespace lattice::experiment {

// The code of a strategy named by `text`, or a message opened by `where`
// that lists the program's strategies.
std::variant<int, std::string> StrategyCodeOf(const Runnable& program, const std::string& text,
                                              const std::string& where);

// The rule of a shape `kind:value` (kind point, disc or stripe), or what is
// wrong with it; nothing when `kind` is no shape.
std::optional<std::variant<StartRule, std::string>> ShapeRuleOf(const Runnable& program, const std::string& kind,
                                                                const std::string& value);

}  // namespace lattice::experiment
