// The atmosphere library's functions on the software driver against the CPU implementation: a
// test shader evaluates each case of a table (a function and its arguments) into a storage buffer.

#include "atmosphere_gpu_support.hpp"
#include "atmosphere_reference.hpp"
#include "atmosphere_shader_support.hpp"

#include "kelvra_pbr/atmosphere.hpp"
#include "kelvra_pbr/atmosphere/shaders.hpp"

#include "../render/compose_support.hpp"
#include "../render/gpu_compute_support.hpp"
#include "../render/mesh_shader_support.hpp"

#include <platform/buffer_layout/shader_type.hpp>
#include <platform/gpu/gpu.hpp>
#include <platform/testing/gpu.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace kelvra_pbr::atmosphere::library_gpu_test {
namespace {

namespace gpu = platform::gpu;
namespace ref = reference;

// Each invocation reads one case (function, three arguments) and writes up to four results.
constexpr const char* LIBRARY_PROBE = R"(
#import kelvra_pbr::atmosphere::bindings::{atmosphere, settings}
#import kelvra_pbr::atmosphere::morvane_functions::{
    transmittance_lut_r_mu_to_uv,
    transmittance_lut_uv_to_r_mu,
    distance_to_top_atmosphere_boundary,
    distance_to_bottom_atmosphere_boundary,
    ray_intersects_ground,
}
#import kelvra_pbr::atmosphere::functions::{
    multiscattering_lut_r_mu_to_uv,
    multiscattering_lut_uv_to_r_mu,
    sky_view_lut_r_mu_azimuth_to_uv,
    sky_view_lut_uv_to_zenith_azimuth,
    sample_atmosphere,
    max_atmosphere_distance,
    get_raymarch_segment,
    get_local_r,
    zenith_azimuth_to_ray_dir,
}

@group(0) @binding(13) var<storage, read_write> results: array<vec4<f32>>;
@group(0) @binding(14) var<storage, read> cases: array<vec4<f32>>;

@compute @workgroup_size(64, 1, 1)
fn main(@builtin(global_invocation_id) id: vec3<u32>) {
    let i = id.x;
    if i >= arrayLength(&cases) {
        return;
    }
    let c = cases[i];
    var out = vec4<f32>(0.0);
    switch u32(c.x) {
        case 0u: {
            out = vec4<f32>(distance_to_top_atmosphere_boundary(c.y, c.z),
                            distance_to_bottom_atmosphere_boundary(c.y, c.z),
                            select(0.0, 1.0, ray_intersects_ground(c.y, c.z)),
                            max_atmosphere_distance(c.y, c.z));
        }
        case 1u: { out = vec4<f32>(transmittance_lut_r_mu_to_uv(c.y, c.z), 0.0, 0.0); }
        case 2u: { out = vec4<f32>(transmittance_lut_uv_to_r_mu(c.yz), 0.0, 0.0); }
        case 3u: { out = vec4<f32>(multiscattering_lut_r_mu_to_uv(c.y, c.z), 0.0, 0.0); }
        case 4u: { out = vec4<f32>(multiscattering_lut_uv_to_r_mu(c.yz), 0.0, 0.0); }
        case 5u: { out = vec4<f32>(sky_view_lut_r_mu_azimuth_to_uv(c.y, c.z, c.w), 0.0, 0.0); }
        case 6u: { out = vec4<f32>(sky_view_lut_uv_to_zenith_azimuth(c.y, c.zw), 0.0, 0.0); }
        case 7u: {
            let medium = sample_atmosphere(c.y);
            out = vec4<f32>(medium.rayleigh_scattering.z, medium.mie_scattering, medium.extinction.y,
                            medium.extinction.z);
        }
        case 8u: {
            let segment = get_raymarch_segment(c.y, c.z);
            out = vec4<f32>(segment.start, segment.end, 0.0, 0.0);
        }
        case 9u: { out = vec4<f32>(get_local_r(c.y, c.z, c.w), 0.0, 0.0, 0.0); }
        case 10u: { out = vec4<f32>(zenith_azimuth_to_ray_dir(c.y, c.z), 0.0); }
        default: { out = vec4<f32>(-1.0); }
    }
    results[i] = out;
}
)";

// The values must equal the case labels of the switch in LIBRARY_PROBE, from BOUNDARIES = 0 to
// RAY_DIR = 10. They travel as floats and are turned back with u32(c.x), which is exact for such
// small integers. A new kind needs a label in the shader and a branch in expected_of.
enum Kind : std::uint32_t {
  BOUNDARIES,
  TRANSMITTANCE_UV,
  TRANSMITTANCE_R_MU,
  MULTISCATTERING_UV,
  MULTISCATTERING_R_MU,
  SKY_VIEW_UV,
  SKY_VIEW_ZENITH_AZIMUTH,
  MEDIUM,
  SEGMENT,
  LOCAL_R,
  RAY_DIR,
};

// One row of the table, used twice: run_on_gpu sends kind and args to the shader, and expected_of
// evaluates the same row on the CPU. The remaining fields stay on the CPU and steer the
// comparison.
struct Case {
  const char* what;
  Kind kind;
  // The meaning depends on kind: often radius and cosine of the zenith angle, but a uv pair for
  // the inverse mappings. Arguments a function does not take are left at 0.
  std::array<float, 3> args;
  // Absolute tolerance in place of the relative one, where single precision is known to be fragile.
  float loose = 0.0F;
  // Outputs that are angles, compared modulo 2 pi.
  bool azimuth_in_y = false;
};

