// SPDX-License-Identifier: MIT
#include "experiment/game_description.hpp"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <utility>
#include <vector>

#include "programs/catalog.hpp"
#include "programs/game_entry.hpp"
#include "programs/games/makers.hpp"

namespace lattice::experiment {
namespace {

// Converts a Game to and from two written forms, a JSON object and a line of FIELD=VALUE parts,
// and checks what it reads. GameOfLine builds no Game itself: it turns the line into a JSON object
// and passes that to GameOfValue, so both forms meet the same checks. GameValue and GameLine write
// the forms, leaving out a K or w that the rule does not read, because GameOfValue would refuse
// it. Readers return either a Game or a list of problems, each with the path of its field. A key
// missing from the table below is refused on reading.
constexpr std::string_view gameFields[]{"name",      "strategies",   "colours",          "payoffs",
                                        "roles",     "rule",         "K",                "w",
                                        "neighbourhood", "self_interaction", "mutation", "updating"};

// The shortest text that reads back as the same double.
std::string Number(double value) {
  char text[32];
#if defined(__cpp_lib_to_chars)
  // The longest shortest form of a double has 24 characters, as in -2.2250738585072014e-308, so
  // the buffer has room to spare. to_chars writes no terminating zero, which is why the string is
  // built up to end.
  const auto [end, error] = std::to_chars(text, text + sizeof text, value);
  return error == std::errc() ? std::string(text, end) : std::string("?");
#else
  // A library without the doubles' to_chars (the lab's WebAssembly): the
  // fewest digits that read back.
  for (int digits = 1; digits <= 17; ++digits) {
    std::snprintf(text, sizeof text, "%.*g", digits, value);
    // Seventeen significant digits are enough for any finite double to read back, so the loop ends
    // with a faithful text. 0.1 stops at one digit.
    if (std::strtod(text, nullptr) == value) break;
  }
  return text;
#endif
}

// The double that all of `text` spells, as from_chars reads it (no '+', no
// spaces), or nothing.
bool ReadDouble(std::string_view text, double& v) {
#if defined(__cpp_lib_to_chars)
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), v);
  // from_chars stops at the first character it cannot use, so the comparison with the end is what
  // refuses "1.5x". A number beyond the range comes back as an error.
  return !text.empty() && error == std::errc() && end == text.data() + text.size();
#else
  // strtod skips leading spaces and accepts a '+' and hexadecimal, which from_chars in its default
  // format does not. These are refused first so that both builds read the same texts.
  if (text.empty() || text[0] == '+' || std::isspace(static_cast<unsigned char>(text[0]))) return false;
  const std::string copy(text);
  if (copy.find_first_of("xXpP") != std::string::npos) return false;
  char* end = nullptr;
  // strtod sets errno on a range error but does not clear it on success, so a stale ERANGE would
  // refuse a good number.
  errno = 0;
  v = std::strtod(copy.c_str(), &end);
  return errno != ERANGE && end == copy.c_str() + copy.size();
#endif
}

// Empty pieces are kept: "a//b" gives "a", "" and "b", and an empty text gives one empty piece.
// The pieces are views into text, which must outlive them.
std::vector<std::string_view> Split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    const std::size_t at = text.find(separator, start);
    parts.push_back(text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) return parts;
    start = at + 1;
  }
}

// The empty test must come before name[0] is used as a first letter. The casts matter because
// isalpha and isalnum are undefined for negative char values, which bytes beyond ASCII can be.
bool IsWord(const std::string& name) {
  return !name.empty() && std::isalpha(static_cast<unsigned char>(name[0])) &&
         std::all_of(name.begin(), name.end(), [](char c) {
           return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-';
         });
}

// The field of one of the game's own checks as the JSON names it.
std::string JsonField(const std::string& where, const std::string& checked) {
  // GameEntryProblems names fields under "game"; the game's mu is the
  // object's "mutation".
  std::string field = checked.substr(std::string_view("game").size());
  // With where "run.game", a checked field "game.mu" becomes "run.game.mutation"; a bare "game"
  // becomes where itself.
  if (field == ".mu") field = ".mutation";
  return where + field;
}

}  // namespace

