// SPDX-License-Identifier: MIT
// Starts that take no draw (shapes, saved lattices), edits of the lattice
// and the branch of replicates, through the plan and through lattice-run.
#include "experiment/description_json.hpp"
#include "experiment/edits.hpp"
#include "experiment/run_description.hpp"
#include "programs/catalog.hpp"
#include "tools/lattice-run/lattice_run.hpp"
#include "tools/lattice-run/option_arguments.hpp"
#include "runner_fixture.hpp"

#include <gtest/gtest.h>

#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace lattice {
namespace {

using testing::Exists;
using testing::Read;
using testing::Result;
using testing::RunRunner;
using testing::Write;

// Gives a simulation a host whose three callbacks return at once, so the tests that lay out and
// sweep in-process neither show a view nor wait. The functions here declare it before the
// simulation that takes it, so it is destroyed after that simulation.
class QuietHost final : public Host {
 public:
  void ProcessMessages() override {}
  void Sleep(int) override {}
  void ShowView(ViewMoment) override {}
};

// Precondition: `name` is in the catalogue, because the pointer from FindProgram is dereferenced
// straight away.
const ProgramEntry& Program(const char* name) { return *programs::FindProgram(name); }

// The rows of a CSV without its header, each row's fields.
std::vector<std::vector<std::string>> Rows(const std::string& text) {
  std::vector<std::vector<std::string>> rows;
  std::istringstream lines(text);
  std::string line;
  // Reads the header line and drops it. For an empty text this read fails, the loop below does not
  // run, and the result has no rows.
  std::getline(lines, line);
  while (std::getline(lines, line)) {
    std::vector<std::string> fields;
    std::stringstream cells(line);
    // Splitting on commas alone is enough for the censuses here, whose fields are plain numbers. A
    // quoted field with a comma inside would come apart.
    std::string cell;
    while (std::getline(cells, cell, ',')) fields.push_back(cell);
    rows.push_back(fields);
  }
  return rows;
}

// The squared distance from (i, j) to (ci, cj) on a torus of `side`, the
// least over the neighbouring copies of the centre.
std::int64_t TorusDistance2(int i, int j, int ci, int cj, int side) {
  // A squared distance is never negative, so -1 can stand for "none found yet".
  std::int64_t best = -1;
  // One copy of the centre to each side is enough, since a site and a centre that both lie on the
  // lattice differ by less than one side along each axis.
  for (int a = -1; a <= 1; ++a) {
    for (int b = -1; b <= 1; ++b) {
      // On side 9, from i = 8 to ci = 0, the copy a = 0 gives di = 8, but a = 1 gives di = 8 - 9 =
      // -1. The squared distance along i is then 1 and not 64, which is how a shape reaches across
      // the edge.
      const std::int64_t di = i - (ci + a * side), dj = j - (cj + b * side);
      const std::int64_t d2 = di * di + dj * dj;
      if (best < 0 || d2 < best) best = d2;
    }
  }
  return best;
}

// The codes a start rule lays out on a lattice of `side`, and the draws it took.
std::vector<std::int16_t> LaidOut(const ProgramEntry& program, const std::string& start, int side,
                                  std::uint64_t* draws = nullptr) {
  // Builds a simulation with the program's own parameter values, gives it the parsed start rule
  // and lays it out without a sweep, so the codes read back are the start's work alone.
  QuietHost host;
  RunSettings settings;
  for (std::size_t k = 0; k < program.parameters.size(); ++k) settings.values[k] = program.parameters[k].value;
  settings.side = side;
  auto simulation = program.createWith(host, settings);
  const auto rule = experiment::StartRuleOf(program, start);
  // GoogleTest evaluates the streamed message only when the check fails, so std::get<std::string>
  // is reached only if the variant does not hold a rule.
  EXPECT_TRUE(std::holds_alternative<StartRule>(rule)) << start << ": " << std::get<std::string>(rule);
  // EXPECT_TRUE does not leave the function, and the ASSERT macros cannot be used in one that
  // returns a value. The empty result then fails the caller's check of the size.
  if (!std::holds_alternative<StartRule>(rule)) return {};
  simulation->SetStartRule(std::get<StartRule>(rule));
  simulation->LayOut();
  if (draws) *draws = simulation->DrawsMade();
  // Copies the codes out, because the simulation that owns them is destroyed on return.
  return std::vector<std::int16_t>(simulation->CodeData(), simulation->CodeData() + side * side);
}

// Lays out each start through LaidOut and compares every site with a predicate written
// independently of the engine, so that an error in the engine's geometry is not repeated in the
// expectation.
TEST(StartShapes, LayOutTheirSitesOnTheirBackgroundWithoutADraw) {
  struct Case {
    const char* program;
    std::string start;
    int side;
    // `code` is what the shape's sites must hold and `background` what the others must hold. A
    // start text that names one strategy leaves the background to the program, while a second name
    // sets it: "point:D:C" expects 0 at the centre and 1 elsewhere.
    int code, background;
    // Whether site (i, j) is the shape's, worked out afresh here.
    std::function<bool(int, int, int)> inside;
  };
  // The centre is side / 2 in whole numbers, so (5, 5) on side 11, and the rim counts as inside.
  // For radius 2.5 the limit is 6.25: an offset of (1, 2) has squared distance 5 and is in, while
  // (2, 2) has 8 and is out. Radius 0 leaves the centre alone.
  const auto disc = [](double r) {
    return [r](int i, int j, int side) { return double(TorusDistance2(i, j, side / 2, side / 2, side)) <= r * r; };
  };
  // Collects the rows or columns of a stripe round the middle. Width 3 on side 16 begins at 8 - 1
  // = 7 and covers 7, 8 and 9. An even width has no middle line: width 4 on side 9 begins at 4 - 2
  // = 2 and covers 2 to 5.
  const auto rows = [](int width, bool horizontal) {
    return [width, horizontal](int i, int j, int side) {
      std::set<int> band;
      // In C++ the remainder of a negative number is negative, so the side is added and the
      // remainder taken again. Width 40 on side 16 would begin at 8 - 20 = -12, which this turns
      // into 4.
      for (int t = 0; t < width; ++t) band.insert(((side / 2 - width / 2 + t) % side + side) % side);
      // The pictures draw i across and j down.
      return band.count(horizontal ? j : i) > 0;
    };
  };
  // The sides are even and odd, as the middle is rounded down on odd ones. In the case of radius 7
  // on side 10 the limit is 49, and only site (0, 0), at squared distance 25 + 25 = 50 from (5,
  // 5), stays background.
  const std::vector<Case> cases = {
      {"coordgame-a", "point:C", 16, 1, 0, [](int i, int j, int side) { return i == side / 2 && j == side / 2; }},
      {"coordgame-a", "point:D:C", 9, 0, 1, [](int i, int j, int side) { return i == side / 2 && j == side / 2; }},
      {"potts-cyclic", "point:2", 8, 2, 0, [](int i, int j, int side) { return i == side / 2 && j == side / 2; }},
      {"coordgame-a", "disc:3:C", 16, 1, 0, disc(3)},
      {"coordgame-a", "disc:2.5:1", 11, 1, 0, disc(2.5)},
      // Wider than half the lattice: the disc meets itself round the wrap.
      {"coordgame-a", "disc:7:C", 10, 1, 0, disc(7)},
      {"coordgame-a", "disc:0:C", 12, 1, 0, disc(0)},
      {"paircoord4", "disc:4:3:2", 20, 2, 1, disc(4)},
      {"coordgame-a", "stripe:3:horizontal:C", 16, 1, 0, rows(3, true)},
      {"coordgame-a", "stripe:4:vertical:C", 9, 1, 0, rows(4, false)},
      {"potts-cyclic", "stripe:1:vertical:1:2", 8, 1, 2, rows(1, false)},
      {"coordgame-a", "stripe:40:horizontal:C", 16, 1, 0, [](int, int, int) { return true; }},
  };
  for (const Case& c : cases) {
    // Starts at 1 so that the check for 0 draws also fails if LaidOut returns early and never
    // writes the count.
    std::uint64_t draws = 1;
    const auto codes = LaidOut(Program(c.program), c.start, c.side, &draws);
    // Must stop the test on failure, since the loops below index `codes` up to side * side - 1.
    ASSERT_EQ(codes.size(), std::size_t(c.side * c.side)) << c.start;
    EXPECT_EQ(draws, 0u) << c.start << " took draws";
    int wrong = 0;
    for (int i = 0; i < c.side; ++i) {
      for (int j = 0; j < c.side; ++j) {
        const int expected = c.inside(i, j, c.side) ? c.code : c.background;
        // The count goes up only at a wrong site, because && skips its right side otherwise. The
        // first three wrong sites are reported and the rest are passed over, which keeps a wholly
        // wrong lattice from flooding the output.
        if (codes[std::size_t(i * c.side + j)] != expected && wrong++ < 3) {
          ADD_FAILURE() << c.program << " " << c.start << " side " << c.side << ": site (" << i << ", " << j
                        << ") holds " << codes[std::size_t(i * c.side + j)] << ", not " << expected;
        }
      }
    }
  }
}

// StartRuleOf returns either a rule or the text of a refusal. Each malformed start must give a
// refusal that contains the fragment beside it, so wording round the fragment can change without
// breaking the test.
TEST(StartShapes, BadFormsNameTheirFault) {
  const ProgramEntry& coordination = Program("coordgame-a");
  // The cases cover an unknown strategy for the shape and for the background, too few and too many
  // parts, numbers out of range or not numbers, and an unknown direction or shape. The prefix
  // "background:" tells which of two strategy names was wrong.
  const std::pair<const char*, const char*> cases[] = {
      {"point:X", "has no strategy 'X'"},
      {"point:C:Q", "background: coordgame-a has no strategy 'Q'"},
      {"point", "is not own, all:STRATEGY"},
      {"point:C:D:C", "is not point:S"},
      {"disc:C", "is not disc:RADIUS:S"},
      {"disc:-1:C", "the radius '-1' is not a number from 0 up"},
      {"disc:r:C", "the radius 'r'"},
      {"stripe:3:C", "is not stripe:WIDTH"},
      {"stripe:0:horizontal:C", "the width '0' is not a whole number from 1 up"},
      {"stripe:2.5:horizontal:C", "the width '2.5'"},
      {"stripe:2:diagonal:C", "the direction 'diagonal' is not horizontal or vertical"},
      {"circle:3:C", "is not own, all:STRATEGY"},
  };
  for (const auto& [text, message] : cases) {
    const auto rule = experiment::StartRuleOf(coordination, text);
    ASSERT_TRUE(std::holds_alternative<std::string>(rule)) << text;
    EXPECT_NE(std::get<std::string>(rule).find(message), std::string::npos) << text << ": " << std::get<std::string>(rule);
  }
}

// Checks EditSites against a predicate for each shape in two ways: no site index comes twice, and
// the set of indices is exactly the expected one. Comparing sets alone would hide a repeated site.
TEST(Edits, SetTheSitesOfTheirShapeEachOnce) {
  using experiment::SiteEdit;
  struct Case {
    SiteEdit edit;
    int side;
    std::function<bool(int, int, int)> inside;
  };
  // Unlike a start's disc, an edit's disc has a centre of its own, so the cases can put it on an
  // edge or a corner of the lattice.
  const auto disc = [](int ci, int cj, double r) {
    SiteEdit e;
    e.shape = SiteEdit::Shape::disc;
    e.centre = {ci, cj};
    e.radius = r;
    return e;
  };
  // Captures by value, because the returned function is called after this call's arguments are
  // gone.
  const auto inDisc = [](int ci, int cj, double r) {
    return [=](int i, int j, int side) { return double(TorusDistance2(i, j, ci, cj, side)) <= r * r; };
  };
  // Both corners belong to the rectangle: i from 2 to 4 and j from 1 to 6 make 3 * 6 = 18 sites.
  SiteEdit rect;
  rect.shape = SiteEdit::Shape::rect;
  rect.from = {2, 1};
  rect.to = {4, 6};
  SiteEdit list;
  list.shape = SiteEdit::Shape::sites;
  list.sites = {{0, 0}, {8, 8}, {3, 5}};
  // The discs at (0, 0) and (8, 3) on side 9 cross the edge; radius 1 round (8, 3) takes in (0, 3)
  // as the neighbour of row 8. Radius 50 on side 7 reaches the same sites by many ways round the
  // wrap, yet must list each of the 49 once.
  const std::vector<Case> cases = {
      {disc(0, 0, 2.5), 9, inDisc(0, 0, 2.5)},
      {disc(8, 3, 1), 9, inDisc(8, 3, 1)},
      {disc(4, 4, 0), 9, inDisc(4, 4, 0)},
      {disc(1, 2, 4.2), 8, inDisc(1, 2, 4.2)},
      {disc(3, 3, 50), 7, [](int, int, int) { return true; }},
      {rect, 9, [](int i, int j, int) { return i >= 2 && i <= 4 && j >= 1 && j <= 6; }},
      {list, 9, [](int i, int j, int) { return (i == 0 && j == 0) || (i == 8 && j == 8) || (i == 3 && j == 5); }},
  };
  for (const Case& c : cases) {
    // An empty text means that the edit fits the lattice. It is asked first, since the sites are
    // only worth comparing for an edit that is accepted.
    ASSERT_EQ(experiment::EditProblem(c.edit, c.side), "");
    const auto sites = experiment::EditSites(c.edit, c.side);
    const std::set<std::int64_t> unique(sites.begin(), sites.end());
    EXPECT_EQ(unique.size(), sites.size()) << experiment::ShapeName(c.edit.shape) << ": a site set twice";
    std::set<std::int64_t> expected;
    for (int i = 0; i < c.side; ++i) {
      for (int j = 0; j < c.side; ++j) {
        // A site's index is i * side + j, the same order as the simulation's codes and the dumps.
        if (c.inside(i, j, c.side)) expected.insert(std::int64_t(i) * c.side + j);
      }
    }
    EXPECT_EQ(unique, expected) << experiment::ShapeName(c.edit.shape) << " radius " << c.edit.radius;
  }
}

// Builds a description by way of the parsers that read the command line's arguments, with the
// edits first and the branches after them in the schedule. It does not validate the result, so
// tests can hand bad entries on to Validate.
experiment::RunDescription Described(const std::string& program, std::vector<std::string> edits,
                                     std::vector<std::string> branches = {}) {
  experiment::RunDescription d;
  d.program = program;
  // With 10 sweeps the last moment of a Start is 11, just after the last sweep. That is the upper
  // end in the messages "from 1 to 11".
  d.sweeps = 10;
  for (const std::string& text : edits) {
    auto entry = ParseEditArgument(text);
    EXPECT_TRUE(std::holds_alternative<experiment::ScheduleChange>(entry)) << text;
    // A text that does not parse has already been reported above; get_if then leaves it out of the
    // schedule where std::get would throw.
    if (auto* e = std::get_if<experiment::ScheduleChange>(&entry)) d.schedule.push_back(*e);
  }
  for (const std::string& text : branches) {
    auto entry = ParseBranchArgument(text);
    EXPECT_TRUE(std::holds_alternative<experiment::ScheduleChange>(entry)) << text;
    if (auto* e = std::get_if<experiment::ScheduleChange>(&entry)) d.schedule.push_back(*e);
  }
  return d;
}

// Separates two stages of refusal. The first table holds entries that parse but do not fit the
// run, which Validate refuses; the later ones hold texts that ParseEditArgument or
// ParseBranchArgument refuse by themselves.
TEST(Edits, BadEditsAndBranchesAreRefusedWithTheirReason) {
  struct Case {
    std::vector<std::string> edits, branches;
    std::string sides;  // an L setting, or empty
    const char* message;
  };
  // Where no sides are given the lattice has the program's own side, 600. With "32,16" an edit
  // must fit both lattices: (2, 40) is refused for side 32, while (20, 1) fits 32 and is refused
  // for 16.
  const std::vector<Case> cases = {
      {{"1:1:disc:600,3,2:C"}, {}, "", "--edit: 1:1:edit disc: the centre (600, 3) is outside the lattice of side 600"},
      {{"1:1:disc:-1,3,2:C"}, {}, "", "the centre (-1, 3) is outside"},
      {{"1:1:rect:0,0,5,700:C"}, {}, "", "the corner to (5, 700) is outside"},
      {{"1:1:rect:5,0,4,3:C"}, {}, "", "the corner from (5, 0) is not above and left of the corner to (4, 3)"},
      {{"1:1:sites:1,1,2,40:C"}, {}, "32,16", "the site (2, 40) is outside the lattice of side 32"},
      // Within the larger lattice of the grid, outside the smaller.
      {{"1:1:sites:20,1:C"}, {}, "32,16", "the site (20, 1) is outside the lattice of side 16"},
      {{"1:1:disc:3,3,2:X"}, {}, "", "coordgame-a has no strategy 'X'"},
      {{"1:1:disc:3,3,2:2"}, {}, "", "has no strategy '2'"},
      {{"2:1:disc:3,3,2:C"}, {}, "", "the Start must be from 1 to 1"},
      {{"1:12:disc:3,3,2:C"}, {}, "", "the sweep must be from 1 to 11"},
      {{"1:0:disc:3,3,2:C"}, {}, "", "the sweep must be from 1 to 11"},
      {{}, {"1:3", "1:5"}, "", "--branch: 1:5:branch: the replicates branch once"},
      {{}, {"1:12"}, "", "--branch: 1:12:branch: the sweep must be from 1 to 11"},
  };
  for (const Case& c : cases) {
    experiment::RunDescription d = Described("coordgame-a", c.edits, c.branches);
    // Replaces the program's side with the case's list, in the same form as --set on the command
    // line.
    if (!c.sides.empty()) d.Set(std::get<experiment::ParameterSetting>(ParseSetArgument("L=" + c.sides)));
    const auto checked = experiment::Validate(d);
    ASSERT_FALSE(checked.plan) << c.message;
    // The problem is kept apart from its wording: OptionMessage names the option at fault, such as
    // --edit, and JsonMessage further down names the field, such as schedule.
    const std::string message = OptionMessage(checked.problem);
    EXPECT_NE(message.find(c.message), std::string::npos) << message;
  }
  // The same fault in the JSON form's words.
  const auto checked = experiment::Validate(Described("coordgame-a", {"1:1:disc:600,3,2:C"}));
  const std::string message = experiment::JsonMessage(checked.problem);
  EXPECT_NE(message.find("schedule: 1:1:edit disc: the centre (600, 3)"), std::string::npos) << message;

  // These fail on their form alone, with no program or lattice known: a wrong number of
  // coordinates (three cannot pair into sites), an unknown shape, a missing strategy, or a part
  // that is not a number.
  const std::pair<const char*, const char*> texts[] = {
      {"1:1:disc:3,3:C", "is not disc:I,J,RADIUS:S"},
      {"1:1:rect:1,2,3:C", "is not disc:I,J,RADIUS:S, rect:I0,J0,I1,J1:S"},
      {"1:1:sites:1,2,3:C", "is not"},
      {"1:1:square:1,2:C", "is not"},
      {"1:1:disc:3,3,2", "is not"},
      {"1:1:disc:3,x,2:C", "'x' is not a whole number"},
      {"1:1:disc:3,3,big:C", "the radius 'big' is not a decimal number"},
      {"a:1:disc:3,3,2:C", "--edit: 'a:1:disc:3,3,2:C' is not START:SWEEP:SHAPE"},
  };
  for (const auto& [text, message] : texts) {
    const auto entry = ParseEditArgument(text);
    ASSERT_TRUE(std::holds_alternative<std::string>(entry)) << text;
    EXPECT_NE(std::get<std::string>(entry).find(message), std::string::npos) << std::get<std::string>(entry);
  }
  // A branch is START:SWEEP with both parts whole numbers and nothing after them. The four texts
  // lack the sweep, have a part too many, have a letter for the start and leave the sweep empty.
  for (const char* text : {"1", "1:2:3", "x:2", "1:"}) {
    EXPECT_TRUE(std::holds_alternative<std::string>(ParseBranchArgument(text))) << text;
  }
}

// Writes a description as JSON and reads it back, then feeds the reader malformed schedule entries
// and checks the fragment that names each fault.
TEST(Edits, TheJsonFormKeepsEveryEntryInItsOrder) {
  experiment::RunDescription d =
      Described("coordgame-a", {"1:4:disc:3,3,2.5:C", "1:4:rect:0,0,2,9:D", "1:11:sites:1,2,3,4:1"}, {"1:6"});
  // Puts a change of K between two edits of the same moment, Start 1 before sweep 4. A form that
  // grouped the entries by kind would lose this place, and the comparison below would fail.
  d.schedule.insert(d.schedule.begin() + 1, experiment::ScheduleChange{1, 4, "K", 0.3});
  const auto back = experiment::DescriptionFromJson(experiment::DescriptionJson(d));
  ASSERT_TRUE(std::holds_alternative<experiment::RunDescription>(back)) << std::get<std::string>(back);
  EXPECT_EQ(std::get<experiment::RunDescription>(back), d);

  // Ends inside the open schedule array. Each case supplies one entry, and "]}" closes the array
  // and the object.
  const std::string head = R"({"format": "lattice-games/run", "format_version": 1, "program": "coordgame-a", "schedule": [)";
  // The entries go wrong in turn by lacking a field their shape needs, by a value of the wrong
  // kind, by an unknown shape or field, by mixing a branch with a change, and by lacking the
  // moment.
  const std::pair<const char*, const char*> cases[] = {
      {R"({"start": 1, "sweep": 2, "edit": {"shape": "disc", "centre": [1, 2], "strategy": "C"}})",
       "schedule[0].edit: a disc has radius"},
      {R"({"start": 1, "sweep": 2, "edit": {"shape": "rect", "from": [1, 2], "strategy": "C"}})", "a rect has to"},
      {R"({"start": 1, "sweep": 2, "edit": {"shape": "sites", "sites": [[1, 2], [3]], "strategy": "C"}})",
       "schedule[0].edit.sites[1]: [3] is not a site [i, j]"},
      {R"({"start": 1, "sweep": 2, "edit": {"shape": "blob", "strategy": "C"}})", "'blob' is not disc, rect or sites"},
      {R"({"start": 1, "sweep": 2, "edit": {"shape": "disc", "centre": [1, 2], "radius": 1}})",
       "an edit has a shape and a strategy"},
      {R"({"start": 1, "sweep": 2, "edit": {"shape": "disc", "centre": [1, 2], "radius": 1, "strategy": [1]}})",
       "is not a strategy's name or code"},
      {R"({"start": 1, "sweep": 2, "edit": {"shape": "disc", "centre": [1, 2], "radius": 1, "strategy": "C", "colour": 1}})",
       "unknown field 'colour'"},
      {R"({"start": 1, "sweep": 2, "branch": false})", "false is not true"},
      {R"({"start": 1, "sweep": 2, "branch": true, "name": "K", "value": 1})", "an entry is one of a change"},
      {R"({"sweep": 2, "branch": true})", "an edit or a branch has start and sweep"},
  };
  for (const auto& [entry, message] : cases) {
    const auto read = experiment::DescriptionFromJson(head + entry + "]}");
    ASSERT_TRUE(std::holds_alternative<std::string>(read)) << entry;
    EXPECT_NE(std::get<std::string>(read).find(message), std::string::npos) << std::get<std::string>(read);
  }
  // A strategy by its code reads as the name would.
  const auto byCode = experiment::DescriptionFromJson(
      head + R"({"start": 1, "sweep": 1, "edit": {"shape": "sites", "sites": [[0, 0]], "strategy": 1}}]})");
  ASSERT_TRUE(std::holds_alternative<experiment::RunDescription>(byCode));
  // Validate is where the strategy is resolved to a code for the plan's events; the description
  // itself may hold a name or a code.
  const auto plan = experiment::Validate(std::get<experiment::RunDescription>(byCode)).plan;
  ASSERT_TRUE(plan);
  // Code 1 is the strategy that coordgame-a also accepts as C.
  EXPECT_EQ(plan->events.at(0).code, 1);
}

// Runs lattice-run with its files in a temporary directory. GoogleTest makes a new fixture for
// each test, so names such as "first" and "plain" can be used again in another test.
class Runs : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) const { return dir.filePath(QString::fromStdString(name)).toStdString(); }
  // A run of coordgame-a on a 16-site lattice (from all D unless `more`
  // sets a start), with its census and its final dump.
  Result Run(const std::string& name, std::vector<std::string> more) {
    std::vector<std::string> arguments = {"coordgame-a", "--set", "L=16", "--sweeps", "6", "--census",
                                          Path(name + ".csv"), "--dump", Path(name + ".bin")};
    // rfind with position 0 can match only at the beginning, so this looks for an argument that
    // starts with "start=". The default start is added only if there is none, which keeps the
    // start from being set twice.
    if (std::find_if(more.begin(), more.end(), [](const std::string& a) { return a.rfind("start=", 0) == 0; }) ==
        more.end()) {
      arguments.insert(arguments.end(), {"--set", "start=all:D"});
    }
    // The caller's options come last, so that an option given again, such as --dump, takes the
    // place of the one above.
    arguments.insert(arguments.end(), more.begin(), more.end());
    return RunRunner(arguments);
  }
  // Cuts the field " draws=N" out of the runner's output, up to the next space, so that two runs
  // can be compared by their draw counts. If no space follows, substr stops at the end of the
  // output.
  static std::string Draws(const Result& r) {
    const auto at = r.out.find(" draws=");
    return at == std::string::npos ? "" : r.out.substr(at, r.out.find(' ', at + 1) - at);
  }
  QTemporaryDir dir;
};

