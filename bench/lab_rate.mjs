// SPDX-License-Identifier: MIT
// The lab's speed in a real browser against the native runner, measured
// alternately on the same preset (machines are shared: compare the ratios).
//   node bench/lab_rate.mjs LAB_PAGE LATTICE_RUN [ROUNDS] [--pause-only | --rates-only] [--only=NAME,NAME]
// For each preset (the seven programs, then the classic games, which
// lattice-run runs by name; --only keeps those named) and round: the
// native single-thread rate of lattice-run (its timing line), then the lab
// running as fast as possible for 3 s in headless Chromium (sweeps per
// second as the page shows them, the engine's own ns per update), then how
// long a click on Pause takes to be answered on screen while it runs.
// Then Pause on large lattices: for L = 8192, 2048 and 1024 at 5 sweeps per
// picture and as fast as possible, the time from the click to the button's
// new state painted, and to the run standing still (the worker's answer,
// after the sweep in progress), beside the time of one sweep there.
import { execFileSync } from 'node:child_process';
import { pathToFileURL } from 'node:url';
import { launchChromium } from '../web/browser.mjs';

const args = process.argv.slice(2).filter((a) => !a.startsWith('--'));
const pauseOnly = process.argv.includes('--pause-only');
const ratesOnly = process.argv.includes('--rates-only');
const only = process.argv.find((a) => a.startsWith('--only='))?.slice('--only='.length).split(',');
const [page, latticeRun, roundsText] = args;
if (!page || !latticeRun) {
  console.error('usage: node bench/lab_rate.mjs LAB_PAGE LATTICE_RUN [ROUNDS]');
  process.exit(2);
}
const rounds = Number(roundsText || 3);
const browser = await launchChromium();
const tab = await browser.newPage({ viewport: { width: 1366, height: 768 } });
await tab.goto(pathToFileURL(page).href);
await tab.waitForSelector('body[data-ready=true]');

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const programs = execFileSync(latticeRun, ['--list']).toString().trim().split('\n');
const games = await tab.evaluate(() => window.lab.state.games.map((g) => g.name));
if (!pauseOnly) await rates();
if (!ratesOnly) await pauses();
await browser.close();

async function rates() {
console.log('program | native sweeps/s | lab sweeps/s | lab/native | engine ns/update in the lab | native ns/update | click answered (ms)');
console.log('---|---|---|---|---|---|---');
for (const program of [...programs, ...games].filter((p) => !only || only.includes(p))) {
  const native = [], lab = [], labNs = [], nativeNs = [], clicks = [];
  await tab.selectOption('#preset', program);
  await tab.selectOption('#perFrame', '0');
  for (let round = 0; round < rounds; ++round) {
    const line = execFileSync(latticeRun, [program, '--sweeps', '1000', '--jobs', '1']).toString();
    native.push(Number(/sweeps_per_second=([\d.]+)/.exec(line)[1]));
    nativeNs.push(Number(/ns_per_update=([\d.]+)/.exec(line)[1]));
    const result = await tab.evaluate(async () => {
      const lab = window.lab.state;
      document.getElementById('start').click();
      await new Promise((resolve) => setTimeout(resolve, 500));  // past the first pictures
      const from = { sweep: lab.status.sweep, time: performance.now(), observations: lab.observations.length };
      await new Promise((resolve) => setTimeout(resolve, 3000));
      const to = { sweep: lab.status.sweep, time: performance.now() };
      const ns = Number(/([\d.]+) ns per update/.exec(document.getElementById('status').textContent)?.[1] || NaN);
      // A click while it runs: from the click to the first frame painted after
      // the button says the run is paused.
      const button = document.getElementById('pause');
      const answered = new Promise((resolve) => {
        new MutationObserver((_, observer) => {
          observer.disconnect();
          requestAnimationFrame(() => resolve(performance.now()));
        }).observe(button, { childList: true, characterData: true, subtree: true });
      });
      const clicked = performance.now();
      button.click();
      const shown = await answered;
      return { rate: (to.sweep - from.sweep) * 1000 / (to.time - from.time), click: shown - clicked, ns };
    });
    lab.push(result.rate);
    clicks.push(result.click);
    labNs.push(result.ns);
  }
  const n = median(native), l = median(lab);
  console.log(`${program} | ${n.toFixed(0)} | ${l.toFixed(0)} | ${(l / n).toFixed(2)} | ${median(labNs).toFixed(1)} | ${median(nativeNs).toFixed(2)} | ${median(clicks).toFixed(1)} (most ${Math.max(...clicks).toFixed(1)})`);
}
}

async function pauses() {
  console.log('\nL | sweeps per picture | one sweep (ms) | Pause to button shown (ms) | Pause to run still (ms)');
  console.log('---|---|---|---|---');
  const program = 'coordgame-a';
  for (const side of [8192, 2048, 1024]) {
    await tab.selectOption('#preset', program);
    await tab.fill('#parameter-L', String(side));
    await tab.press('#parameter-L', 'Enter');
    for (const perFrame of ['5', '0']) {
      await tab.selectOption('#perFrame', perFrame);
      const shown = [], still = [], sweep = [];
      for (let round = 0; round < rounds; ++round) {
        const result = await tab.evaluate(async () => {
          const lab = window.lab.state;
          document.getElementById('start').click();
          // Running, a few sweeps in, the click at a time unrelated to the sweeps.
          while (!(lab.status.start && lab.status.sweep >= 2 && lab.running)) await new Promise((r) => setTimeout(r, 20));
          await new Promise((r) => setTimeout(r, 300 + Math.random() * 700));
          // The engine's own time per update, as the status line shows it.
          const ns = Number(/([\d.]+) ns per update/.exec(document.getElementById('status').textContent)?.[1] || NaN);
          const button = document.getElementById('pause');
          const answered = new Promise((resolve) => {
            new MutationObserver((_, observer) => {
              observer.disconnect();
              requestAnimationFrame(() => resolve(performance.now()));
            }).observe(button, { childList: true, characterData: true, subtree: true });
          });
          const clicked = performance.now();
          button.click();
          const painted = await answered;
          while (lab.status.running) await new Promise((r) => setTimeout(r, 1));
          const stopped = performance.now();
          return { shown: painted - clicked, still: stopped - clicked, sweep: ns * lab.status.side * lab.status.side / 1e6 };
        });
        shown.push(result.shown);
        still.push(result.still);
        sweep.push(result.sweep);
      }
      const most = (values) => Math.max(...values).toFixed(0);
      console.log(`${side} | ${perFrame === '0' ? 'as fast as possible' : perFrame} | ${median(sweep).toFixed(0)} | ${median(shown).toFixed(1)} (most ${most(shown)}) | ${median(still).toFixed(0)} (most ${most(still)})`);
    }
  }
}
