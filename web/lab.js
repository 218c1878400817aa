// SPDX-License-Identifier: MIT
// The lab's page: the controls, the picture, the plot and the files. The
// engine runs in a worker (lab_worker.js); this page only sends it commands
// and draws what it hands back, and never draws a random number of the run.
// This file holds the run's controls and wires the page; the parts are in
// lab/, one concern each, and web/bundle.mjs makes them one script.
import { $, lab, say, view, wholeIn } from './lab/page.js';
import { act, ask, listen, tell } from './lab/engine.js';
import { describe, ownValues, replayProblem, setupOf } from './lab/description.js';
import { commandOf } from './lab/command.js';
import { descriptionFromLink, linkOf, speeds } from './lab/link.js';
import { buildParameters, clearFieldProblems, showValuesInForce } from './lab/panel.js';
import { buildLegend, clearPicture, drawView, fit, paintPicture, refreshHover, windowView, zoomBy } from './lab/view.js';
import { paletteOf } from './lab/palette.js';
import { colourName } from './lab/labels.js';
import { showStatus } from './lab/status.js';
import { buildPlotChoices, chosenQuantities, drawPlot, resizePlot } from './lab/plot.js';
import { download, fileStem, receiveFilmFrame, saveCsv, saveLattice, savePicture, saveWindowPicture, toggleFilm } from './lab/files.js';
import { installKeys } from './lab/keys.js';
import { Simulation } from './lab/console_api.js';
import { buildDrawChoices, showDrawState, wireDrawing } from './lab/draw.js';
import { gameEntry, presetGameDescription, sameGame } from './lab/games.js';
import { installGameEditor } from './lab/game_editor.js';

// ---- Setting up and running ---------------------------------------------------

// Hands a description to the engine; on a problem nothing changes and the
// problem is shown.
async function configure(d, source = '') {
  const reply = await ask('configure', { description: JSON.stringify(d) });
  if (reply.error) {
    say(source ? `${source}: ${reply.error}` : reply.error);
    return false;
  }
  adopt(d, reply.status, reply.game);
  return true;
}

// The page shows the engine's new run: `d` is what Restart replays, `game`
// what the engine says of a game given as data (none for a program).
function adopt(d, status, game) {
  const reply = { status };
  const program = game ? gameEntry(game, lab.games) : lab.catalog.find((p) => p.name === d.program);
  const changedProgram = !sameGame(program, lab.program);
  lab.program = program;
  lab.description = d;
  lab.status = reply.status;
  lab.codes = null;
  lab.pausing = false;
  setRunning(false);
  clearPicture();
  resetRecords();
  showStatus();
  lab.setup = setupOf(reply.status);
  showGameInMenu(program);
  showExplanation(program);
  $('runToSweep').value = String(d.sweeps || 100);
  buildParameters();
  buildLegend();
  buildDrawChoices();
  showDrawState();
  buildPlotChoices(changedProgram ? null : chosenQuantities());
  if (changedProgram || lab.side !== reply.status.side) view.fitted = true;
}

// What the game models, its colours, its parameters and what to try, from
// the catalogue; the window's caption is shown as the window's.
function showExplanation(program) {
  const about = program.explanation;
  $('models').textContent = about.models;
  showColours(program);
  $('parametersExplained').textContent = about.parameters;
  $('tries').replaceChildren(...about.try.map((text) => {
    const item = document.createElement('li');
    item.textContent = text;
    return item;
  }));
  $('caption').textContent = program.caption;
  $('caption').parentElement.hidden = !program.caption;
}

// The menu names the game shown; a game of the editor's is "Your game".
function showGameInMenu(program) {
  const known = [...$('preset').options].some((o) => o.value === program.name && o.id !== 'ownGame');
  $('ownGame').hidden = known;
  if (!known) $('ownGame').textContent = `Your game (${program.name})`;
  $('preset').value = known ? program.name : $('ownGame').value;
}

// The catalogue says the game's own colours; the other palette's are named
// from the palette itself.
function showColours(program) {
  const colours = paletteOf(program, view.palette);
  $('colours').textContent = view.palette === 'seed' ? program.explanation.colours
    : `${program.strategies.map((name, code) => `${colourName(colours[code]).replace(/^./, (c) => c.toUpperCase())}: ${name}`).join('. ')}.`;
}

