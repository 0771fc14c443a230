// Environment-map and irradiance-volume shading on the software Vulkan driver, single textures:
// one fragment per case reads the view's cube maps or an irradiance volume, against an evaluation
// of the same light on the CPU.

#include "../render/compose_support.hpp"
#include "../render/cpu_reference_support.hpp"
#include "../render/gpu_compute_support.hpp"
#include "../render/gpu_fragment_support.hpp"
#include "../render/mesh_shader_support.hpp"
#include "../render/pbr_shader_support.hpp"

#include <platform/gpu/gpu.hpp>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kelvra_pbr::light_probe {
namespace {

namespace gpu = platform::gpu;
namespace ir = platform::shader::ir;
using render::cpu_reference::D3;
using render::gpu_fragment::Bound;

// Three vertices cover the whole target without a vertex buffer. Indices 0, 1 and 2 give uv (0,0),
// (2,0) and (0,2), which become the clip positions (-1,1), (3,1) and (-1,-3). The visible square
// lies inside that triangle, so a 1x1 target gets exactly one fragment.
constexpr const char* FULLSCREEN_TRIANGLE = R"(
@vertex
fn vertex(@builtin(vertex_index) index: u32) -> @builtin(position) vec4<f32> {
    let uv = vec2<f32>(f32((index << 1u) & 2u), f32(index & 2u));
    return vec4<f32>(uv.x * 2.0 - 1.0, 1.0 - uv.y * 2.0, 0.5, 1.0);
}
)";

// The case record at group 2 and the light one mode asks for: 0 and 1 the view map's irradiance
// and radiance, 2 and 3 the environment light's diffuse and specular terms, 4 the irradiance
// volume.
constexpr const char* IMAGE_BASED_LIGHT = R"(
#import kelvra_pbr::environment_map
#import kelvra_pbr::irradiance_volume
#import kelvra_pbr::lighting::{LightingInput, LayerLightingInput, LAYER_BASE}
#import kelvra_pbr::clustered_forward::ClusterableObjectIndexRanges

struct ShadingCase {
    N: vec3<f32>,
    perceptual_roughness: f32,
    R: vec3<f32>,
    roughness: f32,
    P: vec3<f32>,
    NdotV: f32,
    F0: vec3<f32>,
    mode: u32,
    diffuse_color: vec3<f32>,
    found_diffuse_indirect: u32,
    F_ab: vec2<f32>,
}

@group(2) @binding(0) var<uniform> shading_case: ShadingCase;

@fragment
fn fragment(@builtin(position) position: vec4<f32>) -> @location(0) vec4<f32> {
    var ranges: ClusterableObjectIndexRanges;
    var layer: LayerLightingInput;
    layer.N = shading_case.N;
    layer.R = shading_case.R;
    layer.NdotV = shading_case.NdotV;
    layer.perceptual_roughness = shading_case.perceptual_roughness;
    layer.roughness = shading_case.roughness;
    var input: LightingInput;
    input.layers[LAYER_BASE] = layer;
    input.P = shading_case.P;
    input.V = vec3<f32>(0.0, 0.0, 1.0);
    input.diffuse_color = shading_case.diffuse_color;
    input.F0_ = shading_case.F0;
    input.F_ab = shading_case.F_ab;
    let found = shading_case.found_diffuse_indirect != 0u;

    if shading_case.mode == 0u {
        return vec4<f32>(environment_map::compute_radiances(layer, &ranges, shading_case.P, found).irradiance, 1.0);
    }
    if shading_case.mode == 1u {
        return vec4<f32>(environment_map::compute_radiances(layer, &ranges, shading_case.P, found).radiance, 1.0);
    }
    if shading_case.mode == 2u {
        return vec4<f32>(environment_map::environment_map_light(&input, ranges, found).diffuse, 1.0);
    }
    if shading_case.mode == 3u {
        return vec4<f32>(environment_map::environment_map_light(&input, ranges, found).specular, 1.0);
    }
    return vec4<f32>(irradiance_volume::irradiance_volume_light(shading_case.P, shading_case.N, ranges), 1.0);
}
)";

