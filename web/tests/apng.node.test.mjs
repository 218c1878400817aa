// SPDX-License-Identifier: MIT
// The film that plays under Node: the animated PNG writer's chunks (their
// CRCs, the one sequence of fcTL and fdAT numbers), every frame read back
// by a second reader (Python's PIL) as exactly its pixels, and the sites a
// frame shows.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { crc32 as zlibCrc32, inflateSync } from 'node:zlib';
import { apngOf, bitDepthFor, deflateFrame, scanlines } from '../lab/apng.js';
import { filmRegion, frameIndices } from '../lab/film.js';

// The chunks of a PNG file: [type, data], each CRC checked on the way.
function chunksOf(bytes) {
  assert.deepEqual([...bytes.subarray(0, 8)], [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const chunks = [];
  for (let at = 8; at < bytes.length;) {
    const length = view.getUint32(at);
    const type = Buffer.from(bytes.subarray(at + 4, at + 8)).toString('latin1');
    const data = bytes.subarray(at + 8, at + 8 + length);
    assert.equal(view.getUint32(at + 8 + length), zlibCrc32(bytes.subarray(at + 4, at + 8 + length)), `the CRC of ${type}`);
    chunks.push([type, data]);
    at += 12 + length;
  }
  return chunks;
}

test('pixels pack into the fewest bits that hold the palette, each row filtered as none', () => {
  assert.deepEqual([1, 2, 3, 4, 5, 16, 17, 256].map(bitDepthFor), [1, 1, 2, 2, 4, 4, 8, 8]);
  assert.throws(() => bitDepthFor(257), /1 to 256 colours/);
  assert.throws(() => bitDepthFor(0), /1 to 256 colours/);
  const cases = [
    // indices (2 rows), width, depth, rows as PNG holds them
    [[1, 0, 1, 1, 0, 0, 0, 0, 1, 1, 0, 1, 0, 0, 1, 1, 1, 1], 9, 1, [0, 0b10110000, 0b10000000, 0, 0b10100111, 0b10000000]],
    [[3, 2, 1, 0, 1, 0, 1, 2, 3, 3], 5, 2, [0, 0b11100100, 0b01000000, 0, 0b00011011, 0b11000000]],
    [[15, 1, 2, 3, 4, 5], 3, 4, [0, 0xf1, 0x20, 0, 0x34, 0x50]],
    [[200, 7, 0, 255], 2, 8, [0, 200, 7, 0, 0, 255]],
  ];
  for (const [indices, width, depth, rows] of cases) {
    assert.deepEqual([...scanlines(Uint8Array.from(indices), width, 2, depth)], rows, `depth ${depth}`);
  }
  assert.throws(() => scanlines(new Uint8Array(5), 3, 2, 8), /5 pixels for 3 x 2/);
});

// Three frames of a 7 x 3 film in three colours (two bits a pixel, a row's
// last byte half used), each unlike the others.
const film = {
  width: 7,
  height: 3,
  palette: [0x000000, 0xffffff, 0xd55e00],
  delay: [1, 10],
  frames: [
    Uint8Array.from({ length: 21 }, (_, k) => k % 3),
    Uint8Array.from({ length: 21 }, (_, k) => (k * 5 + 1) % 3),
    Uint8Array.from({ length: 21 }, (_, k) => (k < 10 ? 2 : 0)),
  ],
};

async function filmBytes() {
  const depth = bitDepthFor(film.palette.length);
  const frames = await Promise.all(film.frames.map((f) => deflateFrame(f, film.width, film.height, depth)));
  return new Uint8Array(await apngOf(film, frames).arrayBuffer());
}

test('the chunks: one animation of every frame, whole frames, numbered in one sequence, the first the default image', async () => {
  const chunks = chunksOf(await filmBytes());
  assert.deepEqual(chunks.map(([type]) => type), ['IHDR', 'PLTE', 'acTL', 'fcTL', 'IDAT', 'fcTL', 'fdAT', 'fcTL', 'fdAT', 'IEND']);
  const field = (data) => new DataView(data.buffer, data.byteOffset, data.byteLength);
  const [, header] = chunks[0];
  assert.deepEqual([field(header).getUint32(0), field(header).getUint32(4), ...header.subarray(8)], [7, 3, 2, 3, 0, 0, 0]);
  assert.deepEqual([...chunks[1][1]], [0, 0, 0, 255, 255, 255, 0xd5, 0x5e, 0x00]);
  assert.deepEqual([field(chunks[2][1]).getUint32(0), field(chunks[2][1]).getUint32(4)], [3, 0]);  // three frames, looping
  const sequence = [];
  const frames = [];
  for (const [type, data] of chunks) {
    if (type === 'fcTL') {
      const f = field(data);
      sequence.push(f.getUint32(0));
      // the whole picture, from its corner, 1/10 s, left as it is, replacing what was there
      assert.deepEqual([f.getUint32(4), f.getUint32(8), f.getUint32(12), f.getUint32(16), f.getUint16(20), f.getUint16(22), data[24], data[25]],
                       [7, 3, 0, 0, 1, 10, 0, 0]);
    } else if (type === 'fdAT') {
      sequence.push(field(data).getUint32(0));
      frames.push(inflateSync(data.subarray(4)));
    } else if (type === 'IDAT') {
      frames.push(inflateSync(data));
    }
  }
  assert.deepEqual(sequence, [0, 1, 2, 3, 4]);
  assert.deepEqual(frames.map((f) => [...f]), film.frames.map((f) => [...scanlines(f, 7, 3, 2)]));
  assert.throws(() => apngOf(film, []), /at least one frame/);
  assert.throws(() => apngOf({ ...film, delay: [1, 0] }, [new Uint8Array(1)]), /delay/);
});

// PIL plays the film frame by frame and gives each frame's colours.
const readBack = `import json, sys
from PIL import Image
with Image.open(sys.argv[1]) as im:
    out = {'frames': im.n_frames, 'animated': im.is_animated, 'size': list(im.size), 'pictures': [], 'durations': []}
    for k in range(im.n_frames):
        im.seek(k)
        out['durations'].append(im.info.get('duration'))
        out['pictures'].append(['%02x%02x%02x' % p for p in im.convert('RGB').getdata()])
print(json.dumps(out))`;

test('a second reader plays every frame as exactly its pixels, a tenth of a second each', async () => {
  const scratch = mkdtempSync(join(tmpdir(), 'lab-apng-'));
  try {
    const file = join(scratch, 'film.png');
    writeFileSync(file, await filmBytes());
    const read = JSON.parse(execFileSync('/usr/bin/python3', ['-c', readBack, file]).toString());
    const hex = (c) => c.toString(16).padStart(6, '0');
    assert.deepEqual(read, {
      frames: 3, animated: true, size: [7, 3],
      pictures: film.frames.map((f) => [...f].map((k) => hex(film.palette[k]))),
      durations: [100, 100, 100],
    });
  } finally {
    rmSync(scratch, { recursive: true, force: true });
  }
});

test('a frame shows the sites in view, each a square of whole pixels', () => {
  const cases = [
    // view, box, side, region
    [{ x: -10, y: -2, zoom: 9 }, { width: 756, height: 324 }, 32, { i0: 0, j0: 0, w: 32, h: 32, scale: 9 }],   // fitted: the lattice
    [{ x: 4.5, y: 10, zoom: 8 }, { width: 80, height: 40 }, 32, { i0: 4, j0: 10, w: 11, h: 5, scale: 8 }],    // zoomed in: a part
    [{ x: 0, y: 0, zoom: 1.81 }, { width: 543, height: 543 }, 300, { i0: 0, j0: 0, w: 300, h: 300, scale: 2 }],
    [{ x: 0, y: 0, zoom: 0.5 }, { width: 400, height: 300 }, 1024, { i0: 0, j0: 0, w: 800, h: 600, scale: 1 }],  // under a pixel a site: one
    [{ x: 40, y: 0, zoom: 4 }, { width: 80, height: 80 }, 32, { i0: 0, j0: 0, w: 32, h: 32, scale: 4 }],       // panned away: the lattice
  ];
  for (const [view, box, side, region] of cases) assert.deepEqual(filmRegion(view, box, side), region, JSON.stringify(view));

  // A 4 x 4 lattice whose codes name their sites, the 2 x 3 sites at (1, 1), 2 pixels a site.
  const codes = Uint8Array.from({ length: 16 }, (_, k) => k);
  assert.deepEqual([...frameIndices(codes, 4, { i0: 1, j0: 1, w: 2, h: 3, scale: 2 })], [
    5, 5, 6, 6,
    5, 5, 6, 6,
    9, 9, 10, 10,
    9, 9, 10, 10,
    13, 13, 14, 14,
    13, 13, 14, 14,
  ]);
  assert.deepEqual([...frameIndices(codes, 4, { i0: 3, j0: 0, w: 1, h: 2, scale: 1 })], [3, 7]);
});
