// SPDX-License-Identifier: MIT
#include "experiment/description_json.hpp"

#include <cmath>
#include <limits>
#include <optional>
#include <set>
#include <vector>

#include "experiment/game_description.hpp"

namespace lattice::experiment {
namespace {

// Reads the members of one JSON object, refusing any it does not know.
class ObjectReader {
 public:
  // Keeps a reference to the value, not a copy, so the JSON must outlive the reader. An empty
  // `where` stands for the top level, and messages then name a field without a prefix.
  ObjectReader(const Json& value, std::string where) : value_(value), where_(std::move(where)) {}

  // The first problem met, or empty.
  const std::string& Error() const { return error_; }
  bool Ok() const { return error_.empty(); }

  // Asked before any Member, so that a list or a number in the object's place is reported as such
  // and not as an object whose fields are missing.
  bool IsObject() {
    if (!value_.is_object()) Fail((where_.empty() ? std::string("the description") : where_) + ": must be a JSON object");
    return Ok();
  }
  // Marks the name as known even when the object lacks it, which is what NoOthers relies on. The
  // pointer leads into the value read and is null only when the field is absent: a field given as
  // JSON null is still returned, and then refused by whatever reads its type.
  const Json* Member(const std::string& name) {
    known_.insert(name);
    const auto it = value_.find(name);
    return it == value_.end() ? nullptr : &*it;
  }
  // An absent field leaves the target at the default it came with. One that is no whole number
  // records the problem and sets the target to 0, so the target means nothing until Ok has been
  // asked.
  void Whole(const std::string& name, std::int64_t& target) {
    if (const Json* v = Member(name)) target = WholeOf(*v, Path(name));
  }
  std::int64_t WholeOf(const Json& v, const std::string& path) {
    std::variant<std::int64_t, std::string> whole = std::string("is not a whole number");
    // Unsigned is tested first because the library counts unsigned numbers among the integers too.
    // Read straight as a signed number, 9223372036854775808 would wrap to a negative one; here it
    // is refused as above 9223372036854775807.
    if (v.is_number_unsigned()) {
      if (v.get<std::uint64_t>() > std::uint64_t(std::numeric_limits<std::int64_t>::max())) {
        whole = "is too large: at most " + std::to_string(std::numeric_limits<std::int64_t>::max());
      } else {
        whole = v.get<std::int64_t>();
      }
    } else if (v.is_number_integer()) {
      whole = v.get<std::int64_t>();
    } else if (v.is_number_float()) {
      // A writer of floats (Python's json, say) writes 2593 as 2593.0.
      whole = WholeOfDouble(v.get<double>());
    }
    // Either way a problem was found, it is recorded here with the path and the value as written.
    // The 0 returned is only a filler that lets the caller go on to its next check of Ok.
    if (auto* problem = std::get_if<std::string>(&whole)) {
      Fail(path + ": " + Shown(v) + " " + *problem);
      return 0;
    }
    return std::get<std::int64_t>(whole);
  }
  // Takes whole numbers as well as fractions, converted to a double. Like the other readers of a
  // single value it returns a filler on failure, here 0.
  double NumberOf(const Json& v, const std::string& path) {
    if (v.is_number()) {
      const double x = v.get<double>();
      if (std::isfinite(x)) return x;
    }
    Fail(path + ": " + Shown(v) + " is not a finite number");
    return 0;
  }
  std::string StringOf(const Json& v, const std::string& path) {
    if (v.is_string()) return v.get<std::string>();
    Fail(path + ": " + Shown(v) + " is not a string");
    return {};
  }
  // After every Member: refuses those not asked for.
  void NoOthers() {
    // An earlier problem goes first. The early return also matters because a reader that stopped
    // partway may not have asked for every field it knows, and a valid one would then be called
    // unknown.
    if (!Ok()) return;
    for (const auto& [name, value] : value_.items()) {
      if (!known_.count(name)) {
        Fail((where_.empty() ? std::string() : where_ + ": ") + "unknown field '" + name + "'");
        return;
      }
    }
  }
  // In "parameters[0]" the field "name" becomes "parameters[0].name"; at the top level it stays
  // "name".
  std::string Path(const std::string& name) const { return where_.empty() ? name : where_ + "." + name; }
  // What opens a message about the object as a whole: "run: " in a sidecar.
  std::string Where() const { return where_.empty() ? std::string() : where_ + ": "; }
  // Only the first message is kept, so callers can read several fields in a row and check once:
  // later failures, often caused by the first one's filler, do not replace it.
  void Fail(const std::string& message) {
    if (error_.empty()) error_ = message;
  }

