// SPDX-License-Identifier: MIT
// The lab's CSV under Node: start and sweep, then the columns of the
// engine's list of observables, named and ordered as lattice-run's table
// names them, and every observation a row.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { csvField, csvText } from '../lab/csv.js';

// The engine's list as it gives it for a program, cut to what the CSV reads.
const listed = (strategies, order) => [
  { name: 'densities', per_strategy: true, columns: strategies },
  { name: 'interface', columns: ['interface'] },
  { name: 'payoff', columns: ['payoff'] },
  { name: order, columns: [order] },
];

test('the columns are the engine\'s, a name CSV must quote quoted, and each observation is a row', () => {
  const observation = (sweep) => ({ start: 1, sweep, densities: [0.25, 0.75], values: [0.25, 0.75, 0.5, 1.5, -0.125] });
  const cases = [
    [{ strategies: ['D', 'C'], observables: listed(['D', 'C'], 'order') }, 'start,sweep,D,C,interface,payoff,order'],
    [{ strategies: ['hawk', 'dove'], observables: listed(['hawk', 'dove'], 'checkerboard') },
     'start,sweep,hawk,dove,interface,payoff,checkerboard'],
    [{ strategies: ['1 (pair)', 'a, "b"'], observables: listed(['1 (pair)', 'a, "b"'], 'order') },
     'start,sweep,1 (pair),"a, ""b""",interface,payoff,order'],
    // An observable this page knows nothing of is a column in its place.
    [{ strategies: ['D', 'C'], observables: [...listed(['D', 'C'], 'order').slice(0, 2), { name: 'volume', columns: ['volume'] },
                                             ...listed(['D', 'C'], 'order').slice(2, 3)] },
     'start,sweep,D,C,interface,volume,payoff'],
  ];
  for (const [program, header] of cases) {
    const lines = csvText(program, [observation(0), observation(1)]).split('\n');
    assert.deepEqual(lines, [header, '1,0,0.25,0.75,0.5,1.5,-0.125', '1,1,0.25,0.75,0.5,1.5,-0.125', '']);
  }
  assert.deepEqual(['plain', 'a\nb', ''].map(csvField), ['plain', '"a\nb"', '']);
});
