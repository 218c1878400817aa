# SPDX-License-Identifier: MIT
"""A Simulation saved, pickled or sent to another process carries on exactly."""

import hashlib
import json
import os
import pickle
import signal
import subprocess
import sys
import tempfile
import time
import unittest

import numpy

import latticegames as lg


def begun(program, sweeps, **settings):
    sim = lg.Simulation(program, **settings)
    sim.start()
    sim.sweep(sweeps)
    return sim


def read(path):
    with open(path, "rb") as f:
        return f.read()


def assert_same_run(test, a, b):
    numpy.testing.assert_array_equal(a.lattice, b.lattice)
    numpy.testing.assert_array_equal(a.view(), b.view())
    test.assertEqual(a.draws, b.draws)
    test.assertEqual((a.starts_done, a.sweeps_done), (b.starts_done, b.sweeps_done))
    test.assertEqual(a.values, b.values)
    test.assertEqual(a.program, b.program)


# A game of each neighbourhood, given in each way a Simulation takes one: a preset by
# name with mutation switched on at its setup (von Neumann), a preset that updates
# synchronously from its own start (Moore), a dict with mutation in its own fields and
# lattice threads (triangular), and a Game of three strategies, synchronous with
# mutation, from a disc (honeycomb, an even side).
GAMES = [
    ("snowdrift", {"L": 20, "mu": 0.01}),
    ("spatial-prisoners-dilemma", {"L": 21}),
    ({"name": "rps-db", "strategies": ["rock", "paper", "scissors"],
      "payoffs": [[0.0, -1, 1], [1, 0, -1], [-1, 1, 0]], "rule": "death-birth", "w": 0.5,
      "neighbourhood": "triangular", "mutation": 0.005}, {"L": 18, "lattice_threads": 2}),
    (lg.Game(strategies=["A", "B", "C"], payoffs=[[1, 0, 0.2], [0.3, 1, 0], [0, 0.4, 1]], rule="logit", K=0.3,
             neighbourhood="honeycomb", updating="synchronous", mutation=0.02), {"L": 16, "start": "disc:4:B"}),
]


def game_of(program):
    return lg.describe(program).game


def live_parameter(program):
    return next(p.name for p in lg.parameters(program) if p.role == "live")


def header_and_body(data):
    """A state's header as a dict, and its ring and lattice."""
    newline = data.index(b"\n")
    return json.loads(data[:newline]), data[newline + 1:-32]


def state_of(header, body):
    """The bytes of a state with this header and body, its digest made anew."""
    data = json.dumps(header, separators=(",", ":")).encode() + b"\n" + body
    return data + hashlib.sha256(data).digest()


