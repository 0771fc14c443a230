// lut-gen FOLDER [HEADER]: writes blender_filmic_lut.ktx2, agx_lut.ktx2 and tony_mc_mapface_lut.ktx2
// into FOLDER and, when HEADER is given, the C++ header that embeds them.

#include <cstdio>

#include "lut_gen/tables.hpp"
#include "platform/base/program.hpp"

int main(int argc, char** argv) {
  // A failure to write ends the program through `run_program`: "lut-gen: " and its reason, status 1.
  return platform::base::run_program("lut-gen", [&] {
    if (argc < 2 || argc > 3) {
      std::fprintf(stderr, "usage: lut-gen FOLDER [HEADER]\n");
      return 2;
    }
    lut_gen::write_tables(argv[1], argc == 3 ? argv[2] : "");
    return 0;
  });
}
