// SPDX-License-Identifier: MIT
// The lab's folder server (serve.mjs): the files of its folder and nothing
// else, not through a symlink, and only to requests for its own address.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync, symlinkSync, writeFileSync } from 'node:fs';
import { request } from 'node:http';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';

const scratch = mkdtempSync(join(tmpdir(), 'lab-serve-'));
const folder = join(scratch, 'site');
let server;
let port;

before(async () => {
  mkdirSync(join(folder, 'inner'), { recursive: true });
  writeFileSync(join(folder, 'lattice-lab.html'), '<p>lab</p>');
  writeFileSync(join(folder, 'inner', 'notes.json'), '{}');
  writeFileSync(join(scratch, 'secret.txt'), 'outside');
  symlinkSync('/etc', join(folder, 'etc-link'));
  symlinkSync(join(scratch, 'secret.txt'), join(folder, 'secret-link.txt'));
  symlinkSync(join(folder, 'inner'), join(folder, 'inner-link'));
  server = spawn(process.execPath, [fileURLToPath(new URL('../serve.mjs', import.meta.url)), folder]);
  const address = await new Promise((resolve, reject) => {
    server.stdout.on('data', (d) => resolve(/http:\S+/.exec(String(d))[0]));
    server.on('exit', (code) => reject(new Error(`serve.mjs stopped: ${code}`)));
  });
  port = Number(new URL(address).port);
});
after(() => {
  server?.kill();
  rmSync(scratch, { recursive: true, force: true });
});

function get(path, host = `127.0.0.1:${port}`) {
  return new Promise((resolve, reject) => {
    // host '' sends no Host header at all.
    const r = request({ host: '127.0.0.1', port, path, setHost: false, headers: host ? { Host: host } : {} }, (response) => {
      let body = '';
      response.on('data', (d) => { body += d; });
      response.on('end', () => resolve({ status: response.statusCode, body }));
    });
    r.on('error', reject);
    r.end();
  });
}

test('the folder\'s files are served, and nothing outside it, by path or by symlink', async () => {
  const cases = [
    ['/', 200, '<p>lab</p>'],
    ['/lattice-lab.html', 200, '<p>lab</p>'],
    ['/inner/notes.json', 200, '{}'],
    ['/inner-link/notes.json', 200, '{}'],  // a link that stays inside
    ['/etc-link/passwd', 404],
    ['/etc-link/', 404],
    ['/secret-link.txt', 404],
    ['/../secret.txt', 404],
    ['/%2e%2e/secret.txt', 404],
    ['/inner', 404],  // a folder is no file
    ['/missing.html', 404],
  ];
  for (const [path, status, body] of cases) {
    const got = await get(path);
    assert.equal(got.status, status, path);
    if (body !== undefined) assert.equal(got.body, body, path);
  }
});

test('only requests for its own address are answered', async () => {
  const cases = [
    [`127.0.0.1:${port}`, 200],
    [`localhost:${port}`, 200],
    ['127.0.0.1', 421],
    [`evil.example:${port}`, 421],
    [`127.0.0.1:${port + 1}`, 421],
    ['', 400],  // none: Node's server refuses it before serve.mjs sees it
  ];
  for (const [host, status] of cases) assert.equal((await get('/lattice-lab.html', host)).status, status, host);
});
