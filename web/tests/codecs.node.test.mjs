// SPDX-License-Identifier: MIT
// The lab's link and command codecs under Node, without a browser: a
// description spelled as a link reads back as itself, a link is read as
// strictly as a file, and the command, run by a shell, replays in
// lattice-run (LATTICE_RUN, when set) to the lattice of `--run` on the same
// description.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { describe as describeRun } from '../lab/description.js';
import { commandOf, shellWord } from '../lab/command.js';
import { descriptionFromLink, linkOf } from '../lab/link.js';

// Three programs as the engine's catalogue lists them, cut to what the codecs read.
const observables = (order) => ['densities', 'interface', 'payoff', order].map((name) => ({ name }));
const catalog = [
  { name: 'coordgame-a', strategies: ['D', 'C'], observables: observables('order'),
    parameters: [{ name: 'K', value: 0.2, live: true }, { name: 'S', value: 0.1, live: true }] },
  { name: 'potts-cyclic', strategies: ['0 (beats 1)', '1 (beats 2)', '2 (beats 0)'], observables: observables('order'),
    parameters: [{ name: 'K', value: 0.25, live: true }, { name: 'cyclic', value: 0.5, live: true }] },
  { name: 'hawkdove-logit', strategies: ['hawk', 'dove'], observables: observables('checkerboard'),
    parameters: [{ name: 'K', value: 0.2, live: true }] },
];
const base = 'file:///lab/lattice-lab.html';

const runs = [
  describeRun(catalog[0], { K: 0.2, S: 0.1 }, { L: 40, seed: 2593 }, { sweeps: 12 }),
  { ...describeRun(catalog[1], { K: 0.3, cyclic: 0.75 }, { L: 24, seed: 77, start: 'random:0.25' }, { sweeps: 9 }),
    schedule: [{ start: 1, sweep: 4, name: 'cyclic', value: 0.6 }, { start: 1, sweep: 7, name: 'K', value: 1.25 }] },
  describeRun(catalog[0], { K: 1e-7, S: -0.5 }, { L: 16, seed: 2147483646, start: 'all:C' }, { sweeps: 3 }),
  // Edits and the branch among the changes, in the schedule's order; an
  // edit at N + 1 is made after the last sweep.
  { ...describeRun(catalog[1], { K: 0.3, cyclic: 0.75 }, { L: 20, seed: 9 }, { sweeps: 10 }),
    schedule: [{ start: 1, sweep: 1, edit: { shape: 'disc', centre: [10, 10], radius: 4.5, strategy: '2' } },
               { start: 1, sweep: 3, name: 'K', value: 0.5 },
               { start: 1, sweep: 3, edit: { shape: 'sites', sites: [[0, 19], [19, 0], [5, 5]], strategy: '1' } },
               { start: 1, sweep: 5, branch: true },
               { start: 1, sweep: 5, edit: { shape: 'rect', from: [2, 3], to: [12, 7], strategy: '0' } },
               { start: 1, sweep: 11, edit: { shape: 'disc', centre: [0, 0], radius: 3, strategy: '1' } }] },
  // An imported run may name a strategy in full, blanks and brackets and all.
  { ...describeRun(catalog[1], { K: 0.3, cyclic: 0.75 }, { L: 20, seed: 9 }, { sweeps: 4 }),
    schedule: [{ start: 1, sweep: 2, edit: { shape: 'disc', centre: [5, 5], radius: 3, strategy: '2 (beats 0)' } }] },
];

test('a word the shell would read otherwise is quoted, and only such a word', () => {
  const cases = [
    ['coordgame-a', 'coordgame-a'],
    ['start=file:runs/a.dump', 'start=file:runs/a.dump'],
    ['1:3:disc:10,10,4.5:2 (beats 0)', "'1:3:disc:10,10,4.5:2 (beats 0)'"],
    ['$(touch x)', "'$(touch x)'"],
    ["it's", "'it'\\''s'"],
    ['a;b', "'a;b'"],
    ['', "''"],
  ];
  for (const [word, quoted] of cases) {
    assert.equal(shellWord(word), quoted, word);
    assert.equal(execFileSync('/bin/sh', ['-c', `printf %s ${quoted}`]).toString(), word, quoted);
  }
});

test('a description spelled as a link reads back as itself', () => {
  for (const d of runs) {
    const link = linkOf(d, base);
    assert.ok(link.startsWith(`${base}#program=`), link);
    const read = descriptionFromLink(link.slice(link.indexOf('#')), catalog);
    assert.equal(read.error, undefined, link);
    assert.deepEqual(read.description, { ...d, schedule: d.schedule || [] }, link);
    assert.deepEqual(read.view, {}, link);
  }
});

