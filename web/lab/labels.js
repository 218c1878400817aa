// SPDX-License-Identifier: MIT
// Readable labels of strategies whose names are digits ("0 (beats 1)",
// "3 (neutral)"): each digit becomes the colour its strategy shows in, in
// the palette in use ("white (beats red)"). Labels only: files keep the
// names.

const colourNames = new Map([
  [0xffffff, 'white'], [0x000000, 'black'], [0xff0000, 'red'], [0x00ff00, 'green'], [0x0000ff, 'blue'],
  [0x0072b2, 'blue'], [0xe69f00, 'orange'], [0xd55e00, 'vermilion'], [0x56b4e9, 'sky blue'],
  [0xffff00, 'yellow'], [0xff00ff, 'magenta'], [0x00ffff, 'cyan'], [0xcc79a7, 'reddish purple'],
  [0x009e73, 'bluish green'], [0xf0e442, 'yellow'],
]);

export function colourName(colour) {
  return colourNames.get(colour) ?? `#${colour.toString(16).padStart(6, '0')}`;
}

// One label per strategy, in code order, for `colours` (the palette in use).
export function strategyLabels(strategies, colours) {
  if (!strategies.every((name) => /^\d+\b/.test(name))) return [...strategies];
  const byDigit = new Map(strategies.map((name, code) => [/^\d+/.exec(name)[0], colourName(colours[code])]));
  return strategies.map((name) => name.replace(/\b\d+\b/g, (digits) => byDigit.get(digits) ?? digits));
}

// The label's first word or colour, for the status line.
export function shortLabel(label) {
  return label.replace(/\s*\(.*\)$/, '');
}
