// SPDX-License-Identifier: MIT
// The observations of a Start as CSV, one row per sweep observed; the
// densities' columns named by strategy, as lattice-run's table names them.

// A field as CSV writes it: quoted where it holds a comma, a quote or a
// line break.
export function csvField(text) {
  const s = String(text);
  return /[",\r\n]/.test(s) ? `"${s.replace(/"/g, '""')}"` : s;
}

export function csvText(program, observations) {
  const header = ['start', 'sweep', ...program.strategies, 'interface', 'payoff', ...(program.checkerboard ? ['checkerboard'] : [])];
  const rows = [header.map(csvField).join(',')];
  for (const o of observations) {
    rows.push([o.start, o.sweep, ...o.densities, o.interface, o.payoff, ...(program.checkerboard ? [o.checkerboard] : [])].join(','));
  }
  return `${rows.join('\n')}\n`;
}
