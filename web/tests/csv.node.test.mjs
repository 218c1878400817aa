// SPDX-License-Identifier: MIT
// The lab's CSV under Node: columns named by strategy, as lattice-run's
// table names them, and every observation a row.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { csvField, csvText } from '../lab/csv.js';

test('the columns are named by strategy, a name CSV must quote quoted, and each observation is a row', () => {
  const observation = (sweep) => ({ start: 1, sweep, densities: [0.25, 0.75], interface: 0.5, payoff: 1.5, checkerboard: -0.125 });
  const cases = [
    [{ strategies: ['D', 'C'], checkerboard: false }, 'start,sweep,D,C,interface,payoff', '1,0,0.25,0.75,0.5,1.5'],
    [{ strategies: ['hawk', 'dove'], checkerboard: true }, 'start,sweep,hawk,dove,interface,payoff,checkerboard', '1,0,0.25,0.75,0.5,1.5,-0.125'],
    [{ strategies: ['1 (pair)', 'a, "b"'], checkerboard: false }, 'start,sweep,1 (pair),"a, ""b""",interface,payoff', '1,0,0.25,0.75,0.5,1.5'],
  ];
  for (const [program, header, first] of cases) {
    const lines = csvText(program, [observation(0), observation(1)]).split('\n');
    assert.deepEqual(lines, [header, first, first.replace(/^1,0,/, '1,1,'), '']);
  }
  assert.deepEqual(['plain', 'a\nb', ''].map(csvField), ['plain', '"a\nb"', '']);
});
