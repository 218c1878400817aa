// SPDX-License-Identifier: MIT
// Makes the lab one self-contained page: the styles, the chart library, the
// page's script and the worker (the engine, its WebAssembly inlined, and
// lab_worker.js) all inside lab.html, so that it runs from any static web
// server and straight from disk, and fetches nothing.
//
//   node bundle.mjs ENGINE_JS OUTPUT_HTML
//
// The WebAssembly (ENGINE_JS's .wasm beside it) goes in gzipped, as base64:
// a fifth of its own size, where base64 alone is four thirds; the worker
// unpacks it before the engine starts.
//
// The page's script is lab.js with the modules of lab/ it imports (ES
// modules, so that Node's tests load the pure ones as they are). Each
// becomes one function scope in a single classic script, in an order where
// every module comes after those it imports. Only the forms the lab uses are
// understood: `import { a, b } from './x.js';` and `export` before a
// function, class or const; anything else stops the bundle.
import { mkdirSync, readFileSync, renameSync, writeFileSync } from 'node:fs';
import { gzipSync } from 'node:zlib';
import { dirname, join, relative, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { commentText, scriptString } from './lab/notices.js';

const here = dirname(fileURLToPath(import.meta.url));
const [engineFile, output] = process.argv.slice(2);
if (!engineFile || !output) {
  console.error('usage: node bundle.mjs ENGINE_JS OUTPUT_HTML');
  process.exit(2);
}

const read = (file) => readFileSync(file, 'utf8');
const uplot = join(here, 'node_modules', 'uplot', 'dist');

function fail(text) {
  console.error(`bundle: ${text}`);
  process.exit(1);
}

// Text inside a <script> element must not end it early.
function scriptText(name, text) {
  if (/<\/script|<!--/i.test(text)) fail(`${name} holds '</script' or '<!--' and cannot be inlined`);
  return text;
}

// The modules reachable from `entry`, each after the ones it imports.
function modulesFrom(entry) {
  const ordered = [];
  const state = new Map();  // file -> 'visiting' | 'done'
  const visit = (file, from) => {
    if (state.get(file) === 'done') return;
    if (state.get(file) === 'visiting') fail(`${relative(here, from)} and ${relative(here, file)} import each other`);
    state.set(file, 'visiting');
    let text;
    try {
      text = read(file);
    } catch {
      fail(`${relative(here, from)} imports ${relative(here, file)}, which cannot be read`);
    }
    const imports = [];
    text = text.replace(/^import\s*\{([^}]*)\}\s*from\s*'(\.[^']+)';[ \t]*$/gm, (_, names, path) => {
      imports.push({ names, file: resolve(dirname(file), path) });
      return `//@import ${imports.length - 1}`;
    });
    if (/^\s*import\b/m.test(text)) fail(`${relative(here, file)}: an import the bundle does not understand`);
    const exported = [];
    text = text.replace(/^export\s+((?:async\s+)?function\*?|class|const)\s+([A-Za-z_$][\w$]*)/gm, (_, kind, name) => {
      exported.push(name);
      return `${kind} ${name}`;
    });
    if (/^\s*export\b/m.test(text)) fail(`${relative(here, file)}: an export the bundle does not understand`);
    for (const i of imports) visit(i.file, file);
    state.set(file, 'done');
    ordered.push({ file, text, imports, exported });
  };
  visit(resolve(entry), resolve(entry));
  return ordered;
}

function pageScript(entry) {
  const modules = modulesFrom(entry);
  const id = new Map(modules.map((m, k) => [m.file, `module${k}`]));
  const pieces = modules.map((m) => {
    let body = m.text.replace(/^'use strict';\n/m, '');
    body = body.replace(/^\/\/@import (\d+)$/gm, (_, k) => {
      const i = m.imports[Number(k)];
      const names = i.names.split(',').map((n) => n.trim()).filter(Boolean)
        .map((n) => n.replace(/^([\w$]+)\s+as\s+([\w$]+)$/, '$1: $2'));
      return `const { ${names.join(', ')} } = ${id.get(i.file)};`;
    });
    return `// ---- ${relative(here, m.file)}\nconst ${id.get(m.file)} = (() => {\n${body}\nreturn { ${m.exported.join(', ')} };\n})();\n`;
  });
  return `'use strict';\n${pieces.join('\n')}`;
}

// The engine's WebAssembly as the worker's first line: a string literal of
// base64 characters alone, which no script text can end.
function wasmLine() {
  const file = engineFile.replace(/\.js$/, '.wasm');
  let bytes;
  try {
    bytes = readFileSync(file);
  } catch {
    fail(`${file}, the engine's WebAssembly, cannot be read`);
  }
  return `const engineWasmGzip = '${gzipSync(bytes, { level: 9 }).toString('base64')}';`;
}

const parts = {
  'uplot-css': read(join(uplot, 'uPlot.min.css')),
  'lab-css': read(join(here, 'lab.css')),
  'worker-js': scriptText('the worker', `${wasmLine()}\n${read(engineFile)}\n${read(join(here, 'lab_worker.js'))}`),
  'uplot-js': scriptText('uPlot', read(join(uplot, 'uPlot.iife.min.js'))),
  'lab-js': scriptText('lab.js', pageScript(join(here, 'lab.js'))),
  'licences-js': scriptString(read(join(here, 'THIRD-PARTY'))),
};

let page = read(join(here, 'lab.html'));
for (const [name, text] of Object.entries(parts)) {
  const marker = `/*@${name}@*/`;
  if (!page.includes(marker)) fail(`lab.html has no ${marker}`);
  page = page.replace(marker, () => text);
}
// The notices at the top too, where a copy of the file shows them first.
if (!page.startsWith('<!DOCTYPE html>\n')) fail('lab.html does not begin with <!DOCTYPE html>');
page = page.replace('<!DOCTYPE html>\n', () => `<!DOCTYPE html>\n<!--\n${commentText(read(join(here, 'THIRD-PARTY')))}-->\n`);
// Written beside, then renamed: a half-written page never stands in its place.
mkdirSync(dirname(output), { recursive: true });
writeFileSync(`${output}.part`, page);
renameSync(`${output}.part`, output);
