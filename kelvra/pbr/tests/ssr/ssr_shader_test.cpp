// The reflection shaders compose, validate and pass `spirv-val`; the depth ray marcher run on the
// software driver over a synthetic depth buffer (a tilted plane with a nearer box) agrees with a CPU
// version of the same march.

#include "kelvra_pbr/ssr/pipeline.hpp"

#include "../render/compose_support.hpp"
#include "../render/gpu_compute_support.hpp"
#include "../render/mesh_shader_support.hpp"
#include "../render/pbr_shader_support.hpp"
#include "../render/shader_library_sources.hpp"

#include <kelvra_core_pipeline/fullscreen_vertex_shader.hpp>
#include <shadeloom/compose/shader_defs.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace kelvra_pbr::ssr {
namespace {

using namespace render::shader_testing;
using shadeloom::compose::ShaderDefValue;
namespace gpu = platform::gpu;

// Adds to the common shader modules the two that the reflection shader needs besides them. The
// reflection shader itself is not in the list, as it is composed as the main module on top of
// these.
std::vector<Library> ssr_libraries() {
  std::vector<Library> out = pbr_libraries();
  out.push_back({kelvra_core_pipeline::fullscreen_vertex_shader::fullscreen_shader_source(), "fullscreen.wgsl"});
  out.push_back({raymarch_shader_source(), "raymarch.wgsl"});
  return out;
}

TEST(SsrShader, ComposesWithAndWithoutEnvironmentMaps) {
  const std::vector<Library> libraries = ssr_libraries();
  // One composer serves all three variants: the modules are registered once and only the
  // definitions change from case to case.
  auto composer = composer_of(libraries, library_defs());
  ASSERT_TRUE(composer.has_value());
  struct Case {
    const char* name;
    std::vector<std::string> defs;
  };
  const std::vector<std::string> base{"DEPTH_PREPASS", "DEFERRED_PREPASS", "SCREEN_SPACE_REFLECTIONS"};
  // Each list extends the one before, giving three, four and five definitions. They are the same
  // names in the same order as the pipeline test expects from specialize().
  std::vector<std::string> environment = base;
  environment.push_back("ENVIRONMENT_MAP");
  std::vector<std::string> arrays = environment;
  arrays.push_back("MULTIPLE_LIGHT_PROBES_IN_ARRAY");
  for (const Case& c : std::vector<Case>{{"ssr_plain", base}, {"ssr_environment_map", environment},
                                         {"ssr_environment_map_arrays", arrays}}) {
    SCOPED_TRACE(c.name);
    auto defs = defs_of(c.defs, 8);
    // insert_or_assign also replaces a value that defs_of has already set, where a plain insert
    // would leave the old one standing.
    defs.insert_or_assign("IRRADIANCE_VOLUMES_ARE_USABLE", ShaderDefValue::Bool(true));
    EXPECT_TRUE(compose_checked(*composer, ssr_shader_source(), defs, c.name).has_value());
  }
}

// ---- The march on the software driver ---------------------------------------------------------

constexpr std::uint32_t SIZE = 64;
// With the reversed infinite projection assumed here, the distance from the camera is this value
// divided by the depth: depth 0.5 lies at 0.1 / 0.5 = 0.2.
constexpr float NEAR = 0.1F;

// Device depth of the synthetic buffer: a plane tilted towards the bottom of the screen (0.1 at the
// top, 0.3 at the bottom) and, nearer, a box over texels 26 to 38 across and 13 to 31 down.
float depth_at(std::uint32_t x, std::uint32_t y) {
  // Taken at the centre of the texel, so the plane runs from about 0.102 in row 0 to 0.298 in row
  // 63. Larger depth is nearer, which puts the box at 0.6 in front of all of it.
  const float v = (static_cast<float>(y) + 0.5F) / SIZE;
  if (x >= 26 && x <= 38 && y >= 13 && y <= 31) return 0.6F;
  return 0.1F + 0.2F * v;
}

// Row by row with x running fastest, the order in which the texture upload reads its data.
std::vector<float> depth_texels() {
  std::vector<float> texels;
  for (std::uint32_t y = 0; y < SIZE; ++y)
    for (std::uint32_t x = 0; x < SIZE; ++x) texels.push_back(depth_at(x, y));
  return texels;
}

// Start and end are texture coordinates, with v growing downwards, and each z is a reversed depth.
// The step counts are taken as given and may be 0; the march raises them. The thickness is a
// distance from the camera, not a depth.
struct Ray {
  std::array<float, 2> start_uv;
  float start_z;
  std::array<float, 2> end_uv;
  float end_z;
  std::uint32_t linear_steps, bisection_steps;
  bool use_secant;
  float thickness;
};

// The ray record the test shader reads: start and end in device coordinates (w unused), then the
// settings; 48 bytes.
struct GpuRay {
  // Must match the Ray struct in the test shader byte for byte: two vectors at 0 and 16, then
  // four-byte fields at 32, 36, 40 and 44. The flag is an integer because a WGSL storage buffer
  // cannot hold a bool.
  float start[4];
  float end[4];
  std::uint32_t linear_steps, bisection_steps, use_secant;
  float thickness;
};

// The vertical axis turns over, since v grows downwards and device y upwards: (0.25, 0.1) becomes
// (-0.5, 0.8), and ndc_to_uv takes that back to (0.25, 0.1).
std::array<float, 2> uv_to_ndc(std::array<float, 2> uv) { return {uv[0] * 2.0F - 1.0F, 1.0F - uv[1] * 2.0F}; }
std::array<float, 2> ndc_to_uv(float x, float y) { return {x * 0.5F + 0.5F, y * -0.5F + 0.5F}; }

// ---- CPU version of the march ----

struct Sample {
  // The distance is negative once the ray is behind the surface. A default sample is not valid and
  // has distance 0, so it never counts as an intersection; the march relies on that for a low end
  // it has not yet sampled.
  float distance = 0.0F;
  bool valid = false;
  float penetration = 0.0F;
};

// Without a hit, hit_t and hit_uv still hold a place: the last linear sample in front of the
// surface, or the start of the ray if there was none. The penetration is then 0.
struct CpuResult {
  bool hit = false;
  float hit_t = 0.0F;
  std::array<float, 2> hit_uv{};
  float hit_penetration = 0.0F;
  // How the search went, for the cases that are about it.
  bool intersected = false;
  bool secant_accepted = false;
  std::uint32_t steps = 0;
};

// Repeats the edge texels outside the buffer. Linear sampling needs this at the border: at u = 0
// it asks for column -1.
float texel(int x, int y) {
  x = std::clamp(x, 0, static_cast<int>(SIZE) - 1);
  y = std::clamp(y, 0, static_cast<int>(SIZE) - 1);
  return depth_at(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y));
}