 private:
  const Json& value_;
  std::string where_;
  std::set<std::string> known_;
  std::string error_;
};

// A site [i, j] of an edit.
std::optional<SiteEdit::Site> SiteOf(ObjectReader& reader, const Json& v, const std::string& path) {
  // The size is checked before v[0] and v[1] are read, since indexing a constant list past its end
  // is undefined in the library.
  if (!v.is_array() || v.size() != 2) {
    reader.Fail(path + ": " + Shown(v) + " is not a site [i, j]");
    return std::nullopt;
  }
  // Braces evaluate from left to right, so when both coordinates are bad the message names [0].
  // Whether the site lies on the lattice is not checked here, where the side is not known.
  const SiteEdit::Site site{reader.WholeOf(v[0], path + "[0]"), reader.WholeOf(v[1], path + "[1]")};
  if (!reader.Ok()) return std::nullopt;
  return site;
}

// Reads one edit in two steps: shape and strategy first, then only the fields that the shape has.
// Problems are returned as text that begins with the edit's path.
std::variant<SiteEdit, std::string> EditOfValue(const Json& value, const std::string& where) {
  ObjectReader e(value, where);
  if (!e.IsObject()) return e.Error();
  SiteEdit edit;
  const Json* shape = e.Member("shape");
  const Json* strategy = e.Member("strategy");
  if (!shape || !strategy) return where + ": an edit has a shape and a strategy";
  const std::string kind = e.StringOf(*shape, e.Path("shape"));
  // A strategy is kept as text whether it was given by name or by code, so the number 2 and the
  // string "2" give the same edit. A fraction, even 2.0, counts as neither.
  if (strategy->is_number_integer() || strategy->is_number_unsigned()) {
    edit.strategy = std::to_string(e.WholeOf(*strategy, e.Path("strategy")));
  } else if (strategy->is_string()) {
    edit.strategy = strategy->get<std::string>();
  } else {
    return e.Path("strategy") + ": " + Shown(*strategy) + " is not a strategy's name or code";
  }
  // Gives null for a missing field after recording the problem. Each shape below therefore checks
  // Ok between its calls of this and the first dereference; without that check a missing field
  // would be a null pointer read.
  const auto need = [&](const char* field) -> const Json* {
    const Json* v = e.Member(field);
    if (!v) e.Fail(where + ": a " + kind + " has " + field);
    return v;
  };
  if (kind == "disc") {
    edit.shape = SiteEdit::Shape::disc;
    const Json* centre = need("centre");
    const Json* radius = need("radius");
    if (!e.Ok()) return e.Error();
    if (auto site = SiteOf(e, *centre, e.Path("centre"))) edit.centre = *site;
    edit.radius = e.NumberOf(*radius, e.Path("radius"));
  } else if (kind == "rect") {
    edit.shape = SiteEdit::Shape::rect;
    const Json* from = need("from");
    const Json* to = need("to");
    if (!e.Ok()) return e.Error();
    if (auto site = SiteOf(e, *from, e.Path("from"))) edit.from = *site;
    if (auto site = SiteOf(e, *to, e.Path("to"))) edit.to = *site;
  } else if (kind == "sites") {
    edit.shape = SiteEdit::Shape::sites;
    const Json* sites = need("sites");
    if (!e.Ok()) return e.Error();
    if (!sites->is_array()) return e.Path("sites") + ": must be a list of sites [i, j]";
    // Stops at the first site that fails, so a long list with many bad entries costs no more than
    // one message. The index is part of the path, as in "sites[3][0]".
    for (std::size_t k = 0; k < sites->size() && e.Ok(); ++k) {
      if (auto site = SiteOf(e, (*sites)[k], e.Path("sites") + "[" + std::to_string(k) + "]")) {
        edit.sites.push_back(*site);
      }
    }
  } else if (e.Ok()) {
    // Reached only when the shape was a string. When it was not, `kind` is empty, the problem is
    // already recorded, and the check of Ok after NoOthers returns it.
    return e.Path("shape") + ": '" + kind + "' is not disc, rect or sites";
  }
  // Only the chosen shape's fields have been asked for by now, so a disc that also has "from" is
  // refused here as having an unknown field.
  e.NoOthers();
  if (!e.Ok()) return e.Error();
  return edit;
}

}  // namespace

// The inverse of EditOfValue. It writes the fields of the edit's own shape and no others, because
// the reader refuses the rest. A strategy goes out as a string even if it came in as a number,
// which reads back the same.
Json EditValue(const SiteEdit& edit) {
  Json value{{"shape", ShapeName(edit.shape)}};
  switch (edit.shape) {
    case SiteEdit::Shape::disc:
      value["centre"] = edit.centre;
      value["radius"] = edit.radius;
      break;
    case SiteEdit::Shape::rect:
      value["from"] = edit.from;
      value["to"] = edit.to;
      break;
    case SiteEdit::Shape::sites:
      value["sites"] = edit.sites;
      break;
  }
  value["strategy"] = edit.strategy;
  return value;
}

// A value as messages quote it: compact JSON on one line, at most 60 bytes and then three dots.
// Bytes that are not valid UTF-8 are replaced, since the library's default is to throw, and a
// message about bad input must not fail on that input.
std::string Shown(const Json& value) {
  constexpr std::size_t longest = 60;
  std::string text = value.dump(-1, ' ', false, Json::error_handler_t::replace);
  if (text.size() > longest) text = text.substr(0, longest) + "...";
  return text;
}

// Checks in order of cost: the size of the whole, then the length of each text in one pass without
// allocating, and only then the parse. Each refusal is returned as text; the library's parse
// exceptions do not leave this function.
std::variant<Json, std::string> ParseJson(const std::string& text) {
  if (text.size() > largestDescriptionBytes) {
    return "larger than " + std::to_string(largestDescriptionBytes >> 20) +
           " MiB, far beyond any description or sidecar: not one";
  }
  // No field takes a text longer than this (a path, the compiler's flags):
  // a longer one is refused before the parser copies it twice.
  constexpr std::size_t longestText = 65536;
  {
    // Follows quotes and backslashes only, enough to tell where a text ends: in "a\"b" the
    // backslash sets `escaped`, so the quote after it does not close the text. Field names are
    // texts too and fall under the same limit.
    bool inText = false, escaped = false;
    std::size_t begin = 0;
    for (std::size_t at = 0; at < text.size(); ++at) {
      const char c = text[at];
      if (!inText) {
        if (c == '"') {
          inText = true;
          begin = at + 1;
        }
      } else if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        inText = false;
      }
      // Counts the bytes as written, escapes included, from the one after the opening quote. A
      // text of exactly 65536 bytes passes, because its closing quote clears `inText` before this
      // test; the 65537th byte is refused.
      if (inText && at + 1 - begin > longestText) {
        // Only the first 40 bytes are quoted. The cut may fall inside a multi-byte character,
        // which Shown replaces.
        return "holds a text longer than any field takes (at most " + std::to_string(longestText) + " bytes): " +
               Shown(Json(text.substr(begin, 40)));
      }
    }
  }
  // The keys met in each object still open, innermost last.
  std::vector<std::set<std::string>> keys;
  // The first name found twice, already quoted for the message; later ones are ignored.
  std::string repeated;
  // The library keeps one value for a repeated name without complaint, so repeats can only be seen
  // while parsing. Each object has its own set: {"a": {"b": 1}, "b": 2} passes, as the inner set
  // is gone when the outer "b" comes, while {"a": 1, "a": 2} is caught. Returning true keeps every
  // value in the result.
  const auto note = [&](int, Json::parse_event_t event, Json& parsed) {
    if (event == Json::parse_event_t::object_start) {
      keys.emplace_back();
    } else if (event == Json::parse_event_t::object_end) {
      if (!keys.empty()) keys.pop_back();
    } else if (event == Json::parse_event_t::key && !keys.empty()) {
      const std::string& key = parsed.get_ref<const std::string&>();
      if (!keys.back().insert(key).second && repeated.empty()) repeated = Shown(Json(key));
    }
    return true;
  };
  Json json;
  // The handler for parse errors has to come first: their type derives from Json::exception, and
  // the general handler would otherwise take them and blame a number's range.
  try {
    json = Json::parse(text, note);
  } catch (const Json::parse_error& error) {
    return std::string("not JSON: ") + error.what();
  } catch (const Json::exception& error) {
    // A number beyond the doubles' range (1e400) is refused as it is read.
    return std::string("holds a number beyond the range of a double: ") + error.what();
  }
  // Looked at after the parse, so text that is not JSON at all is reported as that, even if a name
  // was repeated before the point where it broke.
  if (!repeated.empty()) {
    return "the field " + repeated + " is given twice in one object; which one was meant cannot be told";
  }
  return json;
}

