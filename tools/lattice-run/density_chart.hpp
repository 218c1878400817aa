#pragma once

#include <QImage>
#include <QString>
#include <QStringList>
#include <vector>

#include "frame/view_image.hpp"
#include "tools/lattice-run/replicate.hpp"

namespace lattice {

// A chart of each strategy's density against sweeps (counted from the first
// Start; a thin line marks each later Start), in the palette's colours, with
// axes, ticks and a legend. One replicate draws its densities; several draw
// their mean with a band of one standard deviation either side. Needs a
// QGuiApplication (for fonts).
QImage DensityChart(const std::vector<const Census*>& replicates, std::int64_t sweepsPerStart,
                    const Palette& palette, const QStringList& strategyNames, const QString& title);

}  // namespace lattice
