#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Exact values of the Ising model on a finite L x L torus, in the game's noise K.

coordgame-a is the zero-field Ising model at beta J = 1 / (4 K), hawkdove-logit
with S = 0.5 its antiferromagnet and potts-cyclic with cyclic = 0 the 3-state
Potts model at beta J = 1 / K (see experiments.md), so their measurements can
be held against these:

  binder L K       the Binder cumulant U = 1 - <m^4> / (3 <m^2>^2) of the
                   L x L torus (a transfer matrix over rows that carries the
                   magnetisation; L up to 8 in a few seconds)
  crossing L1 L2   the K where U(L1) = U(L2), by bisection between 0.50 and 0.65
  interface L K    the share of unlike neighbour pairs, (1 - <s s'>) / 2, from
                   Kaufman's partition function of the finite torus (any L;
                   L = 0 gives the infinite lattice's value)
  potts-interface L K   the same for the 3-state Potts model (L up to 6)
  enumerated L K   the Binder cumulant and the interface of the Ising model by
                   listing every state (L up to 4), a check of the two above

    /usr/bin/python3 docs/ising_exact.py binder 4 0.5673
    /usr/bin/python3 docs/ising_exact.py crossing 4 8
    /usr/bin/python3 docs/ising_exact.py interface 128 0.567296
"""

import math
import sys

import numpy

K_C = 1.0 / (2.0 * math.log(1.0 + math.sqrt(2.0)))


def magnetisation_weights(side, k):
    """Z(n) / Z_max for n = 0 .. side^2 up spins, at beta J = 1 / (4 k).

    Rows are bit patterns of `side` spins; the first row is held fixed (every
    choice at once) so that the last row can close the torus onto it.
    """
    beta = 1.0 / (4.0 * k)
    sites = side * side
    count = 1 << side
    # Rows sorted by their up spins, so that the rows of one count are a slice.
    rows = numpy.array(sorted(range(count), key=lambda r: bin(r).count("1")))
    bits = (rows[:, None] >> numpy.arange(side)) & 1
    spins = 1 - 2 * bits
    ups = bits.sum(axis=1)
    slices = [numpy.flatnonzero(ups == u) for u in range(side + 1)]
    within = numpy.exp(beta * (spins * numpy.roll(spins, -1, axis=1)).sum(axis=1))
    between = numpy.exp(beta * spins @ spins.T)
    # A first row and its cyclic shifts give the same weights: one of each
    # kind, counted as often as it occurs.
    kinds = {}
    for index, r in enumerate(rows):
        shifts = [((int(r) >> t) | (int(r) << (side - t))) & (count - 1) for t in range(side)]
        kinds.setdefault(min(shifts), [index, 0])[1] += 1
    first = numpy.array([index for index, _ in kinds.values()])
    times = numpy.array([n for _, n in kinds.values()], dtype=float)
    # v[first, n, row]: the weight of the rows so far, by the first row,
    # the up spins so far and the last row.
    v = numpy.zeros((len(first), sites + 1, count))
    v[numpy.arange(len(first)), ups[first], first] = within[first]
    for _ in range(side - 1):
        moved = (v.reshape(-1, count) @ between).reshape(v.shape) * within
        v = numpy.zeros_like(v)
        for u, chosen in enumerate(slices):
            a, b = chosen[0], chosen[-1] + 1
            v[:, u:, a:b] = moved[:, : sites + 1 - u, a:b]
        v /= v.max()
    closing = between[:, first].T  # closing[f, s]: the last row s against the first row
    return numpy.einsum("fns,fs,f->n", v, closing, times)


def binder(side, k):
    z = magnetisation_weights(side, k)
    m = (2.0 * numpy.arange(side * side + 1) - side * side) / (side * side)
    m2 = (z * m**2).sum() / z.sum()
    m4 = (z * m**4).sum() / z.sum()
    return 1.0 - m4 / (3.0 * m2 * m2)


def crossing(small, large, low=0.50, high=0.65):
    # U(small) - U(large) is negative in the ordered phase (both near 2/3,
    # the larger closer) and positive in the disordered one.
    difference = lambda k: binder(small, k) - binder(large, k)
    for _ in range(24):
        middle = 0.5 * (low + high)
        if difference(middle) < 0:
            low = middle
        else:
            high = middle
    return 0.5 * (low + high)


def log_partition(side, beta):
    """ln Z of the side x side torus at beta J = beta (Kaufman, 1949)."""
    sites = side * side
    l = numpy.arange(2 * side)
    c = math.cosh(2 * beta) / math.tanh(2 * beta) - numpy.cos(numpy.pi * l / side)
    gamma = numpy.arccosh(numpy.maximum(c, 1.0))
    gamma[0] = 2 * beta + math.log(math.tanh(beta))  # negative below the critical temperature
    odd, even = gamma[1::2], gamma[0::2]
    # Each of the four products as (log of its size, sign).
    terms = []
    for g, hyperbolic in ((odd, numpy.cosh), (odd, numpy.sinh), (even, numpy.cosh), (even, numpy.sinh)):
        values = 2.0 * hyperbolic(side * g / 2.0)
        if numpy.any(values == 0):
            terms.append((-math.inf, 0.0))
        else:
            terms.append((numpy.log(numpy.abs(values)).sum(), numpy.prod(numpy.sign(values))))
    top = max(t[0] for t in terms)
    total = sum(s * math.exp(t - top) for t, s in terms if s != 0.0)
    return math.log(0.5) + 0.5 * sites * math.log(2 * math.sinh(2 * beta)) + top + math.log(total)


def interface(side, k):
    beta = 1.0 / (4.0 * k)
    if side == 0:
        # The infinite lattice: the nearest-neighbour correlation from the
        # energy's closed form, by quadrature over its elliptic integral.
        kappa = 2 * math.sinh(2 * beta) / math.cosh(2 * beta) ** 2
        theta = (numpy.arange(200000) + 0.5) * (math.pi / 2) / 200000
        elliptic = (1.0 / numpy.sqrt(1 - (kappa * numpy.sin(theta)) ** 2)).sum() * (math.pi / 2) / 200000
        t = math.tanh(2 * beta)
        near = (0.5 / t) * (1 + (2 / math.pi) * (2 * t * t - 1) * elliptic)
        return (1 - near) / 2 if math.isfinite(near) else (1 - 1 / math.sqrt(2)) / 2
    h = 1e-5
    # d ln Z / d beta is the sum over the 2 L^2 bonds of <s s'>.
    slope = (log_partition(side, beta + h) - log_partition(side, beta - h)) / (2 * h)
    return (1 - slope / (2 * side * side)) / 2


def potts_interface(side, k, q=3):
    """The share of unlike neighbour pairs of the q-state Potts model on the
    side x side torus at beta J = 1 / k, by a transfer matrix over rows
    (q^side row states: side up to 6)."""
    beta = 1.0 / k
    rows = numpy.arange(q**side)
    codes = (rows[:, None] // q ** numpy.arange(side)) % q
    within = (codes == numpy.roll(codes, -1, axis=1)).sum(axis=1)
    between = (codes[:, None, :] == codes[None, :, :]).sum(axis=2)

    def log_z(b):
        # Each row's own bonds split between its two matrices.
        t = numpy.exp(b * (between + 0.5 * within[:, None] + 0.5 * within[None, :]))
        eigen = numpy.linalg.eigvalsh(t)
        top = eigen.max()
        return side * math.log(top) + math.log(((eigen / top) ** side).sum())

    h = 1e-5
    like = (log_z(beta + h) - log_z(beta - h)) / (2 * h) / (2 * side * side)
    return 1 - like


def enumerated(side, k):
    """Binder cumulant and interface by listing every state (side^2 up to 16)."""
    beta = 1.0 / (4.0 * k)
    states = numpy.arange(1 << (side * side), dtype=numpy.int64)
    spins = (1 - 2 * ((states[:, None] >> numpy.arange(side * side)) & 1)).reshape(-1, side, side)
    bonds = (spins * numpy.roll(spins, 1, axis=1)).sum(axis=(1, 2)) + (spins * numpy.roll(spins, 1, axis=2)).sum(axis=(1, 2))
    w = numpy.exp(beta * (bonds - bonds.max()))
    m = spins.mean(axis=(1, 2))
    m2, m4 = (w * m**2).sum() / w.sum(), (w * m**4).sum() / w.sum()
    near = (w * bonds).sum() / w.sum() / (2 * side * side)
    return 1 - m4 / (3 * m2 * m2), (1 - near) / 2


def main(argv):
    if len(argv) == 4 and argv[1] == "binder":
        print(f"{binder(int(argv[2]), float(argv[3])):.6f}")
    elif len(argv) == 4 and argv[1] == "crossing":
        print(f"{crossing(int(argv[2]), int(argv[3])):.6f}")
    elif len(argv) == 4 and argv[1] == "interface":
        print(f"{interface(int(argv[2]), float(argv[3])):.6f}")
    elif len(argv) == 4 and argv[1] == "potts-interface":
        print(f"{potts_interface(int(argv[2]), float(argv[3])):.6f}")
    elif len(argv) == 4 and argv[1] == "enumerated":
        print("%.6f %.6f" % enumerated(int(argv[2]), float(argv[3])))
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main(sys.argv)
