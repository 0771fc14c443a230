#pragma once

// What the seed generators share: a named seed, and the main that writes a list of them into the
// corpus folder given as the only argument.

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace seed_files {

struct Seed {
  std::string name;
  std::vector<std::uint8_t> bytes;
};

// Writes every seed as `<folder>/<name>`; 2 on a wrong command line, 1 when a file cannot be written.
inline int write_all(int argc, char** argv, const std::vector<Seed>& seeds) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
    return 2;
  }
  for (const Seed& seed : seeds) {
    std::ofstream out(std::string(argv[1]) + "/" + seed.name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(seed.bytes.data()), static_cast<std::streamsize>(seed.bytes.size()));
    if (!out) {
      std::fprintf(stderr, "cannot write %s\n", seed.name.c_str());
      return 1;
    }
  }
  return 0;
}

}  // namespace seed_files
