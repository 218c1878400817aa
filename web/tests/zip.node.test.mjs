// SPDX-License-Identifier: MIT
// The film's zip writer under Node: the archive that `unzip` tests and
// lists, holding every file's bytes, and the CRC-32 its entries carry.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { crc32, zipStored } from '../lab/zip.js';

test('CRC-32 of the check string and of edge cases', () => {
  const cases = [
    ['', 0],
    ['123456789', 0xcbf43926],  // the polynomial's check value
    ['a', 0xe8b7be43],
  ];
  for (const [text, crc] of cases) assert.equal(crc32(new TextEncoder().encode(text)), crc, text);
  // All 256 byte values: every entry of the table is read.
  const bytes = Uint8Array.from({ length: 256 }, (_, k) => k);
  assert.equal(crc32(bytes), 0x29058c73);
});

// unzip tests the archive; Python's zipfile, a second reader that honours
// the UTF-8 flag, lists it and reads every file back.
const readBack = `import json, sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    print(json.dumps([[i.filename, list(z.read(i))] for i in z.infolist()]))`;

test('a stored zip that unzip tests and a second reader reads back, every file as it was', async () => {
  const files = [
    { name: 'potts-cyclic-s000002.png', data: Uint8Array.from({ length: 1000 }, (_, k) => (k * 7) & 0xff) },
    { name: 'empty.txt', data: new Uint8Array(0) },
    { name: 'größe-ü.bin', data: new Uint8Array([0, 255, 10, 13]) },
  ];
  const scratch = mkdtempSync(join(tmpdir(), 'lab-zip-'));
  try {
    const zip = join(scratch, 'film.zip');
    writeFileSync(zip, new Uint8Array(await (await zipStored(files)).arrayBuffer()));
    execFileSync('unzip', ['-tq', zip]);
    const read = JSON.parse(execFileSync('/usr/bin/python3', ['-c', readBack, zip]).toString());
    assert.deepEqual(read, files.map((f) => [f.name, [...f.data]]));
  } finally {
    rmSync(scratch, { recursive: true, force: true });
  }
});
