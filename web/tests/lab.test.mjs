// SPDX-License-Identifier: MIT
// The lab in a real browser (Debian's Chromium, headless, driven by
// playwright-core), against lattice-run: the same pictures, the same
// lattices, and runs that replay. Run by ctest (label lab) with
//   LAB_PAGE     the built page, LATTICE_RUN the runner, CHROMIUM the browser.
import { test, before, after, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { pathToFileURL, fileURLToPath } from 'node:url';
import { launchChromium } from '../browser.mjs';

const page = process.env.LAB_PAGE;
const latticeRun = process.env.LATTICE_RUN;
const pageUrl = pathToFileURL(page).href;
const scratch = mkdtempSync(join(tmpdir(), 'lab-test-'));
let browser;
let errors = [];

before(async () => {
  browser = await launchChromium();
});
after(async () => {
  await browser?.close();
  rmSync(scratch, { recursive: true, force: true });
});
// No case may leave a console error or an uncaught exception behind.
afterEach(() => {
  const seen = errors;
  errors = [];
  assert.deepEqual(seen, []);
});

async function openLab(url = pageUrl, viewport = { width: 1366, height: 768 }) {
  const context = await browser.newContext({ viewport, acceptDownloads: true });
  const tab = await context.newPage();
  tab.on('console', (m) => { if (m.type() === 'error' || m.type() === 'warning') errors.push(`console: ${m.text()}`); });
  tab.on('pageerror', (e) => errors.push(`page: ${e.message}`));
  await tab.goto(url);
  await tab.waitForSelector('body[data-ready=true]', { timeout: 30000 });
  return tab;
}

// A phone's page on coordgame-a at L = 40, three sweeps run, and `touch`,
// which sends touch events of the points given (each [x, y], in order of
// their ids) as the screen would.
async function openTouchLab() {
  const context = await browser.newContext({ viewport: { width: 390, height: 844 }, deviceScaleFactor: 2, hasTouch: true, isMobile: true });
  const tab = await context.newPage();
  tab.on('pageerror', (e) => errors.push(`page: ${e.message}`));
  await tab.goto(`${pageUrl}#program=coordgame-a&L=40&sweeps=3`);
  await tab.waitForSelector('body[data-ready=true]');
  await tab.keyboard.press('t');
  await stoppedAt(tab, 3);
  const cdp = await context.newCDPSession(tab);
  const touch = (type, points) => cdp.send('Input.dispatchTouchEvent', { type, touchPoints: points.map(([x, y], id) => ({ x, y, id })) });
  return { tab, touch };
}

function run(...args) {
  return execFileSync(latticeRun, args, { cwd: scratch, stdio: ['ignore', 'pipe', 'pipe'] });
}

// Runs Copy command's text as a user pasting it would, through a shell,
// with `more` (plain words) after it.
function runCommand(command, ...more) {
  assert.ok(command.startsWith('lattice-run '), command);
  const path = `${dirname(resolve(latticeRun))}:${process.env.PATH}`;
  return execFileSync('/bin/sh', ['-c', [command, ...more].join(' ')],
                      { cwd: scratch, env: { ...process.env, PATH: path }, stdio: ['ignore', 'pipe', 'pipe'] });
}

// Waits until the lab's run stands still at `sweep` of its Start.
async function stoppedAt(tab, sweep) {
  await tab.waitForFunction((s) => {
    const status = window.lab.state.status;
    return status && status.sweep === s && !status.running && !window.lab.state.running;
  }, sweep, { timeout: 60000 });
}

// The lab's lattice as lattice-run --dump writes it: a byte a site, (i, j) at i * L + j.
async function labDump(tab) {
  return Buffer.from(await tab.evaluate(async () => Array.from(await window.lab.simulation.lattice())));
}

// The differing pixels between the lab's window picture and a PNG file.
async function pictureDifference(tab, file) {
  const png = readFileSync(file).toString('base64');
  return tab.evaluate(async (data) => {
    const pixels = async (blob) => {
      const bitmap = await createImageBitmap(blob);
      const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
      const context = canvas.getContext('2d');
      context.drawImage(bitmap, 0, 0);
      return { width: bitmap.width, height: bitmap.height, data: context.getImageData(0, 0, bitmap.width, bitmap.height).data };
    };
    const theirs = await pixels(await (await fetch(`data:image/png;base64,${data}`)).blob());
    const ours = await pixels(await window.lab.simulation.view());
    if (theirs.width !== ours.width || theirs.height !== ours.height) {
      return `sizes differ: ${ours.width}x${ours.height} against ${theirs.width}x${theirs.height}`;
    }
    let differing = 0;
    for (let k = 0; k < ours.data.length; ++k) differing += ours.data[k] !== theirs.data[k];
    return differing;
  }, png);
}

// Types a value into a parameter's field and enters it.
async function enter(tab, name, value) {
  await tab.fill(`#parameter-${name}`, value);
  await tab.press(`#parameter-${name}`, 'Enter');
}

// Steps `count` sweeps with Step N and waits until the run stands at `sweep`.
async function stepTo(tab, count, sweep) {
  await tab.fill('#stepCount', String(count));
  await tab.click('#stepN');
  await stoppedAt(tab, sweep);
}

async function download(tab, click) {
  const [file] = await Promise.all([tab.waitForEvent('download'), click()]);
  const path = join(scratch, file.suggestedFilename());
  await file.saveAs(path);
  return path;
}

test('every preset, stepped 30 sweeps in the page, shows lattice-run\'s picture and lattice', async () => {
  const tab = await openLab();
  const programs = run('--list').toString().trim().split('\n');
  assert.equal(programs.length, 7);
  for (const program of programs) {
    await tab.selectOption('#preset', program);
    await tab.fill('#stepCount', '30');
    await tab.click('#stepN');
    await stoppedAt(tab, 30);
    run(program, '--sweeps', '30', '--png', `${program}.png`, '--dump', `${program}.dump`);
    assert.equal(await pictureDifference(tab, join(scratch, `${program}.png`)), 0, program);
    assert.ok((await labDump(tab)).equals(readFileSync(join(scratch, `${program}.dump`))), program);
  }
  await tab.context().close();
});

test('a run with live changes, exported, replays to the same lattice: in lattice-run by file and by command, and imported into the lab', async () => {
  const tab = await openLab();
  await tab.selectOption('#preset', 'potts-cyclic');
  await enter(tab, 'L', '48');
  await enter(tab, 'seed', '77');
  await stepTo(tab, 12, 12);  // a Start with the new setup, then 12 sweeps
  await enter(tab, 'cyclic', '0.6');
  await stepTo(tab, 9, 21);
  await enter(tab, 'K', '0.35');
  await tab.click('#step');
  await stoppedAt(tab, 22);

  const file = await download(tab, () => tab.click('#exportRun'));
  const exported = JSON.parse(readFileSync(file, 'utf8'));
  assert.deepEqual(exported.schedule, [
    { start: 1, sweep: 13, name: 'cyclic', value: 0.6 },
    { start: 1, sweep: 22, name: 'K', value: 0.35 },
  ]);
  const ours = await labDump(tab);
  run('--run', file, '--dump', 'replayed.dump');
  assert.ok(ours.equals(readFileSync(join(scratch, 'replayed.dump'))));

  await tab.evaluate(() => { document.getElementById('command').value = ''; });
  await tab.click('#copyCommand');
  await tab.waitForFunction(() => document.getElementById('command').value.startsWith('lattice-run '));
  runCommand(await tab.inputValue('#command'), '--dump', 'command.dump');
  assert.ok(ours.equals(readFileSync(join(scratch, 'command.dump'))));
  await tab.context().close();

  const again = await openLab();
  await again.setInputFiles('#importFile', file);
  await again.waitForFunction(() => /loaded/.test(document.getElementById('message').textContent));
  assert.equal(await again.inputValue('#parameter-L'), '48');
  await again.keyboard.press('t');
  await stoppedAt(again, 22);
  assert.ok((await labDump(again)).equals(ours));
  // A file that is not a run is refused in place, and the lab stays as it was.
  await again.setInputFiles('#importFile', { name: 'notes.json', mimeType: 'application/json', buffer: Buffer.from('{"format": "x"}') });
  await again.waitForFunction(() => /^notes\.json: /.test(document.getElementById('message').textContent));
  assert.equal(await again.evaluate(() => window.lab.state.status.sweep), 22);
  await again.context().close();
});

test('a link holds the run: opened (from a web server too) it replays to the same lattice', async () => {
  const tab = await openLab();
  await tab.selectOption('#preset', 'hawkdove-logit');
  await enter(tab, 'L', '40');
  await stepTo(tab, 7, 7);
  await enter(tab, 'T', '1.25');
  await stepTo(tab, 5, 12);
  await tab.click('#copyLink');
  // The box holds the link once the worker has answered.
  await tab.waitForFunction(() => document.getElementById('command').value.includes('#program='));
  const link = await tab.inputValue('#command');
  const ours = await labDump(tab);
  await tab.context().close();

  const server = spawn(process.execPath, [fileURLToPath(new URL('../serve.mjs', import.meta.url)), join(page, '..')]);
  const address = await new Promise((resolve) => server.stdout.on('data', (d) => resolve(/http:\S+/.exec(String(d))[0])));
  try {
    for (const base of [pageUrl, address]) {
      const replay = await openLab(base + link.slice(link.indexOf('#')));
      assert.equal(await replay.inputValue('#parameter-T'), '1.5');  // the Start's value; 1.25 comes at sweep 8
      assert.equal(await replay.inputValue('#runToSweep'), '12');
      await replay.keyboard.press('t');
      await stoppedAt(replay, 12);
      assert.ok((await labDump(replay)).equals(ours), base);
      await replay.context().close();
    }
  } finally {
    server.kill();
  }
});

test('the keyboard alone starts, pauses, steps, changes K and exports', async () => {
  const tab = await openLab();
  await tab.selectOption('#preset', 'coordgame-b');
  await tab.locator('#preset').blur();
  await tab.keyboard.press('s');
  await tab.waitForFunction(() => window.lab.state.status.sweep >= 3);
  await tab.keyboard.press('Space');
  await tab.waitForFunction(() => !window.lab.state.running && !window.lab.state.status.running);
  const paused = await tab.evaluate(() => window.lab.state.status.sweep);
  await tab.keyboard.press('.');
  await stoppedAt(tab, paused + 1);
  // Tab from the last button of the header reaches the view, then the panels' fields.
  await tab.focus('#help');
  let focused = '';
  for (let k = 0; k < 40 && focused !== 'parameter-K'; ++k) {
    await tab.keyboard.press('Tab');
    focused = await tab.evaluate(() => document.activeElement.id);
  }
  assert.equal(focused, 'parameter-K');
  await tab.keyboard.press('Control+A');
  await tab.keyboard.type('0.4');
  await tab.keyboard.press('Enter');
  await tab.waitForFunction(() => window.lab.state.status.values.K === 0.4);
  await tab.keyboard.press('Escape');
  await tab.evaluate(() => document.activeElement.blur());
  await tab.keyboard.press('.');
  await stoppedAt(tab, paused + 2);
  const file = await download(tab, () => tab.keyboard.press('x'));
  const exported = JSON.parse(readFileSync(file, 'utf8'));
  assert.equal(exported.sweeps, paused + 2);
  assert.deepEqual(exported.schedule, [{ start: 1, sweep: paused + 2, name: 'K', value: 0.4 }]);
  // Every control has a name that a screen reader says.
  const unnamed = await tab.evaluate(() => [...document.querySelectorAll('button, input, select, textarea')]
    .filter((e) => !e.hidden && e.type !== 'file' && !(e.getAttribute('aria-label') || e.labels?.length || e.textContent.trim()))
    .map((e) => e.id));
  assert.deepEqual(unnamed, []);
  await tab.context().close();
});

test('a bad value is refused in place with the engine\'s message, and the run goes on untouched', async () => {
  const tab = await openLab();
  await stepTo(tab, 4, 4);
  const before = await labDump(tab);
  const cases = [
    ['K', '', "K: '' is not a number"],
    ['K', 'abc', "K: 'abc' is not a number"],
    ['K', '0', 'K: 0 is out of range: K must be above 0'],
    ['S', '1e999', "S: '1e999' is not a number"],
    ['L', '3', 'L: 3 is too small: at least 4'],
    ['L', '100.5', "L: '100.5' is not a whole number"],
    ['seed', '0', "seed: '0' is not a whole number from 1 to 2147483646"],
    ['start', 'all:Q', 'start: all: coordgame-a has no strategy'],
  ];
  for (const [name, text, message] of cases) {
    await tab.fill(`#parameter-${name}`, text);
    await tab.press(`#parameter-${name}`, 'Enter');
    // The field may still show the case before's refusal: wait for this one's (the engine
    // answers from its worker), then say what is shown if it never comes.
    await tab.waitForFunction(([n, m]) => document.getElementById(`parameter-${n}`).getAttribute('aria-invalid') === 'true'
      && document.getElementById(`problem-${n}`).textContent.startsWith(m), [name, message], { timeout: 5000 }).catch(() => {});
    const shown = await tab.textContent(`#problem-${name}`);
    assert.ok(shown.startsWith(message), `${name}=${text}: shown ${JSON.stringify(shown)}`);
  }
  const status = await tab.evaluate(() => window.lab.state.status);
  assert.equal(status.sweep, 4);
  assert.equal(status.start, 1);
  assert.equal(status.values.K, 0.2);
  assert.ok((await labDump(tab)).equals(before));
  // The refused L and seed never took: the next sweep is this Start's.
  await tab.click('#step');
  await stoppedAt(tab, 5);
  const status5 = await tab.evaluate(() => window.lab.state.status);
  assert.deepEqual([status5.side, status5.seed, status5.start], [600, 2593, 1]);
  // A link that is not a run is refused in place too, and the lab starts as usual.
  const linked = await openLab(`${pageUrl}#program=coordgame-a&K=-1`);
  assert.match(await linked.textContent('#message'), /K: -1 is out of range/);
  assert.equal(await linked.inputValue('#parameter-K'), '0.2');
  await linked.context().close();
  await tab.context().close();
});

test('the saved files: one pixel per site, the densities, and a film of numbered frames in one zip', async () => {
  const tab = await openLab();
  await tab.selectOption('#preset', 'paircoord4');
  await enter(tab, 'L', '32');
  await tab.click('#step');
  await stoppedAt(tab, 1);
  await tab.fill('#filmEvery', '2');
  await tab.selectOption('#filmKind', 'zip');
  await tab.click('#film');
  await stepTo(tab, 6, 7);
  const zip = await download(tab, () => tab.click('#film'));
  const listing = execFileSync('unzip', ['-Z1', zip]).toString().trim().split('\n');
  assert.deepEqual(listing, ['paircoord4-s000002.png', 'paircoord4-s000004.png', 'paircoord4-s000006.png']);
  execFileSync('unzip', ['-tq', zip]);

  const lattice = await download(tab, () => tab.click('#saveLattice'));
  run('paircoord4', '--set', 'L=32', '--sweeps', '7', '--lattice-png', 'paircoord4-lattice.png');
  assert.ok(readFileSync(lattice).subarray(16, 24).equals(readFileSync(join(scratch, 'paircoord4-lattice.png')).subarray(16, 24)));
  const same = await tab.evaluate(async ([a, b]) => {
    const pixels = async (data) => {
      const bitmap = await createImageBitmap(await (await fetch(`data:image/png;base64,${data}`)).blob());
      const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
      canvas.getContext('2d').drawImage(bitmap, 0, 0);
      return canvas.getContext('2d').getImageData(0, 0, bitmap.width, bitmap.height).data.join();
    };
    return (await pixels(a)) === (await pixels(b));
  }, [readFileSync(lattice).toString('base64'), readFileSync(join(scratch, 'paircoord4-lattice.png')).toString('base64')]);
  assert.ok(same);

  const csv = readFileSync(await download(tab, () => tab.click('#saveCsv')), 'utf8').trim().split('\n');
  assert.equal(csv[0], 'start,sweep,1 (pair),2 (pair),3 (neutral),4 (neutral),interface,payoff,order');
  assert.equal(csv.length, 1 + 8);  // sweeps 0 to 7
  run('paircoord4', '--set', 'L=32', '--sweeps', '7', '--census', 'census.csv', '--table', 'paircoord4-table.csv');
  const census = readFileSync(join(scratch, 'census.csv'), 'utf8').trim().split('\n');
  const last = census[census.length - 1].split(',').slice(2).map(Number);
  assert.deepEqual(csv[8].split(',').slice(2, 6).map((d) => Math.round(Number(d) * 32 * 32)), last);
  // The quantity columns are the runner's table's, named and ordered alike,
  // and hold the same numbers at the same sweep.
  const table = readFileSync(join(scratch, 'paircoord4-table.csv'), 'utf8').trim().split('\n');
  const header = table[0].split(',');
  const quantities = header.slice(header.indexOf('sweep') + 1);
  assert.deepEqual(csv[0].split(',').slice(2), quantities);
  assert.deepEqual(csv[8].split(',').slice(2).map(Number),
                   table[table.length - 1].split(',').slice(header.indexOf('sweep') + 1).map(Number));
  await tab.context().close();
});

test('the film that plays: an animated PNG of the sites in view at its whole pixels a site, each frame the lattice after its sweep', async () => {
  const tab = await openLab();
  await tab.selectOption('#preset', 'paircoord4');
  await enter(tab, 'L', '32');
  await tab.click('#step');
  await stoppedAt(tab, 1);
  await tab.fill('#filmEvery', '2');
  assert.equal(await tab.inputValue('#filmKind'), 'apng');  // the film that plays comes first
  await tab.click('#film');
  await stepTo(tab, 6, 7);
  const file = await download(tab, () => tab.click('#film'));
  assert.match(file, /paircoord4-film\.png$/);
  await tab.waitForFunction(() => /^Saved a film of 3 frames, sweeps 2 to 6/.test(document.getElementById('message').textContent));
  const zoom = /^(\d+) px\/site$/.exec(await tab.textContent('#zoomLevel'));
  assert.ok(zoom, 'Fit shows whole pixels a site here');
  const dumps = [2, 4, 6].map((sweep) => {
    run('paircoord4', '--set', 'L=32', '--sweeps', String(sweep), '--dump', `film-${sweep}.dump`);
    return readFileSync(join(scratch, `film-${sweep}.dump`)).toString('base64');
  });
  // Chromium's own decoder plays the file; each frame against lattice-run's
  // lattice at that sweep, painted a site to `scale` x `scale` pixels.
  const played = await tab.evaluate(async ([data, dumps, side]) => {
    const bytes = (text) => Uint8Array.from(atob(text), (c) => c.charCodeAt(0));
    const decoder = new ImageDecoder({ data: bytes(data), type: 'image/png' });
    await decoder.tracks.ready;
    const track = decoder.tracks.selectedTrack;
    const palette = window.lab.state.program.palette;
    const out = { animated: track.animated, frames: track.frameCount, sizes: [], differing: [] };
    for (let k = 0; k < track.frameCount; ++k) {
      const { image } = await decoder.decode({ frameIndex: k });
      const width = image.displayWidth, height = image.displayHeight;
      const canvas = new OffscreenCanvas(width, height);
      canvas.getContext('2d').drawImage(image, 0, 0);
      image.close();
      const pixels = canvas.getContext('2d').getImageData(0, 0, width, height).data;
      const lattice = bytes(dumps[k]);
      const scale = width / side;
      let differing = 0;
      for (let y = 0; y < height; ++y) {
        for (let x = 0; x < width; ++x) {
          const colour = palette[lattice[Math.floor(x / scale) * side + Math.floor(y / scale)]];
          const p = 4 * (y * width + x);
          differing += pixels[p] !== colour >> 16 || pixels[p + 1] !== ((colour >> 8) & 0xff) || pixels[p + 2] !== (colour & 0xff);
        }
      }
      out.sizes.push([width, height]);
      out.differing.push(differing);
    }
    return out;
  }, [readFileSync(file).toString('base64'), dumps, 32]);
  const side = 32 * Number(zoom[1]);
  assert.deepEqual(played, { animated: true, frames: 3, sizes: [[side, side], [side, side], [side, side]], differing: [0, 0, 0] });
  // Films differ from frame to frame: a still would pass the comparison only by luck.
  assert.notEqual(dumps[0], dumps[2]);
  await tab.context().close();
});

test('a live value typed while paused is left out of Export, Copy command and Copy link until it applies, so each replays as shown', async () => {
  const tab = await openLab();
  await tab.selectOption('#preset', 'coordgame-b');
  await enter(tab, 'L', '32');
  await stepTo(tab, 5, 5);
  await enter(tab, 'K', '0.45');  // comes before sweep 6, which is not made
  await tab.waitForFunction(() => window.lab.state.status.values.K === 0.45);
  const ours = await labDump(tab);

  const file = await download(tab, () => tab.click('#exportRun'));
  assert.deepEqual(JSON.parse(readFileSync(file, 'utf8')).schedule ?? [], []);
  run('--run', file, '--dump', 'pending-file.dump');
  assert.ok(ours.equals(readFileSync(join(scratch, 'pending-file.dump'))));

  await tab.evaluate(() => { document.getElementById('command').value = ''; });
  await tab.click('#copyCommand');
  await tab.waitForFunction(() => document.getElementById('command').value.startsWith('lattice-run '));
  runCommand(await tab.inputValue('#command'), '--dump', 'pending-command.dump');
  assert.ok(ours.equals(readFileSync(join(scratch, 'pending-command.dump'))));

  await tab.click('#copyLink');
  await tab.waitForFunction(() => document.getElementById('command').value.includes('#program='));
  const link = await tab.inputValue('#command');
  const replay = await openLab(pageUrl + link.slice(link.indexOf('#')));
  await replay.keyboard.press('t');
  await stoppedAt(replay, 5);
  assert.ok((await labDump(replay)).equals(ours));
  await replay.context().close();

  // Once the next sweep is made, the change is in the run.
  await tab.click('#step');
  await stoppedAt(tab, 6);
  const after = await download(tab, () => tab.click('#exportRun'));
  assert.deepEqual(JSON.parse(readFileSync(after, 'utf8')).schedule, [{ start: 1, sweep: 6, name: 'K', value: 0.45 }]);
  run('--run', after, '--dump', 'applied.dump');
  assert.ok((await labDump(tab)).equals(readFileSync(join(scratch, 'applied.dump'))));
  await tab.context().close();
});

test('the live fields show the values in force as a replayed schedule changes them', async () => {
  const tab = await openLab(`${pageUrl}#program=coordgame-a&L=24&sweeps=8&change=1:5:K=0.9&change=1:7:S=0.3`);
  assert.equal(await tab.inputValue('#parameter-K'), '0.2');
  await tab.keyboard.press('t');
  await stoppedAt(tab, 8);
  assert.deepEqual([await tab.inputValue('#parameter-K'), await tab.inputValue('#parameter-S')], ['0.9', '0.3']);
  await tab.context().close();
});

test('Pause shows within one display frame, says it is pausing until the sweep in progress ends, and the run then stands still', async () => {
  const tab = await openLab();
  await tab.selectOption('#preset', 'potts-cyclic');
  await enter(tab, 'L', '2048');
  await tab.selectOption('#perFrame', '100');
  await tab.click('#start');
  await tab.waitForFunction(() => window.lab.state.status.sweep >= 1 && window.lab.state.running, null, { timeout: 60000 });
  const shown = await tab.evaluate(async () => {
    const button = document.getElementById('pause');
    button.click();
    await new Promise((resolve) => requestAnimationFrame(resolve));
    return { button: button.textContent, status: document.getElementById('status').textContent };
  });
  assert.equal(shown.button, 'Continue');
  assert.match(shown.status, /pausing|paused/);
  assert.doesNotMatch(shown.status, /sweeps\/s/);
  await tab.waitForFunction(() => !window.lab.state.pausing && !window.lab.state.status.running
    && /paused$/.test(document.getElementById('status').textContent), null, { timeout: 60000 });
  const draws = () => tab.evaluate(() => window.lab.simulation.draws());
  const stopped = await draws();
  await new Promise((resolve) => setTimeout(resolve, 300));
  assert.equal(await draws(), stopped);
  await tab.context().close();
});

test('the Pause button says what pressing it does: before the first Start, after a change of game, after an import mid-run', async () => {
  const tab = await openLab();
  const label = () => tab.textContent('#pause');
  assert.equal(await label(), 'Start');
  await tab.click('#pause');
  await tab.waitForFunction(() => window.lab.state.status.start === 1 && window.lab.state.running);
  assert.equal(await label(), 'Pause');
  await tab.selectOption('#preset', 'coordgame-b');  // mid-run
  await tab.waitForFunction(() => window.lab.state.program.name === 'coordgame-b');
  assert.equal(await label(), 'Start');
  assert.equal(await tab.evaluate(() => window.lab.state.running), false);
  await tab.click('#start');
  await tab.waitForFunction(() => window.lab.state.status.start === 1 && window.lab.state.running);
  await tab.click('#pause');
  await tab.waitForFunction(() => !window.lab.state.status.running);
  assert.equal(await label(), 'Continue');
  await tab.click('#pause');
  await tab.waitForFunction(() => window.lab.state.running);
  const description = { format: 'lattice-games/run', format_version: 1, program: 'hawkdove-logit', sweeps: 5,
                        parameters: [{ name: 'L', value: 16 }] };
  await tab.setInputFiles('#importFile', { name: 'hd.json', mimeType: 'application/json', buffer: Buffer.from(JSON.stringify(description)) });
  await tab.waitForFunction(() => /^hd\.json loaded/.test(document.getElementById('message').textContent));
  assert.equal(await label(), 'Start');
  await tab.context().close();
});

test('Restart and New seed keep Run to and the setup values typed for the next Start; New seed keeps the live values in force', async () => {
  const tab = await openLab();
  await tab.selectOption('#preset', 'coordgame-b');
  await stepTo(tab, 3, 3);
  await tab.fill('#runToSweep', '37');
  await enter(tab, 'L', '40');
  await enter(tab, 'K', '0.35');
  await tab.waitForFunction(() => window.lab.state.status.values.K === 0.35);
  const kept = async () => ({
    runTo: await tab.inputValue('#runToSweep'),
    L: await tab.inputValue('#parameter-L'),
    waiting: await tab.evaluate(() => document.querySelector('.parameter[data-name=L]').classList.contains('waiting')),
  });

  await tab.click('#restart');
  await stoppedAt(tab, 0);
  assert.deepEqual(await kept(), { runTo: '37', L: '40', waiting: true });
  // Restart is the run's beginning: its own K, said in the message.
  const own = await tab.evaluate(() => String(window.lab.state.program.parameters.find((p) => p.name === 'K').value));
  assert.equal(await tab.inputValue('#parameter-K'), own);
  assert.match(await tab.textContent('#message'), /^Restarted at sweep 0: .*live values/);

  await enter(tab, 'K', '0.35');
  await tab.waitForFunction(() => window.lab.state.status.values.K === 0.35);
  await tab.click('#newSeed');
  await tab.waitForFunction(() => /^New seed/.test(document.getElementById('message').textContent));
  assert.deepEqual(await kept(), { runTo: '37', L: '40', waiting: true });
  assert.equal(await tab.inputValue('#parameter-K'), '0.35');
  const status = await tab.evaluate(() => window.lab.state.status);
  assert.equal(status.values.K, 0.35);
  assert.notEqual(status.seed, 2593);
  // The new seed is the one in force, not one waiting.
  assert.equal(await tab.inputValue('#parameter-seed'), String(status.seed));
  assert.equal(await tab.evaluate(() => document.querySelector('.parameter[data-name=seed]').classList.contains('waiting')), false);
  // The typed L comes with the next Start.
  await tab.click('#start');
  await tab.waitForFunction(() => window.lab.state.status.side === 40);
  await tab.context().close();
});

test('a refusal goes away once a valid action follows', async () => {
  const tab = await openLab();
  await tab.fill('#stepCount', 'abc');
  await tab.click('#stepN');
  await tab.waitForFunction(() => /^Step: 'abc'/.test(document.getElementById('message').textContent));
  await enter(tab, 'K', 'xyz');
  await tab.waitForFunction(() => document.getElementById('problem-K').textContent !== '');
  await tab.click('#step');
  await stoppedAt(tab, 1);
  assert.equal(await tab.textContent('#message'), '');
  assert.equal(await tab.textContent('#problem-K'), '');
  assert.equal(await tab.inputValue('#parameter-K'), '0.2');
  await tab.context().close();
});

test('what the lab cannot replay is refused in place, and the lab stays as it was', async () => {
  const tab = await openLab();
  await stepTo(tab, 2, 2);
  const base = { format: 'lattice-games/run', format_version: 1, program: 'coordgame-a', sweeps: 10,
                 parameters: [{ name: 'L', value: 16 }] };
  const many = Array.from({ length: 100001 }, (_, k) => ({ start: 1, sweep: 1 + (k % 10), name: 'K', value: 0.5 }));
  const cases = [
    [{ ...base, starts: 2 }, 'the lab replays one Start; this description has 2'],
    [{ ...base, until: 'frozen' }, 'the lab runs every sweep; this description stops early, when the lattice is frozen (until)'],
    [{ ...base, replicates: 3 }, 'the lab runs one replicate; this description has 3'],
    [{ ...base, schedule: many }, 'it holds 100001 changes; the lab replays at most 10000'],
  ];
  for (const [k, [d, message]] of cases.entries()) {
    const name = `case${k}.json`;
    await tab.setInputFiles('#importFile', { name, mimeType: 'application/json', buffer: Buffer.from(JSON.stringify(d)) });
    await tab.waitForFunction((n) => document.getElementById('message').textContent.startsWith(`${n}: `), name);
    assert.equal(await tab.textContent('#message'), `${name}: ${message}`);
    const status = await tab.evaluate(() => window.lab.state.status);
    assert.deepEqual([status.program, status.start, status.sweep, status.side], ['coordgame-a', 1, 2, 600], name);
  }
  await tab.context().close();
  // A link without sweeps: set up, and nothing to replay.
  const linked = await openLab(`${pageUrl}#program=coordgame-a&L=24`);
  assert.equal(await linked.textContent('#message'), 'The link loaded: press S to start it.');
  await linked.context().close();
});

test('touch: a tap names the site, its strategy and its payoff; two fingers pinch about their middle; one drags', async () => {
  const { tab, touch } = await openTouchLab();
  const tapAt = async (x, y) => {
    await touch('touchStart', [[x, y]]);
    await touch('touchEnd', []);
  };
  const named = async (said) => {
    await tab.waitForFunction((s) => /payoff/.test(document.getElementById('hover').textContent)
      && document.getElementById('hover').textContent !== s, said);
    return tab.textContent('#hover');
  };
  const zoomShown = () => tab.evaluate(() => Number(/([\d.]+)/.exec(document.getElementById('zoomLevel').textContent)[1]));
  const box = await tab.locator('#viewport').boundingBox();
  const cx = box.x + box.width / 2, cy = box.y + box.height / 2;

  // A tap in the middle of the view: the middle site, named with its payoff.
  await tapAt(cx, cy);
  const said = await named('');
  const m = /^site \(i, j\) = \((\d+), (\d+)\): (D|C), payoff (-?[\d.]+)$/.exec(said);
  assert.ok(m, said);
  const [i, j] = [Number(m[1]), Number(m[2])];
  assert.ok(Math.abs(i - 20) <= 1 && Math.abs(j - 20) <= 1, said);
  // The payoff from the lattice as lattice-run dumps it: D-D 0, D-C 0.5, C-D -0.5, C-C 1.
  const codes = await labDump(tab);
  const code = (a, b) => codes[((a + 40) % 40) * 40 + ((b + 40) % 40)];
  const pay = [[0, 0.5], [-0.5, 1]];
  const own = code(i, j);
  assert.equal(m[3], ['D', 'C'][own]);
  assert.equal(Number(m[4]), [[i - 1, j], [i + 1, j], [i, j - 1], [i, j + 1]].reduce((sum, [a, b]) => sum + pay[own][code(a, b)], 0));

  // A pinch opening to twice the distance doubles the zoom; the site under
  // its middle stays there.
  const before = await zoomShown();
  await touch('touchStart', [[cx - 40, cy], [cx + 40, cy]]);
  for (let k = 1; k <= 4; ++k) await touch('touchMove', [[cx - 40 - 10 * k, cy], [cx + 40 + 10 * k, cy]]);
  await touch('touchEnd', []);
  const after = await zoomShown();
  assert.ok(Math.abs(after / before - 2) < 0.05, `${before} -> ${after}`);
  await tab.evaluate(() => { document.getElementById('hover').textContent = ''; });
  await tapAt(cx, cy);
  assert.match(await named(''), new RegExp(`^site \\(i, j\\) = \\(${i}, ${j}\\)`));
  // One finger drags the lattice 10 sites to the left: the middle site is then 10 further on.
  await touch('touchStart', [[cx, cy]]);
  for (let k = 1; k <= 5; ++k) await touch('touchMove', [[cx - 2 * k * after, cy]]);
  await touch('touchEnd', []);
  await tab.evaluate(() => { document.getElementById('hover').textContent = ''; });
  await tapAt(cx, cy);
  assert.match(await named(''), new RegExp(`^site \\(i, j\\) = \\(${i + 10}, ${j}\\)`));
  await tab.context().close();
});

test('on a phone the lattice stays in view above every live parameter, and no menu or field is cut off; the sliders span the catalogue\'s ranges', async () => {
  const screen = { width: 390, height: 844 };
  const tab = await openLab(pageUrl, screen);
  await tab.selectOption('#preset', 'coordgame-a');
  await tab.click('#step');
  await stoppedAt(tab, 1);
  // The longest values each field takes, waiting for the next Start.
  await enter(tab, 'seed', '2147483646');
  await enter(tab, 'start', 'random:0.125');
  const cut = await tab.evaluate(() => {
    const out = [];
    for (const input of document.querySelectorAll('input[type=text]')) {
      if (input.scrollWidth > input.clientWidth) out.push(`${input.id || input.getAttribute('aria-label')}: ${input.value}`);
    }
    // A menu shows an option whole if a menu sized to that option alone is no wider.
    const menu = document.getElementById('preset');
    for (const option of menu.options) {
      const alone = document.createElement('select');
      alone.style.cssText = 'position: absolute; visibility: hidden; width: auto; max-width: none';
      alone.add(new Option(option.text));
      document.body.append(alone);
      if (alone.offsetWidth > menu.offsetWidth) out.push(`the game menu: ${option.text}`);
      alone.remove();
    }
    if (document.documentElement.scrollWidth > innerWidth) out.push('the page is wider than the screen');
    return out;
  });
  assert.deepEqual(cut, []);
  // Each live field and slider, scrolled to, is on the screen and not under
  // anything, with the whole lattice on the screen above it.
  const live = ['K', 'S', 'T', 'R', 'P'].flatMap((name) => [`parameter-${name}`, `slider-${name}`]);
  for (const id of live) {
    const seen = await tab.evaluate((id) => {
      const element = document.getElementById(id);
      element.scrollIntoView({ block: 'nearest' });
      const box = element.getBoundingClientRect();
      const lattice = document.getElementById('viewport').getBoundingClientRect();
      const top = document.elementFromPoint(box.x + box.width / 2, box.y + box.height / 2);
      return { onTop: top === element, below: box.top >= lattice.bottom, lattice: lattice.top >= 0 && lattice.bottom <= innerHeight,
               inScreen: box.top >= 0 && box.bottom <= innerHeight };
    }, id);
    assert.deepEqual(seen, { onTop: true, below: true, lattice: true, inScreen: true }, id);
  }
  const range = (id) => tab.evaluate((id) => [document.getElementById(id).min, document.getElementById(id).max], id);
  assert.deepEqual(await range('slider-K'), ['0.01', '1']);
  assert.deepEqual(await range('slider-S'), ['-1.5', '0.5']);
  await tab.context().close();
});

test('changed sites: marked on the screen, never in the saved pictures', async () => {
  const tab = await openLab();
  await tab.selectOption('#preset', 'potts-cyclic');
  await enter(tab, 'L', '64');
  await tab.click('#step');
  await stoppedAt(tab, 1);
  await tab.check('#highlight');
  const magenta = () => tab.evaluate(() => {
    // Read from a copy: reading the page's canvas itself twice draws a console warning.
    const canvas = document.getElementById('lattice');
    const copy = new OffscreenCanvas(canvas.width, canvas.height).getContext('2d');
    copy.drawImage(canvas, 0, 0);
    const data = copy.getImageData(0, 0, canvas.width, canvas.height).data;
    let n = 0;
    for (let k = 0; k < data.length; k += 4) n += data[k] === 255 && data[k + 1] === 0 && data[k + 2] === 255;
    return n;
  });
  const before = await labDump(tab);
  await tab.click('#step');
  await stoppedAt(tab, 2);
  let changed = 0;
  const now = await labDump(tab);
  for (let k = 0; k < now.length; ++k) changed += now[k] !== before[k];
  assert.ok(changed > 0);
  assert.ok((await magenta()) > 0);
  const lattice = await download(tab, () => tab.click('#saveLattice'));
  run('potts-cyclic', '--set', 'L=64', '--sweeps', '2', '--lattice-png', 'potts-64.png');
  const same = await tab.evaluate(async ([a, b]) => {
    const pixels = async (data) => {
      const bitmap = await createImageBitmap(await (await fetch(`data:image/png;base64,${data}`)).blob());
      const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
      canvas.getContext('2d').drawImage(bitmap, 0, 0);
      return canvas.getContext('2d').getImageData(0, 0, bitmap.width, bitmap.height).data.join();
    };
    return (await pixels(a)) === (await pixels(b));
  }, [readFileSync(lattice).toString('base64'), readFileSync(join(scratch, 'potts-64.png')).toString('base64')]);
  assert.ok(same);
  await tab.uncheck('#highlight');
  assert.equal(await magenta(), 0);
  await tab.context().close();
});

test('a link holds the view too: palette, plotted quantities, speed and zoom come back as they were', async () => {
  const tab = await openLab(`${pageUrl}#program=potts-cyclic&L=48&sweeps=4&palette=safe&plot=payoff,interface&speed=0&zoom=4`);
  await tab.keyboard.press('t');
  await stoppedAt(tab, 4);
  const shown = async (t) => t.evaluate(() => ({
    palette: document.getElementById('palette').value,
    plot: [...document.querySelectorAll('#plotWhat input')].filter((b) => b.checked).map((b) => b.value),
    speed: document.getElementById('perFrame').value,
    zoom: document.getElementById('zoomLevel').textContent,
  }));
  const expected = { palette: 'safe', plot: ['interface', 'payoff'], speed: '0', zoom: '4 px/site' };
  assert.deepEqual(await shown(tab), expected);
  await tab.click('#copyLink');
  await tab.waitForFunction(() => document.getElementById('command').value.includes('#program='));
  const link = await tab.inputValue('#command');
  const again = await openLab(pageUrl + link.slice(link.indexOf('#')));
  await again.keyboard.press('t');
  await stoppedAt(again, 4);
  assert.deepEqual(await shown(again), expected);
  assert.ok((await labDump(again)).equals(await labDump(tab)));
  await again.context().close();
  await tab.context().close();
});

test('the page carries the third-party notices: a comment at its top, and a Licences section holding them as text', async () => {
  const notices = readFileSync(new URL('../THIRD-PARTY', import.meta.url), 'utf8');
  const tab = await openLab();
  const seen = await tab.evaluate(() => {
    const comment = document.firstChild.nextSibling;
    const text = document.getElementById('licenceText');
    return {
      commentType: comment.nodeType,
      comment: comment.data,
      text: text.textContent,
      elements: text.children.length,
      hidden: !document.getElementById('licences').open,
    };
  });
  assert.equal(seen.commentType, 8);  // Node.COMMENT_NODE: the comment is the one after the doctype
  for (const name of ['uPlot', 'Leon Sorokin', 'Emscripten', 'musl', 'libc++', 'Permission is hereby granted']) {
    assert.ok(seen.comment.includes(name), name);
  }
  assert.equal(seen.text, notices);
  assert.equal(seen.elements, 0);
  assert.ok(seen.hidden, 'the Licences section starts closed');
  await tab.click('#licences summary');
  assert.ok(await tab.isVisible('#licenceText'));
  await tab.context().close();
});

// Drags the pointer on the lattice from the middle of site (i, j) to that
// of another, through four places between.
async function drag(tab, from, to) {
  const box = await tab.locator('#lattice').boundingBox();
  const { x, y, zoom } = await tab.evaluate(() => window.lab.view);
  const at = (i, j) => [box.x + (i + 0.5 - x) * zoom, box.y + (j + 0.5 - y) * zoom];
  await tab.mouse.move(...at(...from));
  await tab.mouse.down();
  for (let k = 1; k <= 5; ++k) await tab.mouse.move(...at(from[0] + (to[0] - from[0]) * k / 5, from[1] + (to[1] - from[1]) * k / 5));
  await tab.mouse.up();
}

test('a drawing and an imported run\'s edits and branch replay in lattice-run to the lab\'s lattice; Undo takes back the strokes since the last sweep', async () => {
  const tab = await openLab();
  await tab.selectOption('#preset', 'coordgame-a');
  await enter(tab, 'L', '40');
  await enter(tab, 'seed', '91');
  await stepTo(tab, 4, 4);
  await tab.check('#drawOn');
  await tab.selectOption('#drawTool', 'rect');
  await tab.selectOption('#drawStrategy', '0');
  await drag(tab, [16, 12], [4, 4]);
  await tab.waitForFunction(() => window.lab.state.status.strokes === 1);
  const drawn = await labDump(tab);
  // Site (i, j), i across and j down, is byte i * L + j: the rectangle is
  // 13 sites across and 9 down, corners given either way round.
  const inside = (i, j) => i >= 4 && i <= 16 && j >= 4 && j <= 12;
  const wrong = [];
  for (let i = 0; i < 40; ++i) for (let j = 0; j < 40; ++j) if (inside(i, j) && drawn[i * 40 + j] !== 0) wrong.push([i, j]);
  assert.deepEqual(wrong, []);
  assert.ok([...Array(1600).keys()].some((k) => !inside(Math.floor(k / 40), k % 40) && drawn[k] !== 0));
  await tab.selectOption('#drawTool', 'brush');
  await tab.selectOption('#drawStrategy', '1');
  await drag(tab, [8, 24], [36, 32]);
  await tab.waitForFunction(() => window.lab.state.status.strokes === 2);
  assert.ok(!(await labDump(tab)).equals(drawn));
  await tab.click('#drawUndo');
  await tab.waitForFunction(() => window.lab.state.status.strokes === 1);
  assert.ok((await labDump(tab)).equals(drawn), 'Undo puts back the sites the stroke set');
  await drag(tab, [24, 4], [24, 36]);
  await stepTo(tab, 3, 7);
  // Paused at the end: a stroke before sweep 8, which lattice-run makes after its last.
  await tab.selectOption('#drawTool', 'disc');
  await drag(tab, [20, 20], [24, 20]);
  await tab.waitForFunction(() => window.lab.state.status.strokes === 1);
  const ours = await labDump(tab);

  const file = await download(tab, () => tab.click('#exportRun'));
  const edits = JSON.parse(readFileSync(file, 'utf8')).schedule.map((c) => [c.sweep, c.edit.shape]);
  assert.deepEqual(edits, [[5, 'rect'], [5, 'sites'], [8, 'disc']]);
  run('--run', file, '--dump', 'drawn.dump');
  assert.ok(ours.equals(readFileSync(join(scratch, 'drawn.dump'))));
  await tab.evaluate(() => { document.getElementById('command').value = ''; });
  await tab.click('#copyCommand');
  await tab.waitForFunction(() => document.getElementById('command').value.startsWith('lattice-run '));
  runCommand(await tab.inputValue('#command'), '--dump', 'drawn-command.dump');
  assert.ok(ours.equals(readFileSync(join(scratch, 'drawn-command.dump'))));

  // A description's own edits and branch, imported and replayed.
  const d = { format: 'lattice-games/run', format_version: 1, program: 'potts-cyclic', sweeps: 12, seed: 5,
              parameters: [{ name: 'L', value: 36 }],
              schedule: [{ start: 1, sweep: 1, edit: { shape: 'disc', centre: [18, 18], radius: 6, strategy: 2 } },
                         { start: 1, sweep: 6, branch: true },
                         { start: 1, sweep: 9, edit: { shape: 'rect', from: [0, 0], to: [35, 4], strategy: 1 } },
                         { start: 1, sweep: 13, edit: { shape: 'sites', sites: [[3, 3], [3, 4]], strategy: 0 } }] };
  const imported = join(scratch, 'edits.json');
  writeFileSync(imported, JSON.stringify(d));
  await tab.setInputFiles('#importFile', imported);
  await tab.waitForFunction(() => document.getElementById('message').textContent.startsWith('edits.json loaded'));
  await tab.keyboard.press('t');
  await stoppedAt(tab, 12);
  run('--run', imported, '--dump', 'edits.dump', '--census', 'edits.csv');
  assert.ok((await labDump(tab)).equals(readFileSync(join(scratch, 'edits.dump'))));
  // Each sweep's densities are of the lattice it left, as lattice-run
  // counts it, the edits after it not yet made.
  const census = readFileSync(join(scratch, 'edits.csv'), 'utf8').trim().split('\n').slice(1)
    .map((line) => line.split(',').map(Number));
  const observed = await tab.evaluate(() => window.lab.state.observations.map((o) => [o.sweep, ...o.densities]));
  assert.deepEqual(observed, census.map(([, sweep, ...counts]) => [sweep, ...counts.map((n) => n / (36 * 36))]));
  await tab.context().close();
});

// Waits until the status line's densities are those of `counts` on a
// side x side lattice, each to three places as it shows them.
async function statusShows(tab, counts, side) {
  const expected = counts.map((n) => (n / (side * side)).toFixed(3)).join(' ');
  await tab.waitForFunction((e) => (document.getElementById('status').textContent.match(/\d\.\d{3}/g) || []).join(' ') === e,
                           expected, { timeout: 10000 });
}

test('after a stroke, Clear, Undo or a replayed edit the status shows the lattice as it stands; the plot rings it at its sweep and keeps the sweep\'s observation', async () => {
  const tab = await openLab();
  await tab.selectOption('#preset', 'coordgame-a');
  await enter(tab, 'L', '40');
  await stepTo(tab, 4, 4);
  const counts = () => tab.evaluate(() => window.lab.simulation.counts());
  const swept = await counts();
  await statusShows(tab, swept, 40);
  const observed = await tab.evaluate(() => window.lab.state.observations.at(-1));
  assert.deepEqual(observed.densities, swept.map((n) => n / 1600));
  const rings = () => tab.evaluate(() => window.lab.state.edited.map((o) => [o.sweep, ...o.densities]));
  const lastObserved = () => tab.evaluate(() => window.lab.state.observations.at(-1));

  await tab.selectOption('#drawStrategy', '0');
  await tab.click('#drawClear');
  await statusShows(tab, [1600, 0], 40);
  assert.deepEqual(await counts(), [1600, 0]);
  assert.deepEqual(await rings(), [[4, 1, 0]]);
  assert.deepEqual(await lastObserved(), observed, 'the sweep\'s own observation stays, as the census has it');
  assert.ok(await tab.isVisible('#plotLegend .edited'));

  await tab.click('#drawUndo');
  await statusShows(tab, swept, 40);
  await tab.waitForFunction(() => window.lab.state.edited.length === 0);
  assert.ok(!(await tab.isVisible('#plotLegend .edited')), 'no ring once the drawing is taken back');

  await tab.check('#drawOn');
  await tab.selectOption('#drawTool', 'rect');
  await tab.selectOption('#drawStrategy', '1');
  await drag(tab, [2, 3], [30, 20]);
  await tab.waitForFunction(() => window.lab.state.status.strokes === 1);
  const drawn = await counts();
  assert.notDeepEqual(drawn, swept);
  await statusShows(tab, drawn, 40);
  assert.deepEqual(await rings(), [[4, ...drawn.map((n) => n / 1600)]]);

  // The next sweep's observation is of the lattice as drawn; the ring stays at its sweep.
  await stepTo(tab, 1, 5);
  await statusShows(tab, await counts(), 40);
  assert.deepEqual(await rings(), [[4, ...drawn.map((n) => n / 1600)]]);
  assert.deepEqual(await tab.evaluate(() => window.lab.state.observations.slice(-2).map((o) => o.sweep)), [4, 5]);
  assert.deepEqual((await tab.evaluate(() => window.lab.state.observations.at(-2))).densities, observed.densities);

  // A replayed schedule's edit before sweep 3 shows once sweep 2 is made.
  const d = { format: 'lattice-games/run', format_version: 1, program: 'coordgame-a', sweeps: 3, seed: 8,
              parameters: [{ name: 'L', value: 40 }],
              schedule: [{ start: 1, sweep: 3, edit: { shape: 'rect', from: [0, 0], to: [39, 19], strategy: 1 } }] };
  const imported = join(scratch, 'half.json');
  writeFileSync(imported, JSON.stringify(d));
  await tab.setInputFiles('#importFile', imported);
  await tab.waitForFunction(() => document.getElementById('message').textContent.startsWith('half.json loaded'));
  await tab.fill('#runToSweep', '2');
  await tab.click('#runTo');
  await stoppedAt(tab, 2);
  const edited = await counts();
  await statusShows(tab, edited, 40);
  assert.ok(edited[1] >= 800, `the upper half is strategy 1: ${edited}`);
  const before = await lastObserved();
  assert.equal(before.sweep, 2);
  assert.notDeepEqual(before.densities, edited.map((n) => n / 1600));
  assert.deepEqual(await rings(), [[2, ...edited.map((n) => n / 1600)]]);
  await tab.context().close();
});

test('a saved state, loaded in a fresh page, carries on to the uninterrupted run\'s lattice; a damaged file or another format is refused in place', async () => {
  const tab = await openLab();
  await tab.selectOption('#preset', 'hawkdove-improve');
  await enter(tab, 'L', '30');
  await stepTo(tab, 6, 6);
  await tab.check('#drawOn');
  await drag(tab, [0.3, 0.3], [0.7, 0.4]);  // a stroke since the last sweep is in the state too
  await tab.waitForFunction(() => window.lab.state.status.strokes === 1);
  const file = await download(tab, () => tab.click('#saveState'));
  await stepTo(tab, 5, 11);
  const uninterrupted = await labDump(tab);
  const draws = await tab.evaluate(() => window.lab.simulation.draws());

  const fresh = await openLab();
  await fresh.setInputFiles('#loadState', file);
  await fresh.waitForFunction(() => window.lab.state.status.program === 'hawkdove-improve' && window.lab.state.status.sweep === 6);
  await stepTo(fresh, 5, 11);
  assert.ok((await labDump(fresh)).equals(uninterrupted));
  assert.equal(await fresh.evaluate(() => window.lab.simulation.draws()), draws);
  // Export's refusal comes back from the worker after the click.
  await fresh.click('#exportRun');
  await fresh.waitForFunction(() => document.getElementById('message').textContent.startsWith('this run carries on from a saved state'),
                              null, { timeout: 10000 });

  const bytes = readFileSync(file);
  const damaged = Buffer.from(bytes);
  damaged[damaged.length - 100] ^= 1;
  const cases = [
    ['damaged.state', damaged, 'damaged: its SHA-256 does not match its content'],
    ['run.state', Buffer.from(JSON.stringify({ format: 'lattice-games/run' }) + '\n'), 'a lattice-games/run file, not a lattice-games state'],
  ];
  for (const [name, buffer, message] of cases) {
    await fresh.setInputFiles('#loadState', { name, mimeType: 'application/octet-stream', buffer });
    await fresh.waitForFunction((n) => document.getElementById('message').textContent.startsWith(`${n}: `), name);
    assert.equal(await fresh.textContent('#message'), `${name}: ${message}`);
    assert.equal(await fresh.evaluate(() => window.lab.state.status.sweep), 11, name);
  }
  await tab.context().close();
  await fresh.context().close();
});

test('a classic game\'s state saved at sweep 2, loaded in a fresh page and swept once, ends on the first page\'s draws and lattice at sweep 3', async () => {
  for (const name of ['snowdrift', 'rock-paper-scissors']) {
    const tab = await openLab();
    await tab.selectOption('#preset', name);
    await tab.waitForFunction((n) => window.lab.state.program?.name === n, name);
    await stepTo(tab, 2, 2);
    const file = await download(tab, () => tab.click('#saveState'));
    await stepTo(tab, 1, 3);
    const lattice = await labDump(tab);
    const draws = await tab.evaluate(() => window.lab.simulation.draws());
    assert.ok(draws > 0, name);

    const fresh = await openLab();
    await fresh.setInputFiles('#loadState', file);
    await fresh.waitForFunction((n) => window.lab.state.program?.name === n && window.lab.state.status.sweep === 2, name);
    assert.equal(await fresh.inputValue('#preset'), name, 'the menu names the game loaded');
    assert.ok(!(await labDump(fresh)).equals(lattice), `${name}: sweep 3 differs from sweep 2`);
    await stepTo(fresh, 1, 3);
    assert.ok((await labDump(fresh)).equals(lattice), `${name}: the lattice at sweep 3`);
    assert.equal(await fresh.evaluate(() => window.lab.simulation.draws()), draws, name);
    await tab.context().close();
    await fresh.context().close();
  }
});

// The checkpoint of lattice-run's run of `args`, stopped by SIGTERM partway
// as a scheduler stops it, and the path of its --dump.
async function stoppedRun(name, ...args) {
  const checkpoint = join(scratch, `${name}.ckpt`);
  const dump = join(scratch, `${name}.bin`);
  for (let attempt = 0; attempt < 5; ++attempt) {
    const child = spawn(latticeRun, [...args, '--dump', dump, '--checkpoint', checkpoint, '--checkpoint-every', '1000000000'],
                        { cwd: scratch, stdio: 'ignore' });
    const exited = new Promise((resolve) => child.on('exit', (code) => resolve(code)));
    while (!existsSync(checkpoint) && child.exitCode === null) await new Promise((resolve) => setTimeout(resolve, 2));
    child.kill('SIGTERM');
    const code = await exited;
    if (code === 75) return { checkpoint, dump };
    assert.equal(code, 0);  // it ended first: again
    rmSync(dump);
  }
  assert.fail('every run ended before SIGTERM stopped it');
}

test('a lattice-run checkpoint loads as its task under way and carries on to the lattice and draws of its --resume; one of two tasks is refused in place', async () => {
  const sweeps = 60000;
  const one = await stoppedRun('one', 'coordgame-a', '--set', 'L=24', '--sweeps', String(sweeps), '--jobs', '1');
  const tab = await openLab();
  await tab.setInputFiles('#loadState', one.checkpoint);
  await tab.waitForFunction(() => document.getElementById('message').textContent.startsWith('one.ckpt loaded at sweep '));
  const at = await tab.evaluate(() => window.lab.state.status.sweep);
  assert.ok(at < sweeps);
  // The rest at once, through the page's script interface (Step N would draw each sweep).
  await tab.evaluate((n) => window.lab.simulation.sweep(n), sweeps - at);
  assert.equal(await tab.evaluate(() => window.lab.state.status.sweep), sweeps);
  const report = run('--resume', one.checkpoint).toString();
  assert.ok((await labDump(tab)).equals(readFileSync(one.dump)));
  assert.equal(String(await tab.evaluate(() => window.lab.simulation.draws())), /draws=(\d+)/.exec(report)[1]);

  const two = await stoppedRun('two', 'coordgame-a', '--set', 'L=24', '--sweeps', String(sweeps), '--replicates', '2', '--jobs', '2');
  await tab.setInputFiles('#loadState', two.checkpoint);
  await tab.waitForFunction(() => document.getElementById('message').textContent.startsWith('two.ckpt: '));
  assert.equal(await tab.textContent('#message'),
               'two.ckpt: a lattice-run checkpoint of 2 tasks begun, 2 under way: point 1, replicate 1; point 1, replicate 2; ' +
               'the lab carries on one task: take one out with Python\'s Simulation.load(path, task=(point, replicate)) ' +
               'and save it, or carry the whole run on with lattice-run --resume');
  assert.equal(await tab.evaluate(() => window.lab.state.status.sweep), sweeps);
  await tab.context().close();
});

test('touch while drawing: one finger draws a brush stroke and moves no view; two fingers end the stroke and pinch', async () => {
  const { tab, touch } = await openTouchLab();
  await tab.check('#drawOn');
  await tab.selectOption('#drawStrategy', '1');
  await tab.fill('#drawSize', '0');
  const box = await tab.locator('#lattice').boundingBox();
  const view = () => tab.evaluate(() => ({ ...window.lab.view }));
  const before = await view();
  const at = (i, j) => [box.x + (i + 0.5 - before.x) * before.zoom, box.y + (j + 0.5 - before.y) * before.zoom];
  const lattice = await labDump(tab);

  // Along row j = 20 from i = 5 to 30, one site wide: those sites and no others.
  await touch('touchStart', [at(5, 20)]);
  for (let k = 1; k <= 5; ++k) await touch('touchMove', [at(5 + 5 * k, 20)]);
  await touch('touchEnd', []);
  await tab.waitForFunction(() => window.lab.state.status.strokes === 1);
  const drawn = await labDump(tab);
  const changed = [];
  for (let k = 0; k < drawn.length; ++k) if (drawn[k] !== lattice[k]) changed.push([Math.floor(k / 40), k % 40]);
  assert.ok(changed.length > 0);
  assert.deepEqual(changed.filter(([i, j]) => j !== 20 || i < 5 || i > 30), []);
  for (let i = 5; i <= 30; ++i) assert.equal(drawn[i * 40 + 20], 1, `site (${i}, 20)`);
  assert.deepEqual(await view(), before, 'a stroke moves no view');

  // A second finger down ends the stroke and the two pinch: the zoom
  // doubles and no site changes.
  const [cx, cy] = at(20, 10);
  await touch('touchStart', [[cx, cy]]);
  await touch('touchStart', [[cx, cy], [cx + 40, cy]]);
  for (let k = 1; k <= 4; ++k) await touch('touchMove', [[cx - 5 * k, cy], [cx + 40 + 5 * k, cy]]);
  await touch('touchEnd', []);
  const pinched = await view();
  assert.ok(Math.abs(pinched.zoom / before.zoom - 2) < 0.05, `${before.zoom} -> ${pinched.zoom}`);
  await tab.waitForFunction(() => window.lab.state.status.strokes === 2);
  const after = await labDump(tab);
  const moved = [];
  for (let k = 0; k < after.length; ++k) if (after[k] !== drawn[k] && !(k === 20 * 40 + 10)) moved.push(k);
  assert.deepEqual(moved, [], 'the pinch draws nothing beyond the one site its first finger pressed');
  await tab.context().close();
});

test('a huge brush drawing stays bounded: the stroke beyond the cap is refused, the command too long to run is refused, the file replays', async () => {
  const tab = await openLab();
  await tab.selectOption('#preset', 'potts-cyclic');
  await enter(tab, 'L', '500');
  await stepTo(tab, 1, 1);
  await tab.check('#drawOn');
  await tab.selectOption('#drawStrategy', '2');
  await tab.fill('#drawSize', '120');
  // About 170 000 sites in one list: kept, but one --edit of over a megabyte.
  await drag(tab, [60, 60], [440, 440]);
  await tab.waitForFunction(() => window.lab.state.status.strokes === 1);
  await tab.evaluate(() => { document.getElementById('command').value = ''; });
  await tab.click('#copyCommand');
  await tab.waitForFunction(() => document.getElementById('message').textContent !== '');
  assert.equal(await tab.textContent('#message'),
               'The command of this drawing would be too long to use: Export run writes it as a file, which lattice-run --run and Import run replay.');
  assert.equal(await tab.inputValue('#command'), '');
  // The other diagonal would pass the 250 000 sites a Start's brush strokes may name.
  await drag(tab, [440, 60], [60, 440]);
  await tab.waitForFunction(() => /^Draw: this Start's drawing names 250000 sites, the most it may/.test(document.getElementById('message').textContent));
  const ours = await labDump(tab);
  const file = await download(tab, () => tab.click('#exportRun'));
  const listed = JSON.parse(readFileSync(file, 'utf8')).schedule.reduce((n, c) => n + (c.edit.sites?.length ?? 0), 0);
  assert.ok(listed > 100000 && listed <= 250000, `${listed} sites listed`);
  run('--run', file, '--dump', 'huge.dump');
  assert.ok(ours.equals(readFileSync(join(scratch, 'huge.dump'))));
  await tab.context().close();
});

test('each classic game in the Game menu explains itself, names its strategies, and exports its game', async () => {
  const tab = await openLab();
  const games = await tab.evaluate(() => window.lab.state.games.map((g) => ({ name: g.name, strategies: g.strategies, game: g.game, start: g.start })));
  assert.deepEqual(games.map((g) => g.name),
                   ['weak-prisoners-dilemma', 'spatial-prisoners-dilemma', 'snowdrift', 'stag-hunt', 'rock-paper-scissors']);
  for (const g of games) {
    await tab.selectOption('#preset', g.name);
    await tab.waitForFunction((name) => window.lab.state.program?.name === name, g.name);
    const models = await tab.textContent('#models');
    assert.ok(models.length > 80, `${g.name}: ${models}`);
    const colours = await tab.textContent('#colours');
    for (const s of g.strategies) assert.ok(colours.includes(s), `${g.name}: ${colours}`);
    assert.ok((await tab.locator('#tries li').count()) >= 2, g.name);
    assert.equal(await tab.isHidden('#caption'), true, g.name);
    assert.equal(await tab.inputValue('#parameter-start'), g.start, g.name);
    const legend = await tab.textContent('#legend');
    for (const s of g.strategies) assert.ok(legend.includes(s), `${g.name}: ${legend}`);
    await stepTo(tab, 10, 10);
    assert.match(await tab.textContent('#status'), new RegExp(g.strategies[0]));
    const file = await download(tab, () => tab.click('#exportRun'));
    const exported = JSON.parse(readFileSync(file, 'utf8'));
    assert.equal(exported.program, undefined, g.name);
    assert.deepEqual(exported.game, g.game, g.name);
    assert.equal(exported.sweeps, 10);
    run('--run', file, '--dump', `${g.name}.dump`, '--table', `${g.name}-table.csv`);
    assert.ok((await labDump(tab)).equals(readFileSync(join(scratch, `${g.name}.dump`))), g.name);
    // The lab's CSV has the table's quantity columns, and at the last sweep
    // their numbers.
    const csv = readFileSync(await download(tab, () => tab.click('#saveCsv')), 'utf8').trim().split('\n');
    const table = readFileSync(join(scratch, `${g.name}-table.csv`), 'utf8').trim().split('\n');
    const first = table[0].split(',').indexOf('sweep') + 1;
    assert.deepEqual(csv[0].split(','), ['start', 'sweep', ...table[0].split(',').slice(first)], g.name);
    assert.deepEqual(csv[csv.length - 1].split(',').slice(2).map(Number),
                     table[table.length - 1].split(',').slice(first).map(Number), g.name);
  }
  await tab.context().close();
});

test('the synchronous prisoner\'s dilemma from one defector grows a pattern with the lattice\'s own symmetries', async () => {
  const tab = await openLab();
  await tab.selectOption('#preset', 'spatial-prisoners-dilemma');
  await enter(tab, 'L', '64');
  await stepTo(tab, 12, 12);
  const codes = await labDump(tab);
  const L = 64;
  const at = (i, j) => codes[((i + L) % L) * L + ((j + L) % L)];
  let defectors = 0;
  // About the defector at (L/2, L/2): the same under each mirror and the swap of i and j.
  for (let i = 0; i < L; ++i) {
    for (let j = 0; j < L; ++j) {
      const di = i - L / 2, dj = j - L / 2;
      defectors += at(i, j);
      assert.equal(at(L / 2 - di, j), at(i, j));
      assert.equal(at(i, L / 2 - dj), at(i, j));
      assert.equal(at(L / 2 + dj, L / 2 + di), at(i, j));
    }
  }
  assert.ok(defectors > 9 && defectors < L * L / 2, `${defectors} defectors`);
  await tab.context().close();
});

test('the game editor names every faulty field in place and runs nothing; Apply runs the game, which a link then carries', async () => {
  const tab = await openLab();
  await tab.selectOption('#preset', 'snowdrift');
  await tab.waitForFunction(() => window.lab.state.program?.name === 'snowdrift');
  await tab.click('#editGame');
  await tab.selectOption('#gameFrom', 'rock-paper-scissors');
  const field = (path) => tab.locator(`#gameForm [data-field="${path}"]`);
  // Only the rule's own constant is asked for: K for Fermi imitation, w for death-birth.
  for (const [rule, k, w] of [['fermi', true, false], ['death-birth', false, true], ['voter', false, false], ['fermi', true, false]]) {
    await tab.selectOption('#gameForm [data-field="game.rule"]', rule);
    assert.deepEqual([await field('game.K').isVisible(), await field('game.w').isVisible()], [k, w], rule);
  }
  await tab.selectOption('#gameForm .editor-row select >> nth=0', '4');
  await field('game.strategies[3]').fill('R');
  await field('game.payoffs[1][2]').fill('0x1');
  await tab.click('#gameApply');
  // A number is read as the files read one: refused here, before the engine sees the game.
  await tab.waitForSelector('#gameForm [data-field="game.payoffs[1][2]"][aria-invalid="true"]');
  assert.match(await tab.textContent('#gameForm [data-problem-of="game.payoffs"]'), /'0x1' is not a number/);
  await field('game.payoffs[1][2]').fill('-1');
  await tab.click('#gameApply');
  // The engine's own check, an answer of the worker's: a strategy may not take a parameter's name.
  await tab.waitForSelector('#gameForm [data-field="game.strategies[3]"][aria-invalid="true"]');
  assert.match(await tab.textContent('#gameForm [data-problem-of="game.strategies[3]"]'), /'R' is the name of a parameter/);
  assert.equal(await tab.evaluate(() => window.lab.state.program.name), 'snowdrift');
  assert.equal(await tab.evaluate(() => document.getElementById('gameEditor').open), true);

  await field('game.strategies[3]').fill('lizard');
  await field('game.name').fill('rpsl');
  await tab.selectOption('#gameForm [data-field="game.neighbourhood"]', 'triangular');
  await field('game.payoffs[3][0]').fill('0.5');
  await tab.click('#gameApply');
  await tab.waitForFunction(() => window.lab.state.program?.name === 'rpsl');
  assert.equal(await tab.evaluate(() => document.getElementById('gameEditor').open), false);
  const game = await tab.evaluate(() => window.lab.state.program.game);
  assert.deepEqual(game.strategies, ['rock', 'paper', 'scissors', 'lizard']);
  assert.equal(game.neighbourhood, 'triangular');
  assert.deepEqual(game.payoffs[3], [0.5, 0, 0, 0]);
  // Its parameters by name, live, with sliders.
  await tab.waitForSelector('#slider-A_lizard_rock');
  await enter(tab, 'seed', '31');
  await stepTo(tab, 6, 6);
  await enter(tab, 'A_lizard_rock', '0.75');
  await stepTo(tab, 4, 10);
  const ours = await labDump(tab);
  const exported = await download(tab, () => tab.click('#exportRun'));
  assert.deepEqual(JSON.parse(readFileSync(exported, 'utf8')).game, game);

  await tab.click('#copyLink');
  await tab.waitForFunction(() => document.getElementById('command').value.includes('#'));
  const link = await tab.inputValue('#command');
  assert.match(link, /[#&]game=/);
  await tab.click('#copyCommand');
  await tab.waitForFunction(() => document.getElementById('command').value.startsWith('lattice-run --game '));
  const command = await tab.inputValue('#command');
  await tab.context().close();

  const again = await openLab(link);
  await again.waitForFunction(() => window.lab.state.program?.name === 'rpsl');
  assert.deepEqual(await again.evaluate(() => window.lab.state.program.game), game);
  await again.keyboard.press('t');
  await stoppedAt(again, 10);
  assert.ok((await labDump(again)).equals(ours));
  await again.context().close();
  // The runner replays the game, live change and all, from the file and from the command.
  run('--run', exported, '--dump', 'editor-run.dump');
  assert.ok(ours.equals(readFileSync(join(scratch, 'editor-run.dump'))));
  runCommand(command, '--dump', 'editor-command.dump');
  assert.ok(ours.equals(readFileSync(join(scratch, 'editor-command.dump'))));
});

test('a link or a file holding a faulty game is refused in place, as text', async () => {
  const bad = encodeURIComponent('strategies=C/<img>,payoffs=1/0:1.02/0,rule=fermi,K=0.1,neighbourhood=von-neumann');
  const tab = await openLab(`${pageUrl}#game=${bad}`);
  const message = await tab.textContent('#message');
  assert.match(message, /^the link's game: .*a strategy's name is a letter/);
  assert.equal(await tab.locator('#message img').count(), 0);
  assert.equal(await tab.evaluate(() => window.lab.state.program.name), 'coordgame-a');
  // A file is read as lattice-run reads it: its first fault named by its field.
  const good = { strategies: ['C', 'D'], payoffs: [[1, 0], [1.02, 0]], rule: 'fermi', K: 0.1, neighbourhood: 'von-neumann' };
  const faults = [
    [{ payoffs: [[1, 0], [1.02]] }, /game\.payoffs\[1\]/],
    [{ neighbourhood: 'hexagonal' }, /game\.neighbourhood/],
    [{ K: 0 }, /game\.K/],
    [{ strategies: ['C', 'R'] }, /game\.strategies\[1\]/],
  ];
  for (const [k, [fault, field]] of faults.entries()) {
    const file = { name: `bad-game-${k}.json`, mimeType: 'application/json', buffer: Buffer.from(JSON.stringify({
      format: 'lattice-games/run', format_version: 1, game: { ...good, ...fault }, parameters: [{ name: 'T', value: 1.1 }] })) };
    await tab.setInputFiles('#importFile', file);
    await tab.waitForFunction((name) => document.getElementById('message').textContent.startsWith(`${name}: `), file.name);
    assert.match(await tab.textContent('#message'), field, JSON.stringify(fault));
  }
  assert.equal(await tab.evaluate(() => window.lab.state.program.name), 'coordgame-a');
  await tab.context().close();
});

test('at 1366 x 768 the plot and the parameters of every program and classic game stand whole in view, no name or value cut off', async () => {
  const tab = await openLab();
  const names = await tab.evaluate(() => [...window.lab.state.catalog, ...window.lab.state.games].map((p) => p.name));
  assert.ok(names.length >= 11 && names.includes('rock-paper-scissors'), names.join(' '));
  for (const name of names) {
    await tab.selectOption('#preset', name);
    await tab.waitForFunction((n) => window.lab.state.program?.name === n, name);
    const boxes = await tab.evaluate(() => [document.querySelector('.panels'), document.querySelector('.panels section'),
      document.getElementById('parameterPanel')].map((e) => { const b = e.getBoundingClientRect(); return [b.top, b.bottom]; }));
    const [[top, bottom], plot, parameters] = boxes;
    for (const [what, box] of [['plot', plot], ['parameters', parameters]]) {
      assert.ok(box[0] >= top && box[1] <= bottom, `${name}: the ${what} at ${box} in a column from ${top} to ${bottom}`);
    }
    // Each live value's field and slider, its name and the strategies of a payoff table.
    const shown = await tab.evaluate(() => {
      const panel = document.getElementById('parameterPanel');
      const cut = [...panel.querySelectorAll('input[type=text], label, th')].filter((e) => e.scrollWidth > e.clientWidth + 1)
        .map((e) => e.id || e.textContent);
      const live = window.lab.state.program.parameters.filter((p) => p.live)
        .filter((p) => !document.getElementById(`parameter-${p.name}`) || !document.getElementById(`slider-${p.name}`)).map((p) => p.name);
      return { cut, live };
    });
    assert.deepEqual(shown, { cut: [], live: [] }, name);
  }
  // A payoff entry of the table is entered as a field in a row is.
  await tab.selectOption('#preset', 'rock-paper-scissors');
  await tab.waitForFunction(() => window.lab.state.program?.name === 'rock-paper-scissors');
  await tab.click('#step');
  await stoppedAt(tab, 1);
  await enter(tab, 'A_rock_paper', '-0.5');
  await tab.waitForFunction(() => window.lab.state.status.values.A_rock_paper === -0.5);
  await enter(tab, 'A_rock_paper', 'x');
  await tab.waitForFunction(() => document.getElementById('problem-A_rock_paper').textContent !== '');
  assert.match(await tab.textContent('#problem-A_rock_paper'), /A_rock_paper: 'x' is not a number/);
  assert.equal(await tab.getAttribute('#parameter-A_rock_paper', 'aria-invalid'), 'true');
  await tab.click('#step');
  await stoppedAt(tab, 2);
  assert.equal(await tab.inputValue('#parameter-A_rock_paper'), '-0.5', 'a valid action puts the value in force back');
  await tab.context().close();
});
