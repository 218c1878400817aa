// SPDX-License-Identifier: MIT
// A simulation's state saved to bytes and loaded back: the loaded simulation
// sweeps on exactly as the saved one, for every program, on one thread and
// on several; and bytes that are not an intact state of this format and
// engine are refused.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "experiment/game_description.hpp"
#include "experiment/simulation_state.hpp"
#include "programs/catalog.hpp"
#include "tools/lattice-run/sha256.hpp"

namespace lattice::experiment {
namespace {

TEST(SimulationState, Sha256AgreesWithOpenSslAcrossBlockBoundaries) {
  // Every tail length of one and two blocks, where the padding moves into a
  // second block (56 and more), and a long input of many blocks.
  std::string text;
  for (int n = 0; n < 200; ++n) {
    Sha256 reference;
    reference.Add(text.data(), text.size());
    EXPECT_EQ(HexOf(Sha256Of(text)), reference.Hex()) << n << " bytes";
    text += char(n * 37 + 11);
  }
  std::string big(1 << 20, '\0');
  for (std::size_t k = 0; k < big.size(); ++k) big[k] = char(k * k >> 5);
  Sha256 reference;
  reference.Add(big.data(), big.size());
  EXPECT_EQ(HexOf(Sha256Of(big)), reference.Hex());
}

struct Snapshot {
  std::vector<std::int16_t> codes;
  std::vector<std::uint32_t> picture;
  std::uint64_t draws = 0, updates = 0;
};

Snapshot SnapshotOf(const Simulation& s) {
  Snapshot o;
  const std::size_t sites = std::size_t(s.LatticeSide()) * std::size_t(s.LatticeSide());
  o.codes.assign(s.CodeData(), s.CodeData() + sites);
  const std::size_t pixels = std::size_t(s.PixelSide()) * std::size_t(s.PixelSide());
  o.picture.assign(s.ViewPixels(), s.ViewPixels() + pixels);
  o.draws = s.DrawsMade();
  o.updates = s.UpdateCount();
  return o;
}

ParameterValues OwnValues(const ProgramEntry& program) {
  ParameterValues values{};
  for (std::size_t k = 0; k < program.parameters.size(); ++k) values[k] = program.parameters[k].value;
  return values;
}

// A simulation of `program` with a seed and start rule of its own, laid out
// and swept `before` times, then with its first value changed, so that the
// values in force are not the program's.
std::unique_ptr<Simulation> Begun(const ProgramEntry& program, Host& host, int L, int threads, bool randomStart,
                                  int before, ParameterValues& values) {
  values = OwnValues(program);
  auto simulation = program.createWith(host, RunSettings{values, L});
  simulation->SetSeed(1234567);
  if (randomStart) simulation->SetStartRule({StartRule::Kind::random, 0, 0.375});
  simulation->SetLatticeThreads(threads);
  simulation->LayOut();
  simulation->Sweeps(before);
  values[0] *= 1.25;
  simulation->SetParameterValues(values);
  return simulation;
}

TEST(SimulationState, LoadedStateSweepsOnAsTheUninterruptedRunForEveryProgram) {
  struct Case {
    int L;  // 0: the program's own, fixed when compiled
    int threads;
    bool randomStart;
    int N, M;  // sweeps before the save and after it
  };
  // The programs' own sides are large, and a lattice on threads that
  // wait for each other is slow on a busy machine: few sweeps for those.
  const Case cases[] = {{0, 1, false, 1, 1}, {24, 1, true, 3, 2}, {37, 2, true, 1, 1}};
  int threaded = 0;  // programs whose sweeps did run on several threads
  for (const ProgramEntry& program : programs::Catalog()) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(program.name) + " L " + std::to_string(c.L) + " threads " + std::to_string(c.threads));
      SilentHost host;
      ParameterValues values;
      auto whole = Begun(program, host, c.L, c.threads, c.randomStart, c.N, values);
      auto saved = Begun(program, host, c.L, c.threads, c.randomStart, c.N, values);
      const std::string bytes = StateBytes(StateOf(*saved, program, values, 1, c.N));
      saved.reset();