TEST_F(Runs, EditsTakeEffectAtTheirMomentsInTheirOrderAndTakeNoDraw) {
  const Result plain = Run("plain", {});
  ASSERT_EQ(plain.status, 0) << plain.err;
  const auto plainRows = Rows(Read(Path("plain.csv")));
  // Six sweeps give seven rows, since the layout is recorded as sweep 0.
  ASSERT_EQ(plainRows.size(), 7u);

  // Just after the layout: sweep 0 shows the rectangle of 16 C on all D.
  const Result first = Run("first", {"--edit", "1:1:rect:0,0,3,3:C"});
  ASSERT_EQ(first.status, 0) << first.err;
  // The columns are start, sweep, count of D and count of C. The corners (0, 0) and (3, 3) enclose
  // 4 * 4 = 16 sites, which leaves 256 - 16 = 240 of D.
  EXPECT_EQ(Rows(Read(Path("first.csv"))).at(0), (std::vector<std::string>{"1", "0", "240", "16"}));
  EXPECT_EQ(Draws(first), Draws(plain));

  // Before sweep 4: sweeps 0 to 3 as without it, the draws the same.
  const Result middle = Run("middle", {"--edit", "1:4:disc:8,8,5:C"});
  ASSERT_EQ(middle.status, 0) << middle.err;
  const auto middleRows = Rows(Read(Path("middle.csv")));
  // The edit acts before sweep 4, so the rows of sweeps 0 to 3 must be the plain run's and row 4
  // is the first that can differ.
  for (std::size_t k = 0; k < 4; ++k) EXPECT_EQ(middleRows.at(k), plainRows.at(k)) << "sweep " << k;
  EXPECT_NE(middleRows.at(4), plainRows.at(4)) << "a disc of 81 C left sweep 4 as it was";
  EXPECT_EQ(Draws(middle), Draws(plain));

  // After the last sweep, in the order listed: the census is the plain
  // run's, the final lattice has the rectangle with its one site of D.
  for (const bool siteLast : {true, false}) {
    std::vector<std::string> edits = {"--edit", "1:7:rect:0,0,3,3:C", "--edit", "1:7:sites:1,1:D"};
    // Exchanges the two edits' arguments at positions 1 and 3; positions 0 and 2 both hold
    // "--edit" and stay.
    if (!siteLast) std::swap(edits[1], edits[3]);
    const std::string name = siteLast ? "last" : "reversed";
    const Result last = Run(name, edits);
    ASSERT_EQ(last.status, 0) << last.err;
    // Moment 7 comes after sweep 6 has been counted, so these edits can show only in the dump.
    EXPECT_EQ(Rows(Read(Path(name + ".csv"))), plainRows);
    const std::string dump = Read(Path(name + ".bin")), before = Read(Path("plain.bin"));
    ASSERT_EQ(dump.size(), 256u);
    for (int i = 0; i < 16; ++i) {
      for (int j = 0; j < 16; ++j) {
        const std::size_t k = std::size_t(i * 16 + j);
        // Site (1, 1) lies in both edits and shows which came last: 0 if the single D followed the
        // rectangle, 1 if the rectangle covered it. The other sites with i and j below 4 hold 1,
        // and those outside hold what the plain run left.
        const int expected = i == 1 && j == 1 ? (siteLast ? 0 : 1) : i < 4 && j < 4 ? 1 : before[k];
        EXPECT_EQ(int(dump[k]), expected) << name << " (" << i << ", " << j << ")";
      }
    }
  }
}

