// SPDX-License-Identifier: MIT
// The parameter panel: a field per live parameter, then the setup values
// L, seed and start. A live value goes to the engine at once; a setup value
// waits for the next Start.
import { $, clearRefusal, lab } from './page.js';
import { act, ask } from './engine.js';
import { setupOf } from './description.js';
import { drawPlot } from './plot.js';
import { sliderRange, sliderValue } from './ranges.js';

export function buildParameters() {
  const box = $('parameters');
  box.replaceChildren();
  const live = lab.program.parameters.filter((p) => p.live);
  const entries = payoffEntries(live);
  const liveRow = (p) => ({ name: p.name, value: lab.status.values[p.name], live: true,
                            about: p.meaning + (p.positive ? ' (above 0)' : '') });
  const rows = [
    ...live.filter((p) => !entries?.names.has(p.name)).map(liveRow),
    { name: 'L', value: lab.setup.L, live: false,
      about: `lattice side, ${lab.bounds.L.least} to ${lab.bounds.L.most} (own ${lab.program.side})` },
    { name: 'seed', value: lab.setup.seed, live: false,
      about: `where the random numbers start, ${lab.bounds.seed.least} to ${lab.bounds.seed.most}` },
    { name: 'start', value: lab.setup.start, live: false,
      about: `own, all:${lab.program.strategies[0].split(' ')[0]} or random:0.5` },
  ];
  if (entries) box.append(payoffTable(entries, liveRow));
  for (const row of rows) {
    const line = document.createElement('div');
    line.className = 'parameter';
    line.dataset.name = row.name;
    const label = document.createElement('label');
    label.className = 'name';
    label.htmlFor = `parameter-${row.name}`;
    label.textContent = row.name;
    const { input, problem } = fieldFor(row, line);
    const about = document.createElement('span');
    about.className = 'about';
    const role = document.createElement('span');
    role.className = 'role';
    role.textContent = row.live ? 'live' : 'setup';
    about.append(role, document.createTextNode(` ${row.about}`));
    line.append(label, input, about);
    if (row.live) line.append(sliderFor(row.name, input));
    line.append(problem);
    box.append(line);
    if (!row.live) markWaiting(line, row.name);
  }
}

// A row's field and the place of its problem, entered on Enter or on
// leaving it.
function fieldFor(row, line) {
  const input = document.createElement('input');
  input.type = 'text';
  input.id = `parameter-${row.name}`;
  input.value = String(row.value);
  input.spellcheck = false;
  input.title = row.about;
  const problem = document.createElement('span');
  problem.className = 'problem';
  problem.id = `problem-${row.name}`;
  input.setAttribute('aria-describedby', problem.id);
  input.addEventListener('change', () => act(() => enterParameter(row.name, row.live, input, problem, line)));
  input.addEventListener('keydown', (event) => {
    if (event.key === 'Enter') input.dispatchEvent(new Event('change'));
  });
  if (row.live) input.dataset.inForce = input.value;
  return { input, problem };
}

// The most strategies whose payoffs show as a table: beyond, a cell is too
// narrow for its value, and they are listed one a row.
const mostTabled = 4;

// A game's payoff matrix, when every entry A_row_column of its strategies
// is live: {strategies, names}, else null.
function payoffEntries(live) {
  const strategies = lab.program.strategies;
  if (strategies.length < 3 || strategies.length > mostTabled) return null;
  const names = new Set(strategies.flatMap((row) => strategies.map((column) => `A_${row}_${column}`)));
  const found = live.filter((p) => names.has(p.name)).length;
  return found === names.size ? { strategies, names } : null;
}