class Games(unittest.TestCase):
    def test_a_game_saved_and_loaded_mid_run_carries_on_as_the_uninterrupted_run(self):
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "game.state")
            for program, settings in GAMES:
                game = game_of(program)
                with self.subTest(game=game.name or game.line):
                    sim = begun(program, 3, seed=777, **settings)
                    live = live_parameter(program)
                    sim.set(**{live: sim.values[live] + 0.05})
                    sim.sweep(2)
                    sim.save(path)
                    saved = sim.lattice.copy()
                    loaded = lg.Simulation.load(path)
                    self.assertEqual(loaded.game, game)
                    self.assertEqual(loaded.to_bytes(), read(path))
                    assert_same_run(self, sim, loaded)
                    # The values in force go on, and a change after the load is the same change.
                    sim.sweep(4)
                    loaded.sweep(4)
                    assert_same_run(self, sim, loaded)
                    self.assertFalse((sim.lattice == saved).all(), "the lattice goes on changing")
                    sim.set(**{live: sim.values[live] - 0.1})
                    loaded.set(**{live: loaded.values[live] - 0.1})
                    sim.sweep(3)
                    loaded.sweep(3)
                    assert_same_run(self, sim, loaded)
                    # The next Start is laid out by the same seed and start rule.
                    sim.start()
                    loaded.start()
                    assert_same_run(self, sim, loaded)
                    sim.sweep(2)
                    loaded.sweep(2)
                    assert_same_run(self, sim, loaded)
                    self.assertEqual(sim.to_bytes(), loaded.to_bytes())

    def test_a_game_state_is_the_same_whether_saved_at_once_or_after_a_load(self):
        # A load in between changes nothing a later save records.
        for program, settings in GAMES:
            with self.subTest(program=str(program)[:30]):
                whole = begun(program, 6, seed=31, **settings)
                half = begun(program, 2, seed=31, **settings)
                resumed = lg.Simulation.from_bytes(half.to_bytes())
                resumed.sweep(4)
                self.assertEqual(resumed.to_bytes(), whole.to_bytes())
                unstarted = lg.Simulation.from_bytes(lg.Simulation(program, seed=31, **settings).to_bytes())
                self.assertEqual(unstarted.game, game_of(program))
                unstarted.start()
                unstarted.sweep(6)
                self.assertEqual(unstarted.to_bytes(), whole.to_bytes())

    def test_a_game_goes_to_dask_workers_and_comes_back_exactly(self):
        from dask.distributed import Client, LocalCluster

        def go_on(sim, sweeps):
            sim.sweep(sweeps)
            return sim

        sims = [begun(program, 3, seed=5, **settings) for program, settings in GAMES]
        with LocalCluster(n_workers=2, threads_per_worker=1, processes=True, dashboard_address=None) as cluster, \
                Client(cluster) as client:
            back = client.gather([client.submit(go_on, sim, 7, pure=False) for sim in sims])
        for sim, returned in zip(sims, back):
            with self.subTest(game=sim.program):
                self.assertEqual(returned.game, sim.game)
                self.assertEqual(returned.sweeps_done, 10)
                sim.sweep(7)
                assert_same_run(self, sim, returned)
                self.assertEqual(returned.to_bytes(), sim.to_bytes())

    def test_damaged_or_foreign_game_states_are_refused_by_what_is_wrong(self):
        rps = begun(GAMES[2][0], 2, L=18)
        header, body = header_and_body(rps.to_bytes())
        lattice_at = len(body) - 18 * 18

        def changed(**fields):
            return state_of(dict(header, **fields), body)

        def game_with(**fields):
            return changed(game=dict(header["game"], **fields))

        other = dict(header["values"])
        other.pop("w")
        site = bytearray(body)
        site[lattice_at + 5 * 18 + 7] = 3
        cases = [
            (game_with(payoffs=[[0, -1, 1], [1, 0, -1], [-1, 1]]),
             "the state's game.payoffs[2]: a row has one entry per strategy (3), not 2"),
            (game_with(neighbourhood="hexagonal"), "the state's game.neighbourhood: unknown neighbourhood 'hexagonal'"),
            (changed(game=dict({k: v for k, v in header["game"].items() if k != "w"}, rule="fermi", K=0.1)),
             "the state's values are not rps-db's (w where K was due)"),
            (changed(values=other), "a state's values must be an object with one value for each of rps-db's"),
            (changed(program="coordgame-a"), "a state names a program or holds a game, not both"),
            (state_of(header, bytes(site)), "site (5, 7) holds code 3; rps-db has codes 0 to 2"),
            (state_of(dict(header, game=dict(header["game"], neighbourhood="honeycomb"), L=17), body[:-35]),
             "the state's L: the honeycomb lattice needs an even side"),
            (rps.to_bytes()[:-1] + b"x", "damaged: its SHA-256 does not match its content"),
        ]
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "bad.state")
            for data, message in cases:
                with self.subTest(message=message):
                    with open(path, "wb") as f:
                        f.write(data)
                    with self.assertRaises(ValueError) as refused:
                        lg.Simulation.load(path)
                    self.assertIn(path + ": " + message, str(refused.exception))
                    # Unpickled, as a worker would: the same refusal.
                    with self.assertRaises(ValueError) as refused:
                        lg.Simulation.__new__(lg.Simulation).__setstate__((data, 1))
                    self.assertIn(message, str(refused.exception))


