// SPDX-License-Identifier: MIT
// Serves the built lab on 127.0.0.1 at a free port, the files of one folder
// and nothing else (no symlink out of it), only to requests for its own
// address (a page elsewhere that names another host for 127.0.0.1 gets
// nothing), and prints the address:
//   node serve.mjs FOLDER [--open]
// --open also opens it in the desktop's browser, where there is one.
import { createServer } from 'node:http';
import { readFile, realpath, stat } from 'node:fs/promises';
import { spawn } from 'node:child_process';
import { resolve, sep, extname } from 'node:path';

const [folder, option] = process.argv.slice(2);
if (!folder) {
  console.error('usage: node serve.mjs FOLDER [--open]');
  process.exit(2);
}
let root;
try {
  root = await realpath(resolve(folder));
} catch {
  console.error(`serve.mjs: ${folder}: no such folder`);
  process.exit(2);
}
const types = { '.html': 'text/html; charset=utf-8', '.json': 'application/json', '.png': 'image/png' };

// The file a path names, with every symlink resolved, if it lies inside
// the folder; else null.
async function fileIn(path) {
  try {
    const file = await realpath(resolve(root, `.${path === '/' ? '/lattice-lab.html' : path}`));
    if (!file.startsWith(root + sep) || !(await stat(file)).isFile()) return null;
    return file;
  } catch {
    return null;
  }
}

let hosts = [];
const server = createServer(async (request, response) => {
  if (!hosts.includes(request.headers.host)) {
    response.writeHead(421).end('not this server\n');
    return;
  }
  let path;
  try {
    path = decodeURIComponent(new URL(request.url, 'http://localhost').pathname);
  } catch {
    response.writeHead(400).end('bad address\n');
    return;
  }
  if (request.method !== 'GET' && request.method !== 'HEAD') {
    response.writeHead(405, { Allow: 'GET, HEAD' }).end();
    return;
  }
  const file = await fileIn(path);
  if (!file) {
    response.writeHead(404).end('not found\n');
    return;
  }
  try {
    const body = await readFile(file);
    response.writeHead(200, { 'Content-Type': types[extname(file)] || 'application/octet-stream',
                              'X-Content-Type-Options': 'nosniff' });
    response.end(request.method === 'HEAD' ? undefined : body);
  } catch {
    response.writeHead(404).end('not found\n');
  }
});

server.listen(0, '127.0.0.1', () => {
  const port = server.address().port;
  hosts = [`127.0.0.1:${port}`, `localhost:${port}`];
  const address = `http://127.0.0.1:${server.address().port}/lattice-lab.html`;
  console.log(`The lab is at ${address} (Ctrl-C stops it)`);
  if (option === '--open' && (process.env.DISPLAY || process.env.WAYLAND_DISPLAY)) {
    const opener = spawn('xdg-open', [address], { stdio: 'ignore', detached: true });
    opener.on('error', () => console.log('No browser could be opened: open the address by hand.'));
    opener.unref();
  }
});
