// The fragment lighting, post-lighting, G-buffer and transmission libraries run on the software
// Vulkan driver against a CPU evaluation: a fragment lit by a directional light and the ambient
// light (with and without its mesh receiving shadows from fully blocked shadow maps, and with the
// cluster's point and spot lights), the fog modes and the material's fog bit, in-shader tonemapping
// with debanding, premultiplication for the blend states, the G-buffer texel and the fragment
// rebuilt from it, and the blurred transmission background.

#include "kelvra_pbr/pbr_material/uniform.hpp"
#include "kelvra_pbr/render/mesh_records.hpp"

#include "cpu_reference_support.hpp"
#include "gpu_compute_support.hpp"
#include "pbr_shader_support.hpp"

#include <platform/gpu/gpu.hpp>
#include <platform/shader/valid/validator.hpp>
#include <platform/testing/gpu.hpp>
#include <shadeloom/compose/shader_defs.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvra_pbr::render::pbr_functions_gpu_test {
namespace {

namespace gpu = platform::gpu;
namespace ir = platform::shader::ir;
namespace material_flags = pbr_material::standard_material_flags;
using namespace cpu_reference;
using gpu_compute::as;
using gpu_compute::bytes_of;
using gpu_compute::Entries;
using shadeloom::compose::ShaderDefValue;
using UVec4 = std::array<std::uint32_t, 4>;

// Runs small compute shaders that call the shader library on batches of hand-made cases, then
// compares the rows they write with the same formulas evaluated on the CPU. A test composes its
// shader with a set of defines, reads struct offsets from the composed module to fill the uniform
// buffers, binds what the entry point uses and indexes the output by case number and row. The
// camera, viewport, exposure and light constants feed both the uniform bytes and the CPU formulas,
// so a change to one moves both sides together. CPU inputs are mostly rounded to 32 bits first,
// because the shader receives them that way. Without a software Vulkan driver the tests skip
// instead of failing.
constexpr auto UNIFORM = gpu::BufferUsages::UNIFORM;
constexpr auto STORAGE = gpu::BufferUsages::STORAGE;

using Gpu = gpu_compute::ComputeGpu;
using gpu_compute::software_gpu;

// ---- Composition and layout ----------------------------------------------------------------------

std::optional<ir::Module> compose(shadeloom::compose::Composer& composer, std::string_view source,
                                  const std::vector<std::string>& defs, const std::string& name,
                                  std::optional<std::int32_t> blur_taps = std::nullopt) {
  // The tap count goes in last with insert_or_assign, so it replaces a value that the defaults may
  // already hold. With nullopt the define is left alone, and the transmission test then reckons
  // with 8 taps on the CPU side.
  shadeloom::compose::ShaderDefs all = shader_testing::defs_of(defs, shader_testing::UNIFORM_FORM);
  if (blur_taps)
    all.insert_or_assign("SCREEN_SPACE_SPECULAR_TRANSMISSION_BLUR_TAPS", ShaderDefValue::Int(*blur_taps));
  return shader_testing::compose_checked(composer, source, all, name);
}

// The view bindings of `pool` that the entry point of `module` uses, and the test's own entries: the
// layout the pipeline derives holds only those.
Entries with_view_bindings(const ir::Module& module,
                           const std::map<std::uint32_t, gpu::BindingResource>& pool, Entries entries) {
  // A module that fails validation has no usage table to read. The failure is recorded without
  // aborting, and the caller gets its own entries back unchanged.
  const auto info = platform::shader::valid::validate(module);
  if (!info || info->entry_points.empty()) {
    ADD_FAILURE() << "the module does not validate";
    return entries;
  }
  const std::vector<bool>& uses = info->entry_points.front().global_uses;
  // The index runs in step with global_variables, because global_uses is looked up by a variable's
  // position. It has to advance for skipped variables too, or later ones would be tested against
  // the wrong flag.
  std::uint32_t index = 0;
  for (const auto global : module.global_variables) {
    const auto& binding = global.value.binding;
    if (index < uses.size() && uses[index] && binding && binding->group == 0) {
      const auto found = pool.find(binding->binding);
      if (found == pool.end()) {
        // A binding the shader uses but the pool lacks fails the test by number here. An empty
        // pool is therefore a valid argument just for shaders that touch nothing in group 0.
        ADD_FAILURE() << "no resource for the view binding " << binding->binding;
      } else {
        entries[0].push_back({binding->binding, found->second});
      }
    }
    ++index;
  }
  return entries;
}

// ---- The view --------------------------------------------------------------------------------------

constexpr double EXPOSURE = 0.5;
// A viewport off the target's origin, twice as wide as high.
constexpr Vec4 VIEWPORT{8.0F, 4.0F, 64.0F, 32.0F};

// A camera at (0, 0.5, 6) looking down -z through an infinite reverse-z perspective; every matrix
// rounded to 32 bits as the GPU receives it.
struct Camera {
  D3 position{0.0, 0.5, 6.0};
  M4 view_from_world;
  M4 clip_from_view;
  M4 clip_from_world;
  M4 world_from_clip;
};

// Builds the matrices in 64 bits and rounds each one at the end, so errors do not pile up through
// the product and the inverses. Matrices are indexed by column first: world_from_view is the
// identity with the camera position in column 3. There is no rotation, so the camera's axes are
// the world's axes.
Camera camera() {
  Camera c;
  M4 world_from_view{};
  for (int i = 0; i < 4; ++i) world_from_view[i][i] = 1.0;
  world_from_view[3] = {c.position.x, c.position.y, c.position.z, 1.0};
  // The aspect ratio is that of the viewport, 64 / 32 = 2, and not of the whole target.
  const M4 projection = perspective(0.9, VIEWPORT[2] / VIEWPORT[3], 0.1);
  const M4 view_from_world = inverse(world_from_view);
  const M4 clip_from_world = times(projection, view_from_world);
  c.view_from_world = f32(view_from_world);
  c.clip_from_view = f32(projection);
  c.clip_from_world = f32(clip_from_world);
  c.world_from_clip = f32(inverse(clip_from_world));
  return c;
}

// The view uniform of `camera()`: the matrices, the camera, the exposure, the viewport, and a colour
// grading that leaves colours as they are.
std::vector<std::uint8_t> view_bytes(const Layout& layout) {
  const Camera c = camera();
  // The buffer starts zeroed and takes its size and offsets from the composed module, so members
  // that are not written below read as 0 in the shader.
  std::vector<std::uint8_t> bytes(layout.size("View"));
  put_matrix(bytes, layout.at("View", "clip_from_world"), c.clip_from_world);
  put_matrix(bytes, layout.at("View", "unjittered_clip_from_world"), c.clip_from_world);
  put_matrix(bytes, layout.at("View", "world_from_clip"), c.world_from_clip);
  // Inverts the already rounded matrix, so that this one and view_from_world stay inverses of each
  // other as the shader sees them. The same holds for view_from_clip below.
  put_matrix(bytes, layout.at("View", "world_from_view"), inverse(c.view_from_world));
  put_matrix(bytes, layout.at("View", "view_from_world"), c.view_from_world);
  put_matrix(bytes, layout.at("View", "clip_from_view"), c.clip_from_view);
  put_matrix(bytes, layout.at("View", "view_from_clip"), inverse(c.clip_from_view));
  // The fourth component is a filler and is dropped in the next statement. A vec3 in a uniform
  // struct occupies 12 bytes and a scalar may follow directly, so writing four floats could
  // overwrite the next member.
  const Vec4 position = vec4(c.position, EXPOSURE);
  put(bytes, layout.at("View", "world_position"),
      std::array<float, 3>{position[0], position[1], position[2]});
  put(bytes, layout.at("View", "exposure"), static_cast<float>(EXPOSURE));
  put(bytes, layout.at("View", "viewport"), VIEWPORT);
  put(bytes, layout.at("View", "color_grading") + layout.at("ColorGrading", "post_saturation"), 1.0F);
  return bytes;
}

// The fragment coordinate of world point `p` (its depth in z).
Vec4 frag_coord_of(D3 p) {
  // Needs a point in front of the camera: clip w is the divisor and reaches 0 on the camera plane.
  const D4 clip = times(camera().clip_from_world, D4{p.x, p.y, p.z, 1.0});
  const D3 ndc{clip[0] / clip[3], clip[1] / clip[3], clip[2] / clip[3]};
  // Maps -1..1 to the viewport and flips y, since pixel rows grow downward. A point straight ahead
  // of the camera has x and y of 0 and lands at (0.5 * 64 + 8, 0.5 * 32 + 4) = (40, 20). Depth
  // passes through unscaled.
  return {static_cast<float>((ndc.x * 0.5 + 0.5) * VIEWPORT[2] + VIEWPORT[0]),
          static_cast<float>((-ndc.y * 0.5 + 0.5) * VIEWPORT[3] + VIEWPORT[1]), static_cast<float>(ndc.z),
          1.0F};
}

// ---- The surface ---------------------------------------------------------------------------------

struct Surface {
  // Position, N and V have to be set by the caller, with N and V of unit length and V pointing
  // from the surface to the camera. The defaults below describe a plain white dielectric that
  // emits nothing.
  D3 position;
  D3 N;
  D3 V;
  double perceptual_roughness = 0.5;
  double metallic = 0.0;
  Vec4 base_color{1.0F, 1.0F, 1.0F, 1.0F};
  Vec4 emissive{0.0F, 0.0F, 0.0F, 1.0F};
  D3 reflectance{0.5, 0.5, 0.5};
};

// Metals have no diffuse part: metallic 1 gives black whatever the base colour.
D3 diffuse_color_of(const Surface& s) { return xyz(s.base_color) * (1.0 - s.metallic); }
D3 f0_of(const Surface& s) {
  // Blends the dielectric reflectance with the base colour by metallic, per channel. Reflectance
  // 0.5 on a dielectric gives 0.16 * 0.25 = 0.04. Reflectance 0.25, metallic 0.2 and base 0.5 give
  // 0.16 * 0.0625 * 0.8 + 0.5 * 0.2 = 0.108.
  return 0.16 * s.reflectance * s.reflectance * (1.0 - s.metallic) + xyz(s.base_color) * s.metallic;
}
// The floor keeps the value above zero for surfaces seen edge-on or from behind. The test shader
// applies the same 0.0001, and the two have to stay equal.
double n_dot_v(const Surface& s) { return std::max(dot(s.N, s.V), 0.0001); }

// The lighting input the fragment lighting builds for `s`: one layer, no clearcoat or anisotropy.
Input input_of(const Surface& s) {
  Input input;
  input.base.N = s.N;
  // V points away from the surface, so it is negated to get the incoming direction that reflect
  // expects.
  input.base.R = reflect(-s.V, s.N);
  input.base.NdotV = n_dot_v(s);
  input.base.perceptual_roughness = s.perceptual_roughness;
  input.base.roughness = perceptual_roughness_to_roughness(s.perceptual_roughness);
  input.P = s.position;
  input.V = s.V;
  input.diffuse_color = diffuse_color_of(s);
  input.F0 = f0_of(s);
  // Uses the perceptual roughness, not the squared one stored just above, together with the
  // floored NdotV. The shader passes the same pair to F_AB.
  input.F_ab = f_ab(s.perceptual_roughness, input.base.NdotV);
  return input;
}

// ---- Lighting a fragment -------------------------------------------------------------------------

const D3 DIRECTION_TO_LIGHT = f32(normalize({0.3, 0.8, 0.5}));
// These light colours are sums of powers of two, so their 32-bit copies in the uniform buffer
// equal the doubles used by the CPU formulas.
const D3 DIRECTIONAL_COLOR{2.0, 1.75, 1.5};
const D3 AMBIENT_COLOR{0.25, 0.375, 0.5};

// Writes four rows per case: the complete lighting result, the diffuse colour, F0, and the light
// of the two clustered lights evaluated directly by index. The fourth row is computed for each
// case, whether or not its cluster lists those lights, and the test adds it to the expected value
// where they should count. The count of rows here fixes the factor 4 used for the output size and
// the indices.
constexpr const char* LIGHTING = R"(
#import kelvra_pbr::pbr_functions
#import kelvra_pbr::pbr_types
#import kelvra_pbr::lighting

struct Case {
    world_position: vec4<f32>,
    frag_coord: vec4<f32>,
    // N and the perceptual roughness.
    n: vec4<f32>,
    // V and metallic.
    v: vec4<f32>,
    base_color: vec4<f32>,
    emissive: vec4<f32>,
    reflectance: vec4<f32>,
    // Mesh flags, material flags.
    flags: vec4<u32>,
};

@group(3) @binding(0) var<storage, read_write> out: array<vec4<f32>>;
@group(3) @binding(1) var<storage, read> cases: array<Case>;

@compute @workgroup_size(1)
fn main() {
    for (var i = 0u; i < arrayLength(&cases); i++) {
        let c = cases[i];
        var pbr_input = pbr_types::pbr_input_new();
        pbr_input.material.base_color = c.base_color;
        pbr_input.material.emissive = c.emissive;
        pbr_input.material.perceptual_roughness = c.n.w;
        pbr_input.material.metallic = c.v.w;
        pbr_input.material.reflectance = c.reflectance.xyz;
        pbr_input.material.flags = c.flags.y;
        pbr_input.flags = c.flags.x;
        pbr_input.frag_coord = c.frag_coord;
        pbr_input.world_position = c.world_position;
        pbr_input.world_normal = c.n.xyz;
        pbr_input.N = c.n.xyz;
        pbr_input.V = c.v.xyz;

        let diffuse = pbr_functions::calculate_diffuse_color(c.base_color.rgb, c.v.w, 0.0, 0.0);
        let f0 = pbr_functions::calculate_F0(c.base_color.rgb, c.v.w, c.reflectance.xyz);

        // Point light 0 and spot light 1 by themselves, with the input the fragment lighting builds.
        var input: lighting::LightingInput;
        let NdotV = max(dot(c.n.xyz, c.v.xyz), 0.0001);
        input.layers[lighting::LAYER_BASE].NdotV = NdotV;
        input.layers[lighting::LAYER_BASE].N = c.n.xyz;
        input.layers[lighting::LAYER_BASE].R = reflect(-c.v.xyz, c.n.xyz);
        input.layers[lighting::LAYER_BASE].perceptual_roughness = c.n.w;
        input.layers[lighting::LAYER_BASE].roughness = lighting::perceptualRoughnessToRoughness(c.n.w);
        input.P = c.world_position.xyz;
        input.V = c.v.xyz;
        input.diffuse_color = diffuse;
        input.F0_ = f0;
        input.F_ab = lighting::F_AB(c.n.w, NdotV);
        let clustered = lighting::point_light(0u, &input, true, true) + lighting::spot_light(1u, &input, true);

        out[4u * i] = pbr_functions::apply_pbr_lighting(pbr_input);
        out[4u * i + 1u] = vec4<f32>(diffuse, 0.0);
        out[4u * i + 2u] = vec4<f32>(f0, 0.0);
        out[4u * i + 3u] = vec4<f32>(clustered, 0.0);
    }
}
)";