class WithLatticeRun(unittest.TestCase):
    def test_a_game_state_is_the_one_a_lattice_run_checkpoint_resumes_from(self):
        # lattice-run keeps a task under way in its checkpoint as this very state; a run
        # stopped by SIGTERM (a scheduler's preemption) after any number of sweeps holds the
        # bytes that Python writes for the same game after as many, and resumes to the
        # lattice that Python's loaded state reaches.
        game = GAMES[3][0]
        sweeps = 20000
        words = ["--game", game.line, "--set", "L=16", "--sweeps", str(sweeps), "--jobs", "1", "--set", "start=disc:4:B"]
        with tempfile.TemporaryDirectory() as folder:
            checkpoint = os.path.join(folder, "run.ckpt")
            for attempt in range(5):
                run = subprocess.Popen([os.environ["LATTICE_RUN"], *words, "--dump", "d.bin", "--checkpoint",
                                        "run.ckpt", "--checkpoint-every", str(10 * sweeps)],
                                       cwd=folder, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
                while run.poll() is None and not os.path.exists(checkpoint):
                    time.sleep(0.001)
                run.send_signal(signal.SIGTERM)
                _, errors = run.communicate()
                if run.returncode == 75:
                    break
                self.assertEqual(run.returncode, 0, errors)  # it ended first: again, with a fresh folder
                os.remove(os.path.join(folder, "d.bin"))
            self.assertEqual(run.returncode, 75, "every run ended before SIGTERM stopped it")
            data = read(checkpoint)
            at = data.index(b'{"format":"lattice-games/state"')
            state = data[at:at + int.from_bytes(data[at - 8:at], "little")]
            held = lg.Simulation.from_bytes(state)
            self.assertEqual((held.game, held.starts_done), (game, 1))
            own = begun(game, held.sweeps_done, L=16, start="disc:4:B")
            self.assertEqual(own.to_bytes(), state)
            subprocess.run([os.environ["LATTICE_RUN"], "--resume", "run.ckpt"], cwd=folder, check=True,
                           stdout=subprocess.DEVNULL)
            held.sweep(sweeps - held.sweeps_done)
            numpy.testing.assert_array_equal(held.lattice.reshape(-1).astype(numpy.uint8),
                                             numpy.frombuffer(read(os.path.join(folder, "d.bin")), numpy.uint8))


def stopped_run(test, folder, words, settle=0.0):
    """A checkpoint of the lattice-run run of words, stopped by SIGTERM partway as a
    scheduler stops it, settle seconds after its first checkpoint: its path."""
    checkpoint = os.path.join(folder, "run.ckpt")
    for attempt in range(5):
        run = subprocess.Popen([os.environ["LATTICE_RUN"], *words, "--dump", "d.bin", "--checkpoint", "run.ckpt",
                                "--checkpoint-every", "1000000000"],
                               cwd=folder, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        while run.poll() is None and not os.path.exists(checkpoint):
            time.sleep(0.001)
        time.sleep(settle)
        run.send_signal(signal.SIGTERM)
        _, errors = run.communicate()
        if run.returncode == 75:
            return checkpoint
        test.assertEqual(run.returncode, 0, errors)  # it ended first: again
        os.remove(os.path.join(folder, "d.bin"))
    test.fail("every run ended before SIGTERM stopped it")


def report_of(report, point=1, replicate=1):
    """The fields of a task in lattice-run's report (draws=, counts=, ...): its own line
    where a run of several tasks writes one, else the report's last line."""
    lines = [dict(word.split("=", 1) for word in line.split() if "=" in word) for line in report.splitlines()]
    for fields in lines:
        if "program" not in fields and fields.get("point", "1") == str(point) and \
                fields.get("replicate") == str(replicate):
            return fields
    return lines[-1]


def report_draws(report):
    return int(report_of(report)["draws"])


# Runs stopped partway, each with the tasks its checkpoint holds: a grid whose small
# point has ended while its large one sweeps on (the one under way opens alone; the
# pause lets the small one end), two replicates under way at once (a task must be
# named), and a game.
CHECKPOINTS = [
    (["coordgame-a", "--set", "L=64,8", "--sweeps", "30000", "--jobs", "2"], 30000, 0.2,
     [(1, 1)], [(2, 1)]),
    (["coordgame-c", "--set", "L=40", "--set", "K=1.5", "--sweeps", "30000", "--replicates", "2", "--jobs", "2"],
     30000, 0.0, [(1, 1), (1, 2)], []),
    (["--game", GAMES[3][0].line, "--set", "L=16", "--set", "start=disc:4:B", "--sweeps", "20000", "--jobs", "1"],
     20000, 0.0, [(1, 1)], []),
]


class CheckpointsAndStates(unittest.TestCase):
    def test_a_lattice_run_checkpoint_opens_as_its_tasks_and_carries_on_as_its_resume_does(self):
        for words, sweeps, settle, under_way, ended in CHECKPOINTS:
            with self.subTest(run=" ".join(words[:4])), tempfile.TemporaryDirectory() as folder:
                checkpoint = stopped_run(self, folder, words, settle)
                if len(under_way) > 1:
                    with self.assertRaises(ValueError) as refused:
                        lg.Simulation.load(checkpoint)
                    for point, replicate in under_way:
                        self.assertIn(f"point {point}, replicate {replicate}", str(refused.exception))
                    self.assertIn(checkpoint + ": a lattice-run checkpoint of 2 tasks begun, 2 under way",
                                  str(refused.exception))
                    self.assertIn("give task=(point, replicate)", str(refused.exception))
                else:
                    alone = lg.Simulation.load(checkpoint)
                    self.assertEqual(alone.to_bytes(), lg.Simulation.load(checkpoint, task=under_way[0]).to_bytes())
                for task in ended:
                    with self.assertRaises(ValueError) as refused:
                        lg.Simulation.load(checkpoint, task=task)
                    self.assertIn(f"point {task[0]}, replicate {task[1]} (L=8) has ended: it is no state to carry on",
                                  str(refused.exception))
                with self.assertRaises(ValueError) as refused:
                    lg.Simulation.load(checkpoint, task=(9, 1))
                self.assertIn("point 9, replicate 1 is not under way in a lattice-run checkpoint", str(refused.exception))
                sims = {task: lg.Simulation.load(checkpoint, task=task) for task in under_way}
                self.assertEqual(len({sim.to_bytes() for sim in sims.values()}), len(sims), "one state a task")
                for sim in sims.values():
                    self.assertLess(sim.sweeps_done, sweeps)
                    sim.sweep(sweeps - sim.sweeps_done)
                report = subprocess.run([os.environ["LATTICE_RUN"], "--resume", checkpoint], cwd=folder,
                                        check=True, capture_output=True, text=True).stdout
                # The dump is the first task's lattice.
                numpy.testing.assert_array_equal(sims[(1, 1)].lattice.reshape(-1).astype(numpy.uint8),
                                                 numpy.frombuffer(read(os.path.join(folder, "d.bin")), numpy.uint8))
                for task, sim in sims.items():
                    fields = report_of(report, *task)
                    self.assertEqual((sim.draws, ",".join(map(str, sim.counts()))),
                                     (int(fields["draws"]), fields["counts"]), task)

    def test_a_python_state_carried_on_by_lattice_run_is_python_s_own_sweeps(self):
        # A program with a live value changed since its Start, a game, and a state
        # saved before its first Start (carried on from its seed's layout).
        cases = [("coordgame-a", {"L": 30, "K": 0.35}, 4, 25),
                 (GAMES[3][0], {"L": 16, "start": "disc:4:B"}, 3, 20),
                 ("potts-cyclic", {"L": 24}, None, 12)]
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "sim.state")
            for program, settings, before, more in cases:
                with self.subTest(program=str(program)[:30]):
                    sim = lg.Simulation(program, seed=606, **settings)
                    if before is not None:
                        sim.start()
                        sim.sweep(before)
                        live = live_parameter(program)
                        sim.set(**{live: sim.values[live] + 0.05})
                        sim.sweep(1)
                    sim.save(path)
                    report = subprocess.run([os.environ["LATTICE_RUN"], "--from-state", "sim.state", "--sweeps",
                                             str(more), "--dump", "d.bin", "--census", "c.csv", "--jobs", "1"],
                                            cwd=folder, check=True, capture_output=True, text=True).stdout
                    if before is None:
                        sim.start()
                    rows = [f"{sim.starts_done},{sim.sweeps_done}," + ",".join(map(str, sim.counts()))]
                    for _ in range(more):
                        sim.sweep(1)
                        rows.append(f"{sim.starts_done},{sim.sweeps_done}," + ",".join(map(str, sim.counts())))
                    census = read(os.path.join(folder, "c.csv")).decode().splitlines()[1:]
                    # A state carried on has no row before its own sweep: it was recorded where it was made.
                    self.assertEqual(census, rows if before is None else rows[1:])
                    numpy.testing.assert_array_equal(sim.lattice.reshape(-1).astype(numpy.uint8),
                                                     numpy.frombuffer(read(os.path.join(folder, "d.bin")), numpy.uint8))
                    self.assertEqual(sim.draws, report_draws(report))
                    with open(os.path.join(folder, "c.csv.json")) as f:
                        self.assertEqual(json.load(f)["from_state_sha256"], hashlib.sha256(read(path)).hexdigest())

    def test_lattice_run_refuses_what_is_no_state_to_carry_on_and_writes_nothing(self):
        with tempfile.TemporaryDirectory() as folder:
            state = begun("coordgame-a", 3, L=20).to_bytes()
            damaged = bytearray(state)
            damaged[-100] ^= 1
            files = {"good.state": state, "damaged.state": bytes(damaged), "text.state": b"hello\n"}
            for name, data in files.items():
                with open(os.path.join(folder, name), "wb") as f:
                    f.write(data)
            checkpoint = stopped_run(self, folder, ["coordgame-a", "--set", "L=24", "--sweeps", "60000", "--jobs", "1"])
            cases = [
                (["damaged.state"], "--from-state damaged.state: damaged: its SHA-256 does not match its content"),
                (["text.state"], "--from-state text.state: not a lattice-games state"),
                (["run.ckpt"], "a lattice-games/checkpoint file, not a lattice-games state (a run's checkpoint goes "
                               "on with lattice-run --resume run.ckpt)"),
                (["missing.state"], "--from-state missing.state: cannot read it"),
                (["good.state", "--set", "K=0.1"], "--set does not apply to it"),
                (["good.state", "--seed", "5"], "--seed does not apply to it"),
                (["good.state", "coordgame-c"], "give no PROGRAM, --game or --run"),
                (["good.state", "--plot", "out.png"], "--plot: a state carried on has no census of the sweeps before it"),
            ]
            for words, message in cases:
                with self.subTest(message=message):
                    done = subprocess.run([os.environ["LATTICE_RUN"], "--from-state", *words, "--dump", "out.bin",
                                           "--table", "out.csv"], cwd=folder, capture_output=True, text=True)
                    self.assertNotEqual(done.returncode, 0)
                    self.assertIn(message, done.stderr)
                    self.assertEqual(done.stdout, "")
                    self.assertFalse(os.path.exists(os.path.join(folder, "out.bin")))
                    self.assertFalse(os.path.exists(os.path.join(folder, "out.csv")))
            # A damaged checkpoint opens nowhere.
            damaged = bytearray(read(checkpoint))
            damaged[-100] ^= 1
            with open(os.path.join(folder, "damaged.ckpt"), "wb") as f:
                f.write(damaged)
            with self.assertRaises(ValueError) as refused:
                lg.Simulation.load(os.path.join(folder, "damaged.ckpt"))
            self.assertIn("damaged.ckpt: a lattice-run checkpoint, damaged: its SHA-256 does not match its content",
                          str(refused.exception))
            # And Python names a task only of a checkpoint.
            with self.assertRaises(ValueError) as refused:
                lg.Simulation.load(os.path.join(folder, "good.state"), task=(1, 1))
            self.assertIn("a task is picked only from a run's checkpoint", str(refused.exception))
            self.assertTrue(os.path.exists(checkpoint))


class Pickled(unittest.TestCase):
    def test_a_pickled_simulation_mid_run_carries_on_exactly(self):
        cases = [("coordgame-a", {"start": "random:0.3", "K": 0.35}, 3),
                 ("potts-cyclic", {"L": 40, "lattice_threads": 3}, 2),
                 ("paircoord4", {"L": 30}, 4),
                 ("hawkdove-improve", {"L": 27, "lattice_threads": 2}, 3)]
        for program, settings, sweeps in cases:
            with self.subTest(program=program):
                sim = begun(program, sweeps, seed=4242, **settings)
                live = next(name for name, _, _, role in lg.parameters(program) if role == "live")
                sim.set(**{live: sim.values[live] * 1.1})
                sim.sweep(1)
                copy = pickle.loads(pickle.dumps(sim))
                assert_same_run(self, sim, copy)
                sim.sweep(3)
                copy.sweep(3)
                assert_same_run(self, sim, copy)
                # The seed and the start rule are the next Start's too.
                sim.start()
                copy.start()
                sim.sweep(1)
                copy.sweep(1)
                assert_same_run(self, sim, copy)

    def test_an_unpickled_simulation_in_a_fresh_interpreter_carries_on_exactly(self):
        sim = begun("coordgame-c", 2, seed=99, L=48)
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "sim.pickle")
            with open(path, "wb") as f:
                pickle.dump(sim, f)
            child = ("import pickle, sys\nsim = pickle.load(open(sys.argv[1], 'rb'))\nsim.sweep(5)\n"
                     "sys.stdout.write(sim.lattice.tobytes().hex() + ' ' + str(sim.draws))\n")
            done = subprocess.run([sys.executable, "-c", child, path], capture_output=True, text=True, check=True)
        sim.sweep(5)
        self.assertEqual(done.stdout, sim.lattice.tobytes().hex() + " " + str(sim.draws))

    def test_a_simulation_not_yet_started_pickles_as_one(self):
        sim = lg.Simulation("hawkdove-logit", seed=7, L=20, start="all:dove")
        copy = pickle.loads(pickle.dumps(sim))
        self.assertEqual((copy.starts_done, copy.sweeps_done, copy.draws), (0, 0, 0))
        with self.assertRaises(RuntimeError):
            copy.sweep(1)
        sim.start()
        copy.start()
        sim.sweep(2)
        copy.sweep(2)
        assert_same_run(self, sim, copy)


