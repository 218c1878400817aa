#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Integrated autocorrelation times of a lattice-run table's series, in sweeps.

    /usr/bin/python3 docs/autocorrelation.py TABLE.csv BURN_IN [QUANTITY ...]

QUANTITY is a column of the table or order_abs (|m|) or order2 (m^2); the
default is order_abs, order2 and interface. For each point of the table, the
autocorrelation function of every replicate's series from sweep BURN_IN on
(the mean taken over all of them) is pooled over the replicates and summed,
tau = 1/2 + sum of rho(t) for t = 1 .. W, over the first window W with
W >= c tau (Sokal's automatic window), for c = 5, 6 and 10: a converged tau
changes by less than its error between them. The error is Madras and Sokal's
tau sqrt(2 (2 W + 1) / n), n the values in all replicates together. Times are
in sweeps: recorded lags times --record-every.
"""

import sys

import numpy
import pandas


def integrated_time(series, c):
    """tau, its error and W, in recorded sweeps, of equally long series (rows)."""
    count, length = series.shape
    x = series - series.mean()
    size = 1 << int(numpy.ceil(numpy.log2(2 * length)))
    spectrum = numpy.fft.rfft(x, size, axis=1)
    lags = length // 4
    pooled = numpy.fft.irfft(spectrum * numpy.conj(spectrum), size, axis=1)[:, :lags].sum(axis=0)
    pooled /= numpy.arange(length, length - lags, -1) * count
    rho = pooled / pooled[0]
    tau = 0.5 + numpy.cumsum(rho[1:])
    windows = numpy.flatnonzero(numpy.arange(1, lags) >= c * tau)
    if len(windows) == 0:
        return numpy.nan, numpy.nan, lags
    w = windows[0] + 1
    return tau[w - 1], tau[w - 1] * numpy.sqrt(2 * (2 * w + 1) / (length * count)), w


def main(argv):
    if len(argv) < 3:
        sys.exit(__doc__)
    table = pandas.read_csv(argv[1])
    burn_in = int(argv[2])
    names = argv[3:] or ["order_abs", "order2", "interface"]
    last = table.columns[-1]  # the order parameter: order or checkerboard
    if "order_abs" in names:
        table["order_abs"] = table[last].abs()
    if "order2" in names:
        table["order2"] = table[last] ** 2
    sweeps = numpy.sort(table.sweep.unique())
    every = int(sweeps[1] - sweeps[0])
    for point, rows in table.groupby("point"):
        kept = rows[rows.sweep >= burn_in]
        for name in names:
            series = [g[name].to_numpy() for _, g in kept.groupby(["replicate", "start"])]
            length = min(len(s) for s in series)
            series = numpy.array([s[:length] for s in series], dtype=float)
            found = []
            for c in (5, 6, 10):
                tau, error, w = integrated_time(series, c)
                found.append(f"c = {c}: {tau * every:.0f} +- {error * every:.0f} (W = {w * every})")
            print(f"point {point} {name}: {len(series)} series of {length} values; tau in sweeps, " + "; ".join(found))


if __name__ == "__main__":
    main(sys.argv)
