#include <QString>
#include <QStringList>
#include <iostream>

#include "tools/lattice-run/lattice_run.hpp"

int main(int argc, char** argv) {
  QStringList arguments;
  for (int k = 1; k < argc; ++k) arguments << QString::fromLocal8Bit(argv[k]);
  return lattice::LatticeRunMain(arguments, std::cout, std::cerr);
}