// The spellings that DescriptionOfValue takes for "until"; a new value needs a name here and a
// branch there, since anything but never and uniform comes out as "frozen".
const char* UntilName(Until until) {
  return until == Until::never ? "never" : until == Until::uniform ? "uniform" : "frozen";
}

// Writes the form that DescriptionOfValue reads, so a field added to one must be added to the
// other: the reader refuses names it does not know. Some fields are left out when they hold the
// value that their absence stands for.
Json DescriptionValue(const RunDescription& d) {
  Json json;
  json["format"] = descriptionFormat;
  json["format_version"] = descriptionVersion;
  if (d.game) {
    json["game"] = GameValue(*d.game);
  } else {
    json["program"] = d.program;
  }
  Json parameters = Json::array();
  for (const ParameterSetting& setting : d.parameters) {
    Json p;
    p["name"] = setting.name;
    if (setting.range) {
      // Numbers that read back as the decimals (the reader takes each
      // number's shortest decimal).
      p["from"] = DoubleOf(setting.range->from);
      p["to"] = DoubleOf(setting.range->to);
      p["step"] = DoubleOf(setting.range->step);
    } else {
      // The side as the whole number it is; every other value as a double.
      Json values = Json::array();
      // A side of 64 is written as 64, while another parameter's 1 is written as 1.0. The bound of
      // 1e9 keeps the conversion to a whole number well within range; a side that is fractional or
      // larger stays a double.
      for (double v : setting.values) values.push_back(setting.name == "L" && v == std::floor(v) && std::fabs(v) < 1e9 ? Json(std::int64_t(v)) : Json(v));
      // One value goes out as "value" and a list as "values", since the reader wants exactly one
      // of the forms.
      if (values.size() == 1) {
        p["value"] = values.front();
      } else {
        p["values"] = std::move(values);
      }
    }
    parameters.push_back(std::move(p));
  }
  json["parameters"] = std::move(parameters);
  json["sweeps"] = d.sweeps;
  json["starts"] = d.starts;
  json["seed"] = d.seed;
  json["replicates"] = d.replicates;
  json["record_every"] = d.recordEvery;
  json["burn_in"] = d.burnIn;
  json["until"] = UntilName(d.until);
  // An empty start means the run's own, which the reader also accepts spelled "own".
  if (!d.start.empty()) json["start"] = d.start;
  if (!d.startSha256.empty()) json["start_sha256"] = d.startSha256;
  // A count of 0 marks a whole run and has to be left out, because the reader refuses a task whose
  // count is below 1.
  if (d.taskCount != 0) json["task"] = Json{{"index", d.taskIndex}, {"count", d.taskCount}};
  Json schedule = Json::array();
  for (const ScheduleChange& c : d.schedule) {
    // An entry is written as exactly one of three kinds, the branch tested first, then the edit.
    // The reader refuses an entry that mixes them.
    if (c.branch) {
      schedule.push_back(Json{{"start", c.start}, {"sweep", c.sweep}, {"branch", true}});
    } else if (c.edit) {
      schedule.push_back(Json{{"start", c.start}, {"sweep", c.sweep}, {"edit", EditValue(*c.edit)}});
    } else {
      schedule.push_back(Json{{"start", c.start}, {"sweep", c.sweep}, {"name", c.name}, {"value", c.value}});
    }
  }
  json["schedule"] = std::move(schedule);
  if (d.latticeThreads != 1) json["lattice_threads"] = d.latticeThreads;
  return json;
}