async function startRun(run) {
  resetRecords();
  const reply = await ask('start', { run });
  lab.status = reply.status;
  setRunning(run);
  updateAddress();
}

// A fresh lattice; setup values typed since the last Start take effect here
// (the engine is set up again with them and the live values in force).
async function freshStart(run) {
  const current = setupOf(lab.status);
  const setupChanged = Object.keys(current).some((name) => String(lab.setup[name]) !== String(current[name]));
  const runTo = $('runToSweep').value;
  if (setupChanged) {
    if (!(await configure(describe(lab.program, lab.status.values, lab.setup)))) return false;
    $('runToSweep').value = runTo;
  }
  say('');
  clearFieldProblems();
  await startRun(run);
  return true;
}

// Start, as in the windows: a fresh lattice, running.
function start() {
  return freshStart(true);
}

// Restart: the run from its beginning, as configured (an imported schedule
// replays again, the live values are the run's first). New seed: a fresh
// run on another seed with the live values in force (whatever a schedule
// changed is in them already, so the schedule is not replayed). Both keep
// what the user set for later: Run to, and setup values typed for the next
// Start.
async function restart(seed) {
  const current = setupOf(lab.status);
  const waiting = Object.keys(current).filter((name) => String(lab.setup[name]) !== String(current[name]));
  const kept = { runTo: $('runToSweep').value, setup: Object.fromEntries(waiting.map((name) => [name, lab.setup[name]])) };
  // The curves of the run so far stay, faint, beside the new run's.
  if (lab.observations.length > 1) lab.previous = { id: ++previousRuns, program: lab.program.name, observations: lab.observations };
  const d = seed === undefined
    ? { ...lab.description }
    : describe(lab.program, lab.status.values, { ...setupOf(lab.status), seed }, { sweeps: lab.description.sweeps || 100 });
  if (!(await configure(d))) return;
  $('runToSweep').value = kept.runTo;
  Object.assign(lab.setup, kept.setup);
  buildParameters();
  say(seed === undefined
    ? `Restarted at sweep 0: this run's first lattice, live values and changes, seed ${d.seed}.`
    : `New seed ${seed}: a fresh lattice with the live values in force.`, 'note');
  clearFieldProblems();
  await startRun(false);
}

let previousRuns = 0;

function newSeed() {
  // The seed is the page's choice, not a draw of the run's generator.
  const word = new Uint32Array(1);
  crypto.getRandomValues(word);
  return 1 + (word[0] % lab.bounds.seed.most);
}

// The button says what pressing it does: Start before the first Start of
// a game, then Pause or Continue.
function setRunning(running) {
  lab.running = running;
  const started = lab.status?.start > 0;
  $('pause').textContent = !started ? 'Start' : running ? 'Pause' : 'Continue';
  $('pause').setAttribute('aria-pressed', started && !running ? 'true' : 'false');
}

// Pause shows at once; the worker stops at the end of the sweep in
// progress (a sweep of a large lattice takes a while), and the status says
// so until it has.
async function pauseOrContinue() {
  if (!lab.status.start) return start();
  clearFieldProblems();
  if (lab.running) {
    lab.pausing = true;
    setRunning(false);
    showStatus();
    const reply = await ask('pause');
    lab.pausing = false;
    lab.status = reply.status;
  } else {
    lab.status = (await ask('resume')).status;
    setRunning(lab.status.running);
  }
  showStatus();
}

async function step(count) {
  if (!lab.status.start && !(await freshStart(false))) return;
  clearFieldProblems();
  setRunning(false);
  await ask('step', { count });
}

async function runTo() {
  const sweep = wholeIn('runToSweep', 1, 'Run to');
  if (sweep === null) return;
  if (!lab.status.start && !(await freshStart(false))) return;
  const reply = await ask('runTo', { sweep });
  if (reply.error) return say(reply.error);
  say('');
  clearFieldProblems();
  setRunning(true);
}

function resetRecords() {
  lab.observations = [];
  lab.edited = [];
  lab.changes = [];
}

// ---- Pictures from the worker, at most one per display frame ---------------------

