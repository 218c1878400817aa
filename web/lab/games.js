// SPDX-License-Identifier: MIT
// Games given as data beside the seven programs: the classic presets as the
// engine lists them (each with its explanation and its start), and what the
// page shows of a game the editor made.
import { ownValues } from './description.js';
import { colourName } from './labels.js';

// Whether two entries are the same game (or the same program).
export function sameGame(a, b) {
  if (!a || !b || a.name !== b.name) return false;
  return JSON.stringify(a.game ?? null) === JSON.stringify(b.game ?? null);
}

// The preset whose game `info` is, if any.
export function presetOf(info, presets) {
  return presets.find((p) => JSON.stringify(p.game) === JSON.stringify(info.game)) ?? null;
}

function capitalised(text) {
  return text.replace(/^./, (c) => c.toUpperCase());
}

// The engine's entry of a game as the page shows it: a preset's with its
// explanation and title; any other with words made from the game itself.
export function gameEntry(info, presets) {
  const preset = presetOf(info, presets);
  if (preset) return { ...info, title: preset.title, explanation: preset.explanation, start: preset.start };
  const colours = info.strategies.map((name, code) => `${capitalised(colourName(info.palette[code]))}: ${name}.`).join(' ');
  const parameters = info.parameters.map((p) => `${p.name}: ${p.meaning}.`).join(' ');
  return {
    ...info,
    explanation: {
      models: `A game of your own: ${info.strategies.join(', ')}; ${info.summary}. Edit game changes it.`,
      colours,
      parameters,
      try: [],
    },
  };
}

// A preset as the lab opens it: its own values and start, on its own side.
export function presetGameDescription(preset, seed) {
  const parameters = [{ name: 'L', value: preset.side }];
  const values = ownValues(preset);
  for (const p of preset.parameters) parameters.push({ name: p.name, value: values[p.name] });
  const d = { format: 'lattice-games/run', format_version: 1, game: preset.game, parameters, seed, sweeps: 100 };
  if (preset.start && preset.start !== 'own') d.start = preset.start;
  return d;
}
