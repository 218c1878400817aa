// Makes the lab one self-contained page: the styles, the chart library, the
// page's script and the worker (the engine, its WebAssembly inlined, and
// lab_worker.js) all inside lab.html, so that it runs from any static web
// server and straight from disk, and fetches nothing.
//
//   node bundle.mjs ENGINE_JS OUTPUT_HTML
import { mkdirSync, readFileSync, renameSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const [engineFile, output] = process.argv.slice(2);
if (!engineFile || !output) {
  console.error('usage: node bundle.mjs ENGINE_JS OUTPUT_HTML');
  process.exit(2);
}

const read = (file) => readFileSync(file, 'utf8');
const uplot = join(here, 'node_modules', 'uplot', 'dist');

// Text inside a <script> element must not end it early.
function scriptText(name, text) {
  if (/<\/script|<!--/i.test(text)) {
    console.error(`bundle: ${name} holds '</script' or '<!--' and cannot be inlined`);
    process.exit(1);
  }
  return text;
}

const parts = {
  'uplot-css': read(join(uplot, 'uPlot.min.css')),
  'lab-css': read(join(here, 'lab.css')),
  'worker-js': scriptText('the worker', `${read(engineFile)}\n${read(join(here, 'lab_worker.js'))}`),
  'uplot-js': scriptText('uPlot', read(join(uplot, 'uPlot.iife.min.js'))),
  'lab-js': scriptText('lab.js', read(join(here, 'lab.js'))),
};

let page = read(join(here, 'lab.html'));
for (const [name, text] of Object.entries(parts)) {
  const marker = `/*@${name}@*/`;
  if (!page.includes(marker)) {
    console.error(`bundle: lab.html has no ${marker}`);
    process.exit(1);
  }
  page = page.replace(marker, () => text);
}
// Written beside, then renamed: a half-written page never stands in its place.
mkdirSync(dirname(output), { recursive: true });
writeFileSync(`${output}.part`, page);
renameSync(`${output}.part`, output);
