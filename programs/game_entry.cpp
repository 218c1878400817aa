// SPDX-License-Identifier: MIT
#include "programs/game_entry.hpp"

#include <algorithm>
#include <cmath>
#include <sstream>
#include <stdexcept>

#include "models/rules/best_response.hpp"
#include "models/rules/death_birth.hpp"
#include "models/rules/fermi.hpp"
#include "models/rules/glauber.hpp"
#include "models/rules/imitate_best.hpp"
#include "models/rules/improve.hpp"
#include "models/rules/logit.hpp"
#include "models/rules/voter.hpp"
#include "programs/games/makers.hpp"

namespace lattice::programs {

// Compiled in programs/games/, one file a rule.
namespace games {
// The extern template keeps this file from instantiating a rule's maker a second time. A new rule
// needs its line here and also a branch in MakerOfRule, or no game can reach it.
#define LATTICE_GAME_RULE_EXTERN(Rule) \
  extern template GameMaker MakerFor<Rule>(std::string_view, int, bool, bool);
LATTICE_GAME_RULE_EXTERN(rules::Glauber)
LATTICE_GAME_RULE_EXTERN(rules::Logit)
LATTICE_GAME_RULE_EXTERN(rules::Fermi)
LATTICE_GAME_RULE_EXTERN(rules::Voter)
LATTICE_GAME_RULE_EXTERN(rules::ImitateBest)
LATTICE_GAME_RULE_EXTERN(rules::DeathBirth)
LATTICE_GAME_RULE_EXTERN(rules::BestResponse)
LATTICE_GAME_RULE_EXTERN(rules::Improve)
#undef LATTICE_GAME_RULE_EXTERN
}  // namespace games

namespace {

// The shortest text that reads back as the same double.
std::string Number(double value) {
  std::ostringstream text;
  text.precision(17);
  for (int digits = 1; digits <= 17; ++digits) {
    text.str("");
    text.precision(digits);
    text << value;
    // Seventeen significant digits are enough for a double: 0.1 stops after one, 0.1 + 0.2 needs
    // all seventeen. NaN equals nothing, itself included, so it goes through every round and still
    // comes out as text.
    if (std::stod(text.str()) == value) break;
  }
  return text.str();
}

// A strategy's code is its place in game.strategies. A name not in the list gives -1, which
// GameEntryProblems reports and Cooperator turns into 0.
int CodeOf(const Game& game, const std::string& strategy) {
  const auto at = std::find(game.strategies.begin(), game.strategies.end(), strategy);
  return at == game.strategies.end() ? -1 : int(at - game.strategies.begin());
}

// The code playing C in a two-strategy game.
int Cooperator(const Game& game) { return game.roles.empty() ? 0 : std::max(0, CodeOf(game, game.roles[0])); }

// The name of the payoff entry of row a, column b, and what it is.
std::pair<std::string, std::string> EntryName(const Game& game, int a, int b) {
  const std::string& own = game.strategies[std::size_t(a)];
  const std::string& other = game.strategies[std::size_t(b)];
  const std::string meaning = "payoff of " + own + " against " + other;
  if (game.strategies.size() != 2) return {"A_" + own + "_" + other, meaning};
  const int c = Cooperator(game);
  // The row is the player, the column its opponent. With hawk as code 0, dove as code 1 and dove
  // playing C, row 0 against column 1 is D against C: the entry is T, "payoff of hawk against dove
  // (D against C)".
  const char* role = a == c ? (b == c ? "R" : "S") : (b == c ? "T" : "P");
  const std::string ownRole = a == c ? "C" : "D", otherRole = b == c ? "C" : "D";
  // Strategies named C and D by their roles need no roles beside them.
  if (own == ownRole && other == otherRole) return {role, meaning};
  return {role, meaning + " (" + ownRole + " against " + otherRole + ")"};
}

// A range to explore around a payoff: one unit, or its own size, either way.
ExploreRange AroundPayoff(double value) {
  // A payoff of 0.4 gets -0.6 to 1.4 and one of -3 gets -6 to 0. The floor of one unit keeps the
  // range from closing up at a payoff of 0.
  const double reach = std::max(1.0, std::fabs(value));
  return {value - reach, value + reach};
}

// Turns the rule's name, known only at run time, into the template argument of MakerFor; the
// neighbourhood, strategy count, mutation and updating stay ordinary arguments.
GameMaker MakerOfRule(const Game& game, bool mutation) {
  const int n = int(game.strategies.size());
  const bool synchronous = game.updating == "synchronous";
  const std::string& rule = game.rule;
  const std::string& nb = game.neighbourhood;
  if (rule == "glauber") return games::MakerFor<rules::Glauber>(nb, n, mutation, synchronous);
  if (rule == "logit") return games::MakerFor<rules::Logit>(nb, n, mutation, synchronous);
  if (rule == "fermi") return games::MakerFor<rules::Fermi>(nb, n, mutation, synchronous);
  if (rule == "voter") return games::MakerFor<rules::Voter>(nb, n, mutation, synchronous);
  if (rule == "imitate-best") return games::MakerFor<rules::ImitateBest>(nb, n, mutation, synchronous);
  if (rule == "death-birth") return games::MakerFor<rules::DeathBirth>(nb, n, mutation, synchronous);
  if (rule == "best-response") return games::MakerFor<rules::BestResponse>(nb, n, mutation, synchronous);
  if (rule == "improve") return games::MakerFor<rules::Improve>(nb, n, mutation, synchronous);
  // An unknown rule gets an empty maker. GameEntryProblems looks for this by testing create, so
  // Make refuses such a game.
  return {};
}

}  // namespace

GameMaker FindGameMaker(const Game& game, bool mutation) { return MakerOfRule(game, mutation); }

GameLayout GameLayout::Of(const Game& game) {
  // The flags say whether K and w are among the values at all. Where one is absent the later
  // values move up a place, so code must ask the layout for an index instead of assuming one.
  return {int(game.strategies.size()), games::HasNoise(game.rule), game.rule == "death-birth"};
}

GameParameters ApplyValues(GameParameters fields, const GameLayout& layout, std::span<const double> values) {
  // Every index below rests on this count.
  if (values.size() != std::size_t(layout.Count())) throw std::invalid_argument("one value per parameter of the game");
  const int n = layout.n;
  for (int a = 0; a < n; ++a) {
    // Values come packed n to a row, while the payoff table has rows of maxStrategies. With n = 2,
    // row 1, column 0 is read from values[2] and written to payoffs[maxStrategies].
    for (int b = 0; b < n; ++b) fields.payoffs[std::size_t(a * maxStrategies + b)] = values[std::size_t(a * n + b)];
  }
  // K comes in and its inverse is stored: K = 0.25 gives beta = 4. ValueProblems refuses a K that
  // is not above 0 before it calls this function.
  if (layout.noise) fields.beta = 1.0 / values[std::size_t(layout.KIndex())];
  if (layout.intensity) fields.w = values[std::size_t(layout.WIndex())];
  fields.mu = values[std::size_t(layout.MuIndex())];
  return fields;
}

// Checks in stages and returns after a stage that found something, because each later stage
// indexes or names things by what the earlier ones have established.
experiment::Problems GameEntryProblems(const Game& game) {
  experiment::Problems problems;
  for (const GameProblem& p : GameProblems(game)) problems.push_back({"game." + p.field, p.problem});
  if (!problems.empty()) return problems;
  const int n = int(game.strategies.size());
  if (!game.roles.empty()) {
    if (n != 2 || game.roles.size() != 2) {
      problems.push_back({"game.roles", "roles name the strategies of C and of D in a game of two strategies"});
    } else {
      for (std::size_t r = 0; r < 2; ++r) {
        if (CodeOf(game, game.roles[r]) < 0) {
          problems.push_back({std::string("game.roles.") + (r == 0 ? "C" : "D"), "'" + game.roles[r] + "' is not a strategy"});
        }
      }
      // Compared only once both roles are known strategies, so one mistake is not reported twice.
      if (problems.empty() && game.roles[0] == game.roles[1]) {
        problems.push_back({"game.roles", "C and D are two different strategies"});
      }
    }
  }
  // EntryName needs correct roles: Cooperator would quietly take code 0 for an unknown one.
  if (!problems.empty()) return problems;
  // A_a_b names may meet (a_b against c, a against b_c), and a strategy
  // may be named as an entry; either would make a name mean two things.
  std::vector<std::string> names;
  for (int a = 0; a < n; ++a) {
    for (int b = 0; b < n; ++b) {
      std::string name = EntryName(game, a, b).first;
      // With strategies a, b_c, a_b and c, a against b_c and a_b against c would both be A_a_b_c.
      if (std::find(names.begin(), names.end(), name) != names.end()) {
        problems.push_back({"game.strategies", "two payoff entries would both be named " + name});
        return problems;
      }
      names.push_back(std::move(name));
    }
  }
  for (int s = 0; s < n; ++s) {
    const std::string& strategy = game.strategies[std::size_t(s)];
    if (std::find(names.begin(), names.end(), strategy) != names.end()) {
      problems.push_back({"game.strategies[" + std::to_string(s) + "]", "'" + strategy + "' is the name of a payoff entry"});
    }
  }
  // Asked last, with the same mutation flag Make uses, so the maker Make fetches is known to have
  // a create.
  if (problems.empty() && !FindGameMaker(game, game.mu > 0.0).create) {
    problems.push_back({"game", "the engine has no " + game.rule + " on " + game.neighbourhood + " with " +
                                    std::to_string(n) + " strategies"});
  }
  return problems;
}

std::variant<GameEntry, experiment::Problems> GameEntry::Make(const Game& game) {
  experiment::Problems problems = GameEntryProblems(game);
  if (!problems.empty()) return problems;
  GameEntry entry;
  entry.game_ = game;
  // Game and layout are set first because OwnValues, called further down, reads both.
  entry.layout_ = GameLayout::Of(game);
  entry.name_ = game.name.empty() ? "game" : game.name;
  entry.summary_ = game.rule + " on " + game.neighbourhood + (game.selfInteraction ? " with self-interaction" : "") +
                   ", " + game.updating + " updating";
  // Read from the entry's own copy of the game, so the names do not depend on how long the
  // caller's game lives.
  for (const std::string& s : entry.game_.strategies) entry.strategyNames_.emplace_back(s);
  const int n = int(game.strategies.size());
  for (int a = 0; a < n; ++a) {
    for (int b = 0; b < n; ++b) {
      auto [name, meaning] = EntryName(game, a, b);
      entry.parameterNames_.push_back(std::move(name));
      entry.meanings_.push_back(std::move(meaning));
    }
  }
  if (entry.layout_.noise) {
    entry.parameterNames_.push_back("K");
    entry.meanings_.push_back("noise: the rule's factor is 1/K");
  }
  if (entry.layout_.intensity) {
    entry.parameterNames_.push_back("w");
    entry.meanings_.push_back("selection intensity: a player's fitness is exp(w P)");
  }
  entry.parameterNames_.push_back("mu");
  entry.meanings_.push_back(game.mu > 0.0 ? "mutation: the probability that an update takes a random strategy"
                                          : "mutation: the probability that an update takes a random strategy "
                                            "(a run without mutation at its start has none)");
  // Position k pairs a value with its name and meaning, so OwnValues must list them in the order
  // pushed above: payoffs by row, K, w, mu. A new parameter has to be added to both, and to
  // GameLayout and ApplyValues.
  const std::vector<double> own = entry.OwnValues();
  for (std::size_t k = 0; k < own.size(); ++k) {
    ParameterInfo info{.name = entry.parameterNames_[k], .value = own[k], .meaning = entry.meanings_[k]};
    const int index = int(k);
    if (index < n * n) {
      info.explore = AroundPayoff(own[k]);
    } else if (entry.layout_.noise && index == entry.layout_.KIndex()) {
      info.positive = true;
      // The lower end stays above 0, as K must: K = 0.2 gets 0.01 to 2, K = 0.01 gets 0.005 to 2,
      // K = 5 gets 0.01 to 10.
      info.explore = {std::min(0.01, own[k] / 2), std::max(2.0, 2 * own[k])};
    } else if (entry.layout_.intensity && index == entry.layout_.WIndex()) {
      // Unlike K, w may be negative, and the range follows it: w = 3 gets 0 to 6, w = -1 gets -2
      // to 2.
      info.explore = {std::min(0.0, 2 * own[k]), std::max(2.0, 2 * own[k])};
    } else {
      // A game that starts with mu at 0 is given a maker without mutation, so mu can then only be
      // chosen at set-up, not changed during a run.
      info.role = game.mu > 0.0 ? ParameterRole::live : ParameterRole::setup;
      // Capped at 1, as mu is a probability: 0 gets 0 to 0.1, 0.2 gets 0 to 0.4, 0.8 gets 0 to 1.
      info.explore = {0.0, std::max(0.1, std::min(1.0, 2 * own[k]))};
    }
    entry.parameters_.push_back(info);
  }
  const GameMaker maker = FindGameMaker(game, game.mu > 0.0);
  entry.canFreeze_ = maker.canFreeze;
  entry.bands_ = maker.bands;
  return entry;
}

// At most one parameter matches: payoff names are R, S, T, P or begin with A_, so none meets K, w
// or mu, and GameEntryProblems has refused clashes among them.
int GameEntry::ParameterIndex(std::string_view name) const {
  for (std::size_t k = 0; k < parameters_.size(); ++k) {
    if (parameters_[k].name == name) return int(k);
  }
  return -1;
}

std::vector<double> GameEntry::OwnValues() const {
  std::vector<double> values;
  for (const auto& row : game_.payoffs) values.insert(values.end(), row.begin(), row.end());
  if (layout_.noise) values.push_back(game_.K);
  if (layout_.intensity) values.push_back(game_.w);
  values.push_back(game_.mu);
  return values;
}

void GameEntry::WritePalette(Palette& palette) const {
  const GameParameters p = ParametersOf(game_);
  // Writes one colour per strategy and leaves the rest of the palette as it was.
  for (int s = 0; s < StrategyCount(); ++s) palette[std::size_t(s)] = p.colours[std::size_t(s)];
}

experiment::Problems GameEntry::ValueProblems(std::span<const double> values) const {
  experiment::Problems problems;
  if (values.size() != parameters_.size()) {
    problems.push_back({"parameters", "the game has " + std::to_string(parameters_.size()) + " parameters, not " +
                                          std::to_string(values.size())});
    // With a wrong count the loop below could not pair values with parameters.
    return problems;
  }
  for (std::size_t k = 0; k < values.size(); ++k) {
    const std::string field = "parameters." + parameterNames_[k];
    const double v = values[k];
    // Finiteness comes first, so NaN and the infinities get this message and not one about a
    // range.
    if (!std::isfinite(v)) {
      problems.push_back({field, "must be a finite number, not " + Number(v)});
    } else if (parameters_[k].positive && !(v > 0.0)) {
      problems.push_back({field, "must be above 0, not " + Number(v)});
    } else if (int(k) == layout_.MuIndex() && !(v >= 0.0 && v <= 1.0)) {
      problems.push_back({field, "must be from 0 to 1, not " + Number(v)});
    }
  }
  // The maker's own check needs usable fields, and ApplyValues divides by K, so it runs only on
  // values that passed one by one.
  if (!problems.empty()) return problems;
  // Mutation counts as on when either the game's own mu or the given one is above 0: a game with
  // mu = 0.1 keeps its mutating maker when mu is set to 0. Create must decide the same way, or the
  // values would be checked against another maker than the one that runs.
  const bool mutation = game_.mu > 0.0 || values[std::size_t(layout_.MuIndex())] > 0.0;
  const GameMaker maker = FindGameMaker(game_, mutation);
  const std::string problem = maker.problem(ApplyValues(ParametersOf(game_), layout_, values));
  if (!problem.empty()) problems.push_back({layout_.intensity ? "parameters.w" : "parameters", problem});
  return problems;
}

std::unique_ptr<Simulation> GameEntry::Create(Host& host, std::span<const double> values, int side) const {
  // Declared outside the branch because values, a span, may point into it until the end of the
  // function.
  const std::vector<double> own = OwnValues();
  if (values.empty()) values = own;
  const experiment::Problems problems = ValueProblems(values);
  // Only the first problem goes into the exception; callers wanting them all ask ValueProblems.
  if (!problems.empty()) throw std::invalid_argument(problems[0].field + ": " + problems[0].problem);
  // Side 0 asks for the default side, so it is replaced before the range check, which would be
  // applied to it otherwise.
  if (side == 0) side = gameSide;
  if (side < smallestSide || side > largestSide) {
    throw std::invalid_argument("the lattice side is from " + std::to_string(smallestSide) + " to " +
                                std::to_string(largestSide));
  }
  // A side within the range can still be wrong for this particular game.
  if (const std::string problem = SideProblem(game_, side); !problem.empty()) throw std::invalid_argument(problem);
  const bool mutation = game_.mu > 0.0 || values[std::size_t(layout_.MuIndex())] > 0.0;
  return FindGameMaker(game_, mutation).create(host, ApplyValues(ParametersOf(game_), layout_, values), side);
}

}  // namespace lattice::programs
