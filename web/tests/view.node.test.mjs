// SPDX-License-Identifier: MIT
// The pure parts of the lab's view under Node: the zoom that fits, the
// readable labels of strategies named by digits, and the sliders' ranges.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { fitZoom } from '../lab/zoom.js';
import { shortLabel, strategyLabels } from '../lab/labels.js';

test('Fit takes whole device pixels per site where they fill at least 80 % of the view', () => {
  const cases = [
    // shorter side, sites, device ratio, zoom
    [543, 300, 1, 543 / 300],  // 1.81: one pixel a site would fill 55 %
    [543, 200, 1, 543 / 200],  // 2.715 -> 2 would fill 74 %: the fraction
    [600, 200, 1, 3],          // exactly 3
    [650, 200, 1, 3],          // 3.25 -> 3 fills 92 %
    [620, 120, 1, 5],          // 5.17 -> 5
    [500, 600, 1, 500 / 600],  // under a pixel a site: the fraction
    [543, 300, 2, 1.5],        // 3.62 device pixels -> 3 fills 83 %
    [390, 320, 2, 1],          // 2.44 device pixels -> 2 fills 82 %
    [360, 320, 2, 1],          // 2.25 -> 2 fills 89 %: 1 screen pixel
  ];
  for (const [shorter, side, ratio, zoom] of cases) {
    const got = fitZoom(shorter, side, ratio);
    assert.ok(Math.abs(got - zoom) < 1e-12, `${shorter}/${side} at ${ratio}: ${got}, not ${zoom}`);
    assert.ok(got * side <= shorter + 1e-9, 'never larger than the view');
    assert.ok(got * side >= 0.8 * shorter - 1e-9, 'fills at least 80 %');
  }
});

test('strategies named by digits read as the colours they show in; other names stay', () => {
  const cases = [
    [['0 (beats 1)', '1 (beats 2)', '2 (beats 0)'], [0xffffff, 0xff0000, 0x0000ff],
     ['white (beats red)', 'red (beats blue)', 'blue (beats white)']],
    [['0 (beats 1)', '1 (beats 2)', '2 (beats 0)'], [0xffffff, 0xd55e00, 0x0072b2],
     ['white (beats vermilion)', 'vermilion (beats blue)', 'blue (beats white)']],
    [['1 (pair)', '2 (pair)', '3 (neutral)', '4 (neutral)'], [0xffffff, 0x000000, 0xff0000, 0x00ff00],
     ['white (pair)', 'black (pair)', 'red (neutral)', 'green (neutral)']],
    [['D', 'C'], [0x000000, 0xffffff], ['D', 'C']],
    [['hawk', 'dove'], [0x000000, 0xffffff], ['hawk', 'dove']],
    [['0', '1'], [0x123456, 0xffffff], ['#123456', 'white']],
  ];
  for (const [names, colours, labels] of cases) assert.deepEqual(strategyLabels(names, colours), labels);
  assert.deepEqual(['white (beats red)', 'sky blue (neutral)', 'D'].map(shortLabel), ['white', 'sky blue', 'D']);
});

test('a live slider spans the catalogue\'s range worth exploring, widened to hold the value in force, noises above 0, in hundredths', async () => {
  const { sliderRange, sliderValue } = await import('../lab/ranges.js');
  const noise = { positive: true, explore: [0.01, 1] };
  const payoff = { positive: false, explore: [-1.5, 0.5] };
  const cases = [
    [noise, 0.2, { min: 0.01, max: 1, step: 0.01 }],
    [noise, 1, { min: 0.01, max: 1, step: 0.01 }],
    [noise, 5.3, { min: 0.01, max: 6, step: 0.01 }],
    [noise, 0.004, { min: 0.004, max: 1, step: 0.01 }],
    [payoff, -0.5, { min: -1.5, max: 0.5, step: 0.01 }],
    [payoff, -3.2, { min: -4, max: 0.5, step: 0.01 }],
    [payoff, 0.75, { min: -1.5, max: 1, step: 0.01 }],
  ];
  for (const [parameter, value, range] of cases) {
    const got = sliderRange(parameter, value);
    assert.deepEqual(got, range, `${value} in ${parameter.explore}`);
    assert.ok(got.min <= value && value <= got.max);
    if (parameter.positive) assert.ok(got.min > 0);
  }
  assert.deepEqual(['0.29000000000000004', '-1.5', '0.01'].map(sliderValue), [0.29, -1.5, 0.01]);
});
