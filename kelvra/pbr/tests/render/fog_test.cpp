/*
 * Tests distance fog at each stage from camera setting to shaded colour. A DistanceFog component
 * becomes a 64-byte GpuFog record, prepare_fog places the records of the views in a uniform buffer
 * and leaves each view its offset, and the shader library turns a record, a fragment colour and a
 * distance into a fogged colour. The record tests read the buffer back from a null device; the
 * shader test runs a table of cases on a software Vulkan device and holds the results against the
 * same formulas written in C++. The last test checks that the plugin adds the extraction, the
 * resource and the systems which tie these stages together.
 */
#include "kelvra_pbr/render/fog.hpp"
#include "kelvra_pbr/renderer_plugins.hpp"

#include "kelvra_pbr/render/mesh_view_types.hpp"
#include "kelvra_pbr/render/shader_sources.hpp"

#include "decal/decal_app_support.hpp"
#include "render/compose_support.hpp"
#include "render/gpu_compute_support.hpp"
#include "render/render_device_support.hpp"
#include "schedule_support.hpp"

#include <kelvra_camera/camera/camera.hpp>
#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_render/extract_component.hpp>
#include <kelvra_render/render_app.hpp>
#include <kelvra_render/sync_world.hpp>
#include <platform/buffer_layout/shader_type.hpp>
#include <platform/gpu/null.hpp>
#include <platform/testing/gpu.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

namespace kelvra_pbr::render::fog {
namespace {

namespace gpu = platform::gpu;
using kelvra_ecs::Entity;

// The 16 words of one record as the shader reads them (floats, the last one the mode).
struct FogWords {
  // In order: base colour (0-3), directional light colour (4-7), `be` (8-10), the light exponent
  // (11) and `bi` (12-14). The mode takes the last 4 bytes, so 15 * 4 + 4 = 64.
  std::array<float, 15> floats{};
  std::uint32_t mode = 0;
};

// Copies the 64 bytes at `offset` out with memcpy, as a byte vector gives no typed access to
// floats. A buffer that ends too early is reported with ADD_FAILURE, because ASSERT macros cannot
// be used in a function that returns a value; the caller then gets an all-zero record, which looks
// like that of a view without fog.
FogWords fog_words(const std::vector<std::uint8_t>& bytes, std::size_t offset) {
  FogWords out;
  if (bytes.size() < offset + 64) {
    ADD_FAILURE() << "the buffer ends before " << offset + 64;
    return out;
  }
  std::memcpy(out.floats.data(), bytes.data() + offset, 60);
  std::memcpy(&out.mode, bytes.data() + offset + 60, 4);
  return out;
}

// Views in a render world on a null device of a 256-byte uniform offset alignment, and
// `prepare_fog` run against them.
class FogRecords : public ::testing::Test {
 protected:
  // Sets up everything `prepare_fog` needs before its first run: the device and queue as
  // resources, then FogMeta, then the system's own initialization against that world. The extra
  // buffer usage has to be added before a frame creates the buffer, so it is set on the local
  // FogMeta before that is moved into the world.
  FogRecords() {
    gpu::Limits limits;
    limits.min_uniform_buffer_offset_alignment = 256;
    gpu_.emplace(device_support::null_render_device(gpu::null::Preset::Full, {}, limits));
    world.insert_resource(gpu_->device);
    world.insert_resource(gpu_->queue);
    FogMeta meta;
    // So that the test can read the records back.
    meta.gpu_fogs.add_usages(gpu::BufferUsages::COPY_SRC);
    world.insert_resource(std::move(meta));
    (void)prepare.initialize(world);
  }

  // Spawns an extracted view, with fog only if one is given. A view spawned with nullopt is still
  // a view and still takes a record, with mode 0.
  Entity view(std::optional<DistanceFog> fog) {
    auto spawned = world.spawn(kelvra_render::view::ExtractedView{});
    if (fog) spawned.insert(*fog);
    return spawned.id();
  }
  // Gives nullopt while the view has no offset component, that is, until a frame has reached it.
  std::optional<std::uint32_t> offset(Entity entity) {
    const auto* found = world.entity(entity).get<ViewFogUniformOffset>();
    if (found == nullptr) return std::nullopt;
    return found->offset;
  }
  const std::optional<kelvra_render::render_resource::Buffer>& gpu_buffer() {
    return world.resource<FogMeta>().gpu_fogs.buffer();
  }
  // Reads back the whole buffer, including the gaps between records. A frame with at least one
  // view must have run first, since there is no buffer before that.
  std::vector<std::uint8_t> contents() {
    return platform::testing::read_buffer(gpu_->device.gpu_device(), gpu_->queue.value(), gpu_buffer()->value());
  }
  // A failed ASSERT returns from this function only; the calling test records the failure and goes
  // on.
  void frame() { ASSERT_TRUE(prepare.run(world)); }