// Has to match the shader's Case byte for byte: seven vec4s and one vec4 of integers, 128 bytes
// with no padding, so that a vector of records can be uploaded as the storage array. Members of
// the two structs must keep the same order.
struct GpuCase {
  Vec4 world_position, frag_coord, n, v, base_color, emissive, reflectance;
  UVec4 flags;
};

// A depth texture of `layers` 4x4 layers, every texel at the near plane (reversed depth): whatever
// it is compared with lies behind it, in shadow.
gpu::Texture blocked_depth(const Gpu& gpu, std::uint32_t layers) {
  gpu::TextureDescriptor descriptor;
  descriptor.label = "blocked shadow maps";
  descriptor.size = {4, 4, layers};
  descriptor.format = gpu::TextureFormat::Depth32Float;
  descriptor.usage = gpu::TextureUsages::TEXTURE_BINDING | gpu::TextureUsages::COPY_DST;
  // 16 texels per layer, all equal, so the order of layers and rows in the upload does not matter.
  const std::vector<float> texels(std::size_t{16} * layers, 1.0F);
  return gpu.device.create_texture_with_data(gpu.queue, descriptor, gpu::TextureDataOrder::LayerMajor,
                                             bytes_of(texels));
}

// Point light 0 and spot light 1, both casting shadows, lit fragments at the right half of the
// viewport only: cluster 0 (left) lists nothing, cluster 1 (right) the two lights.
struct ClusterLights {
  // The objects are raw bytes, since their struct offsets come from the shader module. The two
  // index tables are packed four 32-bit words to a vec4, the element size that uniform arrays
  // require.
  std::vector<std::uint8_t> objects;
  std::vector<UVec4> offsets;
  std::vector<UVec4> ids;
};

ClusterLights cluster_lights(const Layout& layout) {
  ClusterLights out;
  const std::uint32_t size = layout.size("ClusterableObject");
  // The array is filled to its full length of 204 objects, though objects 0 and 1 alone get
  // values. The rest stay zero.
  out.objects.resize(std::size_t{size} * 204);
  const auto object = [&](std::uint32_t id, Vec4 custom, Vec4 color_range, Vec4 position,
                          std::uint32_t flags) {
    // Objects lie back to back, so the id times the struct size is the object's first byte, and
    // member offsets are added to it.
    const std::uint32_t at = id * size;
    put(out.objects, at + layout.at("ClusterableObject", "light_custom_data"), custom);
    put(out.objects, at + layout.at("ClusterableObject", "color_inverse_square_range"), color_range);
    put(out.objects, at + layout.at("ClusterableObject", "position_radius"), position);
    put(out.objects, at + layout.at("ClusterableObject", "flags"), flags);
    put(out.objects, at + layout.at("ClusterableObject", "shadow_map_near_z"), 0.1F);
    put(out.objects, at + layout.at("ClusterableObject", "spot_light_tan_angle"), 1.0F);
  };
  // The point light's cube projection: near 0.1.
  object(0, {0.0F, -1.0F, 0.1F, 0.0F}, {3.0F, 2.5F, 2.0F, 0.01F}, {1.5F, 2.0F, 2.0F, 0.1F}, 1U);
  // The spot light aimed at the origin, 40 degrees wide; its y is negative.
  const D3 spot_position{-1.0, 2.0, 1.5};
  // The light is aimed from its position at the origin, so the direction is the negated position,
  // normalized: about (0.37, -0.74, -0.56).
  const D3 direction = normalize(-spot_position);
  // The cone fades linearly in the cosine between 10 and 40 degrees from the axis. The scale is 1
  // / (0.985 - 0.766), about 4.57, and the offset -0.766 * 4.57, about -3.50. Cosine times scale
  // plus offset then gives 1 at 10 degrees and 0 at 40.
  const double inner = std::cos(10.0 * PI / 180.0);
  const double outer = std::cos(40.0 * PI / 180.0);
  const double scale = 1.0 / (inner - outer);
  // The custom data has room for just x and z of the direction next to the scale and the offset.
  // The length of y follows from the direction being a unit vector, and its sign is carried by the
  // extra flag bit 2 that the point light does not set.
  object(1, vec4(D3{direction.x, direction.z, scale}, -outer * scale), {1.0F, 2.0F, 3.0F, 0.02F},
         vec4(spot_position, 0.2), 1U | 2U);
  // Word c of this table belongs to cluster c, four to a vec4, so cluster 1 is element [0][1].
  // Cluster 0 keeps the value 0 and lists no lights.
  out.offsets.assign(1024, UVec4{});
  // Cluster 1: offset 0, one point light, one spot light.
  out.offsets[0][1] = (1U << 9) | 1U;
  out.ids.assign(1024, UVec4{});
  // Light ids are single bytes, packed from the low end of the word: id 0 for the point light
  // first, then id 1 for the spot light. The order follows the counts in the cluster's entry.
  out.ids[0][0] = 0U | (1U << 8);
  return out;
}

std::vector<std::uint8_t> lights_bytes(const Layout& layout) {
  std::vector<std::uint8_t> bytes(layout.size("Lights"));
  const std::uint32_t light = layout.at("Lights", "directional_lights");
  // Both arrays are addressed at element 0, so adding the two member offsets is enough and no
  // stride is needed.
  const std::uint32_t cascade = light + layout.at("DirectionalLight", "cascades");
  // One cascade holding the fragments: x and y over [-4, 4], depth 0.5 + z / 20.
  M4 cascade_matrix{};
  cascade_matrix[0][0] = 0.25;
  cascade_matrix[1][1] = 0.25;
  cascade_matrix[2][2] = 0.05;
  // The last column adds the depth offset and keeps w at 1, as for an orthographic projection. A
  // fragment at z = 0.4 gets depth 0.5 + 0.4 * 0.05 = 0.52, which lies behind the 1.0 stored in
  // the blocked maps.
  cascade_matrix[3] = {0.0, 0.0, 0.5, 1.0};
  put_matrix(bytes, cascade + layout.at("DirectionalCascade", "clip_from_world"), cascade_matrix);
  put(bytes, cascade + layout.at("DirectionalCascade", "texel_size"), 0.01F);
  // Far beyond the fragments of these cases, so the single cascade covers them all.
  put(bytes, cascade + layout.at("DirectionalCascade", "far_bound"), 1000.0F);
  put(bytes, light + layout.at("DirectionalLight", "color"), vec4(DIRECTIONAL_COLOR, 1.0));
  const Vec4 direction = vec4(DIRECTION_TO_LIGHT, 0.0);
  put(bytes, light + layout.at("DirectionalLight", "direction_to_light"),
      std::array<float, 3>{direction[0], direction[1], direction[2]});
  put(bytes, light + layout.at("DirectionalLight", "flags"), std::uint32_t{1});
  put(bytes, light + layout.at("DirectionalLight", "num_cascades"), std::uint32_t{1});
  put(bytes, layout.at("Lights", "ambient_color"), vec4(AMBIENT_COLOR, 1.0));
  // Two clusters side by side, one slice deep.
  put(bytes, layout.at("Lights", "cluster_dimensions"), UVec4{2, 1, 1, 2});
  // Clusters per pixel. With 2 / 64 = 0.03125 in x, a fragment 16.5 pixels from the viewport's
  // left edge gives 0.52 and falls in column 0, and one at 48.5 pixels gives 1.52 and falls in
  // column 1.
  put(bytes, layout.at("Lights", "cluster_factors"),
      Vec4{2.0F / VIEWPORT[2], 1.0F / VIEWPORT[3], 1.0F, 0.0F});
  put(bytes, layout.at("Lights", "n_directional_lights"), std::uint32_t{1});
  // Spot light 1 uses layer 1 of the shadow map array.
  put(bytes, layout.at("Lights", "spot_light_shadowmap_offset"), std::int32_t{0});
  return bytes;
}

// Whether every component of `actual` lies within `tolerance` of `expected`.
::testing::AssertionResult near(const Vec4& actual, D3 expected, double alpha, double tolerance) {
  const std::array<double, 4> e{expected.x, expected.y, expected.z, alpha};
  for (int i = 0; i < 4; ++i) {
    // Written as a negated comparison so that NaN fails: every comparison with NaN is false, and a
    // plain greater-than test would let it pass.
    if (!(std::abs(actual[i] - e[i]) <= tolerance)) {
      return ::testing::AssertionFailure()
             << "(" << actual[0] << ", " << actual[1] << ", " << actual[2] << ", " << actual[3]
             << ") instead of (" << e[0] << ", " << e[1] << ", " << e[2] << ", " << e[3] << ")";
    }
  }
  return ::testing::AssertionSuccess();
}

