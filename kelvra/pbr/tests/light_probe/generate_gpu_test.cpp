// Environment-map generation on the software Vulkan driver against the CPU reference: the copy and
// the mip chain for several source sizes in every layout and reduction the device allows, the
// second downsampling pass over more than one block of level 6, the mirror level and a constant
// source through both filters, and reruns that give the same maps.

#include "generate_gpu_support.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace kelvra_pbr::light_probe {
namespace {

namespace gpu = platform::gpu;
namespace reference = generate_reference;
using generate_gpu::Generator;
using generate_gpu::Maps;
using generate_gpu::Variant;

// Random half-float RGBA texels in [0, 1) for six faces of `width`, alpha included.
std::vector<float> random_faces(std::uint32_t width, std::uint32_t seed) {
  std::mt19937 engine(seed);
  std::uniform_real_distribution<float> unit(0.0F, 1.0F);
  std::vector<float> out(std::size_t{width} * width * 6 * 4);
  for (float& c : out) c = reference::round_to_half(unit(engine));
  return out;
}

reference::Cube cube_of(std::uint32_t width, const std::vector<float>& faces) {
  reference::Cube cube(width, 1);
  cube.levels[0] = faces;
  return cube;
}

// Within two steps of a half float, plus `slack`: the GPU may round its stores either way, and a
// level of the second pass is built from a rounded level 6 before it is rounded itself.
bool near(float value, float expected, float slack = 0.0F) {
  return std::fabs(value - expected) <= std::fabs(expected) * (2.0F / 1024.0F) + 1e-6F + slack;
}

// The first texel of `got` that differs from `expected` beyond `near`, described; empty when none.
std::string first_difference(const std::vector<float>& got, const std::vector<float>& expected, std::uint32_t size,
                             float slack = 0.0F) {
  if (got.size() != expected.size()) {
    return "read " + std::to_string(got.size()) + " values, expected " + std::to_string(expected.size());
  }
  for (std::size_t i = 0; i < got.size(); ++i) {
    if (near(got[i], expected[i], slack)) continue;
    const std::size_t texel = i / 4;
    return "face " + std::to_string(texel / (std::size_t{size} * size)) + " texel (" +
           std::to_string(texel % size) + ", " + std::to_string(texel / size % size) + ") channel " +
           std::to_string(i % 4) + ": " + std::to_string(got[i]) + ", expected " + std::to_string(expected[i]);
  }
  return {};
}

class GenerationGpuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gpu_ = generate_gpu::generation_gpu();
    if (!gpu_) GTEST_SKIP() << "no software Vulkan driver";
  }

  // The layouts and reductions this device runs.
  [[nodiscard]] std::vector<Variant> variants() const {
    std::vector<Variant> out;
    for (const bool combine : {false, true}) {
      if (combine && !gpu_->read_write_storage) continue;
      for (const bool subgroups : {false, true}) {
        if (subgroups && !gpu_->subgroups) continue;
        out.push_back({combine, subgroups});
      }
    }
    return out;
  }

  // A generator of `variant` whose pipelines were all made; the test has been told otherwise.
  [[nodiscard]] std::optional<Generator> generator(Variant variant) const {
    std::string error;
    Generator made(*gpu_, variant, error);
    if (!made.ready() || !error.empty()) {
      ADD_FAILURE() << error;
      return std::nullopt;
    }
    return made;
  }

  void run(const Generator& generator, const std::function<void(const gpu::CommandEncoder&)>& record) const {
    std::string error;
    generator.run(record, error);
    EXPECT_TRUE(error.empty()) << error;
  }

  // Copy, downsampling and both filters of `faces` (six faces of `width`).
  Maps generate(const Generator& generator, std::uint32_t width, const std::vector<float>& faces) const {
    Maps maps = generator.maps(width, faces);
    const Generator::Groups groups = generator.groups(maps);
    run(generator, [&](const gpu::CommandEncoder& encoder) {
      generator.copy(encoder, maps, groups);
      generator.downsample(encoder, maps, groups);
      generator.radiance(encoder, maps, groups);
      generator.irradiance(encoder, groups);
    });
    return maps;
  }

  std::optional<generate_gpu::GenerationGpu> gpu_;
};