Json GameValue(const Game& game) {
  Json value = Json::object();
  if (!game.name.empty()) value["name"] = game.name;
  value["strategies"] = game.strategies;
  if (!game.colours.empty()) value["colours"] = game.colours;
  value["payoffs"] = game.payoffs;
  // Roles are held as a list with C first, and nlohmann makes an object of this list because each
  // element is a pair that starts with a string.
  if (game.roles.size() == 2) value["roles"] = Json{{"C", game.roles[0]}, {"D", game.roles[1]}};
  value["rule"] = game.rule;
  if (programs::games::HasNoise(game.rule)) value["K"] = game.K;
  if (game.rule == "death-birth") value["w"] = game.w;
  value["neighbourhood"] = game.neighbourhood;
  value["self_interaction"] = game.selfInteraction;
  value["mutation"] = game.mu;
  value["updating"] = game.updating;
  return value;
}

bool IsGameField(std::string_view name) {
  return std::find(std::begin(gameFields), std::end(gameFields), name) != std::end(gameFields);
}

// Works in stages, each run only if those before it found nothing: the JSON's types and keys, then
// the game's own checks, then the maker's limits. Within the first stage problems are gathered
// rather than returned at once, so a user sees them together.
std::variant<Game, Problems> GameOfValue(const Json& value, const std::string& where) {
  Problems problems;
  const auto add = [&](const std::string& field, std::string problem) {
    problems.push_back({field, std::move(problem)});
  };
  if (!value.is_object()) {
    add(where, "must be a JSON object, not " + Shown(value));
    return problems;
  }
  for (const auto& [key, item] : value.items()) {
    // An unknown key is a problem, so a misspelt optional field such as "colour" is reported
    // instead of quietly leaving the default.
    if (std::find(std::begin(gameFields), std::end(gameFields), key) == std::end(gameFields)) {
      add(where + "." + key, "is not a field of a game");
    }
  }
  Game game;
  const auto text = [&](const char* key, std::string& into, bool required) {
    if (!value.contains(key)) {
      if (required) add(where + "." + key, "is missing");
      return;
    }
    const Json& v = value[key];
    if (v.is_string()) {
      into = v.get<std::string>();
    } else {
      add(where + "." + key, "must be a string, not " + Shown(v));
    }
  };
  const auto texts = [&](const char* key, std::vector<std::string>& into, bool required) {
    if (!value.contains(key)) {
      if (required) add(where + "." + key, "is missing");
      return;
    }
    const Json& v = value[key];
    if (!v.is_array()) {
      add(where + "." + key, "must be an array of strings, not " + Shown(v));
      return;
    }
    for (std::size_t k = 0; k < v.size(); ++k) {
      // A wrong entry is skipped, leaving the list shorter than the JSON's, but the recorded
      // problem ends the reading before the list is used.
      if (v[k].is_string()) {
        into.push_back(v[k].get<std::string>());
      } else {
        add(where + "." + key + "[" + std::to_string(k) + "]", "must be a string, not " + Shown(v[k]));
      }
    }
  };
  // Unlike text and texts, this does not ask whether the key is present. Callers must, because
  // operator[] with a missing key on a const Json is undefined.
  const auto number = [&](const char* key, double& into) {
    const Json& v = value[key];
    if (v.is_number()) {
      into = v.get<double>();
    } else {
      add(where + "." + key, "must be a number, not " + Shown(v));
    }
  };

  text("name", game.name, false);
  // Asks for the key, not for a non-empty text: a game may go without a name, but one given as ""
  // is refused.
  if (value.contains("name")) {
    if (!IsWord(game.name)) {
      add(where + ".name", "a game's name is a letter, then letters, digits, '_' or '-'");
    } else if (programs::HasProgram(game.name)) {
      add(where + ".name", "'" + game.name + "' is the name of a program");
    }
  }
  texts("strategies", game.strategies, true);
  texts("colours", game.colours, false);
  if (!value.contains("payoffs")) {
    add(where + ".payoffs", "is missing");
  } else if (const Json& rows = value["payoffs"]; !rows.is_array()) {
    add(where + ".payoffs", "must be an array of rows, not " + Shown(rows));
  } else {
    for (std::size_t r = 0; r < rows.size(); ++r) {
      const std::string row = where + ".payoffs[" + std::to_string(r) + "]";
      // The row is added before its type is known, so that back() below is this row and row
      // numbers match the JSON's.
      game.payoffs.emplace_back();
      if (!rows[r].is_array()) {
        add(row, "must be an array of numbers, not " + Shown(rows[r]));
        continue;
      }
      for (std::size_t c = 0; c < rows[r].size(); ++c) {
        const Json& entry = rows[r][c];
        if (entry.is_number()) {
          game.payoffs.back().push_back(entry.get<double>());
        } else {
          add(row + "[" + std::to_string(c) + "]", "must be a number, not " + Shown(entry));
        }
      }
    }
  }
  if (value.contains("roles")) {
    const Json& roles = value["roles"];
    // Two entries with both C and D present leave no room for any other key.
    if (!roles.is_object() || roles.size() != 2 || !roles.contains("C") || !roles.contains("D")) {
      add(where + ".roles", "must be an object naming the strategy of C and of D, not " + Shown(roles));
    } else {
      // This fixed order puts C at roles[0] and D at roles[1], whatever their order in the JSON;
      // GameValue and GameLine write them back by position.
      for (const char* role : {"C", "D"}) {
        if (roles[role].is_string()) {
          game.roles.push_back(roles[role].get<std::string>());
        } else {
          add(where + ".roles." + role, "must be a strategy's name, not " + Shown(roles[role]));
        }
      }
    }
  }
  text("rule", game.rule, true);
  text("neighbourhood", game.neighbourhood, true);
  text("updating", game.updating, false);
  if (value.contains("self_interaction")) {
    if (value["self_interaction"].is_boolean()) {
      game.selfInteraction = value["self_interaction"].get<bool>();
    } else {
      add(where + ".self_interaction", "must be true or false, not " + Shown(value["self_interaction"]));
    }
  }
  if (value.contains("mutation")) number("mutation", game.mu);
  // Of a rule not known, the game's own check says what is wrong.
  const bool knownRule = std::find(gameRules.begin(), gameRules.end(), game.rule) != gameRules.end();
  const bool readsK = programs::games::HasNoise(game.rule);
  const bool readsW = game.rule == "death-birth";
  // A constant is read where the rule takes it, and where it does not it
  // is a mistake, not a value to ignore.
  const auto constant = [&](const char* key, bool reads, double& into, const std::string& needed,
                            const std::string& unread) {
    if (value.contains(key)) {
      if (reads) {
        number(key, into);
      } else {
        add(where + "." + key, unread);
      }
    } else if (reads) {
      add(where + "." + key, needed);
    }
  };
  // Under a misspelt rule, K and w cannot be judged, so they are left alone and the rule takes the
  // blame.
  if (knownRule) {
    constant("K", readsK, game.K, game.rule + " needs a noise K > 0", "the rule '" + game.rule + "' has no noise K");
    // Under death-birth a missing w is reported; under any other known rule a given w is refused,
    // whatever its value.
    constant("w", readsW, game.w, "death-birth needs a selection intensity w",
             "the rule '" + game.rule + "' has no selection intensity w");
  }
  // Fields that failed to read still hold defaults or partial lists, and checking those would add
  // misleading problems.
  if (!problems.empty()) return problems;

  for (const Problem& p : programs::GameEntryProblems(game)) add(JsonField(where, p.field), p.problem);
  if (problems.empty()) {
    // Death-birth's fitness exp(w P) must stay within the doubles.
    const auto maker = programs::FindGameMaker(game, game.mu > 0.0);
    const std::string problem = maker.problem(ParametersOf(game));
    // Under death-birth the maker's problem is pinned to w, the factor in the exponent; under
    // other rules it names the game as a whole.
    if (!problem.empty()) add(where + (readsW ? ".w" : ""), problem);
  }
  if (!problems.empty()) return problems;
  return game;
}