      auto loadedState = StateOfBytes(bytes);
      ASSERT_TRUE(std::holds_alternative<SimulationState>(loadedState)) << std::get<std::string>(loadedState);
      const SimulationState& state = std::get<SimulationState>(loadedState);
      EXPECT_EQ(state.start, 1);
      EXPECT_EQ(state.sweep, c.N);
      auto loaded = SimulationOf(state, host, c.threads);
      EXPECT_EQ(loaded->LatticeThreads(), whole->LatticeThreads());
      if (loaded->LatticeThreads() > 1) ++threaded;

      whole->Sweeps(c.M);
      loaded->Sweeps(c.M);
      const Snapshot a = SnapshotOf(*whole), b = SnapshotOf(*loaded);
      EXPECT_EQ(a.codes, b.codes);
      EXPECT_EQ(a.picture, b.picture);
      EXPECT_EQ(a.draws, b.draws);
      EXPECT_EQ(a.updates, b.updates);
      // The whole state, ring included, and the counters as a front end
      // carries them on.
      EXPECT_EQ(StateBytes(StateOf(*whole, program, values, 1, c.N + c.M)),
                StateBytes(StateOf(*loaded, program, state.values, state.start, state.sweep + c.M)));

      // The seed and the start rule carry over to the next Start.
      whole->LayOut();
      loaded->LayOut();
      whole->Sweeps(1);
      loaded->Sweeps(1);
      EXPECT_EQ(SnapshotOf(*whole).codes, SnapshotOf(*loaded).codes);
    }
  }
  EXPECT_GE(threaded, 4);
}

