// SPDX-License-Identifier: MIT
// lattice-run running games given as data: a preset by name, a game by its
// one line, by a file of its object and by a file of a whole description,
// each the same run, and each replayed byte for byte from its sidecars and
// its saved description; a game's bad input refused at the runner, naming
// the field, with nothing written; and the catalogue of programs and presets.

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>
#include <nlohmann/json.hpp>

#include <chrono>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include "programs/catalog.hpp"
#include "programs/game_presets.hpp"
#include "runner_fixture.hpp"

namespace lattice {
namespace {

using testing::Exists;
using testing::Read;
using testing::Result;
using testing::RunRunner;
using testing::Write;

std::vector<std::string> Joined(std::vector<std::string> words, const std::vector<std::string>& more) {
  words.insert(words.end(), more.begin(), more.end());
  return words;
}

class GameRuns : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) const { return dir.filePath(QString::fromStdString(name)).toStdString(); }
  // The names of the files in the folder, sorted.
  std::vector<std::string> Files() const {
    std::vector<std::string> names;
    for (const QString& name : QDir(dir.path()).entryList(QDir::Files, QDir::Name)) names.push_back(name.toStdString());
    return names;
  }
  QTemporaryDir dir;
};

// The weak prisoner's dilemma, written out by hand in each of the forms a
// run takes; the preset of that name is this game.
constexpr const char* weakLine =
    "name=weak-prisoners-dilemma,strategies=C/D,colours=#0000ff/#ff0000,payoffs=1/0:1.02/0,rule=fermi,K=0.1,"
    "neighbourhood=von-neumann";
constexpr const char* weakObject =
    R"({"name": "weak-prisoners-dilemma", "strategies": ["C", "D"], "colours": ["#0000ff", "#ff0000"],
        "payoffs": [[1, 0], [1.02, 0]], "rule": "fermi", "K": 0.1, "neighbourhood": "von-neumann"})";

TEST_F(GameRuns, APresetALineAndAFileOfTheSameGameMakeTheSameRun) {
  Write(Path("weak.json"), weakObject);
  Write(Path("described.json"),
        std::string(R"({"format": "lattice-games/run", "format_version": 1, "sweeps": 3, "game": )") + weakObject + "}");
  struct Form {
    const char* name;
    std::vector<std::string> words;
  };
  const Form forms[] = {
      {"preset", {"weak-prisoners-dilemma"}},
      {"line", {"--game", weakLine}},
      {"object", {"--game", Path("weak.json")}},
      // Only the description's game is taken: its sweeps are not the run's.
      {"description", {"--game", Path("described.json")}},
  };
  const std::vector<std::string> run{"--set", "L=10", "--set", "T=1.02,1.2", "--sweeps", "5", "--replicates", "2"};
  std::string firstTable, firstDump, firstReport;
  for (const Form& form : forms) {
    SCOPED_TRACE(form.name);
    const std::string table = Path(std::string(form.name) + ".csv"), dump = Path(std::string(form.name) + ".dump");
    const Result r = RunRunner(Joined(Joined(form.words, run), {"--table", table, "--dump", dump}));
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string report = r.out.substr(r.out.rfind("program="));
    EXPECT_EQ(report.rfind("program=weak-prisoners-dilemma starts=1 sweeps=5 ", 0), 0u) << report;
    // Two points of two replicates, each recording sweeps 0 to 5.
    const std::string rows = Read(table);
    EXPECT_EQ(std::count(rows.begin(), rows.end(), '\n'), 1 + 2 * 2 * 6) << rows;
    EXPECT_EQ(Read(dump).size(), 100u);
    if (firstTable.empty()) {
      firstTable = rows;
      firstDump = Read(dump);
      firstReport = report.substr(0, report.find(" seconds="));
      continue;
    }
    EXPECT_EQ(rows, firstTable);
    EXPECT_EQ(Read(dump), firstDump);
    EXPECT_EQ(report.substr(0, report.find(" seconds=")), firstReport);
  }
  // The game plays: T = 1.2 is not T = 1.02.
  EXPECT_NE(firstTable.find("\n2,10,1,0,1.2,0,0.1,0,1,2593,1,5,"), std::string::npos) << firstTable;

  // A description of a program holds no game.
  ASSERT_EQ(RunRunner({"coordgame-a", "--save-run", Path("program.json")}).status, 0);
  const Result program = RunRunner({"--game", Path("program.json"), "--sweeps", "1", "--table", Path("p.csv")});
  EXPECT_EQ(program.status, 2);
  EXPECT_NE(program.err.find("it describes a run of coordgame-a, not a game"), std::string::npos) << program.err;
  EXPECT_FALSE(Exists(Path("p.csv")));
}

