// The lab's page: the controls, the picture, the plot and the files. The
// engine runs in a worker (lab_worker.js); this page only sends it commands
// and draws what it hands back, and never draws a random number of the run.
/* global uPlot */
'use strict';

const $ = (id) => document.getElementById(id);

// ---- The worker, and its commands as promises --------------------------

const worker = new Worker(URL.createObjectURL(new Blob([$('worker-source').textContent], { type: 'text/javascript' })));
let nextId = 1;
const waiting = new Map();
function ask(type, fields = {}) {
  const id = nextId++;
  return new Promise((resolve) => {
    waiting.set(id, resolve);
    worker.postMessage({ type, id, ...fields });
  });
}
function tell(type, fields = {}) {
  worker.postMessage({ type, ...fields });
}

// The user's actions, one after the other: an action that talks to the
// engine waits for the one before it (a Step pressed while a game is still
// being set up steps the new game, not the old one).
let actions = Promise.resolve();
function act(action) {
  actions = actions.then(action).catch((error) => say(`The lab failed: ${error && error.message ? error.message : error}`));
  return actions;
}

// ---- What the page holds -----------------------------------------------

let catalog = [];
const lab = {
  program: null,       // the catalog entry of the game
  description: null,   // the run as configured (what Restart replays)
  status: null,        // the worker's latest
  setup: {},           // setup values typed and accepted, for the next Start: L, seed, start
  observations: [],    // this Start's, one per sweep
  changes: [],         // this Start's live changes: {sweep, name, value}
  codes: null,         // the lattice in picture order, one byte a site
  side: 0,
  running: false,
};
const view = { zoom: 1, x: 0, y: 0, fitted: true, palette: 'seed' };
const film = { recording: false, frames: [], pending: 0 };

// Okabe and Ito's colours for readers who cannot tell red from green.
const safePalettes = {
  2: [0x0072b2, 0xe69f00],
  3: [0xffffff, 0xd55e00, 0x0072b2],
  4: [0xffffff, 0x000000, 0xd55e00, 0x56b4e9],
};
const curveColours = ['#0072b2', '#d55e00', '#009e73', '#cc79a7'];
const changeColour = 'rgb(190, 90, 0)';

function palette() {
  return view.palette === 'safe' ? safePalettes[lab.program.strategies.length] : lab.program.palette;
}
function css(colour) {
  return `#${colour.toString(16).padStart(6, '0')}`;
}

// ---- Messages in place ---------------------------------------------------

function say(text, kind = 'error') {
  const box = $('message');
  box.textContent = text;
  box.className = kind === 'note' ? 'message note' : 'message';
}

// ---- Descriptions: the lab's run as lattice-run reads it -------------------

function describe(program, values, setup, extra = {}) {
  const parameters = [];
  if (setup.L !== undefined) parameters.push({ name: 'L', value: Number(setup.L) });
  for (const p of program.parameters) parameters.push({ name: p.name, value: values[p.name] });
  const d = { format: 'lattice-games/run', format_version: 1, program: program.name, parameters,
              seed: Number(setup.seed), ...extra };
  if (setup.start && setup.start !== 'own') d.start = setup.start;
  return d;
}

function ownValues(program) {
  return Object.fromEntries(program.parameters.map((p) => [p.name, p.value]));
}

// The setup values of the engine's run, as the panel shows them.
function setupOf(status) {
  return { L: status.side, seed: status.seed, start: status.startRule || 'own' };
}

// A live change as lattice-run's --change spells it.
function changeText(c) {
  return `${c.start}:${c.sweep}:${c.name}=${c.value}`;
}

// The lattice-run line that replays an exported description.
function commandOf(d) {
  const parts = ['lattice-run', d.program, '--sweeps', String(d.sweeps), '--seed', String(d.seed)];
  for (const p of d.parameters) parts.push('--set', `${p.name}=${p.value}`);
  if (d.start) parts.push('--set', `start=${d.start}`);
  for (const c of d.schedule || []) parts.push('--change', changeText(c));
  return parts.join(' ');
}

// The address that sets the lab up to replay a description.
function linkOf(d) {
  const q = new URLSearchParams();
  q.set('program', d.program);
  for (const p of d.parameters) q.set(p.name, String(p.value));
  q.set('seed', String(d.seed));
  if (d.start) q.set('start', d.start);
  if (d.sweeps) q.set('sweeps', String(d.sweeps));
  for (const c of d.schedule || []) q.append('change', changeText(c));
  return `${location.href.split('#')[0]}#${q.toString()}`;
}