  // Optional because the device is built in the constructor body, once the limits are filled in.
  // It is declared before `world`, so it is destroyed after the world and the resources held
  // there.
  std::optional<device_support::TestRenderDevice> gpu_;
  kelvra_ecs::World world;
  // Kept across frames, so it is initialized once and then run repeatedly on the same world. The
  // type is spelled out with decltype because a non-static member cannot be declared `auto`.
  decltype(kelvra_ecs::into_system<&prepare_fog>()) prepare = kelvra_ecs::into_system<&prepare_fog>();
};

TEST(FogRecord, LaysOutSixtyFourBytesAndZerosWithoutFog) {
  namespace bl = platform::buffer_layout;
  EXPECT_EQ((bl::min_size<bl::AddressSpace::Uniform, GpuFog>()), 64U);
  // Filled with a non-zero byte first, so that any byte the write leaves untouched, padding
  // included, shows up in the comparison with zeros.
  std::vector<std::uint8_t> bytes(64, 0xAB);
  bl::write<bl::AddressSpace::Uniform>(GpuFog{}, bytes.data());
  EXPECT_EQ(bytes, std::vector<std::uint8_t>(64, 0));
}

// Each falloff's `be`, `bi` and mode; the colours are converted to linear RGBA.
TEST(FogRecord, EachFalloffFillsItsFields) {
  const vecmath::Vec3 extinction{0.1F, 0.2F, 0.3F};
  const vecmath::Vec3 inscattering{0.4F, 0.5F, 0.6F};
  struct Case {
    FogFalloff falloff;
    vecmath::Vec3 be;
    vecmath::Vec3 bi;
    std::uint32_t mode;
  };
  // The linear falloff puts start and end in `be.x` and `be.y`, the two exponential ones put their
  // density in `be.x`, and only the atmospheric one uses `bi`. The modes 1 to 4 must agree with
  // the constants the shader compares against; 0 is left for no fog.
  const Case cases[] = {
      {FogFalloff::Linear{0.0F, 100.0F}, {0.0F, 100.0F, 0.0F}, vecmath::Vec3::ZERO, 1},
      {FogFalloff::Exponential{0.05F}, {0.05F, 0.0F, 0.0F}, vecmath::Vec3::ZERO, 2},
      {FogFalloff::ExponentialSquared{0.1F}, {0.1F, 0.0F, 0.0F}, vecmath::Vec3::ZERO, 3},
      {FogFalloff::Atmospheric{extinction, inscattering}, extinction, inscattering, 4},
  };
  for (const Case& c : cases) {
    DistanceFog fog;
    fog.falloff = c.falloff;
    const GpuFog record = kelvra_pbr::fog::gpu_fog(fog);
    EXPECT_EQ(record.be, c.be) << c.mode;
    EXPECT_EQ(record.bi, c.bi) << c.mode;
    EXPECT_EQ(record.mode, c.mode);
  }
  const GpuFog standard = kelvra_pbr::fog::gpu_fog(DistanceFog{});
  EXPECT_EQ(standard.base_color, vecmath::Vec4(1.0F, 1.0F, 1.0F, 1.0F));
  EXPECT_EQ(standard.directional_light_color, vecmath::Vec4::ZERO);
  EXPECT_EQ(standard.directional_light_exponent, 8.0F);

  // sRGB mid grey is stored linear; nothing is clamped.
  DistanceFog odd;
  odd.color = kelvra_color::Srgba{0.5F, 0.5F, 0.5F, 2.0F};
  odd.directional_light_exponent = -3.0F;
  const GpuFog converted = kelvra_pbr::fog::gpu_fog(odd);
  // ((0.5 + 0.055) / 1.055)^2.4 is about 0.21404. The alpha of 2 is not put through that curve and
  // is not cut to 1, and the negative exponent passes through as well.
  EXPECT_NEAR(converted.base_color.x, 0.2140411F, 1e-6F);
  EXPECT_EQ(converted.base_color.w, 2.0F);
  EXPECT_EQ(converted.directional_light_exponent, -3.0F);
}

TEST_F(FogRecords, EveryViewGetsItsRecordAtItsAlignedOffset) {
  DistanceFog atmospheric;
  atmospheric.falloff = FogFalloff::Atmospheric{{0.1F, 0.2F, 0.3F}, {0.4F, 0.5F, 0.6F}};
  const Entity standard = view(DistanceFog{});
  const Entity plain = view(std::nullopt);
  const Entity tinted = view(atmospheric);
  frame();
  ASSERT_TRUE(gpu_buffer().has_value());
  // Three records of 64 bytes, each starting on a 256-byte boundary: 3 * 256 = 768. The last
  // record takes a full stride too.
  EXPECT_EQ(gpu_buffer()->value().size(), 768U);
  // Query order: the views with fog share an archetype, the plain one has its own.
  std::vector<std::uint32_t> offsets{*offset(standard), *offset(plain), *offset(tinted)};
  std::vector<std::uint32_t> sorted = offsets;
  std::sort(sorted.begin(), sorted.end());
  // Sorting leaves out which view came first but still shows that no two views share an offset.
  // The contents below are then read at each view's own offset, so they hold for any order.
  EXPECT_EQ(sorted, (std::vector<std::uint32_t>{0, 256, 512}));

  const std::vector<std::uint8_t> bytes = contents();
  const FogWords first = fog_words(bytes, *offset(standard));
  EXPECT_EQ(first.floats, (std::array<float, 15>{1, 1, 1, 1, 0, 0, 0, 0, 0, 100, 0, 8, 0, 0, 0}));
  EXPECT_EQ(first.mode, 1U);
  const FogWords none = fog_words(bytes, *offset(plain));
  EXPECT_EQ(none.floats, (std::array<float, 15>{}));
  EXPECT_EQ(none.mode, 0U);
  const FogWords third = fog_words(bytes, *offset(tinted));
  EXPECT_EQ(third.floats,
            (std::array<float, 15>{1, 1, 1, 1, 0, 0, 0, 0, 0.1F, 0.2F, 0.3F, 8, 0.4F, 0.5F, 0.6F}));
  EXPECT_EQ(third.mode, 4U);
}

TEST_F(FogRecords, TheBufferComesWithTheFirstViewAndNeverShrinks) {
  frame();
  // With no views there is nothing to write, and no buffer is made.
  EXPECT_FALSE(gpu_buffer().has_value());

  const Entity kept = view(DistanceFog{});
  const Entity second = view(std::nullopt);
  const Entity third = view(std::nullopt);
  frame();
  ASSERT_TRUE(gpu_buffer().has_value());
  EXPECT_EQ(gpu_buffer()->value().size(), 768U);

  world.despawn(second);
  world.despawn(third);
  frame();
  // One view is left and needs 256 bytes, but the buffer keeps the size it had for three.
  EXPECT_EQ(gpu_buffer()->value().size(), 768U);
  // Offsets are handed out afresh each frame, so the only remaining view is at 0.
  EXPECT_EQ(offset(kept), std::optional<std::uint32_t>(0));

  // The sync replaces the twin of a camera whose fog was removed, so the view has none: mode 0.
  world.entity_mut(kept).remove<DistanceFog>();
  frame();
  // The record at offset 0 had mode 1 in the previous frame; reading 0 shows that it was
  // overwritten and not left stale.
  EXPECT_EQ(fog_words(contents(), 0).mode, 0U);
}

// ---- Shader -------------------------------------------------------------------------------------

// The fog library on the software driver: each case's record, colour, distance and scattered light
// go in; the fog function of the record's mode (the colour unchanged for any other mode) and the
// scattering-adjusted fog colour come out.
constexpr const char* FOG_SHADER = R"(
#import kelvra_pbr::mesh_view_types::{Fog, FOG_MODE_LINEAR, FOG_MODE_EXPONENTIAL, FOG_MODE_EXPONENTIAL_SQUARED, FOG_MODE_ATMOSPHERIC}
#import kelvra_pbr::fog

struct FogCase {
    params: Fog,
    // rgb and alpha of the fragment.
    color: vec4<f32>,
    // xyz the scattered light, w the distance.
    scattering_distance: vec4<f32>,
}

@group(3) @binding(0) var<storage, read_write> out: array<vec4<f32>>;
@group(3) @binding(1) var<storage> cases: array<FogCase>;

@compute @workgroup_size(1)
fn main() {
    for (var i = 0u; i < arrayLength(&cases); i++) {
        let c = cases[i];
        let s = c.scattering_distance.xyz;
        let d = c.scattering_distance.w;
        var result = c.color;
        if c.params.mode == FOG_MODE_LINEAR {
            result = fog::linear_fog(c.params, c.color, d, s);
        } else if c.params.mode == FOG_MODE_EXPONENTIAL {
            result = fog::exponential_fog(c.params, c.color, d, s);
        } else if c.params.mode == FOG_MODE_EXPONENTIAL_SQUARED {
            result = fog::exponential_squared_fog(c.params, c.color, d, s);
        } else if c.params.mode == FOG_MODE_ATMOSPHERIC {
            result = fog::atmospheric_fog(c.params, c.color, d, s);
        }
        out[2u * i] = result;
        out[2u * i + 1u] = fog::scattering_adjusted_fog_color(c.params, s);
    }
}
)";

// One case as the shader's storage buffer holds it: the record's 64 bytes, then two vec4s.
struct FogCaseBytes {
  // Written member by member through the storage layout in fog_case_bytes, not copied as a whole,
  // so this struct's own padding does not matter.
  GpuFog fog;
  std::array<float, 4> color;
  std::array<float, 4> scattering_distance;
};

std::vector<std::uint8_t> fog_case_bytes(const std::vector<FogCaseBytes>& cases) {
  namespace bl = platform::buffer_layout;
  // 96 bytes a case: the record at 0, the colour at 64 and the scattered light with the distance
  // at 80. This must stay in step with FogCase in the shader, whose array stride is also 96.
  std::vector<std::uint8_t> out(cases.size() * 96, 0);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    bl::write<bl::AddressSpace::Storage>(cases[i].fog, out.data() + i * 96);
    std::memcpy(out.data() + i * 96 + 64, cases[i].color.data(), 16);
    std::memcpy(out.data() + i * 96 + 80, cases[i].scattering_distance.data(), 16);
  }
  return out;
}