// The CPU twin of the shader's switch. Each branch must fill the four outputs in the shader's
// order and leave the same ones at zero, because the test compares all four, used or not.
ref::Vec4 expected_of(const ref::Bindings& b, const Case& c) {
  const auto [x, y, z] = c.args;
  switch (c.kind) {
    case BOUNDARIES:
      // The ground test is a bool on both sides and is sent as 1 or 0, matching the shader's
      // select(0.0, 1.0, ...).
      return {ref::distance_to_top_atmosphere_boundary(b, x, y),
              ref::distance_to_bottom_atmosphere_boundary(b, x, y),
              ref::ray_intersects_ground(b, x, y) ? 1.0F : 0.0F, ref::max_atmosphere_distance(b, x, y)};
    case TRANSMITTANCE_UV: {
      const ref::Vec2 uv = ref::transmittance_lut_r_mu_to_uv(b, x, y);
      return {uv.x, uv.y, 0.0F, 0.0F};
    }
    case TRANSMITTANCE_R_MU: {
      const ref::Vec2 r_mu = ref::transmittance_lut_uv_to_r_mu(b, {x, y});
      return {r_mu.x, r_mu.y, 0.0F, 0.0F};
    }
    case MULTISCATTERING_UV: {
      const ref::Vec2 uv = ref::multiscattering_lut_r_mu_to_uv(b, x, y);
      return {uv.x, uv.y, 0.0F, 0.0F};
    }
    case MULTISCATTERING_R_MU: {
      const ref::Vec2 r_mu = ref::multiscattering_lut_uv_to_r_mu(b, {x, y});
      return {r_mu.x, r_mu.y, 0.0F, 0.0F};
    }
    case SKY_VIEW_UV: {
      const ref::Vec2 uv = ref::sky_view_lut_r_mu_azimuth_to_uv(b, x, y, z);
      return {uv.x, uv.y, 0.0F, 0.0F};
    }
    case SKY_VIEW_ZENITH_AZIMUTH: {
      // Here the first argument is the radius and the last two are the uv, as with c.y and c.zw in
      // the shader. The other inverse mappings take their uv from the first two.
      const ref::Vec2 za = ref::sky_view_lut_uv_to_zenith_azimuth(b, x, {y, z});
      return {za.x, za.y, 0.0F, 0.0F};
    }
    case MEDIUM: {
      const auto medium = ref::sample_atmosphere(b, x);
      return {medium.rayleigh_scattering.z, medium.mie_scattering, medium.extinction.y, medium.extinction.z};
    }
    case SEGMENT: {
      const auto segment = ref::get_raymarch_segment(b, x, y);
      return {segment.start, segment.end, 0.0F, 0.0F};
    }
    case LOCAL_R:
      // Plain geometry on its arguments, so it takes no bindings; the same holds for the ray
      // direction below.
      return {ref::get_local_r(x, y, z), 0.0F, 0.0F, 0.0F};
    case RAY_DIR: {
      const ref::Vec3 d = ref::zenith_azimuth_to_ray_dir(x, y);
      return {d.x, d.y, d.z, 0.0F};
    }
  }
  // Reached only by a value outside the enum. The zeros returned here differ from the -1 of the
  // shader's default branch, so such a row fails the comparison.
  return {};
}

using gpu_testing::uniform_buffer;

// Dispatches one invocation per case (workgroups of 64) and reads the results back; pops the
// validation and internal error scopes the caller pushed before making the pipeline. Empty after a
// failure the test has been told of.
std::vector<std::uint8_t> dispatch_and_read(const render::gpu_compute::ComputeGpu& g, const char* label,
                                            const gpu::ComputePipeline& pipeline, const gpu::BindGroup& group,
                                            std::size_t cases, const gpu::Buffer& output_buffer,
                                            std::uint64_t output_size) {
  const gpu::Device& device = g.device;
  const auto encoder = device.create_command_encoder({label});
  {
    auto pass = encoder.begin_compute_pass({label, std::nullopt});
    pass.set_pipeline(pipeline);
    pass.set_bind_group(0, group, {});
    // Rounds up to whole workgroups: 35 cases give (35 + 63) / 64 = 1 group, 65 would give 2. The
    // surplus invocations leave at the shader's arrayLength check, so they write nothing past the
    // results.
    pass.dispatch_workgroups(static_cast<std::uint32_t>((cases + 63) / 64), 1, 1);
    pass.end();
  }
  g.queue.submit(encoder.finish());
  // The read comes before the scopes are popped, so errors raised by the submit and by the copy
  // are reported too.
  std::vector<std::uint8_t> bytes = platform::testing::read_buffer(device, g.queue, output_buffer);
  bool failed = false;
  // Pops two scopes because both callers push two. The loop does not stop at the first error, so
  // the scope stack ends up balanced even after a failure.
  for (int scope = 0; scope < 2; ++scope) {
    if (const auto error = device.pop_error_scope()) {
      ADD_FAILURE() << error->message;
      failed = true;
    }
  }
  // The callers copy these bytes straight into an array sized from the case count, so any other
  // size has to count as a failure.
  if (bytes.size() != output_size) {
    ADD_FAILURE() << "read back " << bytes.size() << " bytes of " << output_size;
    failed = true;
  }
  // Drops whatever was read, so that callers need just one check, for emptiness, and do not
  // compare results of a faulty run.
  if (failed) return {};
  return bytes;
}