// At u = 0.5 this takes column 32; at u = 1 it would take column 64, which the clamp brings back
// to 63.
float sample_nearest(std::array<float, 2> uv) {
  return texel(static_cast<int>(std::floor(uv[0] * SIZE)), static_cast<int>(std::floor(uv[1] * SIZE)));
}

float sample_linear(std::array<float, 2> uv) {
  // Texel centres lie at half positions, hence the shift by 0.5. At u = 0.5 the position is 31.5,
  // so columns 31 and 32 count half each.
  const float px = uv[0] * SIZE - 0.5F;
  const float py = uv[1] * SIZE - 0.5F;
  const int x0 = static_cast<int>(std::floor(px));
  const int y0 = static_cast<int>(std::floor(py));
  const float fx = px - static_cast<float>(x0);
  const float fy = py - static_cast<float>(y0);
  const float top = texel(x0, y0) * (1.0F - fx) + texel(x0 + 1, y0) * fx;
  const float bottom = texel(x0, y0 + 1) * (1.0F - fx) + texel(x0 + 1, y0 + 1) * fx;
  return top * (1.0F - fy) + bottom * fy;
}

Sample evaluate(const std::array<float, 3>& p) {
  const std::array<float, 2> uv = ndc_to_uv(p[0], p[1]);
  // One over the depth grows evenly with the distance from the camera, so differences between
  // these values can be compared with a thickness. The near plane is left out here and made up for
  // by the factor k in the march.
  const float ray_depth = 1.0F / p[2];
  const float linear = 1.0F / sample_linear(uv);
  const float nearest = 1.0F / sample_nearest(uv);
  Sample s;
  // The farther of the two surface readings is used, so the ray only counts as behind when it is
  // behind both. At the edge of the box this keeps a blended depth from making a hit by itself.
  // The tiny factor tips near ties towards being in front.
  s.distance = std::max(linear, nearest) * (1.0F + 0.000002F) - ray_depth;
  // Measured from the nearer reading, so at an edge the larger penetration is the one held against
  // the thickness.
  s.penetration = ray_depth - std::min(linear, nearest);
  s.valid = true;
  return s;
}

