// SPDX-License-Identifier: MIT
#pragma once

// GCC 12 in C++20 mode warns that std::string's insert of a literal (which
// "literal" + string also makes) may copy overlapping ranges of some 2^63
// bytes: a known false positive of its -Wrestrict, from a path of the
// inlined insert that a literal, which never lies inside the string, cannot
// take. These bracket the few statements it reports, so that the warning
// stays on everywhere else; other compilers have no such warning.
#if defined(__GNUC__) && !defined(__clang__)
#define LATTICE_RESTRICT_FALSE_POSITIVE_BEGIN \
  _Pragma("GCC diagnostic push") _Pragma("GCC diagnostic ignored \"-Wrestrict\"")
#define LATTICE_RESTRICT_FALSE_POSITIVE_END _Pragma("GCC diagnostic pop")
#else
#define LATTICE_RESTRICT_FALSE_POSITIVE_BEGIN
#define LATTICE_RESTRICT_FALSE_POSITIVE_END
#endif