TEST_F(GenerationGpuTest, CopyAndMipChainMatchTheReference) {
  struct Case {
    std::uint32_t width;
    std::vector<float> faces;
    reference::Cube expected;
  };
  std::vector<Case> cases;
  for (const std::uint32_t width : {16U, 64U, 512U}) {
    Case c{width, random_faces(width, width), reference::Cube(width, reference::level_count(width))};
    const reference::Cube source = cube_of(width, c.faces);
    reference::copy_base_level(source, c.expected);
    reference::downsample(source, c.expected, true);
    cases.push_back(std::move(c));
  }
  for (const Variant variant : variants()) {
    SCOPED_TRACE(variant.name());
    const auto generator = this->generator(variant);
    if (!generator) continue;
    for (const Case& c : cases) {
      SCOPED_TRACE("source of " + std::to_string(c.width));
      Maps maps = generator->maps(c.width, c.faces);
      const Generator::Groups groups = generator->groups(maps);
      run(*generator, [&](const gpu::CommandEncoder& encoder) {
        generator->copy(encoder, maps, groups);
        generator->downsample(encoder, maps, groups);
      });
      for (std::uint32_t level = 0; level < maps.levels; ++level) {
        SCOPED_TRACE("level " + std::to_string(level));
        EXPECT_EQ(first_difference(generator->read(maps.intermediate, level), c.expected.levels[level],
                                   c.expected.level_size(level)),
                  "");
      }
    }
  }
}

