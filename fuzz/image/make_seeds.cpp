// Writes the image_fuzz target's starting corpus into the folder given as the only argument: the
// PNG, JPEG and KTX2 seeds, each behind the leading byte that picks how the target reads it. Every
// picture goes once through the image path and once through the bare decoder; every KTX2 file once
// with every compressed family supported and linear, once with none and sRGB.
#include "jpeg_seeds.hpp"
#include "png_seeds.hpp"

#include "../ktx2/ktx2_seeds.hpp"
#include "platform/base/program.hpp"

#include <cstdint>
#include <vector>

namespace {

// The leading byte: the low two bits pick PNG, JPEG, KTX2 or the bare decoder, the next three the
// supported compressed families, the next one sRGB.
constexpr std::uint8_t PNG = 0;
constexpr std::uint8_t JPEG = 1;
constexpr std::uint8_t KTX2 = 2;
constexpr std::uint8_t DECODER = 3;
constexpr std::uint8_t ALL_FAMILIES = 7U << 2U;
constexpr std::uint8_t SRGB = 1U << 5U;

void add(std::vector<seed_files::Seed>& out, const std::vector<seed_files::Seed>& seeds,
         std::initializer_list<std::uint8_t> selectors) {
  for (const seed_files::Seed& seed : seeds) {
    for (const std::uint8_t selector : selectors) {
      seed_files::Seed prefixed{std::to_string(selector) + "-" + seed.name, {selector}};
      prefixed.bytes.insert(prefixed.bytes.end(), seed.bytes.begin(), seed.bytes.end());
      out.push_back(std::move(prefixed));
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  return platform::base::run_program("image_seeds", [&] {
    std::vector<seed_files::Seed> seeds;
    add(seeds, png_seeds::seeds(), {PNG | SRGB, DECODER});
    add(seeds, jpeg_seeds::seeds(), {JPEG, DECODER});
    add(seeds, ktx2_seeds::seeds(), {KTX2 | ALL_FAMILIES, KTX2 | SRGB});
    return seed_files::write_all(argc, argv, seeds);
  });
}
