// SPDX-License-Identifier: MIT
// The C++ side of the latticegames Python module: the programs, run
// descriptions, one simulation driven step by step, and experiments run on
// threads with the GIL released. Python values become a run's description by
// their type: a number as the number it is, and text only where a user wrote
// text (a range "A:B:STEP", a start rule), read as lattice-run reads it. The
// tables are the very text lattice-run writes, so a DataFrame read from them
// holds the same numbers.

#include <Python.h>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <deque>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "experiment/checkpoint.hpp"
#include "experiment/description_json.hpp"
#include "experiment/edits.hpp"
#include "experiment/game_description.hpp"
#include "experiment/grid.hpp"
#include "experiment/point.hpp"
#include "experiment/results.hpp"
#include "experiment/run.hpp"
#include "experiment/run_description.hpp"
#include "experiment/setup.hpp"
#include "experiment/simulation_state.hpp"
#include "experiment/start_shapes.hpp"
#include "experiment/summarise.hpp"
#include "programs/catalog.hpp"
#include "programs/game_presets.hpp"

namespace py = pybind11;
using namespace lattice;
using experiment::ParameterSetting;
using experiment::RunDescription;

namespace {

// NumPy's module, imported once and never released: a static Python object
// would be released by the C++ runtime at exit, after the interpreter is
// gone, and crash the process as it ends.
const py::module_& Numpy() {
  static const py::module_* numpy = new py::module_(py::module_::import("numpy"));
  return *numpy;
}

// The name of a value's Python type, for messages.
std::string TypeName(const py::handle& value) {
  return py::str(py::type::handle_of(value).attr("__name__"));
}

// Python's bool is a subclass of int, so a test for int accepts True as well, and NumPy's bool is
// a separate class that needs its own test. NumberOf, WholeOf and JsonOf therefore ask this before
// they look for an integer; with the order turned round, True would pass as 1.
bool IsBool(const py::handle& value) {
  return py::isinstance<py::bool_>(value) || py::isinstance(value, Numpy().attr("bool_"));
}

// Lets Ctrl-C through a long conversion: every 4096th item.
void CheckSignals(std::size_t item) {
  // The index runs from 0, so the first check comes at item 4095 and short inputs skip the call.
  // PyErr_CheckSignals runs pending Python signal handlers and needs the GIL. A handler that
  // raises, as the one for Ctrl-C does, leaves its exception set, and the throw carries it out of
  // the conversion loop.
  if (item % 4096 == 4095 && PyErr_CheckSignals() != 0) throw py::error_already_set();
}

// One number of a parameter: a Python int or float, or a NumPy integer or
// floating scalar; never a bool (True is not 1.0 here), nor anything else.
// `name` opens the message ("grid K", "K").
double NumberOf(const std::string& name, const py::handle& value) {
  const py::module_& numpy = Numpy();
  if (IsBool(value)) throw py::type_error(name + ": a parameter is a number, not a bool");
  // NumPy's float64 derives from Python's float, but float32 and NumPy's integers derive from
  // neither Python type, so NumPy's two abstract classes are tested as well. A string or an array
  // matches none of the four and falls through to the type error at the end.
  if (py::isinstance<py::int_>(value) || py::isinstance<py::float_>(value) ||
      py::isinstance(value, numpy.attr("integer")) || py::isinstance(value, numpy.attr("floating"))) {
    const double x = PyFloat_AsDouble(value.ptr());
    // PyFloat_AsDouble reports failure by returning -1.0, which is also a number a user may give,
    // so the pending error tells the two apart. That error is cleared before str() is called,
    // because Python code must not be entered with an exception pending.
    if (x == -1.0 && PyErr_Occurred()) {
      // An int beyond the doubles' range.
      PyErr_Clear();
      throw py::value_error(name + ": " + std::string(py::str(value)).substr(0, 40) + "... is beyond the range of a double");
    }
    return x;
  }
  throw py::type_error(name + ": " + TypeName(value) + " is not a number");
}

// A whole number from a Python value, in the one grammar of every front end:
// an int or a NumPy integer, or a float whose value is whole (a JSON
// writer's 2593.0); never a bool. `name` opens the message.
std::int64_t WholeOf(const std::string& name, const py::handle& value) {
  const py::module_& numpy = Numpy();
  if (IsBool(value)) throw py::type_error(name + ": a whole number, not a bool");
  // Holds either the number or the second half of an error sentence. The branches below fill it,
  // and the single throw near the end puts the argument's name and the value in front of whichever
  // text came back.
  std::variant<std::int64_t, std::string> whole;
  if (py::isinstance<py::int_>(value) || py::isinstance(value, numpy.attr("integer"))) {
    // PyNumber_Index makes a true Python int of a NumPy integer, without going through a float
    // that would round large values. It returns a new reference, hence reinterpret_steal; a null
    // result means that Python has already set the error.
    const py::int_ number = py::reinterpret_steal<py::int_>(PyNumber_Index(value.ptr()));
    if (!number) throw py::error_already_set();
    int overflow = 0;
    const long long x = PyLong_AsLongLongAndOverflow(number.ptr(), &overflow);
    // The flag is 1 above the range, -1 below it and 0 when the value fits. For 2**63 it is 1, and
    // the message gives 9223372036854775807 as the largest; -2**63 still fits and is returned.
    if (overflow > 0) {
      whole = "is too large: at most " + std::to_string(std::numeric_limits<std::int64_t>::max());
    } else if (overflow < 0) {
      whole = "is too small: at least " + std::to_string(std::numeric_limits<std::int64_t>::min());
    } else {
      whole = std::int64_t(x);
    }
  } else if (py::isinstance<py::float_>(value) || py::isinstance(value, numpy.attr("floating"))) {
    whole = experiment::WholeOfDouble(PyFloat_AsDouble(value.ptr()));
  } else {
    throw py::type_error(name + ": " + TypeName(value) + " is not a whole number");
  }
  if (auto* problem = std::get_if<std::string>(&whole)) {
    // The value is shown by its repr, cut to 40 characters, so that an int of hundreds of digits
    // does not fill the message.
    std::string shown = py::repr(value);
    if (shown.size() > 40) shown = shown.substr(0, 40) + "...";
    throw py::value_error(name + ": " + shown + " " + *problem);
  }
  return std::get<std::int64_t>(whole);
}

// A Python value as the JSON form holds it: dicts (str keys), lists and
// tuples, str, bool, None, and Python or NumPy numbers (an int as an
// integer, so that a code or a site reads as one); a NumPy array by its
// tolist(). Floats stay floats whatever their value: a NaN payoff is the
// game's check to refuse, by its field. `where` opens the messages.
experiment::Json JsonOf(const py::handle& value, const std::string& where) {
  const py::module_& numpy = Numpy();
  if (value.is_none()) return nullptr;
  if (IsBool(value)) return value.cast<bool>();
  // WholeOf checks the range, so an int that does not fit 64 bits is a ValueError under its path
  // and is not quietly turned into a rounded float.
  if (py::isinstance<py::int_>(value) || py::isinstance(value, numpy.attr("integer"))) return WholeOf(where, value);
  if (py::isinstance<py::float_>(value) || py::isinstance(value, numpy.attr("floating"))) {
    return PyFloat_AsDouble(value.ptr());
  }
  if (py::isinstance<py::str>(value)) return value.cast<std::string>();
  if (py::isinstance<py::dict>(value)) {
    experiment::Json object = experiment::Json::object();
    for (const auto& [key, item] : value.cast<py::dict>()) {
      if (!py::isinstance<py::str>(key)) {
        throw py::type_error(where + ": a field's name is a str, not " + TypeName(key));
      }
      const std::string name = key.cast<std::string>();
      // The path grows with the recursion and ends up in the error. Starting from "game", a Python
      // set in the second row and first column of the payoffs is reported as game.payoffs[1][0].
      object[name] = JsonOf(item, where + "." + name);
    }
    return object;
  }
  if (py::isinstance<py::list>(value) || py::isinstance<py::tuple>(value)) {
    experiment::Json array = experiment::Json::array();
    std::size_t k = 0;
    for (const py::handle& item : value) {
      array.push_back(JsonOf(item, where + "[" + std::to_string(k) + "]"));
      CheckSignals(k++);
    }
    return array;
  }
  // tolist() turns an array into nested lists of Python numbers, or into one number when it has no
  // dimensions, so a further call to this function treats the result by the rules above. The test
  // comes after those for numbers, because NumPy scalars have both attributes too.
  if (py::hasattr(value, "__array__") && py::hasattr(value, "tolist")) return JsonOf(value.attr("tolist")(), where);
  throw py::type_error(where + ": " + TypeName(value) + " is not a value a description holds (a dict, list, str, "
                       "number or bool)");
}

// Every problem of a game in one message, each opened by its field.
std::string ProblemsMessage(const experiment::Problems& problems) {
  std::string message;
  for (const experiment::Problem& problem : problems) {
    // The field is shown as the game's own path, without KeywordName's translation, since a game
    // is given by those fields. Two problems become one line joined by "; ", and an empty list
    // gives an empty string.
    message += (message.empty() ? "" : "; ") + experiment::MessageOf(problem, [](std::string_view field) {
      return std::string(field);
    });
  }
  return message;
}

// The field of an edit that EditProblem finds wrong, for its message.
std::string EditField(const experiment::SiteEdit& edit, int side) {
  const auto inside = [side](const experiment::SiteEdit::Site& site) {
    return site[0] >= 0 && site[0] < side && site[1] >= 0 && site[1] < side;
  };
  // Expects an edit that EditProblem has already refused: the switch decides which field to blame,
  // not whether the edit is good. For a disc whose centre lies on the lattice, the radius is what
  // remains. For a rect, the first corner is looked at before the second, and with both inside the
  // edit as a whole is named.
  switch (edit.shape) {
    case experiment::SiteEdit::Shape::disc:
      return inside(edit.centre) ? "edit.radius" : "edit.centre";
    case experiment::SiteEdit::Shape::rect:
      return !inside(edit.from) ? "edit.from" : !inside(edit.to) ? "edit.to" : "edit";
    case experiment::SiteEdit::Shape::sites:
      break;
  }
  // The first site outside the lattice is named by its place: with side 64 the indices run from 0
  // to 63, so [64, 3] as the second site gives edit.sites[1]. If none is outside, the problem
  // concerns the list and the name carries no index.
  for (std::size_t k = 0; k < edit.sites.size(); ++k) {
    if (!inside(edit.sites[k])) return "edit.sites[" + std::to_string(k) + "]";
  }
  return "edit.sites";
}

// PyGame: a game given as data, checked when made, as Python holds it.
struct PyGame {
  Game game;
};

Game GameOfJson(const experiment::Json& value) {
  // A dict, keywords, replace() and unpickling all meet here, so a game built from fields passes
  // GameOfValue whichever way it came. A failure leaves as one ValueError that holds the whole
  // list of problems.
  auto game = experiment::GameOfValue(value);
  if (auto* problems = std::get_if<experiment::Problems>(&game)) throw py::value_error(ProblemsMessage(*problems));
  return std::get<Game>(std::move(game));
}

// A game from what a user gives for one: its one-line form, a dict of its
// JSON fields, or a Game.
Game GameOf(const py::handle& value) {
  // A PyGame was checked when it was made, so its game is copied out without a second check. The
  // string form and the dict form each go through the engine's reader first.
  if (py::isinstance<PyGame>(value)) return value.cast<const PyGame&>().game;
  if (py::isinstance<py::str>(value)) {
    auto game = experiment::GameOfLine(value.cast<std::string>());
    if (auto* problems = std::get_if<experiment::Problems>(&game)) throw py::value_error(ProblemsMessage(*problems));
    return std::get<Game>(std::move(game));
  }
  if (py::isinstance<py::dict>(value)) return GameOfJson(JsonOf(value, "game"));
  throw py::type_error("game: its one-line form (a str), a dict of its fields or a Game, not " + TypeName(value));
}

// What a run runs, from where a program's name goes: a program's or a
// preset's name, a Game or a dict of a game's fields.
void SetRunnable(RunDescription& d, const py::handle& program) {
  // Sets either d.program or d.game and leaves the other alone, so callers pass a fresh
  // description. A string is taken as a name here, although GameOf would read one as a game's
  // one-line form. The name is stored unchecked: CheckedRunnable looks it up, and a misspelt one
  // fails there.
  if (py::isinstance<py::str>(program)) {
    d.program = program.cast<std::string>();
  } else if (py::isinstance<PyGame>(program) || py::isinstance<py::dict>(program)) {
    d.game = GameOf(program);
  } else {
    throw py::type_error("program: a name from programs() or presets(), a Game or a dict of a game's fields, not " +
                         TypeName(program));
  }
}

Runnable CheckedRunnable(const RunDescription& d) {
  // Turns the name or the game in the description into the Runnable that answers for it. Callers
  // do this before they need a parameter list, so an unknown program is reported ahead of problems
  // with its parameters.
  auto runnable = experiment::RunnableOf(d);
  if (auto* problem = std::get_if<experiment::Problem>(&runnable)) {
    throw py::value_error(experiment::MessageOf(*problem, [](std::string_view field) {
      // The program is named by the problem itself.
      return experiment::FieldHead(field) == "program" ? std::string() : std::string(field);
    }));
  }
  return std::get<Runnable>(std::move(runnable));
}

Runnable Program(const py::handle& program) {
  // Takes the same two steps as DescriptionOf, with a description that holds nothing but what to
  // run. A name therefore means the same thing in parameters() as it does in describe().
  RunDescription d;
  SetRunnable(d, program);
  return CheckedRunnable(d);
}

// How many items `value` has, refused when more than one axis may take,
// before a single one is made: range(4, 10**12) is not expanded.
std::size_t CountOf(const std::string& name, const py::handle& value) {
  const Py_ssize_t count = PyObject_Length(value.ptr());
  if (count < 0) {
    // len() itself overflows for a range beyond Py_ssize_t.
    if (!PyErr_ExceptionMatches(PyExc_OverflowError)) throw py::error_already_set();
    // An overflow is treated as a count that is too large: the error is cleared, count stays -1
    // and the next test refuses it. Other errors, such as an object without a length, reach the
    // caller as Python raised them.
    PyErr_Clear();
  }
  if (count < 0 || std::size_t(count) > experiment::largestAxis) {
    throw py::value_error(name + ": too many values: at most " + std::to_string(experiment::largestAxis));
  }
  return std::size_t(count);
}

// A parameter's setting from a Python value, by its type: a number; a list,
// tuple, range, NumPy array or pandas Series of numbers (one dimension); or
// a string "A:B:STEP". `where` opens the messages ("grid K").
ParameterSetting SettingOf(const std::string& name, const py::handle& value, const std::string& where) {
  const py::module_& numpy = Numpy();
  // Text is settled first and must contain a colon. "0.5" is refused, so that numbers come as
  // numbers, while "0.1:0.5:0.1" goes to ParseSetting, which returns either the finished setting
  // or the text of the problem.
  if (py::isinstance<py::str>(value)) {
    const std::string text = value.cast<std::string>();
    if (text.find(':') == std::string::npos) {
      throw py::value_error(where + ": '" + text + "' is a string but not a range A:B:STEP; give numbers as numbers");
    }
    auto setting = experiment::ParseSetting(name, text, where + ": ");
    if (auto* problem = std::get_if<std::string>(&setting)) throw py::value_error(*problem);
    return std::get<ParameterSetting>(setting);
  }
  ParameterSetting setting;
  setting.name = name;
  const auto add = [&](const py::handle& items) {
    setting.values.reserve(CountOf(where, items));
    for (const py::handle& item : items) {
      setting.values.push_back(NumberOf(where, item));
      CheckSignals(setting.values.size());
    }
  };
  // pybind11 has no wrapper type for range, so the class is fetched from builtins. A set or a
  // generator matches none of these and has no __array__, so it ends in the last branch, where
  // NumberOf refuses it by the name of its type.
  if (py::isinstance<py::list>(value) || py::isinstance<py::tuple>(value) ||
      py::isinstance(value, py::module_::import("builtins").attr("range"))) {
    add(value);
  } else if (!py::isinstance<py::int_>(value) && !py::isinstance<py::float_>(value) && !IsBool(value) &&
             py::hasattr(value, "__array__")) {
    // A NumPy array, a pandas Series, or a NumPy scalar: its values in one
    // dimension, never a table flattened.
    const py::array array = numpy.attr("asarray")(value);
    // A NumPy scalar such as a float32 or an int64 comes this way because it has __array__ too,
    // and item() makes a Python number of it. A float64 does not: it is also a Python float, so
    // the condition above sends it to the last branch.
    if (array.ndim() == 0) {
      setting.values.push_back(NumberOf(where, array.attr("item")()));
    } else if (array.ndim() == 1) {
      // The size is compared before tolist(), which would make a Python object for each element.
      // tolist() gives plain Python values, bools included, so NumberOf refuses an array of True
      // and False at its first item.
      if (array.size() > py::ssize_t(experiment::largestAxis)) {
        throw py::value_error(where + ": too many values: at most " + std::to_string(experiment::largestAxis));
      }
      add(array.attr("tolist")());
    } else {
      throw py::value_error(where + ": a " + std::to_string(array.ndim()) +
                            "-dimensional array; give the values in one dimension");
    }
  } else {
    setting.values.push_back(NumberOf(where, value));
  }
  // An empty list, range or array gets this far without an error. It must not become an axis: the
  // grid is the product of its axes, and one without values would leave no point to run.
  if (setting.values.empty()) throw py::value_error(where + ": no value given");
  return setting;
}

experiment::Until UntilOf(const py::object& until) {
  // None and the text "never" both give Until::never. The comparison is exact, so "Uniform" with a
  // capital letter is refused.
  if (until.is_none()) return experiment::Until::never;
  if (!py::isinstance<py::str>(until)) {
    throw py::type_error("until: None, 'uniform' or 'frozen', not " + TypeName(until));
  }
  const std::string text = py::str(until);
  if (text == "uniform") return experiment::Until::uniform;
  if (text == "frozen") return experiment::Until::frozen;
  if (text == "never") return experiment::Until::never;
  throw py::value_error("until: None, 'uniform' or 'frozen', not '" + text + "'");
}

std::string StartOf(const py::handle& start) {
  if (!py::isinstance<py::str>(start)) {
    throw py::type_error("start: a text such as 'own', 'all:C', 'random:0.3', 'disc:8:C' or 'file:PATH', not " +
                         TypeName(start));
  }
  const std::string text = start.cast<std::string>();
  // An empty string is how the description holds the own layout, so writing start="own" comes to
  // the same as leaving start at its default. Other text is passed on as it is, without being
  // parsed here.
  return text == "own" ? "" : text;
}

// The changes of a schedule: a list (or tuple) of (start, sweep, name,
// value), each checked by its type and named by its place.
std::vector<experiment::ScheduleChange> ScheduleOf(const py::object& schedule) {
  const std::string form = "schedule: a list of (start, sweep, name, value) changes";
  // Text is refused as a whole, before its characters could be taken for changes. Demanding a list
  // or a tuple also keeps out a generator or a dict, so each entry below has a fixed place that
  // messages can name.
  if (py::isinstance<py::str>(schedule) || py::isinstance<py::bytes>(schedule) ||
      (!py::isinstance<py::list>(schedule) && !py::isinstance<py::tuple>(schedule))) {
    throw py::type_error(form + ", not " + TypeName(schedule));
  }
  std::vector<experiment::ScheduleChange> changes;
  std::size_t k = 0;
  for (const py::handle& item : schedule) {
    const std::string where = "schedule[" + std::to_string(k) + "]";
    if (py::isinstance<py::dict>(item)) {
      // An edit or the branch, as the JSON form writes it (a change too).
      std::string text;
      try {
        // A dict entry goes through json.dumps and the engine's parser, not through JsonOf. Tuples
        // become JSON lists on the way, so 'centre': (32, 32) works. What the json module cannot
        // write, a NumPy integer for instance, raises here, and the catch answers with an example
        // of the form expected.
        text = py::module_::import("json").attr("dumps")(item).cast<std::string>();
      } catch (const py::error_already_set&) {
        throw py::type_error(where + ": an entry as the JSON form holds it, such as {'start': 1, 'sweep': 10, "
                             "'edit': {'shape': 'disc', 'centre': [32, 32], 'radius': 5, 'strategy': 'C'}}");
      }
      auto parsed = experiment::ParseJson(text);
      if (auto* problem = std::get_if<std::string>(&parsed)) throw py::value_error(where + ": " + *problem);
      auto entry = experiment::ScheduleEntryOfValue(std::get<experiment::Json>(parsed), where);
      if (auto* problem = std::get_if<std::string>(&entry)) throw py::value_error(*problem);
      changes.push_back(std::get<experiment::ScheduleChange>(entry));
      CheckSignals(k++);
      continue;
    }
    if (!py::isinstance<py::list>(item) && !py::isinstance<py::tuple>(item)) {
      // A bare (1, 5, "K", 0.5) reads as changes 1, 5, ...: say so.
      throw py::type_error(where + ": a change is a (start, sweep, name, value) tuple, not " + TypeName(item) +
                           (k == 0 ? "; for one change give a list of it: [(1, 5, 'K', 0.5)]" : ""));
    }
    const py::sequence change = py::reinterpret_borrow<py::sequence>(item);
    if (change.size() != 4) {
      throw py::value_error(where + ": a change is (start, sweep, name, value), not " + std::to_string(change.size()) +
                            " items");
    }
    experiment::ScheduleChange c;
    // This loop converts types and goes no further: it does not compare the start, the sweep or
    // the name with the run. That is left to the validation of the whole description in PlanOf,
    // where the program and the number of sweeps are at hand.
    c.start = WholeOf(where + " start", change[0]);
    c.sweep = WholeOf(where + " sweep", change[1]);
    if (!py::isinstance<py::str>(change[2])) {
      throw py::type_error(where + " name: a parameter's name, not " + TypeName(change[2]));
    }
    c.name = change[2].cast<std::string>();
    c.value = NumberOf(where + " value", change[3]);
    changes.push_back(std::move(c));
    CheckSignals(k++);
  }
  return changes;
}

// A description from keyword arguments, each converted by its type; the
// parameters given one value each by keyword (`parameters`) come first, then
// the grid's.
RunDescription DescriptionOf(const py::handle& program, const py::handle& sweeps, const py::handle& replicates,
                             const py::handle& seed, const py::object& grid, const py::handle& recordEvery,
                             const py::object& until, const py::handle& starts, const py::handle& burnIn,
                             const py::object& schedule, const py::handle& start, const py::handle& latticeThreads,
                             const py::kwargs& parameters) {
  RunDescription d;
  SetRunnable(d, program);
  // What runs is resolved before the keywords are read, because the loop below needs its list of
  // parameters to tell a misspelt argument from a parameter.
  const Runnable entry = CheckedRunnable(d);
  d.latticeThreads = WholeOf("lattice_threads", latticeThreads);
  for (const auto& [key, value] : parameters) {
    const std::string name = py::str(key);
    // pybind11 collects the keywords that match no named argument, so a slip such as sweep=100
    // lands here. It is refused with a TypeError, as Python does for an unexpected keyword, and
    // the valid names are listed. L is let through by name because it is not among the entry's own
    // parameters.
    if (name != "L" && entry.ParameterIndex(name) < 0) {
      std::string names = "L";
      for (const ParameterInfo& parameter : entry.Parameters()) names += ", " + std::string(parameter.name);
      throw py::type_error("unexpected keyword '" + name + "': neither an argument nor a parameter of " +
                           std::string(entry.Name()) +
                           " (" + names + ")");
    }
    ParameterSetting setting = SettingOf(name, value, name);
    // A list of one number passes, so K=[0.3] does the same as K=0.3. A setting marked as a range
    // or holding several values is refused, which keeps the axes that vary together in one place,
    // the grid.
    if (setting.range || setting.values.size() != 1) {
      throw py::value_error(name + ": a keyword takes one value; vary it with grid={'" + name + "': [...]}");
    }
    d.parameters.push_back(std::move(setting));
  }
  if (!grid.is_none()) {
    if (!py::isinstance<py::dict>(grid)) throw py::type_error("grid: a dict {name: values}, not " + TypeName(grid));
    // Python walks a dict in the order of insertion, and that becomes the order of the axes. The
    // last name varies fastest: with {"K": [1, 2], "T": [5, 6, 7]} the first three of the six
    // points share K = 1. Swapping two keys therefore renumbers the points.
    for (const auto& [key, value] : grid.cast<py::dict>()) {
      if (!py::isinstance<py::str>(key)) throw py::type_error("grid: a parameter's name is a str, not " + TypeName(key));
      const std::string name = py::str(key);
      // Find sees the keywords' settings and the grid entries added so far. Since the keys of a
      // dict are unique, a match means that the name was also given by keyword.
      if (d.Find(name)) throw py::value_error("grid " + name + ": also given by keyword; give it once");
      d.parameters.push_back(SettingOf(name, value, "grid " + name));
    }
  }
  // WholeOf makes sure of a whole number within 64 bits, not of one that suits a run: sweeps=-5
  // leaves here as -5. The bounds are for Validate to judge, which PyDescription reaches through
  // PlanOf when it is made.
  d.sweeps = WholeOf("sweeps", sweeps);
  d.replicates = WholeOf("replicates", replicates);
  d.seed = WholeOf("seed", seed);
  d.recordEvery = WholeOf("record_every", recordEvery);
  d.until = UntilOf(until);
  d.starts = WholeOf("starts", starts);
  d.burnIn = WholeOf("burn_in", burnIn);
  d.start = StartOf(start);
  if (!schedule.is_none()) d.schedule = ScheduleOf(schedule);
  return d;
}

// A field of the description as the module's keywords name it: "grid K"
// for parameters.K (a keyword's one value is a grid's axis of one).
std::string KeywordName(std::string_view field) {
  const std::string_view head = experiment::FieldHead(field);
  // The program is named by the problem itself.
  if (head == "program") return {};
  if (head == "parameters") {
    // For parameters.K the head has 10 characters, so the text from position 11, past the dot, is
    // K and the result is "grid K". The length test matters for a bare "parameters", where substr
    // would start beyond the end and throw; it gives "grid".
    return field.size() > head.size() ? "grid " + std::string(field.substr(head.size() + 1)) : "grid";
  }
  return std::string(head);
}

std::string KeywordMessage(const experiment::Problem& problem) { return experiment::MessageOf(problem, KeywordName); }

// The plan of a description, its problems spelled in messages as the Python
// keywords, or as the JSON fields for a description read from JSON.
experiment::Plan PlanOf(const RunDescription& description, const experiment::Speller& spell = KeywordName) {
  experiment::Validated validated = experiment::Validate(description);
  // Validate gives back either a plan or a problem, and a missing plan is the sign of failure. The
  // speller decides which words the user sees: KeywordName by default, while from_json passes
  // JsonName so that the message fits the text that was read.
  if (!validated.plan) throw py::value_error(experiment::MessageOf(validated.problem, spell));
  return std::move(*validated.plan);
}

// The plan on `jobs` threads (0: every usable core).
experiment::Plan Threaded(experiment::Plan plan, int jobs) {
  // The plan is taken by value, so sharing out the threads changes a copy. The plan kept in a
  // PyDescription stays as it was and can be run again with another number of jobs.
  if (const auto problem = experiment::JobsProblem(jobs)) throw py::value_error(KeywordMessage(*problem));
  plan.ShareThreads(jobs);
  return plan;
}

// A task's table columns and time averages, made on its own thread.
class ColumnsSink final : public experiment::TaskSink {
 public:
  // One sink serves one task, so its columns are filled without a lock while other tasks run;
  // `take` in RunPlan later appends them to the whole table. The task's numbers are handed over
  // first, before a record arrives. The averages exist just when a summary is wanted, and `take`
  // reads them under the same condition.
  ColumnsSink(const experiment::Plan& plan, const experiment::TaskOutcome& task, bool withSummary) : columns(plan) {
    columns.Task(task.point, task.replicate, task.seed);
    if (withSummary) averages.emplace(plan, task.point);
  }
  // An empty string reports no problem, the same convention as the callbacks in RunPlan. A record
  // goes to both the columns and the averages, so the summary is built from the rows that the
  // table gets.
  std::string Observed(const experiment::Record& record) override {
    columns.Add(record);
    if (averages) averages->Add(record);
    return {};
  }
  experiment::TableColumns columns;
  std::optional<experiment::ReplicateAverages> averages;
};

// A column as a NumPy array that owns the vector it is made from: no copy.
template <typename T>
py::array ArrayOf(std::vector<T>&& values) {
  // The vector moves to the heap, and the capsule that deletes it becomes the array's base object,
  // so the memory is released when Python drops the last array that uses it. The base is also what
  // makes pybind11 point at the data: without one, array_t would copy it and the vector would be
  // freed too early or not at all.
  auto* owned = new std::vector<T>(std::move(values));
  py::capsule free(owned, [](void* p) { delete static_cast<std::vector<T>*>(p); });
  return py::array_t<T>({py::ssize_t(owned->size())}, {py::ssize_t(sizeof(T))}, owned->data(), free);
}

// Runs the plan's shard; returns the table as a dict of NumPy arrays by
// column, in the header's order (int64 for the counters and L, float64 for
// the parameters and quantities), the summary (CSV text, when the plan is
// whole) and the stops as (task, sweep). The table is made once, straight
// into its columns, and handed over without a copy.
// Ctrl-C reaches Python within a fraction of a second: the wait checks for
// signals, and the tasks under way end at their next pass.
py::tuple RunPlan(experiment::Plan plan, bool withSummary) {
  experiment::Hooks hooks;
  hooks.keepObservations = true;
  // The lambda holds the plan by reference and is called while tasks are under way, so the plan
  // must live until RunTasks returns. It does, being this function's own by-value argument.
  hooks.sink = [&](const experiment::TaskOutcome& task, experiment::Turn) {
    return std::make_unique<ColumnsSink>(plan, task, withSummary);
  };
  experiment::TableColumns table(plan);
  // Room for every row (a Start that stops early has one more of its own),
  // when that is not absurd: untouched room costs no memory.
  const double most = double(plan.ShardTaskCount()) * double(plan.starts) *
                      double(plan.sweeps / plan.recordEvery + (plan.until == experiment::Until::never ? 1 : 2));
  if (most < 1e9) table.Reserve(std::size_t(most));
  std::string summaryText;
  std::vector<std::pair<std::size_t, std::int64_t>> stops;
  experiment::Summary summary(plan);
  if (withSummary) summaryText = summary.Header();
  const auto take = [&](experiment::TaskOutcome& outcome) -> std::string {
    // The cast holds because hooks.sink above makes nothing but ColumnsSink objects. The columns
    // are appended in the order in which this function is called, and the stops and the summary
    // text grow in that same order.
    auto& sink = static_cast<ColumnsSink&>(*outcome.sink);
    table.Append(sink.columns);
    // Tasks are numbered by point first and then by replicate, both from 0 here: with 8
    // replicates, point 2 and replicate 3 make task 19. SummaryOfColumns works out the same number
    // from the table, so the two formulas have to change together.
    const std::size_t task = outcome.point * std::size_t(plan.replicates) + std::size_t(outcome.replicate);
    for (std::int64_t stop : outcome.stops) stops.emplace_back(task, stop);
    if (withSummary) summaryText += summary.Add(outcome.point, *sink.averages, outcome.stops);
    return {};
  };
  bool interrupted = false;
  const auto signals = [&]() -> std::string {
    // RunTasks runs with the GIL released, so it must be taken back before Python is touched. A
    // handler that raises leaves its exception set; the flag remembers that, and the text returned
    // asks the run to end. The exception itself is thrown further down, once the GIL is held
    // again.
    py::gil_scoped_acquire acquire;
    if (PyErr_CheckSignals() != 0) {
      interrupted = true;
      return "interrupted";
    }
    return {};
  };
  std::atomic<std::int64_t> sweepsDone{0};
  std::string stopped;
  {
    // Other Python threads can go on while the simulations run. Code called inside this scope must
    // not touch a Python object unless it takes the GIL first, as `signals` does; the sinks and
    // `take` work on C++ data alone. The scope ends before the arrays are made.
    py::gil_scoped_release release;
    stopped = experiment::RunTasks(plan, hooks, take, sweepsDone, signals);
  }
  // The interrupt is tested first, because `stopped` can then hold the text "interrupted". The
  // other way round, Ctrl-C would come out as a RuntimeError and the pending KeyboardInterrupt
  // would be left behind.
  if (interrupted) throw py::error_already_set();
  if (!stopped.empty()) throw std::runtime_error(stopped);
  py::dict columns;
  for (experiment::TableColumns::Column& column : table.Columns()) {
    // Each vector is moved into its array, so the table holds no data after this loop. `whole`
    // tells which of a column's two vectors has its numbers, and the dict keeps the order of the
    // columns.
    columns[py::str(column.name)] = column.whole ? ArrayOf(std::move(column.wholes)) : ArrayOf(std::move(column.reals));
  }
  return py::make_tuple(columns, py::bytes(summaryText), stops);
}

// The summary of a table that a run of `plan` made, given as its columns
// (NumPy arrays by name: point, replicate, start, sweep and the
// quantities), its rows in the order the run made them; by the same code as
// the run's own summary, so the same numbers.
std::string SummaryOfColumns(const experiment::Plan& plan, const py::dict& columns,
                             const std::vector<std::pair<std::size_t, std::int64_t>>& stops) {
  // A column is read as contiguous doubles whatever number type it came in, so the int64 counters
  // and the float64 quantities share one kind of accessor. A missing name is reported before the
  // conversion is tried.
  const auto column = [&](const std::string& name) {
    if (!columns.contains(name)) throw py::value_error("table: has no column '" + name + "'");
    return py::array_t<double, py::array::c_style | py::array::forcecast>::ensure(columns[py::str(name)]);
  };
  const auto point = column("point"), replicate = column("replicate"), start = column("start"), sweep = column("sweep");
  std::vector<py::array_t<double, py::array::c_style | py::array::forcecast>> quantities;
  for (const std::string& name : experiment::QuantityNames(plan.program)) quantities.push_back(column(name));
  const py::ssize_t rows = point.size();
  // The length of the point column stands for the length of the table, and the loop over the rows
  // runs up to it. Each quantity must match it, or values of different rows would be put together.
  for (const auto& q : quantities) {
    if (q.size() != rows) throw py::value_error("table: its columns differ in length");
  }
  experiment::RunOrderSummary summary(plan);
  const std::size_t tasks = plan.TaskCount(), replicates = std::size_t(plan.replicates);
  std::vector<double> values(quantities.size());
  std::size_t nextStop = 0;
  py::ssize_t row = 0;
  for (std::size_t task = 0; task < tasks; ++task) {
    const auto taskOf = [&](py::ssize_t r) {
      // The table counts points and replicates from 1, so 1 is taken off each. With 8 replicates,
      // the row for point 3 and replicate 4 belongs to task (3 - 1) * 8 + (4 - 1) = 19, counted
      // from 0.
      return (std::size_t(point.at(r)) - 1) * replicates + (std::size_t(replicate.at(r)) - 1);
    };
    // Tasks must come in order and without gaps, so the next unread row has to open this one. The
    // test fails when the rows have run out, when a task was filtered away, and when the table was
    // sorted by something else.
    if (row == rows || taskOf(row) != task) {
      throw py::value_error("table: task " + std::to_string(task + 1) +
                            " (a point and replicate) has no rows where its turn comes: give the whole table, "
                            "in the order the run made it");
    }
    for (; row < rows && taskOf(row) == task; ++row) {
      for (std::size_t q = 0; q < quantities.size(); ++q) values[q] = quantities[q].at(row);
      const auto k = std::int64_t(start.at(row)), w = std::int64_t(sweep.at(row));
      // Next is asked with the row's start and sweep before Add gets the quantities, since Add is
      // given no position of its own. A row that is repeated, dropped or out of place inside a
      // task is thus reported at its own number.
      if (!summary.Next(k, w)) {
        throw py::value_error("table: row " + std::to_string(row) + " (start " + std::to_string(k) + ", sweep " +
                              std::to_string(w) + ") is not the next recorded sweep of task " + std::to_string(task + 1));
      }
      summary.Add(values);
    }
    std::vector<std::int64_t> taskStops;
    // The stops are read in one forward pass beside the rows, which relies on the list being in
    // ascending order of task. EndTask gets those of this task because a Start that stopped early
    // rightly has fewer rows than the plan would give it.
    for (; nextStop < stops.size() && stops[nextStop].first == task; ++nextStop) taskStops.push_back(stops[nextStop].second);
    if (!summary.EndTask(taskStops)) {
      throw py::value_error("table: task " + std::to_string(task + 1) + " ends before its last recorded sweep: rows are missing");
    }
  }
  // After the last task the reading position must be at the end. Rows left over do not fit the
  // plan, as when the table comes from a run with more replicates than the description has.
  if (row != rows) throw py::value_error("table: has rows beyond its run's tasks, or out of their order");
  return summary.Text();
}

// The process's umask, read without changing it (umask() sets it, and another
// thread could create a file meanwhile); 022 where the system does not say.
mode_t Umask() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    // The mask is written in octal, as in "Umask: 0022", so it is read in base 8; 0022 is 18 in
    // decimal. rfind with position 0 tests the start of the line alone. Where the file cannot be
    // opened, the loop ends at once.
    if (line.rfind("Umask:", 0) == 0) return mode_t(std::stoul(line.substr(6), nullptr, 8));
  }
  return 022;
}