// Whatever the game (a preset with its own start, synchronous updating,
// mutation, three strategies, the honeycomb and triangular lattices), every
// file the run wrote re-runs from its sidecar, and the saved description
// re-runs the whole, byte for byte; what either records is the game, never
// a preset's name.
TEST_F(GameRuns, EveryGameReplaysFromItsSidecarsAndItsDescription) {
  Write(Path("db.json"), R"({"strategies": ["A", "B"], "payoffs": [[1, 0.2], [1.3, 0]], "rule": "death-birth",
                            "w": 2, "neighbourhood": "honeycomb", "mutation": 0.01})");
  struct Case {
    const char* name;
    std::vector<std::string> words;
  };
  const Case cases[] = {
      {"spatial", {"spatial-prisoners-dilemma", "--set", "L=15"}},
      {"rps", {"--game", "strategies=rock/paper/scissors,payoffs=0/-1/1:1/0/-1:-1/1/0,rule=fermi,K=0.2,"
                         "neighbourhood=triangular,mutation=0.001", "--set", "L=12", "--set", "K=0.2,0.5"}},
      {"death-birth", {"--game", Path("db.json"), "--set", "L=12", "--change", "1:3:w=0.5"}},
      {"snowdrift", {"snowdrift", "--set", "L=9", "--starts", "2", "--set", "start=random:0.3"}},
  };
  const char* outputs[] = {"table", "summary", "dump", "census"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string tag = c.name;
    std::vector<std::string> words = Joined(c.words, {"--sweeps", "6", "--replicates", "2", "--seed", "77"});
    std::vector<std::string> written = words;
    for (const char* output : outputs) {
      written.insert(written.end(), {std::string("--") + output, Path(tag + "." + output)});
    }
    const Result r = RunRunner(written);
    ASSERT_EQ(r.status, 0) << r.err;

    const auto sidecar = nlohmann::json::parse(Read(Path(tag + ".table.json")));
    EXPECT_TRUE(sidecar["run"].contains("game")) << sidecar.dump();
    EXPECT_FALSE(sidecar["run"].contains("program")) << sidecar.dump();
    if (tag == "spatial") {
      EXPECT_EQ(sidecar["run"]["start"], "point:D") << "the preset's own start, written out";
    }

    for (const char* output : outputs) {
      const std::string file = Path(tag + "." + output), again = Path(tag + ".again." + output);
      const Result replay = RunRunner({"--run", file + ".json", std::string("--") + output, again});
      ASSERT_EQ(replay.status, 0) << output << ": " << replay.err;
      EXPECT_EQ(Read(again), Read(file)) << output;
    }

    const Result saved = RunRunner(Joined(words, {"--save-run", Path(tag + ".run.json")}));
    ASSERT_EQ(saved.status, 0) << saved.err;
    std::vector<std::string> rerun{"--run", Path(tag + ".run.json")};
    for (const char* output : outputs) {
      rerun.insert(rerun.end(), {std::string("--") + output, Path(tag + ".rerun." + output)});
    }
    const Result whole = RunRunner(rerun);
    ASSERT_EQ(whole.status, 0) << whole.err;
    for (const char* output : outputs) {
      EXPECT_EQ(Read(Path(tag + ".rerun." + output)), Read(Path(tag + "." + output))) << output;
    }
    EXPECT_EQ(whole.out.substr(0, whole.out.find(" seconds=")), r.out.substr(0, r.out.find(" seconds=")));
  }
}

