// Writes the KTX2 seeds into the folder given as the only argument, as the ktx2_fuzz target's
// starting corpus.
#include "ktx2_seeds.hpp"
#include "platform/base/program.hpp"

int main(int argc, char** argv) {
  return platform::base::run_program("ktx2_seeds",
                                     [&] { return seed_files::write_all(argc, argv, ktx2_seeds::seeds()); });
}