class SavedToAFile(unittest.TestCase):
    def test_save_and_load_carry_on_exactly_and_replace_the_file_whole(self):
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "run.state")
            sim = begun("coordgame-b", 2, L=36)
            sim.save(path)
            self.assertEqual(read(path), sim.to_bytes())
            umask = os.umask(0o22)
            os.umask(umask)
            self.assertEqual(os.stat(path).st_mode & 0o777, 0o666 & ~umask)
            sim.sweep(1)
            sim.save(path)  # over the old one
            self.assertEqual(read(path), sim.to_bytes())
            self.assertEqual(os.listdir(folder), ["run.state"])
            loaded = lg.Simulation.load(path, lattice_threads=2)
            assert_same_run(self, sim, loaded)
            sim.sweep(2)
            loaded.sweep(2)
            assert_same_run(self, sim, loaded)

    def test_bad_files_are_refused_with_their_path_and_nothing_is_left_half_written(self):
        sim = begun("coordgame-a", 1, L=16)
        data = sim.to_bytes()
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "bad.state")
            damaged = bytearray(data)
            damaged[len(damaged) // 2] ^= 1
            for content, message in [(bytes(damaged), "damaged: its SHA-256 does not match its content"),
                                     (data[:-10], f"truncated: {len(data) - 10} bytes of the state's {len(data)}"),
                                     (b"a,b\n1,2\n", "not a lattice-games state")]:
                with open(path, "wb") as f:
                    f.write(content)
                with self.assertRaises(ValueError) as refused:
                    lg.Simulation.load(path)
                self.assertIn(path + ": " + message, str(refused.exception))
            with self.assertRaisesRegex(ValueError, "missing.*cannot be read"):
                lg.Simulation.load(os.path.join(folder, "missing"))
            with self.assertRaisesRegex(ValueError, "cannot be written"):
                sim.save(os.path.join(folder, "no", "such", "folder.state"))
            with self.assertRaisesRegex(ValueError, "not written"):
                sim.save(folder)  # a folder is never replaced
            self.assertEqual(sorted(os.listdir(folder)), ["bad.state"])
        with self.assertRaisesRegex(ValueError, "damaged"):
            lg.Simulation.from_bytes(bytes(damaged))
        with self.assertRaisesRegex(ValueError, "lattice_threads"):
            lg.Simulation.from_bytes(data, lattice_threads=0)


if __name__ == "__main__":
    unittest.main()
