// SPDX-License-Identifier: MIT
// The worker that owns the engine (lab_worker.js), and its commands as
// promises. The page only sends it commands and draws what it hands back.
import { $, say } from './page.js';

const worker = new Worker(URL.createObjectURL(new Blob([$('worker-source').textContent], { type: 'text/javascript' })));
let nextId = 1;
const waiting = new Map();
const listeners = {};

export function ask(type, fields = {}) {
  const id = nextId++;
  return new Promise((resolve) => {
    waiting.set(id, resolve);
    worker.postMessage({ type, id, ...fields });
  });
}

export function tell(type, fields = {}) {
  worker.postMessage({ type, ...fields });
}

// What to do with the worker's messages that answer no command: 'ready',
// 'picture' and 'film'.
export function listen(type, handler) {
  listeners[type] = handler;
}

// The user's actions, one after the other: an action that talks to the
// engine waits for the one before it (a Step pressed while a game is still
// being set up steps the new game, not the old one).
let actions = Promise.resolve();
export function act(action) {
  actions = actions.then(action).catch((error) => say(`The lab failed: ${error && error.message ? error.message : error}`));
  return actions;
}

worker.onmessage = (event) => {
  const message = event.data;
  if (message.type === 'reply') {
    const resolve = waiting.get(message.id);
    waiting.delete(message.id);
    resolve?.(message);
  } else {
    listeners[message.type]?.(message);
  }
};
worker.onerror = (event) => say(`The engine stopped: ${event.message}`);