// Compares whole fragments with directional light times shadow, plus ambient light, plus emission,
// all from the CPU formulas. The cluster's lights are the exception: their share is taken from the
// shader's own fourth row, so that part checks that they are picked by cluster, shadowed and
// exposed, and not their brightness.
TEST(PbrFunctionsGpu, FragmentLightingMatchesTheCpuWithAndWithoutShadows) {
  const auto gpu = software_gpu();
  if (!gpu) GTEST_SKIP() << "no Vulkan 1.3 driver";
  auto composer = shader_testing::pbr_composer();
  ASSERT_TRUE(composer.has_value());
  const auto module =
      compose(*composer, LIGHTING, {"SHADOW_FILTER_METHOD_HARDWARE_2X2"}, "fragment_lighting");
  ASSERT_TRUE(module.has_value());
  const Layout layout{&*module};

  struct Case {
    const char* what;
    Surface surface;
    // The defaults put a case in the left, empty cluster and out of the reach of shadows, so a
    // plain case sees the directional and the ambient light alone.
    bool right_cluster = false;
    bool receiver = false;
  };
  // Rounds each input to 32 bits before the CPU uses it, because the shader gets the same rounded
  // values. Without that the small tolerances would also measure the rounding of the inputs.
  const auto surface = [](D3 position, D3 normal, double roughness, double metallic, Vec4 base) {
    Surface s;
    s.position = f32(position);
    s.N = f32(normalize(normal));
    s.V = f32(normalize(camera().position - position));
    s.perceptual_roughness = f32(roughness);
    s.metallic = f32(metallic);
    s.base_color = base;
    return s;
  };
  // Reused unchanged by the shadow and cluster cases, so their results differ from the first case
  // by the shadow and the lights alone.
  const Surface rough_red = surface({0.2, -0.3, 0.4}, {0.2, 0.9, 0.4}, 0.8, 0.0, {0.8F, 0.1F, 0.1F, 1.0F});
  Surface emissive_dim = surface({-0.5, 0.1, 0.0}, {-0.1, 0.6, 0.8}, 0.5, 0.0, {0.3F, 0.6F, 0.3F, 0.75F});
  emissive_dim.emissive = {0.5F, 0.25F, 0.125F, 0.0F};
  // A copy that differs in the emissive alpha and nothing else, so subtracting the two results
  // cancels the lighting and leaves the effect of exposure on the emission.
  Surface emissive_exposed = emissive_dim;
  emissive_exposed.emissive[3] = 1.0F;
  Surface grey_reflectance = surface({0.4, 0.4, -0.2}, {0.5, 0.5, 0.7}, 0.35, 0.2, {0.5F, 0.5F, 0.9F, 1.0F});
  grey_reflectance.reflectance = {0.25, 0.75, 1.0};
  // The order matters: the checks after the loop address the metal as 2, the shadow receiver as 4
  // and the two emission cases as 7 and 8.
  const std::vector<Case> cases{
      {"rough dielectric", rough_red},
      {"glossy dielectric", surface({-0.3, 0.2, 0.1}, {0.1, 0.7, 0.7}, 0.3, 0.0, {0.2F, 0.4F, 0.9F, 1.0F})},
      {"metal", surface({0.1, 0.0, -0.3}, {0.3, 0.8, 0.5}, 0.4, 1.0, {1.0F, 0.75F, 0.375F, 1.0F})},
      {"reflectance per channel", grey_reflectance},
      {"shadow receiver", rough_red, false, true},
      {"cluster lights", rough_red, true},
      {"cluster lights, shadow receiver", rough_red, true, true},
      {"emission without exposure", emissive_dim},
      {"emission exposed", emissive_exposed},
  };

  std::vector<GpuCase> records;
  for (const Case& c : cases) {
    const Surface& s = c.surface;
    // The depth and the row come from the real projection, and the column alone is replaced below.
    // Shading takes the world position from the record, so moving the column changes the cluster
    // and not the geometry.
    Vec4 frag = frag_coord_of(s.position);
    // The cluster is chosen by the column: left half or right half of the viewport.
    frag[0] = VIEWPORT[0] + (c.right_cluster ? 48.5F : 16.5F);
    records.push_back({vec4(s.position, 1.0),
                       frag,
                       vec4(s.N, s.perceptual_roughness),
                       vec4(s.V, s.metallic),
                       s.base_color,
                       s.emissive,
                       vec4(s.reflectance, 0.0),
                       // Every mesh bit but the receiver's, so that only that one decides.
                       {c.receiver ? 0xFFFFFFFFU : ~mesh::mesh_flags::SHADOW_RECEIVER, 0, 0, 0}});
  }

  const gpu::Buffer view = gpu->buffer(view_bytes(layout), UNIFORM);
  const gpu::Buffer lights = gpu->buffer(lights_bytes(layout), UNIFORM);
  const ClusterLights clustered = cluster_lights(layout);
  const gpu::Buffer objects = gpu->buffer(clustered.objects, UNIFORM);
  const gpu::Buffer offsets = gpu->buffer(bytes_of(clustered.offsets), UNIFORM);
  const gpu::Buffer ids = gpu->buffer(bytes_of(clustered.ids), UNIFORM);
  const gpu::Buffer case_buffer = gpu->buffer(bytes_of(records), STORAGE);
  // All zero, so the frame counter is 0.
  const gpu::Buffer globals = gpu->buffer(std::vector<std::uint8_t>(layout.size("Globals")), UNIFORM);
  // Six layers make up the single cube that the point light, light 0, needs.
  const gpu::Texture cubes = blocked_depth(*gpu, 6);
  gpu::TextureViewDescriptor cube_view;
  // The dimension has to be given: a 2D texture with six layers would otherwise be viewed as a
  // plain array and not match a cube binding.
  cube_view.dimension = gpu::TextureViewDimension::CubeArray;
  // Two layers: the spot light reads layer 1, which leaves layer 0 to the directional light's
  // cascade.
  const gpu::Texture maps = blocked_depth(*gpu, 2);
  gpu::TextureViewDescriptor map_view;
  map_view.dimension = gpu::TextureViewDimension::D2Array;
  gpu::SamplerDescriptor comparison;
  // With reversed depth a fragment is lit when its depth is at least the stored one. Against maps
  // filled with 1.0, a depth of 0.52 fails the test and the light is blocked.
  comparison.compare = gpu::CompareFunction::GreaterEqual;
  const gpu::Sampler sampler = gpu->device.create_sampler(comparison);
  // Keyed by binding number in group 0. It may hold more than the shader uses, because
  // with_view_bindings picks out the bindings the entry point needs. The buffers and textures are
  // locals that live until the run is over.
  const std::map<std::uint32_t, gpu::BindingResource> pool{
      {0, gpu::BufferBinding{view, 0, std::nullopt}},
      {1, gpu::BufferBinding{lights, 0, std::nullopt}},
      {2, cubes.create_view(cube_view)},
      {3, sampler},
      {5, maps.create_view(map_view)},
      {6, sampler},
      {8, gpu::BufferBinding{objects, 0, std::nullopt}},
      {9, gpu::BufferBinding{ids, 0, std::nullopt}},
      {10, gpu::BufferBinding{offsets, 0, std::nullopt}},
      {11, gpu::BufferBinding{globals, 0, std::nullopt}},
  };
  // Nine cases of four rows make 36 vec4s, 576 bytes. The output buffer at binding 0 of group 3 is
  // not among the entries; it is described by this size.
  const auto out = as<Vec4>(gpu->run(
      *module,
      with_view_bindings(*module, pool, {{3, {{1, gpu::BufferBinding{case_buffer, 0, std::nullopt}}}}}),
      records.size() * 4 * sizeof(Vec4), "fragment_lighting"));
  ASSERT_EQ(out.size(), records.size() * 4);

  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.what);
    const Surface& s = c.surface;
    // A blocked map removes the directional light completely, while the ambient light is added
    // outside the product and stays.
    const double shadow = c.receiver ? 0.0 : 1.0;
    // The emissive alpha blends between full and exposed strength. Emission 0.5 with base alpha
    // 0.75 gives 0.375 at emissive alpha 0, and 0.375 * (1 + (0.5 - 1) * 1) = 0.1875 at alpha 1.
    const D3 emission = xyz(s.emissive) * s.base_color[3] * (1.0 + (EXPOSURE - 1.0) * s.emissive[3]);
    const Input input = input_of(s);
    const D3 expected =
        EXPOSURE * (directional_light({DIRECTION_TO_LIGHT, DIRECTIONAL_COLOR}, input, true, {}) * shadow +
                    ambient_light(input, {1.0, 1.0, 1.0}, AMBIENT_COLOR)) +
        emission;
    // The cluster's lights add their own light, unless they are shadowed too.
    const D3 cluster = c.right_cluster && !c.receiver ? EXPOSURE * xyz(out[4 * i + 3]) : D3{};
    // The tolerance is two steps of an 8-bit channel, about 0.008, much wider than the 1e-6 for
    // the two simple colour formulas below.
    EXPECT_TRUE(near(out[4 * i], expected + cluster, s.base_color[3], 2.0 / 255.0));
    EXPECT_TRUE(near(out[4 * i + 1], diffuse_color_of(s), 0.0, 1e-6));
    EXPECT_TRUE(near(out[4 * i + 2], f0_of(s), 0.0, 1e-6));
    if (c.right_cluster) {
      // Guards the comparison above: if the clustered lights gave zero, adding them or leaving
      // them out would look the same and the cluster cases would prove nothing.
      EXPECT_GT(std::min({out[4 * i + 3][0], out[4 * i + 3][1], out[4 * i + 3][2]}), 0.01F)
          << "the cluster's lights reach the fragment";
    }
  }
  // A fully metallic material: no diffuse light, the base colour reflected.
  EXPECT_EQ(out[2 * 4 + 1], (Vec4{0.0F, 0.0F, 0.0F, 0.0F}));
  // Exact equality is possible because 1 - metallic is 0 and the base colour's channels are exact
  // binary fractions.
  EXPECT_EQ(out[2 * 4 + 2], (Vec4{1.0F, 0.75F, 0.375F, 0.0F}));
  // The shadow maps hide the light wherever a receiver is: the directional light's share is gone.
  EXPECT_LT(out[4 * 4][0], out[0][0] - 0.1F);
  // Emission with alpha 0 keeps its full strength; with alpha 1 it is exposed like the lights.
  for (int k = 0; k < 3; ++k) {
    // For red the difference is 0.5 * 0.75 * (1 - 0.5) = 0.1875.
    EXPECT_NEAR(out[7 * 4][k] - out[8 * 4][k], emissive_dim.emissive[k] * 0.75 * (1.0 - EXPOSURE), 1e-5) << k;
  }
}

// ---- The anisotropic environment normal ----------------------------------------------------------

constexpr const char* BEND = R"(
#import kelvra_pbr::pbr_functions
#import kelvra_pbr::lighting

@group(3) @binding(0) var<storage, read_write> out: array<vec4<f32>>;
// Per case: the normal and the roughness, the view vector and the anisotropy strength, the
// bitangent of the anisotropy frame.
@group(3) @binding(1) var<storage, read> cases: array<vec4<f32>>;

@compute @workgroup_size(1)
fn main() {
    for (var i = 0u; i < arrayLength(&cases) / 3u; i++) {
        var input: lighting::LightingInput;
        let n = cases[3u * i].xyz;
        let v = cases[3u * i + 1u].xyz;
        input.layers[lighting::LAYER_BASE].N = n;
        input.layers[lighting::LAYER_BASE].roughness = cases[3u * i].w;
        input.layers[lighting::LAYER_BASE].R = reflect(-v, n);
        input.V = v;
        input.anisotropy = cases[3u * i + 1u].w;
        input.Ba = cases[3u * i + 2u].xyz;
        pbr_functions::bend_normal_for_anisotropy(&input);
        out[2u * i] = vec4<f32>(input.layers[lighting::LAYER_BASE].N, 0.0);
        out[2u * i + 1u] = vec4<f32>(input.layers[lighting::LAYER_BASE].R, 0.0);
    }
}
)";