// The shader's results for `cases`, in their order; empty after a failure the test has been told of.
std::vector<std::array<float, 4>> run_on_gpu(const std::vector<Case>& cases) {
  auto g = render::gpu_compute::software_gpu();
  if (!g) return {};
  const gpu::Device& device = g->device;
  const std::vector<render::shader_testing::Library> libraries = shader_testing::atmosphere_libraries();
  const auto module = render::shader_testing::compose_checked(
      libraries, LIBRARY_PROBE, render::shader_testing::defs_of({}, 8), "atmosphere_library_probe",
      render::shader_testing::library_defs());
  // This return, like the one above, comes before the error scopes are pushed, so leaving early
  // leaves no scope open on the device.
  if (!module) return {};

  std::vector<float> input;
  for (const Case& c : cases) {
    // Four floats per case, which is one vec4 of the shader's cases array: the kind in x, the
    // arguments in y, z and w. The 35 cases make 560 bytes, and arrayLength(&cases) is then
    // exactly the number of cases.
    input.push_back(static_cast<float>(c.kind));
    input.insert(input.end(), c.args.begin(), c.args.end());
  }
  std::vector<std::uint8_t> input_bytes(input.size() * sizeof(float));
  std::memcpy(input_bytes.data(), input.data(), input_bytes.size());
  // One vec4<f32> per case, 4 * 4 = 16 bytes.
  const std::uint64_t output_size = cases.size() * 16;

  // Pushed before the shader module and the pipeline are made, so that errors in creating them are
  // caught as well. dispatch_and_read pops both.
  device.push_error_scope(gpu::ErrorFilter::Validation);
  device.push_error_scope(gpu::ErrorFilter::Internal);
  const gpu::ShaderModule shader = device.create_shader_module(
      {"atmosphere_library_probe",
       gpu::ShaderSource::from_ir(std::make_shared<const platform::shader::ir::Module>(*module))});
  // No pipeline layout is given, so it is derived from the shader. The bind group below therefore
  // takes its layout from the pipeline and has to list the bindings the shader really uses.
  const auto pipeline =
      device.create_compute_pipeline({"atmosphere_library_probe", std::nullopt, shader, std::nullopt, {}});
  // Default-constructed values, like the ref::Bindings the test hands to expected_of. Both sides
  // must describe the same planet, or every radius in the table means something else on one of
  // them.
  const gpu::Buffer atmosphere_buffer = uniform_buffer(device, Atmosphere{});
  const gpu::Buffer settings_buffer = uniform_buffer(device, GpuAtmosphereSettings{});
  const gpu::Buffer input_buffer =
      device.create_buffer_init({"atmosphere probe cases", input_bytes, gpu::BufferUsages::STORAGE});
  // STORAGE lets the shader write the results; COPY_SRC lets them be copied out again for reading.
  const gpu::Buffer output_buffer =
      device.create_buffer({"atmosphere probe results", output_size,
                            gpu::BufferUsages::STORAGE | gpu::BufferUsages::COPY_SRC, false});
  // Bindings 0 and 1 serve the library, 13 and 14 the probe. The functions probed here need no
  // view, lights or tables, so none are bound.
  const gpu::BindGroup group =
      device.create_bind_group({"atmosphere_library_probe",
                                pipeline.get_bind_group_layout(0),
                                {{0, gpu::BufferBinding{atmosphere_buffer, 0, std::nullopt}},
                                 {1, gpu::BufferBinding{settings_buffer, 0, std::nullopt}},
                                 {13, gpu::BufferBinding{output_buffer, 0, std::nullopt}},
                                 {14, gpu::BufferBinding{input_buffer, 0, std::nullopt}}}});
  const std::vector<std::uint8_t> bytes = dispatch_and_read(*g, "atmosphere_library_probe", pipeline, group,
                                                            cases.size(), output_buffer, output_size);
  if (bytes.empty()) return {};
  std::vector<std::array<float, 4>> out(cases.size());
  // dispatch_and_read has checked that there are 16 bytes per case, the size of one array of four
  // floats, so the copy fills out exactly.
  std::memcpy(out.data(), bytes.data(), bytes.size());
  return out;
}