// Compares pairs of two-Start runs that must give the same census and dump. In the second pair an
// edit also fills the whole lattice with C after Start 1; equal files show that nothing of it
// reaches Start 2.
TEST_F(Runs, AChangeOrAnEditAfterTheLastSweepIsInForceAtTheNextStart) {
  // After the last sweep of Start 1 and at Start 2's layout: the values the
  // same for Start 2. An edit there is gone when Start 2 lays out afresh.
  const std::pair<std::vector<std::string>, std::vector<std::string>> cases[] = {
      {{"--change", "1:7:K=0.5"}, {"--change", "2:1:K=0.5"}},
      {{"--change", "1:7:K=0.5", "--edit", "1:7:rect:0,0,15,15:C"}, {"--change", "2:1:K=0.5"}},
  };
  int k = 0;
  for (const auto& [after, at] : cases) {
    // Copies, because the table is constant and both lists get further options below.
    auto a = after, b = at;
    for (auto* options : {&a, &b}) options->insert(options->end(), {"--starts", "2", "--set", "start=random:0.5"});
    // The declarators are evaluated in order, so both names use the same k before it goes up for
    // the next case.
    const std::string one = "after" + std::to_string(k), two = "at" + std::to_string(k++);
    const Result ra = Run(one, a), rb = Run(two, b);
    ASSERT_EQ(ra.status, 0) << ra.err;
    ASSERT_EQ(rb.status, 0) << rb.err;
    EXPECT_EQ(Read(Path(one + ".csv")), Read(Path(two + ".csv"))) << after[1];
    EXPECT_EQ(Read(Path(one + ".bin")), Read(Path(two + ".bin"))) << after[1];
  }
  // With 6 sweeps the last moment is 7, after the last sweep; 8 is one too many.
  const Result beyond = Run("beyond", {"--change", "1:8:K=0.5"});
  EXPECT_NE(beyond.err.find("--change: 1:8:K: the sweep must be from 1 to 7"), std::string::npos) << beyond.err;
}