// The bent normal and reflection are finite for every frame: without a frame (all zero, as a
// fragment without anisotropy carries it) the normal and the reflection stay; otherwise the normal
// leans from the view across the bitangent, zero strength included.
TEST(PbrFunctionsGpu, AnisotropicBendingIsFiniteForEveryFrame) {
  const auto gpu = software_gpu();
  if (!gpu) GTEST_SKIP() << "no Vulkan 1.3 driver";
  auto composer = shader_testing::pbr_composer();
  ASSERT_TRUE(composer.has_value());
  const auto module = compose(*composer, BEND, {"STANDARD_MATERIAL_ANISOTROPY"}, "bend_normal");
  ASSERT_TRUE(module.has_value());

  // N lies on the z axis and the view direction is tilted in both x and y, so bending across
  // either bitangent used below moves the normal visibly.
  const D3 n{0.0, 0.0, 1.0};
  const D3 v = normalize(D3{0.3, 0.2, 1.0});
  struct Case {
    const char* name;
    double strength;
    D3 bitangent;
    // False exactly where the bitangent is zero. The CPU formula would then normalize a zero
    // vector, so the check expects the unbent normal and reflection instead.
    bool bends;
  };
  const Case cases[] = {
      {"no frame, no strength", 0.0, {}, false},     {"no frame, some strength", 0.6, {}, false},
      {"no strength", 0.0, {0.0, 1.0, 0.0}, true},   {"some strength", 0.6, {0.0, 1.0, 0.0}, true},
      {"full strength", 1.0, {1.0, 0.0, 0.0}, true},
  };
  constexpr double ROUGHNESS = 0.25;
  // Three vec4s per case, in the order the shader reads them. The shader divides the array length
  // by 3 to find the number of cases, so a missing row would shift all later ones.
  std::vector<Vec4> inputs;
  for (const Case& c : cases) {
    inputs.push_back(vec4(f32(n), ROUGHNESS));
    inputs.push_back(vec4(f32(v), c.strength));
    inputs.push_back(vec4(f32(c.bitangent), 0.0));
  }
  const gpu::Buffer case_buffer = gpu->buffer(bytes_of(inputs), STORAGE);
  const std::size_t count = std::size(cases);
  const auto out = as<Vec4>(gpu->run(
      *module,
      with_view_bindings(*module, {}, {{3, {{1, gpu::BufferBinding{case_buffer, 0, std::nullopt}}}}}),
      count * 2 * sizeof(Vec4), "bend_normal"));
  ASSERT_EQ(out.size(), count * 2);
  for (std::size_t i = 0; i < count; ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    for (const Vec4& row : {out[2 * i], out[2 * i + 1]})
      for (const float value : row) EXPECT_TRUE(std::isfinite(value));
    // Starts from the unbent values, which are also the expected result when no frame is given.
    D3 bent = n;
    D3 reflected = reflect(-v, n);
    if (c.bends) {
      // For a unit bitangent the double cross product is the part of V perpendicular to it. With V
      // along (0.3, 0.2, 1) and bitangent (0, 1, 0) the y component vanishes, leaving the
      // direction (0.3, 0, 1).
      const D3 across = normalize(cross(cross(c.bitangent, v), c.bitangent));
      // The factor stays above 1, so the next line extrapolates past N, away from the vector
      // computed above. At roughness 0.25, strength 0 gives 2^2 = 4, strength 0.6 about 2.76 and
      // strength 1 about 2.28. That is why zero strength still bends the normal when a frame is
      // present.
      const double a = std::pow(2.0, std::pow(2.0, 1.0 - c.strength * (1.0 - ROUGHNESS)));
      bent = normalize(across + (n - across) * a);
      const D3 mirrored = reflect(-v, bent);
      // Pulls the mirrored direction slightly toward the bent normal, by the squared roughness:
      // 0.25 * 0.25 = 0.0625.
      reflected = normalize(mirrored + (bent - mirrored) * (ROUGHNESS * ROUGHNESS));
    }
    const std::array<double, 3> bent_parts{bent.x, bent.y, bent.z};
    const std::array<double, 3> reflected_parts{reflected.x, reflected.y, reflected.z};
    for (std::size_t k = 0; k < 3; ++k) {
      EXPECT_NEAR(out[2 * i][k], bent_parts[k], 1e-5) << "normal " << k;
      EXPECT_NEAR(out[2 * i + 1][k], reflected_parts[k], 1e-5) << "reflection " << k;
    }
  }
}

// ---- Post-lighting -------------------------------------------------------------------------------

constexpr const char* POST_LIGHTING = R"(
#import kelvra_pbr::pbr_functions
#import kelvra_pbr::pbr_types
#import kelvra_pbr::mesh_view_types::Fog
#import kelvra_pbr::mesh_view_bindings::view

struct Case {
    base_color: vec4<f32>,
    directional_light_color: vec4<f32>,
    // be and the directional light exponent.
    be: vec4<f32>,
    // bi and the mode's bits.
    bi: vec4<f32>,
    color: vec4<f32>,
    // The fragment's world position and its pixel.
    position: vec4<f32>,
    frag_coord: vec4<f32>,
    // Material flags.
    flags: vec4<u32>,
};

@group(3) @binding(0) var<storage, read_write> out: array<vec4<f32>>;
@group(3) @binding(1) var<storage, read> cases: array<Case>;

@compute @workgroup_size(1)
fn main() {
    for (var i = 0u; i < arrayLength(&cases); i++) {
        let c = cases[i];
        var pbr_input = pbr_types::pbr_input_new();
        pbr_input.world_position = vec4<f32>(c.position.xyz, 1.0);
        pbr_input.frag_coord = c.frag_coord;
        pbr_input.material.flags = c.flags.x;
        out[2u * i] = pbr_functions::main_pass_post_lighting_processing(pbr_input, c.color);
#ifdef DISTANCE_FOG
        let fog = Fog(c.base_color, c.directional_light_color, c.be.xyz, c.be.w, c.bi.xyz, bitcast<u32>(c.bi.w));
        out[2u * i + 1u] = pbr_functions::apply_fog(fog, c.color, c.position.xyz, view.world_position);
#endif
#ifdef PREMULTIPLY_ALPHA
        out[2u * i + 1u] = pbr_functions::premultiply_alpha(c.flags.x, c.color);
#endif
    }
}
)";

// Parameters of one fog. An alpha of 0 in directional_light_color turns scattering off, and an
// alpha of 0 in base_color makes the fog invisible in every mode.
struct FogRecord {
  Vec4 base_color{};
  Vec4 directional_light_color{};
  // The meaning depends on the mode: start and end distance in x and y for linear fog, density in
  // x for the two exponential modes, and extinction per channel for the atmospheric mode, which is
  // also the one that reads bi.
  D3 be;
  double exponent = 0.0;
  D3 bi;
  std::uint32_t mode = 0;
};

// Mirrors the shader's Case: seven vec4s and one vec4 of integers in the same order, 128 bytes
// without padding.
struct PostCase {
  Vec4 base_color, directional_light_color, be, bi, color, position, frag_coord;
  UVec4 flags;
};

// The mode travels as raw bits in the w component of bi, and the shader casts it back with
// bitcast. A numeric conversion would not survive that: 2.0F has the bits 0x40000000, which is no
// mode at all.
PostCase post_case(const FogRecord& fog, Vec4 color, D3 position, Vec4 frag_coord, std::uint32_t flags) {
  return {fog.base_color,
          fog.directional_light_color,
          vec4(fog.be, fog.exponent),
          {static_cast<float>(fog.bi.x), static_cast<float>(fog.bi.y), static_cast<float>(fog.bi.z),
           std::bit_cast<float>(fog.mode)},
          color,
          vec4(f32(position), 1.0),
          frag_coord,
          {flags, 0, 0, 0}};
}

// The fog as the CPU sees it.
Vec4 fogged(const FogRecord& fog, const Vec4& color, D3 position) {
  const D3 d = position - camera().position;
  const double distance = length(d);
  D3 scattering;
  // At the camera itself the distance is 0 and there is no direction to measure against the light,
  // so the division is skipped and nothing is scattered.
  if (fog.directional_light_color[3] > 0.0F && distance > 0.0) {
    // The cosine is clamped at 0, so light scatters only on the side facing the light. Looking
    // straight at the light the power is 1, and red becomes 2.0 * 0.5 = 1.0 after exposure.
    scattering = std::pow(std::max(dot(d * (1.0 / distance), DIRECTION_TO_LIGHT), 0.0), fog.exponent) *
                 DIRECTIONAL_COLOR * EXPOSURE;
  }
  D3 fog_color = xyz(fog.base_color);
  double fog_alpha = fog.base_color[3];
  if (fog.directional_light_color[3] > 0.0F) {
    // Adds to the fog's colour and does not replace it. In the case toward the light, red goes
    // from 0.25 to 0.25 + 1.0 * 1.0 * 0.75 = 1.0.
    fog_color = fog_color + scattering * xyz(fog.directional_light_color) * fog.directional_light_color[3];
  }
  const D3 rgb = xyz(color);
  const auto mix = [&](double a) { return rgb + (fog_color - rgb) * a; };
  D3 result = rgb;
  switch (fog.mode) {
    case 1:
      // The clamp gives no fog before the start and full fog past the end. With start 2, end 12
      // and distance 6.16 the fog share is 1 - 5.84 / 10 = 0.416, times the tint's alpha 0.8 =
      // 0.333. Start and end must differ, since their difference is the divisor.
      result = mix(fog_alpha * (1.0 - std::clamp((fog.be.y - distance) / (fog.be.y - fog.be.x), 0.0, 1.0)));
      break;
    case 2:
      // At distance 8.08 and density 0.2 the share is 1 - exp(-1.62) = 0.80, times alpha 0.8 =
      // 0.64.
      result = mix(fog_alpha * (1.0 - 1.0 / std::exp(distance * fog.be.x)));
      break;
    case 3:
      // The product of distance and density is squared before the exponential, so near points stay
      // clearer and far ones fade faster. At distance 8.08 and density 0.1 the share is 1 -
      // exp(-0.65) = 0.48, times alpha.
      result = mix(fog_alpha * (1.0 - 1.0 / std::exp(std::pow(distance * fog.be.x, 2.0))));
      break;
    case 4: {
      // The surface colour is dimmed by one curve and the fog colour is added by another, each
      // with its own rate per channel. The two weights need not add up to 1, so this mode cannot
      // use the mix above.
      const auto channel = [&](double c, double fc, double be, double bi) {
        return c * (1.0 - (1.0 - 1.0 / std::exp(distance * be)) * fog_alpha) +
               fc * (1.0 - 1.0 / std::exp(distance * bi)) * fog_alpha;
      };
      result = {channel(rgb.x, fog_color.x, fog.be.x, fog.bi.x),
                channel(rgb.y, fog_color.y, fog.be.y, fog.bi.y),
                channel(rgb.z, fog_color.z, fog.be.z, fog.bi.z)};
      break;
    }
    // Mode 0 and unknown modes end here and keep the colour.
    default:
      break;
  }
  // Fog changes the colour channels and never the fragment's alpha.
  return vec4(result, color[3]);
}

// The view's own fog record: exponential, density 0.125, with scattering.
const FogRecord VIEW_FOG{
    {0.5F, 0.625F, 0.75F, 1.0F}, {1.0F, 0.9F, 0.7F, 0.5F}, {0.125, 0.0, 0.0}, 8.0, {}, 2};

std::vector<std::uint8_t> fog_bytes(const Layout& layout) {
  std::vector<std::uint8_t> bytes(layout.size("Fog"));
  put(bytes, layout.at("Fog", "base_color"), VIEW_FOG.base_color);
  put(bytes, layout.at("Fog", "directional_light_color"), VIEW_FOG.directional_light_color);
  // Density and exponent are written as literals that repeat those of VIEW_FOG, so both places
  // have to change together. The bi member stays zero, since the exponential mode does not read
  // it.
  put(bytes, layout.at("Fog", "be"), std::array<float, 3>{0.125F, 0.0F, 0.0F});
  put(bytes, layout.at("Fog", "directional_light_exponent"), 8.0F);
  put(bytes, layout.at("Fog", "mode"), VIEW_FOG.mode);
  return bytes;
}

// Runs the post-lighting shader composed with `defs` over `cases`: two rows per case.
std::vector<Vec4> run_post_lighting(const Gpu& gpu, const std::vector<std::string>& defs,
                                    const std::vector<PostCase>& cases, const std::string& name) {
  // Every failure returns an empty vector. Callers must assert the size of the result before
  // indexing it, and that assertion is also what stops the test.
  auto composer = shader_testing::pbr_composer();
  if (!composer) return {};
  const auto module = compose(*composer, POST_LIGHTING, defs, name);
  if (!module) return {};
  const Layout layout{&*module};
  const gpu::Buffer view = gpu.buffer(view_bytes(layout), UNIFORM);
  const gpu::Buffer lights = gpu.buffer(lights_bytes(layout), UNIFORM);
  const gpu::Buffer fog = gpu.buffer(fog_bytes(layout), UNIFORM);
  const gpu::Buffer case_buffer = gpu.buffer(bytes_of(cases), STORAGE);
  const std::map<std::uint32_t, gpu::BindingResource> pool{{0, gpu::BufferBinding{view, 0, std::nullopt}},
                                                           {1, gpu::BufferBinding{lights, 0, std::nullopt}},
                                                           {12, gpu::BufferBinding{fog, 0, std::nullopt}}};
  // Row 0 of a case comes from the complete post-lighting function. Row 1 comes from the fog or
  // premultiply function called directly, and is written only when the matching define is set.
  return as<Vec4>(gpu.run(
      *module,
      with_view_bindings(*module, pool, {{3, {{1, gpu::BufferBinding{case_buffer, 0, std::nullopt}}}}}),
      cases.size() * 2 * sizeof(Vec4), name));
}