// `bytes` as the whole of the file at `path`, or the file as it was: they go
// to a new file in the same folder, which replaces the target only once
// every byte is written, flushed to the disk and closed without error.
void WriteWholeFile(const std::string& path, const std::string& bytes) {
  const auto slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  // The temporary sits in the target's folder because a rename replaces a file in one step within
  // a single file system. "out/a.bin" gives "out/.a.bin.XXXXXX" and "a.bin" gives
  // "./.a.bin.XXXXXX". mkstemp writes the final letters over the six X's, so it needs this string
  // to be writable.
  std::string temporary = folder + (slash == std::string::npos ? "/." : ".") + name + ".XXXXXX";
  const auto fail = [&](const std::string& what, int error) {
    throw py::value_error(path + ": " + what + ": " + std::strerror(error));
  };
  if (name.empty()) throw py::value_error(path + ": names a folder, not a file");
  const int fd = mkstemp(temporary.data());
  if (fd < 0) fail("cannot be written", errno);
  // mkstemp makes the file private; a saved state gets the mode any new
  // file would, as open(path, "wb") gives it.
  int error = ::fchmod(fd, 0666 & ~Umask()) != 0 ? errno : 0;
  std::size_t done = 0;
  while (done < bytes.size() && error == 0) {
    // write may take fewer bytes than it was given, so the loop goes on from `done`. A call broken
    // off by a signal (EINTR) changes nothing and is made again; another failure ends the loop
    // through `error`.
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno != EINTR) error = errno;
    if (n > 0) done += std::size_t(n);
  }
  // Flush, close and rename must stay in this order. Renaming before the flush could leave, after
  // a crash, a target whose bytes had not reached the disk. close may report a late write error,
  // so its result counts too, but it does not replace an earlier reason.
  if (error == 0 && ::fsync(fd) != 0) error = errno;
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && std::rename(temporary.c_str(), path.c_str()) != 0) error = errno;
  // The reason was saved in `error`, so unlink cannot change what the message says even if it
  // fails and sets errno itself.
  if (error != 0) {
    ::unlink(temporary.c_str());
    fail("not written", error);
  }
}