TEST_F(Runs, ADescriptionWithEditsReplaysByteForByteAndOptionsReplaceOnlyTheirKind) {
  // One change, two edits and one branch, listed out of time order. The counts in the cases
  // further down start from these.
  const std::vector<std::string> schedule = {"--replicates", "2", "--change", "1:3:K=0.4", "--edit",
                                             "1:2:disc:4,4,3:C", "--edit", "1:5:rect:8,0,15,3:C", "--branch", "1:4"};
  const Result first = Run("first", schedule);
  ASSERT_EQ(first.status, 0) << first.err;
  // The sidecar first.csv.json that the run wrote beside its census is itself a description. Only
  // the output paths are given again, so the settings, the replicates and the schedule all come
  // from the file.
  const Result again = RunRunner({"--run", Path("first.csv.json"), "--census", Path("again.csv"), "--dump", Path("again.bin")});
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(Read(Path("again.csv")), Read(Path("first.csv")));
  EXPECT_EQ(Read(Path("again.bin")), Read(Path("first.bin")));

  // --change beside --run replaces the changes and keeps the edits and the
  // branch; --edit replaces the edits and keeps the rest.
  struct Case {
    std::vector<std::string> options;
    std::size_t changes, edits, branches;
  };
  // The replaced kind takes the count given on the command line and the other two keep theirs: two
  // new changes in place of one give 2, 2, 1, and one new edit in place of two gives 1, 1, 1.
  const std::vector<Case> cases = {{{"--change", "1:2:K=0.1", "--change", "1:5:K=0.2"}, 2, 2, 1},
                                   {{"--edit", "1:1:sites:0,0:C"}, 1, 1, 1},
                                   {{"--branch", "1:2"}, 1, 2, 1}};
  for (const Case& c : cases) {
    // --save-run writes out the merged description, which lets the test count its entries by kind.
    std::vector<std::string> arguments = {"--run", Path("first.csv.json"), "--save-run", Path("saved.json")};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    const Result saved = RunRunner(arguments);
    ASSERT_EQ(saved.status, 0) << saved.err;
    const auto read = experiment::DescriptionFromJson(Read(Path("saved.json")));
    ASSERT_TRUE(std::holds_alternative<experiment::RunDescription>(read));
    const auto& entries = std::get<experiment::RunDescription>(read).schedule;
    std::size_t changes = 0, edits = 0, branches = 0;
    for (const auto& e : entries) {
      // A true adds 1 and a false 0, so the three sums count the entries of each kind.
      changes += e.IsChange();
      edits += e.edit.has_value();
      branches += e.branch;
    }
    EXPECT_EQ(changes, c.changes) << c.options[0];
    EXPECT_EQ(edits, c.edits) << c.options[0];
    EXPECT_EQ(branches, c.branches) << c.options[0];
  }
}

