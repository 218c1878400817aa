// SPDX-License-Identifier: MIT
// Drawing on the lattice: a brush of one strategy and a size, a disc from
// its centre, a rectangle corner to corner, and Clear (every site to one
// strategy); Undo takes back the strokes since the last sweep. The engine
// makes each stroke as an edit of the run's schedule before the next sweep,
// so that Export run, Copy link and Copy command replay it.
import { $, lab, say } from './page.js';
import { ask } from './engine.js';
import { drawing, labels } from './view.js';

// The strategy to draw with, as the legend labels them.
export function buildDrawChoices() {
  const select = $('drawStrategy');
  const chosen = Number(select.value);
  select.replaceChildren(...labels().map((label, code) => new Option(label, String(code))));
  const count = lab.program.strategies.length;
  select.value = String(Number.isInteger(chosen) && chosen < count ? chosen : Math.min(1, count - 1));
}

// Undo answers only while there is something to take back.
export function showDrawState() {
  $('drawUndo').disabled = !(lab.status?.strokes > 0);
}

function size() {
  const text = $('drawSize').value.trim();
  if (!/^\d+$/.test(text) || Number(text) > lab.side) {
    $('drawSize').setAttribute('aria-invalid', 'true');
    say(`Brush size: '${text.slice(0, 20)}' is not a whole number of sites from 0 to ${lab.side}`);
    return null;
  }
  $('drawSize').removeAttribute('aria-invalid');
  return Number(text);
}

async function send(fields) {
  const reply = await ask('draw', { code: Number($('drawStrategy').value), ...fields });
  if (reply.error) {
    say(`Draw: ${reply.error}`);
    return false;
  }
  lab.status = reply.status;
  showDrawState();
  return true;
}

// A brush drags a disc of its size along the pointer's path: dabs no
// further apart than the radius, so that a fast stroke leaves no gaps. One
// drag is one stroke.
let last = null;
let radius = 0;
let anchor = null;
function dab(site, more) {
  send({ shape: 'disc', a: site.i, b: site.j, radius, more });
}

// A shape from the press to the release, or to the last site the drag
// passed where the release is off the lattice: `shapeOf(anchor, other)`.
function spanned(shapeOf) {
  return {
    begin(site) { anchor = site; last = site; },
    extend(site) { if (site) last = site; },
    end(site) {
      const other = site || last;
      if (anchor && other) send(shapeOf(anchor, other));
      anchor = null;
    },
  };
}
const tools = {
  brush: {
    begin(site) {
      radius = size();
      last = radius === null ? null : site;
      if (last) dab(site, false);
    },
    extend(site) {
      if (!site || !last || (site.i === last.i && site.j === last.j)) return;
      const steps = Math.ceil(Math.max(Math.abs(site.i - last.i), Math.abs(site.j - last.j)) / Math.max(1, radius));
      for (let k = 1; k <= steps; ++k) {
        dab({ i: Math.round(last.i + (site.i - last.i) * k / steps), j: Math.round(last.j + (site.j - last.j) * k / steps) }, true);
      }
      last = site;
    },
    end() {
      last = null;
    },
  },
  disc: spanned((centre, edge) => ({ shape: 'disc', a: centre.i, b: centre.j,
                                      radius: Math.round(Math.hypot(edge.i - centre.i, edge.j - centre.j)) })),
  rect: spanned((corner, other) => ({ shape: 'rect', a: corner.i, b: corner.j, c: other.i, d: other.j })),
};

function chooseTool() {
  drawing.tool = $('drawOn').checked ? tools[$('drawTool').value] : null;
  $('viewport').classList.toggle('drawing', !!drawing.tool);
}

export function wireDrawing(act) {
  $('drawOn').addEventListener('change', chooseTool);
  $('drawTool').addEventListener('change', () => {
    $('drawOn').checked = true;
    chooseTool();
  });
  $('drawClear').addEventListener('click', () => act(() => send({ shape: 'all', a: 0, b: 0 })));
  $('drawUndo').addEventListener('click', () => act(async () => {
    const reply = await ask('undo');
    if (reply.error) return say(`Undo: ${reply.error}`);
    lab.status = reply.status;
    showDrawState();
  }));
  showDrawState();
}