// A source of 8192 texels has a level 6 of 128 x 128, two blocks each way: a texture of seven
// levels stands in for levels 6 to 12 of its chain, and the second pass runs over 2 x 2
// workgroups.
TEST_F(GenerationGpuTest, SecondPassTakesEachBlockOfLevel6) {
  constexpr std::uint32_t LEVEL_6 = 128;
  const std::vector<float> level_6 = random_faces(LEVEL_6, 6);
  // The chain below level 6: means of 2 x 2 from the half-float level 6, unrounded in between.
  reference::Cube expected(LEVEL_6, 7);
  expected.levels[0] = level_6;
  std::vector<float> above = level_6;
  for (std::uint32_t level = 1; level < 7; ++level) {
    const std::uint32_t size = expected.level_size(level), above_size = size * 2;
    std::vector<float> current(std::size_t{size} * size * 24);
    for (std::size_t i = 0; i < current.size(); ++i) {
      const std::size_t c = i % 4, texel = i / 4, x = texel % size, y = texel / size % size, face = texel / size / size;
      const auto at = [&](std::size_t dx, std::size_t dy) {
        return above[((face * above_size + 2 * y + dy) * above_size + 2 * x + dx) * 4 + c];
      };
      current[i] = (at(0, 0) + at(1, 0) + at(0, 1) + at(1, 1)) * 0.25F;
    }
    expected.levels[level] = current;
    above = std::move(current);
  }
  for (const Variant variant : variants()) {
    SCOPED_TRACE(variant.name());
    const auto generator = this->generator(variant);
    if (!generator) continue;
    Maps maps = generator->maps(LEVEL_6, level_6);
    gpu::TextureDescriptor descriptor;
    descriptor.label = "levels 6 to 12";
    descriptor.size = {LEVEL_6, LEVEL_6, 6};
    descriptor.mip_level_count = 7;
    descriptor.format = gpu::TextureFormat::Rgba16Float;
    descriptor.usage = gpu::TextureUsages::TEXTURE_BINDING | gpu::TextureUsages::STORAGE_BINDING |
                       gpu::TextureUsages::COPY_DST | gpu::TextureUsages::COPY_SRC;
    const gpu::Texture chain = gpu_->device.create_texture(descriptor);
    // Level 6 into the chain's first level.
    run(*generator, [&](const gpu::CommandEncoder& encoder) {
      gpu::TexelCopyTextureInfo from;
      from.texture = maps.source;
      gpu::TexelCopyTextureInfo to;
      to.texture = chain;
      encoder.copy_texture_to_texture(from, to, {LEVEL_6, LEVEL_6, 6});
    });
    struct Constants {
      std::uint32_t mips, pad;
      float inverse_input_size[2];
      std::uint32_t trailing, pad2;
    };
    const Constants constants{12, 0, {1.0F / 8192.0F, 1.0F / 8192.0F}, 0, 0};
    const gpu::Buffer buffer = generator->uniform(&constants, sizeof(constants));
    std::vector<gpu::BindGroupEntry> entries{{0, generator->sampler()}, {1, gpu::BufferBinding{buffer, 0, std::nullopt}}};
    gpu::TextureViewDescriptor level_0;
    level_0.dimension = gpu::TextureViewDimension::D2Array;
    level_0.mip_level_count = 1;
    if (variant.combine) {
      entries.push_back({2, maps.source.create_view(level_0)});
      for (std::uint32_t b = 3; b <= 7; ++b) entries.push_back({b, generator->placeholder()});
      for (std::uint32_t b = 8; b <= 14; ++b) entries.push_back({b, Generator::storage_view(chain, b - 8)});
    } else {
      entries.push_back({2, chain.create_view(level_0)});
      for (std::uint32_t b = 3; b <= 8; ++b) entries.push_back({b, Generator::storage_view(chain, b - 2)});
    }
    const gpu::BindGroup group = gpu_->device.create_bind_group({"second pass", generator->downsampling_layout(), entries});
    run(*generator, [&](const gpu::CommandEncoder& encoder) {
      auto pass = encoder.begin_compute_pass({"second pass", std::nullopt});
      pass.set_pipeline(generator->downsample_second_pipeline());
      pass.set_bind_group(0, group, {});
      pass.dispatch_workgroups(2, 2, 6);
      pass.end();
    });
    for (std::uint32_t level = 1; level < 7; ++level) {
      SCOPED_TRACE("level " + std::to_string(level + 6));
      EXPECT_EQ(first_difference(generator->read(chain, level), expected.levels[level], expected.level_size(level)),
                "");
    }
  }
}

TEST_F(GenerationGpuTest, RadianceBaseLevelMirrorsTheIntermediateTexture) {
  constexpr std::uint32_t WIDTH = 32;
  const std::vector<float> faces = random_faces(WIDTH, 3);
  for (const Variant variant : variants()) {
    SCOPED_TRACE(variant.name());
    const auto generator = this->generator(variant);
    if (!generator) continue;
    const Maps maps = generate(*generator, WIDTH, faces);
    const std::vector<float> copied = generator->read(maps.intermediate, 0);
    // The texel's direction maps back to its centre up to float rounding, where the bilinear filter
    // weighs in a neighbour by a hair.
    EXPECT_EQ(first_difference(generator->read(maps.specular, 0), copied, WIDTH, 1e-3F), "");
  }
}