bool intersects(const Sample& s) { return s.distance < 0.0F && s.valid; }

CpuResult cpu_march(const Ray& ray) {
  const std::array<float, 2> a = uv_to_ndc(ray.start_uv);
  const std::array<float, 2> b = uv_to_ndc(ray.end_uv);
  const std::array<float, 3> start{a[0], a[1], ray.start_z};
  const std::array<float, 3> end{b[0], b[1], ray.end_z};
  // Interpolates in device coordinates, depth included, because a straight line in space stays
  // straight there after projection.
  const auto at = [&](float t) {
    return std::array<float, 3>{start[0] + (end[0] - start[0]) * t, start[1] + (end[1] - start[1]) * t,
                                start[2] + (end[2] - start[2]) * t};
  };
  const float length_px = std::hypot((ray.end_uv[0] - ray.start_uv[0]) * SIZE, (ray.end_uv[1] - ray.start_uv[1]) * SIZE);
  // No more than about one step per texel crossed, and at least two. The plane_defaults ray
  // crosses 0.8 * 64 = 51 texels and keeps its 16 steps; first_sample_behind crosses 6 and is cut
  // from 16 to 6.
  const int steps = std::max(2, std::min(static_cast<int>(ray.linear_steps), static_cast<int>(std::floor(length_px))));
  const float k = 1.0F / NEAR;
  // Brings the thickness into the units of evaluate(): 0.25 becomes 0.25 / 0.1 = 2.5.
  const float thickness = ray.thickness * k;

  CpuResult out;
  out.steps = static_cast<std::uint32_t>(steps);
  // The bracket for the search: the low end is in front of the surface, the high end behind it.
  // The start of the ray is taken to be in front without being sampled.
  float lo_t = 0.0F;
  float hi_t = 1.0F;
  Sample lo_d;
  Sample hi_d;
  for (int step = 0; step < steps; ++step) {
    // The first sample is one step in and the last is exactly t = 1; two steps give 0.5 and 1. The
    // power of 1 leaves the spacing even.
    const float t = std::pow((static_cast<float>(step) + 1.0F) / static_cast<float>(steps), 1.0F);
    const Sample d = evaluate(at(t));
    if (intersects(d)) {
      hi_t = t;
      hi_d = d;
      out.intersected = true;
      break;
    }
    lo_t = t;
    lo_d = d;
  }
  // The last sample known to be in front, before any refinement.
  const float miss_t = lo_t;
  float hit_t = lo_t;
  Sample hit;
  if (out.intersected) {
    // Each pass halves the bracket and keeps one end on either side of the surface. Sixteen linear
    // steps and four passes narrow it from 1/16 to 1/256 of the ray.
    for (std::uint32_t i = 0; i < ray.bisection_steps; ++i) {
      const float mid = (lo_t + hi_t) * 0.5F;
      const Sample d = evaluate(at(mid));
      if (intersects(d)) {
        hi_t = mid;
        hi_d = d;
      } else {
        lo_t = mid;
        lo_d = d;
      }
    }
    // Takes the end that is behind the surface, since only that one has been sampled as an
    // intersection.
    hit_t = hi_t;
    hit = hi_d;
    if (ray.use_secant) {
      // Where a straight line between the two distances crosses zero: 0.3 and -0.1 give three
      // quarters of the way. The low distance is never negative and the high one always is, so the
      // divisor stays above zero.
      const float mid = lo_t + (hi_t - lo_t) * (lo_d.distance / (lo_d.distance - hi_d.distance));
      const Sample d = evaluate(at(mid));
      // Accepted only if it comes clearly closer than the low end. In secant_refused the guess
      // still lies over the plane, where the distance is about 0.33 as before, so it is dropped.
      // An unsampled low end has distance 0, which nothing can beat.
      if (std::fabs(d.distance) < lo_d.distance * 0.9F && d.valid) {
        hit_t = mid;
        hit = d;
        out.secant_accepted = true;
      }
    }
  }
  // Being behind the surface is not enough. A ray too far behind it is taken to pass behind a thin
  // object, and that is a miss.
  out.hit = out.intersected && hit.penetration < thickness && hit.distance < thickness;
  // A refused hit goes back to the last linear sample in front, not to the low end that bisection
  // may have moved since.
  out.hit_t = out.hit ? hit_t : miss_t;
  out.hit_uv = {ray.start_uv[0] + (ray.end_uv[0] - ray.start_uv[0]) * out.hit_t,
                ray.start_uv[1] + (ray.end_uv[1] - ray.start_uv[1]) * out.hit_t};
  // Divides by k again, so the penetration is reported in the same units as the thickness of the
  // ray.
  out.hit_penetration = out.hit ? hit.penetration / k : 0.0F;
  return out;
}

