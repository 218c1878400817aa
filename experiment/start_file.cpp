// SPDX-License-Identifier: MIT
#include "experiment/start_file.hpp"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "experiment/simulation_state.hpp"

namespace lattice::experiment {
namespace {

// Turns a saved lattice on disk into a start rule. ReadStartFile resolves the path, has Slurp load
// the bytes, checks their digest and picks a decoder by the leading bytes: FromNpy, FromPng, or a
// plain copy of a raw dump. Whichever runs yields Codes with site (i, j) at i * side + j, or a
// string that says why not. The codes then pass one range check against the program before they
// move into a FilePattern, which answers CodeAt from that same layout. The digest is compared
// before decoding, so a changed file is reported as changed.
class FilePattern final : public StartPattern {
 public:
  FilePattern(std::string text, int side, std::vector<std::int16_t> codes)
      : text_(std::move(text)), side_(side), codes_(std::move(codes)) {}
  const std::string& Text() const override { return text_; }
  // The side is the file's: the run checks every point's against it.
  int CodeAt(int i, int j, int) const override {
    return codes_[std::size_t(i) * std::size_t(side_) + std::size_t(j)];
  }

 private:
  std::string text_;
  int side_;
  std::vector<std::int16_t> codes_;
};

// The whole file, or why not (`problem`); a file larger than `most` is
// refused unread.
struct Slurped {
  std::string bytes, problem;
};
Slurped Slurp(const std::string& path, std::size_t most) {
  std::error_code error;
  // Opening a folder for reading can succeed on POSIX systems and fail only at the first read, so
  // folders are turned away here with a clearer message.
  if (std::filesystem::is_directory(path, error)) return {{}, "it is a folder, not a file"};
  std::unique_ptr<std::FILE, decltype(&std::fclose)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (!file) return {{}, "cannot read it (" + std::string(std::strerror(errno)) + ")"};
  Slurped read;
  char buffer[1 << 16];
  for (;;) {
    const std::size_t got = std::fread(buffer, 1, sizeof buffer, file.get());
    read.bytes.append(buffer, got);
    // Checked after each chunk, so the bytes held pass the limit by at most one buffer (65536
    // bytes), however large the file is.
    if (read.bytes.size() > most) {
      return {{}, "it is larger than any start file (" + std::to_string(most) + " bytes at most)"};
    }
    if (got < sizeof buffer) break;
  }
  // A short count ends the loop both at the end of the file and on an error; this tells the two
  // apart.
  if (std::ferror(file.get())) return {{}, "cannot read it (" + std::string(std::strerror(errno)) + ")"};
  return read;
}

// A side from a site count: the whole square root, or 0.
int SideOf(std::size_t sites) {
  // Whole-number squares avoid the rounding of a floating-point root. If the limits allow side
  // 100, 10000 sites give 100, while 10001 sites stop at 101 * 101 and give 0.
  for (std::size_t side = smallestSide; side <= std::size_t(largestSide); ++side) {
    if (side * side == sites) return int(side);
    if (side * side > sites) break;
  }
  return 0;
}

struct Codes {
  int side = 0;
  std::vector<std::int16_t> codes;
};
using Decoded = std::variant<Codes, std::string>;

std::string SideProblem(std::int64_t rows, std::int64_t columns) {
  if (rows != columns) {
    return "its lattice is " + std::to_string(rows) + " by " + std::to_string(columns) + ", not square";
  }
  return "its side " + std::to_string(rows) + " is outside the sides a lattice may have (" +
         std::to_string(smallestSide) + " to " + std::to_string(largestSide) + ")";
}

// The value of `key` in a NumPy header's dictionary, as its text up to the
// next comma outside brackets, or nothing.
std::optional<std::string> HeaderValue(const std::string& header, const std::string& key) {
  const auto at = header.find("'" + key + "'");
  if (at == std::string::npos) return std::nullopt;
  auto colon = header.find(':', at);
  if (colon == std::string::npos) return std::nullopt;
  std::size_t k = colon + 1;
  // The depth keeps the comma inside a shape: (64, 64) is returned as (64,64), blanks dropped, and
  // the comma after its closing bracket ends the value.
  int depth = 0;
  std::string value;
  for (; k < header.size(); ++k) {
    const char c = header[k];
    if (c == '(') ++depth;
    if (c == ')') --depth;
    if ((c == ',' && depth == 0) || (c == '}' && depth == 0)) break;
    if (c != ' ') value += c;
  }
  return value;
}

Decoded FromNpy(const std::string& bytes) {
  const std::string form = "it is not an .npy of codes this reads (uint8 or int16, shape (L, L))";
  // Ten bytes cover the signature, the version and a version 1 length, so the indexing up to
  // bytes[9] stays in range.
  if (bytes.size() < 10) return form;
  const int major = std::uint8_t(bytes[6]);
  std::size_t headerLength = 0, begin = 0;
  if (major == 1) {
    // The length is little-endian: the hexadecimal bytes 76 00 give 118, so the data starts at 10
    // + 118 = 128.
    headerLength = std::uint8_t(bytes[8]) | std::size_t(std::uint8_t(bytes[9])) << 8;
    begin = 10;
  } else if ((major == 2 || major == 3) && bytes.size() >= 12) {
    for (int b = 3; b >= 0; --b) headerLength = headerLength << 8 | std::uint8_t(bytes[8 + b]);
    begin = 12;
  } else {
    return "its NumPy format version " + std::to_string(major) + " is not one this reads (1 to 3)";
  }
  if (bytes.size() < begin + headerLength) return form + " (its header is cut short)";
  const std::string header = bytes.substr(begin, headerLength);
  const auto descr = HeaderValue(header, "descr");
  const auto fortran = HeaderValue(header, "fortran_order");
  const auto shape = HeaderValue(header, "shape");
  if (!descr || !fortran || !shape) return form + " (its header lacks descr, fortran_order or shape)";
  int width = 0;
  if (*descr == "'|u1'" || *descr == "'<u1'" || *descr == "'u1'") width = 1;
  if (*descr == "'<i2'") width = 2;
  // Width 0 means no type above matched. Big-endian int16 is among those refused, since the
  // decoding below takes the low byte first.
  if (width == 0) return "its codes are of type " + *descr + "; a start file's are uint8 ('|u1') or int16 ('<i2')";
  if (*fortran != "True" && *fortran != "False") return form;
  // (R, C) or (R, C,): two whole numbers.
  std::int64_t dims[2] = {-1, -1};
  int count = 0;
  std::string number;
  for (char c : shape->substr(1)) {
    if (c >= '0' && c <= '9') {
      number += c;
      // Nine digits at most keep stoll within range.
      if (number.size() > 9) return form;
    } else if ((c == ',' || c == ')') && !number.empty()) {
      // A third number is refused before it could be written past the end of dims.
      if (count == 2) return "its shape " + *shape + " is not (L, L)";
      dims[count++] = std::stoll(number);
      number.clear();
    } else if (c != ',' && c != ')') {
      return form;
    }
  }
  if (count != 2 || (*shape)[0] != '(') return "its shape " + *shape + " is not (L, L)";
  if (dims[0] != dims[1] || dims[0] < smallestSide || dims[0] > largestSide) return SideProblem(dims[0], dims[1]);
  const std::size_t side = std::size_t(dims[0]);
  const std::size_t sites = side * side;
  const std::size_t data = begin + headerLength;
  // The exact match refuses trailing bytes as well as missing ones. The subtraction in the message
  // cannot wrap, since the whole header was found to fit.
  if (bytes.size() != data + sites * std::size_t(width)) {
    return "its data is " + std::to_string(bytes.size() - data) + " bytes, not the " +
           std::to_string(sites * std::size_t(width)) + " of its shape";
  }
  Codes codes{int(side), std::vector<std::int16_t>(sites)};
  const bool transposed = *fortran == "True";
  for (std::size_t k = 0; k < sites; ++k) {
    const char* p = bytes.data() + data + k * std::size_t(width);
    // Going through uint8_t keeps bytes from 128 up from being sign-extended. The int16 bytes FF
    // FF become -1, which ReadStartFile's range check refuses.
    const std::int16_t code =
        width == 1 ? std::int16_t(std::uint8_t(p[0])) : std::int16_t(std::uint8_t(p[0]) | std::uint8_t(p[1]) << 8);
    // Column-major order holds (i, j) at j * side + i.
    const std::size_t at = transposed ? (k % side) * side + k / side : k;
    // In column-major data of side 3, k = 1 is site (1, 0) and lands at index 3.
    codes.codes[at] = code;
  }
  return codes;
}

Decoded FromPng(const Runnable& program, const std::string& bytes) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) {
    const std::string why = image.message;
    png_image_free(&image);
    return "it is not a PNG this can read (" + why + ")";
  }
  const std::int64_t width = image.width, height = image.height;
  // The size is known before any pixel is decoded, so an oversized picture is refused before its
  // buffer is allocated.
  if (width != height || width < smallestSide || width > largestSide) {
    png_image_free(&image);
    return SideProblem(height, width);
  }
  // Asking for RGB makes libpng deliver three 8-bit bytes a pixel whatever the file's colour type.
  // The row stride of 0 below means rows packed without padding, as the indexing by (y * side + x)
  // * 3 needs.
  image.format = PNG_FORMAT_RGB;
  std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
    const std::string why = image.message;
    png_image_free(&image);
    return "it is not a PNG this can read (" + why + ")";
  }
  Palette palette{};
  program.WritePalette(palette);
  // Every pair of strategies is compared, even if the picture uses neither colour. The mask drops
  // the top byte, so entries that differ only there count as one colour.
  for (int a = 0; a < program.StrategyCount(); ++a) {
    for (int b = a + 1; b < program.StrategyCount(); ++b) {
      if ((palette[std::size_t(a)] & 0xFFFFFF) == (palette[std::size_t(b)] & 0xFFFFFF)) {
        png_image_free(&image);
        return std::string(program.Name()) + " draws codes " + std::to_string(a) + " and " + std::to_string(b) +
               " in one colour, so a picture cannot say which a site holds; start from a dump or an .npy";
      }
    }
  }
  const int side = int(width);
  Codes codes{side, std::vector<std::int16_t>(std::size_t(side) * std::size_t(side))};
  for (int y = 0; y < side; ++y) {
    for (int x = 0; x < side; ++x) {
      const std::uint8_t* p = pixels.data() + (std::size_t(y) * std::size_t(side) + std::size_t(x)) * 3;
      // Red goes highest, to line up with the palette's low 24 bits: bytes FF 80 00 make 0xFF8000.
      const std::uint32_t rgb = std::uint32_t(p[0]) << 16 | std::uint32_t(p[1]) << 8 | p[2];
      int code = -1;
      for (int s = 0; s < program.StrategyCount(); ++s) {
        // The match must be exact, so a picture whose colours were blended by rescaling is refused
        // at its first unknown pixel.
        if ((palette[std::size_t(s)] & 0xFFFFFF) == rgb) {
          code = s;
          break;
        }
      }
      if (code < 0) {
        char colour[8];
        std::snprintf(colour, sizeof colour, "#%06X", unsigned(rgb));
        return "its pixel at x " + std::to_string(x) + ", y " + std::to_string(y) + " is " + colour +
               ", which is no colour of " + std::string(program.Name()) + "'s palette";
      }
      // --lattice-png draws site (i, j) at x = i, y = j.
      codes.codes[std::size_t(x) * std::size_t(side) + std::size_t(y)] = std::int16_t(code);
    }
  }
  return codes;
}

}  // namespace

