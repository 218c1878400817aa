#include <QCoreApplication>
#include <iostream>

#include "tools/lattice-run/lattice_run.hpp"

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  QStringList arguments = QCoreApplication::arguments();
  arguments.removeFirst();
  return lattice::LatticeRunMain(arguments, std::cout, std::cerr);
}
