// SPDX-License-Identifier: MIT
// The picture of the lattice: painted from the codes the worker hands over,
// zoomed and panned by the user, the site under the pointer named.
import { $, lab, view } from './page.js';
import { ask } from './engine.js';
import { css, paletteOf } from './palette.js';
import { fitZoom } from './zoom.js';
import { strategyLabels } from './labels.js';

const canvas = $('lattice');
export const viewport = $('viewport');

// Magenta, which no palette has: a site that changed.
const changedColour = 0xffff00ff;

// Paints codes in picture order (a side x side square) into `target`, one
// pixel a site, in the chosen colours; with `before` (the codes of the
// picture before), the sites that differ from it in magenta.
export function paintCodes(target, codes, side, before = null) {
  const context = target.getContext('2d');
  const image = context.createImageData(side, side);
  const words = new Uint32Array(image.data.buffer);
  const colours = paletteOf(lab.program, view.palette).map((c) => 0xff000000 | ((c & 0xff) << 16) | (c & 0xff00) | ((c >> 16) & 0xff));
  for (let k = 0; k < codes.length; ++k) words[k] = colours[codes[k]];
  if (before && before.length === codes.length) {
    for (let k = 0; k < codes.length; ++k) if (codes[k] !== before[k]) words[k] = changedColour;
  }
  context.putImageData(image, 0, 0);
}

// view.picture is the lattice as the files save it; with the changed sites
// marked, the screen shows a copy of it that marks them.
export function paintPicture() {
  if (!lab.codes) return;
  if (!view.picture || view.picture.width !== lab.side) view.picture = new OffscreenCanvas(lab.side, lab.side);
  paintCodes(view.picture, lab.codes, lab.side);
  view.marked = null;
  if (view.highlight) {
    view.marked = new OffscreenCanvas(lab.side, lab.side);
    paintCodes(view.marked, lab.codes, lab.side, lab.codesBefore);
  }
}

// No picture until the next Start's first.
export function clearPicture() {
  view.picture = null;
  view.marked = null;
  $('placeholder').hidden = false;
  canvas.getContext('2d').clearRect(0, 0, canvas.width, canvas.height);
}

// Zoom is in screen pixels per site (fitZoom says how Fit chooses it).

// How far each row is shifted right, in sites, per row down: the
// triangular lattice's rows are sheared half a site each, so that a site's
// six neighbours (left, right, two above, two below) are the six cells it
// touches.
function shear() {
  return lab.program?.neighbourhood === 'triangular' ? 0.5 : 0;
}

// The honeycomb lattice as a brick wall: where a site has no bond to the
// site below (i + j odd), a wall is drawn between them, so that the cells
// join in bricks two sites wide, each with three neighbours. Drawn once the
// sites are large enough to show it.
function drawBrickWalls(context, scale, width, height) {
  if (lab.program?.neighbourhood !== 'honeycomb' || scale < 6) return;
  const first = { i: Math.max(0, Math.floor(view.x)), j: Math.max(0, Math.floor(view.y)) };
  const last = { i: Math.min(lab.side - 1, Math.ceil(view.x + width / scale)), j: Math.min(lab.side - 1, Math.ceil(view.y + height / scale)) };
  context.strokeStyle = 'rgba(70, 70, 70, 0.9)';
  context.lineWidth = Math.max(1, Math.round(scale / 8));
  context.beginPath();
  for (let j = first.j; j <= last.j; ++j) {
    const y = (j + 1 - view.y) * scale;
    for (let i = first.i; i <= last.i; ++i) {
      if ((i + j) % 2 === 0) continue;
      const x = (i - view.x) * scale;
      context.moveTo(x, y);
      context.lineTo(x + scale, y);
    }
  }
  context.stroke();
}

export function drawView() {
  if (!view.picture) return;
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
  const sheared = shear();
  if (view.fitted) {
    // The whole lattice, in the middle of the view (a sheared one wider).
    view.zoom = fitZoom(Math.min(box.width, box.height), lab.side, ratio);
    if (sheared) view.zoom = Math.min(view.zoom, fitZoom(box.width, lab.side * (1 + sheared), ratio));
    view.x = -(box.width / view.zoom - lab.side * (1 + sheared)) / 2;
    view.y = -(box.height / view.zoom - lab.side) / 2;
  }
  const context = canvas.getContext('2d');
  context.imageSmoothingEnabled = false;
  context.fillStyle = '#8c8c8c';
  context.fillRect(0, 0, width, height);
  const scale = view.zoom * ratio;
  if (sheared) {
    context.setTransform(scale, 0, sheared * scale, scale, -view.x * scale, -view.y * scale);
    context.drawImage(view.marked || view.picture, 0, 0);
    context.setTransform(1, 0, 0, 1, 0, 0);
  } else {
    context.drawImage(view.marked || view.picture, 0, 0, lab.side, lab.side, -view.x * scale, -view.y * scale, lab.side * scale, lab.side * scale);
    drawBrickWalls(context, scale, width, height);
  }
  $('zoomLevel').textContent = view.zoom >= 1 ? `${+view.zoom.toFixed(2)} px/site` : `1/${+(1 / view.zoom).toFixed(1)}`;
}

