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