// Shared by three places that have to agree: the specular texture's mip chain (base side 1 << 8 =
// 256, last level one texel), the highest level written to the probe record (8), and the level the
// CPU side computes.
constexpr std::uint32_t SPECULAR_MIPS = 9;
// The two intensities differ from each other and from 1, so leaving one out or swapping them
// changes the result. Both go into the probe record and into the CPU evaluation.
constexpr double VIEW_INTENSITY = 1.5;
constexpr double VOLUME_INTENSITY = 2.0;

// The diffuse cube's colour on face f (+X, -X, +Y, -Y, +Z, -Z) and the specular cube's on face f
// of mip m, as 8-bit values.
std::array<std::uint8_t, 3> face_colour(std::uint32_t f) {
  // For faces 0 to 5 the channels run 40 to 240, 250 to 100 and 5 to 105. Nothing wraps in 8 bits,
  // and two different faces differ in all three channels.
  return {static_cast<std::uint8_t>(40 * (f + 1)), static_cast<std::uint8_t>(250 - 30 * f),
          static_cast<std::uint8_t>(20 * f + 5)};
}
std::array<std::uint8_t, 3> mip_colour(std::uint32_t f, std::uint32_t m) {
  // Red and green depend on the mip alone and blue on the face alone, so a failed channel tells a
  // wrong level from a wrong face. The extremes, face 5 and mip 8, give (210, 40, 215), still
  // within 8 bits.
  return {static_cast<std::uint8_t>(25 * m + 10), static_cast<std::uint8_t>(200 - 20 * m),
          static_cast<std::uint8_t>(40 * f + 15)};
}
// The volume's colour for slab s (X, Y, Z) and half h (positive, negative).
std::array<std::uint8_t, 3> slab_colour(std::uint32_t s, std::uint32_t h) {
  // Slab 2, half 1 gives (170, 180, 90). The six combinations all differ, and the halves of one
  // slab differ in green by 120.
  return {static_cast<std::uint8_t>(30 + 70 * s), static_cast<std::uint8_t>(60 + 120 * h),
          static_cast<std::uint8_t>(200 - 40 * s - 30 * h)};
}
// Dividing by 255 is how an Rgba8Unorm texel reads in a shader, so CPU colours match sampled ones
// before intensity is applied.
D3 unorm(std::array<std::uint8_t, 3> c) { return {c[0] / 255.0, c[1] / 255.0, c[2] / 255.0}; }

// The cube face a sampling direction lands on.
std::uint32_t face_of(D3 d) {
  // The component of largest magnitude picks the axis and its sign the side. Ties go to X, then Y,
  // then Z, and zero counts as positive. The direction needs no normalizing, because only the
  // relative sizes matter.
  const double ax = std::abs(d.x), ay = std::abs(d.y), az = std::abs(d.z);
  if (ax >= ay && ax >= az) return d.x >= 0 ? 0 : 1;
  if (ay >= az) return d.y >= 0 ? 2 : 3;
  return d.z >= 0 ? 4 : 5;
}

// ---- The CPU side of the shading

// `transform` applied to a world direction, with z negated.
D3 sample_direction(const render::cpu_reference::M4& transform, D3 d) {
  // The w of 1 has no effect for the transforms used here, since they carry no translation. The z
  // sign flips after the transform, not before it; for a turned map the two orders give different
  // faces.
  const auto t = render::cpu_reference::times(transform, render::cpu_reference::D4{d.x, d.y, d.z, 1.0});
  return {t[0], t[1], -t[2]};
}

// Bends the reflection towards the normal as the surface gets rougher. Roughness 0 gives t = 1 and
// returns R; roughness 1 gives t = 0 and returns N. At 0.25, t = 0.75 * (0.866 + 0.25) = 0.837, so
// N = +z and R = +y give (0, 0.837, 0.163), still on the Y axis. The result is not normalized.
D3 radiance_direction(D3 N, D3 R, double roughness) {
  const double smoothness = render::cpu_reference::saturate(1.0 - roughness);
  const double t = smoothness * (std::sqrt(smoothness) + roughness);
  return N + (R - N) * t;
}