// A game's bad input, in its line, its file or the values a run sets: a
// non-zero exit, a message naming the field, nothing written and nothing
// replaced.
TEST_F(GameRuns, BadGamesAreRefusedNamingTheFieldAndWriteNothing) {
  Write(Path("keep.csv"), "precious");
  const std::string base = "strategies=C/D,payoffs=1/0:1.02/0,rule=fermi,K=0.1,neighbourhood=von-neumann";
  std::string nine = "strategies=a/b/c/d/e/f/g/h/i,payoffs=";
  for (int row = 0; row < 9; ++row) nine += std::string(row ? ":" : "") + "0/0/0/0/0/0/0/0/0";
  nine += ",rule=voter,neighbourhood=moore";
  const std::vector<std::pair<const char*, const char*>> files{
      {"shape.json", R"({"strategies": ["C", "D"], "payoffs": [[1, 0, 2], [1.02, 0]], "rule": "voter",
                         "neighbourhood": "moore"})"},
      {"huge.json", R"({"strategies": ["C", "D"], "payoffs": [[1, 1e999], [1.02, 0]], "rule": "voter",
                        "neighbourhood": "moore"})"},
      {"unknown.json", R"({"strategies": ["C", "D"], "payoffs": [[1, 0], [1.02, 0]], "rule": "voter",
                           "neighbourhood": "moore", "temperature": 3})"},
      {"notjson.json", R"({"strategies": ["C", "D"],)"},
  };
  for (const auto& [name, text] : files) Write(Path(name), text);

  struct Case {
    std::vector<std::string> words;
    std::string message;
  };
  const Case cases[] = {
      {{"--game", "strategies=C/D,payoffs=1/0:1.02,rule=voter,neighbourhood=moore"}, "game.payoffs[1]: a row has one entry per strategy (2), not 1"},
      {{"--game", "strategies=C/D,payoffs=1/0,rule=voter,neighbourhood=moore"}, "game.payoffs: the matrix has one row per strategy (2), not 1"},
      {{"--game", Path("shape.json")}, "game.payoffs[0]: a row has one entry per strategy (2), not 3"},
      {{"--game", "strategies=C/D,payoffs=1/nan:1.02/0,rule=voter,neighbourhood=moore"}, "game.payoffs[0][1]: not a finite number"},
      {{"--game", "strategies=C/D,payoffs=1/inf:1.02/0,rule=voter,neighbourhood=moore"}, "game.payoffs[0][1]: not a finite number"},
      {{"--game", Path("huge.json")}, "beyond the range of a double"},
      {{"--game", "strategies=C,payoffs=1,rule=voter,neighbourhood=moore"}, "game.strategies: a game has 2 to 8 strategies, not 1"},
      {{"--game", nine}, "game.strategies: a game has 2 to 8 strategies, not 9"},
      {{"--game", "strategies=C/D,payoffs=1/0:1.02/0,rule=majority,neighbourhood=moore"}, "game.rule: unknown rule 'majority'"},
      {{"--game", "strategies=C/D,payoffs=1/0:1.02/0,rule=voter,neighbourhood=hexagonal"}, "game.neighbourhood: unknown neighbourhood 'hexagonal'"},
      {{"--game", "strategies=C/D,payoffs=1/0:1.02/0,rule=fermi,neighbourhood=moore"}, "game.K: fermi needs a noise K > 0"},
      {{"--game", "strategies=C/D,payoffs=1/0:1.02/0,rule=fermi,K=0,neighbourhood=moore"}, "game.K: fermi needs a noise K > 0"},
      {{"--game", "strategies=C/D,payoffs=1/0:1.02/0,rule=logit,K=-1,neighbourhood=moore"}, "game.K: logit needs a noise K > 0"},
      {{"weak-prisoners-dilemma", "--set", "K=0"}, "--set K: 0 is out of range: K must be above 0"},
      {{"--game", "strategies=C/D,payoffs=1000/0:0/0,rule=death-birth,w=1,neighbourhood=moore"}, "game.w: the fitness exp(w P) leaves the doubles' range"},
      {{"--game", "strategies=C/D,payoffs=1/0:1.02/0,rule=death-birth,w=1,neighbourhood=moore", "--set", "w=1000"}, "--set w: the fitness exp(w P) leaves the doubles' range"},
      {{"--game", base + ",mutation=1.5"}, "game.mutation: a mutation probability is in [0, 1]"},
      {{"--game", base + ",mutation=-0.1"}, "game.mutation: a mutation probability is in [0, 1]"},
      {{"--game", "strategies=C/seed,payoffs=1/0:1.02/0,rule=voter,neighbourhood=moore"}, "game.strategies[1]: 'seed' is the name of a parameter, a column or a field"},
      {{"--game", "strategies=interface/D,payoffs=1/0:1.02/0,rule=voter,neighbourhood=moore"}, "game.strategies[0]: 'interface'"},
      {{"--game", "strategies=K/D,payoffs=1/0:1.02/0,rule=fermi,K=0.1,neighbourhood=moore"}, "game.strategies[0]: 'K'"},
      {{"--game", "strategies=C/C,payoffs=1/0:1.02/0,rule=voter,neighbourhood=moore"}, "game.strategies[1]: 'C' names two strategies"},
      {{"--game", base + ",temperature=3"}, "game.temperature: is not a field of a game"},
      {{"--game", "strategies=C/D,payoffs=1/x:1.02/0,rule=voter,neighbourhood=moore"}, "game.payoffs[0][1]: 'x' is not a number"},
      {{"--game", "strategies=C/D,payoffs=1/0:1.02/0,rule=fermi,K=fast,neighbourhood=moore"}, "game.K: 'fast' is not a number"},
      {{"--game", base + ",K=0.2"}, "game.K: is given twice"},
      {{"--game", base + ",updating=sometimes"}, "game.updating: updating is 'random' or 'synchronous', not 'sometimes'"},
      {{"--game", Path("unknown.json")}, "game.temperature: is not a field of a game"},
      {{"--game", Path("notjson.json")}, "--game " + Path("notjson.json") + ": not JSON"},
      {{"--game", Path("missing.json")}, "cannot read it"},
      {{"--game", base, "coordgame-a"}, "both a program and --game named"},
      {{"--game", "strategies=C/D,payoffs=1/0:1.02/0,rule=voter,neighbourhood=honeycomb", "--set", "L=9"}, "--set L: the honeycomb lattice needs an even side of at least 4, not 9"},
  };
  const std::vector<std::string> before = Files();
  for (const Case& c : cases) {
    const std::vector<std::string> words =
        Joined(c.words, {"--sweeps", "2", "--table", Path("t.csv"), "--dump", Path("keep.csv")});
    std::string what;
    for (const std::string& word : words) what += word + " ";
    const Result r = RunRunner(words);
    EXPECT_NE(r.status, 0) << what;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << what << "\n" << r.err;
    EXPECT_TRUE(r.out.empty()) << what << "\n" << r.out;
  }
  EXPECT_EQ(Read(Path("keep.csv")), "precious") << "a refused run replaces nothing";
  EXPECT_EQ(Files(), before) << "no output, partial or temporary file is left";
}

