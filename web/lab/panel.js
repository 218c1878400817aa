// The parameter panel: a field per live parameter, then the setup values
// L, seed and start. A live value goes to the engine at once; a setup value
// waits for the next Start.
import { $, lab } from './page.js';
import { act, ask } from './engine.js';
import { setupOf } from './description.js';
import { drawPlot } from './plot.js';

export function buildParameters() {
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
