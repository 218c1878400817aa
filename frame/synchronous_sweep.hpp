// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

#include "frame/frame.hpp"
#include "frame/site_keys.hpp"

namespace lattice {

// SynchronousDraws<F>: the frame of a synchronous sweep, in which every site
// is updated at once from the previous sweep's lattice.
//
// It offers a model what F offers, but `lattice` and the keys are the
// previous sweep's (read only: nothing patches them during the sweep), and
// WriteSite writes the new code into F's own lattice and notes it for the
// picture. Draws come straight from the random source, in the order the
// updates make them.
template <class F>
struct SynchronousDraws {
  static constexpr bool keyed = true;
  static constexpr bool synchronous = true;

  std::int32_t NextRandom() { return frame.random.NextRandom(); }
  F& Base() { return frame; }

  F& frame;
  const decltype(F::lattice)& lattice;
};

// One synchronous sweep of a model that offers SynchronousUpdate(frame, i,
// j) (GameModel): the lattice as it stands is kept in `previous` (storage of
// the caller's, made once, so that a sweep allocates nothing), its keys are
// built, and every site is updated in the order i outer, j inner, reading
// only the previous lattice and its keys. The frame's keys are then the
// previous lattice's, so they are marked stale.
template <class Model, class F>
void SynchronousSweep(Model& model, F& frame, decltype(F::lattice)& previous) {
  previous = frame.lattice;
  BuildKeys<typename Model::Keys>(frame);
  SynchronousDraws<F> synchronous{frame, previous};
  const int L = frame.Side();
  for (int i = 0; i < L; ++i) {
    for (int j = 0; j < L; ++j) model.SynchronousUpdate(synchronous, i, j);
  }
  frame.keysValid = false;
}

}  // namespace lattice