// One fragment's inputs, written to the shader's ShadingCase and read by the CPU functions. The
// tests fill it with designated initializers, which must follow the declaration order, so moving a
// field breaks the case lists. A case names just the fields that differ from the defaults.
struct Case {
  const char* name;
  D3 N{0, 0, 1};
  // Kept apart from `roughness` because the two have separate jobs: this one selects the mip
  // level, the other bends the radiance direction and enters the Fresnel term. The half rough case
  // pairs 0.5 with 0.25, its square.
  double perceptual_roughness = 0.0;
  D3 R{0, 0, 1};
  double roughness = 0.0;
  // Lies inside the unit cube at the origin, so a volume case that leaves P alone gets light.
  D3 P{0.1, 0.2, -0.3};
  // Supplied directly and not derived from N and the shader's fixed V of +z; both sides use this
  // number as it stands.
  double NdotV = 1.0;
  // At 0.04 the specular occlusion saturates: 3 * 0.04 * 16.5 = 1.98, clamped to 1. A case must
  // lower F0 to see any occlusion.
  D3 F0{0.04, 0.04, 0.04};
  std::uint32_t mode = 0;
  D3 diffuse_color{0.5, 0.5, 0.5};
  bool found_diffuse_indirect = false;
  std::array<double, 2> F_ab{0.9, 0.05};
};

// What belongs to the view and not to the shaded point. The defaults are an unrotated map at index
// 0; a negative index means the view has no map, which leaves irradiance and radiance black.
struct Scene {
  render::cpu_reference::M4 transform = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
  std::int32_t view_cubemap_index = 0;
};

struct Radiances {
  D3 irradiance;
  D3 radiance;
};

// Reads both cubes for one case. Light found earlier suppresses the irradiance alone, and the
// radiance is still looked up. Each face and mip has one colour, so picking the face and level
// replaces real filtering.
Radiances cpu_radiances(const Scene& scene, const Case& c) {
  if (scene.view_cubemap_index < 0) return {};
  Radiances out;
  if (!c.found_diffuse_indirect) {
    out.irradiance = unorm(face_colour(face_of(sample_direction(scene.transform, c.N)))) * VIEW_INTENSITY;
  }
  // Nearest mip filtering: the level rounds to the nearest mip.
  const double level = c.perceptual_roughness * (SPECULAR_MIPS - 1);
  // The direction uses `roughness` while the level above uses `perceptual_roughness`. In the half
  // rough case the level is 0.5 * 8 = 4 and the face is +Y, giving (110, 120, 95) / 255 * 1.5,
  // about (0.647, 0.706, 0.559).
  const std::uint32_t face = face_of(sample_direction(scene.transform, radiance_direction(c.N, c.R, c.roughness)));
  out.radiance = unorm(mip_colour(face, static_cast<std::uint32_t>(std::lround(level)))) * VIEW_INTENSITY;
  return out;
}

// Returns the diffuse term at index 0 and the specular term at index 1. It splits the light into
// single scattering (FssEss), multiple scattering (FmsEms) and what is left for the diffuse colour
// (Edss).
std::array<D3, 2> cpu_environment_light(const Scene& scene, const Case& c) {
  const Radiances r = cpu_radiances(scene, c);
  // Comparing with exact zero is enough, because a missing map yields literal zeros and not small
  // sums.
  if (r.irradiance.x == 0 && r.irradiance.y == 0 && r.irradiance.z == 0 && r.radiance.x == 0 &&
      r.radiance.y == 0 && r.radiance.z == 0)
    return {};
  const D3 F0 = c.F0;
  // The dot product is 16.5 times the sum of F0's channels. For F0 = 0.01 it is 0.495, so the dark
  // reflectance case loses about half of its specular light; the default 0.04 loses none.
  const double specular_occlusion = render::cpu_reference::saturate(render::cpu_reference::dot(F0, {16.5, 16.5, 16.5}));
  // The maximum keeps the difference from going negative. With roughness 0.25, F0 = 0.04 leaves
  // 0.75 - 0.04 = 0.71, while F0 = 0.9 leaves 0. At roughness 1 the result is zero for any F0 that
  // is not negative.
  const D3 Fr = D3{std::max(1.0 - c.roughness, F0.x), std::max(1.0 - c.roughness, F0.y),
                   std::max(1.0 - c.roughness, F0.z)} -
                F0;
  // Head on, NdotV = 1 and kS is just F0. The cases with NdotV = 0.6 add 0.4^5 = 0.01024 of Fr,
  // raising the 0.04 channel to about 0.0473.
  const D3 kS = F0 + Fr * std::pow(1.0 - c.NdotV, 5.0);
  // With F_ab = (0.7, 0.1), Ess is 0.8 and Ems below is 0.2. The default pair gives 0.95 and 0.05,
  // so multiple scattering is small there.
  const double Ess = c.F_ab[0] + c.F_ab[1];
  const D3 FssEss = kS * (Ess * specular_occlusion);
  const double Ems = 1.0 - Ess;
  const D3 Favg = F0 + (D3{1, 1, 1} - F0) * (1.0 / 21.0);
  // Sums the repeated bounces as a geometric series, channel by channel. The divisor stays
  // positive as long as Ems * Favg is below 1; for F0 = 0.04 and Ems = 0.2 it is 1 - 0.2 * 0.0857
  // = 0.983.
  const D3 Fms{FssEss.x * Favg.x / (1.0 - Ems * Favg.x), FssEss.y * Favg.y / (1.0 - Ems * Favg.y),
               FssEss.z * Favg.z / (1.0 - Ems * Favg.z)};
  const D3 FmsEms = Fms * Ems;
  const D3 Edss = D3{1, 1, 1} - (FssEss + FmsEms);
  const D3 kD = c.diffuse_color * Edss;
  // Diffuse light found before replaces this term, multiple scattering included. The specular term
  // in the next line ignores the flag.
  const D3 diffuse = c.found_diffuse_indirect ? D3{} : (FmsEms + kD) * r.irradiance;
  return {diffuse, FssEss * r.radiance};
}

