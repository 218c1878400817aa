// SPDX-License-Identifier: MIT
// A run description as the lattice-run command line that replays it.

// A live change as lattice-run's --change spells it.
export function changeText(c) {
  return `${c.start}:${c.sweep}:${c.name}=${c.value}`;
}

// An edit or the branch as lattice-run's --edit and --branch spell them
// (after the option), or null for a change of a value.
export function eventText(c) {
  if (c.branch) return `${c.start}:${c.sweep}`;
  if (!c.edit) return null;
  const e = c.edit;
  const place = e.shape === 'disc' ? [...e.centre, e.radius] : e.shape === 'rect' ? [...e.from, ...e.to] : e.sites.flat();
  return `${c.start}:${c.sweep}:${e.shape}:${place.join(',')}:${e.strategy}`;
}

// The option that gives schedule entry `c`, and its text.
export function scheduleOption(c) {
  if (c.branch) return ['branch', eventText(c)];
  if (c.edit) return ['edit', eventText(c)];
  return ['change', changeText(c)];
}

// A word as a POSIX shell reads it back: as it stands when it holds only
// characters that no shell treats specially, else in single quotes. An
// imported run may name a strategy with blanks and brackets ("0 (beats 1)"),
// and a pasted command must run what the lab shows and nothing else.
export function shellWord(text) {
  return /^[A-Za-z0-9_@%+=:,./-]+$/.test(text) ? text : `'${text.replaceAll("'", "'\\''")}'`;
}

// A game given as data goes in as its one-line spelling (`gameLine`).
export function commandOf(d, gameLine = '') {
  const parts = ['lattice-run', ...(d.game ? ['--game', gameLine] : [d.program]), '--sweeps', String(d.sweeps), '--seed', String(d.seed)];
  for (const p of d.parameters) parts.push('--set', `${p.name}=${p.value}`);
  if (d.start) parts.push('--set', `start=${d.start}`);
  for (const c of d.schedule || []) {
    const [option, text] = scheduleOption(c);
    parts.push(`--${option}`, text);
  }
  return parts.map(shellWord).join(' ');
}
