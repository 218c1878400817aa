// SPDX-License-Identifier: MIT
// The status line under the lattice: the Start, the sweep, the densities
// of the lattice as it stands (after a drawing since the sweep too) and,
// while running, the rate.
import { $, lab } from './page.js';
import { labels } from './view.js';
import { shortLabel } from './labels.js';

let shownRate = { sweeps: 0, milliseconds: 0, updates: 0, since: performance.now() };

export function showStatus(rate) {
  const s = lab.status;
  if (rate) {
    shownRate.sweeps += rate.sweeps;
    shownRate.milliseconds += rate.milliseconds;
    shownRate.updates += rate.updates;
  }
  if (!s.start) {
    $('status').textContent = `${lab.program.title}, L = ${s.side}, seed ${s.seed}: not started`;
    return;
  }
  const parts = [`Start ${s.start}`, `sweep ${s.sweep}`];
  const edited = lab.edited[lab.edited.length - 1];
  const last = edited?.start === s.start && edited.sweep === s.sweep ? edited : lab.observations[lab.observations.length - 1];
  if (last) {
    labels().forEach((label, code) => parts.push(`${shortLabel(label)} ${last.densities[code].toFixed(3)}`));
  }
  const elapsed = performance.now() - shownRate.since;
  if (elapsed > 500) {
    // A large lattice makes under one sweep a second: two digits, not 0.
    const perSecond = shownRate.sweeps * 1000 / elapsed;
    shownRate.text = shownRate.sweeps
      ? `${perSecond >= 10 ? Math.round(perSecond) : perSecond.toPrecision(2)} sweeps/s · ${(shownRate.milliseconds * 1e6 / shownRate.updates).toFixed(1)} ns per update`
      : '';
    shownRate = { sweeps: 0, milliseconds: 0, updates: 0, since: performance.now(), text: shownRate.text };
  }
  if (shownRate.text && lab.running) parts.push(shownRate.text);
  if (lab.pausing) parts.push('pausing at the end of the sweep in progress');
  else if (!lab.running) parts.push('paused');
  $('status').textContent = parts.join(' · ');
}