export function zoomBy(factor) {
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

export function fit() {
  view.fitted = true;
  drawView();
}

export function windowView() {
  view.fitted = false;
  view.zoom = lab.program.cell_pixels;
  view.x = 0;
  view.y = 0;
  drawView();
}

export function pan(dx, dy) {
  view.fitted = false;
  view.x += dx;
  view.y += dy;
  drawView();
}

function siteAt(event) {
  const box = canvas.getBoundingClientRect();
  const y = view.y + (event.clientY - box.top) / view.zoom;
  const i = Math.floor(view.x + (event.clientX - box.left) / view.zoom - shear() * y);
  const j = Math.floor(y);
  return i >= 0 && j >= 0 && i < lab.side && j < lab.side ? { i, j } : null;
}

// The drawing tool while drawing is on: {begin(site), extend(site),
// end(site)}, each site {i, j} or null off the lattice; null otherwise.
export const drawing = { tool: null };

// One pointer down drags the lattice; two (fingers) pinch it, the site
// under their middle staying under it; a press that does not move (a tap,
// a click) names the site with its payoff. While drawing, one pointer
// draws instead (a second finger ends the stroke and pinches), and the
// wheel and the keys still zoom and pan.
const pointers = new Map();
let tap = null;
let stroke = false;  // the one pointer down is drawing
viewport.addEventListener('pointerdown', (event) => {
  pointers.set(event.pointerId, { x: event.clientX, y: event.clientY });
  viewport.setPointerCapture(event.pointerId);
  tap = pointers.size === 1 ? { x: event.clientX, y: event.clientY } : null;
  if (stroke) {
    stroke = false;
    drawing.tool?.end(null);
  } else if (drawing.tool && pointers.size === 1 && event.button === 0) {
    stroke = true;
    tap = null;
    drawing.tool.begin(siteAt(event));
  }
});
viewport.addEventListener('pointermove', (event) => {
  const last = pointers.get(event.pointerId);
  if (last && stroke) {
    drawing.tool.extend(siteAt(event));
  } else if (last) {
    const now = { x: event.clientX, y: event.clientY };
    if (pointers.size === 2) {
      const other = [...pointers].find(([id]) => id !== event.pointerId)[1];
      pinch(last, now, other);
    } else {
      pan((last.x - now.x) / view.zoom, (last.y - now.y) / view.zoom);
    }
    pointers.set(event.pointerId, now);
    if (tap && Math.hypot(now.x - tap.x, now.y - tap.y) > 6) tap = null;
  }
  showHover(siteAt(event));
});
viewport.addEventListener('pointerup', (event) => {
  if (stroke) drawing.tool.end(siteAt(event));
  else if (tap && pointers.size === 1) inspect(siteAt(event));
  stroke = false;
  pointers.delete(event.pointerId);
  tap = null;
});
viewport.addEventListener('pointercancel', (event) => {
  if (stroke) drawing.tool.end(null);
  stroke = false;
  pointers.delete(event.pointerId);
  tap = null;
});
viewport.addEventListener('pointerleave', (event) => { if (!pointers.size) showHover(null); });

// One finger moved from `from` to `to` while the other stays at `still`.
function pinch(from, to, still) {
  const box = viewport.getBoundingClientRect();
  const before = Math.hypot(from.x - still.x, from.y - still.y);
  const after = Math.hypot(to.x - still.x, to.y - still.y);
  if (before < 1 || after < 1) return;
  const middle = (a, b) => ({ x: (a.x + b.x) / 2 - box.left, y: (a.y + b.y) / 2 - box.top });
  const m0 = middle(from, still), m1 = middle(to, still);
  const site = { x: view.x + m0.x / view.zoom, y: view.y + m0.y / view.zoom };
  view.zoom = Math.min(64, Math.max(1 / 16, view.zoom * after / before));
  view.fitted = false;
  view.x = site.x - m1.x / view.zoom;
  view.y = site.y - m1.y / view.zoom;
  drawView();
}

async function inspect(site) {
  if (!site || !lab.codes) return;
  const reply = await ask('site', { i: site.i, j: site.j });
  if (reply.error) return;
  $('hover').textContent = `site (i, j) = (${site.i}, ${site.j}): ${labels()[reply.site.code]}, payoff ${+reply.site.payoff.toFixed(6)}`;
}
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
  $('hover').textContent = `site (i, j) = (${site.i}, ${site.j}): ${labels()[code]}`;
}

// The site under the pointer says what it holds now.
export function refreshHover() {
  if (hovered) showHover(hovered);
}

// The strategies' labels in the palette in use.
export function labels() {
  return strategyLabels(lab.program.strategies, paletteOf(lab.program, view.palette));
}

export function buildLegend() {
  const legend = $('legend');
  legend.replaceChildren();
  labels().forEach((label, code) => {
    const item = document.createElement('span');
    const swatch = document.createElement('i');
    swatch.style.background = css(paletteOf(lab.program, view.palette)[code]);
    item.append(swatch, document.createTextNode(label));
    legend.append(item);
  });
}