// Evaluates the volume at one point. A point exactly on a box face counts as inside, because the
// comparison below is strict.
D3 cpu_volume(const Case& c) {
  // The probe's box is the unit cube at the origin.
  if (std::abs(c.P.x) > 0.5 || std::abs(c.P.y) > 0.5 || std::abs(c.P.z) > 0.5) return {};
  // The squares of a unit normal sum to 1, so they serve as blending weights for the three slabs.
  // An axis with a zero component picks the positive half, but its weight is zero.
  const D3 NN = c.N * c.N;
  // For the normal (s, -s, s) the three colours (30, 60, 200), (100, 180, 130) and (170, 60, 120)
  // weigh a third each and average (100, 100, 150). Doubled and divided by 255 that is about
  // (0.784, 0.784, 1.176), so expected values can exceed 1.
  return (unorm(slab_colour(0, c.N.x < 0 ? 1 : 0)) * NN.x + unorm(slab_colour(1, c.N.y < 0 ? 1 : 0)) * NN.y +
          unorm(slab_colour(2, c.N.z < 0 ? 1 : 0)) * NN.z) *
         VOLUME_INTENSITY;
}

// Selects by the same numbers as the shader's chain of mode tests. Modes above 3 fall to the
// volume on both sides, so a new mode has to be added to both before that fallback.
D3 cpu_light(const Scene& scene, const Case& c) {
  switch (c.mode) {
    case 0:
      return cpu_radiances(scene, c).irradiance;
    case 1:
      return cpu_radiances(scene, c).radiance;
    case 2:
      return cpu_environment_light(scene, c)[0];
    case 3:
      return cpu_environment_light(scene, c)[1];
    default:
      return cpu_volume(c);
  }
}

// ---- The GPU side

class EnvironmentMapShading {
 public:
  // Builds everything the cases share, or gives nullopt as soon as the device, the composer or one
  // of the two shaders fails. The tests turn nullopt into a skip. Both modules are composed with
  // the same definitions.
  static std::optional<EnvironmentMapShading> make() {
    auto gpu = render::gpu_fragment::software_gpu();
    if (!gpu) return std::nullopt;
    auto composer = render::shader_testing::pbr_composer();
    if (!composer) return std::nullopt;
    const auto defs = render::shader_testing::defs_of({"IRRADIANCE_VOLUMES_ARE_USABLE"}, 2);
    auto fragment = render::shader_testing::compose_checked(*composer, IMAGE_BASED_LIGHT, defs, "image_based_light");
    auto vertex = render::shader_testing::compose_checked(*composer, FULLSCREEN_TRIANGLE, defs, "fullscreen");
    if (!fragment || !vertex) return std::nullopt;
    return EnvironmentMapShading(std::move(*gpu), std::move(*vertex), std::move(*fragment));
  }

