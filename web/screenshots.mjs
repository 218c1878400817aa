// SPDX-License-Identifier: MIT
// Draws the user guide's pictures of the lab: docs/lab-desktop.png (a
// 1366 x 768 projector) and docs/lab-phone.png (a phone, scrolled to the
// parameters under the lattice), then a classic game with its explanation
// open and the game editor, at both sizes (docs/lab-game-*.png,
// docs/lab-editor-*.png), and a game of the editor's on the honeycomb
// lattice (docs/lab-honeycomb-desktop.png).
//   node web/screenshots.mjs LAB_PAGE DOCS_FOLDER
import { join } from 'node:path';
import { launchChromium } from './browser.mjs';
import { pathToFileURL } from 'node:url';

const [page, docs] = process.argv.slice(2);
if (!page || !docs) {
  console.error('usage: node web/screenshots.mjs LAB_PAGE DOCS_FOLDER');
  process.exit(2);
}
const browser = await launchChromium();

async function open(viewport, deviceScaleFactor) {
  const tab = await browser.newPage({ viewport, deviceScaleFactor });
  await tab.goto(pathToFileURL(page).href);
  await tab.waitForSelector('body[data-ready=true]');
  return tab;
}
const runTo = async (tab, sweep) => {
  await tab.fill('#runToSweep', String(sweep));
  await tab.click('#runTo');
  await tab.waitForFunction((s) => window.lab.state.status.sweep === s && !window.lab.state.running, sweep);
};

// Pair coordination, K lowered at sweep 120, then a New seed: its
// explanation open, the run before faint in the plot.
let tab = await open({ width: 1366, height: 768 }, 1);
await tab.selectOption('#preset', 'paircoord4');
await runTo(tab, 120);
await tab.fill('#parameter-K', '0.3');
await tab.press('#parameter-K', 'Enter');
await runTo(tab, 250);
await tab.click('#newSeed');
await tab.waitForFunction(() => /^New seed/.test(document.getElementById('message').textContent));
await runTo(tab, 200);
await tab.click('#about summary');
await tab.mouse.move(520, 560);
await tab.screenshot({ path: join(docs, 'lab-desktop.png') });
await tab.close();

// A phone: Potts and rock-scissors-paper, a site tapped, then the page
// scrolled to the parameters, the lattice staying at the top above them.
tab = await browser.newPage({ viewport: { width: 390, height: 844 }, deviceScaleFactor: 2, hasTouch: true, isMobile: true });
await tab.goto(pathToFileURL(page).href);
await tab.waitForSelector('body[data-ready=true]');
await tab.selectOption('#preset', 'potts-cyclic');
await runTo(tab, 150);
const box = await tab.locator('#viewport').boundingBox();
await tab.touchscreen.tap(box.x + box.width / 2, box.y + box.height / 2);
await tab.waitForFunction(() => /payoff/.test(document.getElementById('hover').textContent));
await tab.evaluate(() => document.getElementById('parameterPanel').scrollIntoView({ block: 'start' }));
await tab.screenshot({ path: join(docs, 'lab-phone.png') });
await tab.close();

// The spatial prisoner's dilemma from one defector a few sweeps in, its
// explanation open (on a phone its first words, the lattice under them);
// then the editor, from rock-paper-scissors.
for (const [size, viewport, scale] of [['desktop', { width: 1366, height: 768 }, 1], ['phone', { width: 390, height: 844 }, 2]]) {
  tab = await browser.newPage({ viewport, deviceScaleFactor: scale, hasTouch: size === 'phone', isMobile: size === 'phone' });
  await tab.goto(pathToFileURL(page).href);
  await tab.waitForSelector('body[data-ready=true]');
  await tab.selectOption('#preset', 'spatial-prisoners-dilemma');
  await tab.waitForFunction(() => window.lab.state.program?.name === 'spatial-prisoners-dilemma');
  // A lattice of 128 fills the view, the pattern in its middle.
  await tab.fill('#parameter-L', '128');
  await tab.press('#parameter-L', 'Enter');
    await runTo(tab, 30);
  if (size === 'desktop') await tab.click('#about summary');
  await tab.screenshot({ path: join(docs, `lab-game-${size}.png`) });
  await tab.click('#editGame');
  await tab.selectOption('#gameFrom', 'rock-paper-scissors');
  await tab.screenshot({ path: join(docs, `lab-editor-${size}.png`) });
  await tab.close();
}

// A game of the editor's on the honeycomb lattice: snowdrift's payoffs, on
// a lattice small enough that Fit shows the brick wall's walls.
tab = await open({ width: 1366, height: 768 }, 1);
await tab.click('#editGame');
await tab.selectOption('#gameFrom', 'snowdrift');
await tab.selectOption('#gameForm [data-field="game.neighbourhood"]', 'honeycomb');
await tab.fill('#gameForm [data-field="game.name"]', 'snowdrift-honeycomb');
await tab.click('#gameApply');
await tab.waitForFunction(() => window.lab.state.program?.name === 'snowdrift-honeycomb');
await tab.fill('#parameter-L', '32');
await tab.press('#parameter-L', 'Enter');
await runTo(tab, 50);
await tab.screenshot({ path: join(docs, 'lab-honeycomb-desktop.png') });
await tab.close();
await browser.close();
