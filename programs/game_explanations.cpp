// SPDX-License-Identifier: MIT
#include "programs/game_explanations.hpp"

#include <array>

namespace lattice::programs {
namespace {

// The words of the prisoner's dilemma's parameters, which snowdrift shares.
constexpr std::string_view pdParameters =
    "T is the temptation, what a defector earns from a cooperator; R what two cooperators each earn, S "
    "what a cooperator earns beside a defector, P what two defectors earn. K is the noise of the "
    "imitation: a site copies a random neighbour with probability 1/(1 + exp((P_i - P_j)/K)), so near "
    "0 it nearly always copies one who earns more, and at 1 and above almost at random. mu is the "
    "mutation, set in the game editor.";

// The element count is deduced from the initialisers, so a new entry needs no number changed. All
// six fields are string views filled by position: two swapped texts still compile. Adjacent
// literals join with nothing between them, hence the space that ends a piece. Names and figures
// repeat those in game_presets.cpp by hand, and no check ties the two, so change them together.
// The thresholds for T follow from the payoffs: a cooperator among cooperators earns 9 with itself
// counted, a corner defector of the block of nine earns 5T, which is 8.5 at T = 1.7 and 9.25 at T
// = 1.85, so only the second spreads.
constexpr std::array explanations{
    GameExplanation{
        "weak-prisoners-dilemma", "Weak prisoner's dilemma",
        "Cooperators pay to help their four neighbours, defectors take the help and give none: R = 1 to each "
        "of two cooperators, T = 1.02 to a defector beside a cooperator, nothing else. A site looks at a "
        "random neighbour and copies it the more likely the more it earns (Fermi imitation). Alone a "
        "cooperator always loses; together, in clusters, cooperators can hold out.",
        "Blue: C (cooperate). Red: D (defect).",
        pdParameters,
        "Watch the random start sort itself into blue clusters in a red sea: cooperators survive where they "
        "meet each other.\nRaise T from 1.02 to 1.1, then 1.2: the blue clusters shrink, and cooperation "
        "dies out as the temptation to defect rises (by T = 1.04 at K = 0.1).\nRaise K to 1: imitation "
        "becomes almost blind, the clusters melt, and the defectors hold about two thirds of the sites."},
    GameExplanation{
        "spatial-prisoners-dilemma", "Spatial prisoner's dilemma",
        "The classic picture of the spatial prisoner's dilemma: every site plays its eight neighbours and "
        "itself, and then all sites at once take the strategy of whoever earned most among them (imitate the "
        "best, synchronous). The run starts from one defector in the middle of a world of cooperators.",
        "Blue: C (cooperate). Red: D (defect).",
        "T is the temptation, what a defector earns from each cooperator; R = 1 is what two cooperators "
        "each earn, S = P = 0. mu is the mutation, set in the game editor.",
        "Step sweep by sweep from the single defector: a square of red grows and breaks up into a "
        "symmetric pattern that keeps changing, as a kaleidoscope.\nSet T to 1.7 before starting: the "
        "defectors stay a block of nine. At T = 2.1 they grow into diagonal lines and stop; above 2.25 "
        "they take the whole lattice.\nRestart with start random:0.1: the "
        "symmetry is gone, but cooperators and defectors still live side by side."},
    GameExplanation{
        "snowdrift", "Snowdrift",
        "Two drivers stuck behind a snowdrift: each does best to shovel if the other will not, and to stay in "
        "the car if the other shovels (T = 1.3 > R = 1 > S = 0.7 > P = 0). Unlike the prisoner's dilemma, "
        "neither strategy can win alone; sites imitate better-earning neighbours (Fermi imitation).",
        "Blue: C (shovel). Red: D (stay in the car).",
        pdParameters,
        "Watch the lattice settle into a mixed state of blue and red in thin, filament-like clusters; the "
        "densities level off, neither at 0 nor at 1.\nRaise T to 1.6 and S down to 0.4: defectors become "
        "more common, but cooperators still persist.\nPlot the densities and press New seed: the mixed "
        "state comes back at about the same level."},
    GameExplanation{
        "stag-hunt", "Stag hunt",
        "Hunting a stag pays most, but only if the neighbour hunts it too; a hare is a safe, smaller meal. "
        "Both are best replies to themselves (a coordination game), so the lattice splits into domains "
        "of stag hunters and hare hunters, and sites imitate better-earning neighbours (Fermi imitation).",
        "Blue: stag. Red: hare.",
        "R is what two stag hunters earn, S what a stag hunter earns beside a hare hunter, T what a hare "
        "hunter earns beside a stag hunter, P what two hare hunters earn. K is the noise of the "
        "imitation, as in the other games. mu is the mutation, set in the game editor.",
        "Watch the domains of blue and red form and their walls straighten; the payoff-dominant stag usually "
        "wins here.\nLower S to -1: the risk of hunting the stag alone grows, and hare hunters take "
        "over.\nRaise K to 1: the imitation grows noisy, yet the stags still take the lattice."},
    GameExplanation{
        "rock-paper-scissors", "Rock-paper-scissors",
        "Three strategies, each beating the next: paper wraps rock, scissors cut paper, rock blunts "
        "scissors. No strategy can win for good, so they chase each other round the lattice; sites "
        "imitate better-earning neighbours (Fermi imitation).",
        "Red: rock. Yellow: paper. Blue: scissors.",
        "A_rock_paper is what rock earns against paper, and so on for every pair: each strategy wins 1 from "
        "the one it beats and loses 1 to the other. K is the noise of the imitation. mu is the mutation, "
        "set in the game editor.",
        "Watch the random start grow into patches of one colour that chase each other, each spreading into "
        "the one it beats: rotating spirals and moving domains.\nRaise K to 1: the patches dissolve "
        "into a fine mixture.\nMake A_rock_scissors 2: rock wins more, yet paper, which beats rock, "
        "becomes the most common."},
};

}  // namespace

// Scans the table from the front, which is enough for a handful of entries. The pointer it returns
// leads into the constant table itself, so it stays valid for the whole run and the caller must
// not delete it. The table is fixed at compile time, so unlike the preset list, which is built on
// its first use, it needs no set-up before a lookup. Only the name is looked at, neither payoffs
// nor rule: a game with changed numbers that keeps the name "snowdrift" still gets the preset's
// text, with T = 1.3 in it.
const GameExplanation* FindGameExplanation(std::string_view name) {
  for (const GameExplanation& e : explanations) {
    // The match is exact, case included: "snowdrift" finds its entry, while the menu title
    // "Snowdrift" does not. The loop variable has to stay a reference, since the address of a copy
    // would dangle once the function returns. With two entries of one name the earlier would win
    // and the later could not be reached.
    if (e.name == name) return &e;
  }
  // An empty name ends here too, as no entry has one, and so does "game", the name a GameEntry
  // shows for a game without its own. Callers therefore have to test the result before reading a
  // field.
  return nullptr;
}

}  // namespace lattice::programs