  // The light of case `c` in `scene`, read from a 1x1 target.
  D3 shade(const Scene& scene, const Case& c) const {
    // Entries are group, binding, resource. The textures and samplers of group 1 are reused
    // between calls, while the three uniform buffers are made anew from the scene and the case, so
    // no state carries over from one case to the next.
    std::vector<Bound> bound{
        {0, 13, buffer(probe_record(scene))},
        {0, 17, buffer(environment_map_uniform(scene))},
        {1, 0, diffuse_},
        {1, 1, specular_},
        {1, 2, nearest_},
        {1, 3, volume_},
        {1, 4, linear_},
        {2, 0, buffer(case_record(c))},
    };
    render::gpu_fragment::Target target;
    target.width = 1;
    target.height = 1;
    const auto texels =
        render::gpu_compute::as<float>(gpu_.draw(vertex_, fragment_, bound, target, c.name));
    // A draw that gives fewer than three floats reads as black.
    if (texels.size() < 3) return {};
    return {texels[0], texels[1], texels[2]};
  }

 private:
  // Private, so make() is the way in. The GPU resources are created in the body because cube(),
  // volume() and the sampler calls go through gpu_, which must already hold the moved device.
  EnvironmentMapShading(render::gpu_fragment::FragmentGpu gpu, ir::Module vertex, ir::Module fragment)
      : gpu_(std::move(gpu)), vertex_(std::move(vertex)), fragment_(std::move(fragment)) {
    diffuse_ = cube(1, 1, [](std::uint32_t face, std::uint32_t) { return face_colour(face); });
    // A base side of 256 with nine mips ends at exactly one texel. All texels of a face's mip
    // share a colour, so the exact position within a face does not matter.
    specular_ = cube(1U << (SPECULAR_MIPS - 1), SPECULAR_MIPS, [](std::uint32_t face, std::uint32_t mip) { return mip_colour(face, mip); });
    volume_ = volume();
    nearest_ = gpu_.sampler();
    // Sets linear filtering within a level and leaves the mip filter at its default; the volume
    // texture has a single level.
    gpu::SamplerDescriptor linear;
    linear.mag_filter = gpu::FilterMode::Linear;
    linear.min_filter = gpu::FilterMode::Linear;
    linear_ = gpu_.device.create_sampler(linear);
  }

  // Makes an Rgba8Unorm cube whose texels come from `colour(face, mip)`, called once per face and
  // mip. The diffuse callback ignores the mip.
  template <class Colour>
  gpu::TextureView cube(std::uint32_t size, std::uint32_t mips, Colour colour) const {
    std::vector<std::uint8_t> texels;
    // The loops have to nest this way: layer-major upload data holds all mips of face 0, then all
    // mips of face 1, and so on. Swapping them would scatter the colours over wrong faces and
    // levels.
    for (std::uint32_t face = 0; face < 6; ++face) {
      for (std::uint32_t mip = 0; mip < mips; ++mip) {
        // Halves per level and never drops below one texel. A 256 cube takes 262144 bytes for mip
        // 0 of a face and 4 bytes for mip 8.
        const std::uint32_t side = std::max(1U, size >> mip);
        const auto c = colour(face, mip);
        const std::size_t at = texels.size();
        texels.resize(at + std::size_t{side} * side * 4);
        for (std::size_t i = at; i < texels.size(); i += 4) {
          texels[i] = c[0];
          texels[i + 1] = c[1];
          texels[i + 2] = c[2];
          texels[i + 3] = 255;
        }
      }
    }
    gpu::TextureDescriptor descriptor;
    descriptor.label = "test cube";
    descriptor.size = {size, size, 6};
    descriptor.mip_level_count = mips;
    descriptor.format = gpu::TextureFormat::Rgba8Unorm;
    descriptor.usage = gpu::TextureUsages::TEXTURE_BINDING | gpu::TextureUsages::COPY_DST;
    gpu::TextureViewDescriptor view;
    // The six layers are ordinary 2D array layers until a view declares them a cube, which the
    // shader needs in order to sample by direction.
    view.dimension = gpu::TextureViewDimension::Cube;
    return gpu_.device
        .create_texture_with_data(gpu_.queue, descriptor, gpu::TextureDataOrder::LayerMajor, texels)
        .create_view(view);
  }

