// SPDX-License-Identifier: MIT
// The files the lab saves: pictures as PNG, the observations as CSV, and a
// film, as an animated PNG or as PNG frames in one zip.
import { $, lab, say, view, wholeIn } from './page.js';
import { ask } from './engine.js';
import { csvText } from './csv.js';
import { paintCodes, viewport } from './view.js';
import { zipStored } from './zip.js';
import { apngOf, bitDepthFor, deflateFrame } from './apng.js';
import { filmRegion, frameIndices } from './film.js';
import { paletteOf } from './palette.js';

const film = { recording: false, frames: [], pending: 0 };

export function download(name, blob) {
  const url = URL.createObjectURL(blob);
  const a = document.createElement('a');
  a.href = url;
  a.download = name;
  document.body.append(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), 10000);
}

export function fileStem() {
  return `${lab.program.name}-k${lab.status.start}-s${String(lab.status.sweep).padStart(6, '0')}`;
}

// The sites [x0, x0 + w) x [y0, y0 + h) at `scale` pixels a site, as PNG.
async function pngOf(x0, y0, w, h, scale) {
  const out = new OffscreenCanvas(Math.max(1, Math.round(w * scale)), Math.max(1, Math.round(h * scale)));
  const context = out.getContext('2d');
  context.imageSmoothingEnabled = false;
  context.fillStyle = '#8c8c8c';
  context.fillRect(0, 0, out.width, out.height);
  context.drawImage(view.picture, x0, y0, w, h, 0, 0, out.width, out.height);
  return out.convertToBlob({ type: 'image/png' });
}

function needPicture() {
  if (!view.picture) {
    say('Press Start first: there is no lattice yet.');
    return false;
  }
  return true;
}

export async function savePicture() {
  if (!needPicture()) return;
  const box = viewport.getBoundingClientRect();
  const scale = Math.max(1, Math.round(view.zoom));
  download(`${fileStem()}-view.png`, await pngOf(view.x, view.y, box.width / view.zoom, box.height / view.zoom, scale));
}

// The window's picture: its top-left sites at its cell size, as
// lattice-run --png writes it.
export async function windowPicture() {
  const v = Math.min(lab.program.view_side, lab.side);
  return pngOf(0, 0, v, v, lab.program.cell_pixels);
}

export async function saveWindowPicture() {
  if (needPicture()) download(`${fileStem()}-window.png`, await windowPicture());
}

export async function saveLattice() {
  if (needPicture()) download(`${fileStem()}-lattice.png`, await pngOf(0, 0, lab.side, lab.side, 1));
}

export function saveCsv() {
  if (!lab.observations.length) return say('Press Start first: there is nothing recorded yet.');
  download(`${fileStem()}.csv`, new Blob([csvText(lab.program, lab.observations)], { type: 'text/csv' }));
}

// Film frames arrive from the worker at every `every` sweeps. As a film that
// plays (an animated PNG), each frame is the sites in view when recording
// began, at that view's whole pixels a site, in that moment's colours; as a
// zip, each is the whole lattice at a pixel a site, a PNG named by its sweep.
// Either way a frame is the lattice after its sweep, nothing in between.
const filmDelay = [1, 10];  // seconds a frame: ten frames a second

export async function toggleFilm() {
  if (!film.recording) {
    const every = wholeIn('filmEvery', 1, 'Film frame every');
    if (every === null) return;
    if (!lab.status.start || !view.picture) return say('Press Start first: there is no lattice yet.');
    const box = viewport.getBoundingClientRect();
    const palette = paletteOf(lab.program, view.palette);
    Object.assign(film, { recording: true, frames: [], pending: 0, skipped: 0, kind: $('filmKind').value,
                          side: lab.side, region: filmRegion(view, box, lab.side), palette, depth: bitDepthFor(palette.length) });
    await ask('film', { every });
    $('film').textContent = 'Stop and save film';
    $('film').setAttribute('aria-pressed', 'true');
    $('filmKind').disabled = true;
    const { w, h, scale } = film.region;
    say(film.kind === 'apng'
      ? `Recording a frame every ${every} sweeps: ${w} x ${h} sites at ${scale} pixels a site.`
      : `Recording a frame every ${every} sweeps.`, 'note');
    return;
  }
  await ask('film', { every: 0 });
  film.recording = false;
  $('film').textContent = 'Record film';
  $('film').setAttribute('aria-pressed', 'false');
  $('filmKind').disabled = false;
  while (film.pending) await new Promise((resolve) => setTimeout(resolve, 20));
  film.frames = film.frames.filter(Boolean);
  if (!film.frames.length) return say('No film frame was recorded: run the lattice while recording.');
  const left = film.skipped ? ` (${film.skipped} frames of another lattice side left out)` : '';
  if (film.kind === 'apng') {
    const { w, h, scale } = film.region;
    const movie = apngOf({ width: w * scale, height: h * scale, palette: film.palette, delay: filmDelay }, film.frames.map((f) => f.data));
    download(`${lab.program.name}-film.png`, movie);
    say(`Saved a film of ${film.frames.length} frames, sweeps ${film.frames[0].sweep} to ${film.frames.at(-1).sweep}, ` +
        `${w * scale} x ${h * scale} pixels${left}.`, 'note');
    return;
  }
  download(`${lab.program.name}-film.zip`, await zipStored(film.frames));
  say(`Saved ${film.frames.length} film frames${left}.`, 'note');
}

async function filmFrame(message) {
  const codes = new Uint8Array(message.codes);
  if (film.kind === 'apng') {
    const { w, h, scale } = film.region;
    return deflateFrame(frameIndices(codes, message.side, film.region), w * scale, h * scale, film.depth);
  }
  const frame = new OffscreenCanvas(message.side, message.side);
  paintCodes(frame, codes, message.side);
  return new Uint8Array(await (await frame.convertToBlob({ type: 'image/png' })).arrayBuffer());
}

// Frames are numbered on arrival, so that they keep their order however
// long each takes to encode.
export async function receiveFilmFrame(message) {
  if (!film.recording) return;
  if (film.kind === 'apng' && message.side !== film.side) {
    film.skipped += 1;
    return;
  }
  const at = film.frames.length;
  film.frames.push(null);
  film.pending += 1;
  try {
    const data = await filmFrame(message);
    film.frames[at] = { name: `${lab.program.name}-s${String(message.sweep).padStart(6, '0')}.png`, sweep: message.sweep, data };
  } finally {
    film.pending -= 1;
  }
}