using FogColor = std::array<float, 4>;

// The fog formulas in 32-bit floats, as the shader evaluates them.
FogColor cpu_fog_color(const GpuFog& fog, const std::array<float, 3>& s) {
  const vecmath::Vec4& base = fog.base_color;
  const vecmath::Vec4& light = fog.directional_light_color;
  // The light's alpha is both switch and strength. With scattered light 2, light red 0.5 and base
  // red 0.1, alpha 1 gives 0.1 + 2 * 0.5 * 1 = 1.1. Alpha -1 would give -0.9 without this test;
  // with it the base colour stays 0.1. The result may exceed 1, and the fog's own alpha is never
  // changed.
  if (light.w > 0.0F) {
    return {base.x + s[0] * light.x * light.w, base.y + s[1] * light.y * light.w,
            base.z + s[2] * light.z * light.w, base.w};
  }
  return {base.x, base.y, base.z, base.w};
}

FogColor cpu_fogged(const GpuFog& fog, const FogColor& c, float d, const std::array<float, 3>& s) {
  const FogColor f = cpu_fog_color(fog, s);
  // Mixes the fragment towards the fog colour by the amount times the fog's alpha, and keeps the
  // fragment's alpha. For red under fog (0.5, 0.6, 0.7) of alpha 0.5 at amount 1, `a` is 0.5, so
  // red becomes 0.5 + 0.25 = 0.75 and green 0.3.
  const auto mixed = [&](float amount) {
    const float a = f[3] * amount;
    return FogColor{c[0] * (1.0F - a) + f[0] * a, c[1] * (1.0F - a) + f[1] * a, c[2] * (1.0F - a) + f[2] * a,
                    c[3]};
  };
  switch (fog.mode) {
    case kelvra_pbr::fog::FOG_MODE_LINEAR: {
      const float start = fog.be.x;
      const float end = fog.be.y;
      // With start equal to end the fog is a step. The division below would give 0 / 0, a NaN that
      // clamp does not remove, at exactly d == end, so this case is decided by comparison and the
      // end itself counts as fully fogged.
      if (end == start) return mixed(d >= end ? 1.0F : 0.0F);
      // From 0 to 100, a distance of 50 gives 1 - 0.5 = 0.5, while 150 gives a quotient of -0.5,
      // clamped to 0, and so full fog.
      return mixed(1.0F - std::clamp((end - d) / (end - start), 0.0F, 1.0F));
    }
    case kelvra_pbr::fog::FOG_MODE_EXPONENTIAL:
      return mixed(1.0F - 1.0F / std::exp(d * fog.be.x));
    case kelvra_pbr::fog::FOG_MODE_EXPONENTIAL_SQUARED: {
      // The product is squared, not the distance alone: 5 * 0.1 = 0.5, squared 0.25, for an amount
      // of 1 - exp(-0.25), about 0.221.
      const float t = d * fog.be.x;
      return mixed(1.0F - 1.0F / std::exp(t * t));
    }
    case kelvra_pbr::fog::FOG_MODE_ATMOSPHERIC: {
      const float be[] = {fog.be.x, fog.be.y, fog.be.z};
      const float bi[] = {fog.bi.x, fog.bi.y, fog.bi.z};
      FogColor out{0.0F, 0.0F, 0.0F, c[3]};
      for (int i = 0; i < 3; ++i) {
        // Each channel has its own two rates: extinction dims the fragment and inscattering adds
        // fog colour. The two weights need not add up to 1, so `mixed` cannot be used. In the
        // atmospheric case red at distance 3 keeps exp(-0.3), about 0.741, and gains 0.5 * (1 -
        // exp(-1.2)), about 0.349, for 1.090 in all.
        const float extinction = 1.0F - 1.0F / std::exp(d * be[i]);
        const float inscattering = 1.0F - 1.0F / std::exp(d * bi[i]);
        out[i] = c[i] * (1.0F - extinction * f[3]) + f[i] * inscattering * f[3];
      }
      return out;
    }
    default:
      // Mode 0, or any unknown one, leaves the fragment as it is, like the shader's `result` when
      // none of its branches is taken.
      return c;
  }
}

