// The "layers" test: the folder order of the src/ folder given; with --areas, the "window_areas" test;
// with --hooks, the "hooks" test.
#include <iostream>
#include <string_view>

#include "tools/LayerCheck.h"

int main(int argc, char** argv) {
  if (argc == 3 && std::string_view(argv[1]) == "--areas")
    return quarn::layers::checkAreas(argv[2], std::cout, std::cerr);
  if (argc == 3 && std::string_view(argv[1]) == "--hooks")
    return quarn::layers::checkHooks(argv[2], std::cout, std::cerr);
  if (argc != 2) {
    std::cerr << "usage: " << argv[0] << " [--areas | --hooks] <src folder>\n";
    return 2;
  }
  return quarn::layers::check(argv[1], std::cout, std::cerr);
}
