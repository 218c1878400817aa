// SPDX-License-Identifier: MIT
// A run description as the settings of the lab's address (after '#'), and
// back: a link sets the lab up to replay a run.
import { scheduleOption } from './command.js';
import { scheduleLimit } from './description.js';

// The view's settings a link may hold beside the run: the palette, the
// plotted quantities, the sweeps per picture (0: as fast as possible) and
// the zoom ('fit', or screen pixels per site).
export const palettes = ['seed', 'safe'];
export const speeds = [1, 2, 5, 10, 20, 50, 100, 0];
export const zoomRange = [1 / 16, 64];

// The address, on `base` (the page's address without its '#...'); `view`,
// if given, is {palette, plot, speed, zoom}. A game given as data goes in
// as its one-line spelling, `gameLine`.
export function linkOf(d, base, view = null, gameLine = '') {
  const q = new URLSearchParams();
  if (d.game) q.set('game', gameLine);
  else q.set('program', d.program);
  for (const p of d.parameters) q.set(p.name, String(p.value));
  q.set('seed', String(d.seed));
  if (d.start) q.set('start', d.start);
  if (d.sweeps) q.set('sweeps', String(d.sweeps));
  for (const c of d.schedule || []) q.append(...scheduleOption(c));
  if (view) {
    q.set('palette', view.palette);
    q.set('plot', view.plot.join(','));
    q.set('speed', String(view.speed));
    q.set('zoom', String(view.zoom));
  }
  return `${base}#${q.toString()}`;
}

// A value as a message quotes it: cut short, so that a long one cannot
// push the message off the screen.
export function quoted(text) {
  return `'${text.length > 40 ? `${text.slice(0, 40)}…` : text}'`;
}