  // A volume of 2 x 2 x 2 voxels: an atlas of 2 x 4 x 6 texels, each half slab one colour.
  gpu::TextureView volume() const {
    constexpr std::uint32_t W = 2, H = 2, D = 2;
    std::vector<std::uint8_t> texels;
    // x runs fastest, then y, then z, the tightly packed order of a 3D upload.
    for (std::uint32_t z = 0; z < 3 * D; ++z) {
      for (std::uint32_t y = 0; y < 2 * H; ++y) {
        for (std::uint32_t x = 0; x < W; ++x) {
          // Depth selects the slab and height the half, positive half first. Texel z = 5, y = 3
          // belongs to slab 5 / 2 = 2 and half 3 / 2 = 1, the colour for a normal along -z.
          const auto c = slab_colour(z / D, y / H);
          texels.insert(texels.end(), {c[0], c[1], c[2], 255});
        }
      }
    }
    gpu::TextureDescriptor descriptor;
    descriptor.label = "test volume";
    descriptor.size = {W, 2 * H, 3 * D};
    descriptor.dimension = gpu::TextureDimension::D3;
    descriptor.format = gpu::TextureFormat::Rgba8Unorm;
    descriptor.usage = gpu::TextureUsages::TEXTURE_BINDING | gpu::TextureUsages::COPY_DST;
    return gpu_.device
        .create_texture_with_data(gpu_.queue, descriptor, gpu::TextureDataOrder::LayerMajor, texels)
        .create_view({});
  }

  // Binds the whole buffer: offset 0 and no explicit size.
  gpu::BindingResource buffer(const std::vector<std::uint8_t>& bytes) const {
    return gpu::BufferBinding{gpu_.buffer(bytes, gpu::BufferUsages::UNIFORM), 0, std::nullopt};
  }

  // The view's probe record: the view's own map (9 mips), and one irradiance volume filling the
  // unit cube at the origin.
  std::vector<std::uint8_t> probe_record(const Scene& scene) const {
    using render::cpu_reference::put;
    // Offsets come from the composed fragment module, not from a C++ mirror struct, so they follow
    // changes to the shader's structs. Bytes not written below stay zero.
    const render::cpu_reference::Layout layout{&fragment_};
    std::vector<std::uint8_t> bytes(layout.size("LightProbes"));
    const std::uint32_t volume = layout.at("LightProbes", "irradiance_volumes");
    // Writes ones at byte offsets 0, 20 and 40 of the probe: the diagonal of three 16-byte rows,
    // an identity with no translation. This relies on the matrix being the probe's first member
    // and on the probe being the array's first element.
    for (std::uint32_t row = 0; row < 3; ++row) put(bytes, volume + row * 16 + row * 4, 1.0F);
    put(bytes, volume + layout.at("LightProbe", "cubemap_index"), std::int32_t{0});
    put(bytes, volume + layout.at("LightProbe", "intensity"), static_cast<float>(VOLUME_INTENSITY));
    put(bytes, volume + layout.at("LightProbe", "affects_lightmapped_mesh_diffuse"), std::uint32_t{1});
    put(bytes, layout.at("LightProbes", "irradiance_volume_count"), std::int32_t{1});
    put(bytes, layout.at("LightProbes", "view_cubemap_index"), scene.view_cubemap_index);
    put(bytes, layout.at("LightProbes", "smallest_specular_mip_level_for_view"), SPECULAR_MIPS - 1);
    put(bytes, layout.at("LightProbes", "intensity_for_view"), static_cast<float>(VIEW_INTENSITY));
    put(bytes, layout.at("LightProbes", "view_environment_map_affects_lightmapped_mesh_diffuse"), std::uint32_t{1});
    return bytes;
  }

  // 64 bytes are one 4x4 matrix of 32-bit floats, at offset 0.
  static std::vector<std::uint8_t> environment_map_uniform(const Scene& scene) {
    std::vector<std::uint8_t> bytes(64);
    render::cpu_reference::put_matrix(bytes, 0, scene.transform);
    return bytes;
  }

