// SPDX-License-Identifier: MIT
// The plot of the chosen quantities against sweeps, in fonts that read on a
// projector, with a mark at every live change, a ring where a drawing moved
// a curve between two sweeps, and the run before a Restart or New seed kept
// faint beneath for comparison.
/* global uPlot */
import { $, lab, view } from './page.js';
import { paletteOf } from './palette.js';
import { labels } from './view.js';
import { curvesOf, defaultQuantities, flatPayoffRange, shareRange } from './plot_series.js';

const changeColour = 'rgb(190, 90, 0)';
const plotHeight = 230;
const font = '15px "DejaVu Sans", sans-serif';

let plot = null;

// A box for each observable the game offers (the engine's list, in the
// table's order, under its labels), ticked as `chosen` says, else as the
// game shows first; the next drawPlot builds the plot afresh.
export function buildPlotChoices(chosen = null) {
  const ticked = chosen ?? defaultQuantities(lab.program);
  const fieldset = $('plotWhat');
  for (const label of fieldset.querySelectorAll('label')) label.remove();
  for (const entry of lab.program.observables) {
    const label = document.createElement('label');
    const box = document.createElement('input');
    box.type = 'checkbox';
    box.value = entry.name;
    box.checked = ticked.includes(entry.name);
    label.title = entry.meaning;
    label.append(box, document.createTextNode(` ${entry.label}`));
    fieldset.append(label);
  }
  plot?.destroy();
  plot = null;
}

export function chosenQuantities() {
  return [...$('plotWhat').querySelectorAll('input')].filter((box) => box.checked).map((box) => box.value);
}

// Every sweep up to 4000 points; beyond that every k-th (the CSV keeps all).
function thinned(all) {
  const every = Math.max(1, Math.ceil(all.length / 4000));
  return every === 1 ? all : all.filter((_, k) => k % every === 0 || k === all.length - 1);
}

// A curve's columns: its outline's, if any, then its own.
function columnsOf(curves, observations) {
  const columns = [];
  for (const c of curves) {
    const values = observations.map(c.value);
    if (c.outline) columns.push(values);
    columns.push(values);
  }
  return columns;
}

function faint(colour) {
  const n = parseInt(colour.slice(1), 16);
  return `rgba(${(n >> 16) & 0xff}, ${(n >> 8) & 0xff}, ${n & 0xff}, 0.3)`;
}

function seriesOf(curves, isFaint) {
  const series = [];
  const style = (stroke) => (isFaint ? faint(stroke) : stroke);
  for (const c of curves) {
    const common = { label: c.label, scale: c.scale, dash: c.dash, spanGaps: true, points: { show: false } };
    if (c.outline) series.push({ ...common, stroke: style(c.outline), width: 4.5 });
    series.push({ ...common, stroke: style(c.stroke), width: c.outline ? 2.5 : 2.2 });
  }
  return series;
}

function previousRun() {
  const p = lab.previous;
  return p && p.program === lab.program.name && p.observations.length ? p.observations : null;
}

function buildLegend(curves, withPrevious) {
  const legend = $('plotLegend');
  legend.replaceChildren();
  for (const c of curves) {
    const item = document.createElement('span');
    const line = document.createElement('i');
    line.style.borderTopColor = c.stroke;
    line.style.borderTopStyle = c.dash.length ? 'dashed' : 'solid';
    if (c.outline) line.classList.add('outlined');
    item.append(line, document.createTextNode(c.label));
    legend.append(item);
  }
  // Shown while this Start holds a drawing's ring.
  const rings = document.createElement('span');
  rings.className = 'edited';
  rings.textContent = '\u25cb as drawn, before the next sweep';
  rings.hidden = true;
  legend.append(rings);
  if (withPrevious) {
    const item = document.createElement('span');
    item.className = 'previous';
    item.textContent = 'faint: the run before';
    legend.append(item);
  }
}