let lastFrame = 0;
function requestFrame() {
  requestAnimationFrame((now) => {
    const cap = Number($('frameCap').value);
    if (now - lastFrame < 1000 / cap - 2) return requestFrame();
    lastFrame = now;
    tell('frame');
  });
}

function receivePicture(message) {
  lab.status = message.status;
  lab.side = message.status.side;
  lab.codesBefore = lab.codes;
  lab.codes = new Uint8Array(message.codes);
  for (const o of message.observations) {
    if (o.start === lab.status.start) lab.observations.push(o);
  }
  // An Undo may take the sweep's edits back: its mark goes with them.
  lab.edited = lab.edited.filter((o) => o.start !== lab.status.start || o.sweep !== lab.status.sweep);
  if (message.current?.start === lab.status.start) lab.edited.push(message.current);
  if (message.changes) lab.changes = message.changes;
  showDrawState();
  if (!message.status.running && lab.running) setRunning(false);
  showValuesInForce();
  $('placeholder').hidden = true;
  paintPicture();
  drawView();
  refreshHover();
  showStatus(message.rate);
  drawPlot();
  requestFrame();
}

// The page's size, and the lattice's view as the explanation opens and closes.
const resized = new ResizeObserver(() => {
  resizePlot();
  drawView();
});
resized.observe(document.body);
resized.observe($('viewport'));

// ---- Reproducing -----------------------------------------------------------------

async function exported() {
  if (!lab.status.start) {
    say('Press Start first: a run is exported from its Start.');
    return null;
  }
  const reply = await ask('exportRun');
  if (reply.error) {
    say(reply.error);
    return null;
  }
  return JSON.parse(reply.json);
}

// ---- Saved states ------------------------------------------------------------------

// The simulation as it stands, as the file Python's Simulation.load reads;
// made at the end of the sweep in progress.
async function saveState() {
  const reply = await ask('saveState');
  if (reply.error) return say(reply.error);
  download(`${fileStem()}-sweep${reply.status.sweep}.state`, new Blob([reply.bytes], { type: 'application/octet-stream' }));
  say(`Saved sweep ${reply.status.sweep}: Load state carries it on here or in another browser.`, 'note');
}

async function loadState(file) {
  const reply = await ask('loadState', { bytes: await file.arrayBuffer() });
  if (reply.error) return say(`${file.name}: ${reply.error}`);
  const status = reply.status;
  const program = reply.game ? gameEntry(reply.game, lab.games) : lab.catalog.find((p) => p.name === status.program);
  lab.previous = null;
  adopt(describe(program, status.values, setupOf(status), { sweeps: Math.max(status.sweep, 1) }), status, reply.game);
  // The picture of the state's lattice (the worker's picture came before
  // this reply, and the page was set up again since).
  if (status.start > 0) await ask('sweep', { count: 0 });
  updateAddress();
  say(`${file.name} loaded at sweep ${status.sweep}: Continue or Step carries it on. Restart lays out a fresh lattice with its values and seed.`, 'note');
}

async function exportRun() {
  const d = await exported();
  if (!d) return;
  download(`${fileStem()}.json`, new Blob([`${JSON.stringify(d, null, 2)}\n`], { type: 'application/json' }));
  showCommand(d);
}

async function copyText(text, what) {
  try {
    await navigator.clipboard.writeText(text);
    say(`${what} copied.`, 'note');
  } catch {
    say(`${what} is in the box below: select it and copy.`, 'note');
  }
}

function showCommand(d) {
  $('command').value = commandOf(d);
}

function pageAddress() {
  return location.href.split('#')[0];
}

// The sweeps per picture, the slider and the list saying the same.
function setSpeed(perFrame) {
  $('perFrame').value = String(perFrame);
  $('speed').value = String(speeds.indexOf(perFrame));
  $('speedShown').textContent = perFrame ? `${perFrame} per picture` : 'as fast as possible';
  tell('speed', { perFrame });
}

// What a link holds of the view besides the run.
function viewSettings() {
  return { palette: view.palette, plot: chosenQuantities(), speed: Number($('perFrame').value),
           zoom: view.fitted ? 'fit' : +view.zoom.toFixed(4) };
}