// Runs three replicates with and without a branch before sweep 4 and compares draw counts and
// census rows, then repeats the first replicate with direct calls to check what the branch does to
// the generator.
TEST_F(Runs, BranchingReplicatesShareTheFirstOnesPastThenDrawTheirOwn) {
  const std::vector<std::string> common = {"--replicates", "3", "--set", "start=random:0.5"};
  auto branched = common, plain = common;
  branched.insert(branched.end(), {"--branch", "1:4"});
  const Result b = Run("branched", branched), p = Run("plain", plain);
  ASSERT_EQ(b.status, 0) << b.err;
  ASSERT_EQ(p.status, 0) << p.err;
  // The draw count goes on through the branch.
  EXPECT_EQ(Draws(b), Draws(p));
  // Columns: replicate, start, sweep, counts. Rows before sweep 4 agree in
  // every replicate; from it on they part.
  std::map<std::string, std::set<std::vector<std::string>>> bySweep;
  for (auto row : Rows(Read(Path("branched.csv")))) {
    const std::string sweep = row.at(2);
    // Without the replicate's number, rows that agree fall together in the set: size 1 means that
    // all three replicates agree, size 3 that no two do. The sweep is read beforehand, because the
    // erase moves the columns one place to the left.
    row.erase(row.begin());
    bySweep[sweep].insert(row);
  }
  ASSERT_EQ(bySweep.size(), 7u);
  for (const char* sweep : {"0", "1", "2", "3"}) EXPECT_EQ(bySweep[sweep].size(), 1u) << "sweep " << sweep;
  // Asserted for the last sweep only. The census holds counts, and replicates with different
  // lattices can have equal counts at a sweep along the way.
  EXPECT_EQ(bySweep["6"].size(), 3u);

  // The first replicate by hand: its own seed until sweep 3, then its seed
  // put in the table afresh with the count going on.
  const ProgramEntry& program = Program("coordgame-a");
  QuietHost host;
  RunSettings settings;
  for (std::size_t k = 0; k < program.parameters.size(); ++k) settings.values[k] = program.parameters[k].value;
  settings.side = 16;
  auto simulation = program.createWith(host, settings);
  simulation->SetStartRule(std::get<StartRule>(experiment::StartRuleOf(program, "random:0.5")));
  simulation->LayOut();
  // A branch at 1:4 acts before sweep 4, so three sweeps come before it and three of the six
  // remain after it.
  simulation->Sweeps(3);
  const std::uint64_t drawn = simulation->DrawsMade();
  // Even the first replicate reseeds at the branch, with its own seed. Leaving this out would
  // carry on the old sequence of draws and end in another lattice than the run's dump.
  simulation->Reseed(startSeed);
  EXPECT_EQ(simulation->DrawsMade(), drawn);
  simulation->Sweeps(3);
  std::string byHand;
  // The dump has one byte a site, so each 16-bit code is narrowed to a char before the comparison.
  for (int k = 0; k < 256; ++k) byHand += char(simulation->CodeData()[k]);
  EXPECT_EQ(Read(Path("branched.bin")), byHand);
}