std::string GameLine(const Game& game) {
  std::string line;
  const auto field = [&line](const char* key, const std::string& text) {
    if (!line.empty()) line += ',';
    line += key;
    line += '=';
    line += text;
  };
  const auto joined = [](const std::vector<std::string>& items) {
    std::string text;
    for (std::size_t k = 0; k < items.size(); ++k) {
      if (k) text += '/';
      text += items[k];
    }
    return text;
  };
  if (!game.name.empty()) field("name", game.name);
  field("strategies", joined(game.strategies));
  if (!game.colours.empty()) field("colours", joined(game.colours));
  std::string payoffs;
  // Rows are parted by ':' and entries by '/', leaving ',' to part the fields: the rows (3, 0) and
  // (5, 1.5) become payoffs=3/0:5/1.5.
  for (std::size_t r = 0; r < game.payoffs.size(); ++r) {
    if (r) payoffs += ':';
    for (std::size_t c = 0; c < game.payoffs[r].size(); ++c) {
      if (c) payoffs += '/';
      payoffs += Number(game.payoffs[r][c]);
    }
  }
  field("payoffs", payoffs);
  if (game.roles.size() == 2) field("roles", joined(game.roles));
  field("rule", game.rule);
  if (programs::games::HasNoise(game.rule)) field("K", Number(game.K));
  if (game.rule == "death-birth") field("w", Number(game.w));
  field("neighbourhood", game.neighbourhood);
  field("self_interaction", game.selfInteraction ? "true" : "false");
  field("mutation", Number(game.mu));
  field("updating", game.updating);
  return line;
}