// The payoff matrix as a table, a field and a slider in each cell (its
// parameter's name and meaning in its title), the problems under it: the
// rows of a three- or four-strategy game's nine or sixteen entries would
// push the others out of a projector's view.
function payoffTable(entries, liveRow) {
  // By the strategies' names, which the entries' names are made of.
  const shown = entries.strategies;
  const wrap = document.createElement('div');
  wrap.className = 'payoffs';
  const table = document.createElement('table');
  const caption = document.createElement('caption');
  const role = document.createElement('span');
  role.className = 'role';
  role.textContent = 'live';
  caption.append(role, document.createTextNode(' payoff A_row_column of the row\'s strategy against the column\'s'));
  table.append(caption);
  const head = table.insertRow();
  head.append(document.createElement('td'));
  for (const label of shown) {
    const th = document.createElement('th');
    th.scope = 'col';
    th.textContent = label;
    head.append(th);
  }
  const problems = document.createElement('div');
  entries.strategies.forEach((rowName, row) => {
    const tr = table.insertRow();
    const th = document.createElement('th');
    th.scope = 'row';
    th.textContent = shown[row];
    tr.append(th);
    for (const columnName of entries.strategies) {
      const parameter = lab.program.parameters.find((p) => p.name === `A_${rowName}_${columnName}`);
      const entry = liveRow(parameter);
      const cell = tr.insertCell();
      cell.dataset.name = entry.name;
      const { input, problem } = fieldFor(entry, null);
      input.title = `${entry.name}: ${entry.about}`;
      input.setAttribute('aria-label', `${entry.name}, ${entry.about}`);
      cell.append(input, sliderFor(entry.name, input));
      problems.append(problem);
    }
  });
  wrap.append(table, problems);
  return wrap;
}

// A slider beside a live field: moving it writes the field, letting go
// enters the value as typing it would (one live change, not one per step).
function sliderFor(name, input) {
  const parameter = lab.program.parameters.find((p) => p.name === name);
  const range = sliderRange(parameter, lab.status.values[name]);
  const slider = document.createElement('input');
  slider.type = 'range';
  slider.id = `slider-${name}`;
  slider.className = 'slider';
  slider.min = String(range.min);
  slider.max = String(range.max);
  slider.step = String(range.step);
  slider.value = String(lab.status.values[name]);
  slider.setAttribute('aria-label', `${name}, slider`);
  slider.addEventListener('input', () => { input.value = String(sliderValue(slider.value)); });
  slider.addEventListener('change', () => {
    input.value = String(sliderValue(slider.value));
    input.dispatchEvent(new Event('change'));
  });
  return slider;
}

// A setup value typed for the next Start says so.
function markWaiting(line, name) {
  line.classList.toggle('waiting', String(lab.setup[name]) !== String(setupOf(lab.status)[name]));
  line.querySelector('.role').textContent = line.classList.contains('waiting') ? 'at next Start' : 'setup';
}

// The live fields follow the values in force, as a schedule changes them;
// a field being typed into is left alone until its value changes.
export function showValuesInForce() {
  for (const p of lab.program.parameters) {
    const input = $(`parameter-${p.name}`);
    const value = String(lab.status.values[p.name]);
    if (!input || !p.live || input.dataset.inForce === value) continue;
    input.dataset.inForce = value;
    const slider = $(`slider-${p.name}`);
    if (slider && document.activeElement !== slider) slider.value = value;
    if (document.activeElement !== input) {
      input.value = value;
      input.removeAttribute('aria-invalid');
      $(`problem-${p.name}`).textContent = '';
    }
  }
}

// Once a valid action follows, a refused field shows its value again.
export function clearFieldProblems() {
  clearRefusal();
  for (const input of $('parameters').querySelectorAll('input[type=text]')) {
    if (input.getAttribute('aria-invalid') !== 'true') continue;
    const name = input.id.slice('parameter-'.length);
    const live = lab.program.parameters.some((p) => p.name === name && p.live);
    input.value = String(live ? lab.status.values[name] : lab.setup[name]);
    input.removeAttribute('aria-invalid');
    $(`problem-${name}`).textContent = '';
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
    const reply = await ask('set', { name, value: check.value });
    if (reply.error) return refuse(reply.error);
    lab.status = reply.status;
    lab.changes = reply.changes;
    input.dataset.inForce = String(lab.status.values[name]);
    const slider = $(`slider-${name}`);
    if (slider) slider.value = String(lab.status.values[name]);
    drawPlot();
  } else {
    lab.setup[name] = check.value;
    markWaiting(line, name);
  }
  input.removeAttribute('aria-invalid');
  problem.textContent = '';
  clearRefusal();
}
