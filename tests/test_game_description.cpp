// SPDX-License-Identifier: MIT
// A game's JSON object and one-line spelling: each reads back as the game
// it was written from, and every bad input is named by its JSON path.

#include "experiment/game_description.hpp"

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "programs/game_presets.hpp"

namespace lattice::experiment {
namespace {

// Gathers the games for the round trip: the game of each preset, then two made by hand. Between
// them the handmade games set roles, colours, mutation, self-interaction and synchronous updating,
// with the constant K in one and w in the other. A field that no game here sets to something
// unusual could be dropped by the writer or the reader without the round trip showing it.
std::vector<Game> Games() {
  std::vector<Game> games;
  for (const programs::GamePreset& preset : programs::GamePresets()) games.push_back(preset.game);
  Game roles;
  roles.strategies = {"hawk", "dove"};
  // The roles run in the order C, D, so this makes the dove the C although the hawk is listed
  // first. A reader that fell back on the order of the strategies would be caught.
  roles.roles = {"dove", "hawk"};
  // One third has no finite decimal or binary form. The double comes back equal only if it is
  // written with enough digits, and payoffs are compared exactly, without a tolerance.
  roles.payoffs = {{-0.25, 1.5}, {0.4, 1.0 / 3.0}};
  roles.rule = "logit";
  roles.K = 0.2;
  roles.neighbourhood = "triangular";
  roles.mu = 1e-3;
  games.push_back(roles);
  Game db;
  db.strategies = {"a", "b_2", "c-3"};
  db.colours = {"#102030", "#A0B0C0", "#ffffff"};
  // The entries try the number format: a very small one that needs an exponent, a negative one,
  // and a negative zero. Since -0.0 == 0.0, comparing payoffs cannot see a lost sign; only the
  // comparison of the texts can.
  db.payoffs = {{1e-300, -2.5e2, 0.1}, {0.0, 7.0, -0.0}, {3.0, 2.0, 1.0}};
  db.rule = "death-birth";
  db.w = 0.05;
  db.selfInteraction = true;
  db.updating = "synchronous";
  games.push_back(db);
  return games;
}

TEST(GameDescription, BothFormsReadBackAsTheGameWritten) {
  for (const Game& game : Games()) {
    const Json value = GameValue(game);
    const std::string text = value.dump();
    // The text is parsed again instead of reusing the Json value, so that the writing and reading
    // of numbers are part of what is tested.
    const auto parsed = ParseJson(text);
    ASSERT_TRUE(std::holds_alternative<Json>(parsed)) << text;
    const auto fromJson = GameOfValue(std::get<Json>(parsed));
    // The result holds either a game or its problems. FAIL leaves the test at once, so the
    // std::get further down is reached only when there is a game.
    if (const auto* problems = std::get_if<Problems>(&fromJson)) {
      FAIL() << text << ": " << (*problems)[0].field << " " << (*problems)[0].problem;
    }
    const Game& back = std::get<Game>(fromJson);
    EXPECT_EQ(back.strategies, game.strategies) << text;
    EXPECT_EQ(back.payoffs, game.payoffs) << text;
    EXPECT_EQ(back.roles, game.roles) << text;
    // Writing the game again also covers the written fields that are not compared one by one
    // above, such as the rule and its constants.
    EXPECT_EQ(GameValue(back).dump(), text);

    const std::string line = GameLine(game);
    // None of these characters may occur, so the line can be typed unquoted. The # of a colour is
    // absent from the set because a shell starts a comment only where # begins a word, and here it
    // follows = or /.
    EXPECT_EQ(line.find_first_of(" \t\n;|&<>()$`\\\"'*?[]~{}"), std::string::npos) << line << ": a shell would read it";
    const auto fromLine = GameOfLine(line);
    if (const auto* problems = std::get_if<Problems>(&fromLine)) {
      FAIL() << line << ": " << (*problems)[0].field << " " << (*problems)[0].problem;
    }
    EXPECT_EQ(GameLine(std::get<Game>(fromLine)), line);
    EXPECT_EQ(GameValue(std::get<Game>(fromLine)).dump(), text) << line;
  }
}

// The spellings as a user types them, with what the game then holds.
TEST(GameDescription, TheDocumentedSpellingsReadAsTheyShould) {
  // In a line, / parts the entries and : parts the rows, so 1/0:1.02/0 is the matrix {{1, 0},
  // {1.02, 0}}.
  const auto line = GameOfLine(
      "name=weak-prisoners-dilemma,strategies=C/D,colours=#0000ff/#ff0000,payoffs=1/0:1.02/0,"
      "rule=fermi,K=0.1,neighbourhood=von-neumann,self_interaction=false,mutation=0,updating=random");
  ASSERT_TRUE(std::holds_alternative<Game>(line));
  const Game& weak = std::get<Game>(line);
  EXPECT_EQ(GameValue(weak).dump(), GameValue(programs::FindGamePreset("weak-prisoners-dilemma")->game).dump());

  // Updating, mutation and self-interaction are left out on purpose: the checks below expect their
  // defaults. The roles give C to the strategy listed second.
  const auto json = ParseJson(R"({"strategies": ["hawk", "dove"], "payoffs": [[0, 1.5], [0.4, 1]],
      "roles": {"C": "dove", "D": "hawk"}, "rule": "improve", "neighbourhood": "moore"})");
  const auto game = GameOfValue(std::get<Json>(json));
  ASSERT_TRUE(std::holds_alternative<Game>(game));
  const Game& hd = std::get<Game>(game);
  EXPECT_EQ(hd.payoffs[1][0], 0.4);  // row = own strategy: a dove against a hawk
  EXPECT_EQ(hd.roles, (std::vector<std::string>{"dove", "hawk"}));
  EXPECT_EQ(hd.updating, "random");
  EXPECT_EQ(hd.mu, 0.0);
  EXPECT_FALSE(hd.selfInteraction);
  // The line spells out the fields that took a default, but has no part for the name and colours,
  // which were never given.
  EXPECT_EQ(GameLine(hd),
            "strategies=hawk/dove,payoffs=0/1.5:0.4/1,roles=dove/hawk,rule=improve,neighbourhood=moore,"
            "self_interaction=false,mutation=0,updating=random");
}

// Each case starts from the same good game, so its one change is what must be reported. Only the
// first problem is compared; others may follow it.
TEST(GameDescription, EachBadGameNamesItsField) {
  // A good game with one field replaced (null: removed).
  const std::string good =
      R"({"strategies": ["C", "D"], "payoffs": [[1, 0], [1.02, 0]], "rule": "fermi", "K": 0.1,
          "neighbourhood": "von-neumann"})";
  struct Case {
    const char* what;
    const char* key;
    const char* value;  // JSON, or null to remove the key
    const char* field;
  };
  // Order of checking matters here. With one or nine strategies the 2 x 2 matrix stays in place
  // and no longer fits, yet the first problem must be the strategies, not the payoffs. Rows,
  // columns and list entries are counted from 0, so a fault in the second row is payoffs[1].
  const Case cases[] = {
      {"a row too few", "payoffs", "[[1, 0]]", "game.payoffs"},
      {"a row too long", "payoffs", "[[1, 0], [1.02, 0, 3]]", "game.payoffs[1]"},
      {"a matrix that is a number", "payoffs", "3", "game.payoffs"},
      {"an entry that is text", "payoffs", R"([[1, 0], [1.02, "x"]])", "game.payoffs[1][1]"},
      {"no payoffs", "payoffs", nullptr, "game.payoffs"},
      {"one strategy", "strategies", R"(["C"])", "game.strategies"},
      {"nine strategies", "strategies", R"(["a", "b", "c", "d", "e", "f", "g", "h", "i"])", "game.strategies"},
      {"a strategy named as a parameter", "strategies", R"(["C", "T"])", "game.strategies[1]"},
      {"a strategy named as a column", "strategies", R"(["seed", "D"])", "game.strategies[0]"},
      {"two strategies of one name", "strategies", R"(["C", "C"])", "game.strategies[1]"},
      {"a strategy that is a number", "strategies", R"(["C", 2])", "game.strategies[1]"},
      {"an unknown rule", "rule", R"("majority")", "game.rule"},
      {"no rule", "rule", nullptr, "game.rule"},
      {"an unknown neighbourhood", "neighbourhood", R"("hexagonal")", "game.neighbourhood"},
      {"fermi without K", "K", nullptr, "game.K"},
      {"fermi with K = 0", "K", "0", "game.K"},
      {"fermi with K below 0", "K", "-0.5", "game.K"},
      {"mutation above 1", "mutation", "1.5", "game.mutation"},
      {"mutation below 0", "mutation", "-0.01", "game.mutation"},
      {"mutation as text", "mutation", R"("often")", "game.mutation"},
      {"an unknown updating", "updating", R"("parallel")", "game.updating"},
      {"self-interaction as a number", "self_interaction", "1", "game.self_interaction"},
      {"a colour that is not #rrggbb", "colours", R"(["#000000", "white"])", "game.colours[1]"},
      {"roles without D", "roles", R"({"C": "C"})", "game.roles"},
      {"a role that is no strategy", "roles", R"({"C": "C", "D": "E"})", "game.roles.D"},
      {"a name that is not a word", "name", R"("<b>pd</b>")", "game.name"},
      {"a program's name", "name", R"("coordgame-a")", "game.name"},
      {"an unknown field", "colour", R"(["#000000", "#ffffff"])", "game.colour"},
  };
  for (const Case& c : cases) {
    Json value = std::get<Json>(ParseJson(good));
    // This also adds fields that the good game leaves out, such as mutation, updating and colours.
    if (c.value) {
      value[c.key] = std::get<Json>(ParseJson(c.value));
    } else {
      value.erase(c.key);
    }
    const auto game = GameOfValue(value);
    const auto* problems = std::get_if<Problems>(&game);
    ASSERT_TRUE(problems) << c.what;
    EXPECT_EQ((*problems)[0].field, c.field) << c.what << ": " << (*problems)[0].problem;
  }

  // Changed in two fields at once: the rule and its constants.
  struct RuleCase {
    const char* what;
    const char* game;
    const char* field;
  };
  // The overflow case follows from its numbers: one payoff of 10 at w = 100 already gives
  // exp(1000), while the largest double is near exp(709.8). The fault is put on w, not on the
  // payoffs. A value that is no object has no field to name, so the path is the bare root.
  const RuleCase rules[] = {
      {"logit without K", R"({"strategies": ["C", "D"], "payoffs": [[1, 0], [1, 0]], "rule": "logit",
          "neighbourhood": "moore"})", "game.K"},
      {"a K that voter does not read", R"({"strategies": ["C", "D"], "payoffs": [[1, 0], [1, 0]], "rule": "voter",
          "K": 0.5, "neighbourhood": "moore"})", "game.K"},
      {"death-birth without w", R"({"strategies": ["C", "D"], "payoffs": [[1, 0], [1, 0]], "rule": "death-birth",
          "neighbourhood": "moore"})", "game.w"},
      {"death-birth whose fitness overflows", R"({"strategies": ["C", "D"], "payoffs": [[1, 0], [10, 0]],
          "rule": "death-birth", "w": 100, "neighbourhood": "moore"})", "game.w"},
      {"not an object", R"(["C", "D"])", "game"},
  };
  for (const RuleCase& c : rules) {
    const auto game = GameOfValue(std::get<Json>(ParseJson(c.game)), "game");
    const auto* problems = std::get_if<Problems>(&game);
    ASSERT_TRUE(problems) << c.what;
    EXPECT_EQ((*problems)[0].field, c.field) << c.what << ": " << (*problems)[0].problem;
  }
  // Inside another object the paths start there.
  Json value = std::get<Json>(ParseJson(good));
  // The second argument replaces the root "game", and the rest of the path is added to it
  // unchanged.
  value["payoffs"][0][1] = "x";
  const auto nested = GameOfValue(value, "grid[2].game");
  ASSERT_TRUE(std::holds_alternative<Problems>(nested));
  EXPECT_EQ(std::get<Problems>(nested)[0].field, "grid[2].game.payoffs[0][1]");
}

