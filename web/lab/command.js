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

// A game given as data goes in as its one-line spelling (`gameLine`), which
// needs no quoting in a shell.
export function commandOf(d, gameLine = '') {
  const parts = ['lattice-run', ...(d.game ? ['--game', gameLine] : [d.program]), '--sweeps', String(d.sweeps), '--seed', String(d.seed)];
  for (const p of d.parameters) parts.push('--set', `${p.name}=${p.value}`);
  if (d.start) parts.push('--set', `start=${d.start}`);
  for (const c of d.schedule || []) {
    const [option, text] = scheduleOption(c);
    parts.push(`--${option}`, text);
  }
  return parts.join(' ');
}
