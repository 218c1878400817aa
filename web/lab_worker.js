// SPDX-License-Identifier: MIT
// The lab's worker: it owns the engine and runs the sweeps, so the page never
// waits for them. The page sends commands; the worker answers each one and,
// while running, hands over a picture when the page asks for one (at most
// once per display frame). Every number drawn comes from the engine.
/* global LatticeEngine */
'use strict';

let engine = null;
let lab = null;
const state = {
  running: false,   // sweeping on its own (Start or Continue)
  steps: 0,         // single sweeps still to make while paused
  target: 0,        // with runTo: the sweep to stop at, else 0
  perFrame: 1,      // sweeps per picture; 0 is as fast as possible
  batch: 0,         // sweeps made towards the next picture
  pageReady: true,  // the page has drawn the last picture and wants the next
  film: null,       // {every}: a film frame at every multiple of `every` sweeps
};
// Observations of the sweeps since the last picture, for the plot: every
// sweep, except as fast as possible, where each picture's sweep is observed
// (observing takes a third of a sweep's time in WebAssembly).
let pending = [];
let observed = '';  // the Start and sweep observed last
// For the rate shown: the sweeps and the time spent sweeping since the last picture.
const rate = { sweeps: 0, updates: 0, milliseconds: 0 };
let changeCount = 0;
let loopQueued = false;
const ticker = new MessageChannel();
ticker.port1.onmessage = () => {
  loopQueued = false;
  loop();
};

function queueLoop() {
  if (!loopQueued) {
    loopQueued = true;
    ticker.port2.postMessage(0);
  }
}

function observation() {
  observed = `${lab.startsMade()}/${lab.sweepsDone()}`;
  const o = lab.observe();
  return { start: lab.startsMade(), sweep: lab.sweepsDone(), densities: o.densities, values: o.values };
}

function status() {
  return { program: lab.program(), side: lab.side(), seed: lab.seed(), startRule: lab.startRule(),
           start: lab.startsMade(), sweep: lab.sweepsDone(), draws: lab.draws(), values: lab.values(),
           running: state.running || state.steps > 0, strokes: lab.strokes(), fromState: lab.fromState() };
}

// No more sweeps until the page asks again.
function halt() {
  state.running = false;
  state.steps = 0;
  state.target = 0;
}

// The sweep's observation, once: of the lattice it left, before any stroke.
function observeSweep() {
  if (observed !== `${lab.startsMade()}/${lab.sweepsDone()}`) pending.push(observation());
}

// The lattice as it stands where edits since the sweep changed it, for the
// status and the plot's mark; null where the sweep's observation is it.
function current() {
  const o = lab.current();
  return o && { start: lab.startsMade(), sweep: lab.sweepsDone(), densities: o.densities, values: o.values };
}

function sendPicture() {
  observeSweep();
  const codes = lab.image().slice();  // out of the engine's memory, then handed over whole
  const changes = lab.changes();
  const message = { type: 'picture', status: status(), codes: codes.buffer, observations: pending, current: current(),
                    rate: { ...rate } };
  if (changes.length !== changeCount) {
    changeCount = changes.length;
    message.changes = changes;
  }
  pending = [];
  state.batch = 0;
  rate.sweeps = 0;
  rate.updates = 0;
  rate.milliseconds = 0;
  postMessage(message, [codes.buffer]);
}

function sweepOnce(observe) {
  const before = lab.updates();
  const t0 = performance.now();
  lab.sweep(1);
  rate.milliseconds += performance.now() - t0;
  rate.updates += lab.updates() - before;
  rate.sweeps += 1;
  if (!state.running && state.steps > 0) state.steps -= 1;
  if (observe) pending.push(observation());
  if (state.film && lab.sweepsDone() % state.film.every === 0) {
    const codes = lab.image().slice();
    postMessage({ type: 'film', sweep: lab.sweepsDone(), side: lab.side(), codes: codes.buffer }, [codes.buffer]);
  }
}

function wantsSweep() {
  if (state.target && lab.sweepsDone() >= state.target) halt();
  return state.running || state.steps > 0;
}

// One turn of the run: sweeps for about `turnMilliseconds` (at least one,
// which on a large lattice takes longer), then back to the message queue,
// so that a command (Pause, Export, Save) is answered at the end of the
// sweep in progress, whatever the lattice's size and the sweeps per picture.
// A picture goes out once its sweeps are made, or as fast as possible with
// each turn the page is ready for.
const turnMilliseconds = 12;
function loop() {
  if (!lab || !lab.startsMade()) return;
  if (!wantsSweep()) {
    if (pending.length || rate.sweeps) sendPicture();
    return;
  }
  if (state.perFrame > 0) {
    if (state.batch === 0 && !state.pageReady) return;  // the page's next frame request resumes the loop
    const until = performance.now() + turnMilliseconds;
    do {
      sweepOnce(true);
      state.batch += 1;
    } while (state.batch < state.perFrame && wantsSweep() && performance.now() < until);
    if (state.batch >= state.perFrame || !wantsSweep()) {
      wantsSweep();  // a target reached shows as stopped in this very picture
      state.pageReady = false;
      sendPicture();
    }
  } else {
    const until = performance.now() + 5;
    do {
      sweepOnce(false);
    } while (wantsSweep() && performance.now() < until);
    if (state.pageReady || !wantsSweep()) {
      state.pageReady = false;
      sendPicture();
    }
  }
  queueLoop();
}