// A decimal number as lattice-run and the files read one: digits with at
// most one point, an optional sign and exponent; no hex, infinities or blanks.
const decimal = /^[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?$/;

// An edit as the link (and --edit) spells it: START:SWEEP:disc:I,J,RADIUS:S,
// START:SWEEP:rect:I0,J0,I1,J1:S or START:SWEEP:sites:I,J[,I,J...]:S. Its
// numbers are checked here as numbers; whether they fit the lattice and
// the strategy the game, the engine says.
function editOfText(text) {
  const m = /^(\d+):(\d+):(disc|rect|sites):([^:]+):([^:]+)$/.exec(text);
  const form = 'START:SWEEP:disc:I,J,RADIUS:S, START:SWEEP:rect:I0,J0,I1,J1:S or START:SWEEP:sites:I,J,...:S';
  if (!m) throw new Error(`the link's edit ${quoted(text)} is not ${form}`);
  const numbers = m[4].split(',');
  const whole = numbers.every((n, k) => (m[3] === 'disc' && k === 2 ? decimal.test(n) : /^\d+$/.test(n)));
  const count = m[3] === 'disc' ? numbers.length === 3 : m[3] === 'rect' ? numbers.length === 4 : numbers.length % 2 === 0;
  if (!whole || !count) throw new Error(`the link's edit ${quoted(text)} is not ${form}`);
  const n = numbers.map(Number);
  const edit = { shape: m[3] };
  if (m[3] === 'disc') Object.assign(edit, { centre: [n[0], n[1]], radius: n[2] });
  else if (m[3] === 'rect') Object.assign(edit, { from: [n[0], n[1]], to: [n[2], n[3]] });
  else edit.sites = Array.from({ length: n.length / 2 }, (_, k) => [n[2 * k], n[2 * k + 1]]);
  edit.strategy = m[5];
  return { start: Number(m[1]), sweep: Number(m[2]), edit };
}

const scheduleKeys = new Set(['change', 'edit', 'branch']);

// A parameter's name as a game may give it (R, K, A_rock_paper).
const parameterName = /^[A-Za-z][A-Za-z0-9_-]*$/;
const viewKeys = ['palette', 'plot', 'speed', 'zoom'];

// {description, view} from an address's settings, or {error}: the
// problem. Read as strictly as a file: every setting once (a change or an
// edit may repeat), every number a decimal, at most scheduleLimit changes
// and edits; `view` holds the view's settings the link gives. A link
// holding a game (game= its one-line spelling) gives `gameLine` in place of
// the program: the engine reads the line and refuses any parameter the game
// does not have.
export function descriptionFromLink(hash, catalog) {
  const q = new URLSearchParams(hash.replace(/^#/, ''));
  const gameLine = q.get('game');
  const name = q.get('program');
  const program = catalog.find((p) => p.name === name);
  if (gameLine !== null && name !== null) return { error: 'the link names a program and a game; it may name one' };
  if (gameLine === null && !program) return { error: `the link names no game of the lab: ${quoted(String(name))}` };
  if (gameLine === '') return { error: 'the link\'s game is empty' };
  const d = { format: 'lattice-games/run', format_version: 1, ...(program ? { program: name } : {}), parameters: [] };
  const fixed = ['program', 'game', 'seed', 'start', 'sweeps', 'change', 'edit', 'branch', ...viewKeys];
  const known = new Set([...fixed, 'L', ...(program ? program.parameters.map((p) => p.name) : [])]);
  const isParameter = (key) => (program ? known.has(key) && !fixed.includes(key) : !fixed.includes(key) && parameterName.test(key));
  const seen = new Set();
  for (const key of q.keys()) {
    if (!known.has(key) && !isParameter(key)) return { error: `the link's ${quoted(key)} is not a setting of ${program ? name : 'a game'}` };
    if (seen.has(key) && key !== 'change' && key !== 'edit') return { error: `the link gives ${key} twice` };
    seen.add(key);
  }
  const entries = [...q].filter(([key]) => scheduleKeys.has(key));
  if (entries.length > scheduleLimit) {
    return { error: `the link holds ${entries.length} changes and edits; the lab replays at most ${scheduleLimit}` };
  }
  const number = (key, text) => {
    if (!decimal.test(text) || !Number.isFinite(Number(text))) throw new Error(`the link's ${key} ${quoted(text)} is not a number`);
    return Number(text);
  };
  try {
    const keys = program ? ['L', ...program.parameters.map((p) => p.name)] : [...new Set(q.keys())].filter(isParameter);
    for (const key of keys) {
      if (q.has(key)) d.parameters.push({ name: key, value: number(key, q.get(key)) });
    }
    if (q.has('seed')) d.seed = number('seed', q.get('seed'));
    if (q.has('start')) d.start = q.get('start');
    if (q.has('sweeps')) d.sweeps = number('sweeps', q.get('sweeps'));
    // In the link's order, which is the schedule's: edits of one moment
    // are made in turn.
    d.schedule = entries.map(([key, text]) => {
      if (key === 'edit') return editOfText(text);
      if (key === 'branch') {
        const m = /^(\d+):(\d+)$/.exec(text);
        if (!m) throw new Error(`the link's branch ${quoted(text)} is not START:SWEEP`);
        return { start: Number(m[1]), sweep: Number(m[2]), branch: true };
      }
      const m = /^(\d+):(\d+):([A-Za-z_][A-Za-z0-9_]*)=(.+)$/.exec(text);
      if (!m) throw new Error(`the link's change ${quoted(text)} is not START:SWEEP:NAME=VALUE`);
      return { start: Number(m[1]), sweep: Number(m[2]), name: m[3], value: number('change', m[4]) };
    });
  } catch (error) {
    return { error: error.message };
  }
  const view = {};
  if (q.has('palette')) {
    view.palette = q.get('palette');
    if (!palettes.includes(view.palette)) return { error: `the link's palette ${quoted(view.palette)} is not seed or safe` };
  }
  if (q.has('plot')) {
    const text = q.get('plot');
    view.plot = text.split(',');
    // Any observable that some program of the catalogue offers; a game
    // shows those of them that it has.
    const plotQuantities = [...new Set(catalog.flatMap((p) => p.observables.map((o) => o.name)))];
    if (!view.plot.every((name) => plotQuantities.includes(name)) || new Set(view.plot).size !== view.plot.length) {
      return { error: `the link's plot ${quoted(text)} is not a list of ${plotQuantities.join(', ')}, each once` };
    }
  }
  if (q.has('speed')) {
    const text = q.get('speed');
    view.speed = Number(text);
    if (!/^\d+$/.test(text) || !speeds.includes(view.speed)) {
      return { error: `the link's speed ${quoted(text)} is not one of ${speeds.join(', ')} sweeps per picture` };
    }
  }
  if (q.has('zoom')) {
    const text = q.get('zoom');
    view.zoom = text === 'fit' ? 'fit' : Number(text);
    if (text !== 'fit' && !(decimal.test(text) && view.zoom >= zoomRange[0] && view.zoom <= zoomRange[1])) {
      return { error: `the link's zoom ${quoted(text)} is not fit or a number of pixels per site from 1/16 to 64` };
    }
  }
  return gameLine === null ? { description: d, view } : { description: d, view, gameLine };
}
