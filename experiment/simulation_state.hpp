// SPDX-License-Identifier: MIT
#pragma once

// A simulation's state as bytes, which every front end writes and reads: one
// lattice, its random source and position, the draw count, the Start and
// sweep reached, and the values in force. A state loaded back sweeps on
// exactly as the saved simulation would have.
//
// The bytes are a header line of JSON text, then the random ring, then the
// lattice, then the SHA-256 of everything before it (docs/run-descriptions.md
// gives the layout). Every number in them is written in one byte order and
// no field depends on the build, so a state moves between machines and
// between the native and the WebAssembly engines; whether it loads depends
// on the format's version and the engine's version alone.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "frame/host.hpp"
#include "frame/random_source.hpp"
#include "frame/simulation.hpp"
#include "programs/program_entry.hpp"
#include "programs/runnable.hpp"

namespace lattice::experiment {

struct RunDescription;

inline constexpr const char* stateFormat = "lattice-games/state";
inline constexpr int stateVersion = 1;
// The version of the dynamics: raised whenever a change to the engine makes
// one state sweep into another lattice or another draw count, so that a
// state never carries on under rules other than those that made it.
inline constexpr int engineVersion = 1;

struct SimulationState {
  // A program, named in the header, or a game, whose object the header holds.
  Runnable program;
  int side = 0;
  ParameterValues values{};  // in force, in the order of the program's list
  std::int32_t seed = startSeed;
  StartRule startRule;
  std::int64_t start = 0;  // Starts made; 0 before the first (no lattice yet)
  std::int64_t sweep = 0;  // sweeps since that Start
  std::uint64_t updates = 0;
  std::uint64_t draws = 0;  // the random source's count, so its ring position too
  std::array<std::int32_t, RandomSource::ringSize> ring{};
  std::vector<std::int16_t> codes;  // the code of (i, j) at i * side + j; empty when start is 0
};

// The state of `simulation`, a simulation of `program` with `values` in
// force, at sweep `sweep` of its Start `start`.
SimulationState StateOf(const Simulation& simulation, const Runnable& program, const ParameterValues& values,
                        std::int64_t start, std::int64_t sweep);

std::string StateBytes(const SimulationState& state);
// The state that `bytes` hold, or why they hold none: another format or
// version, another engine, a damaged or truncated file, or content that does
// not fit its program. Nothing of a refused state is used.
std::variant<SimulationState, std::string> StateOfBytes(std::string_view bytes);

// A new simulation of the state's program that carries on from it (or, when
// state.start is 0, one yet to be started with its seed and start rule),
// sweeping on `latticeThreads` threads.
std::unique_ptr<Simulation> SimulationOf(const SimulationState& state, Host& host, int latticeThreads = 1);

// A description of the state's setup: its program or game, L, the values
// in force, the seed and the start rule, with `sweeps` sweeps to a Start,
// so that a front end that carries a state on validates it as any run and
// a Start from it lays out the lattice the state's own Start would.
RunDescription SetupDescriptionOf(const SimulationState& state, std::int64_t sweeps);

// The SHA-256 digest of `bytes`, 32 bytes; portable code of its own, so that
// the WebAssembly engine computes it as the native one does.
std::array<std::uint8_t, 32> Sha256Of(std::string_view bytes);
// A digest as the files write it: 64 lowercase hexadecimal digits.
std::string HexOf(const std::array<std::uint8_t, 32>& digest);

}  // namespace lattice::experiment
