// Descriptions: the lab's run as lattice-run reads it (its JSON form).

export function describe(program, values, setup, extra = {}) {
  const parameters = [];
  if (setup.L !== undefined) parameters.push({ name: 'L', value: Number(setup.L) });
  for (const p of program.parameters) parameters.push({ name: p.name, value: values[p.name] });
  const d = { format: 'lattice-games/run', format_version: 1, program: program.name, parameters,
              seed: Number(setup.seed), ...extra };
  if (setup.start && setup.start !== 'own') d.start = setup.start;
  return d;
}

export function ownValues(program) {
  return Object.fromEntries(program.parameters.map((p) => [p.name, p.value]));
}

// The setup values of the engine's run, as the panel shows them.
export function setupOf(status) {
  return { L: status.side, seed: status.seed, start: status.startRule || 'own' };
}