// A .npy of 16-bit codes, in C or Fortran order.
std::string Npy16(const std::string& codes, int side, bool fortran) {
  // '<i2' is a little-endian 16-bit integer. For side 16 in C order this text has 61 characters;
  // 56 spaces and the line feed make 118, and with the 10 bytes in front the data begins at 128, a
  // multiple of 64.
  std::string header = "{'descr': '<i2', 'fortran_order': " + std::string(fortran ? "True" : "False") +
                       ", 'shape': (" + std::to_string(side) + ", " + std::to_string(side) + "), }";
  while ((10 + header.size() + 1) % 64 != 0) header += ' ';
  header += '\n';
  // The length is given because the text ends in a zero byte, the minor version, at which the
  // constructor from a plain literal would stop.
  std::string bytes = std::string("\x93NUMPY\x01\x00", 8);
  // The header's length in two bytes, low byte first: 118 is stored as 118 and 0. It counts the
  // padding and the line feed, so it must be taken after both are added.
  bytes += char(header.size() & 0xFF);
  bytes += char(header.size() >> 8);
  bytes += header;
  for (int k = 0; k < side * side; ++k) {
    // In Fortran order the first index runs fastest, so the k-th value written is site (k % side,
    // k / side). On side 16, k = 1 takes codes[16], which is site (1, 0).
    const int at = fortran ? (k % side) * side + k / side : k;
    bytes += char(codes[std::size_t(at)]);
    // The high byte of the code, which follows the low one. It is zero because the codes here are
    // below 256.
    bytes += '\0';
  }
  return bytes;
}

