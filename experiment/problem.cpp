// SPDX-License-Identifier: MIT
#include "experiment/problem.hpp"

#include <algorithm>

namespace lattice::experiment {

// Turns a problem into a front end's message, either putting the spelled field before the text or
// replacing the names in braces of a text that brings its own opening.
std::string_view FieldHead(std::string_view field) { return field.substr(0, field.find_first_of(".[")); }

std::string MessageOf(const Problem& problem, const Speller& spell) {
  const std::string& p = problem.problem;
  if (p.empty() || p.front() != '{') {
    const std::string opening = spell(problem.field);
    return opening.empty() ? p : opening + ": " + p;
  }
  // The opening is the problem's own, made of field names and numbers only.
  const std::size_t end = std::min(p.find(": "), p.size());
  std::string text;
  std::size_t at = 0;
  // find's npos is never below `end`, so running out of braces ends the loop too.
  for (std::size_t open; (open = p.find('{', at)) < end;) {
    const std::size_t close = p.find('}', open);
    text.append(p, at, open - at).append(spell(std::string_view(p).substr(open + 1, close - open - 1)));
    at = close + 1;
  }
  return text.append(p, at);
}

}  // namespace lattice::experiment
