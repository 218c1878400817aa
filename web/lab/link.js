// A run description as the settings of the lab's address (after '#'), and
// back: a link sets the lab up to replay a run.
import { changeText } from './command.js';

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

// {description} from an address's settings, or {error}: the problem.
export function descriptionFromLink(hash, catalog) {
  const q = new URLSearchParams(hash.replace(/^#/, ''));
  const name = q.get('program');
  const program = catalog.find((p) => p.name === name);
  if (!program) return { error: `the link names no game of the lab: '${name}'` };
  const d = { format: 'lattice-games/run', format_version: 1, program: name, parameters: [] };
  const known = new Set(['program', 'seed', 'start', 'sweeps', 'change', 'L', ...program.parameters.map((p) => p.name)]);
  for (const key of q.keys()) {
    if (!known.has(key)) return { error: `the link's '${key}' is not a setting of ${name}` };
  }
  const number = (key, text) => {
    const value = Number(text);
    if (text.trim() === '' || !Number.isFinite(value)) throw new Error(`the link's ${key} '${text}' is not a number`);
    return value;
  };
  try {
    for (const key of ['L', ...program.parameters.map((p) => p.name)]) {
      if (q.has(key)) d.parameters.push({ name: key, value: number(key, q.get(key)) });
    }
    if (q.has('seed')) d.seed = number('seed', q.get('seed'));
    if (q.has('start')) d.start = q.get('start');
    if (q.has('sweeps')) d.sweeps = number('sweeps', q.get('sweeps'));
    d.schedule = q.getAll('change').map((text) => {
      const m = /^(\d+):(\d+):([A-Za-z_][A-Za-z0-9_]*)=(.+)$/.exec(text);
      if (!m) throw new Error(`the link's change '${text}' is not START:SWEEP:NAME=VALUE`);
      return { start: Number(m[1]), sweep: Number(m[2]), name: m[3], value: number('change', m[4]) };
    });
  } catch (error) {
    return { error: error.message };
  }
  return { description: d };
}
