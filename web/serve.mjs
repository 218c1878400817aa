// Serves the built lab on 127.0.0.1 at a free port, the files of one folder
// and nothing else, and prints the address:
//   node serve.mjs FOLDER [--open]
// --open also opens it in the desktop's browser, where there is one.
import { createServer } from 'node:http';
import { readFile } from 'node:fs/promises';
import { spawn } from 'node:child_process';
import { resolve, sep, extname } from 'node:path';

const [folder, option] = process.argv.slice(2);
if (!folder) {
  console.error('usage: node serve.mjs FOLDER [--open]');
  process.exit(2);
}
const root = resolve(folder);
const types = { '.html': 'text/html; charset=utf-8', '.json': 'application/json', '.png': 'image/png' };

const server = createServer(async (request, response) => {
  let path;
  try {
    path = decodeURIComponent(new URL(request.url, 'http://localhost').pathname);
  } catch {
    response.writeHead(400).end('bad address\n');
    return;
  }
  const file = resolve(root, `.${path === '/' ? '/lattice-lab.html' : path}`);
  if (request.method !== 'GET' && request.method !== 'HEAD') {
    response.writeHead(405, { Allow: 'GET, HEAD' }).end();
    return;
  }
  if (!file.startsWith(root + sep)) {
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
  const address = `http://127.0.0.1:${server.address().port}/lattice-lab.html`;
  console.log(`The lab is at ${address} (Ctrl-C stops it)`);
  if (option === '--open' && (process.env.DISPLAY || process.env.WAYLAND_DISPLAY)) {
    const opener = spawn('xdg-open', [address], { stdio: 'ignore', detached: true });
    opener.on('error', () => console.log('No browser could be opened: open the address by hand.'));
    opener.unref();
  }
});
