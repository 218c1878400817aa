// SPDX-License-Identifier: MIT
// What the lab's plot draws, under Node: the curves of the chosen
// observables of the engine's list in the lattice's colours, a light one
// outlined, one the page has no style for in its fallback style, and what
// each game shows first.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { curvesOf, defaultQuantities, flatPayoffRange, light, quantitiesOf, shareRange } from '../lab/plot_series.js';

// The engine's lists, cut to what the plot reads.
const entries = (strategies, order) => [
  { name: 'densities', label: 'densities', scale: 'share', per_strategy: true, columns: strategies },
  { name: 'interface', label: 'interface density', scale: 'share', per_strategy: false, columns: ['interface'] },
  { name: 'payoff', label: 'mean payoff', scale: 'payoff', per_strategy: false, columns: ['payoff'] },
  { name: order, label: `${order} label`, scale: 'signed share', per_strategy: false, columns: [order] },
];
const program = (strategies, order) => ({ strategies, observables: entries(strategies, order) });
const coordination = program(['D', 'C'], 'order');
const hawkDove = program(['hawk', 'dove'], 'checkerboard');
const potts = program(['0', '1', '2'], 'order');

test('the densities take the lattice\'s colours, a light one outlined; the other quantities are dashed', () => {
  const cases = [
    [coordination, [0x000000, 0xffffff], ['densities'], [['#000000', null], ['#ffffff', '#4d4d4d']]],
    [potts, [0xffffff, 0xd55e00, 0x0072b2], ['densities'], [['#ffffff', '#4d4d4d'], ['#d55e00', null], ['#0072b2', null]]],
    [potts, [0xffffff, 0xffff66, 0x0000ff], ['densities'], [['#ffffff', '#4d4d4d'], ['#ffff66', '#4d4d4d'], ['#0000ff', null]]],
  ];
  for (const [p, colours, chosen, expected] of cases) {
    const curves = curvesOf(p, colours, p.strategies, chosen);
    assert.deepEqual(curves.map((c) => [c.stroke, c.outline]), expected);
    assert.deepEqual(curves.map((c) => c.value({ values: [0.1, 0.2, 0.7, 0.9, 5, 0.3] })), [0.1, 0.2, 0.7].slice(0, colours.length));
  }
  // Each curve reads its own column of the table's, whatever the order chosen.
  const all = curvesOf(hawkDove, [0, 0xffffff], ['hawk', 'dove'], ['payoff', 'checkerboard', 'interface', 'densities']);
  assert.deepEqual(all.map((c) => c.label), ['hawk', 'dove', 'interface density', 'mean payoff', 'checkerboard label']);
  assert.deepEqual(all.map((c) => c.value({ values: [0.25, 0.75, 0.5, 1.25, -0.3] })), [0.25, 0.75, 0.5, 1.25, -0.3]);
  assert.ok(all.slice(2).every((c) => c.dash.length > 0 && !c.outline));
  assert.deepEqual(all.map((c) => c.scale), ['share', 'share', 'share', 'payoff', 'share']);
  // Only what the game lists is offered and drawn.
  assert.deepEqual(quantitiesOf(coordination), ['densities', 'interface', 'payoff', 'order']);
  assert.deepEqual(curvesOf(coordination, [0, 0xffffff], ['D', 'C'], ['checkerboard']), []);
  assert.deepEqual([light(0xffffff), light(0xe69f00), light(0x00ff00), light(0x000000)], [true, false, false, false]);
});

test('an observable the page has no style for is drawn in the fallback style under the engine\'s label', () => {
  const extra = { name: 'volume', label: 'volume fraction', scale: 'payoff', per_strategy: false, columns: ['volume'] };
  const p = { strategies: ['D', 'C'], observables: [...entries(['D', 'C'], 'order'), extra] };
  const known = curvesOf(p, [0, 0xffffff], ['D', 'C'], ['interface', 'payoff', 'order']);
  const [curve] = curvesOf(p, [0, 0xffffff], ['D', 'C'], ['volume']);
  assert.equal(curve.label, 'volume fraction');
  assert.equal(curve.scale, 'payoff');
  assert.equal(curve.value({ values: [0.5, 0.5, 0.25, 2, 0, 7.5] }), 7.5);
  assert.ok(curve.dash.length > 0 && /^#[0-9a-f]{6}$/.test(curve.stroke));
  // Its style is none of the known ones.
  assert.ok(known.every((c) => c.stroke !== curve.stroke || c.dash.join() !== curve.dash.join()));
});

test('each game first shows what moves in it, on an axis that holds it', () => {
  assert.deepEqual(defaultQuantities(coordination), ['densities', 'interface']);
  assert.deepEqual(defaultQuantities(hawkDove), ['interface', 'checkerboard']);
  assert.deepEqual(shareRange(coordination, ['densities', 'interface']), [0, 1]);
  assert.deepEqual(shareRange(hawkDove, ['interface', 'checkerboard']), [-1, 1]);
  assert.deepEqual(shareRange(coordination, ['order']), [-1, 1]);
  // A payoff that never moves still stands mid-axis, on a scale of its own size.
  assert.deepEqual(flatPayoffRange(0, 0), [-1, 1]);
  assert.deepEqual(flatPayoffRange(3.25, 3.25), [2.25, 4.25]);
  assert.deepEqual(flatPayoffRange(null, null), [-1, 1]);
  assert.equal(flatPayoffRange(0, 0.5), null);
});