// ---- The test shader ----

// A stand-in for the mesh view bindings: the view uniform and the depth prepass only.
constexpr const char* VIEW_BINDINGS = R"(
#define_import_path kelvra_pbr::mesh_view_bindings

#import kelvra_render::view::View

@group(0) @binding(0) var<uniform> view: View;
@group(0) @binding(20) var depth_prepass_texture: texture_depth_2d;
)";

// A stand-in for the previous view the view conversions import; never read here.
constexpr const char* PREPASS_BINDINGS = R"(
#define_import_path kelvra_pbr::prepass_bindings

struct PreviousViewUniforms {
    view_from_world: mat4x4<f32>,
    clip_from_world: mat4x4<f32>,
    clip_from_view: mat4x4<f32>,
}

@group(0) @binding(2) var<uniform> previous_view_uniforms: PreviousViewUniforms;
)";

// One invocation marches all rays and writes two vectors for each: hit, t and the hit position,
// then the penetration and its fraction. That makes 32 bytes or 8 floats per ray, which the buffer
// size and the indexing in the GPU test depend on.
constexpr const char* MARCH_SHADER = R"(
#import kelvra_pbr::mesh_view_bindings::depth_prepass_texture
#import kelvra_pbr::raymarch::{
    depth_ray_march_from_cs,
    depth_ray_march_march,
    depth_ray_march_new_from_depth,
    depth_ray_march_to_cs,
}

struct Ray {
    start: vec4<f32>,
    end: vec4<f32>,
    linear_steps: u32,
    bisection_steps: u32,
    use_secant: u32,
    thickness: f32,
}

@group(1) @binding(0) var<storage, read> rays: array<Ray>;
@group(3) @binding(0) var<storage, read_write> out: array<vec4<f32>>;

@compute @workgroup_size(1)
fn main() {
    for (var i = 0u; i < arrayLength(&rays); i += 1u) {
        var march = depth_ray_march_new_from_depth(vec2<f32>(textureDimensions(depth_prepass_texture)));
        depth_ray_march_from_cs(&march, rays[i].start.xyz);
        depth_ray_march_to_cs(&march, rays[i].end.xyz);
        march.linear_steps = rays[i].linear_steps;
        march.bisection_steps = rays[i].bisection_steps;
        march.use_secant = rays[i].use_secant != 0u;
        march.depth_thickness_linear_z = rays[i].thickness;
        let result = depth_ray_march_march(&march);
        out[2u * i] = vec4<f32>(select(0.0, 1.0, result.hit), result.hit_t, result.hit_uv);
        out[2u * i + 1u] = vec4<f32>(result.hit_penetration, result.hit_penetration_frac, 0.0, 0.0);
    }
}
)";

std::vector<Library> march_libraries() {
  // The view module stands before the mesh view bindings, which import View from it. The ray
  // marcher comes last, after the bindings and conversions.
  return {core_library("maths.wgsl"),
          {kelvra_render::globals::globals_shader_source(), "globals.wgsl"},
          {kelvra_render::view::view_shader_source(), "view.wgsl"},
          {VIEW_BINDINGS, "mesh_view_bindings.wgsl"},
          {PREPASS_BINDINGS, "prepass_bindings.wgsl"},
          {render::view_transformations_shader_source(), "view_transformations.wgsl"},
          {raymarch_shader_source(), "raymarch.wgsl"}};
}

// The tests pick out cases by these names, so a renamed case has to be renamed there too.
struct Named {
  const char* name;
  Ray ray;
};