test('the view\'s settings travel in the link beside the run', () => {
  const views = [
    { palette: 'safe', plot: ['interface'], speed: 0, zoom: 'fit' },
    { palette: 'seed', plot: ['densities', 'payoff', 'interface'], speed: 100, zoom: 2.5 },
    { palette: 'seed', plot: ['checkerboard'], speed: 1, zoom: 0.0625 },
    { palette: 'seed', plot: ['order', 'densities'], speed: 2, zoom: 1 },
  ];
  for (const view of views) {
    const link = linkOf(runs[1], base, view);
    const read = descriptionFromLink(link.slice(link.indexOf('#')), catalog);
    assert.deepEqual(read, { description: runs[1], view }, link);
  }
});

test('the command line replays in lattice-run to the lattice of --run', { skip: !process.env.LATTICE_RUN }, () => {
  const scratch = mkdtempSync(join(tmpdir(), 'lab-codecs-'));
  try {
    for (const [k, d] of runs.entries()) {
      writeFileSync(join(scratch, `run${k}.json`), JSON.stringify(d));
      const run = (...args) => execFileSync(process.env.LATTICE_RUN, args, { cwd: scratch, stdio: ['ignore', 'pipe', 'pipe'] });
      run('--run', `run${k}.json`, '--dump', `file${k}.dump`);
      const command = commandOf(d);
      assert.ok(command.startsWith('lattice-run '), command);
      const path = `${dirname(resolve(process.env.LATTICE_RUN))}:${process.env.PATH}`;
      execFileSync('/bin/sh', ['-c', `${command} --dump command${k}.dump`], { cwd: scratch, env: { ...process.env, PATH: path }, stdio: ['ignore', 'pipe', 'pipe'] });
      assert.ok(readFileSync(join(scratch, `file${k}.dump`)).equals(readFileSync(join(scratch, `command${k}.dump`))), commandOf(d));
    }
  } finally {
    rmSync(scratch, { recursive: true, force: true });
  }
});

const editForms = 'START:SWEEP:disc:I,J,RADIUS:S, START:SWEEP:rect:I0,J0,I1,J1:S or START:SWEEP:sites:I,J,...:S';

test('a link that is not a run is refused with its problem', () => {
  const cases = [
    ['program=nothing', "the link names no game of the lab: 'nothing'"],
    ['program=coordgame-a&T=1', "the link's 'T' is not a setting of coordgame-a"],
    ['program=coordgame-a&K=abc', "the link's K 'abc' is not a number"],
    ['program=coordgame-a&K=', "the link's K '' is not a number"],
    ['program=coordgame-a&change=1:5:K', "the link's change '1:5:K' is not START:SWEEP:NAME=VALUE"],
    // As strictly as a file: each setting once, decimals only, a refused value quoted cut short.
    ['program=coordgame-a&K=0.3&K=0.4', 'the link gives K twice'],
    ['program=coordgame-a&seed=5&L=40&seed=5', 'the link gives seed twice'],
    ['program=coordgame-a&program=potts-cyclic', 'the link gives program twice'],
    ['program=coordgame-a&L=0x40', "the link's L '0x40' is not a number"],
    ['program=coordgame-a&K=Infinity', "the link's K 'Infinity' is not a number"],
    ['program=coordgame-a&K=1e999', "the link's K '1e999' is not a number"],
    ['program=coordgame-a&K=+0.5+', "the link's K ' 0.5 ' is not a number"],
    ['program=coordgame-a&change=1:5:K=0x1', "the link's change '0x1' is not a number"],
    ['program=coordgame-a&edit=1:5:disc:3,4:1', `the link's edit '1:5:disc:3,4:1' is not ${editForms}`],
    ['program=coordgame-a&edit=1:5:rect:1,2,3:1', `the link's edit '1:5:rect:1,2,3:1' is not ${editForms}`],
    ['program=coordgame-a&edit=1:5:sites:1,2,3:1', `the link's edit '1:5:sites:1,2,3:1' is not ${editForms}`],
    ['program=coordgame-a&edit=1:5:disc:1,2,0x3:1', `the link's edit '1:5:disc:1,2,0x3:1' is not ${editForms}`],
    ['program=coordgame-a&edit=1:5:ring:1,2,3:1', `the link's edit '1:5:ring:1,2,3:1' is not ${editForms}`],
    ['program=coordgame-a&edit=1:5:rect:-1,2,3,4:1', `the link's edit '1:5:rect:-1,2,3,4:1' is not ${editForms}`],
    ['program=coordgame-a&branch=1:5&branch=1:6', 'the link gives branch twice'],
    ['program=coordgame-a&branch=1', "the link's branch '1' is not START:SWEEP"],
    [`program=coordgame-a&K=${'7'.repeat(60)}x`, `the link's K '${'7'.repeat(40)}…' is not a number`],
    [`program=coordgame-a&${'Q'.repeat(50)}=1`, `the link's '${'Q'.repeat(40)}…' is not a setting of coordgame-a`],
    [`program=${'z'.repeat(45)}`, `the link names no game of the lab: '${'z'.repeat(40)}…'`],
    ['sweeps=5', "the link names no game of the lab: 'null'"],
    ['program=coordgame-a&palette=neon', "the link's palette 'neon' is not seed or safe"],
    ['program=coordgame-a&palette=safe&palette=safe', 'the link gives palette twice'],
    ['program=coordgame-a&plot=densities,volume', "the link's plot 'densities,volume' is not a list of densities, interface, payoff, order, checkerboard, each once"],
    ['program=coordgame-a&plot=payoff,payoff', "the link's plot 'payoff,payoff' is not a list of densities, interface, payoff, order, checkerboard, each once"],
    ['program=coordgame-a&plot=', "the link's plot '' is not a list of densities, interface, payoff, order, checkerboard, each once"],
    ['program=coordgame-a&speed=3', "the link's speed '3' is not one of 1, 2, 5, 10, 20, 50, 100, 0 sweeps per picture"],
    ['program=coordgame-a&speed=0x5', "the link's speed '0x5' is not one of 1, 2, 5, 10, 20, 50, 100, 0 sweeps per picture"],
    ['program=coordgame-a&zoom=65', "the link's zoom '65' is not fit or a number of pixels per site from 1/16 to 64"],
    ['program=coordgame-a&zoom=0x2', "the link's zoom '0x2' is not fit or a number of pixels per site from 1/16 to 64"],
  ];
  for (const [hash, error] of cases) assert.deepEqual(descriptionFromLink(`#${hash}`, catalog), { error }, hash);
});

