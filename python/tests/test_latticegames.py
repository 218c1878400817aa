# SPDX-License-Identifier: MIT
"""The latticegames module as a notebook uses it, against lattice-run."""

import inspect
import io
import locale
import os
import signal
import subprocess
import sys
import tempfile
import threading
import time
import unittest

import numpy
import pandas

import latticegames as lg
from latticegames import _latticegames

LATTICE_RUN = os.environ["LATTICE_RUN"]


COUNTERS = ("point", "L", "replicate", "seed", "start", "sweep")


def read_table(path):
    """lattice-run's table as lg.run gives it: the counters int64, every other column float64."""
    frame = pandas.read_csv(path, float_precision="round_trip")
    return frame.astype({c: "int64" if c in COUNTERS else "float64" for c in frame.columns})


def lattice_run(*arguments):
    done = subprocess.run([LATTICE_RUN, *arguments], capture_output=True, text=True, check=True)
    return done.stdout


class AgainstLatticeRun(unittest.TestCase):
    def test_a_simulation_is_the_runners_run(self):
        print(f"Python {sys.version.split()[0]} at {sys.executable}")
        with tempfile.TemporaryDirectory() as folder:
            for program, sweeps, settings in [("coordgame-b", 3, {}), ("potts-cyclic", 4, {"K": 1.1, "L": 33}),
                                              ("hawkdove-improve", 5, {"L": 40})]:
                dump = os.path.join(folder, program + ".bin")
                sets = [f"--set={name}={value}" for name, value in settings.items()]
                report = lattice_run(program, "--sweeps", str(sweeps), "--dump", dump, *sets).splitlines()[-1]
                simulation = lg.Simulation(program, **settings)
                simulation.start()
                simulation.sweep(sweeps)
                with open(dump, "rb") as f:
                    expected = numpy.frombuffer(f.read(), dtype=numpy.uint8)
                side = simulation.lattice.shape[0]
                numpy.testing.assert_array_equal(simulation.lattice.reshape(-1).astype(numpy.uint8), expected)
                self.assertEqual(expected.size, side * side)
                counts = report.split(" counts=")[1].split()[0]
                self.assertEqual(",".join(map(str, simulation.counts())), counts, program)
                self.assertIn(f"draws={simulation.draws} ", report)
                self.assertEqual(simulation.sweeps_done, sweeps)
                threaded = lg.Simulation(program, lattice_threads=3, **settings)
                threaded.start()
                threaded.sweep(sweeps)
                numpy.testing.assert_array_equal(threaded.lattice, simulation.lattice)
                self.assertEqual(threaded.draws, simulation.draws)

    def test_the_table_and_summary_are_the_runners(self):
        with tempfile.TemporaryDirectory() as folder:
            table, summary = os.path.join(folder, "t.csv"), os.path.join(folder, "s.csv")
            lattice_run("paircoord4", "--set", "L=20", "--set", "K=0.5:0.9:0.2", "--replicates", "3",
                        "--sweeps", "12", "--record-every", "4", "--burn-in", "4", "--table", table,
                        "--summary", summary)
            grid = {"L": 20, "K": "0.5:0.9:0.2"}
            description = lg.describe("paircoord4", sweeps=12, replicates=3, grid=grid, record_every=4, burn_in=4)
            _, _, summary_text, _ = _latticegames.run_plan(description, 2)
            with open(summary, "rb") as f:
                self.assertEqual(summary_text, f.read(), "byte for byte")
            frame = lg.run("paircoord4", sweeps=12, replicates=3, grid=grid, record_every=4, jobs=3)
            pandas.testing.assert_frame_equal(frame, read_table(table), check_exact=True)
            self.assertEqual({c: str(t) for c, t in frame.dtypes.items() if str(t) == "int64"},
                             {c: "int64" for c in COUNTERS})
            self.assertEqual(list(frame.columns[-7:]),
                             ["1 (pair)", "2 (pair)", "3 (neutral)", "4 (neutral)", "interface", "payoff", "order"])
            expected = pandas.read_csv(summary, float_precision="round_trip")
            pandas.testing.assert_frame_equal(
                lg.summary("paircoord4", sweeps=12, replicates=3, grid=grid, record_every=4, burn_in=4),
                expected, check_exact=True)
            # A table summarised as it stands, without running again: the
            # DataFrame run() gave (with another burn-in than its run's), and
            # lattice-run's file (by its sidecar).
            pandas.testing.assert_frame_equal(lg.summary(frame, burn_in=4), expected, check_exact=True)
            pandas.testing.assert_frame_equal(lg.summary(table), expected, check_exact=True)
            for cut in (frame.iloc[1:], frame.iloc[:-1], frame.iloc[::-1]):
                with self.assertRaisesRegex(ValueError, "table: .*(not the next recorded sweep|rows are missing|has no rows)"):
                    lg.summary(cut)

    def test_a_table_file_is_summarised_only_beside_the_sidecar_that_proves_it(self):
        with tempfile.TemporaryDirectory() as folder:
            low, high = os.path.join(folder, "low.csv"), os.path.join(folder, "high.csv")
            for path, k in ((low, "0.2"), (high, "0.9")):
                lattice_run("coordgame-c", "--set", "L=8", "--set", "K=" + k, "--sweeps", "6", "--table", path)
            self.assertEqual(lg.summary(high)["K"].tolist(), [0.9])
            with open(low, "rb") as f:
                low_bytes = f.read()
            with open(high, "rb") as f:
                high_bytes = f.read()
            first_row = high_bytes.index(b"\n") + 1
            edited = high_bytes[:first_row] + high_bytes[first_row:].replace(b",0.9,", b",0.8,", 1)
            self.assertNotEqual(edited, high_bytes)
            # Another run's table beside the sidecar; the table edited; cut short by a row.
            for data in (low_bytes, edited, high_bytes[:high_bytes.rindex(b"\n", 0, -1) + 1]):
                with open(high, "wb") as f:
                    f.write(data)
                with self.assertRaisesRegex(ValueError, "high.csv is not the file its sidecar describes"):
                    lg.summary(high)
            with open(high, "wb") as f:
                f.write(high_bytes)
            os.replace(low + ".json", high + ".json")
            with self.assertRaisesRegex(ValueError, "high.csv is not the file its sidecar describes"):
                lg.summary(high)


