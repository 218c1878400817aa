// The plot of a chosen quantity against sweeps, with a mark at every live
// change.
/* global uPlot */
import { $, lab } from './page.js';

const curveColours = ['#0072b2', '#d55e00', '#009e73', '#cc79a7'];
const changeColour = 'rgb(190, 90, 0)';

let plot = null;

// The choices of the game (the checkerboard order only where it has one);
// the next drawPlot builds the plot afresh.
export function buildPlotChoices() {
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

export function drawPlot() {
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

export function resizePlot() {
  if (plot) plot.setSize({ width: Math.max(200, $('plot').clientWidth), height: 170 });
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
  context.font = `${12 * ratio}px sans-serif`;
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
      context.fillText(text, x + 3, u.bbox.top + 12 * ratio);
      labelled = x + 3 + context.measureText(text).width + 6 * ratio;
    }
  }
  context.restore();
}