// Saves one lattice in five forms and starts a run from each, then follows a start file named in a
// description through the sidecar, a replay and a refusal after the file changes.
TEST_F(Runs, StartsFromEveryKindOfSavedLatticeAndProvesTheFile) {
  const Result source = Run("source", {"--set", "start=random:0.3", "--lattice-png", Path("source.png")});
  ASSERT_EQ(source.status, 0) << source.err;
  // The same run again, its dump in NumPy's format (the last --dump wins).
  const Result npy = Run("npy", {"--set", "start=random:0.3", "--dump", Path("source.npy")});
  ASSERT_EQ(npy.status, 0) << npy.err;
  const std::string lattice = Read(Path("source.bin"));
  ASSERT_EQ(lattice.size(), 256u);
  // The two files hold the same lattice in different byte orders, so reading the second without
  // regard to fortran_order would give it transposed.
  Write(Path("c16.npy"), Npy16(lattice, 16, false));
  Write(Path("f16.npy"), Npy16(lattice, 16, true));
  for (const char* name : {"source.bin", "source.npy", "source.png", "c16.npy", "f16.npy"}) {
    // With no sweeps the dump is the layout itself, and so can be compared with the saved lattice
    // byte for byte.
    const Result from = RunRunner({"coordgame-a", "--set", "L=16", "--sweeps", "0", "--set",
                                "start=file:" + Path(name), "--dump", Path("from.bin")});
    ASSERT_EQ(from.status, 0) << name << ": " << from.err;
    EXPECT_EQ(Read(Path("from.bin")), lattice) << name;
    EXPECT_NE(from.out.find(" draws=0 "), std::string::npos) << name << ": " << from.out;
  }

  // A description beside its file names it relatively; the sidecar of the
  // run proves it, and a changed file is then refused with nothing written.
  QDir(QString::fromStdString(Path(""))).mkdir("beside");
  Write(Path("beside/start.bin"), lattice);
  Write(Path("beside/run.json"), R"({"format": "lattice-games/run", "format_version": 1, "program": "coordgame-a",
    "parameters": [{"name": "L", "value": 16}], "sweeps": 2, "start": "file:start.bin"})");
  const Result described = RunRunner({"--run", Path("beside/run.json"), "--dump", Path("described.bin")});
  ASSERT_EQ(described.status, 0) << described.err;
  const auto sidecar = experiment::DescriptionFromJson(Read(Path("described.bin.json")));
  ASSERT_TRUE(std::holds_alternative<experiment::RunDescription>(sidecar));
  const auto& recorded = std::get<experiment::RunDescription>(sidecar);
  // The sidecar lies in another folder than the description, so it records the file's full path;
  // "start.bin" would be looked for in the wrong place.
  EXPECT_EQ(recorded.start, "file:" + QDir::cleanPath(QString::fromStdString(Path("beside/start.bin"))).toStdString());
  // A SHA-256 has 32 bytes, written as 64 hexadecimal digits.
  EXPECT_EQ(recorded.startSha256.size(), 64u);
  const Result replay = RunRunner({"--run", Path("described.bin.json"), "--dump", Path("replay.bin")});
  ASSERT_EQ(replay.status, 0) << replay.err;
  EXPECT_EQ(Read(Path("replay.bin")), Read(Path("described.bin")));
  std::string changed = lattice;
  // Turns code 0 into 1 or 1 into 0. The file stays a valid lattice of the right size, so only the
  // digest can give it away.
  changed[0] = char(1 - changed[0]);
  Write(Path("beside/start.bin"), changed);
  const Result refused = RunRunner({"--run", Path("described.bin.json"), "--dump", Path("refused.bin")});
  EXPECT_NE(refused.status, 0);
  EXPECT_NE(refused.err.find("the file has changed since the run was described"), std::string::npos) << refused.err;
  EXPECT_FALSE(Exists(Path("refused.bin")));
}