def comma_locale():
    """A comma-decimal locale this machine has, or None."""
    before = locale.setlocale(locale.LC_ALL)
    try:
        for name in ("de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "nl_NL.UTF-8", "ru_RU.UTF-8"):
            try:
                locale.setlocale(locale.LC_ALL, name)
            except locale.Error:
                continue
            if locale.localeconv()["decimal_point"] == ",":
                return name
        return None
    finally:
        locale.setlocale(locale.LC_ALL, before)


class UnderACommaLocale(unittest.TestCase):
    """A notebook may set its locale (locale.setlocale(locale.LC_ALL, "")): the module reads and writes
    its numbers with a point all the same, as lattice-run does."""

    def test_numbers_read_and_print_as_under_the_c_locale(self):
        comma = comma_locale()
        if comma is None:
            self.skipTest("no comma-decimal locale is installed (scripts/setup generates de_DE.UTF-8 with localedef)")
        grid = {"L": 10, "K": "0.25:0.75:0.25", "S": [-0.5, -0.125]}
        with tempfile.TemporaryDirectory() as folder:
            summary = os.path.join(folder, "s.csv")
            lattice_run("coordgame-a", "--set", "L=10", "--set", "K=0.25:0.75:0.25", "--set", "S=-0.5,-0.125",
                        "--replicates", "2", "--sweeps", "6", "--summary", summary)
            with open(summary, "rb") as f:
                expected = f.read()
        before = locale.setlocale(locale.LC_ALL)
        locale.setlocale(locale.LC_ALL, comma)
        try:
            self.assertEqual(locale.localeconv()["decimal_point"], ",")
            description = lg.describe("coordgame-a", sweeps=6, replicates=2, grid=grid)
            _, _, summary_text, _ = _latticegames.run_plan(description, 2)
            json_text = description.to_json()
            simulation = lg.Simulation("coordgame-a", L=10, K=0.35)
            simulation.start()
            simulation.sweep(2)
            counts = simulation.counts()
        finally:
            locale.setlocale(locale.LC_ALL, before)
        self.assertEqual(summary_text, expected, "byte for byte")
        self.assertEqual(json_text, lg.describe("coordgame-a", sweeps=6, replicates=2, grid=grid).to_json())
        self.assertIn('"step": 0.25', json_text)
        simulation = lg.Simulation("coordgame-a", L=10, K=0.35)
        simulation.start()
        simulation.sweep(2)
        self.assertEqual(counts, simulation.counts())


class TheModule(unittest.TestCase):
    def test_its_version_is_the_runners_and_its_installed_metadatas(self):
        import importlib.metadata
        runner = lattice_run("--version").split()[1]
        self.assertEqual(lg.__version__, runner)
        self.assertEqual(importlib.metadata.version("latticegames"), lg.__version__)
        self.assertEqual(importlib.metadata.metadata("latticegames")["License"], "MIT")

    def test_the_lattice_is_a_read_only_view_without_copy(self):
        simulation = lg.Simulation("hawkdove-logit", L=24)
        simulation.start()
        lattice = simulation.lattice
        before = lattice.copy()
        simulation.sweep(2)
        self.assertFalse(numpy.array_equal(lattice, before), "the same memory, now swept")
        numpy.testing.assert_array_equal(lattice, simulation.lattice)
        with self.assertRaises(ValueError):
            lattice[0, 0] = 1
        image = simulation.view()
        self.assertEqual(image.shape, (24 * 4, 24 * 4, 3))
        self.assertEqual(tuple(image[0, 0]), (255, 255, 255) if lattice[0, 0] else (0, 0, 0))

    def test_bad_arguments_are_value_errors_with_the_runners_messages(self):
        for call, message in [(lambda: lg.Simulation("coordgame-a", K=0), "K must be above 0"),
                              (lambda: lg.Simulation("coordgame-a", Q=1), "its parameters are L, K, S, T, R, P"),
                              (lambda: lg.Simulation("no-such-game"), "unknown program"),
                              (lambda: lg.run("coordgame-a", grid={"L": 3}), "at least 4"),
                              (lambda: lg.run("coordgame-a", until="frozen"), "never freezes"),
                              (lambda: lg.run("coordgame-a", lattice_threads=0), "lattice_threads: 0 is too small")]:
            with self.assertRaises(ValueError) as caught:
                call()
            self.assertIn(message, str(caught.exception))
        self.assertEqual(lg.parameters("paircoord4")[1][:2], ("K", 0.8))


class Descriptions(unittest.TestCase):
    def test_python_values_become_the_description_by_type(self):
        by_numpy = lg.describe("coordgame-a", sweeps=3, grid={"K": numpy.linspace(0.2, 0.4, 3), "L": numpy.int64(8),
                                                              "S": (-0.5, numpy.float32(-0.25)), "T": range(1, 3)})
        by_python = lg.describe("coordgame-a", sweeps=3, grid={"K": [0.2, 0.30000000000000004, 0.4], "L": 8,
                                                               "S": [-0.5, -0.25], "T": [1, 2]})
        self.assertEqual(by_numpy, by_python)
        self.assertEqual(lg.run(by_numpy).to_csv(), lg.run(by_python).to_csv())
        steps = numpy.arange(0.2, 0.45, 0.1)    # 0.2, 0.30000000000000004, 0.4
        frame = lg.run("coordgame-a", sweeps=1, grid={"K": steps, "L": 8})
        self.assertEqual(sorted(set(frame["K"])), list(steps), "the array's own doubles, not rounded decimals")
        for grid, error, message in [({"K": True}, TypeError, "K: a parameter is a number, not a bool"),
                                     ({"K": [0.2, numpy.bool_(True)]}, TypeError, "not a bool"),
                                     ({"K": "0.5"}, ValueError, "K: '0.5' is a string but not a range"),
                                     ({"K": None}, TypeError, "K: NoneType is not a number"),
                                     ({"K": []}, ValueError, "K: no value given"),
                                     ({"L": 8.5}, ValueError, "grid L: '8.5' is not a whole number")]:
            with self.assertRaises(error) as caught:
                lg.describe("coordgame-a", grid=grid)
            self.assertIn(message, str(caught.exception))
        with self.assertRaises(ValueError) as caught:
            lg.Simulation("coordgame-a", K=[0.5, 0.9])
        self.assertIn("a Simulation takes one value per parameter", str(caught.exception))
        with self.assertRaises(TypeError) as caught:
            lg.Simulation("coordgame-a", lattice_threads="2")
        self.assertIn("lattice_threads: str is not a whole number", str(caught.exception))
        threaded = lg.describe("coordgame-b", sweeps=3, replicates=2, grid={"L": 40}, lattice_threads=3)
        self.assertIn('"lattice_threads": 3', threaded.to_json())
        self.assertEqual(lg.run(threaded, jobs=3).to_csv(),
                         lg.run("coordgame-b", sweeps=3, replicates=2, grid={"L": 40}).to_csv())

    def test_a_description_round_trips_through_json_and_lattice_run(self):
        description = lg.describe("potts-cyclic", sweeps=6, replicates=2, grid={"L": 12, "K": [0.6, 1.1]},
                                  record_every=2, schedule=[(1, 4, "cyclic", 0.3)], start="random:0.7")
        self.assertEqual(lg.Description.from_json(description.to_json()), description)
        with tempfile.TemporaryDirectory() as folder:
            path, table = os.path.join(folder, "run.json"), os.path.join(folder, "t.csv")
            description.save(path)
            lattice_run("--run", path, "--table", table)
            pandas.testing.assert_frame_equal(lg.run(lg.load(path)), read_table(table), check_exact=True)
            # The sidecar is a description too: the run that wrote the table.
            self.assertEqual(lg.load(table + ".json"), description)
        self.assertIn('"start": "random:0.7"', description.to_json())
        sim = lg.Simulation("potts-cyclic", L=12, K=0.6, start="random:0.7")
        sim.start()
        self.assertEqual(sim.counts()[2], 0, "random:F lays out strategies 1 and 0 only")
        with self.assertRaisesRegex(ValueError, "start: random: '2' is not a fraction from 0 to 1"):
            lg.describe("potts-cyclic", start="random:2")
        with self.assertRaises(ValueError) as caught:
            lg.Description.from_json('{"format": "lattice-games/run", "format_version": 1, "program": "x"}')
        self.assertIn("unknown program 'x'", str(caught.exception))

    def test_edits_branches_and_shaped_starts_are_the_runners(self):
        edit = {"start": 1, "sweep": 3, "edit": {"shape": "disc", "centre": [4, 4], "radius": 2.5, "strategy": "C"}}
        last = {"start": 1, "sweep": 7, "edit": {"shape": "sites", "sites": [[0, 0], [15, 15]], "strategy": 1}}
        description = lg.describe("coordgame-a", sweeps=6, replicates=2, grid={"L": 16}, start="stripe:3:vertical:C",
                                  schedule=[(1, 2, "K", 0.4), edit, {"start": 1, "sweep": 4, "branch": True}, last])
        self.assertEqual(lg.Description.from_json(description.to_json()), description)
        with tempfile.TemporaryDirectory() as folder:
            path, table = os.path.join(folder, "run.json"), os.path.join(folder, "t.csv")
            description.save(path)
            lattice_run("--run", path, "--table", table)
            pandas.testing.assert_frame_equal(lg.run(description), read_table(table), check_exact=True)
            # The runner's options spell the same schedule.
            options = os.path.join(folder, "o.csv")
            lattice_run("coordgame-a", "--sweeps", "6", "--replicates", "2", "--set", "L=16", "--set",
                        "start=stripe:3:vertical:C", "--change", "1:2:K=0.4", "--edit", "1:3:disc:4,4,2.5:C",
                        "--branch", "1:4", "--edit", "1:7:sites:0,0,15,15:1", "--table", options)
            pandas.testing.assert_frame_equal(read_table(options), read_table(table), check_exact=True)
            # A start file beside a description is read from there, and the
            # description then proves it.
            lattice_run("coordgame-a", "--set", "L=16", "--sweeps", "3", "--dump", os.path.join(folder, "end.npy"))
            with open(os.path.join(folder, "beside.json"), "w") as f:
                f.write('{"format": "lattice-games/run", "format_version": 1, "program": "coordgame-a", '
                        '"parameters": [{"name": "L", "value": 16}], "sweeps": 0, "start": "file:end.npy"}')
            beside = lg.load(os.path.join(folder, "beside.json"))
            self.assertIn('"start": "file:' + os.path.join(os.path.realpath(folder), "end.npy") + '"',
                          beside.to_json().replace(folder, os.path.realpath(folder)))
            self.assertIn('"start_sha256": "', beside.to_json())
            laid = lg.run(beside)
            ended = lg.run("coordgame-a", grid={"L": 16}, sweeps=3)
            self.assertEqual(list(laid.iloc[0][["D", "C"]]), list(ended.iloc[-1][["D", "C"]]))
            with self.assertRaisesRegex(ValueError, "start: file:nowhere.npy: cannot read it"):
                lg.describe("coordgame-a", start="file:nowhere.npy")
        frame = lg.run(description)
        early = frame[frame.sweep < 4]
        first, second = (early[early.replicate == r].drop(columns=["replicate", "seed"]).values for r in (1, 2))
        self.assertEqual(len(first), 4)
        self.assertTrue((first == second).all(), "before the branch both replicates draw from the first one's seed")
        for entry, error, message in [
                ({"start": 1, "sweep": 2, "edit": {"shape": "disc", "centre": [40, 1], "radius": 1, "strategy": "C"}},
                 ValueError, "schedule: 1:2:edit disc: the centre (40, 1) is outside the lattice of side 16"),
                ({"start": 1, "sweep": 2, "edit": {"shape": "rect", "from": [0, 0], "to": [1, 1], "strategy": "E"}},
                 ValueError, "coordgame-a has no strategy 'E'"),
                ({"start": 1, "sweep": 2, "branch": "yes"}, ValueError, "schedule[0].branch: \"yes\" is not true"),
                ({"start": 1, "sweep": 2, "edit": {1, 2}}, TypeError, "schedule[0]: an entry as the JSON form holds it")]:
            with self.assertRaises(error) as caught:
                lg.describe("coordgame-a", grid={"L": 16}, schedule=[entry])
            self.assertIn(message, str(caught.exception))

    def test_set_between_sweeps_is_the_schedule(self):
        simulation = lg.Simulation("hawkdove-logit", L=16)
        simulation.start()
        simulation.sweep(3)
        simulation.set(K=0.6, S=0.2)
        self.assertEqual(simulation.values["K"], 0.6)
        simulation.sweep(2)
        table = lg.run("hawkdove-logit", sweeps=5, grid={"L": 16},
                       schedule=[(1, 4, "K", 0.6), (1, 4, "S", 0.2)])
        last = table.iloc[-1]
        counts = simulation.counts()
        self.assertEqual((last["hawk"], last["dove"]), (counts[0] / 256, counts[1] / 256))
        self.assertEqual((table["K"].iloc[3], table["K"].iloc[4]), (0.2, 0.6), "the value in force at each sweep")
        for change, message in [(dict(L=20), "L is set up at a Start"), (dict(K=0), "K must be above 0"),
                                (dict(Q=1), "has no parameter 'Q'")]:
            with self.assertRaises(ValueError) as caught:
                simulation.set(**change)
            self.assertIn(message, str(caught.exception))


class SharedAndInterrupted(unittest.TestCase):
    def test_one_simulation_from_many_threads_is_one_run(self):
        shared = lg.Simulation("hawkdove-improve", L=48)
        alone = lg.Simulation("hawkdove-improve", L=48)
        for simulation in (shared, alone):
            simulation.start()
        threads = [threading.Thread(target=lambda: [shared.sweep(5), shared.view(), shared.counts()]) for _ in range(8)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
        alone.sweep(40)
        self.assertEqual(shared.sweeps_done, 40)
        self.assertEqual(shared.draws, alone.draws)
        numpy.testing.assert_array_equal(shared.lattice, alone.lattice)
        numpy.testing.assert_array_equal(shared.view(), alone.view())

    def test_a_script_that_sets_parameters_ends_with_status_0(self):
        # The module's cached Python objects outlive nothing: a script's exit
        # status is its own, not a crash after the interpreter is gone.
        script = ("import latticegames as lg, numpy\n"
                  "lg.Simulation('coordgame-a', K=0.3, L=16).start()\n"
                  "lg.run('coordgame-a', sweeps=2, grid={'K': numpy.array([0.3, 0.4]), 'L': [8, 9]})\n")
        done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, env=dict(os.environ))
        self.assertEqual(done.returncode, 0, done.stderr)

    def test_ctrl_c_stops_a_sweep_and_a_run_within_a_second(self):
        script = (
            "import latticegames as lg, sys, time\n"
            "sim = lg.Simulation('coordgame-a'); sim.start()\n"
            "print('ready', flush=True)\n"
            "for call in (lambda: sim.sweep(100000), lambda: lg.run('coordgame-a', sweeps=500000, replicates=2)):\n"
            "    began = time.monotonic()\n"
            "    try:\n"
            "        call()\n"
            "    except KeyboardInterrupt:\n"
            "        print('interrupted', round(time.monotonic() - began, 2), flush=True)\n"
            "sim.sweep(1); print('usable', sim.sweeps_done > 1, flush=True)\n")
        process = subprocess.Popen([sys.executable, "-c", script], stdout=subprocess.PIPE, text=True,
                                   env=dict(os.environ))
        self.assertEqual(process.stdout.readline().strip(), "ready")
        for _ in range(2):
            time.sleep(1.0)
            sent = time.monotonic()
            process.send_signal(signal.SIGINT)
            line = process.stdout.readline().split()
            self.assertEqual(line[0], "interrupted")
            self.assertLess(time.monotonic() - sent, 1.0, "KeyboardInterrupt came within a second")
        self.assertEqual(process.stdout.readline().strip(), "usable True")
        self.assertEqual(process.wait(timeout=30), 0)


class Inputs(unittest.TestCase):
    """Every argument converted by its type: a TypeError or ValueError naming it, never a cast message."""

    def test_bad_arguments_name_themselves(self):
        describe = lg.describe
        for call, error, message in [
                (lambda: describe("coordgame-a", seed=True), TypeError, "seed: a whole number, not a bool"),
                (lambda: describe("coordgame-a", replicates=numpy.bool_(True)), TypeError, "replicates: a whole number, not a bool"),
                (lambda: describe("coordgame-a", sweeps=2.5), ValueError, "sweeps: 2.5 is not a whole number"),
                (lambda: describe("coordgame-a", sweeps="10"), TypeError, "sweeps: str is not a whole number"),
                (lambda: describe("coordgame-a", seed=2 ** 64), ValueError,
                 "seed: 18446744073709551616 is too large: at most 9223372036854775807"),
                (lambda: describe("coordgame-a", seed=2 ** 40), ValueError, "seed: 1099511627776 is too large: at most 2147483646"),
                (lambda: describe("coordgame-a", start=None), TypeError, "start: a text such as 'own'"),
                (lambda: describe("coordgame-a", until=1), TypeError, "until: None, 'uniform' or 'frozen', not int"),
                (lambda: describe("coordgame-a", grid=[("K", 1)]), TypeError, "grid: a dict {name: values}, not list"),
                (lambda: describe("coordgame-a", schedule=(1, 5, "K", 0.5)), TypeError,
                 "schedule[0]: a change is a (start, sweep, name, value) tuple, not int; for one change give a list"),
                (lambda: describe("coordgame-a", schedule="1:5:K=0.5"), TypeError, "schedule: a list of (start, sweep, name, value)"),
                (lambda: describe("coordgame-a", schedule=[(1, 5.5, "K", 0.5)]), ValueError, "schedule[0] sweep: 5.5 is not a whole number"),
                (lambda: describe("coordgame-a", schedule=[(1, "K", 5, 0.5)]), TypeError, "schedule[0] sweep: str is not a whole number"),
                (lambda: describe("coordgame-a", schedule=[(1, 5, 0.5, "K")]), TypeError, "schedule[0] name: a parameter's name, not float"),
                (lambda: describe("coordgame-a", schedule=[(1, 2 ** 64, "K", 0.5)]), ValueError, "schedule[0] sweep: 18446744073709551616 is too large"),
                (lambda: describe("coordgame-a", schedule=[(1, 5, "K")]), ValueError, "schedule[0]: a change is (start, sweep, name, value), not 3 items"),
                (lambda: describe("coordgame-a", schedule=[numpy.array([1, 5, 0, 0.5])]), TypeError, "schedule[0]: a change is a (start, sweep, name, value) tuple, not ndarray"),
                (lambda: describe("coordgame-a", sweeps=10, schedule=[(1, 5, "K", 0.5), (1, 5, "K", 0.6)]), ValueError,
                 "schedule: 1:5:K: K is changed twice at this moment (to 0.5 and to 0.6)"),
                (lambda: describe("coordgame-a", grid={"K": numpy.ones((2, 2))}), ValueError,
                 "grid K: a 2-dimensional array; give the values in one dimension"),
                (lambda: describe("coordgame-a", grid={"L": range(4, 10 ** 12)}), ValueError, "grid L: too many values: at most 100000"),
                (lambda: describe("coordgame-a", grid={"L": range(10 ** 30)}), ValueError, "grid L: too many values: at most 100000"),
                (lambda: describe("coordgame-a", grid={"K": [0.3] * 100001}), ValueError, "grid K: too many values"),
                (lambda: describe("coordgame-a", sweep=10), TypeError, "unexpected keyword 'sweep': neither an argument nor a parameter of coordgame-a"),
                (lambda: describe("coordgame-a", K=[0.2, 0.3]), ValueError, "K: a keyword takes one value; vary it with grid="),
                (lambda: describe("coordgame-a", K=0.3, grid={"K": [0.4]}), ValueError, "grid K: also given by keyword"),
                (lambda: lg.Simulation("coordgame-a", seed=True), TypeError, "seed: a whole number, not a bool"),
                (lambda: lg.Simulation("coordgame-a", start=None), TypeError, "start: a text"),
                (lambda: lg.Description.from_json('{"format": "lattice-games/run", "format_version": 1, '
                                                  '"program": "coordgame-a", "seed": 1e400}'), ValueError,
                 "holds a number beyond the range of a double"),
                (lambda: lg.Description.from_json('{"format": "lattice-games/run", "format_version": 1, '
                                                  '"program": "coordgame-a", "program": "coordgame-b"}'), ValueError,
                 'the field "program" is given twice in one object'),
                (lambda: lg.Description.from_json('{"format": "lattice-games/run", "format_version": 1, '
                                                  '"program": "coordgame-a", "parameters": [{"name": "L", "value": 2}]}'),
                 ValueError, "parameters L: 2 is too small"),
                (lambda: lg.Description.from_json('{"format": "lattice-games/runs", "format_version": 1}'), ValueError,
                 'not a run description: its format is "lattice-games/runs", not "lattice-games/run"'),
                (lambda: lg.load("/dev/zero"), ValueError, "larger than 16 MiB"),
                (lambda: lg.summary("coordgame-a", sweeps=20, record_every=30), ValueError,
                 "sweeps 20 and record_every 30: the only sweep recorded is sweep 0")]:
            with self.assertRaises(error) as caught:
                call()
            self.assertIn(message, str(caught.exception))
            self.assertNotIn("Unable to cast", str(caught.exception))
            self.assertNotIn("incompatible function arguments", str(caught.exception))
        # A stored sidecar is read by the engine's rules too: a key twice is refused, not last-wins.
        with tempfile.TemporaryDirectory() as folder:
            table = os.path.join(folder, "t.csv")
            lattice_run("coordgame-a", "--set", "L=8", "--sweeps", "4", "--table", table)
            self.assertEqual(len(lg.summary(table)), 1)
            with open(table + ".json", "r+", encoding="utf-8") as f:
                text = f.read().replace("{", '{"kind": "table", ', 1)
                f.seek(0)
                f.write(text)
            with self.assertRaisesRegex(ValueError, 'the field "kind" is given twice in one object'):
                lg.summary(table)

    def test_whole_floats_series_and_keywords_are_what_they_say(self):
        by_ints = lg.describe("coordgame-a", sweeps=20, seed=2593, grid={"K": [0.2, 0.3], "L": 8},
                              schedule=[(1, 5, "S", -0.2)])
        by_floats = lg.describe("coordgame-a", sweeps=20.0, seed=numpy.float64(2.593e3),
                                grid={"K": pandas.Series([0.2, 0.3]), "L": 8.0}, schedule=[(1.0, 5.0, "S", -0.2)])
        self.assertEqual(by_floats, by_ints)
        self.assertEqual(lg.Description.from_json(by_ints.to_json().replace('"format_version": 1', '"format_version": 1.0')
                                                  .replace('"sweeps": 20', '"sweeps": 2.0e1')), by_ints)
        # A parameter by keyword is the same as a one-value grid, in run() as in Simulation.
        pandas.testing.assert_frame_equal(lg.run("coordgame-a", sweeps=3, K=0.3, L=8),
                                          lg.run("coordgame-a", sweeps=3, grid={"K": 0.3, "L": 8}), check_exact=True)
        sim = lg.Simulation("coordgame-a", K=0.3, L=8)
        sim.start(); sim.sweep(3.0)
        last = lg.run("coordgame-a", sweeps=3, K=0.3, L=8).iloc[-1]
        self.assertEqual(sim.counts(), [round(last["D"] * 64), round(last["C"] * 64)])
        for function in (lg.run, lg.summary):
            shown = str(inspect.signature(function))
            for keyword in ("sweeps=100", "grid=None", "schedule=None", "start='own'", "lattice_threads=1", "**parameters"):
                self.assertIn(keyword, shown, function.__name__)

    def test_setup_bounds_are_the_ones_a_run_takes(self):
        self.assertEqual(set(lg.setup_bounds), {"L", "seed"})
        for name, (least, most) in lg.setup_bounds.items():
            for value, takes in [(least, True), (most, True), (least - 1, False), (most + 1, False)]:
                arguments = {"seed": value} if name == "seed" else {"grid": {name: value}}
                if takes:
                    lg.describe("coordgame-a", sweeps=1, **arguments)
                else:
                    with self.assertRaisesRegex(ValueError, name):
                        lg.describe("coordgame-a", sweeps=1, **arguments)
        self.assertEqual(inspect.signature(lg.run).parameters["seed"].default, 2593, "the windows' seed")

    def test_parameters_are_named_and_complete(self):
        settings = lg.parameters("paircoord4")
        self.assertEqual([p.name for p in settings], ["L", "K", "start"])
        self.assertEqual((settings[1].name, settings[1].value, settings[1].role), ("K", 0.8, "live"))
        self.assertEqual((settings[-1].value, settings[-1].role), ("own", "setup"))
        self.assertIn("random:FRACTION", settings[-1].meaning)
        for setting in settings[:-1]:
            lg.describe("paircoord4", grid={setting.name: setting.value})  # every listed value is one a run takes

    def test_parameters_read_as_the_runners_for_a_preset(self):
        listed = {line.split("  ")[0]: line.split("  ", 2)[2] for line in lattice_run(
            "spatial-prisoners-dilemma", "--parameters").splitlines()}
        settings = lg.parameters("spatial-prisoners-dilemma")
        start = settings[-1]
        self.assertIn("own (point:D: one D at the centre (L/2, L/2), the rest C)", start.meaning)
        self.assertEqual(start.meaning + "; set up at each Start", listed["start"])
        for setting in settings[1:-1]:
            self.assertTrue(listed[setting.name].startswith(setting.meaning), setting.name)
        self.assertEqual(settings[1].meaning, "payoff of C against C")

    def test_a_summary_has_one_dtype_per_column_as_run_has(self):
        table = lg.run("coordgame-a", sweeps=4, replicates=2, grid={"L": 8, "K": [1, 2]})
        means = lg.summary(table)
        self.assertEqual(str(means["L"].dtype), str(table["L"].dtype))
        self.assertEqual(str(means["point"].dtype), "int64")
        self.assertEqual(str(means["replicates"].dtype), "int64")
        self.assertEqual(str(means["K"].dtype), str(table["K"].dtype), "K = 1 and 2 are whole, and still float64")
        words = [c for c in means.columns if c.endswith("_tau_is")]
        self.assertTrue(words)
        self.assertEqual({str(means[c].dtype) for c in words}, {"object"})
        numbers = [c for c in means.columns if c not in ("point", "L", "replicates") and c not in words]
        self.assertEqual({str(means[c].dtype) for c in numbers}, {"float64"})

    def test_sweeps_go_past_the_windows_limit(self):
        sweeps = 500001
        table = lg.run("coordgame-a", sweeps=sweeps, grid={"L": 4}, record_every=sweeps)
        self.assertEqual(list(table["sweep"]), [0, sweeps])
        sim = lg.Simulation("coordgame-a", L=4)
        sim.start(); sim.sweep(sweeps)
        self.assertEqual(sim.counts(), [round(table["D"].iloc[-1] * 16), round(table["C"].iloc[-1] * 16)])


class OnDask(unittest.TestCase):
    def test_a_run_survives_a_killed_worker_and_gives_the_same_table(self):
        from dask.distributed import Client, LocalCluster
        import latticegames.dask

        arguments = dict(sweeps=2000, replicates=4, grid={"L": 300, "K": [0.3, 0.6]}, record_every=500)
        expected = lg.run("coordgame-a", **arguments)
        with LocalCluster(n_workers=2, threads_per_worker=1, processes=True, dashboard_address=None) as cluster, \
                Client(cluster) as client:
            victim = sorted(client.run(os.getpid).values())[0]
            killer = threading.Timer(0.5, os.kill, (victim, signal.SIGKILL))
            began = time.monotonic()
            killer.start()
            table = latticegames.dask.run(client, "coordgame-a", **arguments)
            elapsed = time.monotonic() - began
            killer.join()
            self.assertGreater(elapsed, 0.5, "the worker was killed while the run went on")
        pandas.testing.assert_frame_equal(table, expected, check_exact=True)

    def test_a_game_from_a_start_file_runs_on_workers_that_cannot_see_the_file(self):
        from unittest import mock
        from dask.distributed import Client, LocalCluster
        import latticegames.dask

        game = lg.presets()[4].game.replace(neighbourhood="moore", name="rps-moore")
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "stripes.npy")
            numpy.save(path, (numpy.arange(24 * 24).reshape(24, 24) // 64 % 3).astype(numpy.uint8))
            description = lg.describe(game, sweeps=20, replicates=3, grid={"L": 24, "K": [0.1, 0.4]},
                                      record_every=5, start="file:" + path)
            expected = lg.run(description)
            read = latticegames.dask._start_file
            def read_then_remove(text):
                data = read(text)
                os.remove(path)
                return data
            with LocalCluster(n_workers=2, threads_per_worker=1, processes=True, dashboard_address=None) as cluster, \
                    Client(cluster) as client:
                with mock.patch.object(latticegames.dask, "_start_file", read_then_remove):
                    table = latticegames.dask.run(client, description)
                self.assertFalse(os.path.exists(path))
                pandas.testing.assert_frame_equal(table, expected, check_exact=True)
                self.assertEqual(list(table.loc[0, ["rock", "paper", "scissors"]]), [1 / 3] * 3, "the file's layout")
                # The worker that holds the bytes is killed mid-run: the tasks that
                # still need them find them made again.
                big = os.path.join(folder, "big.npy")
                numpy.save(big, (numpy.arange(200 * 200).reshape(200, 200) // 1000 % 3).astype(numpy.uint8))
                long_run = lg.describe(game, sweeps=1500, replicates=6, grid={"L": 200}, record_every=500,
                                       start="file:" + big)
                killed = []
                def kill_the_holder():
                    pids = client.run(os.getpid)
                    for key, holders in client.who_has().items():
                        if str(key).startswith("latticegames-start-") and holders:
                            os.kill(pids[holders[0]], signal.SIGKILL)
                            killed.append(key)
                killer = threading.Timer(0.5, kill_the_holder)
                killer.start()
                table = latticegames.dask.run(client, long_run)
                killer.join()
                self.assertEqual(len(killed), 1, "the bytes' holder was killed while the run went on")
                pandas.testing.assert_frame_equal(table, lg.run(long_run), check_exact=True)
                # A file changed since it was described is refused before any task runs.
                numpy.save(path, numpy.zeros((24, 24), dtype=numpy.uint8))
                with self.assertRaisesRegex(ValueError, "start: file:.*stripes.npy: the file changed since"):
                    latticegames.dask.run(client, description)
        # On a worker, bytes that are not the file described are refused by its digest.
        with self.assertRaisesRegex(ValueError, "SHA-256"):
            latticegames.dask._task_rows(description.to_json(), 0, b"\x93NUMPY not the file")


if __name__ == "__main__":
    unittest.main()