const commands = {
  configure(message) {
    const candidate = new engine.Lab();
    const error = candidate.configure(message.description);
    if (error) {
      candidate.delete();
      return { error };
    }
    if (lab) lab.delete();
    lab = candidate;
    halt();
    pending = [];
    changeCount = 0;
    // A game given as data (a preset's too) comes with what the page shows of it.
    const game = lab.info();
    return game ? { status: status(), game: JSON.parse(game) } : { status: status() };
  },
  checkGame(message) {
    return JSON.parse(engine.checkGame(message.game));
  },
  gameOfLine(message) {
    return JSON.parse(engine.gameOfLine(message.line));
  },
  start(message) {
    lab.start();
    pending = [observation()];  // sweep 0
    changeCount = 0;
    state.running = !!message.run;
    state.steps = 0;
    state.target = message.target || 0;
    state.pageReady = true;
    sendPicture();
    queueLoop();
    return { status: status() };
  },
  pause() {
    halt();
    queueLoop();
    return { status: status() };
  },
  resume() {
    state.running = true;
    queueLoop();
    return { status: status() };
  },
  step(message) {
    state.running = false;
    state.target = 0;
    state.steps += message.count;
    queueLoop();
    return { status: status() };
  },
  runTo(message) {
    if (message.sweep <= lab.sweepsDone()) return { error: `this Start is already at sweep ${lab.sweepsDone()}` };
    state.running = true;
    state.target = message.sweep;
    queueLoop();
    return { status: status() };
  },
  set(message) {
    const error = lab.set(message.name, message.value);
    if (!error) queueLoop();
    return error ? { error } : { status: status(), changes: lab.changes() };
  },
  check(message) {
    return lab.check(message.name, message.text);
  },
  speed(message) {
    state.perFrame = message.perFrame;
    queueLoop();
    return { status: status() };
  },
  frame() {
    state.pageReady = true;
    queueLoop();
    return null;
  },
  film(message) {
    state.film = message.every > 0 ? { every: message.every } : null;
    return { status: status() };
  },
  exportRun() {
    if (lab.fromState()) {
      return { error: 'this run carries on from a saved state, which no description replays: Save state keeps it, and Export run works again from the next Start' };
    }
    return { json: lab.exportRun() };
  },
  // A stroke, made between two sweeps; a paused run shows it at once.
  draw(message) {
    observeSweep();
    const error = lab.draw(message.shape, message.a, message.b, message.c ?? 0, message.d ?? 0, message.radius ?? 0,
                           message.code, !!message.more);
    if (error) return { error };
    if (!wantsSweep()) sendPicture();
    return { status: status() };
  },
  undo() {
    if (!lab.undo()) return { error: 'nothing drawn since the last sweep to undo' };
    if (!wantsSweep()) sendPicture();
    return { status: status() };
  },
  saveState() {
    if (!lab.startsMade()) return { error: 'press Start first: a state is saved from a Start\'s lattice' };
    const bytes = lab.saveState().slice();
    postMessage({ type: 'reply', id: this.id, bytes: bytes.buffer, status: status() }, [bytes.buffer]);
    return null;
  },
  loadState(message) {
    const error = lab.loadState(new Uint8Array(message.bytes));
    if (error) return { error };
    halt();
    pending = lab.startsMade() ? [observation()] : [];
    changeCount = 0;
    const game = lab.info();
    return game ? { status: status(), game: JSON.parse(game) } : { status: status() };
  },
  // The script interface's verbs: sweeps made at once (the picture
  // follows), the codes in the engine's order, the counts, the state.
  sweep(message) {
    if (!lab.startsMade()) return { error: 'call start() first (a Start lays the lattice out)' };
    halt();
    for (let k = 0; k < message.count; ++k) sweepOnce(true);
    state.pageReady = true;
    sendPicture();
    return { status: status() };
  },
  lattice() {
    const codes = lab.codes().slice();
    postMessage({ type: 'reply', id: this.id, codes: codes.buffer }, [codes.buffer]);
    return null;
  },
  counts() {
    return { counts: lab.counts() };
  },
  site(message) {
    if (!lab.startsMade()) return { error: 'there is no lattice yet' };
    return { site: lab.site(message.i, message.j) };
  },
  status() {
    return { status: status() };
  },
};

onmessage = (event) => {
  const message = event.data;
  if (!engine) {
    postMessage({ type: 'reply', id: message.id, error: 'the engine is still loading' });
    return;
  }
  let reply;
  try {
    reply = commands[message.type].call({ id: message.id }, message);
  } catch (error) {
    reply = { error: `the engine failed: ${error && error.message ? error.message : error}` };
  }
  if (reply !== null && message.id !== undefined) postMessage({ type: 'reply', id: message.id, ...reply });
};

// The engine's WebAssembly, gzipped in the page (web/bundle.mjs).
/* global engineWasmGzip */
async function engineWasm() {
  const packed = Uint8Array.from(atob(engineWasmGzip), (c) => c.charCodeAt(0));
  return new Response(new Blob([packed]).stream().pipeThrough(new DecompressionStream('gzip'))).arrayBuffer();
}

// A browser that cannot unpack it says so as the engine stopping (the
// page's worker.onerror), not by never becoming ready.
engineWasm().then((wasmBinary) => LatticeEngine({ wasmBinary })).catch((error) => {
  setTimeout(() => { throw error; });
}).then((module) => {
  if (!module) return;
  engine = module;
  postMessage({ type: 'ready', catalog: JSON.parse(engine.catalog()), games: JSON.parse(engine.gamePresets()),
                bounds: JSON.parse(engine.setup()) });
});
