// The files the lab saves: pictures as PNG, the observations as CSV, and a
// film of PNG frames in one zip.
import { $, lab, say, view, wholeIn } from './page.js';
import { ask } from './engine.js';
import { csvText } from './csv.js';
import { paintCodes, viewport } from './view.js';
import { zipStored } from './zip.js';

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

// Film frames arrive from the worker at every `every` sweeps; each becomes a
// PNG named by its sweep, and all of them one stored zip.
export async function toggleFilm() {
  if (!film.recording) {
    const every = wholeIn('filmEvery', 1, 'Film frame every');
    if (every === null) return;
    if (!lab.status.start) return say('Press Start first: there is no lattice yet.');
    Object.assign(film, { recording: true, frames: [], pending: 0 });
    await ask('film', { every });
    $('film').textContent = 'Stop and save film';
    $('film').setAttribute('aria-pressed', 'true');
    say(`Recording a frame every ${every} sweeps.`, 'note');
    return;
  }
  await ask('film', { every: 0 });
  film.recording = false;
  $('film').textContent = 'Record film';
  $('film').setAttribute('aria-pressed', 'false');
  while (film.pending) await new Promise((resolve) => setTimeout(resolve, 20));
  if (!film.frames.length) return say('No film frame was recorded: run the lattice while recording.');
  const zip = await zipStored(film.frames);
  download(`${lab.program.name}-film.zip`, zip);
  say(`Saved ${film.frames.length} film frames.`, 'note');
}

export async function receiveFilmFrame(message) {
  if (!film.recording) return;
  film.pending += 1;
  const frame = new OffscreenCanvas(message.side, message.side);
  paintCodes(frame, new Uint8Array(message.codes), message.side);
  const blob = await frame.convertToBlob({ type: 'image/png' });
  film.frames.push({ name: `${lab.program.name}-s${String(message.sweep).padStart(6, '0')}.png`, data: new Uint8Array(await blob.arrayBuffer()) });
  film.pending -= 1;
}