// Checks the form and types of the fields but hardly their ranges: a negative number of sweeps
// passes through here. Format and version are settled before anything else, so that another kind
// of file is called that rather than faulted for some field.
std::variant<RunDescription, std::string> DescriptionOfValue(const Json& value, const std::string& where) {
  ObjectReader r(value, where);
  RunDescription d;
  if (!r.IsObject()) return r.Error();
  const Json* format = r.Member("format");
  const Json* version = r.Member("format_version");
  std::string expected = "\"";
  expected.append(descriptionFormat).append("\"");
  if (!format) return r.Where() + "not a run description: it has no format (a run description's is " + expected + ")";
  if (!format->is_string() || format->get<std::string>() != descriptionFormat) {
    return r.Where() + "not a run description: its format is " + Shown(*format) + ", not " + expected;
  }
  if (!version) {
    return r.Path("format_version") + ": missing (this program reads version " + std::to_string(descriptionVersion) + ")";
  }
  // WholeOf has to run before Ok is asked, as it is what records a failure. A version that is no
  // whole number gives 0 and gets this message in place of the general one.
  if (r.WholeOf(*version, r.Path("format_version")) != descriptionVersion || !r.Ok()) {
    return r.Path("format_version") + ": " + Shown(*version) + " is not a version this program reads (" +
           std::to_string(descriptionVersion) + ")";
  }
  const Json* program = r.Member("program");
  const Json* game = r.Member("game");
  if (program && game) return r.Where() + "give a program or a game, not both";
  if (program) {
    d.program = r.StringOf(*program, r.Path("program"));
  } else if (game) {
    // The game's reader can return several problems; only the first is passed on, as this function
    // reports a single message.
    auto read = GameOfValue(*game, r.Path("game"));
    if (auto* problems = std::get_if<Problems>(&read)) return problems->front().field + ": " + problems->front().problem;
    d.game = std::get<Game>(std::move(read));
  } else {
    return r.Path("program") + ": missing (or give a game)";
  }
  if (const Json* parameters = r.Member("parameters")) {
    if (!parameters->is_array()) return r.Path("parameters") + ": must be a list";
    for (std::size_t k = 0; k < parameters->size(); ++k) {
      const std::string path = r.Path("parameters") + "[" + std::to_string(k) + "]";
      const Json& item = (*parameters)[k];
      ObjectReader p(item, path);
      if (!p.IsObject()) return p.Error();
      ParameterSetting setting;
      const Json* name = p.Member("name");
      if (!name) return path + ": has no name";
      setting.name = p.StringOf(*name, p.Path("name"));
      const Json* one = p.Member("value");
      const Json* list = p.Member("values");
      const Json* from = p.Member("from");
      const Json* to = p.Member("to");
      const Json* step = p.Member("step");
      // The three fields of a range count together as one form. A "value" beside a "step" makes 2
      // and nothing at all makes 0, both refused; "from" alone makes 1, passes here, and is
      // refused below with the message about ranges.
      const int forms = (one != nullptr) + (list != nullptr) + (from || to || step);
      if (forms != 1) return path + ": give one of value, values, or from, to and step";
      if (one) setting.values.push_back(p.NumberOf(*one, p.Path("value")));
      if (list) {
        // An empty list is refused with the rest, so a parameter that gets through has a range or
        // at least one value.
        if (!list->is_array() || list->empty()) return p.Path("values") + ": must be a list of numbers";
        for (std::size_t v = 0; v < list->size(); ++v) {
          setting.values.push_back(p.NumberOf((*list)[v], p.Path("values") + "[" + std::to_string(v) + "]"));
        }
      }
      if (from || to || step) {
        if (!from || !to || !step) return path + ": a range has from, to and step";
        // Each number as its shortest decimal, stepped from then on in decimal.
        const auto decimalOf = [&](const Json& v, const std::string& field) {
          // A number that is not finite has already been reported by NumberOf, hence the test of
          // Ok before a second message. The zero decimal returned on failure never reaches the
          // description: the check after NoOthers returns the error first.
          const double x = p.NumberOf(v, p.Path(field));
          const auto decimal = DecimalOfDouble(x);
          if (!decimal && p.Ok()) {
            p.Fail(p.Path(field) + ": " + Shown(v) + " is not a decimal of at most 17 digits, such as -0.25");
          }
          return decimal.value_or(Decimal{});
        };
        setting.range =
            ParameterSetting::Range{decimalOf(*from, "from"), decimalOf(*to, "to"), decimalOf(*step, "step")};
      }
      p.NoOthers();
      // Stands before the push, so that a setting holding fillers is not added.
      if (!p.Ok()) return p.Error();
      d.parameters.push_back(std::move(setting));
    }
  }
  // Problems in these fields are recorded in `r` and wait for the check at the end. A problem in a
  // schedule entry or the task returns at once, and so can be reported ahead of one recorded here.
  r.Whole("sweeps", d.sweeps);
  r.Whole("starts", d.starts);
  r.Whole("seed", d.seed);
  r.Whole("replicates", d.replicates);
  r.Whole("record_every", d.recordEvery);
  r.Whole("burn_in", d.burnIn);
  r.Whole("lattice_threads", d.latticeThreads);
  if (const Json* until = r.Member("until")) {
    const std::string text = r.StringOf(*until, r.Path("until"));
    if (text == "never") {
      d.until = Until::never;
    } else if (text == "uniform") {
      d.until = Until::uniform;
    } else if (text == "frozen") {
      d.until = Until::frozen;
    } else if (r.Ok()) {
      // Only for a string that is none of the three. For another type `text` is empty and the
      // problem is already recorded.
      return r.Path("until") + ": '" + text + "' is not never, uniform or frozen";
    }
  }
  if (const Json* start = r.Member("start")) {
    d.start = r.StringOf(*start, r.Path("start"));
    if (d.start == "own") d.start.clear();
  }
  if (const Json* sha = r.Member("start_sha256")) d.startSha256 = r.StringOf(*sha, r.Path("start_sha256"));
  if (const Json* task = r.Member("task")) {
    ObjectReader t(*task, r.Path("task"));
    if (!t.IsObject()) return t.Error();
    t.Whole("index", d.taskIndex);
    t.Whole("count", d.taskCount);
    t.NoOthers();
    if (!t.Ok()) return t.Error();
    // The fields were read above; asking again only tests that both are there. Without this, a
    // task given as {"index": 1} would be told that its count is too small rather than that it is
    // missing.
    if (!t.Member("index") || !t.Member("count")) return r.Path("task") + ": has index and count";
    // A whole run has no task; a task of 0 shards is no shard of anything.
    if (d.taskCount < 1) return r.Path("task") + ": count " + std::to_string(d.taskCount) + " is too small: at least 1";
    if (d.taskIndex < 1) return r.Path("task") + ": index " + std::to_string(d.taskIndex) + " is too small: at least 1";
  }
  if (const Json* schedule = r.Member("schedule")) {
    if (!schedule->is_array()) return r.Path("schedule") + ": must be a list";
    for (std::size_t k = 0; k < schedule->size(); ++k) {
      const std::string path = r.Path("schedule") + "[" + std::to_string(k) + "]";
      auto entry = ScheduleEntryOfValue((*schedule)[k], path);
      if (auto* problem = std::get_if<std::string>(&entry)) return *problem;
      d.schedule.push_back(std::get<ScheduleChange>(entry));
    }
  }
  // Has to follow the last Member of the description, or the fields asked for after it would be
  // refused as unknown.
  r.NoOthers();
  if (!r.Ok()) return r.Error();
  return d;
}

