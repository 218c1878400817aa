// The observations of a Start as CSV, one row per sweep observed.

export function csvText(program, observations) {
  const names = program.strategies.map((_, code) => `density_${code}`);
  const rows = [['start', 'sweep', ...names, 'interface', 'payoff', ...(program.checkerboard ? ['checkerboard'] : [])].join(',')];
  for (const o of observations) {
    rows.push([o.start, o.sweep, ...o.densities, o.interface, o.payoff, ...(program.checkerboard ? [o.checkerboard] : [])].join(','));
  }
  return `${rows.join('\n')}\n`;
}
