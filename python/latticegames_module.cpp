// The C++ side of the latticegames Python module: the programs, one
// simulation driven step by step, and experiments run on threads with the
// GIL released. The tables are the very text lattice-run writes, so a
// DataFrame read from them holds the same numbers.

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "experiment/grid.hpp"
#include "experiment/results.hpp"
#include "experiment/run.hpp"
#include "programs/catalog.hpp"

namespace py = pybind11;
using namespace lattice;

namespace {

const ProgramEntry& Program(const std::string& name) {
  const ProgramEntry* program = programs::FindProgram(name);
  if (!program) {
    throw py::value_error("unknown program '" + name + "'; the programs are " +
                          std::string(programs::ProgramNames()));
  }
  return *program;
}

// A Python value as lattice-run's --set takes it: a number, a list of
// numbers, or a string such as "0.1:0.5:0.1".
std::string SetArgument(const std::string& name, const py::handle& value) {
  const auto text = [](const py::handle& v) -> std::string {
    if (py::isinstance<py::str>(v)) return v.cast<std::string>();
    if (py::isinstance<py::bool_>(v)) throw py::value_error("a parameter is a number, not a bool");
    return py::repr(v).cast<std::string>();  // Python's repr is the shortest round-trip decimal
  };
  if (py::isinstance<py::list>(value) || py::isinstance<py::tuple>(value)) {
    std::string joined;
    for (const py::handle& v : value) joined += (joined.empty() ? "" : ",") + text(v);
    return name + "=" + joined;
  }
  return name + "=" + text(value);
}

experiment::Grid GridOf(const ProgramEntry& program, const py::dict& grid) {
  experiment::Grid result(program);
  for (const auto& [name, value] : grid) {
    if (const auto problem = result.Add(SetArgument(name.cast<std::string>(), value))) {
      throw py::value_error(*problem);
    }
  }
  return result;
}

struct PlanArguments {
  std::string program;
  std::int64_t sweeps;
  int replicates;
  std::int64_t seed;
  py::dict grid;
  std::int64_t recordEvery;
  std::string until;
  int jobs;
  std::int64_t starts;
  std::int64_t burnIn;
};

experiment::Plan PlanOf(const PlanArguments& a) {
  experiment::Plan plan;
  plan.program = &Program(a.program);
  plan.grid = GridOf(*plan.program, a.grid);
  const auto check = [](bool ok, const std::string& message) {
    if (!ok) throw py::value_error(message);
  };
  check(a.sweeps >= 0 && a.sweeps <= passLimit, "sweeps: from 0 to 500000");
  check(a.starts >= 1 && a.starts <= experiment::mostStarts, "starts: from 1 to 1000000000");
  check(a.replicates >= 1 && a.replicates <= experiment::mostReplicates, "replicates: from 1 to 100000");
  check(a.seed >= 1 && a.seed + a.replicates - 1 <= experiment::largestSeed,
        "seed: the seeds run from 1 to 2147483646");
  check(a.recordEvery >= 1 && a.recordEvery <= passLimit, "record_every: from 1 to 500000");
  check(a.burnIn >= 0 && a.burnIn <= a.sweeps, "burn_in: from 0 to sweeps");
  plan.sweeps = a.sweeps;
  plan.starts = a.starts;
  plan.replicates = a.replicates;
  plan.seed = std::int32_t(a.seed);
  plan.recordEvery = a.recordEvery;
  plan.burnIn = a.burnIn;
  if (a.until == "uniform") {
    plan.until = experiment::Until::uniform;
  } else if (a.until == "frozen") {
    check(plan.program->canFreeze, "until='frozen': " + a.program + " never freezes (only strict improvement can)");
    plan.until = experiment::Until::frozen;
  } else {
    check(a.until.empty(), "until: None, 'uniform' or 'frozen'");
  }
  plan.jobs = plan.JobsFor(a.jobs);
  return plan;
}

// Runs the plan's shard; returns the table rows (no header), the summary
// (header and rows, when the plan is whole) and the stops as (task, sweep).
py::tuple RunPlan(experiment::Plan plan, bool withSummary) {
  experiment::Hooks hooks;
  hooks.keepObservations = true;
  std::string rows, summaryText;
  std::vector<std::pair<std::size_t, std::int64_t>> stops;
  experiment::Summary summary(plan);
  if (withSummary) summaryText = summary.Header();
  const auto take = [&](experiment::TaskOutcome& outcome) -> std::string {
    rows += experiment::TableRows(plan, outcome);
    const std::size_t task = outcome.point * std::size_t(plan.replicates) + std::size_t(outcome.replicate);
    for (std::int64_t stop : outcome.stops) stops.emplace_back(task, stop);
    if (withSummary) summaryText += summary.Add(outcome);
    return {};
  };
  std::atomic<std::int64_t> sweepsDone{0};
  std::string stopped;
  {
    py::gil_scoped_release release;
    stopped = experiment::RunTasks(plan, hooks, take, sweepsDone, {});
  }
  if (!stopped.empty()) throw std::runtime_error(stopped);
  return py::make_tuple(py::bytes(rows), py::bytes(summaryText), stops);
}

// A host for a simulation driven by LayOut and Sweeps: nothing to show.
class QuietHost final : public Host {
 public:
  void ProcessMessages() override {}
  void Sleep(int) override {}
  void ShowView(ViewMoment) override {}
};

class PySimulation {
 public:
  PySimulation(const std::string& program, std::int64_t seed, const py::kwargs& parameters)
      : program_(&Program(program)) {
    if (seed < 1 || seed > experiment::largestSeed) throw py::value_error("seed: from 1 to 2147483646");
    experiment::Grid grid(*program_);
    for (const auto& [name, value] : parameters) {
      if (py::isinstance<py::list>(value) || py::isinstance<py::tuple>(value)) {
        throw py::value_error(name.cast<std::string>() + ": one simulation takes one value");
      }
      if (const auto problem = grid.Add(SetArgument(name.cast<std::string>(), value))) {
        throw py::value_error(*problem);
      }
    }
    simulation_ = program_->createWith(host_, grid.PointAt(0).settings);
    simulation_->SetSeed(std::int32_t(seed));
  }