// --parameters of a game: each payoff entry says whose payoff against whom,
// with the roles beside it only where the strategies are not named by
// them, and start says what own lays out for it.
TEST_F(GameRuns, ParametersSayWhatEachEntryAndTheOwnStartAre) {
  struct Case {
    std::vector<std::string> words;
    std::vector<std::string> lines;  // each the start of a line of the listing
  };
  const Case cases[] = {
      {{"weak-prisoners-dilemma"},
       {"R  1  payoff of C against C; live", "S  0  payoff of C against D; live", "T  1.02  payoff of D against C; live",
        "start  own  the layout of each Start: own (each site one of the 2 strategies at random, one draw a site), "}},
      {{"spatial-prisoners-dilemma"},
       {"T  1.85  payoff of D against C; live",
        "start  own  the layout of each Start: own (point:D: one D at the centre (L/2, L/2), the rest C), "}},
      {{"spatial-prisoners-dilemma", "--set", "start=all:C"}, {"start  all:C (set)  the layout of each Start: own (point:D"}},
      {{"stag-hunt"}, {"R  1  payoff of stag against stag (C against C); live",
                       "S  -0.5  payoff of stag against hare (C against D); live",
                       "T  0.5  payoff of hare against stag (D against C); live"}},
      // D listed first, and playing D: the entries keep their roles' names.
      {{"--game", "strategies=D/C,payoffs=0/1.5:-0.5/1,roles=C/D,rule=voter,neighbourhood=moore"},
       {"P  0  payoff of D against D; live", "T  1.5  payoff of D against C; live", "S  -0.5  payoff of C against D; live",
        "R  1  payoff of C against C; live"}},
      {{"rock-paper-scissors"}, {"A_rock_paper  -1  payoff of rock against paper; live",
                                 "A_scissors_paper  1  payoff of scissors against paper; live",
                                 "start  own  the layout of each Start: own (each site one of the 3 strategies at random"}},
      {{"coordgame-a"}, {"start  own  the layout of each Start: own (the program's), all:STRATEGY"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words.front());
    const Result r = RunRunner(Joined(c.words, {"--parameters"}));
    ASSERT_EQ(r.status, 0) << r.err;
    for (const std::string& line : c.lines) EXPECT_NE(r.out.find("\n" + line), std::string::npos) << line << "\n" << r.out;
  }
}

// A run of a game keeps its checkpoint as a program's run does: stopped by
// SIGTERM once its checkpoint is there, and carried on with --resume alone,
// it writes the uninterrupted run's files.
TEST_F(GameRuns, AStoppedGameRunResumesToTheUninterruptedFiles) {
  const std::vector<std::string> run{"--game", "strategies=A/B,payoffs=1/0.2:1.3/0,rule=death-birth,w=2,"
                                     "neighbourhood=honeycomb,mutation=0.01",
                                     "--set", "L=24", "--sweeps", "10000", "--replicates", "2", "--jobs", "1"};
  ASSERT_EQ(RunRunner(Joined(run, {"--table", Path("whole.csv"), "--dump", Path("whole.bin")})).status, 0);
  const std::string ck = Path("ck");
  std::thread terminator([&] {
    while (!Exists(ck)) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    kill(getpid(), SIGTERM);
  });
  const Result stopped = RunRunner(
      Joined(run, {"--table", Path("t.csv"), "--dump", Path("d.bin"), "--checkpoint", ck, "--checkpoint-every", "500"}));
  terminator.join();
  ASSERT_EQ(stopped.status, 75) << stopped.err;
  EXPECT_FALSE(Exists(Path("t.csv")));
  ASSERT_TRUE(Exists(ck));
  const Result resumed = RunRunner({"--resume", ck});
  ASSERT_EQ(resumed.status, 0) << resumed.err;
  EXPECT_EQ(Read(Path("t.csv")), Read(Path("whole.csv")));
  EXPECT_EQ(Read(Path("d.bin")), Read(Path("whole.bin")));
  EXPECT_FALSE(Exists(ck));
}

// --catalogue lists every program and every preset with its summary, and
// every preset it lists runs by its name.
TEST_F(GameRuns, TheCatalogueListsTheProgramsAndThePresetsThatRun) {
  const Result r = RunRunner({"--catalogue"});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto listed = [&](std::string_view name, std::string_view summary) {
    const std::string line = "  " + std::string(name);
    const auto at = r.out.find("\n" + line + " ");
    if (at == std::string::npos) return false;
    const std::string rest = r.out.substr(at + 1, r.out.find('\n', at + 1) - at - 1);
    return rest.size() > line.size() && rest.substr(rest.size() - summary.size()) == summary;
  };
  const auto presetsAt = r.out.find("\nPresets:\n");
  ASSERT_NE(presetsAt, std::string::npos) << r.out;
  for (const ProgramEntry& program : programs::Catalog()) {
    EXPECT_TRUE(listed(program.name, program.summary)) << program.name << "\n" << r.out;
    EXPECT_LT(r.out.find("\n  " + std::string(program.name) + " "), presetsAt) << program.name;
  }
  ASSERT_FALSE(programs::GamePresets().empty());
  for (const programs::GamePreset& preset : programs::GamePresets()) {
    EXPECT_TRUE(listed(preset.name, preset.summary)) << preset.name << "\n" << r.out;
    EXPECT_GT(r.out.find("\n  " + std::string(preset.name) + " "), presetsAt) << preset.name;
    const Result run = RunRunner({std::string(preset.name), "--set", "L=8", "--sweeps", "1"});
    ASSERT_EQ(run.status, 0) << preset.name << ": " << run.err;
    EXPECT_EQ(run.out.rfind("program=" + std::string(preset.name) + " "), run.out.find("program=")) << run.out;
  }
  // --list stays the seven programs' list, one a line, for the scripts.
  const Result list = RunRunner({"--list"});
  std::string programsOnly;
  for (const ProgramEntry& program : programs::Catalog()) programsOnly += std::string(program.name) + "\n";
  EXPECT_EQ(list.out, programsOnly);
}

}  // namespace
}  // namespace lattice
