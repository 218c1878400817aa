# SPDX-License-Identifier: MIT
"""A Simulation saved, pickled or sent to another process carries on exactly."""

import os
import pickle
import subprocess
import sys
import tempfile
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
