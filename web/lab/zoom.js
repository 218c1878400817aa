// SPDX-License-Identifier: MIT
// The zoom that fits a lattice to the view, in screen pixels per site.

// shorter: the view's shorter side in screen pixels; side: sites a row;
// ratio: device pixels per screen pixel. Whole device pixels per site keep
// every site the same size (a checkerboard at 1.81 pixels a site shows
// moire), so they are taken wherever they still fill at least 80 % of the
// view; else the exact fraction, the lattice filling the view.
export function fitZoom(shorter, side, ratio) {
  const exact = shorter / side;
  const whole = Math.floor(exact * ratio);
  return whole >= 1 && whole >= 0.8 * exact * ratio ? whole / ratio : exact;
}