// A source of checkered cells 4 texels wide, in which the level a sample reads, its weight and its
// direction all show, against the reference filtering the intermediate texture the GPU built.
TEST_F(GenerationGpuTest, FiltersMatchTheReference) {
  constexpr std::uint32_t WIDTH = 32;
  std::vector<float> faces(std::size_t{WIDTH} * WIDTH * 6 * 4);
  for (std::uint32_t face = 0; face < 6; ++face) {
    for (std::uint32_t y = 0; y < WIDTH; ++y) {
      for (std::uint32_t x = 0; x < WIDTH; ++x) {
        const std::size_t at = ((std::size_t{face} * WIDTH + y) * WIDTH + x) * 4;
        const std::uint32_t cell = x / 4 + y / 4 + face;
        faces[at] = static_cast<float>(cell % 2);
        faces[at + 1] = 0.25F * static_cast<float>(cell % 4);
        faces[at + 2] = 0.125F * static_cast<float>(face + 1);
        faces[at + 3] = 1.0F;
      }
    }
  }
  const Variant variant = variants().back();
  const auto generator = this->generator(variant);
  ASSERT_TRUE(generator.has_value());
  const Maps maps = generate(*generator, WIDTH, faces);
  reference::Cube intermediate(WIDTH, maps.levels);
  for (std::uint32_t level = 0; level < maps.levels; ++level) {
    intermediate.levels[level] = generator->read(maps.intermediate, level);
    ASSERT_EQ(intermediate.levels[level].size(), std::size_t{intermediate.level_size(level)} *
                                                      intermediate.level_size(level) * 24);
  }
  reference::Cube specular(WIDTH, maps.levels);
  reference::Cube diffuse(32, 1);
  for (std::uint32_t level = 0; level < maps.levels; ++level) {
    SCOPED_TRACE("radiance level " + std::to_string(level));
    const auto filter = reference::level_filter(level, maps.levels);
    reference::radiance_level(intermediate, WIDTH, level, filter.roughness, filter.sample_count, specular);
    EXPECT_EQ(first_difference(generator->read(maps.specular, level), specular.levels[level],
                               specular.level_size(level), 2e-3F),
              "");
  }
  reference::irradiance(intermediate, 1024, diffuse);
  EXPECT_EQ(first_difference(generator->read(maps.diffuse, 0), diffuse.levels[0], 32, 2e-3F), "");
}

TEST_F(GenerationGpuTest, ConstantSourceGivesItsColourInEveryMap) {
  constexpr std::uint32_t WIDTH = 64;
  const std::array<float, 4> colour{0.25F, 0.5F, 0.75F, 0.3F};
  std::vector<float> faces(std::size_t{WIDTH} * WIDTH * 6 * 4);
  for (std::size_t i = 0; i < faces.size(); ++i) faces[i] = colour[i % 4];
  const auto check = [&](const std::vector<float>& texels, const std::string& name) {
    ASSERT_FALSE(texels.empty()) << name;
    for (std::size_t i = 0; i < texels.size(); ++i) {
      const float expected = i % 4 == 3 ? 1.0F : colour[i % 4];
      if (std::fabs(texels[i] - expected) > 1e-3F) {
        ADD_FAILURE() << name << " value " << i << ": " << texels[i] << ", expected " << expected;
        return;
      }
    }
  };
  for (const Variant variant : variants()) {
    SCOPED_TRACE(variant.name());
    const auto generator = this->generator(variant);
    if (!generator) continue;
    const Maps maps = generate(*generator, WIDTH, faces);
    for (std::uint32_t level = 0; level < maps.levels; ++level) {
      check(generator->read(maps.specular, level), "radiance level " + std::to_string(level));
    }
    check(generator->read(maps.diffuse, 0), "irradiance");
  }
}

TEST_F(GenerationGpuTest, RerunsGiveIdenticalMaps) {
  constexpr std::uint32_t WIDTH = 64;
  const std::vector<float> faces = random_faces(WIDTH, 11);
  const Variant variant = variants().back();
  const auto generator = this->generator(variant);
  ASSERT_TRUE(generator.has_value());
  const Maps first = generate(*generator, WIDTH, faces);
  const Maps second = generate(*generator, WIDTH, faces);
  for (std::uint32_t level = 0; level < first.levels; ++level) {
    SCOPED_TRACE("radiance level " + std::to_string(level));
    const std::vector<float> a = generator->read(first.specular, level);
    ASSERT_FALSE(a.empty());
    EXPECT_EQ(a, generator->read(second.specular, level));
  }
  const std::vector<float> a = generator->read(first.diffuse, 0);
  ASSERT_FALSE(a.empty());
  EXPECT_EQ(a, generator->read(second.diffuse, 0));
}

}  // namespace
}  // namespace kelvra_pbr::light_probe