  std::vector<std::uint8_t> case_record(const Case& c) const {
    using render::cpu_reference::put;
    const render::cpu_reference::Layout layout{&fragment_};
    std::vector<std::uint8_t> bytes(layout.size("ShadingCase"));
    // Writes 12 bytes and no more. In WGSL a scalar after a vec3 occupies the fourth word, as
    // perceptual_roughness does at offset 12 behind N, so writing a padded vec4 could wipe a
    // neighbour.
    const auto put3 = [&](const char* member, D3 v) {
      const std::uint32_t at = layout.at("ShadingCase", member);
      put(bytes, at, static_cast<float>(v.x));
      put(bytes, at + 4, static_cast<float>(v.y));
      put(bytes, at + 8, static_cast<float>(v.z));
    };
    put3("N", c.N);
    put3("R", c.R);
    put3("P", c.P);
    put3("F0", c.F0);
    put3("diffuse_color", c.diffuse_color);
    put(bytes, layout.at("ShadingCase", "perceptual_roughness"), static_cast<float>(c.perceptual_roughness));
    put(bytes, layout.at("ShadingCase", "roughness"), static_cast<float>(c.roughness));
    put(bytes, layout.at("ShadingCase", "NdotV"), static_cast<float>(c.NdotV));
    put(bytes, layout.at("ShadingCase", "mode"), c.mode);
    // Passed as an integer because WGSL does not allow bool in a uniform buffer; the shader
    // compares it with 0u.
    put(bytes, layout.at("ShadingCase", "found_diffuse_indirect"), std::uint32_t{c.found_diffuse_indirect ? 1U : 0U});
    const std::uint32_t f_ab = layout.at("ShadingCase", "F_ab");
    put(bytes, f_ab, static_cast<float>(c.F_ab[0]));
    put(bytes, f_ab + 4, static_cast<float>(c.F_ab[1]));
    return bytes;
  }

  // Declared before the resources made from it, so it is initialized before them and destroyed
  // after them.
  render::gpu_fragment::FragmentGpu gpu_;
  ir::Module vertex_;
  ir::Module fragment_;
  gpu::TextureView diffuse_;
  gpu::TextureView specular_;
  gpu::TextureView volume_;
  gpu::Sampler nearest_;
  gpu::Sampler linear_;
};

void expect_close(D3 got, D3 want, const char* name) {
  // About half an 8-bit step (1/255 is 0.0039). It absorbs float rounding, while a colour that is
  // off by one step, scaled by 1.5 or 2, still fails.
  constexpr double TOLERANCE = 1.0 / 512.0;
  EXPECT_NEAR(got.x, want.x, TOLERANCE) << name;
  EXPECT_NEAR(got.y, want.y, TOLERANCE) << name;
  EXPECT_NEAR(got.z, want.z, TOLERANCE) << name;
}

// Built on the first call and shared by both tests, so the shaders are composed once. A failed
// attempt is remembered too, and later tests skip without trying again.
std::optional<EnvironmentMapShading>& shading() {
  static std::optional<EnvironmentMapShading> made = EnvironmentMapShading::make();
  return made;
}

