// SPDX-License-Identifier: MIT
// The game editor: strategies, payoff matrix, rule, neighbourhood,
// self-interaction, mutation, updating and name, from a preset or the game
// shown. Apply checks the game in the engine; every faulty field is named in
// place and nothing runs until the game has none.
import { $, lab } from './page.js';
import { act, ask } from './engine.js';

const rules = ['fermi', 'glauber', 'logit', 'imitate-best', 'death-birth', 'best-response', 'improve', 'voter'];
const noisy = ['glauber', 'logit', 'fermi'];
const neighbourhoods = ['von-neumann', 'moore', 'triangular', 'honeycomb'];
// A decimal number, as the files and links read one.
const decimal = /^[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?$/;
const fallbackColours = ['#000000', '#ffffff', '#ff0000', '#0000ff', '#00ff00', '#ffff00', '#ff00ff', '#00ffff'];

let hooks = null;
// The game being edited, as the editor's fields hold it, and the start
// its run takes.
let draft = null;
let draftStart = 'own';

function element(tag, properties = {}, children = []) {
  const e = document.createElement(tag);
  Object.assign(e, properties);
  e.append(...children);
  return e;
}

// A field with its label and its place for a problem; `field` is the
// path the engine names it by.
function row(label, input, field) {
  input.dataset.field = field;
  const problem = element('span', { className: 'problem' });
  problem.dataset.problemOf = field;
  return element('div', { className: 'editor-row' }, [element('label', { textContent: label }, [input]), problem]);
}

function select(options, value) {
  const s = element('select');
  for (const o of options) s.add(new Option(o, o));
  s.value = value;
  return s;
}

function textInput(value, size = 6) {
  return element('input', { type: 'text', value: String(value), size, spellcheck: false });
}

// The draft from a game's JSON form, with a colour for every strategy.
function draftOf(game) {
  const g = structuredClone(game);
  if (!g.colours) g.colours = g.strategies.map((_, s) => fallbackColours[s]);
  g.K ??= 0.1;
  g.w ??= 1;
  return g;
}

// Reads the fields back into the draft (numbers as typed, checked on Apply).
function readFields() {
  const form = $('gameForm');
  const value = (field) => form.querySelector(`[data-field="${field}"]`);
  draft.name = value('game.name').value.trim();
  draft.strategies = draft.strategies.map((_, s) => value(`game.strategies[${s}]`).value.trim());
  draft.colours = draft.colours.map((_, s) => value(`game.colours[${s}]`).value);
  draft.payoffs = draft.strategies.map((_, a) => draft.strategies.map((__, b) => value(`game.payoffs[${a}][${b}]`).value.trim()));
  draft.rule = value('game.rule').value;
  draft.K = value('game.K').value.trim();
  draft.w = value('game.w').value.trim();
  draft.neighbourhood = value('game.neighbourhood').value;
  draft.self_interaction = value('game.self_interaction').checked;
  draft.mutation = value('game.mutation').value.trim();
  draft.updating = value('game.updating').value;
}

// The fields of the draft, the matrix one row per strategy.
function build() {
  const n = draft.strategies.length;
  const form = $('gameForm');
  const count = select(['2', '3', '4', '5', '6', '7', '8'], String(n));
  count.addEventListener('change', () => resize(Number(count.value)));
  const strategies = element('div', { className: 'editor-strategies' });
  for (let s = 0; s < n; ++s) {
    const name = textInput(draft.strategies[s], 8);
    name.setAttribute('aria-label', `strategy ${s + 1}'s name`);
    const colour = element('input', { type: 'color', value: draft.colours[s] });
    colour.setAttribute('aria-label', `strategy ${s + 1}'s colour`);
    colour.dataset.field = `game.colours[${s}]`;
    const problem = element('span', { className: 'problem' });
    problem.dataset.problemOf = `game.strategies[${s}]`;
    name.dataset.field = `game.strategies[${s}]`;
    strategies.append(element('div', { className: 'editor-strategy' }, [name, colour, problem]));
  }
  const matrix = element('table', { className: 'editor-matrix' });
  matrix.append(element('caption', { textContent: 'Payoffs: what the row\'s strategy earns against the column\'s' }));
  const head = element('tr', {}, [element('th')]);
  for (let b = 0; b < n; ++b) head.append(element('th', { scope: 'col', textContent: draft.strategies[b] }));
  matrix.append(head);
  for (let a = 0; a < n; ++a) {
    const line = element('tr', {}, [element('th', { scope: 'row', textContent: draft.strategies[a] })]);
    for (let b = 0; b < n; ++b) {
      const input = textInput(draft.payoffs[a][b], 5);
      input.dataset.field = `game.payoffs[${a}][${b}]`;
      input.setAttribute('aria-label', `payoff of ${draft.strategies[a]} against ${draft.strategies[b]}`);
      line.append(element('td', {}, [input]));
    }
    matrix.append(line);
  }
  const matrixProblem = element('p', { className: 'problem' });
  matrixProblem.dataset.problemOf = 'game.payoffs';
  const rule = select(rules, draft.rule);
  const k = textInput(draft.K);
  const w = textInput(draft.w);
  const showConstants = () => {
    k.closest('.editor-row').hidden = !noisy.includes(rule.value);
    w.closest('.editor-row').hidden = rule.value !== 'death-birth';
  };
  rule.addEventListener('change', showConstants);
  const self = element('input', { type: 'checkbox', checked: !!draft.self_interaction });
  form.replaceChildren(
    element('h2', { id: 'gameEditorTitle', textContent: 'Edit game' }),
    element('div', { className: 'editor-from' }, [
      element('label', { textContent: 'Start from ' }, [fromMenu()]),
    ]),
    row('Name ', textInput(draft.name ?? '', 20), 'game.name'),
    element('div', { className: 'editor-row' }, [element('label', { textContent: 'Strategies ' }, [count])]),
    strategies,
    matrix,
    matrixProblem,
    row('Rule ', rule, 'game.rule'),
    row('K (noise) ', k, 'game.K'),
    row('w (selection intensity) ', w, 'game.w'),
    row('Neighbourhood ', select(neighbourhoods, draft.neighbourhood), 'game.neighbourhood'),
    row('Self-interaction ', self, 'game.self_interaction'),
    row('Mutation mu ', textInput(draft.mutation ?? 0), 'game.mutation'),
    row('Updating ', select(['random', 'synchronous'], draft.updating ?? 'random'), 'game.updating'),
    element('p', { id: 'gameProblem', className: 'problem', role: 'alert' }),
    element('div', { className: 'editor-buttons' }, [
      element('button', { type: 'button', id: 'gameApply', textContent: 'Apply' }),
      element('button', { type: 'button', id: 'gameCancel', textContent: 'Cancel' }),
    ]),
  );
  showConstants();
  $('gameApply').addEventListener('click', () => act(apply));
  $('gameCancel').addEventListener('click', () => $('gameEditor').close());
}

// The menu of what to start from: the game shown, or a preset.
function fromMenu() {
  const menu = element('select', { id: 'gameFrom' });
  menu.add(new Option('the game shown', ''));
  for (const p of lab.games) menu.add(new Option(p.title, p.name));
  menu.addEventListener('change', () => {
    const preset = lab.games.find((p) => p.name === menu.value);
    if (preset) load(preset.game, preset.start);
    else load(currentGame(), lab.setup.start || 'own');
    $('gameFrom').value = menu.value;
  });
  return menu;
}

// Another count of strategies: the names and entries kept where they still
// are, new ones named and zero.
function resize(n) {
  readFields();
  const names = draft.strategies.slice(0, n);
  while (names.length < n) {
    let k = names.length + 1;
    while (names.includes(`s${k}`)) ++k;
    names.push(`s${k}`);
  }
  draft.payoffs = names.map((_, a) => names.map((__, b) => draft.payoffs[a]?.[b] ?? 0));
  draft.colours = names.map((_, s) => draft.colours[s] ?? fallbackColours[s]);
  draft.strategies = names;
  build();
}

// The game shown as a game: a program's own game where it is one of the
// presets' kind, else a plain two-strategy start.
function currentGame() {
  if (lab.program.game) {
    const game = structuredClone(lab.program.game);
    // Its live values in force are part of it.
    for (const p of lab.program.parameters) {
      const value = lab.status.values[p.name];
      if (value === undefined) continue;
      const entry = game.strategies.length === 2 ? null : /^A_(.+)_(.+)$/.exec(p.name);
      if (p.name === 'K') game.K = value;
      else if (p.name === 'w') game.w = value;
      else if (p.name === 'mu') game.mutation = value;
      else if (entry) game.payoffs[game.strategies.indexOf(entry[1])][game.strategies.indexOf(entry[2])] = value;
      else if (game.strategies.length === 2) {
        const c = game.roles ? game.strategies.indexOf(game.roles.C) : 0;
        const [a, b] = { R: [c, c], S: [c, 1 - c], T: [1 - c, c], P: [1 - c, 1 - c] }[p.name] ?? [];
        if (a !== undefined) game.payoffs[a][b] = value;
      }
    }
    return game;
  }
  return structuredClone(lab.games[0].game);
}

function load(game, start) {
  draft = draftOf(game);
  draftStart = start;
  build();
}

function clearProblems() {
  for (const e of $('gameForm').querySelectorAll('[aria-invalid]')) e.removeAttribute('aria-invalid');
  for (const e of $('gameForm').querySelectorAll('.problem')) e.textContent = '';
}

// Shows a problem beside its field (or the nearest place that names it).
function showProblem(field, problem) {
  const form = $('gameForm');
  const input = form.querySelector(`[data-field="${field}"]`);
  if (input) input.setAttribute('aria-invalid', 'true');
  let place = form.querySelector(`[data-problem-of="${field}"]`);
  if (!place && /^game\.payoffs\[\d+\]/.test(field)) place = form.querySelector('[data-problem-of="game.payoffs"]');
  if (!place) place = $('gameProblem');
  const text = place === $('gameProblem') || (input && place.dataset.problemOf !== field) ? `${field.replace(/^game\./, '')}: ${problem}` : problem;
  place.textContent = place.textContent ? `${place.textContent}; ${text}` : text;
}

// The draft as the JSON form of a game, every number read strictly; the
// fields that are not numbers are refused here, in place.
function gameOfDraft() {
  readFields();
  const refused = [];
  const number = (field, text) => {
    if (!decimal.test(String(text)) || !Number.isFinite(Number(text))) {
      refused.push([field, `'${String(text).slice(0, 40)}' is not a number`]);
      return 0;
    }
    return Number(text);
  };
  const game = {};
  if (draft.name) game.name = draft.name;
  game.strategies = draft.strategies;
  game.colours = draft.colours;
  game.payoffs = draft.payoffs.map((r, a) => r.map((text, b) => number(`game.payoffs[${a}][${b}]`, text)));
  if (draft.roles && draft.strategies.length === 2 && draft.strategies.includes(draft.roles.C) && draft.strategies.includes(draft.roles.D)) {
    game.roles = draft.roles;
  }
  game.rule = draft.rule;
  if (noisy.includes(draft.rule)) game.K = number('game.K', draft.K);
  if (draft.rule === 'death-birth') game.w = number('game.w', draft.w);
  game.neighbourhood = draft.neighbourhood;
  game.self_interaction = draft.self_interaction;
  game.mutation = number('game.mutation', draft.mutation);
  game.updating = draft.updating;
  return { game, refused };
}

async function apply() {
  clearProblems();
  const { game, refused } = gameOfDraft();
  if (refused.length) {
    for (const [field, problem] of refused) showProblem(field, problem);
    return;
  }
  const checked = await ask('checkGame', { game: JSON.stringify(game) });
  if (checked.error) {
    if (checked.fields) for (const f of checked.fields) showProblem(f.field, f.problem);
    else showProblem('game', checked.error);
    return;
  }
  // The lattice as it is where the game takes it (the honeycomb lattice an even side).
  const side = game.neighbourhood === 'honeycomb' && lab.status.side % 2 ? lab.status.side + 1 : lab.status.side;
  const d = { format: 'lattice-games/run', format_version: 1, game, parameters: [{ name: 'L', value: side }],
              seed: Number(lab.setup.seed), sweeps: 100 };
  if (draftStart && draftStart !== 'own') d.start = draftStart;
  if (!(await hooks.configure(d, 'The game'))) {
    showProblem('game', $('message').textContent.replace(/^The game: /, ''));
    return;
  }
  lab.previous = null;
  $('gameEditor').close();
}

export function openGameEditor() {
  load(currentGame(), lab.setup.start || 'own');
  $('gameEditor').showModal();
}

// `page` holds the page's configure(description, source).
export function installGameEditor(page) {
  hooks = page;
  $('editGame').addEventListener('click', openGameEditor);
}