// A game's state holds the game's object in place of a program's name, and
// loads into a simulation of the same game that sweeps on as the saved one:
// every kind of sweep (random and synchronous updating, mutation, a rule
// whose draws vary, summed payoffs) on the lattices beside von Neumann's.
TEST(SimulationState, AGamesStateLoadsIntoTheSameGameAndSweepsOn) {
  struct Case {
    const char* line;
    int L, threads;
  };
  const Case cases[] = {
      {"strategies=rock/paper/scissors,payoffs=0/-1/1:1/0/-1:-1/1/0,rule=fermi,K=0.2,neighbourhood=triangular,"
       "mutation=0.01", 20, 2},
      {"strategies=C/D,payoffs=1/0:1.85/0,rule=imitate-best,neighbourhood=moore,self_interaction=true,"
       "updating=synchronous", 21, 1},
      {"strategies=A/B,payoffs=1/0.2:1.3/0,rule=death-birth,w=2,neighbourhood=honeycomb", 16, 2},
      {"strategies=a/b/c,payoffs=1/0/0:0/1/0:0/0/1,rule=improve,neighbourhood=von-neumann", 13, 1},
      {"strategies=a/b/c/d/e,payoffs=1/0/0/0/0:0/1/0/0/0:0/0/1/0/0:0/0/0/1/0:0/0/0/0/1,rule=logit,K=0.5,"
       "neighbourhood=moore", 12, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    auto game = GameOfLine(c.line);
    ASSERT_TRUE(std::holds_alternative<Game>(game));
    auto entry = programs::GameEntry::Make(std::get<Game>(game));
    ASSERT_TRUE(std::holds_alternative<programs::GameEntry>(entry));
    const Runnable program(std::make_shared<const programs::GameEntry>(std::get<programs::GameEntry>(std::move(entry))));
    const auto begun = [&](Host& host, ParameterValues& values) {
      values = program.OwnValues();
      auto simulation = program.Create(host, RunSettings{values, c.L});
      simulation->SetSeed(7654321);
      simulation->SetLatticeThreads(c.threads);
      simulation->LayOut();
      simulation->Sweeps(3);
      values[0] += 0.25;
      program.SetValues(*simulation, values);
      return simulation;
    };
    SilentHost host;
    ParameterValues values;
    auto whole = begun(host, values);
    auto saved = begun(host, values);
    const std::string bytes = StateBytes(StateOf(*saved, program, values, 1, 3));
    saved.reset();
    const std::string header = bytes.substr(0, bytes.find('\n'));
    EXPECT_NE(header.find("\"game\":{"), std::string::npos) << header;
    EXPECT_EQ(header.find("\"program\""), std::string::npos) << header;

    auto loadedState = StateOfBytes(bytes);
    ASSERT_TRUE(std::holds_alternative<SimulationState>(loadedState)) << std::get<std::string>(loadedState);
    const SimulationState& state = std::get<SimulationState>(loadedState);
    ASSERT_NE(state.program.GameOf(), nullptr);
    EXPECT_EQ(state.program.GameOf()->GetGame(), program.GameOf()->GetGame());
    EXPECT_EQ(state.values, values);
    auto loaded = SimulationOf(state, host, c.threads);
    whole->Sweeps(4);
    loaded->Sweeps(4);
    const Snapshot a = SnapshotOf(*whole), b = SnapshotOf(*loaded);
    EXPECT_EQ(a.codes, b.codes);
    EXPECT_EQ(a.picture, b.picture);
    EXPECT_EQ(a.draws, b.draws);
    EXPECT_EQ(a.updates, b.updates);
    EXPECT_EQ(StateBytes(StateOf(*whole, program, values, 1, 7)),
              StateBytes(StateOf(*loaded, state.program, state.values, state.start, state.sweep + 4)));
  }
}

TEST(SimulationState, StateBeforeTheFirstStartLoadsAsAFreshSimulation) {
  const ProgramEntry& program = *programs::FindProgram("hawkdove-logit");
  SilentHost host;
  const ParameterValues values = OwnValues(program);
  auto fresh = program.createWith(host, RunSettings{values, 20});
  fresh->SetSeed(99);
  auto state = StateOfBytes(StateBytes(StateOf(*fresh, program, values, 0, 0)));
  ASSERT_TRUE(std::holds_alternative<SimulationState>(state)) << std::get<std::string>(state);
  auto loaded = SimulationOf(std::get<SimulationState>(state), host);
  EXPECT_FALSE(loaded->Started());
  fresh->LayOut();
  loaded->LayOut();
  fresh->Sweeps(2);
  loaded->Sweeps(2);
  EXPECT_EQ(SnapshotOf(*fresh).codes, SnapshotOf(*loaded).codes);
  EXPECT_EQ(fresh->DrawsMade(), loaded->DrawsMade());
}

// A state to spoil, and ways to spoil it that keep its digest right.
class RefusedState : public ::testing::Test {
 protected:
  void SetUp() override {
    program = programs::FindProgram("coordgame-a");
    ParameterValues values;
    auto simulation = Begun(*program, host, 24, 1, false, 2, values);
    bytes = StateBytes(StateOf(*simulation, *program, values, 1, 2));
    header = bytes.find('\n') + 1;
  }
  // `bytes` with its digest made again for its changed content.
  static std::string Resealed(std::string b) {
    b.resize(b.size() - 32);
    const auto digest = Sha256Of(b);
    return b.append(reinterpret_cast<const char*>(digest.data()), digest.size());
  }
  // The header with `from` replaced by `to`, resealed.
  std::string Edited(const std::string& from, const std::string& to) const {
    std::string b = bytes;
    const std::size_t at = b.find(from);
    EXPECT_LT(at, header) << from;
    return Resealed(b.replace(at, from.size(), to));
  }
  std::string Refusal(const std::string& b) const {
    auto state = StateOfBytes(b);
    if (std::holds_alternative<SimulationState>(state)) return "(loaded)";
    return std::get<std::string>(state);
  }

  SilentHost host;
  const ProgramEntry* program = nullptr;
  std::string bytes;
  std::size_t header = 0;  // where the ring begins
};

TEST_F(RefusedState, TheUnspoiltStateLoads) { EXPECT_EQ(Refusal(bytes), "(loaded)"); }

TEST_F(RefusedState, ADamagedByteAnywhere) {
  const std::size_t ring = header, lattice = header + 65536, digest = bytes.size() - 32;
  const std::size_t places[] = {0,           12,          header / 2,  header - 1, ring,         ring + 3,
                                ring + 40000, lattice - 1, lattice,     lattice + 300, digest - 1, digest,
                                bytes.size() - 1};
  for (std::size_t at : places) {
    for (int flip : {0x01, 0x80}) {
      std::string b = bytes;
      b[at] = char(b[at] ^ flip);
      const std::string refusal = Refusal(b);
      EXPECT_NE(refusal, "(loaded)") << "byte " << at;
      if (at >= header) {
        EXPECT_EQ(refusal, "damaged: its SHA-256 does not match its content") << "byte " << at;
      }
    }
  }
  EXPECT_EQ(Refusal(bytes + "x"), "damaged: its SHA-256 does not match its content");
}

TEST_F(RefusedState, ATruncatedState) {
  for (std::size_t keep : {bytes.size() - 1, bytes.size() - 33, header + 100, header}) {
    EXPECT_EQ(Refusal(bytes.substr(0, keep)),
              "truncated: " + std::to_string(keep) + " bytes of the state's " + std::to_string(bytes.size()));
  }
  EXPECT_NE(Refusal(bytes.substr(0, header / 2)), "(loaded)");
  EXPECT_NE(Refusal(""), "(loaded)");
}

TEST_F(RefusedState, AnotherFormatVersionOrEngine) {
  struct Case {
    std::string bytes;
    std::string refusal;
  };
  const Case cases[] = {
      {"{\"format\": \"lattice-games/run\", \"format_version\": 1, \"program\": \"coordgame-a\"}\n",
       "a lattice-games/run file, not a lattice-games state"},
      {Edited("lattice-games/state", "lattice-games/run"), "a lattice-games/run file, not a lattice-games state"},
      {std::string("\x89PNG\r\n\x1a\n", 8) + std::string(100, '\0'),
       "not a lattice-games state (its first line is not a state's header)"},
      {Edited("\"format_version\":1", "\"format_version\":2"),
       "a lattice-games state of format version 2; this engine reads version 1"},
      {Edited("\"engine_version\":1", "\"engine_version\":2"),
       "a state of engine version 2; this engine is version 1, whose sweeps would not carry it on exactly"},
  };
  for (const Case& c : cases) EXPECT_EQ(Refusal(c.bytes), c.refusal);
}

TEST_F(RefusedState, ContentThatDoesNotFitItsProgram) {
  std::string outside = bytes;
  outside[header + 65536 + 24 * 5 + 7] = char(program->strategyCount);
  struct Case {
    std::string bytes;
    std::string refusal;
  };
  const Case cases[] = {
      {Resealed(outside), "site (5, 7) holds code 2; coordgame-a has codes 0 to 1"},
      {Edited("\"L\":24", "\"L\":25"), "a state of 25 x 25 sites is " + std::to_string(bytes.size() + 49) +
                                            " bytes long, not " + std::to_string(bytes.size())},
      {Edited("\"L\":24", "\"L\":3"), "a state's L must be a side from 4 to 8192"},
      {Edited("coordgame-a", "coordgame-z"),
       "the state's program 'coordgame-z' is not one of " + std::string(programs::ProgramNames())},
      {Edited("\"K\":", "\"k\":"), "the state's values are not coordgame-a's (k where K was due)"},
      {Edited("\"K\":0.25", "\"K\":-0.25"), "(any)"},
      {Edited("\"seed\":1234567", "\"seed\":0"), "a state's seed must be a whole number from 1 to 2147483646"},
      {Edited("\"kind\":\"own\"", "\"kind\":\"all\",\"code\":2"),
       "a state's start_rule's code must be a code of coordgame-a, 0 to 1"},
      {Edited("\"start\":1", "\"start\":-1"), "a state's start must be a count of Starts from 0 to 1000000000"},
      {Edited("\"start\":1", "\"start\":0"), "a state before its first Start has made no sweeps (its sweep is not 0)"},
  };
  for (const Case& c : cases) {
    const std::string refusal = Refusal(c.bytes);
    if (c.refusal == "(any)") {
      EXPECT_NE(refusal, "(loaded)");
    } else {
      EXPECT_EQ(refusal, c.refusal);
    }
  }
}

}  // namespace
}  // namespace lattice::experiment
