// The picture of the lattice: painted from the codes the worker hands over,
// zoomed and panned by the user, the site under the pointer named.
import { $, lab, view } from './page.js';
import { css, paletteOf } from './palette.js';
import { fitZoom } from './zoom.js';
import { strategyLabels } from './labels.js';

const canvas = $('lattice');
export const viewport = $('viewport');

// Paints codes in picture order (a side x side square) into `target`, one
// pixel a site, in the chosen colours.
export function paintCodes(target, codes, side) {
  const context = target.getContext('2d');
  const image = context.createImageData(side, side);
  const words = new Uint32Array(image.data.buffer);
  const colours = paletteOf(lab.program, view.palette).map((c) => 0xff000000 | ((c & 0xff) << 16) | (c & 0xff00) | ((c >> 16) & 0xff));
  for (let k = 0; k < codes.length; ++k) words[k] = colours[codes[k]];
  context.putImageData(image, 0, 0);
}

export function paintPicture() {
  if (!lab.codes) return;
  if (!view.picture || view.picture.width !== lab.side) view.picture = new OffscreenCanvas(lab.side, lab.side);
  paintCodes(view.picture, lab.codes, lab.side);
}

// No picture until the next Start's first.
export function clearPicture() {
  view.picture = null;
  $('placeholder').hidden = false;
  canvas.getContext('2d').clearRect(0, 0, canvas.width, canvas.height);
}

// Zoom is in screen pixels per site (fitZoom says how Fit chooses it).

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
  if (view.fitted) {
    // The whole lattice, in the middle of the view.
    view.zoom = fitZoom(Math.min(box.width, box.height), lab.side, ratio);
    view.x = -(box.width / view.zoom - lab.side) / 2;
    view.y = -(box.height / view.zoom - lab.side) / 2;
  }
  const context = canvas.getContext('2d');
  context.imageSmoothingEnabled = false;
  context.fillStyle = '#8c8c8c';
  context.fillRect(0, 0, width, height);
  const scale = view.zoom * ratio;
  context.drawImage(view.picture, 0, 0, lab.side, lab.side, -view.x * scale, -view.y * scale, lab.side * scale, lab.side * scale);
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
  const i = Math.floor(view.x + (event.clientX - box.left) / view.zoom);
  const j = Math.floor(view.y + (event.clientY - box.top) / view.zoom);
  return i >= 0 && j >= 0 && i < lab.side && j < lab.side ? { i, j } : null;
}

let dragging = null;
viewport.addEventListener('pointerdown', (event) => {
  dragging = { x: event.clientX, y: event.clientY };
  viewport.setPointerCapture(event.pointerId);
});
viewport.addEventListener('pointerup', () => { dragging = null; });
viewport.addEventListener('pointermove', (event) => {
  if (dragging) {
    pan((dragging.x - event.clientX) / view.zoom, (dragging.y - event.clientY) / view.zoom);
    dragging = { x: event.clientX, y: event.clientY };
  }
  showHover(siteAt(event));
});
viewport.addEventListener('pointerleave', () => showHover(null));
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