// The fog of each case is checked through row 1, where the shader builds it from the record. The
// two extra records at the end are checked through row 0, where the fog comes from the uniform
// buffer and the material's flag decides whether it applies.
TEST(PbrFunctionsGpu, FogModesMatchTheCpuAndFogNeedsTheMaterialsFogBit) {
  const auto gpu = software_gpu();
  if (!gpu) GTEST_SKIP() << "no Vulkan 1.3 driver";
  const Vec4 color{0.125F, 0.25F, 0.875F, 0.625F};
  const Vec4 white{1.0F, 1.0F, 1.0F, 1.0F};
  const Vec4 no_scattering{0.0F, 0.0F, 0.0F, 0.0F};
  const Vec4 scattering{1.0F, 0.5F, 0.25F, 0.75F};
  const Vec4 tint{0.25F, 0.5F, 0.75F, 0.8F};
  struct Case {
    const char* what;
    FogRecord fog;
    D3 position;
  };
  // Eight units from the camera exactly along the light's direction, where the scattering cosine
  // is 1. A later case takes the opposite point, where the clamp brings it to 0.
  const D3 toward_light = camera().position + DIRECTION_TO_LIGHT * 8.0;
  // The checks below address the cases by position: 0 is fog turned off, 7 scatters toward the
  // light and 10 has the unknown mode.
  const std::vector<Case> cases{
      {"off", {tint, scattering, {0.5, 0.0, 0.0}, 2.0, {}, 0}, {0.0, 0.0, 0.0}},
      {"linear, before the start", {tint, no_scattering, {10.0, 20.0, 0.0}, 0.0, {}, 1}, {1.0, 0.0, 0.0}},
      {"linear, between", {tint, no_scattering, {2.0, 12.0, 0.0}, 0.0, {}, 1}, {1.0, -0.5, 0.0}},
      {"linear, past the end", {tint, no_scattering, {1.0, 3.0, 0.0}, 0.0, {}, 1}, {1.0, -0.5, -4.0}},
      {"exponential", {tint, no_scattering, {0.2, 0.0, 0.0}, 0.0, {}, 2}, {-1.0, 1.0, -2.0}},
      {"exponential squared", {tint, no_scattering, {0.1, 0.0, 0.0}, 0.0, {}, 3}, {-1.0, 1.0, -2.0}},
      {"atmospheric", {tint, no_scattering, {0.05, 0.1, 0.2}, 0.0, {0.2, 0.1, 0.05}, 4}, {2.0, 1.0, -3.0}},
      {"exponential, scattering toward the light",
       {tint, scattering, {0.2, 0.0, 0.0}, 4.0, {}, 2},
       toward_light},
      {"atmospheric, scattering away from the light",
       {tint, scattering, {0.05, 0.1, 0.2}, 4.0, {0.2, 0.1, 0.05}, 4},
       camera().position - DIRECTION_TO_LIGHT * 8.0},
      {"exponential, scattering at the camera",
       {tint, scattering, {0.2, 0.0, 0.0}, 4.0, {}, 2},
       camera().position},
      {"an unknown mode", {tint, scattering, {0.2, 0.0, 0.0}, 4.0, {}, 9}, {0.0, 0.0, 0.0}},
  };
  std::vector<PostCase> records;
  for (const Case& c : cases) {
    records.push_back(
        post_case(c.fog, color, c.position, {10.5F, 10.5F, 0.5F, 1.0F}, material_flags::FOG_ENABLED));
  }
  // The view's fog, with and without the material's fog bit.
  const D3 far_point{0.5, -1.0, -6.0};
  records.push_back(
      post_case(VIEW_FOG, white, far_point, {0.5F, 0.5F, 0.5F, 1.0F}, material_flags::FOG_ENABLED));
  // Inverting the flag sets all the other bits, so the missing fog bit is the single reason for
  // the colour to stay white.
  records.push_back(
      post_case(VIEW_FOG, white, far_point, {0.5F, 0.5F, 0.5F, 1.0F}, ~material_flags::FOG_ENABLED));
  const auto out = run_post_lighting(*gpu, {"DISTANCE_FOG"}, records, "fog");
  ASSERT_EQ(out.size(), records.size() * 2);

  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].what);
    // The position is rounded as post_case does, so both sides measure the same distance.
    const Vec4 expected = fogged(cases[i].fog, color, f32(cases[i].position));
    EXPECT_TRUE(near(out[2 * i + 1], xyz(expected), expected[3], 2e-5));
  }
  // Off and unknown modes leave the colour exactly as it was.
  EXPECT_EQ(out[1], color);
  EXPECT_EQ(out[2 * 10 + 1], color);
  // Scattering toward the light brightens the fog beyond its colour.
  EXPECT_GT(out[2 * 7 + 1][0],
            fogged({tint, no_scattering, {0.2, 0.0, 0.0}, 0.0, {}, 2}, color, f32(toward_light))[0] + 0.01F);

  // The two extra records follow the table's cases, so the first sits at index cases.size() and
  // the second right after it.
  const std::size_t lit = cases.size();
  const Vec4 view_fogged = fogged(VIEW_FOG, white, f32(far_point));
  EXPECT_TRUE(near(out[2 * lit], xyz(view_fogged), 1.0, 2e-5)) << "the view's fog, fog bit set";
  // Makes sure the fog is strong enough to tell the two records apart: at a distance of about 12.1
  // it takes red from 1.0 down to about 0.61.
  EXPECT_LT(out[2 * lit][0], 0.9F);
  EXPECT_EQ(out[2 * (lit + 1)], white) << "no fog without the material's fog bit";
}

TEST(PbrFunctionsGpu, InShaderTonemappingDithersInGammaSpace) {
  const auto gpu = software_gpu();
  if (!gpu) GTEST_SKIP() << "no Vulkan 1.3 driver";
  std::vector<PostCase> records;
  std::vector<Vec4> colors;
  // The pixels step by 7 and 3 so that the dither pattern varies from case to case. Red rises from
  // 0.02 to 0.94 while blue falls from 0.95 to 0.26, covering dark and bright values.
  for (int i = 0; i < 24; ++i) {
    const float x = 0.5F + static_cast<float>(i * 7);
    const float y = 0.5F + static_cast<float>(i * 3);
    const Vec4 c{0.02F + 0.04F * static_cast<float>(i), 0.5F, 0.95F - 0.03F * static_cast<float>(i), 0.5F};
    colors.push_back(c);
    records.push_back(post_case({}, c, {}, {x, y, 0.5F, 1.0F}, 0));
  }
  // TONEMAP_METHOD_NONE leaves the colours as they are, so what remains to be seen is the dither.
  const auto out = run_post_lighting(*gpu, {"TONEMAP_IN_SHADER", "DEBAND_DITHER", "TONEMAP_METHOD_NONE"},
                                     records, "deband");
  ASSERT_EQ(out.size(), records.size() * 2);
  for (std::size_t i = 0; i < records.size(); ++i) {
    SCOPED_TRACE(i);
    const Vec4& frag = records[i].frag_coord;
    // One number per pixel, divided differently for each channel below. Pixel (0.5, 0.5) gives
    // 85.5 + 115.5 = 201.
    const double d = 171.0 * frag[0] + 231.0 * frag[1];
    const std::array<double, 3> divisors{103.0, 71.0, 97.0};
    std::array<double, 3> expected{};
    for (int k = 0; k < 3; ++k) {
      const double q = d / divisors[k];
      // The fraction minus one half keeps the offset within half an 8-bit step either way. For 201
      // and divisor 103 the fraction is 0.951, and the dither 0.451 / 255 = 0.0018.
      const double dither = (q - std::floor(q) - 0.5) / 255.0;
      // The offset is added to the gamma-encoded colour and the result decoded again. The darkest
      // input, 0.02, encodes to about 0.17, so subtracting at most 0.002 cannot make the base of
      // the power negative.
      expected[k] = std::pow(std::pow(colors[i][k], 1.0 / 2.2) + dither, 2.2);
    }
    EXPECT_TRUE(near(out[2 * i], {expected[0], expected[1], expected[2]}, 0.5, 2e-5));
  }
}

TEST(PbrFunctionsGpu, PremultipliedAlphaFollowsTheBlendState) {
  const auto gpu = software_gpu();
  if (!gpu) GTEST_SKIP() << "no Vulkan 1.3 driver";
  // All channels are exact binary fractions, and so are their products with alpha 0.5, so the
  // results can be compared with EXPECT_EQ.
  const Vec4 color{0.5F, 0.25F, 1.0F, 0.5F};
  const Vec4 premultiplied{0.25F, 0.125F, 0.5F, 0.5F};
  const std::vector<std::uint32_t> modes{material_flags::ALPHA_MODE_ADD, material_flags::ALPHA_MODE_BLEND,
                                         material_flags::ALPHA_MODE_PREMULTIPLIED,
                                         material_flags::ALPHA_MODE_MULTIPLY,
                                         material_flags::ALPHA_MODE_OPAQUE};
  // The mode sits in the top three bits of the flags, and the mask added below fills the remaining
  // 29.
  std::vector<PostCase> records;
  // Other flag bits do not disturb the mode.
  for (const std::uint32_t mode : modes) records.push_back(post_case({}, color, {}, {}, mode | 0x1FFFFFFFU));

  struct Run {
    const char* blend;
    // One entry per alpha mode, in the order of the modes list above.
    std::vector<Vec4> expected;
  };
  // Under the first blend state the additive mode alone is changed; the other four keep the colour
  // they came with. Under the multiply blend state all five are multiplied by alpha.
  const std::vector<Run> runs{
      // Additive light gets alpha 0: the destination keeps its full weight and the source adds to it.
      {"BLEND_PREMULTIPLIED_ALPHA", {{0.25F, 0.125F, 0.5F, 0.0F}, color, color, color, color}},
      {"BLEND_MULTIPLY", {premultiplied, premultiplied, premultiplied, premultiplied, premultiplied}},
  };
  for (const Run& run : runs) {
    SCOPED_TRACE(run.blend);
    // The blend name serves as a define and as the label of the run.
    const auto out = run_post_lighting(*gpu, {"PREMULTIPLY_ALPHA", run.blend}, records, run.blend);
    ASSERT_EQ(out.size(), records.size() * 2);
    for (std::size_t i = 0; i < modes.size(); ++i) {
      EXPECT_EQ(out[2 * i + 1], run.expected[i]) << "mode " << (modes[i] >> 29);
      // The same result must come out of the whole post-lighting function, which shows that it
      // applies the premultiplication once and with the material's flags.
      EXPECT_EQ(out[2 * i], run.expected[i]) << "post-lighting, mode " << (modes[i] >> 29);
    }
  }
}

// ---- The G-buffer --------------------------------------------------------------------------------

constexpr const char* GBUFFER = R"(
#import kelvra_pbr::pbr_types
#import kelvra_pbr::pbr_deferred_functions as deferred

struct Case {
    base_color: vec4<f32>,
    emissive: vec4<f32>,
    // Reflectance and perceptual roughness.
    reflectance: vec4<f32>,
    // Metallic, diffuse occlusion (grey), specular and diffuse transmission.
    props: vec4<f32>,
    // N (not normalized) and the lightmap's light.
    n: vec4<f32>,
    lightmap: vec4<f32>,
    frag_coord: vec4<f32>,
    // Mesh flags, material flags.
    flags: vec4<u32>,
};

@group(3) @binding(0) var<storage, read_write> out: array<vec4<u32>>;
@group(3) @binding(1) var<storage, read> cases: array<Case>;

