// lut-gen FOLDER [HEADER]: writes blender_filmic_lut.ktx2, agx_lut.ktx2 and tony_mc_mapface_lut.ktx2
// into FOLDER and, when HEADER is given, the C++ header that embeds them.

#include <cstdio>
#include <exception>

#include "lut_gen/tables.hpp"

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: lut-gen FOLDER [HEADER]\n");
    return 2;
  }
  try {
    lut_gen::write_tables(argv[1], argc == 3 ? argv[2] : "");
  } catch (const std::exception& error) {
    std::fprintf(stderr, "lut-gen: %s\n", error.what());
    return 1;
  }
  return 0;
}