// Rays over the buffer; the box spans u 0.406 to 0.609 and v 0.203 to 0.5.
const std::vector<Named>& rays() {
  // Built once and shared, so the index of a ray here is also its index in the GPU records and
  // results. The values after the name are start, start depth, end, end depth, linear steps,
  // bisection steps, secant and thickness.
  static const std::vector<Named> all{
      // Down the plane beside the box, from well in front to behind it.
      {"plane_defaults", {{0.25F, 0.1F}, 0.5F, {0.25F, 0.9F}, 0.15F, 16, 4, true, 0.25F}},
      {"plane_no_secant", {{0.2F, 0.15F}, 0.45F, {0.3F, 0.95F}, 0.12F, 16, 3, false, 0.25F}},
      {"plane_right", {{0.8F, 0.2F}, 0.9F, {0.7F, 0.8F}, 0.2F, 16, 4, true, 0.25F}},
      // Zero and one linear steps still take two.
      {"zero_steps", {{0.25F, 0.1F}, 0.5F, {0.25F, 0.9F}, 0.15F, 0, 0, false, 1.0F}},
      {"one_step", {{0.25F, 0.1F}, 0.5F, {0.25F, 0.9F}, 0.15F, 1, 0, false, 1.0F}},
      // Already behind the plane at the first sample: refined between t = 0 and that sample.
      {"first_sample_behind", {{0.25F, 0.5F}, 0.21F, {0.25F, 0.6F}, 0.1F, 16, 4, true, 0.25F}},
      // Across into the box far behind its front: the secant lands before the edge and is refused.
      {"secant_refused", {{0.2F, 0.35F}, 0.18F, {0.5F, 0.35F}, 0.18F, 2, 0, true, 0.5F}},
      // The same path with the usual thickness: the box is thin, the ray misses.
      {"thin_box", {{0.2F, 0.35F}, 0.18F, {0.5F, 0.35F}, 0.18F, 16, 4, true, 0.25F}},
      // Parallel in front of the plane: nothing.
      {"in_front", {{0.1F, 0.8F}, 0.9F, {0.3F, 0.8F}, 0.9F, 16, 4, true, 0.25F}},
  };
  return all;
}

TEST(RaymarchShader, ComposesAlone) {
  const std::vector<Library> libraries = march_libraries();
  // Needs no driver, so the test shader is still checked where the march on the GPU is skipped.
  EXPECT_TRUE(compose_checked(libraries, MARCH_SHADER, {}, "raymarch_march").has_value());
}

// The CPU march itself takes the paths the cases are named for.
TEST(RaymarchCpu, CasesTakeTheirPaths) {
  // The result of the search is used without a check, so the name must be one from the list above.
  const auto find = [](const char* name) {
    const auto found = std::ranges::find_if(rays(), [&](const Named& n) { return std::string(n.name) == name; });
    return cpu_march(found->ray);
  };
  for (const char* name : {"plane_defaults", "plane_no_secant", "plane_right", "first_sample_behind"}) {
    EXPECT_TRUE(find(name).hit) << name;
  }
  for (const char* name : {"zero_steps", "one_step"}) {
    const CpuResult r = find(name);
    // The sample at 0.5 is still in front and the one at 1 is behind, by about 3.1 in the units of
    // evaluate(). The thickness of 1 allows 10, where the usual 0.25 would allow only 2.5 and
    // refuse the hit.
    EXPECT_EQ(r.steps, 2U) << name;
    EXPECT_TRUE(r.hit) << name;
    EXPECT_EQ(r.hit_t, 1.0F) << name;
  }
  const CpuResult behind = find("first_sample_behind");
  // Six steps are taken here, so the hit must lie before t = 1/6, between the unsampled start and
  // the first sample.
  EXPECT_LT(behind.hit_t, 1.0F / static_cast<float>(behind.steps));
  const CpuResult refused = find("secant_refused");
  // The ray is about 3.9 behind the front of the box, within the limit of 5 that its thickness of
  // 0.5 gives. In thin_box the limit is 2.5, so the same depth is a miss.
  EXPECT_TRUE(refused.intersected && !refused.secant_accepted && refused.hit);
  EXPECT_EQ(refused.hit_t, 1.0F);
  const CpuResult thin = find("thin_box");
  EXPECT_TRUE(thin.intersected);
  EXPECT_FALSE(thin.hit);
  EXPECT_FALSE(find("in_front").intersected);
}