function applyView(settings) {
  if (settings.palette) {
    $('palette').value = settings.palette;
    $('palette').dispatchEvent(new Event('change'));
  }
  if (settings.plot) buildPlotChoices(settings.plot);
  if (settings.speed !== undefined) setSpeed(settings.speed);
  if (settings.zoom === 'fit') view.fitted = true;
  else if (settings.zoom !== undefined) {
    // About the lattice's middle.
    const box = $('viewport').getBoundingClientRect();
    Object.assign(view, { fitted: false, zoom: settings.zoom,
                          x: lab.status.side / 2 - box.width / 2 / settings.zoom,
                          y: lab.status.side / 2 - box.height / 2 / settings.zoom });
  }
}

// This Start as `spell` writes it (commandOf or linkOf), in the box and on
// the clipboard, unless a drawing's lists of sites make it longer than
// `fits` allows: then the file is the way.
async function copyAs(spell, what, fits) {
  const d = await exported();
  if (!d) return;
  const text = spell(d);
  if (!fits(text)) {
    say(`${what} of this drawing would be too long to use: Export run writes it as a file, which lattice-run --run and Import run replay.`);
    return;
  }
  $('command').value = text;
  copyText($('command').value, what);
}

// The address holds the settings of the Start shown, so that reloading or
// sharing it sets up the same Start.
function updateAddress() {
  history.replaceState(null, '', linkOf(describe(lab.program, lab.status.values, setupOf(lab.status)), pageAddress(), null,
                                        lab.program.line));
}

// Sets the lab up to replay a description: paused before its first Start,
// Run to set at its sweeps.
async function replay(d, source) {
  const problem = replayProblem(d);
  if (problem) {
    say(`${source}: ${problem}`);
    return false;
  }
  if (!(await configure(d, source))) return false;
  lab.previous = null;
  say(d.sweeps ? `${source} loaded: press T (Run to) to replay its ${d.sweeps} sweeps.`
               : `${source} loaded: press S to start it.`, 'note');
  return true;
}

async function importFile(file) {
  let d;
  try {
    d = JSON.parse(await file.text());
  } catch (error) {
    return say(`${file.name} is not JSON: ${error.message}`);
  }
  if (d && typeof d === 'object' && d.run && !d.format) d = d.run;  // a sidecar embeds its run
  await replay(d, file.name);
}

// ---- Keys and wiring -----------------------------------------------------------------

const actions = {
  start: () => start(),
  pause: () => pauseOrContinue(),
  step: () => step(1),
  stepN: () => { const n = wholeIn('stepCount', 1, 'Step'); return n === null ? undefined : step(n); },
  runTo: () => runTo(),
  restart: () => restart(),
  newSeed: () => restart(newSeed()),
  zoomIn: () => zoomBy(2),
  zoomOut: () => zoomBy(0.5),
  fit: () => fit(),
  windowView: () => windowView(),
  palette: () => { $('palette').value = view.palette === 'seed' ? 'safe' : 'seed'; $('palette').dispatchEvent(new Event('change')); },
  exportRun: () => exportRun(),
  help: () => $('helpDialog').showModal(),
};

