#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Sweeps driven from Python against lattice-run: the same program and sweeps,
alternating, the best of each. Run: bench/python_rate.py [PROGRAM] [SWEEPS]
(from the build: PYTHONPATH=build/python)."""

import os
import subprocess
import sys
import time

import latticegames as lg

program = sys.argv[1] if len(sys.argv) > 1 else "coordgame-a"
sweeps = int(sys.argv[2]) if len(sys.argv) > 2 else 300
runner = os.environ.get("LATTICE_RUN", "build/lattice-run")
best = {"python": float("inf"), "lattice-run": float("inf")}
for _ in range(3):
    simulation = lg.Simulation(program)
    simulation.start()
    began = time.perf_counter()
    simulation.sweep(sweeps)
    best["python"] = min(best["python"], time.perf_counter() - began)
    line = subprocess.run([runner, program, "--sweeps", str(sweeps), "--jobs", "1"], capture_output=True,
                          text=True, check=True).stdout.splitlines()[-1]
    best["lattice-run"] = min(best["lattice-run"], float(line.split("seconds=")[1].split()[0]))
print(f"{program}, {sweeps} sweeps: Simulation.sweep {best['python']:.3f} s, "
      f"lattice-run {best['lattice-run']:.3f} s, ratio {best['python'] / best['lattice-run']:.3f}")