TEST(AtmosphereLibraryGpu, FunctionsMatchTheCpuImplementation) {
  // Without a driver the test is skipped rather than failed. This has to come first, as run_on_gpu
  // just returns empty in that case and the size check would then fail.
  if (!render::gpu_compute::software_gpu()) GTEST_SKIP() << "no software Vulkan driver";
  const ref::Bindings b;
  const Atmosphere atmosphere;
  // Ties the CPU bindings to the default Atmosphere that run_on_gpu uploads. If the radii
  // differed, the comparison below would fail for reasons unrelated to the functions.
  ASSERT_EQ(b.atmosphere.bottom_radius, atmosphere.bottom_radius);
  ASSERT_EQ(b.atmosphere.top_radius, atmosphere.top_radius);
  const float bottom = b.atmosphere.bottom_radius, top = b.atmosphere.top_radius;
  constexpr float pi = ref::PI;

  const float r_low = bottom + 1'000.0F;
  // Just steeper than the downward tangent from 1 km: exactly at tangency the discriminant is a
  // difference of two squares near 4e13, whose sign in single precision is rounding.
  const float mu_tangent = -std::sqrt(1.0F - (bottom / r_low) * (bottom / r_low)) * 1.001F;
  const float r_mid = bottom + 10'000.0F;
  // The zenith angle of the horizon as seen from r_mid. Its cosine is the input of the case that
  // should land in the middle of the sky-view table.
  const float horizon_zenith = ref::sky_view_horizon_zenith(b, r_mid);

  // The order matters: the checks after the loop pick rows by index, for example 14 for the
  // horizon and 30 for the segment that misses. Add new rows at the end, or renumber those checks.
  const std::vector<Case> cases{
      {"straight up from 1 km", BOUNDARIES, {r_low, 1.0F, 0.0F}},
      {"straight down from 1 km", BOUNDARIES, {r_low, -1.0F, 0.0F}},
      {"horizontal from 1 km never meets the ground", BOUNDARIES, {r_low, 0.0F, 0.0F}},
      {"the downward tangent meets the ground", BOUNDARIES, {r_low, mu_tangent, 0.0F}},
      {"slanting up from 50 km", BOUNDARIES, {bottom + 50'000.0F, 0.3F, 0.0F}},
      {"slanting down from 50 km", BOUNDARIES, {bottom + 50'000.0F, -0.5F, 0.0F}},
      {"transmittance uv mid-air", TRANSMITTANCE_UV, {r_mid, 0.25F, 0.0F}},
      {"transmittance uv at the top looking up", TRANSMITTANCE_UV, {top, 1.0F, 0.0F}},
      {"transmittance u = 0, v = 1 is straight up at the top", TRANSMITTANCE_R_MU, {0.0F, 1.0F, 0.0F}},
      {"transmittance r, mu mid-table", TRANSMITTANCE_R_MU, {0.4F, 0.6F, 0.0F}},
      {"multiscattering uv at the ground straight down", MULTISCATTERING_UV, {bottom, -1.0F, 0.0F}},
      {"multiscattering uv at the top straight up", MULTISCATTERING_UV, {top, 1.0F, 0.0F}},
      {"multiscattering uv mid-air", MULTISCATTERING_UV, {bottom + 30'000.0F, 0.2F, 0.0F}},
      {"multiscattering r, mu mid-table", MULTISCATTERING_R_MU, {0.3F, 0.7F, 0.0F}},
      // The square root of the latitude magnifies the difference in the horizon's zenith angle.
      {"sky view: the horizon lies at v = 0.5", SKY_VIEW_UV, {r_mid, std::cos(horizon_zenith), 0.0F}, 2e-3F},
      {"sky view: behind the camera at u = 0", SKY_VIEW_UV, {r_mid, 0.5F, -pi}},
      {"sky view: above the horizon", SKY_VIEW_UV, {r_mid, 0.6F, 1.0F}},
      {"sky view: below the horizon", SKY_VIEW_UV, {r_mid, -0.6F, -2.0F}},
      {"sky view zenith, azimuth at the seam",
       SKY_VIEW_ZENITH_AZIMUTH,
       {r_mid, 0.5F / 400.0F, 0.3F},
       0.0F,
       true},
      {"sky view zenith, azimuth mid-table", SKY_VIEW_ZENITH_AZIMUTH, {r_mid, 0.7F, 0.2F}},
      {"sky view zenith, azimuth low", SKY_VIEW_ZENITH_AZIMUTH, {r_mid, 0.3F, 0.8F}},
      {"medium at the ground", MEDIUM, {bottom, 0.0F, 0.0F}},
      {"medium below the ground is the ground's", MEDIUM, {bottom - 5'000.0F, 0.0F, 0.0F}},
      {"medium at the ozone peak", MEDIUM, {bottom + 25'000.0F, 0.0F, 0.0F}},
      {"medium half-way up the ozone tent", MEDIUM, {bottom + 17'500.0F, 0.0F, 0.0F}},
      {"medium past the ozone tent", MEDIUM, {bottom + 45'000.0F, 0.0F, 0.0F}},
      {"medium above the top is the top's", MEDIUM, {top + 5'000.0F, 0.0F, 0.0F}},
      {"segment from inside looking up", SEGMENT, {r_mid, 0.5F, 0.0F}},
      {"segment from inside into the ground", SEGMENT, {r_mid, -0.5F, 0.0F}},
      {"segment from above entering", SEGMENT, {top + 20'000.0F, -0.9F, 0.0F}},
      {"segment from above missing the atmosphere", SEGMENT, {top + 20'000.0F, 0.5F, 0.0F}},
      {"segment from inside the planet", SEGMENT, {bottom - 100.0F, 1.0F, 0.0F}},
      {"local r along a slant", LOCAL_R, {r_mid, 0.3F, 20'000.0F}},
      {"ray dir at zenith 1, azimuth 0.5", RAY_DIR, {1.0F, 0.5F, 0.0F}},
      {"ray dir on the horizon behind", RAY_DIR, {0.5F * pi, pi, 0.0F}},
  };

  const auto got = run_on_gpu(cases);
  // An empty result stops the test here, before got is indexed. The reason has already been
  // reported.
  ASSERT_EQ(got.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.what);
    const ref::Vec4 e = expected_of(b, c);
    const std::array<float, 4> expected{e.x, e.y, e.z, e.w};
    for (std::size_t k = 0; k < 4; ++k) {
      float difference = std::abs(got[i][k] - expected[k]);
      if (c.azimuth_in_y && k == 1) {
        // Brings the difference of two angles to the shorter way round. For -3.1415 against 3.1415
        // it is 6.2830, and 2 pi - 6.2830 is about 0.0002, so results on either side of the seam
        // count as close.
        difference = std::fmod(difference, 2.0F * pi);
        difference = std::min(difference, 2.0F * pi - difference);
      }
      // Relative to the expected value, with a floor of 1e-6 that takes over below 0.01, so that
      // an expected 0 can still be met. A loose value replaces both and applies to all four
      // outputs of its row.
      const float tolerance = c.loose > 0.0F ? c.loose : std::max(1e-6F, 1e-4F * std::abs(expected[k]));
      EXPECT_LE(difference, tolerance)
          << "component " << k << ": " << got[i][k] << " against " << expected[k];
    }
  }

  // What the cases stand for, on the GPU's side.
  const auto at = [&](std::size_t i) { return got[i]; };
  // The loop shows that the two sides agree; these checks compare the GPU's results with known
  // answers, so a mistake shared by both implementations is noticed. Straight up, the way to the
  // top is simply the difference of the radii.
  EXPECT_NEAR(at(0)[0], top - r_low, 0.1F);
  EXPECT_EQ(at(0)[2], 0.0F);
  // Straight down from 1 km the ground is 1,000 m away, and the ground flag in the next check is
  // set.
  EXPECT_NEAR(at(1)[1], 1'000.0F, 0.1F);
  EXPECT_EQ(at(1)[2], 1.0F);
  EXPECT_EQ(at(2)[2], 0.0F);
  EXPECT_EQ(at(3)[2], 1.0F);
  // When the ray meets the ground, the longest way through the atmosphere is the way to the
  // ground, so the two outputs must be equal bit for bit.
  EXPECT_EQ(at(3)[3], at(3)[1]);
  // The corner of the transmittance table maps back to the top radius with a cosine of 1, with no
  // rounding allowed.
  EXPECT_EQ(at(8)[0], top);
  EXPECT_EQ(at(8)[1], 1.0F);
  // The lowest corner of the table, ground and straight down, does not map to 0 but slightly
  // inside the edge: 0.5 / 33, about 0.015, in both directions.
  EXPECT_NEAR(at(10)[0], 0.5F / 33.0F, 1e-6F);
  EXPECT_NEAR(at(10)[1], 0.5F / 33.0F, 1e-6F);
  // The view zenith goes through the approximate arc cosine, which does not invert cos exactly;
  // the square root of the latitude turns its ~1e-5 rad error into a few thousandths of v.
  EXPECT_NEAR(at(14)[1], 0.5F, 5e-3F);
  // The same inset on the sky-view table: azimuth -pi gives u = 0.5 / 401, about 0.00125, not 0.
  EXPECT_NEAR(at(15)[0], 0.5F / 401.0F, 1e-6F);
  // Not compared modulo 2 pi, unlike in the loop: on the GPU the seam must itself come out on the
  // negative side.
  EXPECT_NEAR(at(18)[1], -pi, 1e-4F);
  // A ray that misses the atmosphere is reported as an empty segment, with start and end both 0.
  EXPECT_EQ(at(30)[0], 0.0F);
  EXPECT_EQ(at(30)[1], 0.0F);
}

// ---- The functions that read the view, the lights and the tables --------------------------------

// Each case is three vectors: (what, t_max, max_samples, ground), then two arguments; each result
// two vectors.
constexpr const char* BOUND_PROBE = R"(
#import kelvra_pbr::atmosphere::functions::{get_view_position, sample_aerial_view_lut, raymarch_atmosphere}

@group(0) @binding(13) var<storage, read_write> results: array<vec4<f32>>;
@group(0) @binding(14) var<storage, read> cases: array<vec4<f32>>;

@compute @workgroup_size(64, 1, 1)
fn main(@builtin(global_invocation_id) id: vec3<u32>) {
    let i = id.x;
    if i >= arrayLength(&cases) / 3u {
        return;
    }
    let c = cases[3u * i];
    let a = cases[3u * i + 1u];
    let b = cases[3u * i + 2u];
    var first = vec4<f32>(0.0);
    var second = vec4<f32>(0.0);
    switch u32(c.x) {
        case 0u: { first = vec4<f32>(get_view_position(), 0.0); }
        case 1u: { first = vec4<f32>(sample_aerial_view_lut(a.xy, a.z), 0.0); }
        case 2u: {
            let march = raymarch_atmosphere(a.xyz, b.xyz, c.y, u32(c.z), c.w != 0.0);
            first = vec4<f32>(march.inscattering, 0.0);
            second = vec4<f32>(march.transmittance, 0.0);
        }
        default: { first = vec4<f32>(-1.0); }
    }
    results[2u * i] = first;
    results[2u * i + 1u] = second;
}
)";

// Must match the labels 0 to 2 in the switch of BOUND_PROBE, as with Kind above.
enum BoundKind : std::uint32_t { VIEW_POSITION, AERIAL_VIEW, RAYMARCH };

// The vectors change meaning with the kind. AERIAL_VIEW reads a as uv and distance and ignores b;
// RAYMARCH reads a as the start and b as the direction; VIEW_POSITION reads neither. The last
// three fields matter to RAYMARCH alone.
struct BoundCase {
  const char* what;
  BoundKind kind;
  ref::Vec3 a{};
  ref::Vec3 b{};
  float t_max = 0.0F;
  std::uint32_t max_samples = 0;
  bool ground = false;
};

// The CPU side of BOUND_PROBE. Only the march has a second result, its transmittance; the other
// kinds return zero there, as the shader does, because both are compared.
std::array<ref::Vec3, 2> expected_of(const ref::Bindings& b, const BoundCase& c) {
  switch (c.kind) {
    case VIEW_POSITION:
      return {ref::get_view_position(b), ref::Vec3{}};
    case AERIAL_VIEW:
      return {ref::sample_aerial_view_lut(b, {c.a.x, c.a.y}, c.a.z), ref::Vec3{}};
    case RAYMARCH: {
      const ref::RaymarchResult march =
          ref::raymarch_atmosphere(b, c.a, c.b, c.t_max, c.max_samples, c.ground);
      return {march.inscattering, march.transmittance};
    }
  }
  return {};
}

// Tables of constant texels, exact in half precision, so that no read depends on how the
// software driver weighs its filter taps; the aerial-view slices are told apart (slice s holds
// -(s + 1) / 8), read only at their centres and at the clamped ends.
ref::Bindings bound_scene(ref::Vec3 camera) {
  ref::Bindings b;
  b.view.world_position = camera;
  // Eight slices over 8,000 m make each slice 1,000 m deep, which the distances in the test's
  // cases rely on. The size must agree with the Table3D built below, since the settings and the
  // table are uploaded separately.
  b.settings.aerial_view_lut_size = {2, 2, 8};
  b.settings.aerial_view_lut_max_distance = 8'000.0F;
  ref::DirectionalLight sun;
  // Normalized because the given components have a length of about 1.04, not 1.
  sun.direction_to_light = ref::normalize({0.6F, 0.3F, -0.8F});
  sun.color = {1.0F, 0.875F, 0.75F};
  b.lights.push_back(sun);
  const auto fill = [](ref::Table2D& table, std::uint32_t w, std::uint32_t h, ref::Vec4 value) {
    table = ref::Table2D(w, h);
    std::fill(table.texels.begin(), table.texels.end(), value);
  };
  // A constant table reads the same at any uv, so these cases test how the values are used, not
  // the uv mappings. Those are covered by the first test.
  fill(b.transmittance_lut, 256, 128, {0.75F, 0.625F, 0.5F, 1.0F});
  fill(b.multiscattering_lut, 32, 32, {0.015625F, 0.03125F, 0.046875F, 1.0F});
  b.aerial_view_lut = ref::Table3D(2, 2, 8);
  for (std::uint32_t z = 0; z < 8; ++z) {
    // Slice 0 holds -0.125, slice 3 holds -0.5 and slice 7 holds -1. The sampler returns the
    // exponential of what is stored, so the test expects exp(-0.5) at the end of the fourth slice.
    const float value = -static_cast<float>(z + 1) / 8.0F;
    for (std::uint32_t y = 0; y < 2; ++y)
      for (std::uint32_t x = 0; x < 2; ++x) b.aerial_view_lut.at(x, y, z) = {value, value, value, 0.0F};
  }
  return b;
}

// The shader's two results per case, in order; empty after a failure the test has been told of.
std::vector<std::array<ref::Vec4, 2>> run_bound_on_gpu(const ref::Bindings& b,
                                                       const std::vector<BoundCase>& cases) {
  auto g = render::gpu_compute::software_gpu();
  if (!g) return {};
  const gpu::Device& device = g->device;
  const std::vector<render::shader_testing::Library> libraries = shader_testing::atmosphere_libraries();
  const auto module = render::shader_testing::compose_checked(
      libraries, BOUND_PROBE, render::shader_testing::defs_of({}, 8), "atmosphere_bound_probe",
      render::shader_testing::library_defs());
  if (!module) return {};

  std::vector<float> input;
  for (const BoundCase& c : cases) {
    // Twelve floats per case, three vec4s, which is why the shader strides by 3u * i. The vectors
    // a and b are padded with a zero each to fill a vec4, and the flag is sent as 1 or 0. Eleven
    // cases make 33 vectors, 528 bytes.
    input.insert(input.end(), {static_cast<float>(c.kind), c.t_max, static_cast<float>(c.max_samples),
                               c.ground ? 1.0F : 0.0F, c.a.x, c.a.y, c.a.z, 0.0F, c.b.x, c.b.y, c.b.z, 0.0F});
  }
  std::vector<std::uint8_t> input_bytes(input.size() * sizeof(float));
  std::memcpy(input_bytes.data(), input.data(), input_bytes.size());
  // Two vec4<f32> per case, 2 * 16 = 32 bytes, stored at 2u * i and 2u * i + 1u.
  const std::uint64_t output_size = cases.size() * 32;

  device.push_error_scope(gpu::ErrorFilter::Validation);
  device.push_error_scope(gpu::ErrorFilter::Internal);
  const gpu::ShaderModule shader = device.create_shader_module(
      {"atmosphere_bound_probe",
       gpu::ShaderSource::from_ir(std::make_shared<const platform::shader::ir::Module>(*module))});
  const auto pipeline =
      device.create_compute_pipeline({"atmosphere_bound_probe", std::nullopt, shader, std::nullopt, {}});
  const gpu::Buffer atmosphere_buffer = uniform_buffer(device, Atmosphere{});
  // Taken from b and not from the defaults, because bound_scene changes the aerial-view size and
  // range and the test changes the scene units. With the defaults the shader would read the table
  // by the wrong slice depth.
  const gpu::Buffer settings_buffer = uniform_buffer(device, gpu_testing::gpu_settings(b));
  const gpu::Buffer view_buffer = uniform_buffer(device, gpu_testing::view_uniform(b));
  const gpu::Buffer lights_buffer = uniform_buffer(device, gpu_testing::gpu_lights(b));
  // A plain 2D table is uploaded as a texture of depth 1; the aerial-view table below goes up as a
  // true 3D texture.
  const auto table2d = [&](const char* label, const ref::Table2D& table) {
    return gpu_testing::upload_table(device, g->queue, label, {table.width, table.height, 1},
                                     gpu::TextureDimension::D2, table.texels);
  };
  const gpu::Texture transmittance = table2d("transmittance_lut", b.transmittance_lut);
  const gpu::Texture multiscattering = table2d("multiscattering_lut", b.multiscattering_lut);
  const ref::Table3D& aerial = b.aerial_view_lut;
  const gpu::Texture aerial_view = gpu_testing::upload_table(device, g->queue, "aerial_view_lut",
                                                             {aerial.width, aerial.height, aerial.depth},
                                                             gpu::TextureDimension::D3, aerial.texels);
  // Linear in both filters, with the rest of the descriptor left at its defaults. The one sampler
  // serves all three tables.
  gpu::SamplerDescriptor linear;
  linear.mag_filter = gpu::FilterMode::Linear;
  linear.min_filter = gpu::FilterMode::Linear;
  const gpu::Sampler sampler = device.create_sampler(linear);
  const gpu::Buffer input_buffer =
      device.create_buffer_init({"atmosphere probe cases", input_bytes, gpu::BufferUsages::STORAGE});
  const gpu::Buffer output_buffer =
      device.create_buffer({"atmosphere probe results", output_size,
                            gpu::BufferUsages::STORAGE | gpu::BufferUsages::COPY_SRC, false});
  // The view, the lights, three tables and their samplers join the group here. Numbers 2, 9 and 10
  // are left out because the layout derived from this shader does not contain them.
  const gpu::BindGroup group =
      device.create_bind_group({"atmosphere_bound_probe",
                                pipeline.get_bind_group_layout(0),
                                {{0, gpu::BufferBinding{atmosphere_buffer, 0, std::nullopt}},
                                 {1, gpu::BufferBinding{settings_buffer, 0, std::nullopt}},
                                 {3, gpu::BufferBinding{view_buffer, 0, std::nullopt}},
                                 {4, gpu::BufferBinding{lights_buffer, 0, std::nullopt}},
                                 {5, transmittance.create_view({})},
                                 {6, sampler},
                                 {7, multiscattering.create_view({})},
                                 {8, sampler},
                                 {11, aerial_view.create_view({})},
                                 {12, sampler},
                                 {13, gpu::BufferBinding{output_buffer, 0, std::nullopt}},
                                 {14, gpu::BufferBinding{input_buffer, 0, std::nullopt}}}});
  const std::vector<std::uint8_t> bytes = dispatch_and_read(*g, "atmosphere_bound_probe", pipeline, group,
                                                            cases.size(), output_buffer, output_size);
  if (bytes.empty()) return {};
  std::vector<std::array<ref::Vec4, 2>> out(cases.size());
  // Guards the copy below: a pair of Vec4 must be laid out as the shader's two vec4<f32>, without
  // padding.
  static_assert(sizeof(out[0]) == 32);
  std::memcpy(out.data(), bytes.data(), bytes.size());
  return out;
}

// Compares x, y and z of both results; the fourth component is filler and is ignored. The size
// assertion leaves this helper but not the calling test, so a caller that goes on to index the
// results must check the size itself.
void expect_matches(const ref::Bindings& b, const std::vector<BoundCase>& cases,
                    const std::vector<std::array<ref::Vec4, 2>>& got) {
  ASSERT_EQ(got.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].what);
    const std::array<ref::Vec3, 2> expected = expected_of(b, cases[i]);
    for (std::size_t k = 0; k < 2; ++k) {
      const std::array<float, 3> g{got[i][k].x, got[i][k].y, got[i][k].z};
      const std::array<float, 3> e{expected[k].x, expected[k].y, expected[k].z};
      for (std::size_t c = 0; c < 3; ++c) {
        // The same rule as in the first test: an expected 0.5 allows 5e-5, and below 0.01 the
        // floor of 1e-6 applies.
        EXPECT_NEAR(g[c], e[c], std::max(1e-6F, 1e-4F * std::abs(e[c])))
            << "result " << k << " channel " << c;
      }
    }
  }
}

TEST(AtmosphereLibraryGpu, ViewLightAndTableFunctionsMatchTheCpuImplementation) {
  if (!render::gpu_compute::software_gpu()) GTEST_SKIP() << "no software Vulkan driver";
  const float bottom = Atmosphere{}.bottom_radius, top = Atmosphere{}.top_radius;

  // A camera 100 m under the ground.
  const ref::Bindings under = bound_scene({0.0F, -100.0F, 0.0F});
  // Positions for the march are measured from the planet's centre, so y is the radius here. A
  // level ray from low stays in the air for a long way, while a level ray from above passes over
  // the atmosphere without entering it.
  const ref::Vec3 low{0.0F, bottom + 1'000.0F, 0.0F};
  const ref::Vec3 level{1.0F, 0.0F, 0.0F};
  const ref::Vec3 above{0.0F, top + 5'000.0F, 0.0F};
  // Rows are picked by index further down, so their order is fixed. The three level marches show
  // the step count growing with the length up to 16 at 100 m and staying there at 5 km. A limit of
  // 1e9 m lies far beyond the planet, so the ground or the edge of the atmosphere ends those
  // marches.
  const std::vector<BoundCase> cases{
      {"a camera under the ground is lifted to 1 m", VIEW_POSITION},
      {"aerial view at the camera fades to nothing", AERIAL_VIEW, {0.3F, 0.7F, 0.0F}},
      {"aerial view half-way through the first slice", AERIAL_VIEW, {0.3F, 0.7F, 500.0F}},
      {"aerial view at the end of the fourth slice", AERIAL_VIEW, {0.3F, 0.7F, 4'000.0F}},
      {"aerial view past its range holds the last slice", AERIAL_VIEW, {0.3F, 0.7F, 20'000.0F}},
      {"march of 50 m: 9 steps", RAYMARCH, low, level, 50.0F, 16},
      {"march of 100 m: 16 steps", RAYMARCH, low, level, 100.0F, 16},
      {"march of 5 km: 16 steps", RAYMARCH, low, level, 5'000.0F, 16},
      {"march into the ground with its bounce", RAYMARCH, low, ref::normalize({0.0F, -1.0F, -1.0F}), 1e9F, 16,
       true},
      {"march from above the top, missing", RAYMARCH, above, level, 1e9F, 16, true},
      {"march from above the top, entering", RAYMARCH, above, {0.0F, -1.0F, 0.0F}, 1e9F, 16},
  };
  const auto got = run_bound_on_gpu(under, cases);
  expect_matches(under, cases, got);
  // expect_matches has already reported a wrong size, but its assertion does not end this test, so
  // the indexing below needs its own guard.
  if (got.size() != cases.size()) return;

  // What the cases stand for, on the GPU's side.
  EXPECT_NEAR(got[0][0].y, bottom + 1.0F, 0.5F);
  // The first slice does not hold zero, so an exact 0 at the camera comes from the fade and not
  // from the table.
  EXPECT_EQ(got[1][0].x, 0.0F);
  EXPECT_NEAR(got[3][0].x, std::exp(-0.5F), 1e-6F);
  // At 20 km the read is past the 8 km range and stays on the last slice, which holds -1.
  EXPECT_NEAR(got[4][0].x, std::exp(-1.0F), 1e-6F);
  // Nothing is marched when the ray misses, so no light is added and all of it passes: exactly 0
  // and exactly 1.
  EXPECT_EQ(got[9][0].x, 0.0F);
  EXPECT_EQ(got[9][0].z, 0.0F);
  EXPECT_EQ(got[9][1].x, 1.0F);
  EXPECT_EQ(got[9][1].z, 1.0F);
  // 9 midpoint steps reach 8.3 / 8.5 of the ray; 8 or 10 would reach 7.3 / 8 or 9.3 / 10 and set
  // the transmittance apart by far more than the tolerance.
  for (const std::size_t i : {5U, 6U, 7U}) EXPECT_LT(got[i][1].x, 1.0F) << cases[i].what;

  // Cameras above the ground stay where they are, in metres.
  for (const auto& [camera, units] :
       {std::pair{ref::Vec3{0.0F, 2.0F, 0.0F}, 1.0F}, std::pair{ref::Vec3{300.0F, 5.0F, -40.0F}, 1'000.0F}}) {
    ref::Bindings b = bound_scene(camera);
    // With 1,000 m to the unit, the second camera's (300, 5, -40) stands for 300 km, 5 km and -40
    // km. Set before b is uploaded and evaluated, so both sides use the same scale.
    b.settings.scene_units_to_m = units;
    // The camera sits in the view uniform, which is fixed for a whole dispatch, so each camera
    // needs a run of its own rather than a row in the table above.
    const std::vector<BoundCase> view_only{{"a camera above the ground", VIEW_POSITION}};
    expect_matches(b, view_only, run_bound_on_gpu(b, view_only));
  }
}

}  // namespace
}  // namespace kelvra_pbr::atmosphere::library_gpu_test
