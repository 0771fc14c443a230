/*
 * Times two ways of turning one material list into GPU records and keys, so that their rates per
 * material can be compared. Both benchmarks call varied_materials before the timed loop and so
 * read equal input. Each iteration overwrites vectors sized beforehand, which keeps their
 * allocation out of the figures, and passes the data pointers to DoNotOptimize so that the stores
 * are kept.
 */
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include <kelvra_color/srgba.hpp>

#include "kelvra_pbr/pbr_material/key.hpp"
#include "kelvra_pbr/pbr_material/standard_material.hpp"
#include "kelvra_pbr/pbr_material/uniform.hpp"

// The uniform block and the pipeline key of 10,000 varied standard materials, written as the
// 192 bytes the GPU reads, against a raw loop that does the same arithmetic (the colour
// conversions, the cosine and sine, the reflectance products) into records of the same size.
namespace standard_material_bench {

using namespace kelvra_pbr::pbr_material;

constexpr std::size_t MATERIALS = 10'000;

// Every field derives from the index alone, so repeated calls give equal lists. The moduli share
// no common factor, so the variations do not fall into step: material 21 is double-sided and
// masked, but has neither transmission nor an attenuation distance.
std::vector<StandardMaterial> varied_materials() {
  std::vector<StandardMaterial> out(MATERIALS);
  for (std::size_t i = 0; i < MATERIALS; ++i) {
    StandardMaterial& m = out[i];
    // Runs from 0 to 96/97 and never reaches 1, so metallic stays above 0 and the rotation below
    // 5.94 radians.
    const float t = static_cast<float>(i % 97) / 97.0F;
    m.base_color = kelvra_color::Srgba{t, 1.0F - t, 0.5F, 1.0F};
    m.specular_tint = kelvra_color::Srgba{0.9F, t, 0.2F, 1.0F};
    m.attenuation_color = kelvra_color::Srgba{t, t, t, 1.0F};
    m.anisotropy_rotation = t * 6.0F;
    m.perceptual_roughness = t;
    m.metallic = 1.0F - t;
    m.depth_bias = static_cast<float>(i % 5);
    m.double_sided = (i % 3) == 0;
    m.cull_mode = (i % 4) == 0 ? std::nullopt : std::optional<platform::gpu::Face>(platform::gpu::Face::Back);
    if ((i % 7) == 0) m.alpha_mode = kelvra_render::AlphaMode::mask(t);
    if ((i % 11) == 0) m.specular_transmission = 0.5F;
    if ((i % 13) == 0) m.attenuation_distance = 10.0F;
  }
  return out;
}

void BM_UniformAndKey(benchmark::State& state) {
  const auto materials = varied_materials();
  // varied_materials sets no texture, so one default-built image set serves the whole list.
  const PreparedImages images;
  std::vector<std::array<std::uint8_t, StandardMaterialUniform::SIZE>> bytes(MATERIALS);
  std::vector<StandardMaterialKey> keys(MATERIALS);
  for (auto _ : state) {
    for (std::size_t i = 0; i < MATERIALS; ++i) {
      bytes[i] = standard_material_uniform(materials[i], images).to_bytes();
      keys[i] = standard_material_key(materials[i]);
    }
    benchmark::DoNotOptimize(bytes.data());
    benchmark::DoNotOptimize(keys.data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * MATERIALS));
}
BENCHMARK(BM_UniformAndKey);

// Baseline: the same conversions and products straight into a 192-byte record.
void BM_UniformRawLoop(benchmark::State& state) {
  const auto materials = varied_materials();
  struct Raw {
    std::array<float, 48> words;
  };
  static_assert(sizeof(Raw) == 192);
  std::vector<Raw> out(MATERIALS);
  std::vector<std::uint64_t> keys(MATERIALS);
  for (auto _ : state) {
    for (std::size_t i = 0; i < MATERIALS; ++i) {
      const StandardMaterial& m = materials[i];
      // Zeroing first gives the words not assigned below a defined value, and the whole record is
      // copied out.
      Raw raw{};
      const auto base = m.base_color.to_linear();
      const auto tint = m.specular_tint.to_linear();
      const auto attenuation = m.attenuation_color.to_linear();
      raw.words[0] = base.red;
      raw.words[1] = base.green;
      raw.words[2] = base.blue;
      raw.words[3] = base.alpha;
      raw.words[8] = attenuation.red;
      raw.words[9] = attenuation.green;
      raw.words[10] = attenuation.blue;
      raw.words[24] = tint.red * m.reflectance;
      raw.words[25] = tint.green * m.reflectance;
      raw.words[26] = tint.blue * m.reflectance;
      raw.words[27] = m.perceptual_roughness;
      raw.words[28] = m.metallic;
      raw.words[38] = std::cos(m.anisotropy_rotation);
      raw.words[39] = std::sin(m.anisotropy_rotation);
      out[i] = raw;
      // The shift binds tighter than the OR, so a bias of 3 on a double-sided material gives 3 *
      // 2^32 + 1. Going through a signed integer keeps a negative bias defined, which a direct
      // cast from float to unsigned would not.
      keys[i] = static_cast<std::uint64_t>(static_cast<std::int64_t>(m.depth_bias)) << 32 | (m.double_sided ? 1U : 0U);
    }
    benchmark::DoNotOptimize(out.data());
    benchmark::DoNotOptimize(keys.data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * MATERIALS));
}
BENCHMARK(BM_UniformRawLoop);

}  // namespace standard_material_bench
