// SPDX-License-Identifier: MIT
// The colours of the strategies: the game's own, or Okabe and Ito's for
// readers who cannot tell red from green.

const safePalettes = {
  2: [0x0072b2, 0xe69f00],
  3: [0xffffff, 0xd55e00, 0x0072b2],
  4: [0xffffff, 0x000000, 0xd55e00, 0x56b4e9],
  5: [0x0072b2, 0xe69f00, 0x000000, 0x56b4e9, 0xcc79a7],
  6: [0x0072b2, 0xe69f00, 0x000000, 0x56b4e9, 0xcc79a7, 0x009e73],
  7: [0x0072b2, 0xe69f00, 0x000000, 0x56b4e9, 0xcc79a7, 0x009e73, 0xf0e442],
  8: [0x0072b2, 0xe69f00, 0x000000, 0x56b4e9, 0xcc79a7, 0x009e73, 0xf0e442, 0xd55e00],
};

// choice: 'seed' (the game's own) or 'safe'.
export function paletteOf(program, choice) {
  return choice === 'safe' ? safePalettes[program.strategies.length] : program.palette;
}

export function css(colour) {
  return `#${colour.toString(16).padStart(6, '0')}`;
}
