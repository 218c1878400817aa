// SPDX-License-Identifier: MIT
#include "experiment/grid.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#if !defined(__EMSCRIPTEN__)
#include <locale.h>
#endif

#include "experiment/restrict_false_positive.hpp"

namespace lattice::experiment {

// Converts numbers between text, doubles and exact decimals, and turns a grid's axes into numbered
// points. ParseDecimal is the strict reader: an optional sign, digits and at most one point, or
// nothing. ReadDouble is the lenient one and stops at the first character that cannot belong to a
// number. PointAt starts from the program's own values and lets the axes replace them, keeping its
// texts in the order of ColumnNames.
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
    // A second point is refused here too, as it is no digit. Leading zeros count towards the 17,
    // and 17 digits fit in 64 bits, so the next line cannot overflow.
    if (c < '0' || c > '9' || ++count > 17) return std::nullopt;
    digits = digits * 10 + (c - '0');
    if (scale >= 0) ++scale;
  }
  if (count == 0) return std::nullopt;
  if (scale < 0) scale = 0;
  // Stops at scale 0, so a whole number keeps its zeros: "0.30" goes from (30, 2) to (3, 1), but
  // "100" stays (100, 0).
  for (; scale > 0 && digits % 10 == 0; --scale) digits /= 10;
  return Decimal{negative ? -digits : digits, scale};
}

std::optional<Decimal> DecimalOfDouble(double value) {
  if (!std::isfinite(value)) return std::nullopt;
  // Zeros before the first significant digit use up the 17 as well: 1e-16 just fits, 1e-17 gives
  // nothing.
  return ParseDecimal(FixedDecimalOf(value));
}

std::string DecimalText(__int128 digits, int scale) {
  const bool negative = digits < 0;
  std::string text;
  // The magnitude is unsigned because the most negative 128-bit value has no positive counterpart.
  // Zeros are added until a digit stands before the point: (5, 2) becomes "005", then "0.05".
  for (unsigned __int128 v = negative ? -static_cast<unsigned __int128>(digits) : digits;
       v != 0 || int(text.size()) <= std::max(scale, 0); v /= 10) {
    text.insert(text.begin(), char('0' + int(v % 10)));
  }
  if (scale > 0) {
    LATTICE_RESTRICT_FALSE_POSITIVE_BEGIN
    text.insert(text.size() - std::size_t(scale), ".");
    LATTICE_RESTRICT_FALSE_POSITIVE_END
    // 0.30 reads as typed: 0.3.
    while (text.back() == '0') text.pop_back();
    if (text.back() == '.') text.pop_back();
  }
  return negative ? "-" + text : text;
}


// libc++ before 17 (Emscripten's, for the lab) has no to_chars for doubles:
// there the shortest text that reads back as the value is searched for by
// precision, which gives the same digits.
#if defined(__cpp_lib_to_chars) || !defined(_LIBCPP_VERSION)
std::string DecimalOf(double value) {
  char text[32];
  const auto result = std::to_chars(text, text + sizeof text, value);
  // to_chars writes no terminating zero, so the end pointer gives the length.
  return std::string(text, result.ptr);
}

std::string FixedDecimalOf(double value) {
  char text[400];
  const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed);
  return std::string(text, result.ptr);
}
#else
namespace {
// Takes the first precision whose text reads back as the value: 0.25 in fixed form tries "0",
// "0.2", then "0.25". A NaN equals nothing, so it runs through every precision and keeps the last
// text.
template <class Format>
std::string ShortestReadingBack(double value, int most, Format format) {
  char text[400];
  for (int precision = 0; precision <= most; ++precision) {
    format(text, sizeof text, precision, value);
    if (ReadDouble(text) == value) break;
  }
  return text;
}
}  // namespace

std::string DecimalOf(double value) {
  return ShortestReadingBack(value, 17, [](char* text, std::size_t size, int precision, double v) {
    std::snprintf(text, size, "%.*g", precision == 0 ? 1 : precision, v);
  });
}

std::string FixedDecimalOf(double value) {
  // The smallest doubles start at the 324th place, and 17 significant digits always suffice, which
  // makes 340 places.
  return ShortestReadingBack(value, 340, [](char* text, std::size_t size, int precision, double v) {
    std::snprintf(text, size, "%.*f", precision, v);
  });
}
#endif

double ReadDouble(const std::string& text, std::size_t* used) {
  char* end = nullptr;
#if defined(__EMSCRIPTEN__)
  // The browser's C library has only the C locale.
  const double value = std::strtod(text.c_str(), &end);
#else
  // Made once, on the first call, and kept for the life of the process.
  static const locale_t c = newlocale(LC_ALL_MASK, "C", locale_t(0));
  const double value = strtod_l(text.c_str(), &end, c);
#endif
  // When no number is found, `end` stays at the start: `used` becomes 0 and the value is 0.
  if (used) *used = std::size_t(end - text.c_str());
  return value;
}

std::size_t Grid::PointCount() const {
  std::size_t count = 1;
  for (const Axis& axis : axes_) count *= axis.values.size();
  return count;
}

std::vector<std::string> Grid::ColumnNames() const {
  std::vector<std::string> names{"L"};
  for (const ParameterInfo& s : program_.Parameters()) names.emplace_back(s.name);
  return names;
}

// Reads `index`, which must be below PointCount(), as a number with one digit per axis. With axes
// of 2 and 3 values, index 4 gives 4 % 3 = 1 on the last axis, then 4 / 3 = 1 and 1 % 2 = 1 on the
// first.
Point Grid::PointAt(std::size_t index) const {
  Point point;
  point.settings.side = program_.OwnSide();
  const auto& list = program_.Parameters();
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
          // Column 0 belongs to L, so each parameter sits one further along.
          column = s + 1;
        }
      }
    }
    point.texts[column] = axis.texts[k];
  }
  return point;
}

// The pointers lead into the grid's own axes, so a later Add can invalidate them.
std::vector<const Axis*> Grid::Varying() const {
  std::vector<const Axis*> varying;
  for (const Axis& axis : axes_) {
    if (axis.values.size() > 1) varying.push_back(&axis);
  }
  return varying;
}

}  // namespace lattice::experiment
