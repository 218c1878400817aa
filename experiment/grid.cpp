#include "experiment/grid.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace lattice::experiment {
namespace {

constexpr std::size_t largestAxis = 100000;

// A decimal without exponent, as an integer and the count of digits after
// its point: "-0.25" is (-25, 2).
struct Decimal {
  std::int64_t digits;
  int scale;
};

std::optional<Decimal> ParseDecimal(const std::string& text) {
  std::size_t at = 0;
  bool negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
  std::int64_t digits = 0;
  int scale = -1;
  int count = 0;
  for (; at < text.size(); ++at) {
    const char c = text[at];
    if (c == '.' && scale < 0) {
      scale = 0;
      continue;
    }
    if (c < '0' || c > '9' || ++count > 17) return std::nullopt;
    digits = digits * 10 + (c - '0');
    if (scale >= 0) ++scale;
  }
  if (count == 0) return std::nullopt;
  return Decimal{negative ? -digits : digits, scale < 0 ? 0 : scale};
}

std::string TextOf(std::int64_t digits, int scale) {
  const bool negative = digits < 0;
  std::string text = std::to_string(negative ? -digits : digits);
  if (scale > 0) {
    if (int(text.size()) <= scale) text.insert(0, std::size_t(scale - int(text.size()) + 1), '0');
    text.insert(text.size() - std::size_t(scale), ".");
    // 0.30 reads as typed: 0.3.
    while (text.back() == '0') text.pop_back();
    if (text.back() == '.') text.pop_back();
  }
  return negative ? "-" + text : text;
}

std::optional<double> ParseValue(const std::string& text) {
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  if (end != text.c_str() + text.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

}  // namespace

std::string DecimalOf(double value) {
  char text[32];
  const auto result = std::to_chars(text, text + sizeof text, value);
  return std::string(text, result.ptr);
}

std::optional<std::string> Grid::Add(const std::string& argument) {
  const auto equals = argument.find('=');
  if (equals == std::string::npos || equals == 0) {
    return "--set: '" + argument + "' is not NAME=VALUE, NAME=A:B:STEP or NAME=V1,V2,...";
  }
  Axis axis;
  axis.name = argument.substr(0, equals);
  const std::string values = argument.substr(equals + 1);

  const ParameterInfo* parameter = nullptr;
  for (const ParameterInfo& s : program_->parameters) {
    if (s.name == axis.name) parameter = &s;
  }
  if (axis.name != "L" && !parameter) {
    std::string names = "L";
    for (const ParameterInfo& s : program_->parameters) names += ", " + std::string(s.name);
    return "--set: " + std::string(program_->name) + " has no parameter '" + axis.name +
           "'; its parameters are " + names;
  }
  for (const Axis& other : axes_) {
    if (other.name == axis.name) return "--set: " + axis.name + " is set twice";
  }

  const std::string where = "--set " + axis.name + ": ";
  if (values.find(':') != std::string::npos) {
    // A:B:STEP, stepped in decimal so every value is the double of its decimal.
    const auto first = values.find(':');
    const auto second = values.find(':', first + 1);
    if (second == std::string::npos || values.find(':', second + 1) != std::string::npos) {
      return where + "'" + values + "' is not A:B:STEP";
    }
    const auto a = ParseDecimal(values.substr(0, first));
    const auto b = ParseDecimal(values.substr(first + 1, second - first - 1));
    const auto step = ParseDecimal(values.substr(second + 1));
    if (!a || !b || !step) return where + "'" + values + "': A, B and STEP are decimals such as -0.25";
    const int scale = std::max({a->scale, b->scale, step->scale});
    const auto at = [scale](const Decimal& d) {
      std::int64_t v = d.digits;
      for (int k = d.scale; k < scale; ++k) v *= 10;
      return v;
    };
    const std::int64_t from = at(*a), to = at(*b), by = at(*step);
    if (by <= 0) return where + "the step must be above 0";
    if (to < from) return where + "B must not be below A";
    if (std::uint64_t((to - from) / by) + 1 > largestAxis) {
      return where + "too many values: at most " + std::to_string(largestAxis);
    }
    for (std::int64_t v = from; v <= to; v += by) axis.texts.push_back(TextOf(v, scale));
  } else {
    std::size_t begin = 0;
    for (;;) {
      const auto comma = values.find(',', begin);
      axis.texts.push_back(values.substr(begin, comma == std::string::npos ? std::string::npos : comma - begin));
      if (comma == std::string::npos) break;
      begin = comma + 1;
    }
    if (axis.texts.size() > largestAxis) return where + "too many values: at most " + std::to_string(largestAxis);
  }

  for (const std::string& text : axis.texts) {
    const auto value = ParseValue(text);
    if (!value) return where + "'" + text + "' is not a finite number";
    if (axis.name == "L") {
      if (*value != std::floor(*value)) return where + "'" + text + "' is not a whole number";
      if (*value < smallestSide) return where + text + " is too small: at least " + std::to_string(smallestSide);
      if (*value > largestSide) return where + text + " is too large: at most " + std::to_string(largestSide);
    } else if (parameter->positive && !(*value > 0)) {
      return where + text + " is out of range: " + axis.name + " must be above 0";
    }
    axis.values.push_back(*value);
  }
  if (axis.name == "L") {
    for (std::size_t k = 0; k < axis.values.size(); ++k) axis.texts[k] = std::to_string(int(axis.values[k]));
  }
  axes_.push_back(std::move(axis));
  return std::nullopt;
}

std::size_t Grid::PointCount() const {
  std::size_t count = 1;
  for (const Axis& axis : axes_) count *= axis.values.size();
  return count;
}

std::vector<std::string> Grid::ColumnNames() const {
  std::vector<std::string> names{"L"};
  for (const ParameterInfo& s : program_->parameters) names.emplace_back(s.name);
  return names;
}

Point Grid::PointAt(std::size_t index) const {
  Point point;
  point.settings.side = program_->constants.latticeSide;
  const auto& list = program_->parameters;
  for (std::size_t k = 0; k < list.size(); ++k) point.settings.values[k] = list[k].value;
  point.texts.push_back(std::to_string(point.settings.side));
  for (const ParameterInfo& s : list) point.texts.push_back(DecimalOf(s.value));
  // The last axis varies fastest.
  for (std::size_t a = axes_.size(); a-- > 0;) {
    const Axis& axis = axes_[a];
    const std::size_t k = index % axis.values.size();
    index /= axis.values.size();
    std::size_t column = 0;
    if (axis.name == "L") {
      point.settings.side = int(axis.values[k]);
    } else {
      for (std::size_t s = 0; s < list.size(); ++s) {
        if (list[s].name == axis.name) {
          point.settings.values[s] = axis.values[k];
          column = s + 1;
        }
      }
    }
    point.texts[column] = axis.texts[k];
  }
  return point;
}

std::vector<const Axis*> Grid::Varying() const {
  std::vector<const Axis*> varying;
  for (const Axis& axis : axes_) {
    if (axis.values.size() > 1) varying.push_back(&axis);
  }
  return varying;
}

}  // namespace lattice::experiment
