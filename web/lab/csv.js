// SPDX-License-Identifier: MIT
// The observations of a Start as CSV, one row per sweep observed: start and
// sweep, then the quantity columns of lattice-run's table, named and ordered
// as the engine lists them (the game's `observables`).

// A field as CSV writes it: quoted where it holds a comma, a quote or a
// line break.
export function csvField(text) {
  const s = String(text);
  return /[",\r\n]/.test(s) ? `"${s.replace(/"/g, '""')}"` : s;
}

export function csvText(program, observations) {
  const header = ['start', 'sweep', ...program.observables.flatMap((o) => o.columns)];
  const rows = [header.map(csvField).join(',')];
  for (const o of observations) rows.push([o.start, o.sweep, ...o.values].join(','));
  return `${rows.join('\n')}\n`;
}
