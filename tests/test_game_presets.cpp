// SPDX-License-Identifier: MIT
// The programs that are the general model with their own game: given that
// game, GameModel makes the program's lattices, draws and pictures bit for
// bit, from the program's own Start.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "model_fixture.hpp"
#include "models/games/program_games.hpp"
#include "programs/catalog.hpp"

namespace lattice {
namespace {

// Program P's frame and parameters with GameModel M playing P's game.
template <class P, class M, GameParameters (*toGame)(const typename P::Model::Parameters&)>
struct AsGame {
  static constexpr std::string_view name = P::name;
  static constexpr FrameConstants constants = P::constants;
  using Model = M;
  static constexpr GameParameters parameters = toGame(P::parameters);
};

template <class P, class G>
void ExpectTheGameMakesTheProgramsRun(int sweeps) {
  testing::ScriptedHost programHost, gameHost;
  const auto program = testing::AfterSweeps<P>(programHost, sweeps);
  const auto game = testing::AfterSweeps<G>(gameHost, sweeps);
  ASSERT_EQ(programHost.sweeps, sweeps) << P::name;
  ASSERT_EQ(gameHost.sweeps, sweeps) << P::name;
  EXPECT_EQ(game->DrawCounter(), program->DrawCounter()) << P::name;
  EXPECT_TRUE(game->GetFrame().lattice.Codes() == program->GetFrame().lattice.Codes()) << P::name;
  EXPECT_TRUE(std::equal(game->ViewPixels(), game->ViewPixels() + game->PixelSide() * game->PixelSide(),
                         program->ViewPixels()))
      << P::name << ": pictures differ";
}

TEST(GamePresets, TheGlauberAndImprovementProgramsAreTheGeneralModelWithTheirGame) {
  using namespace programs;
  namespace g = program_games;
  ExpectTheGameMakesTheProgramsRun<CoordgameA, AsGame<CoordgameA, g::Coordination, g::FromCoordination>>(40);
  ExpectTheGameMakesTheProgramsRun<CoordgameC, AsGame<CoordgameC, g::Coordination, g::FromCoordination>>(40);
  ExpectTheGameMakesTheProgramsRun<PottsCyclicProgram, AsGame<PottsCyclicProgram, g::PottsCyclic, g::FromPottsCyclic>>(40);
  ExpectTheGameMakesTheProgramsRun<HawkdoveLogit, AsGame<HawkdoveLogit, g::HawkDoveLogit, g::FromHawkDove>>(40);
  ExpectTheGameMakesTheProgramsRun<HawkdoveImprove, AsGame<HawkdoveImprove, g::HawkDoveImprove, g::FromHawkDove>>(40);
}

// coordgame-b lays its lattice out by a start rule of its own (mostly D);
// from that lattice the general model sweeps as the program does.
TEST(GamePresets, CoordgameBSweepsAsTheGeneralModelFromItsOwnLayout) {
  using P = programs::CoordgameB;
  testing::ScriptedHost host;
  const auto laidOut = testing::AfterSweeps<P>(host, 0);
  auto program = testing::CopyOfState(*laidOut);
  auto game = testing::CopyOfState(*laidOut);
  P::Model programModel(P::parameters);
  programModel.SetUpPayoffs();
  program_games::Coordination gameModel(program_games::FromCoordination(P::parameters));
  gameModel.SetUpPayoffs();
  std::int64_t changed = 0;
  for (int sweep = 0; sweep < 40; ++sweep) {
    const auto before = program->lattice.Codes();
    Sweep<true>(programModel, *program);
    Sweep<true>(gameModel, *game);
    for (std::size_t k = 0; k < before.size(); ++k) changed += before[k] != program->lattice.Codes()[k];
  }
  EXPECT_GT(changed, 420 * 420 / 20);  // mostly D, it changes slowly; but it does
  EXPECT_EQ(game->random.DrawCounter(), program->random.DrawCounter());
  EXPECT_TRUE(game->lattice.Codes() == program->lattice.Codes());
}

}  // namespace
}  // namespace lattice
