// SPDX-License-Identifier: MIT
// What the playing film shows: the sites in view when recording began, each
// a square of whole pixels, so that every frame holds exactly the lattice
// after its sweep (no sampling between sites).

// view: {x, y, zoom} (the top-left site's position and screen pixels per
// site); box: the view's {width, height} in screen pixels; side: sites a
// row. The sites [i0, i0 + w) x [j0, j0 + h) at least partly in view, at
// the zoom rounded to whole pixels a site (at least one); the whole lattice
// when none is in view.
export function filmRegion(view, box, side) {
  const scale = Math.max(1, Math.round(view.zoom));
  const i0 = Math.max(0, Math.floor(view.x));
  const j0 = Math.max(0, Math.floor(view.y));
  const i1 = Math.min(side, Math.ceil(view.x + box.width / view.zoom));
  const j1 = Math.min(side, Math.ceil(view.y + box.height / view.zoom));
  if (i1 <= i0 || j1 <= j0) return { i0: 0, j0: 0, w: side, h: side, scale };
  return { i0, j0, w: i1 - i0, h: j1 - j0, scale };
}

// The region's sites as palette indices, `scale` pixels a side each; codes
// are the lattice in picture order (site (i, j) at j * side + i), and a
// strategy's code is its colour's index.
export function frameIndices(codes, side, { i0, j0, w, h, scale }) {
  const width = w * scale;
  const out = new Uint8Array(width * h * scale);
  for (let j = 0; j < h; ++j) {
    const row = (j * scale) * width;
    const sites = (j0 + j) * side + i0;
    for (let i = 0; i < w; ++i) out.fill(codes[sites + i], row + i * scale, row + (i + 1) * scale);
    for (let r = 1; r < scale; ++r) out.copyWithin(row + r * width, row, row + width);
  }
  return out;
}
