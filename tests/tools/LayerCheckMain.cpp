// The "layers" test: the folder order of the src/ folder given.
#include <iostream>

#include "tools/LayerCheck.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: " << argv[0] << " <src folder>\n";
    return 2;
  }
  return quarn::layers::check(argv[1], std::cout, std::cerr);
}