TEST(EnvironmentMapGpu, ConstantMapsGiveTheirColourTimesIntensityAtTheRoughnessLevel) {
  auto& f = shading();
  if (!f) GTEST_SKIP() << "no software Vulkan driver";
  const Scene identity;
  // The first case, traced: normal +z becomes -z, face 5 has the colour (240, 100, 105), and times
  // 1.5 / 255 that gives about (1.412, 0.588, 0.618).
  const std::vector<Case> cases{
      // The identity transform only negates z: +z reads the -Z face, +x the +X face.
      {.name = "normal +z reads -Z", .N = {0, 0, 1}},
      {.name = "normal +x reads +X", .N = {1, 0, 0}},
      {.name = "normal -y reads -Y", .N = {0, -1, 0}},
      // Radiance levels: perceptual roughness times the view map's highest mip (8 of 9); the
      // direction is R when smooth, bends towards N with roughness and is N at roughness 1.
      {.name = "smooth radiance at level 0", .perceptual_roughness = 0.0, .R = {0, 1, 0}, .mode = 1},
      {.name = "half rough radiance at level 4", .perceptual_roughness = 0.5, .R = {0, 1, 0}, .roughness = 0.25, .mode = 1},
      {.name = "rough radiance at level 8", .perceptual_roughness = 1.0, .R = {0, 1, 0}, .roughness = 1.0, .mode = 1},
      // The whole environment light, with and without diffuse light found before.
      {.name = "diffuse term", .N = {0.36, 0.48, 0.8}, .perceptual_roughness = 0.5, .R = {0, 1, 0}, .roughness = 0.25,
       .NdotV = 0.6, .F0 = {0.04, 0.5, 0.9}, .mode = 2, .diffuse_color = {0.8, 0.3, 0.1}, .F_ab = {0.7, 0.1}},
      {.name = "specular term", .N = {0.36, 0.48, 0.8}, .perceptual_roughness = 0.5, .R = {0, 1, 0}, .roughness = 0.25,
       .NdotV = 0.6, .F0 = {0.04, 0.5, 0.9}, .mode = 3, .diffuse_color = {0.8, 0.3, 0.1}, .F_ab = {0.7, 0.1}},
      {.name = "diffuse term after indirect light", .mode = 2, .found_diffuse_indirect = true},
      {.name = "specular term after indirect light", .perceptual_roughness = 1.0, .roughness = 1.0, .mode = 3,
       .found_diffuse_indirect = true},
      {.name = "dark reflectance occludes the specular term", .perceptual_roughness = 1.0, .roughness = 1.0,
       .F0 = {0.01, 0.01, 0.01}, .mode = 3},
  };
  for (const Case& c : cases) expect_close(f->shade(identity, c), cpu_light(identity, c), c.name);

  // A map turned +90 degrees about Y: world +x is sampled along +z, then negated to the -Z face.
  Scene turned;
  // The inner lists are columns: the first, {0, 0, 1, 0}, is where +x goes. Read as rows the
  // matrix would turn the other way.
  turned.transform = {{{0, 0, 1, 0}, {0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 0, 1}}};
  const Case along_x{.name = "turned map: normal +x reads -Z", .N = {1, 0, 0}};
  // Fixes the expected face by number before the comparison, so the CPU side's own reading of the
  // matrix is checked as well.
  ASSERT_EQ(face_of(sample_direction(turned.transform, along_x.N)), 5U);
  expect_close(f->shade(turned, along_x), cpu_light(turned, along_x), along_x.name);

  // A view without a map gets no environment light.
  Scene none;
  none.view_cubemap_index = -1;
  // Mode 4 is left out, since the irradiance volume does not depend on the view's map.
  for (const std::uint32_t mode : {0U, 1U, 2U, 3U}) {
    const Case dark{.name = "no view map", .perceptual_roughness = 1.0, .roughness = 1.0, .mode = mode};
    // Compared with literal black and not with cpu_light(), so the expectation stands apart from
    // the CPU code's early returns.
    expect_close(f->shade(none, dark), {0, 0, 0}, dark.name);
  }
}

TEST(EnvironmentMapGpu, TheIrradianceVolumeReadsTheSlabHalfOfEachNormalComponent) {
  auto& f = shading();
  if (!f) GTEST_SKIP() << "no software Vulkan driver";
  const Scene scene;
  // Makes the diagonal normal a unit vector, so its squared components are a third each.
  const double s = 1.0 / std::sqrt(3.0);
  // The box-face case has weights 0, 1/2 and 1/2 on (100, 180, 130) and (170, 60, 120). With the
  // intensity of 2 that gives (270, 240, 250) / 255. The last case has P.x = 0.7, past the half
  // extent of 0.5, and expects black.
  const std::vector<Case> cases{
      {.name = "normal -z: third slab, second half", .N = {0, 0, -1}, .mode = 4},
      {.name = "normal +x: first slab, first half", .N = {1, 0, 0}, .mode = 4},
      {.name = "normal +y: second slab, first half", .N = {0, 1, 0}, .mode = 4},
      {.name = "a diagonal normal mixes three halves", .N = {s, -s, s}, .mode = 4},
      // On the box's faces the sample stays half a texel inside its slab.
      {.name = "on the +x and -z faces", .N = {0, -s * std::sqrt(1.5), s * std::sqrt(1.5)}, .P = {0.5, 0.1, -0.5}, .mode = 4},
      {.name = "outside the box", .N = {0, 0, -1}, .P = {0.7, 0.0, 0.0}, .mode = 4},
  };
  for (const Case& c : cases) expect_close(f->shade(scene, c), cpu_light(scene, c), c.name);
  // These two checks hold the CPU reference to a known colour, (170, 180, 90) / 255 * 2, so that
  // matching results above cannot come from a reference that is black or reads another slab.
  ASSERT_GT(cpu_light(scene, cases[0]).x, 0.0);
  expect_close(cpu_light(scene, cases[0]), unorm(slab_colour(2, 1)) * VOLUME_INTENSITY, "negative z colour");
}

}  // namespace
}  // namespace kelvra_pbr::light_probe
