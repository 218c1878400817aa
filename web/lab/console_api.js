// SPDX-License-Identifier: MIT
// The lab's run for scripts (the browser's console, the tests), with the
// verbs of the Python module's Simulation: start(), sweep(n),
// set({K: 0.3}), lattice(), view(), counts() and draws(). Each returns a
// promise; the picture on the page follows.
import { lab } from './page.js';
import { ask } from './engine.js';
import { windowPicture } from './files.js';

export class Simulation {
  // run: {startRun(running), setRunning(running)}, the page's own.
  constructor(run) {
    this.run = run;
  }
  async start() {
    await this.run.startRun(false);
  }
  async sweep(n = 1) {
    this.run.setRunning(false);
    const reply = await ask('sweep', { count: n });
    if (reply.error) throw new Error(reply.error);
    lab.status = reply.status;
  }
  async set(values) {
    for (const [name, value] of Object.entries(values)) {
      const reply = await ask('set', { name, value });
      if (reply.error) throw new Error(reply.error);
      lab.status = reply.status;
      lab.changes = reply.changes;
    }
  }
  // The codes, index [i * L + j] as in lattice-run's --dump.
  async lattice() {
    const reply = await ask('lattice');
    return new Int16Array(reply.codes);
  }
  // The window's picture as PNG, as lattice-run --png writes it.
  async view() {
    await this.sweep(0);
    return windowPicture();
  }
  async counts() {
    return (await ask('counts')).counts;
  }
  async draws() {
    return (await ask('status')).status.draws;
  }
  get values() {
    return { L: lab.status.side, ...lab.status.values };
  }
}