  void Start() {
    simulation_->LayOut();
    started_ = true;
    sweepsDone_ = 0;
  }
  void Sweep(std::int64_t n) {
    if (!started_) throw std::runtime_error("sweep: call start() first (a Start lays the lattice out)");
    if (n < 0) throw py::value_error("sweep: n must not be negative");
    py::gil_scoped_release release;
    simulation_->Sweeps(n);
    sweepsDone_ += n;
  }
  // The lattice itself, read-only, without a copy: index [i, j].
  py::array Lattice(py::object self) const {
    const py::ssize_t side = simulation_->LatticeSide();
    py::array array(py::dtype::of<std::int16_t>(), {side, side},
                    {py::ssize_t(sizeof(std::int16_t)) * side, py::ssize_t(sizeof(std::int16_t))},
                    simulation_->CodeData(), self);
    py::detail::array_proxy(array.ptr())->flags &= ~py::detail::npy_api::NPY_ARRAY_WRITEABLE_;
    return array;
  }
  // The view image as rows of RGB pixels, as the window shows it.
  py::array_t<std::uint8_t> View() const {
    const int side = simulation_->PixelSide();
    py::array_t<std::uint8_t> image({side, side, 3});
    auto pixels = image.mutable_unchecked<3>();
    const std::uint32_t* source = simulation_->ViewPixels();
    for (int y = 0; y < side; ++y) {
      for (int x = 0; x < side; ++x) {
        const std::uint32_t p = source[std::size_t(y) * std::size_t(side) + std::size_t(x)];
        pixels(y, x, 0) = std::uint8_t(p >> 16);
        pixels(y, x, 1) = std::uint8_t(p >> 8);
        pixels(y, x, 2) = std::uint8_t(p);
      }
    }
    return image;
  }
  std::vector<std::int64_t> Counts() const {
    std::vector<std::int64_t> counts(std::size_t(simulation_->StrategyCount()));
    simulation_->CountCodes(counts);
    return counts;
  }
  std::uint32_t Draws() const { return simulation_->DrawCounter(); }
  std::int64_t SweepsDone() const { return sweepsDone_; }
  std::string Name() const { return std::string(program_->name); }