// A description from an address's settings, or the problem.
function descriptionFromLink(hash) {
  const q = new URLSearchParams(hash.replace(/^#/, ''));
  const name = q.get('program');
  const program = catalog.find((p) => p.name === name);
  if (!program) return { error: `the link names no game of the lab: '${name}'` };
  const d = { format: 'lattice-games/run', format_version: 1, program: name, parameters: [] };
  const known = new Set(['program', 'seed', 'start', 'sweeps', 'change', 'L', ...program.parameters.map((p) => p.name)]);
  for (const key of q.keys()) {
    if (!known.has(key)) return { error: `the link's '${key}' is not a setting of ${name}` };
  }
  const number = (key, text) => {
    const value = Number(text);
    if (text.trim() === '' || !Number.isFinite(value)) throw new Error(`the link's ${key} '${text}' is not a number`);
    return value;
  };
  try {
    for (const key of ['L', ...program.parameters.map((p) => p.name)]) {
      if (q.has(key)) d.parameters.push({ name: key, value: number(key, q.get(key)) });
    }
    if (q.has('seed')) d.seed = number('seed', q.get('seed'));
    if (q.has('start')) d.start = q.get('start');
    if (q.has('sweeps')) d.sweeps = number('sweeps', q.get('sweeps'));
    d.schedule = q.getAll('change').map((text) => {
      const m = /^(\d+):(\d+):([A-Za-z_][A-Za-z0-9_]*)=(.+)$/.exec(text);
      if (!m) throw new Error(`the link's change '${text}' is not START:SWEEP:NAME=VALUE`);
      return { start: Number(m[1]), sweep: Number(m[2]), name: m[3], value: number('change', m[4]) };
    });
  } catch (error) {
    return { error: error.message };
  }
  return { description: d };
}

// ---- Setting up and running ---------------------------------------------------

// Hands a description to the engine; on a problem nothing changes and the
// problem is shown.
async function configure(d, source = '') {
  const reply = await ask('configure', { description: JSON.stringify(d) });
  if (reply.error) {
    say(source ? `${source}: ${reply.error}` : reply.error);
    return false;
  }
  const program = catalog.find((p) => p.name === d.program);
  const changedProgram = program !== lab.program;
  lab.program = program;
  lab.description = d;
  lab.status = reply.status;
  lab.codes = null;
  picture = null;
  resetRecords();
  $('placeholder').hidden = false;
  canvas.getContext('2d').clearRect(0, 0, canvas.width, canvas.height);
  showStatus();
  lab.setup = setupOf(reply.status);
  $('preset').value = program.name;
  $('caption').textContent = program.caption;
  $('runToSweep').value = String(d.sweeps || 100);
  buildParameters();
  buildLegend();
  buildPlotChoices();
  if (changedProgram || lab.side !== reply.status.side) view.fitted = true;
  return true;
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
  if (setupChanged && !(await configure(describe(lab.program, lab.status.values, lab.setup)))) return false;
  say('');
  await startRun(run);
  return true;
}

// Start, as in the windows: a fresh lattice, running.
function start() {
  return freshStart(true);
}

// Restart: the run from its beginning, as configured (an imported schedule
// replays again).
async function restart(seed) {
  const d = { ...lab.description };
  if (seed !== undefined) d.seed = seed;
  if (!(await configure(d))) return;
  say(seed === undefined ? '' : `New seed ${seed}.`, 'note');
  await startRun(false);
}

function newSeed() {
  // The seed is the page's choice, not a draw of the run's generator.
  const word = new Uint32Array(1);
  crypto.getRandomValues(word);
  return 1 + (word[0] % 2147483646);
}

function setRunning(running) {
  lab.running = running;
  $('pause').textContent = running ? 'Pause' : 'Continue';
  $('pause').setAttribute('aria-pressed', running ? 'false' : 'true');
}

async function pauseOrContinue() {
  if (!lab.status.start) return start();
  const reply = await ask(lab.running ? 'pause' : 'resume');
  lab.status = reply.status;
  setRunning(reply.status.running);
  showStatus();
}

function wholeIn(id, low, what) {
  const input = $(id);
  const text = input.value.trim();
  if (!/^\d+$/.test(text) || Number(text) < low || Number(text) > 500000) {
    input.setAttribute('aria-invalid', 'true');
    say(`${what}: '${text}' is not a whole number from ${low} to 500000`);
    input.focus();
    return null;
  }
  input.removeAttribute('aria-invalid');
  return Number(text);
}

async function step(count) {
  if (!lab.status.start && !(await freshStart(false))) return;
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
  setRunning(true);
}

// ---- The parameter panel --------------------------------------------------

function buildParameters() {
  const box = $('parameters');
  box.replaceChildren();
  const live = lab.program.parameters.filter((p) => p.live);
  const rows = [
    ...live.map((p) => ({ name: p.name, value: lab.status.values[p.name], live: true,
                          about: p.meaning + (p.positive ? ' (above 0)' : '') })),
    { name: 'L', value: lab.setup.L, live: false, about: `lattice side, 4 to 8192 (own ${lab.program.side})` },
    { name: 'seed', value: lab.setup.seed, live: false, about: 'of the random table, 1 to 2147483646' },
    { name: 'start', value: lab.setup.start, live: false,
      about: `own, all:${lab.program.strategies[0].split(' ')[0]} or random:0.5` },
  ];
  for (const row of rows) {
    const line = document.createElement('div');
    line.className = 'parameter';
    line.dataset.name = row.name;
    const label = document.createElement('label');
    label.className = 'name';
    label.htmlFor = `parameter-${row.name}`;
    label.textContent = row.name;
    const input = document.createElement('input');
    input.type = 'text';
    input.id = `parameter-${row.name}`;
    input.value = String(row.value);
    input.spellcheck = false;
    input.title = row.about;
    const about = document.createElement('span');
    about.className = 'about';
    const role = document.createElement('span');
    role.className = 'role';
    role.textContent = row.live ? 'live' : 'setup';
    about.append(role, document.createTextNode(` ${row.about}`));
    const problem = document.createElement('span');
    problem.className = 'problem';
    problem.id = `problem-${row.name}`;
    input.setAttribute('aria-describedby', problem.id);
    input.addEventListener('change', () => act(() => enterParameter(row.name, row.live, input, problem, line)));
    input.addEventListener('keydown', (event) => {
      if (event.key === 'Enter') input.dispatchEvent(new Event('change'));
    });
    line.append(label, input, about, problem);
    box.append(line);
  }
}

async function enterParameter(name, live, input, problem, line) {
  const text = input.value.trim();
  const check = await ask('check', { name, text });
  const refuse = (message) => {
    input.setAttribute('aria-invalid', 'true');
    problem.textContent = message;
  };
  if (check.error) return refuse(check.error);
  if (live) {
    const reply = await ask('set', { name, value: Number(text) });
    if (reply.error) return refuse(reply.error);
    lab.status = reply.status;
    lab.changes = reply.changes;
    drawPlot();
  } else {
    lab.setup[name] = name === 'start' ? text : Number(text);
    const current = setupOf(lab.status)[name];
    line.classList.toggle('waiting', String(lab.setup[name]) !== String(current));
    line.querySelector('.role').textContent = line.classList.contains('waiting') ? 'at next Start' : 'setup';
  }
  input.removeAttribute('aria-invalid');
  problem.textContent = '';
}

// ---- The picture ------------------------------------------------------------

const canvas = $('lattice');
const viewport = $('viewport');
let picture = null;  // the lattice at one pixel per site, in the chosen colours

// Paints codes in picture order (a side x side square) into `target`, one
// pixel a site, in the chosen colours.
function paintCodes(target, codes, side) {
  const context = target.getContext('2d');
  const image = context.createImageData(side, side);
  const words = new Uint32Array(image.data.buffer);
  const colours = palette().map((c) => 0xff000000 | ((c & 0xff) << 16) | (c & 0xff00) | ((c >> 16) & 0xff));
  for (let k = 0; k < codes.length; ++k) words[k] = colours[codes[k]];
  context.putImageData(image, 0, 0);
}

function paintPicture() {
  if (!lab.codes) return;
  if (!picture || picture.width !== lab.side) picture = new OffscreenCanvas(lab.side, lab.side);
  paintCodes(picture, lab.codes, lab.side);
}

// Zoom is in screen pixels per site. Fitting fills the view: whole device
// pixels per site where that gives at least two of them, for sharp cells,
// else the exact fraction.
function fitZoom() {
  const box = viewport.getBoundingClientRect();
  const ratio = window.devicePixelRatio || 1;
  const z = Math.min(box.width, box.height) / lab.side;
  return z * ratio >= 2 ? Math.floor(z * ratio) / ratio : z;
}

function drawView() {
  if (!picture) return;
  const box = viewport.getBoundingClientRect();
  const ratio = window.devicePixelRatio || 1;
  const width = Math.max(1, Math.round(box.width * ratio));
  const height = Math.max(1, Math.round(box.height * ratio));
  if (canvas.width !== width || canvas.height !== height) {
    canvas.width = width;
    canvas.height = height;
    canvas.style.width = `${width / ratio}px`;
    canvas.style.height = `${height / ratio}px`;
  }
  if (view.fitted) {
    // The whole lattice, in the middle of the view.
    view.zoom = fitZoom();
    view.x = -(box.width / view.zoom - lab.side) / 2;
    view.y = -(box.height / view.zoom - lab.side) / 2;
  }
  const context = canvas.getContext('2d');
  context.imageSmoothingEnabled = false;
  context.fillStyle = '#8c8c8c';
  context.fillRect(0, 0, width, height);
  const scale = view.zoom * ratio;
  context.drawImage(picture, 0, 0, lab.side, lab.side, -view.x * scale, -view.y * scale, lab.side * scale, lab.side * scale);
  $('zoomLevel').textContent = view.zoom >= 1 ? `${+view.zoom.toFixed(2)} px/site` : `1/${+(1 / view.zoom).toFixed(1)}`;
}

function zoomBy(factor) {
  const box = viewport.getBoundingClientRect();
  const centre = { x: view.x + box.width / 2 / view.zoom, y: view.y + box.height / 2 / view.zoom };
  let zoom = view.zoom;
  if (factor > 1) zoom = zoom < 1 ? Math.min(1, zoom * 2) : Math.min(64, Math.floor(zoom) + 1);
  else zoom = zoom > 1 ? Math.max(1, Math.ceil(zoom) - 1) : Math.max(1 / 16, zoom / 2);
  view.fitted = false;
  view.zoom = zoom;
  view.x = centre.x - box.width / 2 / zoom;
  view.y = centre.y - box.height / 2 / zoom;
  drawView();
}

function windowView() {
  view.fitted = false;
  view.zoom = lab.program.cell_pixels;
  view.x = 0;
  view.y = 0;
  drawView();
}

function pan(dx, dy) {
  view.fitted = false;
  view.x += dx;
  view.y += dy;
  drawView();
}

function siteAt(event) {
  const box = canvas.getBoundingClientRect();
  const i = Math.floor(view.x + (event.clientX - box.left) / view.zoom);
  const j = Math.floor(view.y + (event.clientY - box.top) / view.zoom);
  return i >= 0 && j >= 0 && i < lab.side && j < lab.side ? { i, j } : null;
}

let dragging = null;
viewport.addEventListener('pointerdown', (event) => {
  dragging = { x: event.clientX, y: event.clientY };
  viewport.setPointerCapture(event.pointerId);
});
viewport.addEventListener('pointerup', () => { dragging = null; });
viewport.addEventListener('pointermove', (event) => {
  if (dragging) {
    pan((dragging.x - event.clientX) / view.zoom, (dragging.y - event.clientY) / view.zoom);
    dragging = { x: event.clientX, y: event.clientY };
  }
  showHover(siteAt(event));
});
viewport.addEventListener('pointerleave', () => showHover(null));
viewport.addEventListener('wheel', (event) => {
  event.preventDefault();
  zoomBy(event.deltaY < 0 ? 2 : 0.5);
}, { passive: false });

let hovered = null;
function showHover(site) {
  hovered = site;
  if (!site || !lab.codes) {
    $('hover').textContent = '\u00a0';
    return;
  }
  const code = lab.codes[site.j * lab.side + site.i];
  $('hover').textContent = `site (i, j) = (${site.i}, ${site.j}): ${lab.program.strategies[code]}`;
}

function buildLegend() {
  const legend = $('legend');
  legend.replaceChildren();
  lab.program.strategies.forEach((name, code) => {
    const item = document.createElement('span');
    const swatch = document.createElement('i');
    swatch.style.background = css(palette()[code]);
    item.append(swatch, document.createTextNode(name));
    legend.append(item);
  });
}

// ---- The status line ----------------------------------------------------------

let shownRate = { sweeps: 0, milliseconds: 0, updates: 0, since: performance.now() };
function showStatus(rate) {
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
  const last = lab.observations[lab.observations.length - 1];
  if (last) {
    lab.program.strategies.forEach((name, code) => parts.push(`${name.split(' ')[0]} ${last.densities[code].toFixed(3)}`));
  }
  const elapsed = performance.now() - shownRate.since;
  if (elapsed > 500) {
    shownRate.text = shownRate.sweeps
      ? `${Math.round(shownRate.sweeps * 1000 / elapsed)} sweeps/s · ${(shownRate.milliseconds * 1e6 / shownRate.updates).toFixed(1)} ns per update`
      : '';
    shownRate = { sweeps: 0, milliseconds: 0, updates: 0, since: performance.now(), text: shownRate.text };
  }
  if (shownRate.text && lab.running) parts.push(shownRate.text);
  if (!lab.running) parts.push('paused');
  $('status').textContent = parts.join(' · ');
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
  lab.codes = new Uint8Array(message.codes);
  for (const o of message.observations) {
    if (o.start === lab.status.start) lab.observations.push(o);
  }
  if (message.changes) lab.changes = message.changes;
  if (!message.status.running && lab.running) setRunning(false);
  $('placeholder').hidden = true;
  paintPicture();
  drawView();
  if (hovered) showHover(hovered);
  showStatus(message.rate);
  drawPlot();
  requestFrame();
}

// ---- The plot ------------------------------------------------------------------

let plot = null;
function buildPlotChoices() {
  const select = $('plotWhat');
  const has = [...select.options].some((o) => o.value === 'checkerboard');
  if (lab.program.checkerboard && !has) select.add(new Option('checkerboard order', 'checkerboard'));
  if (!lab.program.checkerboard && has) {
    if (select.value === 'checkerboard') select.value = 'densities';
    select.remove([...select.options].findIndex((o) => o.value === 'checkerboard'));
  }
  plot?.destroy();
  plot = null;
}

function plotSeries() {
  const what = $('plotWhat').value;
  if (what === 'densities') {
    return lab.program.strategies.map((name, code) => ({ label: name, values: (o) => o.densities[code], colour: curveColours[code] }));
  }
  const label = { interface: 'interface density', payoff: 'mean payoff', checkerboard: 'checkerboard order' }[what];
  return [{ label, values: (o) => o[what], colour: curveColours[0] }];
}

function drawPlot() {
  const box = $('plot');
  const series = plotSeries();
  const key = `${lab.program.name}/${$('plotWhat').value}`;
  if (!plot || plot.key !== key) {
    plot?.destroy();
    const options = {
      width: Math.max(200, box.clientWidth),
      height: 170,
      scales: { x: { time: false } },
      axes: [{ label: 'sweep', size: 36 }, { size: 52 }],
      legend: { live: false },
      cursor: { drag: { x: false, y: false } },
      series: [{ label: 'sweep' }, ...series.map((s) => ({ label: s.label, stroke: s.colour, width: 2, points: { show: false } }))],
      hooks: { draw: [drawChangeMarks] },
    };
    if ($('plotWhat').value === 'densities') options.scales.y = { range: [0, 1] };
    plot = new uPlot(options, [[], ...series.map(() => [])], box);
    plot.key = key;
  }
  // Every sweep up to 4000 points; beyond that every k-th (the CSV keeps all).
  const all = lab.observations;
  const every = Math.max(1, Math.ceil(all.length / 4000));
  const shown = every === 1 ? all : all.filter((_, k) => k % every === 0 || k === all.length - 1);
  plot.setData([shown.map((o) => o.sweep), ...series.map((s) => shown.map(s.values))]);
}

// Vertical marks where a live value was changed, before the sweep named.
function drawChangeMarks(u) {
  const context = u.ctx;
  context.save();
  context.strokeStyle = changeColour;
  context.fillStyle = changeColour;
  context.lineWidth = 1.5 * (window.devicePixelRatio || 1);
  context.setLineDash([6, 4]);
  context.font = `${12 * (window.devicePixelRatio || 1)}px sans-serif`;
  for (const change of lab.changes) {
    const x = u.valToPos(change.sweep - 1, 'x', true);
    if (x < u.bbox.left || x > u.bbox.left + u.bbox.width) continue;
    context.beginPath();
    context.moveTo(x, u.bbox.top);
    context.lineTo(x, u.bbox.top + u.bbox.height);
    context.stroke();
    context.fillText(`${change.name}=${change.value}`, x + 3, u.bbox.top + 12 * (window.devicePixelRatio || 1));
  }
  context.restore();
}

new ResizeObserver(() => {
  if (plot) plot.setSize({ width: Math.max(200, $('plot').clientWidth), height: 170 });
  drawView();
}).observe(document.body);

function resetRecords() {
  lab.observations = [];
  lab.changes = [];
}

// ---- Files ----------------------------------------------------------------------

function download(name, blob) {
  const url = URL.createObjectURL(blob);
  const a = document.createElement('a');
  a.href = url;
  a.download = name;
  document.body.append(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), 10000);
}

function fileStem() {
  return `${lab.program.name}-k${lab.status.start}-s${String(lab.status.sweep).padStart(6, '0')}`;
}

// The sites [x0, x0 + w) x [y0, y0 + h) at `scale` pixels a site, as PNG.
async function pngOf(x0, y0, w, h, scale) {
  const out = new OffscreenCanvas(Math.max(1, Math.round(w * scale)), Math.max(1, Math.round(h * scale)));
  const context = out.getContext('2d');
  context.imageSmoothingEnabled = false;
  context.fillStyle = '#8c8c8c';
  context.fillRect(0, 0, out.width, out.height);
  context.drawImage(picture, x0, y0, w, h, 0, 0, out.width, out.height);
  return out.convertToBlob({ type: 'image/png' });
}

function needPicture() {
  if (!picture) {
    say('Press Start first: there is no lattice yet.');
    return false;
  }
  return true;
}

async function savePicture() {
  if (!needPicture()) return;
  const box = viewport.getBoundingClientRect();
  const scale = Math.max(1, Math.round(view.zoom));
  download(`${fileStem()}-view.png`, await pngOf(view.x, view.y, box.width / view.zoom, box.height / view.zoom, scale));
}

// The window's picture: its top-left sites at its cell size, as
// lattice-run --png writes it.
async function windowPicture() {
  const v = Math.min(lab.program.view_side, lab.side);
  return pngOf(0, 0, v, v, lab.program.cell_pixels);
}

async function saveWindowPicture() {
  if (needPicture()) download(`${fileStem()}-window.png`, await windowPicture());
}

async function saveLattice() {
  if (needPicture()) download(`${fileStem()}-lattice.png`, await pngOf(0, 0, lab.side, lab.side, 1));
}

function csvText() {
  const names = lab.program.strategies.map((_, code) => `density_${code}`);
  const rows = [['start', 'sweep', ...names, 'interface', 'payoff', ...(lab.program.checkerboard ? ['checkerboard'] : [])].join(',')];
  for (const o of lab.observations) {
    rows.push([o.start, o.sweep, ...o.densities, o.interface, o.payoff, ...(lab.program.checkerboard ? [o.checkerboard] : [])].join(','));
  }
  return `${rows.join('\n')}\n`;
}

function saveCsv() {
  if (!lab.observations.length) return say('Press Start first: there is nothing recorded yet.');
  download(`${fileStem()}.csv`, new Blob([csvText()], { type: 'text/csv' }));
}

// Film frames arrive from the worker at every `every` sweeps; each becomes a
// PNG named by its sweep, and all of them one stored zip.
async function toggleFilm() {
  if (!film.recording) {
    const every = wholeIn('filmEvery', 1, 'Film frame every');
    if (every === null) return;
    if (!lab.status.start) return say('Press Start first: there is no lattice yet.');
    Object.assign(film, { recording: true, frames: [], pending: 0 });
    await ask('film', { every });
    $('film').textContent = 'Stop and save film';
    $('film').setAttribute('aria-pressed', 'true');
    say(`Recording a frame every ${every} sweeps.`, 'note');
    return;
  }
  await ask('film', { every: 0 });
  film.recording = false;
  $('film').textContent = 'Record film';
  $('film').setAttribute('aria-pressed', 'false');
  while (film.pending) await new Promise((resolve) => setTimeout(resolve, 20));
  if (!film.frames.length) return say('No film frame was recorded: run the lattice while recording.');
  const zip = await zipStored(film.frames);
  download(`${lab.program.name}-film.zip`, zip);
  say(`Saved ${film.frames.length} film frames.`, 'note');
}

async function receiveFilmFrame(message) {
  if (!film.recording) return;
  film.pending += 1;
  const frame = new OffscreenCanvas(message.side, message.side);
  paintCodes(frame, new Uint8Array(message.codes), message.side);
  const blob = await frame.convertToBlob({ type: 'image/png' });
  film.frames.push({ name: `${lab.program.name}-s${String(message.sweep).padStart(6, '0')}.png`, data: new Uint8Array(await blob.arrayBuffer()) });
  film.pending -= 1;
}

// A zip archive of files stored as they are (PNG is compressed already).
const crcTable = (() => {
  const table = new Uint32Array(256);
  for (let n = 0; n < 256; ++n) {
    let c = n;
    for (let k = 0; k < 8; ++k) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    table[n] = c >>> 0;
  }
  return table;
})();
function crc32(bytes) {
  let c = 0xffffffff;
  for (let k = 0; k < bytes.length; ++k) c = crcTable[(c ^ bytes[k]) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}
async function zipStored(files) {
  const parts = [];
  const central = [];
  let offset = 0;
  const encoder = new TextEncoder();
  for (const file of files) {
    const name = encoder.encode(file.name);
    const crc = crc32(file.data);
    const local = new DataView(new ArrayBuffer(30));
    local.setUint32(0, 0x04034b50, true);
    local.setUint16(4, 20, true);
    local.setUint32(14, crc, true);
    local.setUint32(18, file.data.length, true);
    local.setUint32(22, file.data.length, true);
    local.setUint16(26, name.length, true);
    parts.push(local.buffer, name, file.data);
    const entry = new DataView(new ArrayBuffer(46));
    entry.setUint32(0, 0x02014b50, true);
    entry.setUint16(4, 20, true);
    entry.setUint16(6, 20, true);
    entry.setUint32(16, crc, true);
    entry.setUint32(20, file.data.length, true);
    entry.setUint32(24, file.data.length, true);
    entry.setUint16(28, name.length, true);
    entry.setUint32(42, offset, true);
    central.push(entry.buffer, name);
    offset += 30 + name.length + file.data.length;
  }
  const size = central.reduce((n, part) => n + part.byteLength, 0);
  const end = new DataView(new ArrayBuffer(22));
  end.setUint32(0, 0x06054b50, true);
  end.setUint16(8, files.length, true);
  end.setUint16(10, files.length, true);
  end.setUint32(12, size, true);
  end.setUint32(16, offset, true);
  return new Blob([...parts, ...central, end.buffer], { type: 'application/zip' });
}

// ---- Reproducing -----------------------------------------------------------------

async function exported() {
  if (!lab.status.start) {
    say('Press Start first: a run is exported from its Start.');
    return null;
  }
  return JSON.parse((await ask('exportRun')).json);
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

// This Start as `spell` writes it (commandOf or linkOf), in the box and on
// the clipboard.
async function copyAs(spell, what) {
  const d = await exported();
  if (!d) return;
  $('command').value = spell(d);
  copyText($('command').value, what);
}

// The address holds the settings of the Start shown, so that reloading or
// sharing it sets up the same Start.
function updateAddress() {
  history.replaceState(null, '', linkOf(describe(lab.program, lab.status.values, setupOf(lab.status))));
}

// Sets the lab up to replay a description: paused before its first Start,
// Run to set at its sweeps.
async function replay(d, source) {
  if (!(await configure(d, source))) return false;
  say(`${source} loaded: press T (Run to) to replay its ${d.sweeps || 0} sweeps.`, 'note');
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

// ---- Keys ------------------------------------------------------------------------

const keys = {
  s: () => start(),
  ' ': () => pauseOrContinue(),
  p: () => pauseOrContinue(),
  '.': () => step(1),
  n: () => { const n = wholeIn('stepCount', 1, 'Step'); return n === null ? undefined : step(n); },
  t: () => runTo(),
  r: () => restart(),
  e: () => restart(newSeed()),
  '+': () => zoomBy(2),
  '=': () => zoomBy(2),
  '-': () => zoomBy(0.5),
  f: () => { view.fitted = true; drawView(); },
  w: () => windowView(),
  c: () => { $('palette').value = view.palette === 'seed' ? 'safe' : 'seed'; $('palette').dispatchEvent(new Event('change')); },
  x: () => exportRun(),
  '?': () => $('helpDialog').showModal(),
  h: () => $('helpDialog').showModal(),
};
document.addEventListener('keydown', (event) => {
  if (event.ctrlKey || event.metaKey || event.altKey) return;
  const target = event.target;
  if (target.closest && target.closest('input, textarea, select, dialog')) return;
  if (target === viewport && event.key.startsWith('Arrow')) {
    const d = 16 / view.zoom;
    const moves = { ArrowLeft: [-d, 0], ArrowRight: [d, 0], ArrowUp: [0, -d], ArrowDown: [0, d] };
    pan(...moves[event.key]);
    event.preventDefault();
    return;
  }
  const action = keys[event.key.length === 1 ? event.key.toLowerCase() : event.key];
  if (!action) return;
  // Space and Enter on a focused button press that button; leave them to it.
  if ((event.key === ' ' || event.key === 'Enter') && target.tagName === 'BUTTON') return;
  event.preventDefault();
  act(action);
});

// ---- Wiring ------------------------------------------------------------------------

function wire() {
  $('start').addEventListener('click', () => act(start));
  $('pause').addEventListener('click', () => act(pauseOrContinue));
  $('step').addEventListener('click', () => act(() => step(1)));
  $('stepN').addEventListener('click', () => act(keys.n));
  $('runTo').addEventListener('click', () => act(runTo));
  $('restart').addEventListener('click', () => act(() => restart()));
  $('newSeed').addEventListener('click', () => act(() => restart(newSeed())));
  $('help').addEventListener('click', keys['?']);
  $('zoomIn').addEventListener('click', () => zoomBy(2));
  $('zoomOut').addEventListener('click', () => zoomBy(0.5));
  $('fit').addEventListener('click', keys.f);
  $('windowView').addEventListener('click', windowView);
  $('palette').addEventListener('change', () => {
    view.palette = $('palette').value;
    buildLegend();
    paintPicture();
    drawView();
  });
  $('perFrame').addEventListener('change', () => tell('speed', { perFrame: Number($('perFrame').value) }));
  $('plotWhat').addEventListener('change', drawPlot);
  $('savePicture').addEventListener('click', savePicture);
  $('saveWindowPicture').addEventListener('click', saveWindowPicture);
  $('saveLattice').addEventListener('click', saveLattice);
  $('saveCsv').addEventListener('click', saveCsv);
  $('film').addEventListener('click', () => act(toggleFilm));
  $('exportRun').addEventListener('click', () => act(exportRun));
  $('copyCommand').addEventListener('click', () => act(() => copyAs(commandOf, 'The command')));
  $('copyLink').addEventListener('click', () => act(() => copyAs(linkOf, 'The link')));
  $('importFile').addEventListener('change', (event) => {
    const file = event.target.files[0];
    event.target.value = '';
    if (file) act(() => importFile(file));
  });
  $('preset').addEventListener('change', () => act(() => choosePreset($('preset').value)));
}

// A preset: the game as its window starts it, laid out and waiting.
function presetDescription(name) {
  const program = catalog.find((p) => p.name === name);
  return describe(program, ownValues(program), { L: program.side, seed: 2593 }, { sweeps: 100 });
}

async function choosePreset(name) {
  if (await configure(presetDescription(name))) say('');
}

worker.onmessage = (event) => {
  const message = event.data;
  if (message.type === 'ready') {
    catalog = message.catalog;
    for (const p of catalog) $('preset').add(new Option(`${p.title} (${p.name})`, p.name));
    wire();
    begin();
  } else if (message.type === 'reply') {
    const resolve = waiting.get(message.id);
    waiting.delete(message.id);
    resolve?.(message);
  } else if (message.type === 'picture') {
    receivePicture(message);
  } else if (message.type === 'film') {
    receiveFilmFrame(message);
  }
};
worker.onerror = (event) => say(`The engine stopped: ${event.message}`);

// From the address when it holds settings, else the first game.
async function begin() {
  tell('speed', { perFrame: Number($('perFrame').value) });
  if (location.hash.length > 1) {
    const read = descriptionFromLink(location.hash);
    if (read.error) {
      say(read.error);
    } else if (await replay(read.description, 'The link')) {
      document.body.dataset.ready = 'true';
      return;
    }
  }
  // A refused link leaves its message standing.
  await configure(presetDescription(catalog[0].name));
  document.body.dataset.ready = 'true';
}

// The lab's run for scripts (the browser's console, the tests), with the
// verbs of the Python module's Simulation: start(), sweep(n),
// set({K: 0.3}), lattice(), view(), counts() and draws(). Each returns a
// promise; the picture on the page follows.
class Simulation {
  async start() {
    await startRun(false);
  }
  async sweep(n = 1) {
    setRunning(false);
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

window.lab = { simulation: new Simulation(), state: lab };
