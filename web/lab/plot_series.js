// SPDX-License-Identifier: MIT
// What the plot draws, as data: the quantities a game offers, the ones it
// shows first, and each curve's label, colour and dash. The densities are
// in the lattice's colours; a light colour (white) gets a dark outline so
// that it shows on the white plot; the other quantities are dashed, in
// colours no palette uses.

export const quantities = ['densities', 'interface', 'payoff', 'checkerboard'];

const styles = {
  interface: { label: 'interface density', stroke: '#7b3294', dash: [10, 5], scale: 'share' },
  payoff: { label: 'mean payoff', stroke: '#01665e', dash: [3, 4], scale: 'payoff' },
  checkerboard: { label: 'checkerboard order', stroke: '#8c510a', dash: [14, 4, 3, 4], scale: 'share' },
};

// The quantities `program` offers.
export function quantitiesOf(program) {
  return quantities.filter((q) => q !== 'checkerboard' || program.checkerboard);
}

// What a game shows first. Hawk-Dove's densities stay near one half: its
// order is the checkerboard, whose unlike bonds the interface density
// counts (1 on a perfect one) and whose phase the checkerboard order gives
// (near 0 while domains of both phases share the lattice). A coordination
// game's order is in its walls, and in which strategy takes over.
export function defaultQuantities(program) {
  return program.checkerboard ? ['interface', 'checkerboard'] : ['densities', 'interface'];
}

// A colour too light to see on white.
export function light(colour) {
  const r = (colour >> 16) & 0xff, g = (colour >> 8) & 0xff, b = colour & 0xff;
  return 0.2126 * r + 0.7152 * g + 0.0722 * b > 200;
}

const hex = (colour) => `#${colour.toString(16).padStart(6, '0')}`;

// The curves of `chosen` (in the order of `quantities`), each
// {label, value(observation), stroke, dash, scale, outline}: outline is the
// darker line drawn under a light one.
export function curvesOf(program, colours, labels, chosen) {
  const curves = [];
  for (const q of quantitiesOf(program).filter((name) => chosen.includes(name))) {
    if (q === 'densities') {
      program.strategies.forEach((_, code) => {
        curves.push({ label: labels[code], value: (o) => o.densities[code], stroke: hex(colours[code]), dash: [],
                      scale: 'share', outline: light(colours[code]) ? '#4d4d4d' : null });
      });
    } else {
      curves.push({ ...styles[q], value: (o) => o[q], outline: null });
    }
  }
  return curves;
}

// The range of the shares' axis: the checkerboard order runs from -1.
export function shareRange(chosen) {
  return chosen.includes('checkerboard') ? [-1, 1] : [0, 1];
}