test('a link with too many changes is refused at once, before any is read', () => {
  const changes = Array.from({ length: 100001 }, (_, k) => `change=1:${k + 1}:K=0.5`).join('&');
  assert.deepEqual(descriptionFromLink(`#program=coordgame-a&sweeps=200000&${changes}`, catalog),
                   { error: 'the link holds 100001 changes and edits; the lab replays at most 10000' });
  const allowed = Array.from({ length: 10000 }, (_, k) => `change=1:${k + 1}:K=0.5`).join('&');
  assert.equal(descriptionFromLink(`#program=coordgame-a&sweeps=10000&${allowed}`, catalog).description.schedule.length, 10000);
});

// A game given as data, as the engine lists it, cut to what the codecs read.
const rps = {
  name: 'rock-paper-scissors',
  game: { name: 'rock-paper-scissors', strategies: ['rock', 'paper', 'scissors'],
          payoffs: [[0, -1, 1], [1, 0, -1], [-1, 1, 0]], rule: 'fermi', K: 0.1, neighbourhood: 'von-neumann' },
  parameters: [{ name: 'A_rock_paper', value: -1, live: true }, { name: 'K', value: 0.1, live: true }],
};
const rpsLine = 'name=rock-paper-scissors,strategies=rock/paper/scissors,payoffs=0/-1/1:1/0/-1:-1/1/0,rule=fermi,K=0.1,'
  + 'neighbourhood=von-neumann,self_interaction=false,mutation=0,updating=random';

test('a game travels in the link and the command as its one-line spelling, in the program\'s place', () => {
  const d = { ...describeRun(rps, { A_rock_paper: -1.5, K: 0.25 }, { L: 32, seed: 9, start: 'point:paper' }, { sweeps: 7 }),
              schedule: [{ start: 1, sweep: 3, name: 'K', value: 0.5 }] };
  assert.deepEqual(d.game, rps.game);
  assert.equal(d.program, undefined);
  const link = linkOf(d, base, null, rpsLine);
  const read = descriptionFromLink(link.slice(link.indexOf('#')), catalog);
  assert.equal(read.gameLine, rpsLine);
  // The engine turns the line into the game; the rest reads back as it was.
  const { game, ...rest } = d;
  assert.deepEqual({ ...read.description, parameters: [...read.description.parameters].sort((a, b) => a.name.localeCompare(b.name)) },
                   { ...rest, parameters: [...rest.parameters].sort((a, b) => a.name.localeCompare(b.name)) });
  const words = commandOf(d, rpsLine).split(' ');
  assert.deepEqual(words.slice(0, 3), ['lattice-run', '--game', rpsLine]);
  assert.ok(words.includes('A_rock_paper=-1.5') && words.includes('start=point:paper') && words.includes('1:3:K=0.5'), words.join(' '));
});

test('a link holding a game is read as strictly as one naming a program', () => {
  const line = encodeURIComponent(rpsLine);
  const cases = [
    [`game=${line}&program=coordgame-a`, 'the link names a program and a game; it may name one'],
    ['game=', "the link's game is empty"],
    [`game=${line}&game=${line}`, 'the link gives game twice'],
    [`game=${line}&K=0.2&K=0.3`, 'the link gives K twice'],
    [`game=${line}&K=0x1`, "the link's K '0x1' is not a number"],
    [`game=${line}&A_rock_paper=1e999`, "the link's A_rock_paper '1e999' is not a number"],
    [`game=${line}&%3Cb%3E=1`, "the link's '<b>' is not a setting of a game"],
    [`game=${line}&palette=neon`, "the link's palette 'neon' is not seed or safe"],
  ];
  for (const [hash, error] of cases) assert.deepEqual(descriptionFromLink(`#${hash}`, catalog), { error }, hash);
});