std::variant<StartFile, std::string> ReadStartFile(const Runnable& program, const std::string& path,
                                                  const std::string& directory, const std::string& expectedSha256) {
  const std::string where = "file:" + path + ": ";
  if (path.empty()) return std::string("file: no path given");
  std::filesystem::path full(path);
  if (full.is_relative() && !directory.empty()) full = std::filesystem::path(directory) / full;
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(full, error).lexically_normal();
  if (error) return where + "cannot find it (" + error.message() + ")";
  const Slurped read = Slurp(absolute.string(), largestStartFileBytes);
  if (!read.problem.empty()) return where + read.problem;
  const std::string& bytes = read.bytes;
  StartFile file;
  file.path = absolute.string();
  // The digest is taken over the same bytes that are decoded below, so it cannot describe a
  // different reading of the file.
  file.sha256 = HexOf(Sha256Of(bytes));
  if (!expectedSha256.empty() && expectedSha256 != file.sha256) {
    return where + "its SHA-256 is " + file.sha256 + ", not " + expectedSha256 +
           " as the description says: the file has changed since the run was described";
  }
  Decoded decoded;
  // The signatures are tested before the size, because an .npy or a PNG may happen to have a
  // square number of bytes and would then pass for a dump.
  if (bytes.rfind("\x93NUMPY", 0) == 0) {
    decoded = FromNpy(bytes);
  } else if (bytes.rfind("\x89PNG\r\n\x1a\n", 0) == 0) {
    decoded = FromPng(program, bytes);
  } else {
    const int side = SideOf(bytes.size());
    if (side == 0) {
      return where + "it is no lattice: not an .npy or a PNG, and its " + std::to_string(bytes.size()) +
             " bytes are not a dump of one byte a site (L * L bytes, L from " + std::to_string(smallestSide) +
             " to " + std::to_string(largestSide) + ")";
    }
    Codes codes{side, std::vector<std::int16_t>(bytes.size())};
    for (std::size_t k = 0; k < bytes.size(); ++k) codes.codes[k] = std::int16_t(std::uint8_t(bytes[k]));
    decoded = std::move(codes);
  }
  if (auto* problem = std::get_if<std::string>(&decoded)) return where + *problem;
  Codes& codes = std::get<Codes>(decoded);
  // One check serves all three kinds of file. The division and remainder undo the layout for the
  // message: with side 64, k = 130 is site (2, 2).
  for (std::size_t k = 0; k < codes.codes.size(); ++k) {
    const int code = codes.codes[k];
    if (code < 0 || code >= program.StrategyCount()) {
      const std::size_t side = std::size_t(codes.side);
      return where + "site (" + std::to_string(k / side) + ", " + std::to_string(k % side) + ") holds code " +
             std::to_string(code) + ", outside " + std::string(program.Name()) + "'s codes 0 to " +
             std::to_string(program.StrategyCount() - 1);
    }
  }
  file.side = codes.side;
  file.rule.kind = StartRule::Kind::pattern;
  // The rule's text carries the absolute path, while the messages above quote the path as it was
  // given.
  file.rule.pattern = std::make_shared<FilePattern>("file:" + file.path, codes.side, std::move(codes.codes));
  return file;
}

}  // namespace lattice::experiment
