// Writes the KTX2 seeds into the folder given as the only argument, as the ktx2_fuzz target's
// starting corpus.
#include "ktx2_seeds.hpp"

int main(int argc, char** argv) { return seed_files::write_all(argc, argv, ktx2_seeds::seeds()); }
