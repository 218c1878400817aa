// SPDX-License-Identifier: MIT
// What every part of the page shares: the elements by id, the message in
// place, whole numbers typed into a field, and the state the page holds.

export const $ = (id) => document.getElementById(id);

export const lab = {
  catalog: [],         // every program, as the engine lists them
  games: [],           // the classic games, each with its explanation and start
  program: null,       // the catalog entry of the game
  description: null,   // the run as configured (what Restart replays)
  status: null,        // the worker's latest
  setup: {},           // setup values typed and accepted, for the next Start: L, seed, start
  bounds: {},          // the engine's: L's and the seed's least and most, the most sweeps asked at once
  observations: [],    // this Start's, one per sweep
  edited: [],          // this Start's lattices as edits left them after their sweep's observation, one per sweep at most
  changes: [],         // this Start's live changes: {sweep, name, value}
  codes: null,         // the lattice in picture order, one byte a site
  codesBefore: null,   // the picture's before it, to mark the sites that changed
  side: 0,
  running: false,
  pausing: false,      // Pause pressed, the worker's sweep in progress not yet ended
  previous: null,      // the run before a Restart or New seed: {id, program, observations}
};
// picture: the lattice at one pixel per site, in the chosen colours.
export const view = { zoom: 1, x: 0, y: 0, fitted: true, palette: 'seed', picture: null, highlight: false };

export function say(text, kind = 'error') {
  const box = $('message');
  box.textContent = text;
  box.className = kind === 'note' ? 'message note' : 'message';
}

// A refusal in the message line goes once a valid action follows; notes stay.
export function clearRefusal() {
  if ($('message').className === 'message') say('');
}

export function wholeIn(id, low, what) {
  const input = $(id);
  const text = input.value.trim();
  const most = lab.bounds.sweeps.most;
  if (!/^\d+$/.test(text) || Number(text) < low || Number(text) > most) {
    input.setAttribute('aria-invalid', 'true');
    say(`${what}: '${text}' is not a whole number from ${low} to ${most}`);
    input.focus();
    return null;
  }
  input.removeAttribute('aria-invalid');
  return Number(text);
}
