// SPDX-License-Identifier: MIT
// What the lab's plot draws, under Node: the curves of the chosen
// quantities in the lattice's colours, a light one outlined, and what each
// game shows first.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { curvesOf, defaultQuantities, light, shareRange } from '../lab/plot_series.js';

const coordination = { strategies: ['D', 'C'], checkerboard: false };
const hawkDove = { strategies: ['hawk', 'dove'], checkerboard: true };
const potts = { strategies: ['0', '1', '2'], checkerboard: false };

test('the densities take the lattice\'s colours, a light one outlined; the other quantities are dashed', () => {
  const cases = [
    [coordination, [0x000000, 0xffffff], ['densities'], [['#000000', null], ['#ffffff', '#4d4d4d']]],
    [potts, [0xffffff, 0xd55e00, 0x0072b2], ['densities'], [['#ffffff', '#4d4d4d'], ['#d55e00', null], ['#0072b2', null]]],
    [potts, [0xffffff, 0xffff66, 0x0000ff], ['densities'], [['#ffffff', '#4d4d4d'], ['#ffff66', '#4d4d4d'], ['#0000ff', null]]],
  ];
  for (const [program, colours, chosen, expected] of cases) {
    const curves = curvesOf(program, colours, program.strategies, chosen);
    assert.deepEqual(curves.map((c) => [c.stroke, c.outline]), expected);
    assert.deepEqual(curves.map((c) => c.value({ densities: [0.1, 0.2, 0.7] })), [0.1, 0.2, 0.7].slice(0, colours.length));
  }
  const all = curvesOf(hawkDove, [0, 0xffffff], ['hawk', 'dove'], ['payoff', 'checkerboard', 'interface', 'densities']);
  assert.deepEqual(all.map((c) => c.label), ['hawk', 'dove', 'interface density', 'mean payoff', 'checkerboard order']);
  assert.deepEqual(all.slice(2).map((c) => c.value({ interface: 0.5, payoff: 1.25, checkerboard: -0.3 })), [0.5, 1.25, -0.3]);
  assert.ok(all.slice(2).every((c) => c.dash.length > 0 && !c.outline));
  assert.deepEqual(all.map((c) => c.scale), ['share', 'share', 'share', 'payoff', 'share']);
  // The checkerboard order is offered only where the game has one.
  assert.deepEqual(curvesOf(coordination, [0, 0xffffff], ['D', 'C'], ['checkerboard']), []);
  assert.deepEqual([light(0xffffff), light(0xe69f00), light(0x00ff00), light(0x000000)], [true, false, false, false]);
});

test('each game first shows what moves in it, on an axis that holds it', () => {
  assert.deepEqual(defaultQuantities(coordination), ['densities', 'interface']);
  assert.deepEqual(defaultQuantities(hawkDove), ['interface', 'checkerboard']);
  assert.deepEqual(shareRange(['densities', 'interface']), [0, 1]);
  assert.deepEqual(shareRange(['interface', 'checkerboard']), [-1, 1]);
});
