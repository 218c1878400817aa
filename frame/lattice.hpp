#pragma once

#include <array>
#include <cstdint>

namespace lattice {

// Lattice<L>: the L x L strategy codes of a simulation with its periodic wrap.
//
// Site (i, j) has i horizontal (the screen column) and j vertical (the screen
// row); the codes of one i lie together, j running fastest, so the code of
// (i, j) sits at offset i*L + j. NextIndex and PrevIndex serve both
// coordinates and make the lattice a torus; FillWrapTables writes them and is
// called at every Start. The side is a compile-time constant so that the
// storage is fixed and index arithmetic by L compiles to multiplies.
template <int L>
class Lattice {
 public:
  static_assert(L > 1);
  static constexpr int siteCount = L * L;

  std::int16_t& operator()(int i, int j) { return codes_[i * L + j]; }
  std::int16_t operator()(int i, int j) const { return codes_[i * L + j]; }

  void FillWrapTables() {
    for (int k = 0; k < L; ++k) {
      NextIndex[k] = k + 1;
      PrevIndex[k] = k - 1;
    }
    NextIndex[L - 1] = 0;
    PrevIndex[0] = L - 1;
    for (int k = 0; k < L; ++k) {
      NextColumn[k] = NextIndex[k] * L;
      PrevColumn[k] = PrevIndex[k] * L;
    }
  }

  // The codes of the four neighbours of (i, j) in the order every update
  // visits them: right, below, left, above, wrapping at the edges.
  std::array<int, 4> Neighbours(int i, int j) const {
    const int column = i * L;
    return {codes_[NextColumn[i] + j], codes_[column + NextIndex[j]], codes_[PrevColumn[i] + j],
            codes_[column + PrevIndex[j]]};
  }

  const std::array<std::int16_t, siteCount>& Codes() const { return codes_; }

  std::array<std::int32_t, L> NextIndex{};
  std::array<std::int32_t, L> PrevIndex{};
  // NextIndex[k] * L and PrevIndex[k] * L: the offsets of the columns to the
  // right and to the left of column k.
  std::array<std::int32_t, L> NextColumn{};
  std::array<std::int32_t, L> PrevColumn{};

 private:
  std::array<std::int16_t, siteCount> codes_{};
};

}  // namespace lattice
