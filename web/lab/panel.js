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
  const rows = [
    ...live.map((p) => ({ name: p.name, value: lab.status.values[p.name], live: true,
                          about: p.meaning + (p.positive ? ' (above 0)' : '') })),
    { name: 'L', value: lab.setup.L, live: false,
      about: `lattice side, ${lab.bounds.L.least} to ${lab.bounds.L.most} (own ${lab.program.side})` },
    { name: 'seed', value: lab.setup.seed, live: false,
      about: `where the random numbers start, ${lab.bounds.seed.least} to ${lab.bounds.seed.most}` },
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
    line.append(label, input, about);
    if (row.live) line.append(sliderFor(row.name, input));
    line.append(problem);
    box.append(line);
    if (row.live) input.dataset.inForce = input.value;
    else markWaiting(line, row.name);
  }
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
  for (const line of $('parameters').children) {
    const input = line.querySelector('input');
    if (input.getAttribute('aria-invalid') !== 'true') continue;
    const name = line.dataset.name;
    const live = lab.program.parameters.some((p) => p.name === name && p.live);
    input.value = String(live ? lab.status.values[name] : lab.setup[name]);
    input.removeAttribute('aria-invalid');
    line.querySelector('.problem').textContent = '';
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
