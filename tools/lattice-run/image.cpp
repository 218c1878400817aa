// SPDX-License-Identifier: MIT
#include "tools/lattice-run/image.hpp"

#include <png.h>

#include <csetjmp>

namespace lattice {
namespace {

// Turns packed 0xRRGGBB pixels into a PNG file's bytes in memory. PngOf checks the size and owns
// the output string and a one-row buffer; Encode drives libpng, which passes each finished piece
// to Append to join to that string.
void Append(png_structp png, png_bytep data, png_size_t length) {
  static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), length);
}

// libpng reports an error by longjmp; nothing here owns memory across it
// but the std::string and row buffer, which live outside the jump.
bool Encode(const std::uint32_t* pixels, int width, int height, std::string& bytes, std::vector<png_byte>& row) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  // Set before the calls below: an error in one of them comes back here with a nonzero value, and
  // both structs are freed.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, &bytes, Append, nullptr);
  png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < height; ++y) {
    const std::uint32_t* source = pixels + std::size_t(y) * std::size_t(width);
    for (int x = 0; x < width; ++x) {
      // The cast keeps the low eight bits, so 0xFFD55E00 gives D5, 5E, 00 and the top byte drops
      // out.
      row[std::size_t(3 * x)] = png_byte(source[x] >> 16);
      row[std::size_t(3 * x + 1)] = png_byte(source[x] >> 8);
      row[std::size_t(3 * x + 2)] = png_byte(source[x]);
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

std::string PngOf(const std::uint32_t* pixels, int width, int height) {
  if (width <= 0 || height <= 0) return {};
  std::string bytes;
  std::vector<png_byte> row(std::size_t(width) * 3);
  // A failure midway can leave part of a PNG in `bytes`, so an empty string is returned instead.
  if (!Encode(pixels, width, height, bytes, row)) return {};
  return bytes;
}

}  // namespace lattice
