// SPDX-License-Identifier: MIT
// Draws the user guide's pictures of the lab: docs/lab-desktop.png (a
// 1366 x 768 projector) and docs/lab-phone.png (a phone, scrolled to the
// parameters under the lattice), a drawing on the lattice
// (docs/lab-drawing.png and docs/lab-drawing-phone.png), then a classic game
// with its explanation open and the game editor, at both sizes
// (docs/lab-game-*.png, docs/lab-editor-*.png), and a game of the editor's
// on the honeycomb lattice (docs/lab-honeycomb-desktop.png).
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

// Drags the pointer from the middle of site (i, j) to that of another.
async function drag(tab, from, to) {
  const box = await tab.locator('#lattice').boundingBox();
  const { x, y, zoom } = await tab.evaluate(() => window.lab.view);
  const at = (i, j) => [box.x + (i + 0.5 - x) * zoom, box.y + (j + 0.5 - y) * zoom];
  await tab.mouse.move(...at(...from));
  await tab.mouse.down();
  for (let k = 1; k <= 12; ++k) await tab.mouse.move(...at(from[0] + (to[0] - from[0]) * k / 12, from[1] + (to[1] - from[1]) * k / 12));
  await tab.mouse.up();
}
const drawn = (tab, strokes) => tab.waitForFunction((n) => window.lab.state.status.strokes === n, strokes);

// Coordination A laid out all D: a disc and a bar of C drawn, run on for
// 30 sweeps, then a brush stroke of D across the disc, paused.
async function drawing(tab) {
  await tab.selectOption('#preset', 'coordgame-a');
  await tab.fill('#parameter-L', '120');
  await tab.press('#parameter-L', 'Enter');
  await tab.fill('#parameter-start', 'all:D');
  await tab.press('#parameter-start', 'Enter');
  await tab.click('#step');
  await tab.waitForFunction(() => window.lab.state.status.sweep === 1 && !window.lab.state.running);
  await tab.check('#drawOn');
  await tab.selectOption('#drawStrategy', '1');
  await tab.selectOption('#drawTool', 'disc');
  await drag(tab, [40, 60], [40, 82]);
  await drawn(tab, 1);
  await tab.selectOption('#drawTool', 'rect');
  await drag(tab, [78, 20], [100, 100]);
  await drawn(tab, 2);
  await runTo(tab, 30);
  await tab.selectOption('#drawTool', 'brush');
  await tab.selectOption('#drawStrategy', '0');
  await tab.fill('#drawSize', '3');
  await drag(tab, [20, 45], [62, 75]);
  await drawn(tab, 1);
}

tab = await open({ width: 1366, height: 768 }, 1);
await drawing(tab);
// The side column scrolled to the Draw panel, the page itself not.
await tab.evaluate(() => {
  document.getElementById('drawPanel').scrollIntoView({ block: 'center' });
  document.scrollingElement.scrollTop = 0;
});
await tab.screenshot({ path: join(docs, 'lab-drawing.png') });
await tab.close();

tab = await browser.newPage({ viewport: { width: 390, height: 844 }, deviceScaleFactor: 2, hasTouch: true, isMobile: true });
await tab.goto(pathToFileURL(page).href);
await tab.waitForSelector('body[data-ready=true]');
await drawing(tab);
await tab.evaluate(() => document.getElementById('drawPanel').scrollIntoView({ block: 'end' }));
await tab.screenshot({ path: join(docs, 'lab-drawing-phone.png') });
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
