// SPDX-License-Identifier: MIT
#include "experiment/start_shapes.hpp"

#include <cstdlib>
#include <memory>
#include <vector>

#include "experiment/run_description.hpp"

namespace lattice::experiment {
namespace {

// The distance from a to b along one side, the shorter way round.
int WrappedDistance(int a, int b, int side) {
  const int d = std::abs(a - b);
  // Both positions must lie in 0 to side - 1. On side 10, positions 9 and 0 are 9 apart directly
  // and 1 round the wrap, so the result is 1.
  return d < side - d ? d : side - d;
}

// Base of the shapes: a subclass decides which sites are Inside, and CodeAt turns that into one of
// two codes. The answer rests only on the arguments and on fields set at construction, so sites
// may be asked for in any order.
class Shape : public StartPattern {
 public:
  Shape(std::string text, int code, int background) : text_(std::move(text)), code_(code), background_(background) {}
  const std::string& Text() const override { return text_; }
  int CodeAt(int i, int j, int side) const override { return Inside(i, j, side) ? code_ : background_; }

 protected:
  virtual bool Inside(int i, int j, int side) const = 0;

 private:
  std::string text_;
  int code_, background_;
};

// The halving rounds down, so side 4 and side 5 both put the site at (2, 2).
class OneSite final : public Shape {
 public:
  using Shape::Shape;
  bool Inside(int i, int j, int side) const override { return i == side / 2 && j == side / 2; }
};

class DiscShape final : public Shape {
 public:
  DiscShape(std::string text, int code, int background, double radius)
      : Shape(std::move(text), code, background), radius_(radius) {}
  bool Inside(int i, int j, int side) const override {
    const double di = WrappedDistance(i, side / 2, side), dj = WrappedDistance(j, side / 2, side);
    // Comparing squares needs no root, and the edge counts as inside: radius 0 keeps the centre
    // alone, radius 1 adds its four nearest sites.
    return di * di + dj * dj <= radius_ * radius_;
  }

 private:
  double radius_;
};

class StripeShape final : public Shape {
 public:
  StripeShape(std::string text, int code, int background, std::int64_t width, bool horizontal)
      : Shape(std::move(text), code, background), width_(width), horizontal_(horizontal) {}
  bool Inside(int i, int j, int side) const override {
    // The pictures draw i across and j down: a horizontal stripe is a band of j.
    const int across = horizontal_ ? j : i;
    // A stripe at least as wide as the side covers everything. Past this line width_ is below
    // side, so first is not negative and adding side once is enough below.
    if (width_ >= side) return true;
    // The offset from the stripe's first row, round the wrap.
    const std::int64_t first = side / 2 - width_ / 2;
    // The % operator keeps the sign of a negative difference, hence the added side. With side 10
    // and width 4, first is 3: row 5 has offset 2 and is inside, while row 0 goes from -3 to 7 and
    // is outside.
    const std::int64_t offset = ((across - first) % side + side) % side;
    return offset < width_;
  }

 private:
  std::int64_t width_;
  bool horizontal_;
};

// Empty parts are kept: an empty text gives one empty part and a trailing colon adds another, so
// both count when ShapeRuleOf checks the number of parts.
std::vector<std::string> Split(const std::string& text) {
  std::vector<std::string> parts;
  std::size_t begin = 0;
  for (;;) {
    const auto colon = text.find(':', begin);
    parts.push_back(text.substr(begin, colon == std::string::npos ? std::string::npos : colon - begin));
    if (colon == std::string::npos) return parts;
    begin = colon + 1;
  }
}

}  // namespace

std::variant<int, std::string> StrategyCodeOf(const Runnable& program, const std::string& text,
                                              const std::string& where) {
  // By its name (or the name's first word), else by its code: paircoord4's
  // "1 (pair)" is code 0.
  std::string names;
  for (int s = 0; s < program.StrategyCount(); ++s) {
    const std::string name(program.StrategyName(s));
    if (text == name || text == name.substr(0, name.find(' '))) return s;
    names += (s ? ", " : "") + name;
  }
  // Codes are tried only after every name has failed, so a name that looks like a number wins over
  // a code. The digits must match exactly: 01 does not stand for 1.
  for (int s = 0; s < program.StrategyCount(); ++s) {
    if (text == std::to_string(s)) return s;
  }
  return where + std::string(program.Name()) + " has no strategy '" + text + "'; its strategies are " + names +
         " (or their codes 0 to " + std::to_string(program.StrategyCount() - 1) + ")";
}

std::optional<std::variant<StartRule, std::string>> ShapeRuleOf(const Runnable& program, const std::string& kind,
                                                                const std::string& value) {
  const std::string text = kind + ":" + value;
  const char* form = kind == "point"    ? "point:S or point:S:BACKGROUND"
                     : kind == "disc"   ? "disc:RADIUS:S or disc:RADIUS:S:BACKGROUND"
                     : kind == "stripe" ? "stripe:WIDTH:horizontal:S or stripe:WIDTH:vertical:S, then :BACKGROUND if not "
                                          "the first strategy"
                                        : nullptr;
  // An unknown kind is not an error here: the empty optional lets the caller tell it from a shape
  // that is badly written.
  if (!form) return std::nullopt;
  const std::string where = kind + ": ";
  const std::vector<std::string> parts = Split(value);
  // The sizes first, then the strategy and the background.
  const std::size_t sizes = kind == "point" ? 0 : kind == "disc" ? 1 : 2;
  // A point takes 1 or 2 parts, a disc 2 or 3 and a stripe 3 or 4. In disc:5:A:B, parts[1] is the
  // strategy and parts[2] the background.
  if (parts.size() != sizes + 1 && parts.size() != sizes + 2) return "'" + text + "' is not " + form;
  const auto code = StrategyCodeOf(program, parts[sizes], where);
  if (auto* problem = std::get_if<std::string>(&code)) return *problem;
  int background = 0;
  if (parts.size() == sizes + 2) {
    const auto b = StrategyCodeOf(program, parts[sizes + 1], where + "background: ");
    if (auto* problem = std::get_if<std::string>(&b)) return *problem;
    background = std::get<int>(b);
  }
  const int s = std::get<int>(code);
  StartRule rule;
  rule.kind = StartRule::Kind::pattern;
  if (kind == "point") {
    rule.pattern = std::make_shared<OneSite>(text, s, background);
  } else if (kind == "disc") {
    const auto radius = ParseNumber(parts[0]);
    if (!radius || *radius < 0) return where + "the radius '" + parts[0] + "' is not a number from 0 up";
    rule.pattern = std::make_shared<DiscShape>(text, s, background, *radius);
  } else {
    const auto width = ReadWhole(parts[0]);
    if (!std::holds_alternative<std::int64_t>(width) || std::get<std::int64_t>(width) < 1) {
      return where + "the width '" + parts[0] + "' is not a whole number from 1 up";
    }
    // This has to precede the comparison below, which would take any word but horizontal as
    // vertical.
    if (parts[1] != "horizontal" && parts[1] != "vertical") {
      return where + "the direction '" + parts[1] + "' is not horizontal or vertical";
    }
    rule.pattern = std::make_shared<StripeShape>(text, s, background, std::get<std::int64_t>(width), parts[1] == "horizontal");
  }
  return rule;
}

}  // namespace lattice::experiment
