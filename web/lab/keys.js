// SPDX-License-Identifier: MIT
// The keys: one letter per action, as the help lists them, and the arrows
// pan the lattice when it has the focus.
import { view } from './page.js';
import { pan, viewport } from './view.js';

// A key (lower case) and the name of the action it takes.
export const keyActions = {
  s: 'start', ' ': 'pause', p: 'pause', '.': 'step', n: 'stepN', t: 'runTo', r: 'restart', e: 'newSeed',
  '+': 'zoomIn', '=': 'zoomIn', '-': 'zoomOut', f: 'fit', w: 'windowView', c: 'palette', x: 'exportRun',
  '?': 'help', h: 'help',
};

// actions: name -> function; `act` runs one in turn with the others.
export function installKeys(actions, act) {
  document.addEventListener('keydown', (event) => {
    if (event.ctrlKey || event.metaKey || event.altKey) return;
    const target = event.target;
    if (target.closest && target.closest('input, textarea, select, dialog')) return;
    if (target === viewport && event.key.startsWith('Arrow')) {
      const d = 16 / view.zoom;
      const moves = { ArrowLeft: [-d, 0], ArrowRight: [d, 0], ArrowUp: [0, -d], ArrowDown: [0, d] };
      pan(...moves[event.key]);
      event.preventDefault();
      return;
    }
    const action = actions[keyActions[event.key.length === 1 ? event.key.toLowerCase() : event.key]];
    if (!action) return;
    // Space and Enter on a focused button press that button; leave them to it.
    if ((event.key === ' ' || event.key === 'Enter') && target.tagName === 'BUTTON') return;
    event.preventDefault();
    act(action);
  });
}