std::variant<Game, Problems> GameOfLine(std::string_view line, const std::string& where) {
  Problems problems;
  // Without this, Split would give one empty part and the message would complain of '' instead.
  if (line.empty()) return Problems{{where, "is empty: a game is FIELD=VALUE,FIELD=VALUE,..."}};
  // Each number as the line writes it, read in full: from_chars takes
  // neither a leading '+' nor spaces, and a text with more is not a number.
  const auto numberOf = [&](std::string_view text, const std::string& field, Json& into) {
    double v = 0;
    if (!ReadDouble(text, v)) {
      problems.push_back({field, "'" + std::string(text) + "' is not a number"});
    } else {
      into = v;
    }
  };
  Json value = Json::object();
  for (std::string_view part : Split(line, ',')) {
    // Only the first '=' divides the part, so later ones belong to the value; a part that starts
    // with '=' has no key.
    const std::size_t equals = part.find('=');
    if (equals == std::string_view::npos || equals == 0) {
      problems.push_back({where, "'" + std::string(part) + "' is not FIELD=VALUE"});
      continue;
    }
    const std::string key(part.substr(0, equals));
    const std::string_view text = part.substr(equals + 1);
    const std::string field = where + "." + key;
    // Must come before value[key], which inserts a null for a new key. A key whose value was bad
    // still counts as given, so its second use is reported too.
    if (value.contains(key)) {
      problems.push_back({field, "is given twice"});
      continue;
    }
    Json& item = value[key];
    if (key == "strategies" || key == "colours") {
      item = Json::array();
      for (std::string_view s : Split(text, '/')) item.push_back(std::string(s));
    } else if (key == "payoffs") {
      item = Json::array();
      const auto rows = Split(text, ':');
      for (std::size_t r = 0; r < rows.size(); ++r) {
        Json row = Json::array();
        const auto entries = Split(rows[r], '/');
        for (std::size_t c = 0; c < entries.size(); ++c) {
          Json entry;
          // A bad entry is named by row and column: in payoffs=3/0:x/1 the problem's field ends in
          // payoffs[1][0]. The null entry keeps the later columns in place.
          numberOf(entries[c], field + "[" + std::to_string(r) + "][" + std::to_string(c) + "]", entry);
          row.push_back(entry);
        }
        item.push_back(std::move(row));
      }
    } else if (key == "roles") {
      const auto roles = Split(text, '/');
      if (roles.size() != 2) {
        problems.push_back({field, "is the strategy of C, '/', the strategy of D"});
      } else {
        item = Json{{"C", std::string(roles[0])}, {"D", std::string(roles[1])}};
      }
    } else if (key == "K" || key == "w" || key == "mutation") {
      numberOf(text, field, item);
    } else if (key == "self_interaction") {
      if (text == "true" || text == "false") {
        item = text == "true";
      } else {
        problems.push_back({field, "is true or false, not '" + std::string(text) + "'"});
      }
    } else {
      // Unknown keys pass through here as strings, and GameOfValue reports them as not being
      // fields of a game.
      item = std::string(text);
    }
  }
  // Values that failed above are still null in the object, and GameOfValue would report each a
  // second time.
  if (!problems.empty()) return problems;
  return GameOfValue(value, where);
}

}  // namespace lattice::experiment