function wire() {
  installKeys(actions, act);
  $('start').addEventListener('click', () => act(start));
  $('pause').addEventListener('click', () => act(pauseOrContinue));
  $('step').addEventListener('click', () => act(actions.step));
  $('stepN').addEventListener('click', () => act(actions.stepN));
  $('runTo').addEventListener('click', () => act(runTo));
  $('restart').addEventListener('click', () => act(actions.restart));
  $('newSeed').addEventListener('click', () => act(actions.newSeed));
  $('help').addEventListener('click', actions.help);
  $('zoomIn').addEventListener('click', actions.zoomIn);
  $('zoomOut').addEventListener('click', actions.zoomOut);
  $('fit').addEventListener('click', actions.fit);
  $('windowView').addEventListener('click', actions.windowView);
  $('fullScreen').addEventListener('click', () => {
    $('viewport').requestFullscreen().catch(() => say('This browser does not show the lattice on the whole screen.', 'note'));
  });
  $('palette').addEventListener('change', () => {
    view.palette = $('palette').value;
    buildLegend();
    buildDrawChoices();
    showColours(lab.program);
    paintPicture();
    drawView();
    drawPlot();
    showStatus();
  });
  $('highlight').addEventListener('change', () => {
    view.highlight = $('highlight').checked;
    paintPicture();
    drawView();
  });
  $('perFrame').addEventListener('change', () => setSpeed(Number($('perFrame').value)));
  $('speed').addEventListener('input', () => setSpeed(speeds[Number($('speed').value)]));
  $('plotWhat').addEventListener('change', drawPlot);
  $('savePicture').addEventListener('click', savePicture);
  $('saveWindowPicture').addEventListener('click', saveWindowPicture);
  $('saveLattice').addEventListener('click', saveLattice);
  $('saveCsv').addEventListener('click', saveCsv);
  $('film').addEventListener('click', () => act(toggleFilm));
  $('exportRun').addEventListener('click', () => act(exportRun));
  // A system passes at most 128 KiB as one argument, and a browser opens
  // an address of at most 2 MB.
  $('copyCommand').addEventListener('click', () => act(() => copyAs((d) => commandOf(d, lab.program.line), 'The command',
                                                                    (text) => text.split(' ').every((word) => word.length < 120000))));
  $('copyLink').addEventListener('click', () => act(() => copyAs((d) => linkOf(d, pageAddress(), viewSettings(), lab.program.line),
                                                                 'The link', (text) => text.length < 2000000)));
  $('importFile').addEventListener('change', (event) => {
    const file = event.target.files[0];
    event.target.value = '';
    if (file) act(() => importFile(file));
  });
  $('preset').addEventListener('change', () => act(() => choosePreset($('preset').value)));
  $('saveState').addEventListener('click', () => act(saveState));
  $('loadState').addEventListener('change', (event) => {
    const file = event.target.files[0];
    event.target.value = '';
    if (file) act(() => loadState(file));
  });
  wireDrawing(act);
  installGameEditor({ configure });
}

// A preset: the game as its window starts it, laid out and waiting.
function presetDescription(name) {
  const game = lab.games.find((p) => p.name === name);
  if (game) return presetGameDescription(game, lab.bounds.seed.value);
  const program = lab.catalog.find((p) => p.name === name);
  return describe(program, ownValues(program), { L: program.side, seed: lab.bounds.seed.value }, { sweeps: 100 });
}

async function choosePreset(name) {
  if (name === $('ownGame').value) return;
  lab.previous = null;
  if (await configure(presetDescription(name))) say('');
}

listen('ready', (message) => {
  lab.catalog = message.catalog;
  lab.games = message.games;
  lab.bounds = message.bounds;
  // A phone's menu has room for the title alone.
  const narrow = window.matchMedia('(max-width: 600px)').matches;
  for (const p of lab.catalog) $('preset').add(new Option(narrow ? p.title : `${p.title} (${p.name})`, p.name));
  const games = document.createElement('optgroup');
  games.label = 'Classic games';
  for (const p of lab.games) games.append(new Option(narrow ? p.title : `${p.title} (${p.name})`, p.name));
  const own = new Option('Your game', '');
  own.id = 'ownGame';
  own.hidden = true;
  games.append(own);
  $('preset').append(games);
  wire();
  begin();
});
listen('picture', receivePicture);
listen('film', receiveFilmFrame);

// From the address when it holds settings, else the first game.
async function begin() {
  setSpeed(Number($('perFrame').value));
  if (location.hash.length > 1) {
    const read = descriptionFromLink(location.hash, lab.catalog);
    if (!read.error && read.gameLine !== undefined) {
      const game = await ask('gameOfLine', { line: read.gameLine });
      if (game.error) read.error = `the link's game: ${game.error}`;
      else read.description.game = game.game;
    }
    if (read.error) {
      say(read.error);
    } else if (await replay(read.description, 'The link')) {
      applyView(read.view);
      document.body.dataset.ready = 'true';
      return;
    }
  }
  // A refused link leaves its message standing.
  await configure(presetDescription(lab.catalog[0].name));
  document.body.dataset.ready = 'true';
}

window.lab = { simulation: new Simulation({ startRun, setRunning }), state: lab, view };