 private:
  const ProgramEntry* program_;
  QuietHost host_;
  std::unique_ptr<Simulation> simulation_;
  bool started_ = false;
  std::int64_t sweepsDone_ = 0;
};

}  // namespace

PYBIND11_MODULE(_latticegames, m) {
  m.doc() = "The lattice games engine: programs, simulations and experiments.";
  m.def("programs", [] {
    std::vector<std::string> names;
    for (const ProgramEntry& entry : programs::Catalog()) names.emplace_back(entry.name);
    return names;
  });
  m.def("parameters", [](const std::string& name) {
    const ProgramEntry& program = Program(name);
    std::vector<std::tuple<std::string, double, std::string>> list;
    list.emplace_back("L", double(program.constants.latticeSide), "lattice side, 4 to 8192");
    for (const ParameterInfo& parameter : program.parameters) {
      list.emplace_back(std::string(parameter.name), parameter.value, std::string(parameter.meaning));
    }
    return list;
  });
  const auto planArguments = [](const std::string& program, std::int64_t sweeps, int replicates,
                                std::int64_t seed, const py::dict& grid, std::int64_t recordEvery,
                                const std::string& until, int jobs, std::int64_t starts, std::int64_t burnIn) {
    return PlanArguments{program, sweeps, replicates, seed, grid, recordEvery, until, jobs, starts, burnIn};
  };
  m.def(
      "table_header",
      [planArguments](const std::string& program, const py::dict& grid, int replicates) {
        const experiment::Plan plan = PlanOf(planArguments(program, 0, replicates, 2593, grid, 1, "", 1, 1, 0));
        return std::pair{experiment::TableHeader(plan), plan.TaskCount()};
      },
      py::arg("program"), py::arg("grid"), py::arg("replicates"));
  m.def(
      "run_plan",
      [planArguments](const std::string& program, std::int64_t sweeps, int replicates, std::int64_t seed,
                      const py::dict& grid, std::int64_t recordEvery, const std::string& until, int jobs,
                      std::int64_t starts, std::int64_t burnIn, std::int64_t task) {
        experiment::Plan plan =
            PlanOf(planArguments(program, sweeps, replicates, seed, grid, recordEvery, until, jobs, starts, burnIn));
        const bool whole = task < 0;
        if (!whole) {
          if (std::size_t(task) >= plan.TaskCount()) throw py::value_error("task: beyond the plan's tasks");
          plan.shardIndex = std::size_t(task);
          plan.shardCount = plan.TaskCount();
          plan.jobs = 1;
        }
        py::tuple result = RunPlan(plan, whole);
        return py::make_tuple(experiment::TableHeader(plan), result[0], result[1], result[2]);
      },
      py::arg("program"), py::arg("sweeps"), py::arg("replicates"), py::arg("seed"), py::arg("grid"),
      py::arg("record_every"), py::arg("until"), py::arg("jobs"), py::arg("starts"), py::arg("burn_in"),
      py::arg("task") = -1);
  py::class_<PySimulation>(m, "Simulation")
      .def(py::init<const std::string&, std::int64_t, const py::kwargs&>(), py::arg("program"),
           py::arg("seed") = 2593)
      .def("start", &PySimulation::Start, "A Start click: reseed and lay out a fresh lattice.")
      .def("sweep", &PySimulation::Sweep, py::arg("n") = 1, "n sweeps of L*L updates (the GIL released).")
      .def_property_readonly("lattice",
                             [](py::object self) { return self.cast<const PySimulation&>().Lattice(self); })
      .def("view", &PySimulation::View, "The view image, H x W x 3 uint8, as the window shows it.")
      .def("counts", &PySimulation::Counts)
      .def_property_readonly("draws", &PySimulation::Draws)
      .def_property_readonly("sweeps_done", &PySimulation::SweepsDone)
      .def_property_readonly("program", &PySimulation::Name);
}
