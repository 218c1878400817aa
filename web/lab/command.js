// SPDX-License-Identifier: MIT
// A run description as the lattice-run command line that replays it.

// A live change as lattice-run's --change spells it.
export function changeText(c) {
  return `${c.start}:${c.sweep}:${c.name}=${c.value}`;
}

// A game given as data goes in as its one-line spelling (`gameLine`), which
// needs no quoting in a shell.
export function commandOf(d, gameLine = '') {
  const parts = ['lattice-run', ...(d.game ? ['--game', gameLine] : [d.program]), '--sweeps', String(d.sweeps), '--seed', String(d.seed)];
  for (const p of d.parameters) parts.push('--set', `${p.name}=${p.value}`);
  if (d.start) parts.push('--set', `start=${d.start}`);
  for (const c of d.schedule || []) parts.push('--change', changeText(c));
  return parts.join(' ');
}