TEST(GameDescription, EachBadLineNamesItsField) {
  // The unspoilt line must read as a game first; otherwise the cases built on it could fail for a
  // reason of their own.
  const std::string good = "strategies=C/D,payoffs=1/0:1.02/0,rule=fermi,K=0.1,neighbourhood=moore";
  ASSERT_TRUE(std::holds_alternative<Game>(GameOfLine(good)));
  struct Case {
    const char* what;
    std::string line;
    const char* field;
  };
  // Empty pieces between separators count as entries: C//D is three names with the second one
  // empty, and the row /0 has an empty entry in column 0. A repeated field is a problem, so a
  // later K does not quietly replace the first. A part without = has no field to name and is put
  // down to the whole game.
  const Case cases[] = {
      {"empty", "", "game"},
      {"a part without =", good + ",moore", "game"},
      {"a field twice", good + ",K=0.2", "game.K"},
      {"a number with a tail", "strategies=C/D,payoffs=1/0:1.02x/0,rule=fermi,K=0.1,neighbourhood=moore",
       "game.payoffs[1][0]"},
      {"an empty entry", "strategies=C/D,payoffs=1/0:/0,rule=fermi,K=0.1,neighbourhood=moore", "game.payoffs[1][0]"},
      {"an infinite entry", "strategies=C/D,payoffs=1/inf:1.02/0,rule=fermi,K=0.1,neighbourhood=moore",
       "game.payoffs[0][1]"},
      {"a row too short", "strategies=C/D,payoffs=1/0:1.02,rule=fermi,K=0.1,neighbourhood=moore", "game.payoffs[1]"},
      {"K as text", "strategies=C/D,payoffs=1/0:1.02/0,rule=fermi,K=low,neighbourhood=moore", "game.K"},
      {"self-interaction as 1", good + ",self_interaction=1", "game.self_interaction"},
      {"three roles", good + ",roles=C/D/C", "game.roles"},
      {"an unknown field", good + ",noise=0.1", "game.noise"},
      {"an empty strategy", "strategies=C//D,payoffs=1/0:1.02/0,rule=fermi,K=0.1,neighbourhood=moore",
       "game.strategies[1]"},
  };
  for (const Case& c : cases) {
    const auto game = GameOfLine(c.line);
    const auto* problems = std::get_if<Problems>(&game);
    ASSERT_TRUE(problems) << c.what;
    EXPECT_EQ((*problems)[0].field, c.field) << c.what << ": " << (*problems)[0].problem;
  }
}

}  // namespace
}  // namespace lattice::experiment