// A path given as str or os.PathLike.
std::string PathOf(const py::object& path) {
  // os.fspath passes a str through, asks a path object for its text and raises a TypeError for a
  // number or an open file. Calling str() alone would turn such an argument into a file name.
  return py::str(py::module_::import("os").attr("fspath")(path)).cast<std::string>();
}

// A docstring made when the module is (from the bounds), kept as long as it
// is: pybind11 keeps the pointer.
const char* Doc(std::string text) {
  static std::deque<std::string> docs;
  // A deque leaves its elements where they are when one is added at the end, so pointers given out
  // earlier stay valid. A growing vector would move the strings, and a short text stored inside
  // the string object would change its address.
  return docs.emplace_back(std::move(text)).c_str();
}

// PyDescription: a run's description as a Python object, with the plan it
// was checked into when made, so that running it checks nothing again.
struct PyDescription {
  // Members are built in the order of declaration, and the plan is made from this one. With the
  // two declared the other way round, a description that does not exist yet would be validated.
  RunDescription description;
  std::shared_ptr<const experiment::Plan> plan;

  explicit PyDescription(RunDescription d, const experiment::Speller& spell = KeywordName)
      : description(std::move(d)), plan(std::make_shared<const experiment::Plan>(PlanOf(description, spell))) {
    // A start file's path and digest as the run records them.
    description = *plan->description;
  }
};

