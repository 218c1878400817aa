#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Kills checkpointed lattice-run runs at random moments and resumes them.

Usage: checkpoint_kills.py LATTICE_RUN [SEED]

For each run of the table below: the run without a checkpoint, then the
same run with one, killed (SIGKILL mostly, SIGTERM now and then) after a
random delay, resumed with --resume alone, killed again, ... a fixed number
of times, then left to end. Its outputs must be the uninterrupted run's,
byte for byte, and its sidecars too but for the fields of time and of the
command line. A run killed before its first checkpoint is begun again, as
a job array would; one that ends before its kill is run again from nothing,
so that every kill hits a run. The delays come from SEED (printed, and given again to
re-run a failure).
"""

import json
import os
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import time

KILLS = 8
PREEMPTED = 75

# (name, program (a name, or the words that give a game), options, outputs,
# checkpoint interval)
ALL_OUTPUTS = ["--table", "t.csv", "--summary", "s.csv", "--census", "c.csv", "--dump", "d.npy",
               "--png", "v.png", "--lattice-png", "l.png", "--plot", "p.png"]
RUNS = [
    ("one job, every output, a schedule", "coordgame-a",
     ["--set", "L=64", "--sweeps", "300", "--starts", "2", "--replicates", "3", "--jobs", "1",
      "--change", "1:120:K=0.5"], ALL_OUTPUTS, "37"),
    ("three jobs on a grid, uneven tasks", "coordgame-c",
     ["--set", "L=48", "--set", "K=0.2,0.6,1.5", "--sweeps", "250", "--replicates", "3", "--jobs", "3",
      "--record-every", "3"],
     ["--table", "t.csv", "--summary", "s.csv", "--census", "c.csv", "--plot", "p.png"], "0.05s"),
    ("lattice threads and until", "coordgame-a",
     ["--set", "L=64", "--sweeps", "300", "--replicates", "3", "--jobs", "2", "--lattice-threads", "2",
      "--until", "uniform"],
     ["--table", "t.csv", "--summary", "s.csv", "--dump", "d.bin"], "97"),
    ("edits and a branch", "coordgame-a",
     ["--set", "L=48", "--sweeps", "200", "--starts", "2", "--replicates", "3", "--jobs", "2",
      "--edit", "1:1:disc:24,24,8:1", "--branch", "1:61", "--edit", "1:101:rect:0,0,9,47:0",
      "--edit", "2:201:sites:1,1,2,2:1"], ALL_OUTPUTS, "29"),
    ("a shard of a grid", "coordgame-c",
     ["--set", "L=48", "--set", "K=0.3,0.9", "--sweeps", "300", "--replicates", "3", "--jobs", "2",
      "--task", "2/3"], ["--table", "t.csv"], "41"),
    ("a preset: synchronous, from its own start", "spatial-prisoners-dilemma",
     ["--set", "L=63", "--sweeps", "300", "--replicates", "2", "--jobs", "2"],
     ["--table", "t.csv", "--summary", "s.csv", "--dump", "d.bin", "--png", "v.png"], "23"),
    ("a game by its line: mutation, lattice threads, a change",
     ["--game", "strategies=rock/paper/scissors,payoffs=0/-1/1:1/0/-1:-1/1/0,rule=fermi,K=0.2,"
                "neighbourhood=triangular,mutation=0.001"],
     ["--set", "L=64", "--sweeps", "250", "--replicates", "3", "--jobs", "2", "--lattice-threads", "2",
      "--change", "1:100:K=0.5"], ALL_OUTPUTS, "31"),
]

# What a sidecar may say differently after a resume.
TIME_AND_COMMAND = {"start_time", "elapsed_seconds", "cores", "command_line", "resumed_with"}


def outputs_of(words):
    return [words[k + 1] for k in range(0, len(words), 2)]


def program_words(program):
    return program if isinstance(program, list) else [program]


def run_reference(lattice_run, folder, program, options, outputs):
    os.makedirs(folder)
    done = subprocess.run([lattice_run] + program_words(program) + options + outputs, cwd=folder,
                          stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    if done.returncode != 0:
        raise SystemExit(f"the reference run failed: {done.stderr}")


def checkpointed(lattice_run, program, options, outputs, every):
    return [lattice_run] + program_words(program) + options + outputs + ["--checkpoint", "ck", "--checkpoint-every", every]


def run_killed(lattice_run, folder, command, rng, span):
    """The run with a checkpoint, killed KILLS times (or fewer, when it ends
    first): the kills that hit it, its resumes, and whether it ended resumed."""
    os.makedirs(folder)
    resume = [lattice_run, "--resume", "ck"]
    kills = resumes = attempts = 0
    while True:
        resumed = os.path.exists(os.path.join(folder, "ck"))
        resumes += resumed
        process = subprocess.Popen(resume if resumed else command, cwd=folder, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.PIPE)
        if attempts < KILLS:
            attempts += 1
            delay = rng.uniform(0, span)
            terminate = rng.random() < 0.2
            try:
                process.wait(timeout=delay)
            except subprocess.TimeoutExpired:
                process.send_signal(signal.SIGTERM if terminate else signal.SIGKILL)
                kills += 1
        _, error = process.communicate()
        code = process.returncode
        if code == 0 and attempts >= KILLS:
            return kills, resumes, resumed
        if code == 0:
            # Ended before its kill: the next attempt runs it again.
            shutil.rmtree(folder)
            os.makedirs(folder)
            continue
        if code in (-signal.SIGKILL, -signal.SIGTERM, PREEMPTED):
            if code == PREEMPTED and not os.path.exists(os.path.join(folder, "ck")):
                raise AssertionError("stopped by SIGTERM with status 75 but left no checkpoint")
            continue
        raise AssertionError(f"{'--resume' if resumed else ' '.join(command)} ended with {code}: "
                             f"{error.decode(errors='replace')}")


def interval_problems(report, options, every):
    """Whether a run never killed wrote its checkpoints at the interval
    asked in sweeps: the one before the first sweep, then one per interval
    (a task ending may hold one back a little, never bring one forward)."""
    if every.endswith("s"):
        return []
    fields = dict(f.split("=", 1) for f in report.strip().splitlines()[-1].split() if "=" in f)
    value = lambda name, default: int(options[options.index(name) + 1]) if name in options else default
    points = 1
    for k, word in enumerate(options):
        if word == "--set" and "," in options[k + 1]:
            points *= len(options[k + 1].split(","))
    tasks = points * value("--replicates", 1)
    if "--task" in options:
        index, count = map(int, options[options.index("--task") + 1].split("/"))
        tasks = len(range(index - 1, tasks, count))
    sweeps = tasks * value("--starts", 1) * value("--sweeps", 100)
    most = 1 + sweeps // int(every)
    written = int(fields.get("checkpoints", "-1"))
    if not 1 <= written <= most:
        return [f"{written} checkpoints for {sweeps} sweeps at most, one every {every}: at most {most}"]
    return []


def compare(reference, resumed, outputs, was_resumed):
    problems = []
    for name in outputs:
        with open(os.path.join(reference, name), "rb") as a, open(os.path.join(resumed, name), "rb") as b:
            if a.read() != b.read():
                problems.append(f"{name} differs from the uninterrupted run's")
        with open(os.path.join(reference, name + ".json")) as a, open(os.path.join(resumed, name + ".json")) as b:
            left, right = json.load(a), json.load(b)
        if was_resumed and "resumed_with" not in right:
            problems.append(f"{name}.json does not say that the run was resumed")
        for field in sorted(set(left) | set(right)):
            if field not in TIME_AND_COMMAND and left.get(field) != right.get(field):
                problems.append(f"{name}.json: {field} differs")
    left_over = sorted(f for f in os.listdir(resumed) if f.startswith("ck"))
    if left_over:
        problems.append(f"the checkpoint is still there after the run: {left_over}")
    return problems


def main():
    lattice_run = os.path.abspath(sys.argv[1])
    seed = int(sys.argv[2]) if len(sys.argv) > 2 else int(os.environ.get("CHECKPOINT_KILL_SEED", "20261221"))
    print(f"seed {seed} (re-run: {sys.argv[0]} {sys.argv[1]} {seed})")
    rng = random.Random(seed)
    scratch = tempfile.mkdtemp(prefix="checkpoint-kills-")
    failures = 0
    try:
        for number, (name, program, options, outputs, every) in enumerate(RUNS):
            reference = os.path.join(scratch, f"{number}-reference")
            run_reference(lattice_run, reference, program, options, outputs)
            # Kills from the first moment to the end of the checkpointed
            # run, as long as it takes uninterrupted here.
            command = checkpointed(lattice_run, program, options, outputs, every)
            timed = os.path.join(scratch, f"{number}-timed")
            os.makedirs(timed)
            began = time.monotonic()
            report = subprocess.run(command, cwd=timed, stdout=subprocess.PIPE, text=True, check=True).stdout
            span = time.monotonic() - began
            problems = interval_problems(report, options, every)
            resumed = os.path.join(scratch, f"{number}-resumed")
            kills, resumes, ended_resumed = run_killed(lattice_run, resumed, command, rng, span)
            problems += compare(reference, resumed, outputs_of(outputs), ended_resumed)
            print(f"{'FAIL' if problems else 'ok'}: {name}: {kills} kills, {resumes} resumes")
            for problem in problems:
                print(f"  {problem}")
            failures += bool(problems)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    if failures:
        print(f"{failures} of {len(RUNS)} runs differ; seed {seed}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
