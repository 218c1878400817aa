// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <string>
#include <string_view>

namespace lattice {

// The engine's texts (names, captions, strategy names) are UTF-8 string_views;
// Qt wants QString. The two directions, in one place.
inline QString ToQString(std::string_view text) {
  return QString::fromUtf8(text.data(), qsizetype(text.size()));
}
inline std::string ToStdString(const QString& text) { return text.toStdString(); }

}  // namespace lattice