@compute @workgroup_size(1)
fn main() {
    for (var i = 0u; i < arrayLength(&cases); i++) {
        let c = cases[i];
        var pbr_input = pbr_types::pbr_input_new();
        pbr_input.material.base_color = c.base_color;
        pbr_input.material.emissive = c.emissive;
        pbr_input.material.reflectance = c.reflectance.xyz;
        pbr_input.material.perceptual_roughness = c.reflectance.w;
        pbr_input.material.metallic = c.props.x;
        pbr_input.material.specular_transmission = c.props.z;
        pbr_input.material.diffuse_transmission = c.props.w;
        pbr_input.material.flags = c.flags.y;
        pbr_input.diffuse_occlusion = vec3<f32>(c.props.y);
        pbr_input.N = c.n.xyz;
        pbr_input.lightmap_light = c.lightmap.xyz;
        pbr_input.flags = c.flags.x;

        let gbuffer = deferred::deferred_gbuffer_from_pbr_input(pbr_input);
        let rebuilt = deferred::pbr_input_from_deferred_gbuffer(c.frag_coord, gbuffer);
        let o = 8u * i;
        out[o] = gbuffer;
        out[o + 1u] = bitcast<vec4<u32>>(rebuilt.material.base_color);
        out[o + 2u] = bitcast<vec4<u32>>(rebuilt.material.emissive);
        out[o + 3u] = bitcast<vec4<u32>>(vec4<f32>(rebuilt.material.reflectance, rebuilt.material.perceptual_roughness));
        out[o + 4u] = bitcast<vec4<u32>>(vec4<f32>(rebuilt.material.metallic, rebuilt.diffuse_occlusion));
        out[o + 5u] = bitcast<vec4<u32>>(vec4<f32>(rebuilt.N, f32(rebuilt.is_orthographic)));
        out[o + 6u] = bitcast<vec4<u32>>(vec4<f32>(rebuilt.world_position.xyz, rebuilt.world_normal.x));
        out[o + 7u] = vec4<u32>(rebuilt.flags, rebuilt.material.flags, bitcast<vec2<u32>>(rebuilt.V.xy));
    }
}
)";

// Matches the shader's Case member for member, 128 bytes without padding, so the records upload as
// they are.
struct GpuGbufferCase {
  Vec4 base_color, emissive, reflectance, props, n, lightmap, frag_coord;
  UVec4 flags;
};

// Clamps to 0..1 and rounds to the nearest byte by adding one half before the cast cuts off the
// fraction: 0.5 gives 128, 0.4 gives 102, and a colour of 2.5 gives 255.
std::uint32_t byte_of(double v) {
  return static_cast<std::uint32_t>(static_cast<float>(saturate(v) * 255.0 + 0.5));
}
Vec4 floats(const UVec4& v) {
  Vec4 out{};
  // The shader writes its floats as bit patterns into an integer buffer, so the bytes are copied
  // and not converted.
  std::memcpy(out.data(), v.data(), sizeof out);
  return out;
}

// Packs each surface into four 32-bit words, unpacks them again in the same shader run and checks
// both the words and the rebuilt values. What the words cannot hold is expected to be lost: base
// alpha, most flag bits, separate reflectance channels and the transmission factors.
TEST(PbrFunctionsGpu, GBufferTexelsPackTheSurfaceAndRebuildIt) {
  const auto gpu = software_gpu();
  if (!gpu) GTEST_SKIP() << "no Vulkan 1.3 driver";
  auto composer = shader_testing::pbr_composer();
  ASSERT_TRUE(composer.has_value());
  const auto module = compose(*composer, GBUFFER, {}, "gbuffer");
  ASSERT_TRUE(module.has_value());
  const Layout layout{&*module};

  constexpr std::uint32_t RECEIVER = mesh::mesh_flags::SHADOW_RECEIVER;
  struct Case {
    const char* what;
    Vec4 base_color;
    Vec4 emissive;
    D3 reflectance;
    double roughness;
    double metallic;
    double occlusion;
    D3 normal;
    D3 lightmap;
    D3 position;
    std::uint32_t mesh_flags;
    std::uint32_t material_flags;
  };
  const std::vector<Case> cases{
      {"lit",
       {0.8F, 0.35F, 0.05F, 0.5F},
       {0.25F, 0.5F, 1.5F, 1.0F},
       {0.5, 0.5, 0.5},
       0.4,
       0.25,
       0.75,
       {0.3, 0.8, -0.5},
       {},
       {0.5, -0.25, -1.0},
       RECEIVER,
       material_flags::FOG_ENABLED},
      {"unlit",
       {0.9F, 2.5F, 0.125F, 0.25F},
       {3.0F, 3.0F, 3.0F, 1.0F},
       {0.5, 0.5, 0.5},
       0.9,
       0.0,
       1.0,
       {0.0, 0.0, -1.0},
       {},
       {-1.0, 1.0, 0.5},
       0,
       material_flags::UNLIT},
      {"every flag bit",
       {0.0F, 1.0F, 0.5F, 1.0F},
       {0.0F, 0.0F, 0.0F, 0.0F},
       {0.25, 0.75, 1.0},
       0.0,
       1.0,
       0.0,
       {-0.6, -0.2, 0.7},
       {},
       {0.0, 0.0, -3.0},
       0xFFFFFFFFU,
       0xFFFFFFFFU & ~material_flags::UNLIT},
      {"lightmapped",
       {0.5F, 0.5F, 0.5F, 1.0F},
       {0.1F, 0.2F, 0.3F, 1.0F},
       {0.5, 0.5, 0.5},
       0.6,
       0.5,
       0.5,
       {1.0, 0.0, 0.0},
       {2.0, 1.0, 0.5},
       {1.5, 0.0, -2.0},
       0,
       0},
  };
  std::vector<GpuGbufferCase> records;
  for (const Case& c : cases) {
    // The transmission factors are the same for all cases, 0.25 and 0.125, and return below as
    // 0.75 * 0.875 in the diffuse colour. The fragment coordinate is the true projection of the
    // position, since the shader has to recover the position from it.
    records.push_back({c.base_color,
                       c.emissive,
                       vec4(c.reflectance, c.roughness),
                       {static_cast<float>(c.metallic), static_cast<float>(c.occlusion), 0.25F, 0.125F},
                       vec4(c.normal, 0.0),
                       vec4(c.lightmap, 0.0),
                       frag_coord_of(c.position),
                       {c.mesh_flags, c.material_flags, 0, 0}});
  }
  const gpu::Buffer view = gpu->buffer(view_bytes(layout), UNIFORM);
  const gpu::Buffer case_buffer = gpu->buffer(bytes_of(records), STORAGE);
  const std::map<std::uint32_t, gpu::BindingResource> pool{{0, gpu::BufferBinding{view, 0, std::nullopt}}};
  // Eight rows per case, matching the stride in the shader: the packed texel first, then seven
  // rows of the rebuilt fragment.
  const auto out = as<UVec4>(gpu->run(
      *module,
      with_view_bindings(*module, pool, {{3, {{1, gpu::BufferBinding{case_buffer, 0, std::nullopt}}}}}),
      records.size() * 8 * sizeof(UVec4), "gbuffer"));
  ASSERT_EQ(out.size(), records.size() * 8);

  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.what);
    const UVec4& texel = out[8 * i];
    const bool unlit = (c.material_flags & material_flags::UNLIT) != 0;
    const Vec4 base = floats(out[8 * i + 1]);
    const Vec4 emissive = floats(out[8 * i + 2]);
    const Vec4 reflectance = floats(out[8 * i + 3]);
    const Vec4 props = floats(out[8 * i + 4]);
    const Vec4 normal = floats(out[8 * i + 5]);
    const Vec4 position = floats(out[8 * i + 6]);

    // The base colour word: c^(1 / 2.2) in bytes, black for unlit materials; roughness in byte 3.
    for (int k = 0; k < 3; ++k) {
      // Red 0.8 encodes to 0.9035 and is stored as 230, which decodes to about 0.797. The expected
      // value has to be decoded from the byte and not taken from the input.
      const std::uint32_t q = unlit ? 0 : byte_of(std::pow(c.base_color[k], 1.0 / 2.2));
      EXPECT_EQ((texel[0] >> (8 * k)) & 0xFFU, q) << "channel " << k;
      // An unlit material stores black here and its colour in the emission word, so its rebuilt
      // base colour is checked there.
      if (!unlit) {
        EXPECT_NEAR(base[k], std::pow(q / 255.0, 2.2), 1e-6) << "channel " << k;
      }
    }
    EXPECT_EQ(texel[0] >> 24, byte_of(c.roughness));
    EXPECT_FLOAT_EQ(reflectance[3], static_cast<float>(byte_of(c.roughness)) / 255.0F);
    // The texel has no room for alpha, so the rebuilt colour is opaque even where the input alpha
    // was 0.5 or 0.25.
    EXPECT_EQ(base[3], 1.0F);

    // The emission word: an unlit material's colour, or the emission plus the exposed lightmap light
    // on the diffuse colour; decoded, an unlit colour is the base colour and the emission is zero.
    const D3 diffuse = xyz(c.base_color) * ((1.0 - c.metallic) * 0.75 * 0.875);
    // In the lightmapped case the diffuse red is 0.5 * 0.5 * 0.75 * 0.875 = 0.164, so the word
    // holds 0.1 + 2.0 * 0.164 * 0.5 = 0.264.
    const D3 emitted = unlit ? xyz(c.base_color) : xyz(c.emissive) + c.lightmap * diffuse * EXPOSURE;
    const auto decoded = rgb_of_rgb9e5(texel[1]);
    // The spacing of values in the shared-exponent format: the exponent sits in the top five bits,
    // with a bias of 15 and nine mantissa bits, hence 24. A brightest channel of 1.5 has exponent
    // 16 and a step of 2^-8, about 0.004, which applies to the darker channels as well.
    const double step = std::ldexp(1.0, static_cast<int>(texel[1] >> 27) - 24);
    const std::array<double, 3> emitted_parts{emitted.x, emitted.y, emitted.z};
    for (int k = 0; k < 3; ++k) {
      EXPECT_LE(std::abs(decoded[k] - emitted_parts[k]), step * 0.5 + 1e-6) << "channel " << k;
      // Exact, because the rebuilt value is decoded from the same word; rounding loss is already
      // allowed for in the check above.
      EXPECT_EQ(unlit ? base[k] : emissive[k], decoded[k]) << "channel " << k;
      if (unlit) {
        EXPECT_EQ(emissive[k], 0.0F);
      }
    }
    EXPECT_EQ(emissive[3], 0.0F) << "the emission was exposed when it was written";

    // Reflectance as its luminance, metallic and occlusion in bytes.
    const double luminance = dot(c.reflectance, {0.2126, 0.7152, 0.0722});
    // Comparing the whole word also requires its top byte to be 0. Reflectance (0.25, 0.75, 1) has
    // luminance 0.662, byte 169, and with metallic 1 and occlusion 0 the word is 169 | 255 << 8.
    EXPECT_EQ(texel[2], byte_of(luminance) | (byte_of(c.metallic) << 8) | (byte_of(c.occlusion) << 16));
    for (int k = 0; k < 3; ++k)
      EXPECT_FLOAT_EQ(reflectance[k], static_cast<float>(byte_of(luminance)) / 255.0F);
    EXPECT_FLOAT_EQ(props[0], static_cast<float>(byte_of(c.metallic)) / 255.0F);
    EXPECT_FLOAT_EQ(props[1], static_cast<float>(byte_of(c.occlusion)) / 255.0F);

    // The normal within the 12-bit octahedral packing; the flag byte keeps three bits.
    const D3 n = normalize(c.normal);
    EXPECT_TRUE(near(normal, n, 0.0, 2e-3));
    // Shadow receiver is bit 4, fog bit 2 and unlit bit 1. The case with every flag set except
    // unlit therefore stores 6, and its other bits vanish.
    const std::uint32_t expected_flags = ((c.mesh_flags & RECEIVER) != 0 ? 4U : 0U) |
                                         ((c.material_flags & material_flags::FOG_ENABLED) != 0 ? 2U : 0U) |
                                         (unlit ? 1U : 0U);
    EXPECT_EQ(texel[3] >> 24, expected_flags);
    // The rebuilt flags hold just the bits that survived the packing, so the expected values are
    // the inputs masked by them.
    EXPECT_EQ(out[8 * i + 7][0], c.mesh_flags & RECEIVER);
    EXPECT_EQ(out[8 * i + 7][1], c.material_flags & (material_flags::FOG_ENABLED | material_flags::UNLIT));

    // The position from the pixel and its depth, the view vector toward the camera.
    EXPECT_TRUE(near(position, f32(c.position), normal[0], 1e-3));
    // The shader returns x and y of the rebuilt view vector, the two that fit beside the flags in
    // the last row.
    const D3 v = normalize(camera().position - f32(c.position));
    EXPECT_NEAR(std::bit_cast<float>(out[8 * i + 7][2]), v.x, 1e-3);
    EXPECT_NEAR(std::bit_cast<float>(out[8 * i + 7][3]), v.y, 1e-3);
    EXPECT_EQ(normal[3], 0.0F) << "a perspective view";
  }
  // Reflectance 0.5 is stored as 128 / 255.
  EXPECT_EQ(out[0][2] & 0xFFU, 128U);
  EXPECT_FLOAT_EQ(floats(out[3])[0], 128.0F / 255.0F);
}