// task=(point, replicate) of a checkpoint, each from 1 as the table numbers them.
std::optional<experiment::TaskPick> TaskPickOf(const py::object& task) {
  if (task.is_none()) return std::nullopt;
  const std::string form = "task: a (point, replicate) pair, each a whole number from 1";
  // Python counts a str as a sequence, and "12" even has length 2, so text is excluded by name.
  // The length is asked last, once the value is known to be a sequence.
  if (!py::isinstance<py::sequence>(task) || py::isinstance<py::str>(task) || py::len(task) != 2) {
    throw py::value_error(form + ", not " + py::repr(task).cast<std::string>());
  }
  const py::sequence pair = task.cast<py::sequence>();
  const std::int64_t point = WholeOf("task: point", pair[0]);
  const std::int64_t replicate = WholeOf("task: replicate", pair[1]);
  // The replicate is stored in an int, so a larger number is refused before the cast could change
  // it. Whether the checkpoint holds such a task is not asked here; StateOrTaskOf gets the pick
  // for that.
  if (point < 1 || replicate < 1 || replicate > INT32_MAX) throw py::value_error(form);
  return experiment::TaskPick{std::size_t(point), int(replicate)};
}

class PySimulation {
 public:
  PySimulation(const py::object& program, const py::object& seed, const py::kwargs& parameters) {
    // The simulation is built through the same description and plan as a run, so its arguments
    // meet the same validation. start and lattice_threads are picked out of the keywords because
    // they are fields of the description; the rest are settings of one value each.
    RunDescription d;
    SetRunnable(d, program);
    d.seed = WholeOf("seed", seed);
    for (const auto& [name, value] : parameters) {
      if (py::str(name).cast<std::string>() == "start") {
        d.start = StartOf(value);
        continue;
      }
      if (py::str(name).cast<std::string>() == "lattice_threads") {
        d.latticeThreads = WholeOf("lattice_threads", value);
        continue;
      }
      ParameterSetting setting = SettingOf(py::str(name), value, py::str(name));
      if (setting.range || setting.values.size() != 1) {
        throw py::value_error(setting.name + ": a Simulation takes one value per parameter (lg.run takes grids)");
      }
      d.parameters.push_back(std::move(setting));
    }
    const experiment::Plan plan = Threaded(PlanOf(d), 0);  // its lattice threads, up to the usable cores
    program_ = plan.program;
    // Each setting holds one value, so the grid has a single point, at index 0. Its values are
    // kept in values_ as well, where Set, Values and the saved state find them.
    const experiment::Point point = plan.grid.PointAt(0);
    values_ = point.settings.values;
    simulation_ = experiment::PointSimulation(plan, point, plan.seed, host_);
  }

