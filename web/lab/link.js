// A run description as the settings of the lab's address (after '#'), and
// back: a link sets the lab up to replay a run.
import { changeText } from './command.js';
import { scheduleLimit } from './description.js';

// The address, on `base` (the page's address without its '#...').
export function linkOf(d, base) {
  const q = new URLSearchParams();
  q.set('program', d.program);
  for (const p of d.parameters) q.set(p.name, String(p.value));
  q.set('seed', String(d.seed));
  if (d.start) q.set('start', d.start);
  if (d.sweeps) q.set('sweeps', String(d.sweeps));
  for (const c of d.schedule || []) q.append('change', changeText(c));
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

// {description} from an address's settings, or {error}: the problem. Read
// as strictly as a file: every setting once (a change may repeat), every
// number a decimal, at most scheduleLimit changes.
export function descriptionFromLink(hash, catalog) {
  const q = new URLSearchParams(hash.replace(/^#/, ''));
  const name = q.get('program');
  const program = catalog.find((p) => p.name === name);
  if (!program) return { error: `the link names no game of the lab: ${quoted(String(name))}` };
  const d = { format: 'lattice-games/run', format_version: 1, program: name, parameters: [] };
  const known = new Set(['program', 'seed', 'start', 'sweeps', 'change', 'L', ...program.parameters.map((p) => p.name)]);
  const seen = new Set();
  for (const key of q.keys()) {
    if (!known.has(key)) return { error: `the link's ${quoted(key)} is not a setting of ${name}` };
    if (seen.has(key) && key !== 'change') return { error: `the link gives ${key} twice` };
    seen.add(key);
  }
  const changes = q.getAll('change');
  if (changes.length > scheduleLimit) {
    return { error: `the link holds ${changes.length} changes; the lab replays at most ${scheduleLimit}` };
  }
  const number = (key, text) => {
    if (!decimal.test(text) || !Number.isFinite(Number(text))) throw new Error(`the link's ${key} ${quoted(text)} is not a number`);
    return Number(text);
  };
  try {
    for (const key of ['L', ...program.parameters.map((p) => p.name)]) {
      if (q.has(key)) d.parameters.push({ name: key, value: number(key, q.get(key)) });
    }
    if (q.has('seed')) d.seed = number('seed', q.get('seed'));
    if (q.has('start')) d.start = q.get('start');
    if (q.has('sweeps')) d.sweeps = number('sweeps', q.get('sweeps'));
    d.schedule = changes.map((text) => {
      const m = /^(\d+):(\d+):([A-Za-z_][A-Za-z0-9_]*)=(.+)$/.exec(text);
      if (!m) throw new Error(`the link's change ${quoted(text)} is not START:SWEEP:NAME=VALUE`);
      return { start: Number(m[1]), sweep: Number(m[2]), name: m[3], value: number('change', m[4]) };
    });
  } catch (error) {
    return { error: error.message };
  }
  return { description: d };
}
