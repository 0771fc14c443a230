// ostrel-world-gen [--small] FOLDER: writes the world's data files below the asset root FOLDER,
// the full set or, with --small, the small one. Files already holding their bytes stay untouched.
// ostrel-world-gen --digests: prints the digests of both sets, the text of digests.txt.

#include <cstdio>
#include <string>
#include <string_view>

#include "platform/base/program.hpp"
#include "world_gen/outputs.hpp"

namespace {

// A failure to generate or write ends the program through `run_program`: "ostrel-world-gen: " and
// its reason, status 1.
int generate(int argc, char** argv) {
  world_gen::WorldSet set = world_gen::WorldSet::Full;
  const char* folder = nullptr;
  bool usage_error = false;
  if (argc == 2 && std::string_view(argv[1]) == "--digests") {
    const std::string lines = world_gen::digest_lines(world_gen::generate_files(world_gen::WorldSet::Full),
                                                      world_gen::generate_files(world_gen::WorldSet::Small));
    std::fwrite(lines.data(), 1, lines.size(), stdout);
    return 0;
  }
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "--small" && folder == nullptr && set == world_gen::WorldSet::Full) {
      set = world_gen::WorldSet::Small;
    } else if (!argument.empty() && argument[0] != '-' && folder == nullptr) {
      folder = argv[i];
    } else {
      usage_error = true;
    }
  }
  if (usage_error || folder == nullptr) {
    std::fprintf(stderr, "usage: ostrel-world-gen [--small] FOLDER | --digests\n");
    return 2;
  }
  const auto files = world_gen::generate_files(set);
  const auto summary = world_gen::write_files(folder, files);
  std::printf("ostrel-world-gen: %zu written, %zu unchanged\n", summary.written, summary.unchanged);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  return platform::base::run_program("ostrel-world-gen", [&] { return generate(argc, argv); });
}