  // The simulation a saved state holds, carrying on from it.
  PySimulation(const experiment::SimulationState& state, int latticeThreads)
      : program_(state.program),
        simulation_(experiment::SimulationOf(state, host_, latticeThreads)),
        values_(state.values),
        started_(state.start > 0),
        sweepsDone_(state.sweep),
        starts_(state.start) {}

  void Start() {
    const auto lock = Lock();
    // starts_ goes on counting over the life of the object, while sweepsDone_ counts within the
    // present Start and goes back to 0. values_ is left alone, so values changed with Set remain
    // in force for the new layout.
    simulation_->LayOut();
    ++starts_;
    started_ = true;
    sweepsDone_ = 0;
  }
  // Sweeps one at a time with the GIL released; between two of them the
  // GIL is taken back briefly to let Ctrl-C through. The object stays
  // usable after an interrupt: the sweeps made are counted.
  void Sweep(const py::object& count) {
    const std::int64_t n = WholeOf("sweep: n", count);
    if (n < 0) throw py::value_error("sweep: n must not be negative");
    // The lock is held for all n sweeps, so a caller on another thread waits for the last of them.
    // started_ is read after the lock, because it may have changed while this call was waiting.
    // With n = 0 nothing is swept, but a Start is still required.
    const auto lock = Lock();
    if (!started_) throw std::runtime_error("sweep: call start() first (a Start lays the lattice out)");
    for (std::int64_t k = 0; k < n; ++k) {
      {
        py::gil_scoped_release release;
        simulation_->Sweeps(1);
      }
      // The count is raised before the signal check, so an exception thrown there leaves it equal
      // to the sweeps the lattice has had. If Ctrl-C is noticed after 40 of 100 sweeps, the count
      // has grown by 40 and the next call goes on from that lattice.
      ++sweepsDone_;
      if (PyErr_CheckSignals() != 0) throw py::error_already_set();
    }
  }
  void Set(const py::kwargs& changes) {
    const auto lock = Lock();
    // The changes are collected and checked in a copy, and the simulation sees none of them until
    // the loop has ended without a throw. If one of two names is wrong, the other keeps its old
    // value too.
    ParameterValues values = values_;
    for (const auto& [key, value] : changes) {
      const std::string name = py::str(key);
      const ParameterInfo* info = experiment::FindParameter(program_, name);
      if (!info) throw py::value_error(std::string(program_.Name()) + " has no parameter '" + name + "'");
      if (info->role != ParameterRole::live) {
        throw py::value_error(name + " is set up at a Start; " +
                              (name == "L" ? "make a new Simulation for another side"
                                           : "only live parameters change during a run"));
      }
      const int index = program_.ParameterIndex(name);
      const double number = NumberOf(name, value);
      if (const auto problem = experiment::CheckParameterValue(program_, name, number)) {
        throw py::value_error(name + ": " + problem->problem);
      }
      values[std::size_t(index)] = number;
    }
    // The simulation is called just when a value differs, so repeating the values in force does no
    // work. Afterwards values_ must equal what the simulation uses, since ToBytes saves it and the
    // next Set starts from it.
    if (values != values_) program_.SetValues(*simulation_, values);
    values_ = values;
  }
  // Sets the sites of an edit to its strategy between two sweeps, as an
  // edit of a run's schedule does before its sweep: no draw is taken. The
  // edit is the JSON form's object, or its shape and fields by keyword
  // ("from_" for "from", a word Python keeps for itself).
  void Edit(const py::object& shape, const py::kwargs& fields) {
    experiment::Json edit = experiment::Json::object();
    if (py::isinstance<py::dict>(shape)) {
      if (!fields.empty()) throw py::type_error("edit: give the edit as a dict or by keywords, not both");
      edit = JsonOf(shape, "edit");
    } else if (py::isinstance<py::str>(shape)) {
      edit["shape"] = shape.cast<std::string>();
      for (const auto& [key, value] : fields) {
        std::string name = py::str(key);
        if (name == "from_") name = "from";
        // Both spellings can arrive in one call, from_=(0, 0) together with **{"from": (1, 1)}.
        // After the renaming they are the same field, and without this test one would silently
        // replace the other.
        if (edit.contains(name)) throw py::type_error("edit: " + name + " is given twice");
        edit[name] = JsonOf(value, "edit." + name);
      }
    } else {
      throw py::type_error("edit: a shape ('disc', 'rect' or 'sites') with its fields, or the edit as a dict, not " +
                           TypeName(shape));
    }
    // ScheduleEntryOfValue reads whole schedule entries, so the edit is wrapped in one at start 1,
    // sweep 1. Those two numbers go no further: the edit alone is taken out below, and it applies
    // to the lattice as it stands.
    auto entry = experiment::ScheduleEntryOfValue(experiment::Json{{"start", 1}, {"sweep", 1}, {"edit", edit}}, "");
    if (auto* problem = std::get_if<std::string>(&entry)) throw py::value_error(*problem);
    const experiment::SiteEdit& sites = *std::get<experiment::ScheduleChange>(entry).edit;
    // Reading the edit needs nothing from the simulation, so the lock is taken after it. The sites
    // are checked against the side and the strategy against the program before SetSites runs, so a
    // refused edit leaves the lattice as it was.
    const auto lock = Lock();
    if (!started_) throw std::runtime_error("edit: call start() first (a Start lays the lattice out)");
    const int side = simulation_->LatticeSide();
    if (const std::string problem = experiment::EditProblem(sites, side); !problem.empty()) {
      throw py::value_error(EditField(sites, side) + ": " + problem);
    }
    const auto code = experiment::StrategyCodeOf(program_, sites.strategy, "edit.strategy: ");
    if (auto* problem = std::get_if<std::string>(&code)) throw py::value_error(*problem);
    simulation_->SetSites(experiment::EditSites(sites, side), std::get<int>(code));
  }
  py::dict Values() const {
    py::dict values;
    values["L"] = simulation_->LatticeSide();
    // values_ keeps its numbers in the order of Parameters(), and that order is all that pairs a
    // name with its value here. The side is not among them and comes from the simulation.
    for (std::size_t k = 0; k < program_.Parameters().size(); ++k) {
      values[py::str(std::string(program_.Parameters()[k].name))] = values_[k];
    }
    return values;
  }
  // The lattice itself, read-only, without a copy: index [i, j].
  py::array Lattice(py::object self) const {
    // The array points into the simulation's own memory, and `self` as its base object keeps the
    // Simulation alive as long as the array is. Rows follow each other without gaps: for side 128
    // the strides are 256 and 2 bytes. Later sweeps can show through an array taken earlier, so a
    // caller that wants a fixed picture must copy it.
    const py::ssize_t side = simulation_->LatticeSide();
    py::array array(py::dtype::of<std::int16_t>(), {side, side},
                    {py::ssize_t(sizeof(std::int16_t)) * side, py::ssize_t(sizeof(std::int16_t))},
                    simulation_->CodeData(), self);
    // pybind11 marks an array as writeable when its base is not an array itself, so the flag is
    // cleared by hand. Left set, it would let Python code change codes in place, past the checks
    // that Edit makes.
    py::detail::array_proxy(array.ptr())->flags &= ~py::detail::npy_api::NPY_ARRAY_WRITEABLE_;
    return array;
  }
  // The view image as rows of RGB pixels, as the window shows it.
  py::array_t<std::uint8_t> View() const {
    const auto lock = Lock();
    const int side = simulation_->PixelSide();
    py::array_t<std::uint8_t> image({side, side, 3});
    auto pixels = image.mutable_unchecked<3>();
    const std::uint32_t* source = simulation_->ViewPixels();
    for (int y = 0; y < side; ++y) {
      for (int x = 0; x < side; ++x) {
        // Red is in bits 16 to 23, green in 8 to 15 and blue in 0 to 7, and the cast to uint8
        // drops whatever lies above. 0x12AB34 gives 18, 171 and 52. Shifts give the same result on
        // machines of either byte order.
        const std::uint32_t p = source[std::size_t(y) * std::size_t(side) + std::size_t(x)];
        pixels(y, x, 0) = std::uint8_t(p >> 16);
        pixels(y, x, 1) = std::uint8_t(p >> 8);
        pixels(y, x, 2) = std::uint8_t(p);
      }
    }
    return image;
  }
  std::vector<std::int64_t> Counts() const {
    const auto lock = Lock();
    std::vector<std::int64_t> counts(std::size_t(simulation_->StrategyCount()));
    simulation_->CountCodes(counts);
    return counts;
  }
  std::uint64_t Draws() const { return simulation_->DrawsMade(); }
  std::int64_t SweepsDone() const { return sweepsDone_; }
  std::string Name() const { return std::string(program_.Name()); }
  const Runnable& GetRunnable() const { return program_; }
  std::int64_t StartsDone() const { return starts_; }
  int LatticeThreads() const { return simulation_->LatticeThreads(); }