// ---- Transmission --------------------------------------------------------------------------------

constexpr std::uint32_t BACKGROUND_SIZE = 8;

// An 8x8 background of distinct colours, some black, one very bright; alpha 1 except in one column.
std::vector<Vec4> pattern_background() {
  // Texels are appended row by row with x running fastest, the order expected by the texture
  // upload and by the index y * 8 + x in background_at.
  std::vector<Vec4> texels;
  for (std::uint32_t y = 0; y < BACKGROUND_SIZE; ++y) {
    for (std::uint32_t x = 0; x < BACKGROUND_SIZE; ++x) {
      Vec4 t{static_cast<float>(x) / 8.0F, static_cast<float>(y) / 8.0F,
             static_cast<float>((x + y) % 3) / 2.0F, x == 6 ? 0.5F : 1.0F};
      // Black texels, such as (0, 0) and (2, 1), exercise the lookup's zero-length branch. They
      // replace the whole texel, so (6, 3) has alpha 1 despite lying in the half-transparent
      // column.
      if ((x * 3 + y) % 7 == 0) t = {0.0F, 0.0F, 0.0F, 1.0F};
      if (x == 3 && y == 4) t = {96.0F, 64.0F, 32.0F, 1.0F};
      texels.push_back(t);
    }
  }
  return texels;
}

gpu::Texture background_texture(const Gpu& gpu, const std::vector<Vec4>& texels) {
  // Every value of the patterns is an exact half float, so the CPU can read the original floats
  // and still see what the texture holds.
  std::vector<std::uint16_t> halves;
  for (const Vec4& t : texels)
    for (const float c : t) halves.push_back(half_of(c));
  gpu::TextureDescriptor descriptor;
  descriptor.label = "transmission background";
  descriptor.size = {BACKGROUND_SIZE, BACKGROUND_SIZE, 1};
  descriptor.format = gpu::TextureFormat::Rgba16Float;
  descriptor.usage = gpu::TextureUsages::TEXTURE_BINDING | gpu::TextureUsages::COPY_DST;
  return gpu.device.create_texture_with_data(gpu.queue, descriptor, gpu::TextureDataOrder::LayerMajor,
                                             bytes_of(halves));
}

// The depth prepass of the viewport: the left half nearer than the fragments (reversed depth), the
// right half behind them.
constexpr float FRAGMENT_DEPTH = 0.5F;
// The boundary at column 32 is the middle of the 64-pixel viewport. Depth is reversed, so 0.75 is
// in front of a fragment at 0.5 and 0.25 is behind it.
float prepass_depth_at(std::uint32_t x) { return x < 32 ? 0.75F : 0.25F; }

gpu::Texture prepass_texture(const Gpu& gpu) {
  std::vector<float> texels;
  for (std::uint32_t y = 0; y < 32; ++y)
    for (std::uint32_t x = 0; x < 64; ++x) texels.push_back(prepass_depth_at(x));
  gpu::TextureDescriptor descriptor;
  descriptor.label = "depth prepass";
  descriptor.size = {64, 32, 1};
  descriptor.format = gpu::TextureFormat::Depth32Float;
  descriptor.usage = gpu::TextureUsages::TEXTURE_BINDING | gpu::TextureUsages::COPY_DST;
  return gpu.device.create_texture_with_data(gpu.queue, descriptor, gpu::TextureDataOrder::LayerMajor,
                                             bytes_of(texels));
}

// The background and prepass as the CPU sees them: nearest texels, clamped to the edge.
struct Background {
  // Borrowed, not owned: the texels must outlive this struct.
  const std::vector<Vec4>* texels;
  bool depth_prepass = false;
};

// The spiral offsets in tap order: even entries first.
constexpr std::array<std::array<float, 2>, 8> SPIRAL{{{-0.7071F, 0.7071F},
                                                      {0.5303F, 0.5303F},
                                                      {0.3536F, -0.3536F},
                                                      {-0.1768F, -0.1768F},
                                                      {-0.0000F, -0.8750F},
                                                      {-0.6250F, -0.0000F},
                                                      {-0.0000F, 0.3750F},
                                                      {0.1250F, 0.0000F}}};

double noise(double x, double y, std::uint32_t frame) {
  // The pattern moves with the frame and repeats after 64 frames. The constants are rounded to 32
  // bits because the shader holds them as floats, and the large factor below would magnify a
  // difference.
  const double shift = f32(5.588238) * static_cast<double>(frame % 64);
  const double inner = f32(0.06711056) * (x + shift) + f32(0.00583715) * (y + shift);
  const double outer = f32(52.9829189) * (inner - std::floor(inner));
  return outer - std::floor(outer);
}

// What the CPU found out about one lookup besides its value.
struct Lookup {
  Vec4 value{};
  // A tap fell so close to a texel or prepass pixel edge that 32-bit rounding may pick the neighbour.
  bool ambiguous = false;
  // A prepass read fell outside the prepass texture, where a read is undefined.
  bool outside = false;
  // Taps whose brightness was limited.
  int limited = 0;
};

// The texel at UV (u, v), zeroed (or only its alpha) where the prepass is in front of the fragment.
Vec4 background_at(const Background& bg, double u, double v, bool whole_tap, Lookup& lookup) {
  // Reports a coordinate within a thousandth of a texel of an inner edge, such as 0.3751 * 8 =
  // 3.0008. The outer borders do not count, because clamping yields the same texel on both sides
  // of them.
  const auto edge_near = [](double c, double size) {
    const double t = c * size;
    return t > 0.0 && t < size && std::abs(t - std::round(t)) < 1e-3;
  };
  lookup.ambiguous = lookup.ambiguous || edge_near(u, BACKGROUND_SIZE) || edge_near(v, BACKGROUND_SIZE);
  // Picks the texel that contains the coordinate and clamps it to the texture. The UV (0.40, 0.55)
  // gives texel (3, 4), which is the bright one.
  const auto texel = [](double c) {
    return static_cast<std::uint32_t>(
        std::clamp(std::floor(c * BACKGROUND_SIZE), 0.0, BACKGROUND_SIZE - 1.0));
  };
  Vec4 t = (*bg.texels)[texel(v) * BACKGROUND_SIZE + texel(u)];
  if (bg.depth_prepass) {
    // Outside the prepass the depth is unknown, so the texel is returned unmasked and the lookup
    // marked. The test then leaves this value out of its comparison.
    if (!(u >= 0.0 && u < 1.0 && v >= 0.0 && v < 1.0)) {
      lookup.outside = true;
      return t;
    }
    // Only the middle column changes the prepass depth.
    lookup.ambiguous = lookup.ambiguous || std::abs(u * VIEWPORT[2] - 32.0) < 1e-3;
    if (prepass_depth_at(static_cast<std::uint32_t>(u * VIEWPORT[2])) > FRAGMENT_DEPTH) {
      // A blurred tap in front of which something stands counts as fully empty, so foreground
      // colours do not bleed into the average. A single sample keeps its colour and loses its
      // alpha alone.
      if (whole_tap) t = {0.0F, 0.0F, 0.0F, 0.0F};
      t[3] = 0.0F;
    }
  }
  return t;
}

Lookup non_rough(const Background& bg, double u, double v) {
  Lookup lookup;
  lookup.value = background_at(bg, u, v, false, lookup);
  return lookup;
}

Lookup rough(const Background& bg, double u, double v, double view_z, double roughness, double x, double y,
             int taps, std::uint32_t frame) {
  Lookup lookup;
  const double aspect = VIEWPORT[2] / VIEWPORT[3];
  // The disc grows with the squared roughness and shrinks with distance: roughness 0.5 at view z
  // -2 gives 0.25 / 2 = 0.125. The floor stops the division at the camera plane, where view z is
  // 0.
  const double blur = f32(f32(roughness * roughness) / std::max(-view_z, 1e-6));
  // Taps are limited to a colour length of 1 / limit, so a blur of 0.125 allows 16. The floor
  // keeps a nearly vanished blur from dividing by zero and leaves its limit at a million, which
  // does not affect these backgrounds.
  const double limit = std::max(saturate(blur / 2.0), 1e-6);
  // Rounded up, so that 4 taps still make one spiral; 32 taps make four.
  const int spirals = (taps + 7) / 8;
  const double angle0 = noise(x, y, frame);
  // Neighbouring pixels differ in parity and use discs 10 percent apart in size. The frame takes
  // part too, so the two sizes swap from one frame to the next.
  const double checker =
      static_cast<double>((static_cast<std::uint32_t>(x) + static_cast<std::uint32_t>(y) + frame) % 2);
  std::array<double, 4> sum{};
  for (int i = 0; i < taps; ++i) {
    const int spiral = i >> 3;
    // Each further spiral is turned by an equal part of a full turn, so with four spirals they lie
    // 90 degrees apart.
    const double angle = (angle0 + static_cast<double>(spiral) / spirals) * 2.0 * PI;
    const double s = std::sin(angle);
    const double c = std::cos(angle);
    // Later spirals are smaller and fill the inside of the disc: four of them have scales 0.875,
    // 0.75, 0.625 and 0.5. A single spiral is drawn at 0.5.
    const double shrink = 1.0 - 0.5 * (spiral + 1) / spirals;
    const double ox = SPIRAL[i & 7][0] * shrink;
    const double oy = SPIRAL[i & 7][1] * shrink;
    const double scale = blur * (1.0 - checker * 0.1);
    const double pu = u + (c * ox + s * oy) * scale;
    // The viewport is twice as wide as high, so an offset in v is doubled to cover as many pixels
    // as the same offset in u. Without this the disc would become an ellipse on screen.
    const double pv = v + (-s * ox + c * oy) * aspect * scale;
    const Vec4 t = background_at(bg, pu, pv, true, lookup);
    const D3 rgb = xyz(t);
    const double length_squared = dot(rgb, rgb);
    D3 limited;
    // A black tap has no direction to scale and would divide by zero, so it contributes black.
    if (length_squared > 0.0) {
      // The tap's colour scaled to the allowed length. The bright texel (96, 64, 32) has length
      // 119.7, and with a limit of 0.0625 its red is cut to 96 / 119.7 * 16, about 12.8.
      const D3 cap = rgb * (1.0 / std::sqrt(length_squared) / limit);
      limited = {std::min(rgb.x, cap.x), std::min(rgb.y, cap.y), std::min(rgb.z, cap.z)};
      if (cap.x < rgb.x || cap.y < rgb.y || cap.z < rgb.z) ++lookup.limited;
    }
    sum[0] += limited.x;
    sum[1] += limited.y;
    sum[2] += limited.z;
    sum[3] += t[3];
  }
  // The sum is divided by all taps, the masked ones included, so taps hidden by the prepass lower
  // both the colour and the alpha.
  for (int k = 0; k < 4; ++k) lookup.value[k] = static_cast<float>(sum[k] / taps);
  return lookup;
}

// Writes three rows per case: the blurred lookup, the single-sample lookup and the light through
// the surface. The two constants it names at the end are appended by transmission_shader; the text
// does not compile without them.
constexpr const char* TRANSMISSION = R"(
#import kelvra_pbr::transmission

struct Case {
    // The background UV, view z, perceptual roughness.
    at: vec4<f32>,
    frag_coord: vec4<f32>,
    world_position: vec4<f32>,
    // N and the index of refraction.
    n: vec4<f32>,
    // V and the thickness.
    v: vec4<f32>,
};

@group(3) @binding(0) var<storage, read_write> out: array<vec4<f32>>;
@group(3) @binding(1) var<storage, read> cases: array<Case>;

@compute @workgroup_size(1)
fn main() {
    for (var i = 0u; i < arrayLength(&cases); i++) {
        let c = cases[i];
        out[3u * i] = transmission::fetch_transmissive_background(c.at.xy, c.frag_coord.xyz, c.at.z, c.at.w);
        out[3u * i + 1u] = transmission::fetch_transmissive_background_non_rough(c.at.xy, c.frag_coord.xyz);
        out[3u * i + 2u] = vec4<f32>(transmission::specular_transmissive_light(c.world_position, c.frag_coord.xyz,
            c.at.z, c.n.xyz, c.v.xyz, vec3<f32>(0.04), c.n.w, c.v.w, c.at.w, TRANSMISSIVE_COLOR,
            ENVIRONMENT_LIGHT), 0.0);
    }
}
)";

