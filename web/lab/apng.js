// SPDX-License-Identifier: MIT
// An animated PNG of palette frames, all of one size: a film that plays in
// any browser and most image viewers, each frame exactly the pixels it was
// given. Frames are deflated one at a time as they come (deflateFrame), so a
// long film holds only their compressed data; apngOf then lays them out.
// Readers without animation show the first frame, the default image.
import { crc32 } from './zip.js';

const signature = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a];

// The fewest bits a pixel that tell `colours` apart: 1, 2, 4 or 8.
export function bitDepthFor(colours) {
  if (!(colours >= 1 && colours <= 256)) throw new RangeError(`a palette holds 1 to 256 colours, not ${colours}`);
  return colours <= 2 ? 1 : colours <= 4 ? 2 : colours <= 16 ? 4 : 8;
}

// The rows of an image of palette indices as PNG filters them: a filter
// byte (0, none: palette pictures compress best unfiltered), then the
// pixels packed `depth` bits each, the first in the highest bits.
export function scanlines(indices, width, height, depth) {
  if (indices.length !== width * height) throw new RangeError(`${indices.length} pixels for ${width} x ${height}`);
  const perByte = 8 / depth;
  const rowBytes = 1 + Math.ceil(width / perByte);
  const out = new Uint8Array(rowBytes * height);
  for (let y = 0; y < height; ++y) {
    const row = y * rowBytes + 1;
    const first = y * width;
    if (depth === 8) {
      out.set(indices.subarray(first, first + width), row);
      continue;
    }
    for (let x = 0; x < width; ++x) {
      out[row + Math.floor(x / perByte)] |= indices[first + x] << (8 - depth * (1 + (x % perByte)));
    }
  }
  return out;
}

// The zlib stream PNG's image data is.
export async function deflate(bytes) {
  const stream = new Blob([bytes]).stream().pipeThrough(new CompressionStream('deflate'));
  return new Uint8Array(await new Response(stream).arrayBuffer());
}

// One frame, ready for apngOf.
export function deflateFrame(indices, width, height, depth) {
  return deflate(scanlines(indices, width, height, depth));
}

function chunk(type, data) {
  const out = new Uint8Array(12 + data.length);
  const view = new DataView(out.buffer);
  view.setUint32(0, data.length);
  for (let k = 0; k < 4; ++k) out[4 + k] = type.charCodeAt(k);
  out.set(data, 8);
  view.setUint32(8 + data.length, crc32(out.subarray(4, 8 + data.length)));
  return out;
}

function words(...fields) {
  // fields: [value, bytes] pairs, big-endian as PNG writes every number.
  const out = new Uint8Array(fields.reduce((n, [, bytes]) => n + bytes, 0));
  const view = new DataView(out.buffer);
  let at = 0;
  for (const [value, bytes] of fields) {
    if (bytes === 4) view.setUint32(at, value);
    else if (bytes === 2) view.setUint16(at, value);
    else view.setUint8(at, value);
    at += bytes;
  }
  return out;
}

// The file: width x height pixels, `palette` colours as 0xRRGGBB, every
// frame shown `delay` = [numerator, denominator] seconds, looping for ever;
// `frames` are deflateFrame's, made with bitDepthFor(palette.length).
// Every frame is whole (no offsets, no blending), so each one decodes to
// exactly its own pixels. A Blob, as a long film may not fit one array.
// Sequence numbers run over fcTL and fdAT alike,
// from 0; the first frame's data is the default image's IDAT.
export function apngOf({ width, height, palette, delay }, frames) {
  if (!frames.length) throw new RangeError('a film needs at least one frame');
  if (!(width >= 1 && height >= 1 && width < 2 ** 31 && height < 2 ** 31)) throw new RangeError(`no picture is ${width} x ${height}`);
  const [num, den] = delay;
  if (!(num >= 0 && num < 65536 && den >= 1 && den < 65536)) throw new RangeError(`a delay of ${num}/${den} s`);
  const depth = bitDepthFor(palette.length);
  const colours = new Uint8Array(3 * palette.length);
  palette.forEach((c, k) => colours.set([(c >> 16) & 0xff, (c >> 8) & 0xff, c & 0xff], 3 * k));
  const parts = [
    Uint8Array.from(signature),
    chunk('IHDR', words([width, 4], [height, 4], [depth, 1], [3, 1], [0, 1], [0, 1], [0, 1])),
    chunk('PLTE', colours),
    chunk('acTL', words([frames.length, 4], [0, 4])),
  ];
  let sequence = 0;
  frames.forEach((data, k) => {
    parts.push(chunk('fcTL', words([sequence++, 4], [width, 4], [height, 4], [0, 4], [0, 4], [num, 2], [den, 2], [0, 1], [0, 1])));
    if (k === 0) {
      parts.push(chunk('IDAT', data));
    } else {
      const numbered = new Uint8Array(4 + data.length);
      new DataView(numbered.buffer).setUint32(0, sequence++);
      numbered.set(data, 4);
      parts.push(chunk('fdAT', numbered));
    }
  });
  parts.push(chunk('IEND', new Uint8Array(0)));
  return new Blob(parts, { type: 'image/png' });
}