  py::bytes ToBytes() const {
    // The lock waits for a Sweep in progress to finish its call. The lattice, the values and both
    // counters are then read together, so the saved state belongs to one moment between sweeps.
    const auto lock = Lock();
    return py::bytes(StateBytes(experiment::StateOf(*simulation_, program_, values_, starts_, sweepsDone_)));
  }
  static std::unique_ptr<PySimulation> FromBytes(std::string_view bytes, int latticeThreads, const std::string& where,
                                                 const py::object& task = py::none()) {
    // This number comes straight from the caller and not through a description, so its bounds are
    // checked here. `where` opens the message about bad content: Load passes the path, while
    // from_bytes and unpickling pass an empty text.
    if (latticeThreads < 1 || latticeThreads > experiment::mostLatticeThreads) {
      throw py::value_error("lattice_threads: from 1 to " + std::to_string(experiment::mostLatticeThreads));
    }
    auto state = experiment::StateOrTaskOf(bytes, TaskPickOf(task),
                                           "give task=(point, replicate), numbered as the table's point and "
                                           "replicate columns");
    if (const auto* problem = std::get_if<std::string>(&state)) throw py::value_error(where + *problem);
    return std::make_unique<PySimulation>(std::get<experiment::SimulationState>(state), latticeThreads);
  }
  void Save(const py::object& path) const {
    // ToBytes gives the lock back before the file is written, so the bytes are a finished snapshot
    // that later sweeps cannot alter, and the simulation is not kept locked during the disk work.
    const std::string bytes = ToBytes();
    WriteWholeFile(PathOf(path), bytes);
  }
  static std::unique_ptr<PySimulation> Load(const py::object& path, int latticeThreads, const py::object& task) {
    const std::string name = PathOf(path);
    std::ifstream in(name, std::ios::binary);
    if (!in) throw py::value_error(name + ": cannot be read: " + std::strerror(errno));
    // The extra parentheses round the first iterator keep this line from being parsed as a
    // function declaration. The iterators stop at a read error just as they do at the end of the
    // file, so bad() is asked afterwards; without it, half a file would go on to be judged as a
    // state.
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) throw py::value_error(name + ": cannot be read");
    return FromBytes(bytes, latticeThreads, name + ": ", task);
  }

 private:
  // One caller at a time: a second thread waits, with the GIL released,
  // until the first is done, and never sees a sweep half made.
  std::unique_lock<std::mutex> Lock() const {
    // Sweep holds this mutex and asks for the GIL back after each sweep. A waiter that blocked on
    // the mutex with the GIL in hand would keep that sweep from going on, and both would wait for
    // ever. Trying first avoids giving up the GIL when the mutex is free. The thread then regains
    // the GIL with the mutex held, which cannot lock up, because other callers release the GIL
    // before they block here.
    std::unique_lock lock(mutex_, std::try_to_lock);
    if (!lock.owns_lock()) {
      py::gil_scoped_release release;
      lock.lock();
    }
    return lock;
  }

  Runnable program_;
  // Declared before simulation_, which is given this host when it is made. Members are built in
  // order and destroyed in reverse, so the host exists first and outlives the simulation.
  SilentHost host_;
  std::unique_ptr<Simulation> simulation_;
  ParameterValues values_{};
  // Not the same as sweepsDone_ > 0: it is true right after a Start, before a sweep is made. A
  // loaded state sets it from its number of Starts, so a simulation saved before its first Start
  // must still be started.
  bool started_ = false;
  std::int64_t sweepsDone_ = 0;
  std::int64_t starts_ = 0;
  // Mutable because const methods such as View, Counts and ToBytes have to take the lock as well.
  mutable std::mutex mutex_;
};

}  // namespace