// Repeated as text in transmission_shader, so the numbers there have to change along with these.
// They are exact binary fractions and equal on both sides.
const D3 TRANSMISSIVE_COLOR{1.0, 0.75, 0.5};
const D3 ENVIRONMENT_LIGHT{0.125, 0.25, 0.375};

std::string transmission_shader() {
  return std::string(TRANSMISSION) + "const TRANSMISSIVE_COLOR = vec3<f32>(1.0, 0.75, 0.5);\n" +
         "const ENVIRONMENT_LIGHT = vec3<f32>(0.125, 0.25, 0.375);\n";
}

struct TransmissionCase {
  const char* what;
  // The UV and view z serve the two direct lookups. The light through the surface finds its own UV
  // from position, normal and thickness, but shares view z, roughness and pixel for its blur.
  double u, v, view_z, roughness, x, y;
  D3 position;
  D3 normal;
  double ior = 1.5;
  double thickness = 0.5;
};

struct GpuTransmissionCase {
  Vec4 at, frag_coord, world_position, n, v;
};

// The light through the surface, as the CPU sees it.
Lookup transmitted(const Background& bg, const TransmissionCase& c, int taps, std::uint32_t frame) {
  const D3 N = f32(normalize(c.normal));
  const D3 V = f32(normalize(camera().position - c.position));
  const double eta = 1.0 / c.ior;
  const D3 I = -V;
  const double NdotI = dot(N, I);
  // The clamp covers total reflection, where the square root would be NaN. In the last case the
  // index 0.8 gives eta 1.25, and the squared sine of 0.77 makes the value about -0.2, so the ray
  // follows the surface.
  const double k = std::max(1.0 - eta * eta * (1.0 - NdotI * NdotI), 0.0);
  const D3 T = eta * I - (eta * NdotI + std::sqrt(k)) * N;
  // Walks the refracted ray through the given thickness. The background is read where the exit
  // point appears on screen.
  const D3 exit = f32(c.position) + T * c.thickness;
  const D4 clip = times(camera().clip_from_world, D4{exit.x, exit.y, exit.z, 1.0});
  const double u = clip[0] / clip[3] * 0.5 + 0.5;
  // Negated because v grows downward while clip space y grows upward.
  const double v = clip[1] / clip[3] * -0.5 + 0.5;
  Lookup lookup = c.roughness == 0.0 ? non_rough(bg, u, v)
                                     : rough(bg, u, v, c.view_z, c.roughness, c.x, c.y, taps, frame);
  const Vec4 b = lookup.value;
  // Undoes the exposure of the background, which doubles it here.
  const D3 background = xyz(b) * (1.0 / EXPOSURE);
  // What the surface does not reflect passes through. T runs into the surface, so the normal is
  // negated to get a positive cosine.
  const D3 F = D3{1.0, 1.0, 1.0} - fresnel({f32(0.04), f32(0.04), f32(0.04)}, dot(-N, T));
  // The background's alpha decides how much of it is seen: with alpha 0, as behind a nearer
  // prepass depth, the environment light takes its place completely.
  const D3 seen = ENVIRONMENT_LIGHT + (background - ENVIRONMENT_LIGHT) * b[3];
  lookup.value = vec4(F * TRANSMISSIVE_COLOR * seen, 0.0);
  return lookup;
}

bool finite(const Vec4& v) {
  return std::all_of(v.begin(), v.end(), [](float c) { return std::isfinite(c); });
}

// Each run composes the shader anew, since tap count, jitter, prepass and tonemapping are defines.
// All runs share the same cases, so the checks at the end can compare results between runs.
TEST(PbrFunctionsGpu, TransmissionBlursTheBackgroundInFrontOfTheCamera) {
  const auto gpu = software_gpu();
  if (!gpu) GTEST_SKIP() << "no Vulkan 1.3 driver";
  auto composer = shader_testing::pbr_composer();
  ASSERT_TRUE(composer.has_value());

  const D3 up_normal{0.1, 0.2, 1.0};
  // The closing checks rely on two positions: case 0 is centred on the bright texel, and case 5 is
  // the smooth surface with roughness 0.
  const std::vector<TransmissionCase> cases{
      // The bright texel is in the middle of this one's disc.
      {"rough", 0.40, 0.55, -2.0, 0.5, 10.5, 7.5, {0.2, 0.6, -1.0}, up_normal},
      {"slightly rough, far", 0.62, 0.31, -6.0, 0.3, 21.5, 9.5, {-0.4, 0.2, -2.0}, up_normal},
      {"fully rough, near", 0.23, 0.72, -1.5, 1.0, 3.5, 30.5, {0.5, 0.9, 0.5}, {-0.3, 0.1, 1.0}, 1.33, 2.0},
      {"faint blur", 0.81, 0.17, -1.0, 1e-20, 40.5, 2.5, {-1.0, -0.5, -3.0}, up_normal},
      {"on the camera plane", 0.55, 0.45, 0.0, 0.6, 12.5, 12.5, {0.0, 0.5, 1.0}, up_normal},
      {"smooth", 0.33, 0.66, -3.0, 0.0, 7.5, 5.5, {0.3, 0.1, -0.5}, up_normal},
      // Past the critical angle of an index below 1 the ray is taken along the surface.
      {"past the critical angle",
       0.53,
       0.47,
       -4.0,
       0.0,
       30.5,
       20.5,
       {3.0, 0.7, -1.0},
       {-1.0, 0.0, 0.1},
       0.8,
       0.25},
  };
  std::vector<GpuTransmissionCase> records;
  for (const TransmissionCase& c : cases) {
    records.push_back({{static_cast<float>(c.u), static_cast<float>(c.v), static_cast<float>(c.view_z),
                        static_cast<float>(c.roughness)},
                       {static_cast<float>(c.x), static_cast<float>(c.y), FRAGMENT_DEPTH, 1.0F},
                       vec4(f32(c.position), 1.0),
                       vec4(f32(normalize(c.normal)), c.ior),
                       vec4(f32(normalize(camera().position - c.position)), c.thickness)});
  }

  const std::vector<Vec4> pattern = pattern_background();
  const std::vector<Vec4> black(std::size_t{BACKGROUND_SIZE} * BACKGROUND_SIZE, Vec4{0.0F, 0.0F, 0.0F, 1.0F});
  const gpu::Texture pattern_texture = background_texture(*gpu, pattern);
  const gpu::Texture black_texture = background_texture(*gpu, black);
  const gpu::Texture prepass = prepass_texture(*gpu);
  // The default sampler picks the nearest texel and clamps to the edge, which is what
  // background_at reproduces. A filtering sampler would need a different CPU lookup.
  const gpu::Sampler nearest = gpu->device.create_sampler({});
  const gpu::Buffer case_buffer = gpu->buffer(bytes_of(records), STORAGE);

  struct Run {
    const char* name;
    std::vector<std::string> defs;
    std::optional<std::int32_t> taps;
    // Serves as the CPU's copy of the background and, by comparing addresses, selects the texture
    // to bind.
    const std::vector<Vec4>* background;
    std::uint32_t frame = 0;
  };
  const std::vector<Run> runs{
      {"default_taps", {}, std::nullopt, &pattern},
      {"four_taps", {}, 4, &pattern},
      {"thirty_two_taps", {}, 32, &pattern},
      {"temporal_jitter", {"TEMPORAL_JITTER"}, 8, &pattern, 7},
      {"depth_prepass", {"DEPTH_PREPASS"}, 16, &pattern},
      {"black", {}, 8, &black},
      {"black_tonemapped", {"TONEMAP_IN_SHADER", "TONEMAP_METHOD_REINHARD"}, 8, &black},
  };
  // Keyed by the run's name, so names must be unique or a later run would overwrite an earlier
  // one.
  std::map<std::string, std::vector<Vec4>> results;
  int limited = 0;
  for (const Run& run : runs) {
    SCOPED_TRACE(run.name);
    const auto module = compose(*composer, transmission_shader(), run.defs, run.name, run.taps);
    ASSERT_TRUE(module.has_value());
    const Layout layout{&*module};
    const gpu::Buffer view = gpu->buffer(view_bytes(layout), UNIFORM);
    std::vector<std::uint8_t> globals(layout.size("Globals"));
    put(globals, layout.at("Globals", "frame_count"), run.frame);
    const gpu::Buffer globals_buffer = gpu->buffer(globals, UNIFORM);
    const gpu::Texture& texture = run.background == &black ? black_texture : pattern_texture;
    // The prepass is offered in every run but bound only if the composed shader reads it.
    const std::map<std::uint32_t, gpu::BindingResource> pool{
        {0, gpu::BufferBinding{view, 0, std::nullopt}},
        {11, gpu::BufferBinding{globals_buffer, 0, std::nullopt}},
        {20, prepass.create_view({})},
        {24, texture.create_view({})},
        {25, nearest},
    };
    const auto out = as<Vec4>(gpu->run(
        *module,
        with_view_bindings(*module, pool, {{3, {{1, gpu::BufferBinding{case_buffer, 0, std::nullopt}}}}}),
        records.size() * 3 * sizeof(Vec4), run.name));
    ASSERT_EQ(out.size(), records.size() * 3);
    results[run.name] = out;

    // The CPU side switches the prepass on by looking at the first define, so DEPTH_PREPASS has to
    // come first in a run's list.
    const Background bg{run.background, !run.defs.empty() && run.defs[0] == "DEPTH_PREPASS"};
    const int taps = run.taps.value_or(8);
    for (std::size_t i = 0; i < cases.size(); ++i) {
      const TransmissionCase& c = cases[i];
      SCOPED_TRACE(c.what);
      const Lookup blurred = rough(bg, c.u, c.v, c.view_z, c.roughness, c.x, c.y, taps, run.frame);
      const Lookup single = non_rough(bg, c.u, c.v);
      const Lookup through = transmitted(bg, c, taps, run.frame);
      // Holds for all cases, including those whose value is not compared because a tap left the
      // prepass.
      for (int row = 0; row < 3; ++row) EXPECT_TRUE(finite(out[3 * i + row])) << "row " << row;
      // This concerns the test's data and not the shader: a tap on an edge could round to either
      // texel, so the inputs would have to be moved.
      EXPECT_FALSE(blurred.ambiguous || single.ambiguous || through.ambiguous)
          << "a tap lies on a texel edge";
      if (!blurred.outside) {
        EXPECT_TRUE(relatively_near(out[3 * i], blurred.value, 1e-4, 0.01)) << "blurred";
      }
      if (!single.outside) {
        EXPECT_TRUE(relatively_near(out[3 * i + 1], single.value, 1e-6, 0.01)) << "one sample";
      }
      if (!through.outside) {
        EXPECT_TRUE(relatively_near(out[3 * i + 2], through.value, 1e-4, 0.01)) << "through the surface";
      }
      // Counted over the patterned runs, so that the check at the end can prove that the
      // brightness limit took effect at all.
      if (run.background == &pattern) limited += blurred.limited;
    }
  }

  // Black stays black, tonemapped or not, and nothing shows through.
  for (const char* name : {"black", "black_tonemapped"}) {
    const auto& out = results.at(name);
    for (std::size_t i = 0; i < cases.size(); ++i) {
      // Exact, because an average of black texels with alpha 1 needs no rounding.
      EXPECT_EQ(out[3 * i], (Vec4{0.0F, 0.0F, 0.0F, 1.0F})) << name << ", " << cases[i].what;
      EXPECT_EQ(out[3 * i + 1], (Vec4{0.0F, 0.0F, 0.0F, 1.0F})) << name << ", " << cases[i].what;
    }
  }
  // The rough lookup spreads the bright texel it is centred on over its neighbours, whose taps are
  // limited in brightness.
  const auto& plain = results.at("default_taps");
  // Row 0 is the blurred lookup and row 1 the single sample of the same case, whose red is 96.
  // Limited taps reach at most 16, so the average stays far below half of that.
  EXPECT_LT(plain[0][0], plain[1][0] * 0.5F);
  EXPECT_GT(plain[0][1], 0.0F);
  EXPECT_GT(limited, 0);
  // A smooth surface reads its background in one sample, whatever the tap count.
  EXPECT_EQ(results.at("four_taps")[3 * 5 + 2], results.at("thirty_two_taps")[3 * 5 + 2]);
  // A rough surface must depend on the tap count. Equal results would mean that the define never
  // reached the shader.
  EXPECT_NE(results.at("four_taps")[0], results.at("thirty_two_taps")[0]);
}

}  // namespace
}  // namespace kelvra_pbr::render::pbr_functions_gpu_test
