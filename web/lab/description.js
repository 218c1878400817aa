// SPDX-License-Identifier: MIT
// Descriptions: the lab's run as lattice-run reads it (its JSON form).

export function describe(program, values, setup, extra = {}) {
  const parameters = [];
  if (setup.L !== undefined) parameters.push({ name: 'L', value: Number(setup.L) });
  for (const p of program.parameters) parameters.push({ name: p.name, value: values[p.name] });
  // A game given as data stands in the program's place.
  const d = { format: 'lattice-games/run', format_version: 1, ...(program.game ? { game: program.game } : { program: program.name }),
              parameters, seed: Number(setup.seed), ...extra };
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

// The most live changes a run the lab replays may hold: each is a mark on
// the plot and a moment the engine steps through, and a page that takes a
// million of them stops answering.
export const scheduleLimit = 10000;

// Why the lab cannot replay description `d` as it stands, or ''.
export function replayProblem(d) {
  const schedule = d && Array.isArray(d.schedule) ? d.schedule : [];
  if (schedule.length > scheduleLimit) {
    return `it holds ${schedule.length} changes; the lab replays at most ${scheduleLimit}`;
  }
  return '';
}