// Makes one file for each fault and checks that the run ends with status 2, names the file and the
// reason, and leaves neither a dump nor a census behind.
TEST_F(Runs, BadStartFilesAreRefusedWithTheirReasonAndNothingWritten) {
  std::string twos(256, '\0');
  // Index 17 is 1 * 16 + 1, the site (1, 1) that the message names.
  twos[17] = 2;
  QImage foreign(16, 16, QImage::Format_RGB32);
  foreign.fill(QColor(1, 2, 3));
  ASSERT_TRUE(foreign.save(QString::fromStdString(Path("foreign.png"))));
  Write(Path("short.bin"), std::string(255, '\0'));
  Write(Path("codes.bin"), twos);
  // 64 bytes are a proper dump of side 8, so this file is refused for its side and not for its
  // form.
  Write(Path("side8.bin"), std::string(64, '\0'));
  std::string wrongType = Npy16(std::string(256, '\0'), 16, false);
  // The new type has as many characters as the old, so the header's stored length stays right and
  // the type is the only fault.
  wrongType.replace(wrongType.find("<i2"), 3, "<f8");
  Write(Path("float.npy"), wrongType);
  std::string cut = Npy16(std::string(256, '\0'), 16, false);
  // The data is 256 * 2 = 512 bytes, and three fewer leave 509.
  Write(Path("cut.npy"), cut.substr(0, cut.size() - 3));
  std::string oblong = Npy16(std::string(256, '\0'), 16, false);
  // The space at the end keeps the header's length, and 8 * 32 = 256 keeps the amount of data, so
  // only the shape is at fault.
  oblong.replace(oblong.find("(16, 16)"), 8, "(8, 32) ");
  Write(Path("oblong.npy"), oblong);
  QDir(QString::fromStdString(Path(""))).mkdir("folder");
  const std::pair<std::string, std::string> cases[] = {
      {"short.bin", "it is no lattice: not an .npy or a PNG, and its 255 bytes are not a dump of one byte a site"},
      {"codes.bin", "site (1, 1) holds code 2, outside coordgame-a's codes 0 to 1"},
      {"side8.bin", "its lattice has side 8, and this run lays out one of side 16; set L to 8"},
      {"foreign.png", "its pixel at x 0, y 0 is #010203, which is no colour of coordgame-a's palette"},
      {"float.npy", "its codes are of type '<f8'"},
      {"cut.npy", "its data is 509 bytes, not the 512 of its shape"},
      {"oblong.npy", "its lattice is 8 by 32, not square"},
      {"missing.bin", "cannot read it (No such file or directory)"},
      {"folder", "it is a folder, not a file"},
  };
  for (const auto& [name, message] : cases) {
    const Result r = RunRunner({"coordgame-a", "--set", "L=16", "--set", "start=file:" + Path(name), "--dump",
                             Path("out.bin"), "--census", Path("out.csv")});
    EXPECT_EQ(r.status, 2) << name;
    EXPECT_NE(r.err.find("--set start: file:" + Path(name) + ": " + message), std::string::npos) << r.err;
    EXPECT_FALSE(Exists(Path("out.bin")) || Exists(Path("out.csv"))) << name;
  }
  // A digest for a start that reads no file is refused, not ignored.
  Write(Path("digest.json"), R"({"format": "lattice-games/run", "format_version": 1, "program": "coordgame-a",
    "start": "disc:3:C", "start_sha256": "00"})");
  const Result digest = RunRunner({"--run", Path("digest.json")});
  EXPECT_NE(digest.err.find("start: a SHA-256 is given, but the start 'disc:3:C' reads no file"), std::string::npos)
      << digest.err;
}

}  // namespace
}  // namespace lattice