TEST(RaymarchGpu, AgreesWithTheCpuMarchOverATiltedPlaneWithABox) {
  auto gpu_made = render::gpu_compute::software_gpu();
  // A machine without the driver skips the comparison; the composition and CPU tests still run
  // there.
  if (!gpu_made) GTEST_SKIP() << "no software Vulkan driver";
  const render::gpu_compute::ComputeGpu& g = *gpu_made;
  const std::vector<Library> libraries = march_libraries();
  const auto module = compose_checked(libraries, MARCH_SHADER, {}, "raymarch_march");
  ASSERT_TRUE(module.has_value());

  // The view: only the projection's near plane, element [3][2] of `clip_from_view`, is read.
  std::vector<float> view(768 / 4, 0.0F);
  // Matrices are stored by columns: the sixth matrix starts at float 80, and column 3, row 2 is 14
  // further on, at float 94.
  view[5 * 16 + 3 * 4 + 2] = NEAR;
  const gpu::Buffer view_buffer = g.buffer(render::gpu_compute::bytes_of(view), gpu::BufferUsages::UNIFORM);

  gpu::TextureDescriptor descriptor;
  descriptor.label = "tilted depth";
  descriptor.size = {SIZE, SIZE, 1};
  descriptor.format = gpu::TextureFormat::Depth32Float;
  descriptor.usage = gpu::TextureUsages::TEXTURE_BINDING | gpu::TextureUsages::COPY_DST;
  const std::vector<float> texels = depth_texels();
  const gpu::Texture depth = g.device.create_texture_with_data(g.queue, descriptor, gpu::TextureDataOrder::LayerMajor,
                                                               render::gpu_compute::bytes_of(texels));
  gpu::SamplerDescriptor linear;
  linear.mag_filter = gpu::FilterMode::Linear;
  linear.min_filter = gpu::FilterMode::Linear;
  const gpu::SamplerDescriptor nearest;

  std::vector<GpuRay> records;
  for (const Named& named : rays()) {
    const Ray& r = named.ray;
    const auto a = uv_to_ndc(r.start_uv);
    const auto b = uv_to_ndc(r.end_uv);
    // Records follow the order of rays(), and the bool becomes 1 or 0 for the shader.
    records.push_back(GpuRay{{a[0], a[1], r.start_z, 1.0F}, {b[0], b[1], r.end_z, 1.0F}, r.linear_steps,
                             r.bisection_steps, r.use_secant ? 1U : 0U, r.thickness});
  }
  const gpu::Buffer ray_buffer = g.buffer(render::gpu_compute::bytes_of(records), gpu::BufferUsages::STORAGE);

  render::gpu_compute::Entries entries;
  // The numbers are those declared in the shader sources: the view at 0 and the depth texture at
  // 20. The previous view at binding 2 gets no buffer because it is never read.
  entries[0] = {{0, gpu::BufferBinding{view_buffer, 0, std::nullopt}}, {20, depth.create_view({})}};
  entries[1] = {{0, gpu::BufferBinding{ray_buffer, 0, std::nullopt}}};
  entries[2] = {{2, g.device.create_sampler(linear)}, {3, g.device.create_sampler(nearest)}};
  const auto out = render::gpu_compute::as<float>(g.run(*module, entries, rays().size() * 32, "raymarch_march"));
  // Eight floats per ray must be there before the loop below points into them.
  ASSERT_EQ(out.size(), rays().size() * 8);

  for (std::size_t i = 0; i < rays().size(); ++i) {
    const Named& named = rays()[i];
    SCOPED_TRACE(named.name);
    const CpuResult cpu = cpu_march(named.ray);
    const float* result = &out[i * 8];
    EXPECT_EQ(result[0] != 0.0F, cpu.hit);
    // Within one texel, 1/64 of the screen, which leaves room for the filtering and rounding of
    // the driver.
    EXPECT_NEAR(result[2], cpu.hit_uv[0], 1.0F / SIZE);
    EXPECT_NEAR(result[3], cpu.hit_uv[1], 1.0F / SIZE);
    if (cpu.hit) {
      // Compared only for a hit, as the CPU march reports 0 otherwise. The tolerance is in the
      // units of the thickness, which is 0.25 for most rays.
      EXPECT_NEAR(result[4], cpu.hit_penetration, 0.02F);
    }
    // Two linear steps and a refused secant end exactly on the last linear sample.
    const std::string name = named.name;
    // With two steps the last sample is at 2/2, exactly 1, and no refinement moves it, so this
    // comparison needs no tolerance.
    if (name == "zero_steps" || name == "one_step" || name == "secant_refused") {
      EXPECT_EQ(result[1], 1.0F);
    }
    if (name == "first_sample_behind") {
      EXPECT_LT(result[1], 1.0F / static_cast<float>(cpu.steps));
    }
  }
}

}  // namespace
}  // namespace kelvra_pbr::ssr