export function drawPlot() {
  const box = $('plot');
  const chosen = chosenQuantities();
  const curves = curvesOf(lab.program, paletteOf(lab.program, view.palette), labels(), chosen);
  const previous = previousRun();
  const key = `${lab.program.name}/${chosen.join()}/${view.palette}/${previous ? lab.previous.id : ''}`;
  if (!plot || plot.key !== key) {
    plot?.destroy();
    const shares = curves.some((c) => c.scale === 'share');
    const payoff = curves.some((c) => c.scale === 'payoff');
    const axes = [{ label: 'sweep', size: 52, font, labelFont: font }];
    if (shares) axes.push({ scale: 'share', size: 58, font });
    if (payoff) axes.push({ scale: 'payoff', size: 58, font, side: shares ? 1 : 3, label: shares ? 'payoff' : '', labelFont: font, grid: { show: !shares } });
    const current = seriesOf(curves, false);
    const options = {
      width: Math.max(200, box.clientWidth),
      height: plotHeight,
      scales: { x: { time: false }, share: { range: shareRange(lab.program, chosen) },
                payoff: { range: (u, min, max) => flatPayoffRange(min, max) ?? uPlot.rangeNum(min, max, 0.1, true) } },
      axes,
      legend: { show: false },
      cursor: { drag: { x: false, y: false } },
      series: [{ label: 'sweep' }, ...(previous ? seriesOf(curves, true) : []), ...current],
      hooks: { draw: [drawChangeMarks, drawEditedMarks] },
    };
    plot = new uPlot(options, [[], ...options.series.slice(1).map(() => [])], box);
    plot.key = key;
    plot.curves = curves;
    buildLegend(curves, !!previous);
  }
  $('plotLegend').querySelector('.edited').hidden = !lab.edited.length;
  const shown = thinned(lab.observations);
  const now = [shown.map((o) => o.sweep), ...columnsOf(curves, shown)];
  if (previous) {
    const before = thinned(previous);
    plot.setData(uPlot.join([[before.map((o) => o.sweep), ...columnsOf(curves, before)], now]));
  } else {
    plot.setData(now);
  }
}

export function resizePlot() {
  if (plot) plot.setSize({ width: Math.max(200, $('plot').clientWidth), height: plotHeight });
}

// Vertical marks where a live value was changed, before the sweep named:
// one mark per device pixel column, whatever the number of changes, and a
// label where there is room for it.
function drawChangeMarks(u) {
  const context = u.ctx;
  const ratio = window.devicePixelRatio || 1;
  context.save();
  context.strokeStyle = changeColour;
  context.fillStyle = changeColour;
  context.lineWidth = 1.5 * ratio;
  context.setLineDash([6, 4]);
  context.font = `${14 * ratio}px "DejaVu Sans", sans-serif`;
  let marked = -Infinity;
  let labelled = -Infinity;
  for (const change of lab.changes) {
    const x = Math.round(u.valToPos(change.sweep - 1, 'x', true));
    if (x < u.bbox.left || x > u.bbox.left + u.bbox.width || x === marked) continue;
    marked = x;
    context.beginPath();
    context.moveTo(x, u.bbox.top);
    context.lineTo(x, u.bbox.top + u.bbox.height);
    context.stroke();
    if (x > labelled) {
      const text = `${change.name}=${change.value}`;
      context.fillText(text, x + 3, u.bbox.top + 14 * ratio);
      labelled = x + 3 + context.measureText(text).width + 6 * ratio;
    }
  }
  context.restore();
}

// The quantities where edits left them after a sweep was observed: a
// ring on each at that sweep, in the curve's colour. The curves stay the
// sweeps' own observations, as lattice-run's census and the CSV have them,
// so that a drawing shows as a step from them without changing them.
function drawEditedMarks(u) {
  const context = u.ctx;
  const ratio = window.devicePixelRatio || 1;
  const inside = (x, y) => x >= u.bbox.left && x <= u.bbox.left + u.bbox.width && y >= u.bbox.top && y <= u.bbox.top + u.bbox.height;
  context.save();
  context.lineWidth = 2 * ratio;
  context.fillStyle = '#fff';
  let marked = -Infinity;
  for (const o of lab.edited) {
    const x = Math.round(u.valToPos(o.sweep, 'x', true));
    if (x === marked) continue;
    marked = x;
    for (const c of u.curves ?? []) {
      const y = u.valToPos(c.value(o), c.scale, true);
      if (!inside(x, y)) continue;
      context.strokeStyle = c.outline ?? c.stroke;
      context.beginPath();
      context.arc(x, y, 5 * ratio, 0, 2 * Math.PI);
      context.fill();
      context.stroke();
    }
  }
  context.restore();
}