// Reads one entry by itself, with `path` to name it in messages, such as "schedule[2]".
std::variant<ScheduleChange, std::string> ScheduleEntryOfValue(const Json& value, const std::string& path) {
  ObjectReader c(value, path);
  if (!c.IsObject()) return c.Error();
  ScheduleChange change;
  const Json* start = c.Member("start");
  const Json* sweep = c.Member("sweep");
  const Json* name = c.Member("name");
  const Json* v = c.Member("value");
  const Json* edit = c.Member("edit");
  const Json* branch = c.Member("branch");
  // Counts the kinds present, with name and value as one: a name beside an edit makes 2 and is
  // refused.
  if ((name || v) + (edit != nullptr) + (branch != nullptr) > 1) {
    return path + ": an entry is one of a change (name and value), an edit or the branch";
  }
  // Half a change, a name without a value or the reverse, is refused here. That is why the value
  // can be dereferenced below once a name is known to be there.
  if (!start || !sweep || ((name || v) && (!name || !v))) {
    return path + (edit || branch ? std::string(": an edit or a branch has start and sweep")
                                  : std::string(": a change has start, sweep, name and value"));
  }
  change.start = c.WholeOf(*start, c.Path("start"));
  change.sweep = c.WholeOf(*sweep, c.Path("sweep"));
  if (name) {
    change.name = c.StringOf(*name, c.Path("name"));
    change.value = c.NumberOf(*v, c.Path("value"));
  }
  // The type is tested before the value is taken, as the library throws when asked for a bool of
  // something else. A branch of false is refused too, since the field's presence alone sets the
  // flag below.
  if (branch && (!branch->is_boolean() || !branch->get<bool>())) {
    return c.Path("branch") + ": " + Shown(*branch) + " is not true (leave the entry out for no branch)";
  }
  change.branch = branch != nullptr;
  if (edit) {
    auto read = EditOfValue(*edit, c.Path("edit"));
    if (auto* problem = std::get_if<std::string>(&read)) return *problem;
    change.edit = std::get<SiteEdit>(read);
  }
  c.NoOthers();
  if (!c.Ok()) return c.Error();
  return change;
}