// Goes through gpu_fog, so the shader cases use records made the way the renderer makes them. The
// colours are given as linear RGBA, which keeps the numbers in the table free of the sRGB
// conversion.
GpuFog fog_record(FogFalloff falloff, vecmath::Vec4 base = {0.5F, 0.6F, 0.7F, 1.0F},
                  vecmath::Vec4 light = vecmath::Vec4::ZERO) {
  DistanceFog fog;
  fog.falloff = falloff;
  fog.color = kelvra_color::LinearRgba{base.x, base.y, base.z, base.w};
  fog.directional_light_color = kelvra_color::LinearRgba{light.x, light.y, light.z, light.w};
  return kelvra_pbr::fog::gpu_fog(fog);
}

TEST(FogShader, EveryModeMatchesTheCpuOnTheSoftwareDriver) {
  const auto gpu = gpu_compute::software_gpu();
  if (!gpu) GTEST_SKIP() << "no Vulkan device";
  // Added to the composer in this order, the record type ahead of the fog functions that take it.
  const std::vector<shader_testing::Library> libraries{
      {mesh_view_types::mesh_view_types_shader_source(), "mesh_view_types.wgsl"},
      {fog_shader_source(), "fog.wgsl"}};
  shadeloom::compose::ShaderDefs defs;
  defs.insert_or_assign("AVAILABLE_STORAGE_BUFFER_BINDINGS", shadeloom::compose::ShaderDefValue::UInt(8));
  const auto module =
      shader_testing::compose_checked(libraries, FOG_SHADER, defs, "fog", shader_testing::library_defs());
  ASSERT_TRUE(module.has_value());

  // The alpha of 0.25 differs from the fog alphas in the table, so a shader that wrote the fog's
  // alpha into the fragment would be noticed.
  const FogColor red{1.0F, 0.0F, 0.0F, 0.25F};
  const std::array<float, 3> glow{2.0F, 2.0F, 2.0F};
  const GpuFog linear = fog_record(FogFalloff::Linear{0.0F, 100.0F});
  const GpuFog step = fog_record(FogFalloff::Linear{50.0F, 50.0F});
  struct Case {
    const char* what;
    GpuFog fog;
    float distance;
    std::array<float, 3> scattering;
    // The fog amount the formula gives, where the case pins one (the fog alpha is 1).
    std::optional<float> amount;
  };
  // The checks after the loop address cases by position, so a new case belongs at the end, or
  // those indices must move with it. In the glow cases distance 5 is past the end at 1, so the
  // amount is 1 and the fragment's colour becomes the fog colour itself.
  const Case cases[] = {
      {"linear at 0", linear, 0.0F, {}, 0.0F},
      {"linear at 50", linear, 50.0F, {}, 0.5F},
      {"linear at 150", linear, 150.0F, {}, 1.0F},
      {"step below end", step, 49.9F, {}, 0.0F},
      {"step at end", step, 50.0F, {}, 1.0F},
      {"step past end", step, 50.1F, {}, 1.0F},
      {"exponential", fog_record(FogFalloff::Exponential{0.1F}), 10.0F, {}, 1.0F - 1.0F / std::exp(1.0F)},
      {"exponential squared",
       fog_record(FogFalloff::ExponentialSquared{0.1F}),
       5.0F,
       {},
       1.0F - std::exp(-0.25F)},
      {"atmospheric",
       fog_record(FogFalloff::Atmospheric{{0.1F, 0.2F, 0.3F}, {0.4F, 0.5F, 0.6F}}),
       3.0F,
       {},
       {}},
      {"half-transparent fog",
       fog_record(FogFalloff::Linear{0.0F, 100.0F}, {0.5F, 0.6F, 0.7F, 0.5F}),
       150.0F,
       {},
       {}},
      {"glow with light alpha 0",
       fog_record(FogFalloff::Linear{0.0F, 1.0F}, {0.1F, 0.1F, 0.1F, 1.0F}, {0.5F, 0.25F, 1.0F, 0.0F}),
       5.0F,
       glow,
       {}},
      {"glow with light alpha -1",
       fog_record(FogFalloff::Linear{0.0F, 1.0F}, {0.1F, 0.1F, 0.1F, 1.0F}, {0.5F, 0.25F, 1.0F, -1.0F}),
       5.0F,
       glow,
       {}},
      {"glow with light alpha 1",
       fog_record(FogFalloff::Linear{0.0F, 1.0F}, {0.1F, 0.1F, 0.1F, 1.0F}, {0.5F, 0.25F, 1.0F, 1.0F}),
       5.0F,
       glow,
       {}},
      {"no fog", GpuFog{}, 20.0F, glow, {}},
  };
  std::vector<FogCaseBytes> inputs;
  for (const Case& c : cases) {
    // The distance travels in the fourth component, where the shader reads it as
    // `scattering_distance.w`.
    inputs.push_back({c.fog, red, {c.scattering[0], c.scattering[1], c.scattering[2], c.distance}});
  }
  const gpu::Buffer in = gpu->buffer(fog_case_bytes(inputs), gpu::BufferUsages::STORAGE);
  gpu_compute::Entries entries;
  // Group 3, binding 1 is the shader's `cases`. The output is sized in the run call: two vec4s, 32
  // bytes, for each case.
  entries[3].push_back({1, gpu::BufferBinding{in, 0, std::nullopt}});
  const auto out =
      gpu_compute::as<FogColor>(gpu->run(*module, std::move(entries), std::size(cases) * 32, "fog"));
  // Stops the test on a short result, as the loop below indexes two entries for each case: the
  // fogged colour at 2 * i and the fog colour at 2 * i + 1.
  ASSERT_EQ(out.size(), 2 * std::size(cases));

  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.what);
    const FogColor expected = cpu_fogged(c.fog, red, c.distance, c.scattering);
    const FogColor fog_color = cpu_fog_color(c.fog, c.scattering);
    for (int k = 0; k < 4; ++k) {
      // The tolerance leaves room for the driver's exp to differ from std::exp in the last bits.
      EXPECT_NEAR(out[2 * i][k], expected[k], 1e-5F) << "channel " << k;
      EXPECT_NEAR(out[2 * i + 1][k], fog_color[k], 1e-5F) << "fog colour channel " << k;
    }
    // A second check that does not rely on cpu_fogged, so a mistake shared by the shader and its
    // C++ copy would still show. It holds only for a fog red of 0.5 and a fog alpha of 1.
    if (c.amount) {
      // Red towards the fog colour's red by the amount: r = 1 - amount * (1 - 0.5).
      EXPECT_NEAR(out[2 * i][0], 1.0F - *c.amount * 0.5F, 1e-5F);
    }
  }
  // The fragment's own alpha stays; the glow shows only with the light colour's alpha above 0.
  EXPECT_EQ(out[0][3], 0.25F);
  // Case 6 is the exponential one: 10 * 0.1 = 1, and 1 - 1/e is about 0.632120. Case 7 is the
  // squared one.
  EXPECT_NEAR(out[2 * 6][0], 1.0F - 0.632120F * 0.5F, 1e-5F);
  EXPECT_NEAR(out[2 * 7][0], 1.0F - 0.221199F * 0.5F, 1e-5F);
  EXPECT_EQ(out[2 * 10 + 1], (FogColor{0.1F, 0.1F, 0.1F, 1.0F}));
  EXPECT_EQ(out[2 * 11 + 1], (FogColor{0.1F, 0.1F, 0.1F, 1.0F}));
  EXPECT_NEAR(out[2 * 12 + 1][0], 1.1F, 1e-5F);
  EXPECT_NEAR(out[2 * 12 + 1][1], 0.6F, 1e-5F);
  EXPECT_NEAR(out[2 * 12 + 1][2], 2.1F, 1e-5F);
  // Compared exactly: without a mode no arithmetic touches the colour, even though this case
  // carries scattered light.
  EXPECT_EQ(out[2 * 13], red);
}