PYBIND11_MODULE(_latticegames, m) {
  m.doc() = "The lattice games engine: programs, run descriptions, simulations and experiments.";
  m.attr("__version__") = LATTICE_MODULE_VERSION;
  m.attr("largest_description_bytes") = py::int_(experiment::largestDescriptionBytes);
  // The setup values' bounds, (least, most) by name, and the windows' seed.
  py::dict bounds;
  // The first program of the catalogue supplies the setup parameters, so the bounds published here
  // are the ones reported for it. Entries not marked as whole numbers are left out of the dict.
  for (const experiment::SetupParameter& setup : experiment::SetupParameters(programs::Catalog().front())) {
    if (setup.whole) bounds[py::str(std::string(setup.info.name))] = py::make_tuple(setup.least, setup.most);
  }
  m.attr("setup_bounds") = bounds;
  m.attr("own_seed") = py::int_(startSeed);
  py::class_<PyGame>(m, "Game", R"(A game given as data: strategies, payoffs, rule, neighbourhood and their constants.

Wherever a program's name goes (run, summary, describe, parameters,
Simulation, latticegames.dask.run), a Game goes too, and so does a dict of
its fields. Made from keywords or a dict with the fields of the game's JSON
form (as a description's "game" holds it), or from its one-line form (as
lattice-run --game takes it); checked when made, as lattice-run checks it.

Fields:
    strategies: 2 to 8 names; payoffs: the n x n matrix, row = own
    strategy; rule: glauber, logit, fermi, voter, imitate-best,
    death-birth, best-response or improve; neighbourhood: von-neumann,
    moore, triangular or honeycomb; K (glauber, logit and fermi) and w
    (death-birth), required where the rule takes them; and optionally name,
    colours ("#rrggbb" each), roles ({"C": ..., "D": ...}, two strategies),
    self_interaction, mutation and updating ("random" or "synchronous").
    docs/games.md says what each means.

Raises:
    ValueError naming every field that is wrong ("game.payoffs[1]: ..."),
    TypeError for a value no JSON holds.

Example:
    >>> pd = lg.Game(strategies=["C", "D"], payoffs=[[1, 0], [1.3, 0]],
    ...              rule="fermi", K=0.1, neighbourhood="moore")
    >>> lg.Game(pd.line) == pd
    True
    >>> lg.run(pd, sweeps=100, grid={"T": [1.1, 1.2, 1.3]})
)")
      .def(py::init([](const py::object& game, const py::kwargs& fields) {
             // A positional game and keywords exclude each other, since nothing says which should
             // win. Game() with neither goes on as an empty set of fields, and it is the game's
             // own check that answers.
             if (!game.is_none() && !fields.empty()) {
               throw py::type_error("Game: give its line, a dict or keywords, not both");
             }
             if (game.is_none()) return PyGame{GameOfJson(JsonOf(fields, "game"))};
             return PyGame{GameOf(game)};
           }),
           py::arg("game") = py::none())
      .def_property_readonly(
          "name", [](const PyGame& g) { return g.game.name; }, "Its name, or '' (runs call it 'game').")
      .def_property_readonly("strategies", [](const PyGame& g) { return g.game.strategies; })
      .def_property_readonly("colours", [](const PyGame& g) { return g.game.colours; },
                             "One '#rrggbb' per strategy, or [] for the default colours.")
      .def_property_readonly("payoffs", [](const PyGame& g) { return g.game.payoffs; },
                             "The payoff matrix as lists, row = own strategy, column = the neighbour's.")
      .def_property_readonly(
          "roles",
          [](const PyGame& g) -> py::object {
            // Roles are reported just when both are there. The list holds the strategy that plays
            // C first and the one that plays D second.
            if (g.game.roles.size() != 2) return py::none();
            py::dict roles;
            roles["C"] = g.game.roles[0];
            roles["D"] = g.game.roles[1];
            return roles;
          },
          "The strategies playing C and D ({'C': ..., 'D': ...}), or None (the first plays C).")
      .def_property_readonly("rule", [](const PyGame& g) { return g.game.rule; })
      .def_property_readonly(
          "K",
          [](const PyGame& g) -> py::object {
            // The game structure has a K whatever its rule is, so the number is shown just for the
            // rules in noisyRules. For another rule it would look like a setting that has an
            // effect.
            const bool noise = std::find(noisyRules.begin(), noisyRules.end(), g.game.rule) != noisyRules.end();
            return noise ? py::object(py::float_(g.game.K)) : py::none();
          },
          "The noise, or None for a rule without one.")
      .def_property_readonly(
          "w",
          [](const PyGame& g) -> py::object {
            return g.game.rule == "death-birth" ? py::object(py::float_(g.game.w)) : py::none();
          },
          "The selection intensity of death-birth, or None.")
      .def_property_readonly("neighbourhood", [](const PyGame& g) { return g.game.neighbourhood; })
      .def_property_readonly("self_interaction", [](const PyGame& g) { return g.game.selfInteraction; })
      .def_property_readonly("mutation", [](const PyGame& g) { return g.game.mu; })
      .def_property_readonly("updating", [](const PyGame& g) { return g.game.updating; })
      .def_property_readonly(
          "line", [](const PyGame& g) { return experiment::GameLine(g.game); },
          "The one-line form, as lattice-run --game takes it (no character a shell needs quoted).")
      .def(
          "to_json", [](const PyGame& g) { return experiment::GameValue(g.game).dump(); },
          "The JSON object, as a description's \"game\" holds it (lattice-run --game reads it from a file).")
      .def(
          "to_dict",
          [](const PyGame& g) {
            // Going through JSON text gives plain Python dicts, lists and numbers with no link to
            // the Game, so changing the result does not change the game it came from.
            return py::module_::import("json").attr("loads")(experiment::GameValue(g.game).dump());
          },
          "The fields as a dict: Game(game.to_dict()) == game.")
      .def(
          "replace",
          [](const PyGame& g, const py::kwargs& fields) {
            // The changes are laid over a fresh dict of the present fields, so this Game stays as
            // it is. The merged dict then goes through the full check, because a new rule or
            // neighbourhood may not fit the fields that were kept.
            py::dict value = py::module_::import("json").attr("loads")(experiment::GameValue(g.game).dump());
            for (const auto& [key, item] : fields) value[key] = item;
            // A rule without a constant drops the old rule's.
            const std::string rule = py::str(value["rule"]);
            // The rule is read after the merge, so this is the new one. Going from "fermi" to
            // "voter" drops the K that was carried over, while replace(rule="voter", K=0.1) keeps
            // it, since the user named it, and leaves the answer to the check.
            const bool noise = std::find(noisyRules.begin(), noisyRules.end(), rule) != noisyRules.end();
            if (!fields.contains("K") && value.contains("K") && !noise) PyDict_DelItemString(value.ptr(), "K");
            if (!fields.contains("w") && value.contains("w") && rule != "death-birth") {
              PyDict_DelItemString(value.ptr(), "w");
            }
            return PyGame{GameOfJson(JsonOf(value, "game"))};
          },
          R"(The same game with some fields changed, checked again.

Example:
    >>> lg.presets()[0].game.replace(neighbourhood="moore", name="weak-pd-moore")
)")
      .def("__eq__", [](const PyGame& a, const py::object& b) {
        // The type is tested before the cast, which would throw for another class. Comparing a
        // Game with something else therefore gives False and not an error.
        return py::isinstance<PyGame>(b) && a.game == b.cast<const PyGame&>().game;
      })
      .def("__hash__", [](const PyGame& g) { return py::hash(py::str(experiment::GameLine(g.game))); })
      .def("__repr__",
           [](const PyGame& g) { return "Game(" + std::string(py::repr(py::str(experiment::GameLine(g.game)))) + ")"; })
      .def(py::pickle([](const PyGame& g) { return experiment::GameValue(g.game).dump(); },
                      [](const std::string& text) {
                        // A pickle holds the game's JSON text, so loading parses and checks it
                        // like a game that a user gives. Text that does not parse is a ValueError.
                        auto parsed = experiment::ParseJson(text);
                        if (auto* problem = std::get_if<std::string>(&parsed)) throw py::value_error(*problem);
                        return PyGame{GameOfJson(std::get<experiment::Json>(parsed))};
                      }));
  m.def(
      "game_presets",
      [] {
        py::list list;
        for (const programs::GamePreset& preset : programs::GamePresets()) {
          list.append(py::make_tuple(std::string(preset.name), std::string(preset.summary), PyGame{preset.game},
                                     std::string(preset.start)));
        }
        return list;
      },
      "The presets as (name, summary, game, start) tuples. Use presets().");
  m.def(
      "programs",
      [] {
        std::vector<std::string> names;
        for (const ProgramEntry& entry : programs::Catalog()) names.emplace_back(entry.name);
        return names;
      },
      R"(The names of the programs, as lattice-run --list prints them.

Returns:
    list of str, e.g. ['coordgame-a', ..., 'hawkdove-logit'].

Example:
    >>> import latticegames as lg
    >>> lg.programs()[0]
    'coordgame-a'
)");
  m.def(
      "parameters",
      [](const py::object& name) {
        const Runnable program = Program(name);
        py::list list;
        const auto setup = experiment::SetupParameters(program);
        const auto role = [](const ParameterInfo& info) { return info.role == ParameterRole::live ? "live" : "setup"; };
        // The places in this list matter: entry 0 is shown as the side with its bounds, and entry
        // 2 further down as the start rule with the value "own". An entry put in front of them by
        // SetupParameters would shift what is listed here.
        const experiment::SetupParameter& side = setup[0];
        list.append(py::make_tuple(std::string(side.info.name), side.info.value,
                                   std::string(side.info.meaning) + ", " + std::to_string(side.least) + " to " +
                                       std::to_string(side.most),
                                   role(side.info)));
        for (const ParameterInfo& parameter : program.Parameters()) {
          list.append(py::make_tuple(std::string(parameter.name), parameter.value, std::string(parameter.meaning),
                                     role(parameter)));
        }
        list.append(
            py::make_tuple(std::string(setup[2].info.name), "own", experiment::StartMeaning(program), role(setup[2].info)));
        return list;
      },
      py::arg("program"),
      "The settings of a program as (name, value, meaning, role) tuples. Use parameters().");

  py::class_<PyDescription>(m, "Description", R"(A run's description: everything that decides its results.

The same value lattice-run reads with --run and writes with --save-run, and
that every sidecar embeds. Make one with describe(); run it with run() or
summary(); keep it with to_json() / save() and read it back with
Description.from_json() / Description.load().

Example:
    >>> d = lg.describe("coordgame-c", sweeps=1000, replicates=8,
    ...                 grid={"K": numpy.linspace(0.2, 1.1, 10), "L": 200},
    ...                 schedule=[(1, 500, "K", 0.3)])
    >>> d.save("c-K.json")     # lattice-run --run c-K.json runs the same
)")
      .def_property_readonly(
          "program", [](const PyDescription& d) { return std::string(d.plan->program.Name()); },
          "The program's name, or the game's ('game' where it has none).")
      .def_property_readonly(
          "game",
          [](const PyDescription& d) -> py::object {
            if (!d.description.game) return py::none();
            return py::cast(PyGame{*d.description.game});
          },
          "The game it runs (a preset's too), or None for a program.")
      .def(
          "to_json", [](const PyDescription& d) { return experiment::DescriptionJson(d.description); },
          R"(The description as JSON text (format lattice-games/run, version 1).)")
      .def_static(
          "from_json",
          [](const std::string& text, const std::string& directory) {
            auto read = experiment::DescriptionFromJson(text);
            if (auto* problem = std::get_if<std::string>(&read)) throw py::value_error(*problem);
            RunDescription description = std::get<RunDescription>(read);
            // The directory must be set before the PyDescription is made, because making it
            // validates the run, and a relative start file needs its folder by then.
            description.place.directory = directory;
            // Refused here if it cannot run, named as the file names it.
            return PyDescription(std::move(description), experiment::JsonName);
          },
          py::arg("text"), py::arg("directory") = "",
          R"(A description from its JSON text, or from a sidecar's (which embeds its run).
A relative start file (start "file:PATH") is read from `directory`, or
from the working directory when it is empty.

Raises:
    ValueError naming the field, for an unknown format, version or field,
    or a value the run cannot take.
)")
      .def("__eq__", [](const PyDescription& a, const PyDescription& b) { return a.description == b.description; })
      .def("__repr__", [](const PyDescription& d) {
        return "<latticegames.Description of " + std::string(d.plan->program.Name()) + ": " +
               experiment::DescriptionJson(d.description) + ">";
      });

  m.def(
      "describe",
      [](const py::object& program, const py::object& sweeps, const py::object& replicates, const py::object& seed,
         const py::object& grid, const py::object& recordEvery, const py::object& until, const py::object& starts,
         const py::object& burnIn, const py::object& schedule, const py::object& start,
         const py::object& latticeThreads, const py::kwargs& parameters) {
        // The arguments go over by position, and several share a type, so the compiler would not
        // notice two of them swapped. The order has to follow the parameter list of DescriptionOf.
        return PyDescription(DescriptionOf(program, sweeps, replicates, seed, grid, recordEvery, until, starts, burnIn,
                                           schedule, start, latticeThreads, parameters));
      },
      py::arg("program"), py::arg("sweeps") = 100, py::arg("replicates") = 1, py::arg("seed") = startSeed,
      py::arg("grid") = py::none(), py::arg("record_every") = 1, py::arg("until") = py::none(),
      py::arg("starts") = 1, py::arg("burn_in") = 0, py::arg("schedule") = py::none(), py::arg("start") = "own",
      py::arg("lattice_threads") = 1,
      Doc(std::string(R"(A run's description from keyword arguments, checked.

Args:
    program: a name from programs() or presets(), a Game, or a dict of a
        game's fields (see Game).
    sweeps: sweeps before each next Start click (0 up to what a 64-bit
        counter holds; the windows stop at )" + std::to_string(passLimit) + R"().
    replicates: runs per point, with seeds seed, seed + 1, ...
    seed: the first replicate's seed (1 to )" + std::to_string(experiment::largestSeed) + "; " +
                                        std::to_string(startSeed) + R"( is the windows').
    grid: {name: value} over L and the program's parameters (parameters()).
        A value is a number, a list, tuple, range or NumPy array of numbers,
        or a string "A:B:STEP" (decimal steps, B included). The product of
        all is run, the last name varying fastest.
    record_every: record every K-th sweep (sweep 0 always).
    until: None, "uniform" or "frozen" (end a Start early).
    starts: Start clicks per replicate.
    burn_in: sweeps left out of the summary's time averages.
    schedule: changes of live parameters during the run, as (start, sweep,
        name, value): before that sweep (from 1) of that Start, for the rest
        of the run; and edits and the branch as the JSON form writes them:
        {"start": 1, "sweep": 10, "edit": {"shape": "disc", "centre":
        [i, j], "radius": r, "strategy": "C"}} ("rect" with "from" and
        "to", "sites" with "sites": [[i, j], ...]) sets sites before that
        sweep (sweep 1: just after the layout; sweeps + 1: after the last),
        and {"start": 1, "sweep": w, "branch": True} has every replicate
        draw from the first one's seed until then, from its own after.
    start: how each Start lays out its lattice: "own" (the program's),
        "all:C" (every site one strategy, by name or code), "random:0.3"
        (each site strategy 1 with that probability, else strategy 0), a
        shape of one strategy on the first ("point:C", "disc:8:C",
        "stripe:4:horizontal:C", each with ":D" after for another
        background), or "file:PATH" (a lattice-run --dump, an .npy of codes
        or a --lattice-png picture).
    lattice_threads: threads each replicate's sweeps run on, out of the
        run's jobs (1 to 64): the same results, faster on big lattices
        (L >= 4096). hawkdove-improve sweeps on one thread.
    **parameters: one value for a parameter, by name, as Simulation takes
        it (K=0.3, L=64); a parameter varied goes in grid.

Whole numbers may be given as floats whose value is whole (2593.0, as a
JSON writer writes them), never as bools.

Returns:
    Description.

Raises:
    TypeError for a value of the wrong type (a bool for a number, say),
    ValueError for one out of range; both name the argument.

Example:
    >>> d = lg.describe("coordgame-a", sweeps=200, grid={"K": [0.2, 0.3]},
    ...                 schedule=[(1, 100, "K", 0.5)])
)")));

  m.def(
      "summarise",
      [](const PyDescription& d, const py::dict& columns, const std::vector<std::pair<std::size_t, std::int64_t>>& stops,
         const py::object& burnIn) {
        experiment::Plan plan = *d.plan;
        // Without a new burn-in, the plan stored with the description is used as it is. Otherwise
        // a copy of the description is changed and planned again, so the caller's object keeps its
        // own burn-in and a value out of range is refused as in describe().
        if (!burnIn.is_none()) {
          // Another burn-in is another description, checked as such.
          RunDescription description = d.description;
          description.burnIn = WholeOf("burn_in", burnIn);
          plan = PlanOf(description);
        }
        if (const auto problem = experiment::SummaryProblem(plan)) throw py::value_error(KeywordMessage(*problem));
        return py::bytes(SummaryOfColumns(plan, columns, stops));
      },
      py::arg("description"), py::arg("columns"), py::arg("stops"), py::arg("burn_in") = py::none(),
      "The summary (CSV text) of a table's columns, by the engine's code. Use summary(table).");
  m.def(
      "run_plan",
      [](const PyDescription& d, int jobs, std::int64_t task, bool summarise) {
        experiment::Plan plan = Threaded(*d.plan, jobs);
        const bool whole = task < 0;
        // Asked before the run, so that a description which cannot be summarised fails at once and
        // not after a long calculation. The flag decides about this check alone: the summary text
        // is made for a whole run either way.
        if (summarise) {
          if (const auto problem = experiment::SummaryProblem(plan)) throw py::value_error(KeywordMessage(*problem));
        }
        if (!whole) {
          if (std::size_t(task) >= plan.TaskCount()) throw py::value_error("task: beyond the plan's tasks");
          // With as many shards as tasks, the shard of this index holds a single task, and RunPlan
          // needs no special case for it. Ten points of 8 replicates make 80 tasks, numbered from
          // 0 to 79, and 80 is refused above. A single task leaves nothing to share out, hence one
          // job.
          plan.shardIndex = std::size_t(task);
          plan.shardCount = plan.TaskCount();
          plan.jobs = 1;
        }
        // A single task gets no summary, since the replicates of its point may be spread over
        // several tasks; the text comes back empty then. summarise() can make it later from the
        // joined columns and stops.
        py::tuple result = RunPlan(plan, whole);
        return py::make_tuple(experiment::TableHeader(plan), result[0], result[1], result[2]);
      },
      py::arg("description"), py::arg("jobs") = 0, py::arg("task") = -1, py::arg("summarise") = false,
      "The engine's run of a description: (header, columns, summary, stops). Use run() and summary().");
  m.def(
      "task_count", [](const PyDescription& d) { return d.plan->TaskCount(); },
      py::arg("description"), "How many tasks (points times replicates) a description runs.");

  py::class_<PySimulation>(m, "Simulation", Doc(std::string(R"(One program's simulation, driven step by step.

The same draws, so the same lattice, as the program's window and lattice-run:
Simulation("coordgame-a") then start() and sweep(100) is the window's first
run after 100 sweeps.

Args:
    program: a name from programs() or presets(), a Game, or a dict of a
        game's fields (see Game).
    seed: the seed of every Start (1 to )" + std::to_string(experiment::largestSeed) + "; the windows' is " +
                                          std::to_string(startSeed) + R"().
    **parameters: one value per parameter, by name (parameters()): L and
        the program's; a number each (NumPy scalars too); start, the
        layout of each Start (see describe()); and lattice_threads, the
        threads each sweep runs on (the same lattice as on one).

Raises:
    TypeError for a value that is not a number, ValueError for one out of
    range or for several values (a Simulation takes one; run() takes grids).

Example:
    >>> sim = lg.Simulation("coordgame-a", K=0.3, L=128)
    >>> sim.start(); sim.sweep(100)
    >>> sim.set(K=0.5)       # live: from the next sweep on, same random stream
    >>> sim.sweep(100); sim.counts()

One object may be used from several threads: calls wait for each other.
)")))
      .def(py::init<const py::object&, const py::object&, const py::kwargs&>(), py::arg("program"),
           py::arg("seed") = startSeed)
      .def("start", &PySimulation::Start,
           "A Start click: reseed the random table and lay out a fresh lattice (live values in force stay).")
      .def("sweep", &PySimulation::Sweep, py::arg("n") = 1,
           R"(n sweeps of L*L updates each, the GIL released; Ctrl-C stops it between two sweeps.

Args:
    n: how many sweeps (0 or more).
)")
      .def("set", &PySimulation::Set,
           R"(Changes live parameters (payoffs, noise) between two sweeps.

The decision tables are rebuilt from the new values and nothing else
changes: no draw is taken or skipped, so the run goes on exactly as a run
with the same change in its schedule. L is set up at a Start and cannot be
set here.

Example:
    >>> sim.set(K=0.5, S=-0.3)
)")
      .def("edit", &PySimulation::Edit, py::arg("shape"),
           R"(Sets the sites of a shape to one strategy between two sweeps: no draw is taken.

The same edit as a run's schedule makes before its next sweep: after
start() and sweep(k), an edit here is the schedule's edit at sweep k + 1 of
that Start, so a run of lattice-run --run with those edits gives the same
lattice.

Args:
    shape: "disc" (keywords centre=(i, j), radius=r: the sites within r of
        the centre, measured round the wrap), "rect" (from_=(i0, j0),
        to=(i1, j1), both corners included) or "sites" (sites=[(i, j),
        ...]); or the whole edit as the JSON form's dict, {"shape": "disc",
        "centre": [i, j], "radius": r, "strategy": "C"}.
    strategy: by name (or its first word) or by code.

Raises:
    ValueError naming the field: a site outside the lattice, an unknown
    strategy or shape, a missing or unknown field.

Example:
    >>> sim.edit("disc", centre=(32, 32), radius=5, strategy="C")
    >>> sim.edit("rect", from_=(0, 0), to=(3, 63), strategy=1)
)")
      .def_property_readonly("values", &PySimulation::Values,
                             "The values in force: {name: value}, L and the program's parameters.")
      .def_property_readonly(
          "lattice", [](py::object self) { return self.cast<const PySimulation&>().Lattice(self); },
          "The lattice, a read-only NumPy view (int16, index [i, j], no copy).")
      .def("view", &PySimulation::View, "The view image, H x W x 3 uint8, as the window shows it.")
      .def("counts", &PySimulation::Counts, "How many sites hold each code: a list of ints.")
      .def_property_readonly("draws", &PySimulation::Draws,
                             "The draws made since the Simulation was made, counted in 64 bits.")
      .def_property_readonly("sweeps_done", &PySimulation::SweepsDone, "Sweeps since the last start().")
      .def_property_readonly("program", &PySimulation::Name,
                             "The program's name, or the game's ('game' where it has none).")
      .def_property_readonly(
          "game",
          [](const PySimulation& s) -> py::object {
            // GameOf() is null for a program, and that decides between None and a Game. The game
            // is copied into the new object, which then does not depend on this Simulation.
            const programs::GameEntry* entry = s.GetRunnable().GameOf();
            return entry ? py::cast(PyGame{entry->GetGame()}) : py::none();
          },
          "The game it runs (a preset's too), or None for a program.")
      .def_property_readonly("starts_done", &PySimulation::StartsDone, "The start() calls made (those of a loaded state's past too).")
      .def("to_bytes", &PySimulation::ToBytes,
           R"(The simulation's state as bytes (format lattice-games/state, version 1).

The lattice, the random source and its position, the draws, starts_done and
sweeps_done, the values in force, the seed and the start rule: from_bytes
makes of them a Simulation that sweeps on exactly as this one would. A
game's state holds the game (a preset's too), which the loaded Simulation's
game gives back. The lattice threads are not kept (they change no result).
)")
      .def_static(
          "from_bytes",
          [](const py::bytes& bytes, int lattice_threads, const py::object& task) {
            // The view refers to the memory of the Python bytes object without a copy, so that
            // object has to live through the call; the function's argument sees to that.
            return PySimulation::FromBytes(std::string_view(bytes), lattice_threads, "", task);
          },
          py::arg("data"), py::arg("lattice_threads") = 1, py::kw_only(), py::arg("task") = py::none(),
          R"(The Simulation that to_bytes saved, carrying on from where it was.

data may also be a lattice-run checkpoint (--checkpoint FILE): the
Simulation is then one of its tasks under way, which sweeps on exactly as
lattice-run --resume would sweep it. A checkpoint with one task under way
gives that one; with several, task=(point, replicate) picks one, numbered
from 1 as the table's point and replicate columns number them, and the
error for a missing or unknown task lists those it holds.

Raises:
    ValueError for bytes of another format, format version or engine
    version, damaged or truncated bytes, or content that does not fit its
    program (a code outside the game, a size that does not match); for a
    checkpoint, a task that is not under way in it (an ended one is no
    state to carry on).

Example:
    sim = lg.Simulation.load("run.ckpt", task=(2, 1))
    sim.sweep(100)
)")
      .def("save", &PySimulation::Save, py::arg("path"),
           "Writes to_bytes() to path, whole or not at all (the old file stays until the new one is complete).")
      .def_static("load", &PySimulation::Load, py::arg("path"), py::arg("lattice_threads") = 1, py::kw_only(),
                  py::arg("task") = py::none(),
                  "The Simulation that save() wrote to path, or a task of a lattice-run checkpoint (see from_bytes). "
                  "ValueError names the path and the problem.")
      .def(py::pickle(
          [](const PySimulation& s) { return py::make_tuple(s.ToBytes(), s.LatticeThreads()); },
          [](const py::tuple& t) {
            // The state bytes leave the lattice threads out, so the pickle carries them as a
            // second item. Loading goes through FromBytes like from_bytes does, so both items meet
            // the same checks there.
            if (t.size() != 2) throw py::value_error("a pickled Simulation is (state bytes, lattice threads)");
            return PySimulation::FromBytes(std::string_view(t[0].cast<py::bytes>()), t[1].cast<int>(), "");
          }));
}
