// SPDX-License-Identifier: MIT
// What the plot draws: the observables the engine lists for the game (its
// `observables`, in the order of lattice-run's table), the ones it shows
// first, and each curve's label, colour, dash and axis. The densities are in
// the lattice's colours; a light colour (white) gets a dark outline so that
// it shows on the white plot; the other quantities are dashed, in colours no
// palette uses. A quantity this page has no style for is drawn in the
// fallback style under the engine's label.

const styles = {
  interface: { stroke: '#7b3294', dash: [10, 5] },
  payoff: { stroke: '#01665e', dash: [3, 4] },
  checkerboard: { stroke: '#8c510a', dash: [14, 4, 3, 4] },
  order: { stroke: '#8c510a', dash: [14, 4, 3, 4] },
};
const fallback = { stroke: '#595959', dash: [6, 3, 1, 3] };

// The plot's axes: shares and signed shares share one, payoffs have theirs.
const axisOf = { share: 'share', 'signed share': 'share', payoff: 'payoff' };

// The names of the quantities `program` offers, in the table's order.
export function quantitiesOf(program) {
  return program.observables.map((o) => o.name);
}

// What a game shows first. Hawk-Dove's densities stay near one half: its
// order is the checkerboard, whose unlike bonds the interface density
// counts (1 on a perfect one) and whose phase the checkerboard order gives
// (near 0 while domains of both phases share the lattice). A coordination
// game's order is in its walls, and in which strategy takes over.
export function defaultQuantities(program) {
  const offered = quantitiesOf(program);
  return (offered.includes('checkerboard') ? ['interface', 'checkerboard'] : ['densities', 'interface'])
    .filter((name) => offered.includes(name));
}

// A colour too light to see on white.
export function light(colour) {
  const r = (colour >> 16) & 0xff, g = (colour >> 8) & 0xff, b = colour & 0xff;
  return 0.2126 * r + 0.7152 * g + 0.0722 * b > 200;
}

const hex = (colour) => `#${colour.toString(16).padStart(6, '0')}`;

// The curves of `chosen` (in the table's order), each {label,
// value(observation), stroke, dash, scale, outline}: an observation's
// `values` are the table's quantity columns; outline is the darker line
// drawn under a light one. A per-strategy quantity makes a curve per
// strategy, labelled by `labels`.
export function curvesOf(program, colours, labels, chosen) {
  const curves = [];
  let column = 0;
  for (const entry of program.observables) {
    const first = column;
    column += entry.columns.length;
    if (!chosen.includes(entry.name)) continue;
    const scale = axisOf[entry.scale] ?? 'share';
    if (entry.per_strategy) {
      entry.columns.forEach((_, code) => {
        curves.push({ label: labels[code], value: (o) => o.values[first + code], stroke: hex(colours[code]), dash: [],
                      scale, outline: light(colours[code]) ? '#4d4d4d' : null });
      });
    } else {
      curves.push({ label: entry.label, ...(styles[entry.name] ?? fallback), scale, value: (o) => o.values[first], outline: null });
    }
  }
  return curves;
}

// The range of the shares' axis: from -1 where a signed share is chosen.
export function shareRange(program, chosen) {
  return program.observables.some((o) => o.scale === 'signed share' && chosen.includes(o.name)) ? [-1, 1] : [0, 1];
}

// The payoff axis's range where the plot's own would not do: a payoff that
// stays one value (rock-paper-scissors' mean is 0 throughout) gets a unit
// either side of it, not 0 to 100; null where the plot ranges it itself.
export function flatPayoffRange(min, max) {
  if (min === null || max === null || !Number.isFinite(min) || !Number.isFinite(max)) return [-1, 1];
  return min === max ? [min - 1, max + 1] : null;
}