// ---- Plugin -------------------------------------------------------------------------------------

TEST(FogPlugin, MirrorsCameraFogAndWiresTheRecords) {
  EXPECT_EQ(FogPlugin{}.name(), "kelvra_pbr::render::fog::FogPlugin");
  {
    // In a block of its own, so this app is gone before the second one is built.
    kelvra_app::App app = decal::decal_test_support::decal_test_app(false);
    app.add_plugins(FogPlugin{});
    EXPECT_TRUE(app.is_plugin_added(
        "kelvra_render::extract_component::ExtractComponentPlugin<kelvra_pbr::fog::DistanceFog>"));
    EXPECT_TRUE(app.is_plugin_added(
        "kelvra_render::sync_component::SyncComponentPlugin<kelvra_pbr::fog::DistanceFog>"));
    // The fog brings the marker that gives its camera a render twin.
    const Entity camera = app.world().spawn(DistanceFog{}).id();
    EXPECT_TRUE(app.world().entity(camera).contains<kelvra_render::sync_world::SyncToRenderWorld>());
  }

  kelvra_app::App app = decal::decal_test_support::decal_test_app(true);
  app.add_plugins(FogPlugin{});
  kelvra_ecs::World& render_world = app.get_sub_app_mut(kelvra_render::RenderApp{})->world();
  ASSERT_TRUE(render_world.contains_resource<FogMeta>());
  // Adding the plugin creates the resource only; the buffer waits for a frame that has a view.
  EXPECT_FALSE(render_world.resource<FogMeta>().gpu_fogs.buffer().has_value());
  using schedule_support::contains;
  using schedule_support::system_of;
  using schedule_support::systems_in;
  // Finding both systems in their schedules is enough here, as no frame is run; what `prepare_fog`
  // writes is covered by the record tests above.
  EXPECT_TRUE(contains(systems_in(render_world, kelvra_render::Render{}), system_of<&prepare_fog>()));
  EXPECT_TRUE(contains(systems_in(render_world, kelvra_render::ExtractSchedule{}),
                       system_of<&kelvra_render::extract_component::extract_components<DistanceFog>>()));
}

}  // namespace
}  // namespace kelvra_pbr::render::fog
