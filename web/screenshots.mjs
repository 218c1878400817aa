// Draws the README's pictures of the lab: docs/lab-desktop.png (a 1366 x 768
// projector) and docs/lab-phone.png (a phone's first screen).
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

// Pair coordination in the colour-blind palette, K lowered at sweep 120.
let tab = await open({ width: 1366, height: 768 }, 1);
await tab.selectOption('#preset', 'paircoord4');
await tab.selectOption('#palette', 'safe');
await runTo(tab, 120);
await tab.fill('#parameter-K', '0.3');
await tab.press('#parameter-K', 'Enter');
await runTo(tab, 250);
await tab.mouse.move(520, 420);
await tab.screenshot({ path: join(docs, 'lab-desktop.png') });
await tab.close();

tab = await open({ width: 390, height: 844 }, 2);
await tab.selectOption('#preset', 'potts-cyclic');
await runTo(tab, 150);
await tab.screenshot({ path: join(docs, 'lab-phone.png') });
await browser.close();