// Indented by two spaces and ended with a newline. The texts in the description must be valid
// UTF-8: unlike Shown, this keeps the library's default of throwing on anything else.
std::string DescriptionJson(const RunDescription& description) {
  return DescriptionValue(description).dump(2) + "\n";
}

// Takes either a bare description or a sidecar. For a sidecar only the "run" member is read, and
// messages are prefixed with it, as in "run.sweeps"; the sidecar's other fields are not checked.
std::variant<RunDescription, std::string> DescriptionFromJson(const std::string& text) {
  auto parsed = ParseJson(text);
  if (auto* problem = std::get_if<std::string>(&parsed)) return *problem;
  Json& json = std::get<Json>(parsed);
  // A sidecar carries the description of the run that wrote its file.
  if (json.is_object() && json.contains("format") && json["format"] == sidecarFormat) {
    if (!json.contains("run")) return "a sidecar without the description of its run";
    return DescriptionOfValue(json["run"], "run");
  }
  return DescriptionOfValue(json, "");
}

std::string JsonName(std::string_view field) {
  const std::string_view head = FieldHead(field);
  // The program is named by the problem itself.
  if (head == "program") return {};
  // One separator character after the head is dropped and a space put in its place: "parameters"
  // has 10 characters, so the rest is taken from index 11. The size test keeps a bare "parameters"
  // from being cut past its end.
  if (head == "parameters" && field.size() > head.size()) return "parameters " + std::string(field.substr(head.size() + 1));
  return std::string(head);
}

// The message with its field named as the JSON spells it, by handing JsonName to the shared
// formatter.
std::string JsonMessage(const Problem& problem) { return MessageOf(problem, JsonName); }

}  // namespace lattice::experiment
