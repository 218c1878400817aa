// The lab's speed in a real browser against the native runner, measured
// alternately on the same preset (machines are shared: compare the ratios).
//   node bench/lab_rate.mjs LAB_PAGE LATTICE_RUN [ROUNDS]
// For each preset and round: the native single-thread rate of lattice-run
// (its timing line), then the lab running as fast as possible for 3 s in
// headless Chromium (sweeps per second as the page shows them, the engine's
// own ns per update), then how long a click on Pause takes to be answered
// on screen while it runs.
import { execFileSync } from 'node:child_process';
import { pathToFileURL } from 'node:url';
import { launchChromium } from '../web/browser.mjs';

const [page, latticeRun, roundsText] = process.argv.slice(2);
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
console.log('program | native sweeps/s | lab sweeps/s | lab/native | engine ns/update in the lab | native ns/update | click answered (ms)');
console.log('---|---|---|---|---|---|---');
for (const program of programs) {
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
await browser.close();
