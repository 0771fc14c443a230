// The lighting libraries run on the software Vulkan driver against a double-precision evaluation
// of the same formulas on random inputs (a fixed seed): the BRDF terms one by one from the same
// 32-bit arguments, and whole lights read from a light uniform and a clusterable-object buffer
// laid out as the composed module lays them out.

#include "cpu_reference_support.hpp"
#include "gpu_compute_support.hpp"
#include "lighting_shader_support.hpp"

#include <platform/gpu/gpu.hpp>
#include <platform/testing/gpu.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelvra_pbr::render::pbr_lighting_gpu_test {
namespace {

namespace gpu = platform::gpu;
namespace ir = platform::shader::ir;
using namespace cpu_reference;
using gpu_compute::as;
using gpu_compute::bytes_of;
using gpu_compute::Entries;

constexpr auto UNIFORM = gpu::BufferUsages::UNIFORM;
constexpr auto STORAGE = gpu::BufferUsages::STORAGE;

using Gpu = gpu_compute::ComputeGpu;
using gpu_compute::software_gpu;

// An empty result means the composition failed, so callers assert on it before using the module.
// The caller's `defs` and `storage_buffers` are kept separate from the libraries' own definitions,
// which are the same for all tests here. The list of libraries is put together again on each call.
std::optional<ir::Module> compose(std::string_view source, const std::vector<std::string>& defs,
                                  std::uint32_t storage_buffers, const std::string& name) {
  const std::vector<shader_testing::Library> libraries = shader_testing::lighting_libraries();
  return shader_testing::compose_checked(libraries, source, shader_testing::defs_of(defs, storage_buffers),
                                         name, shader_testing::library_defs());
}

// ---- The double-precision evaluation -------------------------------------------------------------

double distance_attenuation(double distance_square, double inverse_range_squared) {
  // This is the squared distance as a fraction of the squared range, so it reaches 1 exactly at
  // the range. With a squared distance of 1 and a range of 2 it is 0.25, the window is 1 - 0.0625
  // = 0.9375 and the result is 0.9375 squared, about 0.879. An inverse range of 0 leaves the
  // window at 1, which means no range limit.
  const double factor = distance_square * inverse_range_squared;
  // Without the clamp the window would turn negative past the range, and squaring it below would
  // make the light grow again with distance.
  const double window = saturate(1.0 - factor * factor);
  // The floor under the divisor keeps a fragment at the light's centre finite: the largest value
  // this can return is 1 / 0.0001 = 10000.
  return window * window / std::max(distance_square, 0.0001);
}

// The result is a product of one factor for the view and one for the light, each rising to 1 as
// its cosine does. With a roughness of 0.5 and both cosines 0.5, k is 0.25, each factor is 0.5 /
// 0.625 = 0.8 and the result 0.64.
double g_smith(double NdotV, double NdotL, double roughness) {
  const double k = roughness / 2.0;
  return (NdotL / (NdotL * (1.0 - k) + k)) * (NdotV / (NdotV * (1.0 - k) + k));
}

// A light with a radius is replaced by the point of its sphere nearest to the reflected ray. The
// first three results are the unit direction to that point, the fourth is the squared factor that
// dims the lobe for having been widened. Base and coat call this separately since each reflects
// the view about its own normal. `light_to_frag` must not be zero; the callers here keep it at
// least half a unit long.
std::array<double, 4> layer_values(const Layer& layer, D3 light_to_frag, double radius) {
  // Projecting the light's centre onto the reflected ray would give a negative length when the ray
  // points away from the light. The floor keeps the nearest ray point in front of the fragment.
  const double LtFdotR = std::max(0.0001, dot(light_to_frag, layer.R));
  const D3 center_to_ray = LtFdotR * layer.R - light_to_frag;
  // The step from the centre towards the ray is at most `radius` long and stops at the ray when
  // that is nearer, which is what the clamp to 1 does. A radius of 0 leaves the point at the
  // light's centre.
  const D3 closest = light_to_frag + center_to_ray * saturate(radius / length(center_to_ray));
  const double inv = 1.0 / length(closest);
  // A radius of 0 gives roughness over itself, so 1 and no dimming. With a roughness of 0.2, a
  // radius of 0.5 and a distance of 2.5 the added width is 0.5 * 0.5 / 2.5 = 0.1, so this is 0.2 /
  // 0.3, and its square, about 0.44, is returned.
  const double normalization = layer.roughness / saturate(layer.roughness + radius * 0.5 * inv);
  const D3 L = closest * inv;
  return {L.x, L.y, L.z, normalization * normalization};
}

// A clusterable object: a point light, or a spot light through the same record.
struct Object {
  D3 position;
  double radius = 0.0;
  D3 color;
  // Zero means that the light has no range limit, which the comparison with directional lights
  // relies on.
  double inverse_square_range = 0.0;
  // The unit spot direction's x and z, the sign of its y, the cone's scale and offset.
  double spot_x = 0.0;
  double spot_z = 0.0;
  // The record carries only x and z of the direction, so the sign of y cannot be recovered from
  // them. `objects_bytes` stores it as a flag bit.
  bool y_negative = false;
  // Left at zero together with the offset, the cone term comes out as 0 in any direction, so an
  // object made without these fields shines as a point light but is dark as a spot light.
  double spot_scale = 0.0;
  double spot_offset = 0.0;
};

// Two directions to the light are in play. The specular lobe uses the widened one from
// `layer_values`, while the diffuse term and the base cosine use the direction to the centre.
// Mixing them up would show only for lights with a radius, because without one the two agree.
D3 point_light(const Object& light, const Input& input, bool enable_diffuse, Features features) {
  const D3 light_to_frag = light.position - input.P;
  const D3 L = normalize(light_to_frag);
  const double range_attenuation =
      distance_attenuation(dot(light_to_frag, light_to_frag), light.inverse_square_range);
  const auto base = layer_values(input.base, light_to_frag, light.radius);
  // Built from the widened direction, for the specular lobe alone. The anisotropic lobe is
  // additionally given the unwidened `L`.
  const Derived ds = derive(input.base.N, input.V, {base[0], base[1], base[2]});
  const D3 specular_light =
      features.anisotropy ? specular_anisotropy(input, ds, L, base[3]) : specular(input, ds, base[3]);
  const Derived d = derive(input.base.N, input.V, L);
  const D3 diffuse = enable_diffuse ? input.diffuse_color * fd_burley(input, d) : D3{};
  D3 color = (diffuse + specular_light) * d.NdotL;
  if (features.clearcoat) {
    const auto coat = layer_values(input.coat, light_to_frag, light.radius);
    const Derived dc = derive(input.coat.N, input.V, {coat[0], coat[1], coat[2]});
    const D2 terms = specular_clearcoat(input, dc, input.clearcoat_strength, coat[3]);
    // The coat takes its share out of the light below it: diffuse light is scaled once by what the
    // coat lets through, specular light twice. If `terms[0]` is 0.1, diffuse keeps 0.9 and
    // specular 0.81. The coat's own light is weighted by the cosine at the coat's normal, so it
    // can be lit where the base faces away.
    color = (diffuse + specular_light * (1.0 - terms[0])) * (1.0 - terms[0]) * d.NdotL +
            D3{1, 1, 1} * (terms[1] * dc.NdotL);
  }
  return color * light.color * range_attenuation;
}

// The direction has unit length, so y follows from x and z up to its sign: x = 0.6 and z = 0 give
// 0.8 or -0.8. Rounding to 32 bits can push the sum of squares slightly over 1, and the floor at 0
// keeps the square root from becoming a NaN.
D3 spot_direction(const Object& light) {
  const double y = std::sqrt(std::max(0.0, 1.0 - light.spot_x * light.spot_x - light.spot_z * light.spot_z));
  return {light.spot_x, light.y_negative ? -y : y, light.spot_z};
}

double spot_attenuation(const Object& light, const Input& input) {
  // The stored direction leads away from the light and the other vector leads to it, hence the
  // minus: on the axis this cosine is 1.
  const double cd = dot(-spot_direction(light), normalize(light.position - input.P));
  // Scale and offset map the cosine of the outer angle to 0 and that of the inner angle to 1. For
  // cosines of 0.5 and 0.9 they are 2.5 and -1.25, so a fragment at a cosine of 0.7 gets 0.5, and
  // 0.25 once squared.
  const double a = saturate(cd * light.spot_scale + light.spot_offset);
  return a * a;
}

// The visible-normal sampler. The turn from +z to the normal is a half turn about n + z for
// normals of the upper half space, and a half turn about x followed by one about n - z below.
D3 sample_visible_ggx(D2 xi, double alpha, D3 n, D3 view) {
  const double wi_n = dot(view, n);
  // The view is split into a part along the normal and a part in the surface. `wi_z` is the normal
  // part negated, so adding it to the view leaves the in-surface part. No tangent frame has to be
  // built for this.
  const D3 wi_z = -n * wi_n;
  const D3 wi_xy = view + wi_z;
  // Scaling only the in-surface part by alpha turns the rough surface's problem into that of a
  // hemisphere. Because of the leading minus the normal part keeps its sign, while the in-surface
  // part comes out reversed; the reversal is undone further down.
  const D3 wi_std = -normalize(alpha * wi_xy + wi_z);
  const double wi_std_z = dot(wi_std, n);
  const double s = 1.0 + length(wi_xy);
  const double a = std::clamp(alpha, 0.0, 1.0);
  // This factor narrows the spherical cap that is drawn from, so that fewer directions end up
  // below the surface. At alpha 1 it is 0 and the cap is a plain half sphere, with z running from
  // 1 down to 0. `ggx_vndf_pdf` uses the same expression and has to stay in step with it.
  const double k = (1.0 - a * a) * s * s / (s * s + a * a * wi_n * wi_n);
  // The narrowed cap applies only to a view above the surface. From below, the full cap is used,
  // which the density's second branch matches.
  const double b = wi_n > 0.0 ? k * wi_std_z : wi_std_z;
  const double z = 1.0 - xi[1] * (1.0 + b);
  // Rounding can leave z a little outside -1 to 1, and the floor keeps the root real.
  const double sin_theta = std::sqrt(std::max(0.0, 1.0 - z * z));
  const double phi = 2.0 * PI * xi[0] - PI;
  const D3 c_std{sin_theta * std::cos(phi), sin_theta * std::sin(phi), z};
  D3 c;
  if (n.z >= 0.0) {
    // For a half turn about an axis the factor is 2 over the squared length of that axis. The
    // squared length of n + z is 2 + 2 n.z, twice `wr.z`, so dividing by `wr.z` is enough. In this
    // branch `wr.z` is at least 1, so the division is harmless.
    const D3 wr = n + D3{0, 0, 1};
    c = dot(wr, c_std) * wr * (1.0 / wr.z) - c_std;
  } else {
    const D3 flipped{c_std.x, -c_std.y, -c_std.z};
    // Near n = -z the axis n + z would shrink to nothing. After the flip the pole is at -z and the
    // second axis is n - z, whose z is below -1 here. For n = -z itself it is (0, 0, -2).
    const D3 wr = n - D3{0, 0, 1};
    c = dot(wr, flipped) * wr * (1.0 / -wr.z) - flipped;
  }
  const D3 wm = c + wi_std;
  const D3 wm_z = n * dot(n, wm);
  // Subtracting in this order reverses the in-surface part, which cancels the reversal made when
  // the view was stretched. Swapping either one alone would tilt the half vector to the wrong
  // side.
  const D3 wm_xy = wm_z - wm;
  const D3 H = normalize(alpha * wm_xy + wm_z);
  // `H` is a microfacet normal, so the sample is the view mirrored about it. It can still point
  // below the surface, and the density test has to filter such directions out.
  return reflect(-view, H);
}

// `i` is the view in a frame whose z axis is the surface normal, and `roughness` is the value
// already converted from perceptual roughness. The result is the density of the reflected
// direction, not of the half vector.
double ggx_vndf_pdf(D3 i, double NdotH, double roughness) {
  const double ndf = d_ggx(roughness, NdotH);
  const double len2 = roughness * roughness * (i.x * i.x + i.y * i.y);
  const double t = std::sqrt(len2 + i.z * i.z);
  if (i.z >= 0.0) {
    const double a2 = roughness * roughness;
    const double s = 1.0 + std::sqrt(i.x * i.x + i.y * i.y);
    const double k = (1.0 - a2) * s * s / (s * s + a2 * i.z * i.z);
    // For a view straight down the normal and a roughness of 0.5, k is 0.75 / 1.25 = 0.6 and t is
    // 1, so the density is the distribution term divided by 3.2.
    return ndf / (2.0 * (k * i.z + t));
  }
  // Since t * t - z * z equals `len2`, this is the same as dividing by 2 * (z + t), the form above
  // with k = 1. For a negative z that sum would subtract two nearly equal numbers, while t - z
  // adds two positive ones and keeps its precision.
  return ndf * (t - i.z) / (2.0 * len2);
}

// ---- Random inputs -------------------------------------------------------------------------------

// Uniform numbers from the standard generator's fixed sequence, the same with every library.
class Random {
 public:
  explicit Random(std::uint32_t seed) : engine_(seed) {}
  double uniform(double lo, double hi) {
    // The top 24 bits of a draw are divided by 2 to the 24th, which gives a fraction from 0 up to
    // but not including 1. A draw of 0x80000000 becomes 0.5, so `uniform(-1, 1)` returns 0 for it.
    return lo + (hi - lo) * (static_cast<double>(engine_() >> 8) * (1.0 / 16777216.0));
  }
  D3 unit() {
    for (;;) {
      // Points are drawn in a cube and kept only inside the unit ball, because normalizing corner
      // points as well would favour the diagonals. Very short vectors are rejected too, as their
      // direction is poorly determined. Braces evaluate their entries left to right, so x, y and z
      // take the draws in that order.
      const D3 v{uniform(-1, 1), uniform(-1, 1), uniform(-1, 1)};
      const double l = length(v);
      if (l > 0.1 && l <= 1.0) return v * (1.0 / l);
    }
  }
  // A unit vector at least `min_cos` towards `axis`.
  D3 unit_towards(D3 axis, double min_cos) {
    // Directions are redrawn until one fits, so `min_cos` must be attainable. The callers use 0.1,
    // which accepts about 45 percent of the attempts.
    for (;;) {
      const D3 v = unit();
      if (dot(v, axis) >= min_cos) return v;
    }
  }

 private:
  // All draws share this one sequence. An extra draw anywhere shifts the inputs that follow it, so
  // tests whose counts depend on the inputs should be run again after such a change.
  std::mt19937 engine_;
};

// Values are rounded to 32 bits at each stage, and the roughness is computed from the rounded
// perceptual roughness, so the reference starts from what the GPU gets. The floor on `NdotV`
// matters for the coat, whose normal is tilted and may face away from the view.
Layer layer_of(D3 N, D3 V, double perceptual_roughness) {
  Layer layer;
  layer.N = f32(N);
  layer.R = f32(reflect(-V, N));
  layer.NdotV = f32(std::max(dot(N, V), 0.0001));
  layer.perceptual_roughness = f32(perceptual_roughness);
  layer.roughness = f32(perceptual_roughness_to_roughness(layer.perceptual_roughness));
  return layer;
}

// A random fragment's lighting input, every value as the GPU receives it.
Input random_input(Random& random, double min_perceptual_roughness) {
  Input input;
  const D3 N = random.unit();
  // The view stays clear of grazing the base surface, with a cosine of at least 0.1.
  const D3 V = random.unit_towards(N, 0.1);
  input.base = layer_of(N, V, random.uniform(min_perceptual_roughness, 1.0));
  // Adding 0.3 of a unit vector tilts the coat's normal by at most about 17 degrees, enough for
  // the layers to differ while they still face roughly the same way.
  input.coat = layer_of(normalize(N + 0.3 * random.unit()), V, random.uniform(min_perceptual_roughness, 1.0));
  input.P = f32(D3{random.uniform(-1, 1), random.uniform(-1, 1), random.uniform(-1, 1)});
  input.V = f32(V);
  input.diffuse_color = f32(D3{random.uniform(0, 1), random.uniform(0, 1), random.uniform(0, 1)});
  input.F0 = f32(D3{random.uniform(0.02, 0.9), random.uniform(0.02, 0.9), random.uniform(0.02, 0.9)});
  // Computed from the values `layer_of` has already rounded, then rounded itself. The shader reads
  // this pair from the record and does not work it out again.
  const D2 fab = f_ab(input.base.perceptual_roughness, input.base.NdotV);
  input.F_ab = {f32(fab[0]), f32(fab[1])};
  input.clearcoat_strength = f32(random.uniform(0.2, 1.0));
  input.anisotropy = f32(random.uniform(0.0, 1.0));
  // The cross product with a random direction lies in the surface at a random angle. Crossing the
  // normal with it again gives the second axis, which needs no normalizing because both factors
  // are perpendicular unit vectors.
  const D3 Ta = normalize(cross(N, random.unit()));
  input.Ta = f32(Ta);
  input.Ba = f32(cross(N, Ta));
  return input;
}

// The input as the test shaders' `Fragment` record holds it.
struct GpuFragment {
  // These are uploaded as raw bytes, so the order and number of the eleven vectors must match the
  // WGSL `Fragment` struct below. Using whole `vec4`s leaves no padding to account for.
  Vec4 n, r, p, v, diffuse, f0, extra, coat_n, coat_r, ta, ba;
};

// Spare w components carry the scalars: the base layer's are in the first three vectors, and the
// coat's roughness sits in the w of the tangent. `lighting_input` unpacks them by position, so a
// moved scalar must be moved there too.
GpuFragment gpu_fragment(const Input& in) {
  return {vec4(in.base.N, in.base.NdotV),
          vec4(in.base.R, in.base.perceptual_roughness),
          vec4(in.P, in.base.roughness),
          vec4(in.V, 0),
          vec4(in.diffuse_color, 0),
          vec4(in.F0, 0),
          vec4(in.F_ab[0], in.F_ab[1], in.clearcoat_strength, in.anisotropy),
          vec4(in.coat.N, in.coat.NdotV),
          vec4(in.coat.R, in.coat.perceptual_roughness),
          vec4(in.Ta, in.coat.roughness),
          vec4(in.Ba, 0)};
}

// The WGSL side of `GpuFragment`, turned into a lighting input under the composition's features.
constexpr const char* FRAGMENT = R"(
#import kelvra_pbr::lighting
#import kelvra_pbr::ambient

struct Fragment {
    n: vec4<f32>,
    r: vec4<f32>,
    p: vec4<f32>,
    v: vec4<f32>,
    diffuse: vec4<f32>,
    f0: vec4<f32>,
    extra: vec4<f32>,
    coat_n: vec4<f32>,
    coat_r: vec4<f32>,
    ta: vec4<f32>,
    ba: vec4<f32>,
};

fn lighting_input(f: Fragment) -> lighting::LightingInput {
    var input: lighting::LightingInput;
    input.layers[lighting::LAYER_BASE].N = f.n.xyz;
    input.layers[lighting::LAYER_BASE].NdotV = f.n.w;
    input.layers[lighting::LAYER_BASE].R = f.r.xyz;
    input.layers[lighting::LAYER_BASE].perceptual_roughness = f.r.w;
    input.layers[lighting::LAYER_BASE].roughness = f.p.w;
    input.P = f.p.xyz;
    input.V = f.v.xyz;
    input.diffuse_color = f.diffuse.rgb;
    input.F0_ = f.f0.rgb;
    input.F_ab = f.extra.xy;
#ifdef STANDARD_MATERIAL_CLEARCOAT
    input.layers[lighting::LAYER_CLEARCOAT].N = f.coat_n.xyz;
    input.layers[lighting::LAYER_CLEARCOAT].NdotV = f.coat_n.w;
    input.layers[lighting::LAYER_CLEARCOAT].R = f.coat_r.xyz;
    input.layers[lighting::LAYER_CLEARCOAT].perceptual_roughness = f.coat_r.w;
    input.layers[lighting::LAYER_CLEARCOAT].roughness = f.ta.w;
    input.clearcoat_strength = f.extra.z;
#endif
#ifdef STANDARD_MATERIAL_ANISOTROPY
    input.anisotropy = f.extra.w;
    input.Ta = f.ta.xyz;
    input.Ba = f.ba.xyz;
#endif
    return input;
}

@group(3) @binding(0) var<storage, read_write> out: array<vec4<f32>>;
)";

std::array<double, 3> parts(D3 v) { return {v.x, v.y, v.z}; }

// ---- BRDF terms ----------------------------------------------------------------------------------

// The scalar arguments of the terms and the derived vectors of the lobes of one case.
struct GpuTerms {
  Vec4 a;         // distanceSquare, inverseRangeSquared, roughness, NdotH
  Vec4 b;         // NdotV, NdotL, LdotH, a perceptual roughness to convert
  Vec4 c;         // at, ab, TdotH, BdotH
  Vec4 d;         // BdotV, TdotV, TdotL, BdotL
  Vec4 e;         // f0, f90
  Vec4 f;         // F_ab, specular intensity, the perceptual roughness of F_AB
  Vec4 g;         // F, VdotH
  Vec4 h;         // D, V, light radius
  Vec4 l;         // L
  Vec4 to_light;  // light_to_frag
  Vec4 base;      // H, NdotL of the base layer
  Vec4 cosines;   // NdotH, LdotH of the base layer and of the clearcoat
  Vec4 coat;      // H, NdotL of the clearcoat
};

// The 11 vectors of the fragment are followed by the 13 of the terms, in the order of the WGSL
// `Case` struct. The shader finds the number of cases from the buffer's length, so the sizes have
// to agree.
struct BrdfCase {
  GpuFragment fragment;
  GpuTerms terms;
};

// The shader repeats this number as the literal `14u` in its row offset. A new output row needs
// both changed.
constexpr std::uint32_t BRDF_ROWS = 14;

constexpr const char* BRDF_TERMS = R"(
struct Terms {
    a: vec4<f32>,
    b: vec4<f32>,
    c: vec4<f32>,
    d: vec4<f32>,
    e: vec4<f32>,
    f: vec4<f32>,
    g: vec4<f32>,
    h: vec4<f32>,
    l: vec4<f32>,
    to_light: vec4<f32>,
    base: vec4<f32>,
    cosines: vec4<f32>,
    coat: vec4<f32>,
};

struct Case {
    fragment: Fragment,
    terms: Terms,
};

@group(3) @binding(1) var<storage, read> cases: array<Case>;

@compute @workgroup_size(1)
fn main() {
    for (var i = 0u; i < arrayLength(&cases); i++) {
        let c = cases[i];
        let t = c.terms;
        var input = lighting_input(c.fragment);
        var base: lighting::DerivedLightingInput;
        base.H = t.base.xyz;
        base.NdotL = t.base.w;
        base.NdotH = t.cosines.x;
        base.LdotH = t.cosines.y;
        var coat: lighting::DerivedLightingInput;
        coat.H = t.coat.xyz;
        coat.NdotL = t.coat.w;
        coat.NdotH = t.cosines.z;
        coat.LdotH = t.cosines.w;
        let derived = lighting::derive_lighting_input(c.fragment.n.xyz, c.fragment.v.xyz, t.l.xyz);

        let o = i * 14u;
        out[o] = vec4<f32>(lighting::getDistanceAttenuation(t.a.x, t.a.y), lighting::D_GGX(t.a.z, t.a.w),
            lighting::V_SmithGGXCorrelated(t.a.z, t.b.x, t.b.y), lighting::G_Smith(t.b.x, t.b.y, t.a.z));
        out[o + 1u] = vec4<f32>(lighting::V_Kelemen(t.b.z), lighting::F_Schlick(t.e.x, t.e.w, t.g.w),
            lighting::perceptualRoughnessToRoughness(t.b.w), lighting::D_GGX_anisotropic(t.c.x, t.c.y, t.a.w, t.c.z, t.c.w));
        out[o + 2u] = vec4<f32>(lighting::V_GGX_anisotropic(t.c.x, t.c.y, t.b.y, t.b.x, t.d.x, t.d.y, t.d.z, t.d.w),
            lighting::F_AB(t.f.w, t.b.x), 0.0);
        out[o + 3u] = vec4<f32>(lighting::F_Schlick_vec(t.e.xyz, t.e.w, t.g.w), 0.0);
        out[o + 4u] = vec4<f32>(lighting::fresnel(t.e.xyz, t.b.z), 0.0);
        out[o + 5u] = vec4<f32>(lighting::specular_multiscatter(t.h.x, t.h.y, t.g.xyz, t.e.xyz, t.f.xy, t.f.z), 0.0);
        out[o + 6u] = vec4<f32>(lighting::EnvBRDFApprox(t.e.xyz, t.f.xy), 0.0);
        out[o + 7u] = vec4<f32>(derived.H, derived.NdotL);
        out[o + 8u] = vec4<f32>(derived.NdotH, derived.LdotH, lighting::Fd_Burley(&input, &base), 0.0);
        out[o + 9u] = vec4<f32>(lighting::specular(&input, &base, t.f.z), 0.0);
        out[o + 10u] = vec4<f32>(lighting::specular_clearcoat(&input, &coat, input.clearcoat_strength, t.f.z), 0.0, 0.0);
        out[o + 11u] = vec4<f32>(lighting::specular_anisotropy(&input, &base, t.l.xyz, t.f.z), 0.0);
        out[o + 12u] = lighting::compute_specular_layer_values_for_point_light(&input, lighting::LAYER_BASE, input.V,
            t.to_light.xyz, t.h.z);
        out[o + 13u] = lighting::compute_specular_layer_values_for_point_light(&input, lighting::LAYER_CLEARCOAT, input.V,
            t.to_light.xyz, t.h.z);
    }
}
)";

// One term of a case: where the shader wrote it and what it should be.
struct Term {
  const char* name;
  // The row counts within one case, and `first` is the component in that row where the term
  // starts. The length of `expected` says how many components are compared: `F_AB` sits in row 2
  // from component 1 with two values, next to another term in component 0.
  std::uint32_t row;
  std::uint32_t first;
  std::vector<double> expected;
};

TEST(PbrLightingGpu, BrdfTermsMatchADoublePrecisionEvaluation) {
  const auto gpu = software_gpu();
  // Machines without a suitable driver skip the test and do not fail it.
  if (!gpu) GTEST_SKIP() << "no Vulkan 1.3 driver";
  constexpr int CASES = 96;
  Random random(0x11E7);
  std::vector<BrdfCase> cases;
  std::vector<std::vector<Term>> terms;
  for (int i = 0; i < CASES; ++i) {
    const Input input = random_input(random, 0.089);
    // Each argument is rounded to 32 bits before either side uses it. Otherwise the comparison
    // would also measure the rounding of the inputs, not just that of the formulas.
    const auto u = [&](double lo, double hi) { return f32(random.uniform(lo, hi)); };
    const double d2 = u(0.01, 30.0);
    // The distance stays within the range: the fraction of the squared range is at most about
    // 0.95. Closer to 1 the window is a small difference of nearly equal numbers, and rounding
    // would swamp a relative comparison.
    const double ir2 = f32(u(0.0, 0.95) / d2);
    const double r = f32(perceptual_roughness_to_roughness(u(0.089, 1.0)));
    const double NdotH = u(0.0, 0.9999);
    const double NdotV = u(0.05, 1.0);
    const double NdotL = u(0.05, 1.0);
    const double LdotH = u(0.1, 1.0);
    // The interval reaches past both ends of 0 to 1 on purpose, so that the clamping in the
    // roughness conversion is covered.
    const double raw = u(-0.25, 1.25);
    const double at = u(0.01, 1.0);
    const double ab = u(0.01, 1.0);
    // The six cosines are drawn independently and need not belong to any real set of directions.
    // The anisotropic terms are compared purely as functions of their arguments.
    const std::array<double, 6> tb{u(-0.7, 0.7), u(-0.7, 0.7), u(-0.7, 0.7),
                                   u(-0.7, 0.7), u(-0.7, 0.7), u(-0.7, 0.7)};
    const D3 f0{u(0.0, 1.0), u(0.0, 1.0), u(0.0, 1.0)};
    const double f90 = u(0.0, 1.0);
    const D2 F_ab{u(0.3, 1.0), u(-0.01, 0.1)};
    const double si = u(0.1, 2.0);
    const double fab_roughness = u(0.0, 1.0);
    const D3 F{u(0.0, 1.0), u(0.0, 1.0), u(0.0, 1.0)};
    const double VdotH = u(0.0, 1.0);
    const double D = u(0.1, 50.0);
    const double V = u(0.05, 5.0);
    const double radius = u(0.0, 0.5);
    const D3 L = f32(random.unit_towards(input.base.N, 0.1));
    const D3 to_light = f32(random.unit() * random.uniform(0.5, 5.0));
    Derived base = derive(input.base.N, input.V, L);
    // The shader is handed these values as inputs for the lobes, so the reference lobes must use
    // the rounded ones. The exact values are kept apart as `derived` further down, where the
    // shader's own derivation is under test.
    base = {f32(base.H), f32(base.NdotL), f32(base.NdotH), f32(base.LdotH)};
    Derived coat = derive(input.coat.N, input.V, L);
    coat = {f32(coat.H), f32(coat.NdotL), f32(coat.NdotH), f32(coat.LdotH)};

    // The initializers follow the member order of `GpuTerms`, and unused components are 0. Nothing
    // but the order links a value to the name the shader reads it by.
    cases.push_back(
        {gpu_fragment(input),
         {vec4(d2, ir2, r, NdotH), vec4(NdotV, NdotL, LdotH, raw), vec4(at, ab, tb[0], tb[1]),
          vec4(tb[2], tb[3], tb[4], tb[5]), vec4(f0, f90), vec4(F_ab[0], F_ab[1], si, fab_roughness),
          vec4(F, VdotH), vec4(D, V, radius, 0), vec4(L, 0), vec4(to_light, 0), vec4(base.H, base.NdotL),
          vec4(base.NdotH, base.LdotH, coat.NdotH, coat.LdotH), vec4(coat.H, coat.NdotL)}});

    const Derived derived = derive(input.base.N, input.V, L);
    const D2 fab = f_ab(fab_roughness, NdotV);
    const D2 clearcoat = specular_clearcoat(input, coat, input.clearcoat_strength, si);
    const auto of = [](D3 v) { return std::vector<double>{v.x, v.y, v.z}; };
    const auto of4 = [](std::array<double, 4> v) { return std::vector<double>(v.begin(), v.end()); };
    // Row and component repeat where the shader stores each result, so this table and the `out[o +
    // ...]` lines have to be edited together. Lobes are evaluated from `base` and `coat`, the
    // derived vectors from `derived`.
    terms.push_back({
        {"getDistanceAttenuation", 0, 0, {distance_attenuation(d2, ir2)}},
        {"D_GGX", 0, 1, {d_ggx(r, NdotH)}},
        {"V_SmithGGXCorrelated", 0, 2, {v_smith_ggx_correlated(r, NdotV, NdotL)}},
        {"G_Smith", 0, 3, {g_smith(NdotV, NdotL, r)}},
        {"V_Kelemen", 1, 0, {v_kelemen(LdotH)}},
        {"F_Schlick", 1, 1, {f_schlick(f0.x, f90, VdotH)}},
        {"perceptualRoughnessToRoughness", 1, 2, {perceptual_roughness_to_roughness(raw)}},
        {"D_GGX_anisotropic", 1, 3, {d_ggx_anisotropic(at, ab, NdotH, tb[0], tb[1])}},
        {"V_GGX_anisotropic", 2, 0, {v_ggx_anisotropic(at, ab, NdotL, NdotV, tb[2], tb[3], tb[4], tb[5])}},
        {"F_AB", 2, 1, {fab[0], fab[1]}},
        {"F_Schlick_vec", 3, 0, of(f_schlick_vec(f0, f90, VdotH))},
        {"fresnel", 4, 0, of(fresnel(f0, LdotH))},
        {"specular_multiscatter", 5, 0, of(specular_multiscatter(D, V, F, f0, F_ab, si))},
        {"EnvBRDFApprox", 6, 0, of(env_brdf_approx(f0, F_ab))},
        {"derive_lighting_input H", 7, 0, of(derived.H)},
        {"derive_lighting_input NdotL", 7, 3, {derived.NdotL}},
        {"derive_lighting_input NdotH", 8, 0, {derived.NdotH}},
        {"derive_lighting_input LdotH", 8, 1, {derived.LdotH}},
        {"Fd_Burley", 8, 2, {fd_burley(input, base)}},
        {"specular", 9, 0, of(specular(input, base, si))},
        {"specular_clearcoat", 10, 0, {clearcoat[0], clearcoat[1]}},
        {"specular_anisotropy", 11, 0, of(specular_anisotropy(input, base, L, si))},
        {"base layer point values", 12, 0, of4(layer_values(input.base, to_light, radius))},
        {"clearcoat layer point values", 13, 0, of4(layer_values(input.coat, to_light, radius))},
    });
  }

  // Both material features are switched on because `lighting_input` fills the coat and the
  // tangents only under those definitions, and the shader uses both.
  const auto module =
      compose(std::string(FRAGMENT) + BRDF_TERMS,
              {"STANDARD_MATERIAL_CLEARCOAT", "STANDARD_MATERIAL_ANISOTROPY"}, 8, "brdf_terms");
  ASSERT_TRUE(module.has_value());
  const gpu::Buffer input_buffer = gpu->buffer(bytes_of(cases), STORAGE);
  const auto out = as<Vec4>(gpu->run(*module, {{3, {{1, gpu::BufferBinding{input_buffer, 0, std::nullopt}}}}},
                                     CASES * BRDF_ROWS * sizeof(Vec4), "brdf_terms"));
  // The size is checked before the loop, which indexes `out` without further checks.
  ASSERT_EQ(out.size(), CASES * BRDF_ROWS);
  for (int i = 0; i < CASES; ++i) {
    for (const Term& term : terms[i]) {
      const Vec4& row = out[i * BRDF_ROWS + term.row];
      // Only the term's own components are taken from the row, since a row may hold several terms
      // of very different size.
      EXPECT_TRUE(relatively_near(std::span<const float>(row).subspan(term.first, term.expected.size()),
                                  term.expected, 1e-3))
          << term.name << ", case " << i;
    }
  }
}

constexpr const char* LIMITS = R"(
#import kelvra_pbr::lighting

@group(3) @binding(0) var<storage, read_write> out: array<vec4<f32>>;

@compute @workgroup_size(1)
fn main() {
    out[0] = vec4<f32>(lighting::perceptualRoughnessToRoughness(0.0), lighting::perceptualRoughnessToRoughness(-1.0),
        lighting::perceptualRoughnessToRoughness(1.5), lighting::perceptualRoughnessToRoughness(1.0));
    // At the range, past it, at the light's centre, and a hair from it without a range.
    out[1] = vec4<f32>(lighting::getDistanceAttenuation(4.0, 0.25), lighting::getDistanceAttenuation(9.0, 0.25),
        lighting::getDistanceAttenuation(0.0, 1.0), lighting::getDistanceAttenuation(0.00001, 0.0));
    out[2] = vec4<f32>(lighting::fresnel(vec3<f32>(0.0), 0.0), 0.0);
    out[3] = vec4<f32>(lighting::fresnel(vec3<f32>(0.0), 0.5), 0.0);
    out[4] = vec4<f32>(lighting::fresnel(vec3<f32>(0.0), 1.0), 0.0);
    out[5] = vec4<f32>(lighting::fresnel(vec3<f32>(0.04), 0.0), 0.0);
    out[6] = vec4<f32>(lighting::fresnel(vec3<f32>(0.04), 1.0), 0.0);
    for (var i = 0u; i <= 4u; i++) {
        out[7u + i] = vec4<f32>(lighting::F_AB(1.0, f32(i) * 0.25), 0.0, 0.0);
    }
}
)";

// Exact comparisons are used where a clamp should give the value without rounding, and small
// tolerances elsewhere. The twelve rows are seven fixed ones and five from the loop over the view
// cosine.
TEST(PbrLightingGpu, TermsAtTheirLimits) {
  const auto gpu = software_gpu();
  if (!gpu) GTEST_SKIP() << "no Vulkan 1.3 driver";
  const auto module = compose(LIMITS, {}, 8, "lighting_limits");
  ASSERT_TRUE(module.has_value());
  const auto out = as<Vec4>(gpu->run(*module, {}, 12 * sizeof(Vec4), "lighting_limits"));
  ASSERT_EQ(out.size(), 12U);
  // The expected value is 0.089 squared. The input of -1 beside it must end at the same floor.
  EXPECT_NEAR(out[0][0], 0.007921F, 1e-7F) << "0 is clamped to 0.089 first";
  EXPECT_NEAR(out[0][1], 0.007921F, 1e-7F);
  EXPECT_EQ(out[0][2], 1.0F) << "inputs above 1 give 1";
  EXPECT_EQ(out[0][3], 1.0F);
  // A squared distance of 4 times 0.25 is exactly 1 in binary, so the window is exactly 0 and no
  // tolerance is needed. Past the range the product is 2.25 and the clamp supplies the zero.
  EXPECT_EQ(out[1][0], 0.0F) << "at the range";
  EXPECT_EQ(out[1][1], 0.0F) << "past the range";
  // Both this distance of 0 and the next one, 0.00001, are squared distances below the floor of
  // 0.0001, so they give the same 1 / 0.0001.
  EXPECT_NEAR(out[1][2], 10000.0F, 1.0F) << "the distance is clamped at 1 cm";
  EXPECT_NEAR(out[1][3], 10000.0F, 1.0F);
  for (int row = 2; row <= 4; ++row) EXPECT_EQ(out[row], (Vec4{0, 0, 0, 0})) << "F0 = 0, row " << row;
  EXPECT_EQ(out[5], (Vec4{1, 1, 1, 0})) << "f90 of 0.04 grey saturates to 1";
  EXPECT_NEAR(out[6][0], 0.04F, 1e-7F);
  // The five rows step the view cosine from 0 to 1 by quarters. At full roughness the pair must
  // not depend on it, so all of them share one expectation.
  for (int i = 0; i <= 4; ++i) {
    EXPECT_NEAR(out[7 + i][0], 0.4524F, 1e-6F) << "NdotV " << i * 0.25;
    EXPECT_NEAR(out[7 + i][1], -0.0024F, 1e-6F) << "NdotV " << i * 0.25;
  }
}

// ---- Lights --------------------------------------------------------------------------------------

constexpr std::uint32_t OBJECTS = 5;
// With five objects and three directional lights a fragment has 30 rows. Rows 0 to 19 hold four
// per object, 20 to 25 two per directional light, 26 the ambient light and 27 to 29 the
// directional lights again from far away. The tests below compute their indices from this layout.
constexpr std::uint32_t DIRECTIONALS = 3;
// Per fragment: point and spot light of every object with and without diffuse, every directional
// light with and without diffuse and again far away, and the ambient light.
constexpr std::uint32_t LIGHT_ROWS = OBJECTS * 4 + DIRECTIONALS * 3 + 1;
// Number of records bound when the objects are a uniform array. Only the first `OBJECTS` are
// filled in and the rest stay zero, but the binding covers the whole array.
constexpr std::uint32_t UNIFORM_OBJECTS = 204;
// The shader passes the same three numbers as a literal, so they must be changed in both places.
// `AMBIENT` differs in that it reaches the shader through the light uniform.
const D3 OCCLUSION{0.9, 0.75, 0.5};
const D3 AMBIENT{0.2, 0.3, 0.4};

constexpr const char* LIGHTS = R"(
@group(3) @binding(1) var<storage, read> fragments: array<Fragment>;

@compute @workgroup_size(1)
fn main() {
    for (var i = 0u; i < arrayLength(&fragments); i++) {
        let f = fragments[i];
        var input = lighting_input(f);
        var o = i * LIGHT_ROWS;
        for (var id = 0u; id < OBJECTS; id++) {
            out[o] = vec4<f32>(lighting::point_light(id, &input, true, true), 0.0);
            out[o + 1u] = vec4<f32>(lighting::point_light(id, &input, false, true), 0.0);
            out[o + 2u] = vec4<f32>(lighting::spot_light(id, &input, true), 0.0);
            out[o + 3u] = vec4<f32>(lighting::spot_light(id, &input, false), 0.0);
            o += 4u;
        }
        for (var d = 0u; d < DIRECTIONALS; d++) {
            out[o] = vec4<f32>(lighting::directional_light(d, &input, true), 0.0);
            out[o + 1u] = vec4<f32>(lighting::directional_light(d, &input, false), 0.0);
            o += 2u;
        }
        out[o] = vec4<f32>(ambient::ambient_light(vec4<f32>(input.P, 1.0), f.n.xyz, f.v.xyz, f.n.w, f.diffuse.rgb, f.f0.rgb,
            f.r.w, vec3<f32>(0.9, 0.75, 0.5)), 0.0);
        o += 1u;
        input.P += vec3<f32>(1000.0, -2500.0, 4000.0);
        for (var d = 0u; d < DIRECTIONALS; d++) {
            out[o + d] = vec4<f32>(lighting::directional_light(d, &input, true), 0.0);
        }
    }
}
)";

// The counts are written into the source from the C++ constants, so the shader's loops and row
// stride cannot drift from the checks. They have to come before `LIGHTS` only for readability;
// what matters is that they are in the same module.
std::string lights_shader() {
  return std::string(FRAGMENT) + "const LIGHT_ROWS: u32 = " + std::to_string(LIGHT_ROWS) +
         "u;\nconst OBJECTS: u32 = " + std::to_string(OBJECTS) +
         "u;\nconst DIRECTIONALS: u32 = " + std::to_string(DIRECTIONALS) + "u;\n" + LIGHTS;
}

// A spot light at `position` aimed at `target`, with the cone's inner and outer half angles.
Object light(D3 position, double radius, D3 color, double range, D3 target, double inner_degrees,
             double outer_degrees) {
  const D3 direction = normalize(target - position);
  const double inner = std::cos(inner_degrees * PI / 180.0);
  const double outer = std::cos(outer_degrees * PI / 180.0);
  // For half angles of 15 and 50 degrees the cosines are about 0.966 and 0.643, giving a scale
  // near 3.095 and an offset near -1.989. The floor keeps the scale finite when both angles are
  // equal.
  const double scale = 1.0 / std::max(inner - outer, 1e-4);
  // The range is stored as the inverse of its square, 1/64 for a range of 8. `position` must
  // differ from `target`, or the direction has no length to divide by.
  return {f32(position),    f32(radius),       f32(color), f32(1.0 / (range * range)), f32(direction.x),
          f32(direction.z), direction.y < 0.0, f32(scale), f32(-outer * scale)};
}

// Some tests depend on positions in this list: light 0 has no radius, light 1 has one, and light 3
// is far out of range. Random fragments stay within one unit per axis, so light 3 at x = 30 is at
// least 29 away with a range of 5. Reordering the lights means updating those tests.
const std::array<Object, OBJECTS>& objects() {
  static const std::array<Object, OBJECTS> lights{
      light({2.5, 1.5, 0.5}, 0.0, {3.0, 2.5, 2.0}, 8.0, {0.0, 0.0, 0.0}, 15.0, 50.0),
      light({-1.5, -2.5, 1.0}, 0.3, {1.0, 4.0, 2.0}, 6.0, {0.0, 0.0, 0.0}, 10.0, 40.0),
      light({0.5, 2.0, -2.5}, 0.1, {5.0, 5.0, 5.0}, 10.0, {0.5, 0.0, 0.0}, 25.0, 30.0),
      // Out of range of every fragment.
      light({30.0, 0.0, 0.0}, 0.2, {9.0, 9.0, 9.0}, 5.0, {0.0, 0.0, 0.0}, 10.0, 80.0),
      light({-2.0, 0.5, -2.0}, 0.6, {2.0, 1.0, 0.5}, 5.0, {0.0, 0.0, 0.0}, 0.0, 70.0),
  };
  return lights;
}

// Directions point towards the light, the opposite sense to the spot direction of an `Object`. The
// third comes from below, so the set covers both signs of y.
const std::array<Directional, DIRECTIONALS>& directionals() {
  static const std::array<Directional, DIRECTIONALS> lights{
      Directional{f32(normalize({0.3, 0.8, 0.5})), f32(D3{2.0, 2.0, 1.8})},
      Directional{f32(normalize({-0.6, 0.2, 0.7})), f32(D3{0.5, 1.0, 3.0})},
      Directional{f32(normalize({0.1, -0.9, -0.3})), f32(D3{1.0, 1.0, 1.0})},
  };
  return lights;
}

std::vector<std::uint8_t> lights_bytes(const shader_testing::LightLayout& layout,
                                       const std::array<Directional, DIRECTIONALS>& lights = directionals()) {
  // The buffer starts out zeroed and just the fields the tests need are written, at offsets taken
  // from the composed module. The other fields of the uniform therefore read as 0.
  std::vector<std::uint8_t> bytes(layout.lights_size);
  for (std::uint32_t i = 0; i < DIRECTIONALS; ++i) {
    const std::uint32_t at = layout.directional_lights + i * layout.directional_stride;
    put(bytes, at + layout.directional_color, vec4(lights[i].color, 1.0));
    const Vec4 direction = vec4(lights[i].direction_to_light, 0.0);
    // Only three floats are written. A three-component vector may be followed directly by another
    // field in its fourth slot, which a full `vec4` would overwrite.
    put(bytes, at + layout.direction_to_light,
        std::array<float, 3>{direction[0], direction[1], direction[2]});
  }
  put(bytes, layout.ambient_color, vec4(AMBIENT, 1.0));
  return bytes;
}

std::vector<std::uint8_t> objects_bytes(const shader_testing::LightLayout& layout, std::uint32_t count,
                                        const std::array<Object, OBJECTS>& lights = objects()) {
  // `count` must be at least `OBJECTS`, because the loop writes that many records whatever the
  // buffer's size. The cast makes the multiplication happen in `size_t`.
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(layout.object_size) * count);
  for (std::uint32_t i = 0; i < OBJECTS; ++i) {
    const Object& o = lights[i];
    const std::uint32_t at = i * layout.object_size;
    put(bytes, at + layout.light_custom_data, vec4(o.spot_x, o.spot_z, o.spot_scale, o.spot_offset));
    put(bytes, at + layout.color_inverse_square_range, vec4(o.color, o.inverse_square_range));
    put(bytes, at + layout.position_radius, vec4(o.position, o.radius));
    // A shadow bit besides, which the light functions do not read.
    put(bytes, at + layout.flags, std::uint32_t{o.y_negative ? 3U : 1U});
  }
  return bytes;
}

TEST(PbrLightingGpu, LightsFromTheViewBuffersMatchADoublePrecisionEvaluation) {
  const auto gpu = software_gpu();
  if (!gpu) GTEST_SKIP() << "no Vulkan 1.3 driver";
  constexpr std::uint32_t FRAGMENTS = 24;
  Random random(0x5107);
  std::vector<Input> inputs;
  std::vector<GpuFragment> fragments;
  for (std::uint32_t i = 0; i < FRAGMENTS; ++i) {
    Input input = random_input(random, 0.3);
    // Every fourth fragment has no clearcoat, and the one after the next no anisotropy.
    if (i % 4 == 0) input.clearcoat_strength = 0.0;
    // These zeros are set at fixed steps so that later loops can find them: fragments 0, 4, 8 and
    // so on have no coat strength, 2, 6, 10 and so on no anisotropy. The loops starting at 0 and 2
    // with a step of 4 depend on this.
    if (i % 4 == 2) input.anisotropy = 0.0;
    inputs.push_back(input);
    fragments.push_back(gpu_fragment(input));
  }
  const gpu::Buffer fragment_buffer = gpu->buffer(bytes_of(fragments), STORAGE);

  struct Run {
    const char* name;
    std::vector<std::string> defs;
    // The first flag is the clearcoat, the second the anisotropy. They tell the reference what
    // `defs` tells the shader, so the two must be changed together.
    Features features;
    std::uint32_t storage_buffers = 2;
  };
  // The clusterable objects as the uniform array of devices with fewer storage buffers, and with the
  // plain material also as the storage buffer of the others, a runtime-sized array of the records.
  const std::vector<Run> runs{
      {"plain", {}, {false, false}},
      {"plain_storage", {}, {false, false}, 3},
      {"clearcoat", {"STANDARD_MATERIAL_CLEARCOAT"}, {true, false}},
      {"anisotropy", {"STANDARD_MATERIAL_ANISOTROPY"}, {false, true}},
      {"clearcoat_anisotropy", {"STANDARD_MATERIAL_CLEARCOAT", "STANDARD_MATERIAL_ANISOTROPY"}, {true, true}},
  };
  // Outputs are kept by run name because the checks after the loop compare runs with one another.
  std::map<std::string, std::vector<Vec4>> results;
  for (const Run& run : runs) {
    const std::string name = std::string("lights_") + run.name;
    SCOPED_TRACE(name);
    const auto module = compose(lights_shader(), run.defs, run.storage_buffers, name);
    ASSERT_TRUE(module.has_value());
    // Offsets are read from each composed module and not hard-coded, so the bytes follow the
    // layout of the very shader that is about to run.
    const auto layout = shader_testing::light_layout(*module);
    ASSERT_TRUE(layout.has_value());
    // The threshold is 3 buffers: a run with 2 reads the uniform array and needs all its records,
    // a run with 3 reads a storage array that can be exactly as long as the list.
    const bool storage = run.storage_buffers >= 3;
    const std::uint32_t object_count = storage ? OBJECTS : UNIFORM_OBJECTS;
    const gpu::Buffer lights = gpu->buffer(lights_bytes(*layout), UNIFORM);
    const gpu::Buffer object_buffer =
        gpu->buffer(objects_bytes(*layout, object_count), storage ? STORAGE : UNIFORM);
    // Group 0 holds the light uniform at binding 1 and the objects at 8, and group 3 the
    // fragments. The object binding is given an explicit size, computed in 64 bits.
    const auto out = as<Vec4>(gpu->run(
        *module,
        {{0,
          {{1, gpu::BufferBinding{lights, 0, layout->lights_size}},
           {8, gpu::BufferBinding{object_buffer, 0, std::uint64_t{layout->object_size} * object_count}}}},
         {3, {{1, gpu::BufferBinding{fragment_buffer, 0, std::nullopt}}}}},
        FRAGMENTS * LIGHT_ROWS * sizeof(Vec4), name));
    ASSERT_EQ(out.size(), FRAGMENTS * LIGHT_ROWS);
    results[name] = out;

    for (std::uint32_t f = 0; f < FRAGMENTS; ++f) {
      const Input& input = inputs[f];
      // The fourth component is dropped, as the shader fills it with 0.
      const auto row = [&](std::uint32_t r) {
        return std::span<const float>(out[f * LIGHT_ROWS + r]).first(3);
      };
      for (std::uint32_t id = 0; id < OBJECTS; ++id) {
        const Object& o = objects()[id];
        const std::uint32_t at = id * 4;
        for (const bool diffuse : {true, false}) {
          const D3 point = point_light(o, input, diffuse, run.features);
          // A spot light is checked as the point light of the same record times the cone term, so
          // an error in the point light shows up in both checks.
          const D3 spot = point * spot_attenuation(o, input);
          const std::uint32_t d = diffuse ? 0 : 1;
          EXPECT_TRUE(relatively_near(row(at + d), parts(point), 1e-3, 1e-4))
              << "point light " << id << ", fragment " << f;
          EXPECT_TRUE(relatively_near(row(at + 2 + d), parts(spot), 1e-3, 1e-4))
              << "spot light " << id << ", fragment " << f;
        }
        // The comparison above tolerates small absolute differences. Out of range the light has to
        // be exactly zero, which needs a check of its own.
        if (id == 3) {
          EXPECT_EQ(std::vector<float>(row(at).begin(), row(at).end()), std::vector<float>(3, 0.0F))
              << "past the range, fragment " << f;
        }
      }
      for (std::uint32_t d = 0; d < DIRECTIONALS; ++d) {
        for (const bool diffuse : {true, false}) {
          EXPECT_TRUE(relatively_near(
              row(OBJECTS * 4 + d * 2 + (diffuse ? 0 : 1)),
              parts(directional_light(directionals()[d], input, diffuse, run.features)), 1e-3, 1e-4))
              << "directional light " << d << ", fragment " << f;
        }
        // The extra 1 steps over the ambient row, so for light 0 this is row 27, compared with row
        // 20. Equality is exact because moving the fragment must not enter the computation at all.
        const auto far = row(OBJECTS * 4 + DIRECTIONALS * 2 + 1 + d);
        const auto near_by = row(OBJECTS * 4 + d * 2);
        EXPECT_TRUE(std::ranges::equal(far, near_by))
            << "directional light " << d << " fell off, fragment " << f;
      }
      EXPECT_TRUE(relatively_near(row(OBJECTS * 4 + DIRECTIONALS * 2),
                                  parts(ambient_light(input, OCCLUSION, AMBIENT)), 1e-3))
          << "ambient light, fragment " << f;
    }
  }

  // Both forms of the clusterable objects hold the same records.
  EXPECT_EQ(results.at("lights_plain_storage"), results.at("lights_plain"));

  // The spot lights' cone: where a point light's contribution is clear of zero, its spot light's
  // is that times the square of the cone term, partly inside the cone for some fragments.
  const auto& plain = results.at("lights_plain");
  // The counters prove that the random fragments really reach both parts of the cone. Without them
  // the comparison below could pass with every fragment in the dark.
  int inside = 0;
  int edge = 0;
  for (std::uint32_t f = 0; f < FRAGMENTS; ++f) {
    for (std::uint32_t id = 0; id < OBJECTS; ++id) {
      const Vec4& point = plain[f * LIGHT_ROWS + id * 4];
      const Vec4& spot = plain[f * LIGHT_ROWS + id * 4 + 2];
      // A ratio to a nearly black value would be mostly rounding error. The red channel is enough,
      // since the cone scales all channels alike and each light has some red.
      if (point[0] < 1e-3F) continue;
      const double cone = spot_attenuation(objects()[id], inputs[f]);
      EXPECT_NEAR(spot[0] / point[0], cone, 2e-3) << "light " << id << ", fragment " << f;
      // Comparing with 1.0 exactly is sound here because the clamp returns exactly 1 inside the
      // inner angle.
      inside += cone == 1.0 ? 1 : 0;
      edge += cone > 0.0 && cone < 1.0 ? 1 : 0;
    }
  }
  EXPECT_GT(inside, 0);
  EXPECT_GT(edge, 0);

  // A clearcoat of strength 0 leaves the base layer as bright as without the clearcoat.
  for (const auto& [with, without] :
       {std::pair{"clearcoat", "plain"}, std::pair{"clearcoat_anisotropy", "anisotropy"}}) {
    const auto& coated = results.at(std::string("lights_") + with);
    const auto& bare = results.at(std::string("lights_") + without);
    for (std::uint32_t f = 0; f < FRAGMENTS; f += 4) {
      // All 30 rows must match bit for bit, ambient light included, so a coat of zero strength may
      // not disturb the result even by rounding.
      for (std::uint32_t r = 0; r < LIGHT_ROWS; ++r)
        EXPECT_EQ(coated[f * LIGHT_ROWS + r], bare[f * LIGHT_ROWS + r])
            << with << ", fragment " << f << ", row " << r;
    }
  }

  // Without anisotropy the anisotropic lobe is the isotropic one: the same light from the lights
  // whose lobe is not widened by a radius (point and spot light 0, the directional lights). Where
  // light or view graze the surface the two differ by design, the anisotropic visibility being
  // clamped to 1: those lights are left out.
  std::vector<std::pair<std::uint32_t, D3>> unwidened;
  // Each entry pairs a row with what is needed to find the light's direction: a position for rows
  // 0 to 3, a direction for the rest. Directional light 1, for instance, adds rows 22, 23 and 28.
  // That makes 4 + 9 = 13 rows per fragment.
  for (const std::uint32_t r : {0U, 1U, 2U, 3U}) unwidened.emplace_back(r, objects()[0].position);
  for (std::uint32_t d = 0; d < DIRECTIONALS; ++d) {
    for (const std::uint32_t r :
         {OBJECTS * 4 + d * 2, OBJECTS * 4 + d * 2 + 1, OBJECTS * 4 + DIRECTIONALS * 2 + 1 + d})
      unwidened.emplace_back(r, directionals()[d].direction_to_light);
  }
  for (const auto& [anisotropic, isotropic] :
       {std::pair{"anisotropy", "plain"}, std::pair{"clearcoat_anisotropy", "clearcoat"}}) {
    const auto& with = results.at(std::string("lights_") + anisotropic);
    const auto& without = results.at(std::string("lights_") + isotropic);
    int compared = 0;
    for (std::uint32_t f = 2; f < FRAGMENTS; f += 4) {
      const Input& input = inputs[f];
      for (const auto& [r, towards] : unwidened) {
        // The row number tells which kind of vector the pair holds, as only rows below 4 belong to
        // a positioned light.
        const D3 L = r < 4 ? normalize(towards - input.P) : towards;
        // The isotropic visibility is evaluated on the CPU to decide whether the clamp would take
        // effect. Such rows are skipped, not given a wider tolerance.
        if (v_smith_ggx_correlated(input.base.roughness, input.base.NdotV, saturate(dot(input.base.N, L))) >=
            1.0)
          continue;
        ++compared;
        const Vec4& expected = without[f * LIGHT_ROWS + r];
        EXPECT_TRUE(relatively_near(std::span<const float>(with[f * LIGHT_ROWS + r]).first(3),
                                    std::array<double, 3>{expected[0], expected[1], expected[2]}, 1e-3, 1e-4))
            << anisotropic << ", fragment " << f << ", row " << r;
      }
    }
    // Six fragments with 13 rows each allow 78 comparisons at most. The lower limit makes sure
    // that the skipping above has not emptied the test.
    EXPECT_GE(compared, 20) << anisotropic;
  }
}

// A point light of no radius and no range limit is a directional light dimmed by the square of its
// distance, in every layer: the clearcoat's light too is weighted by the cosine at its own normal.
TEST(PbrLightingGpu, AZeroRadiusPointLightIsADirectionalLightOverTheDistanceSquared) {
  const auto gpu = software_gpu();
  if (!gpu) GTEST_SKIP() << "no Vulkan 1.3 driver";
  constexpr std::uint32_t FRAGMENTS = 16;
  // A distance other than 1 is needed for the falloff to show. Here each point light must give a
  // quarter of its directional counterpart.
  constexpr double DISTANCE = 2.0;
  Random random(0x2207);
  std::vector<GpuFragment> fragments;
  for (std::uint32_t i = 0; i < FRAGMENTS; ++i) {
    Input input = random_input(random, 0.3);
    // With the fragment at the origin, a light placed at its direction times the distance is seen
    // along exactly that direction.
    input.P = D3{};
    // A coat normal well away from the base normal, so that the two cosines differ.
    const D3 coat_n = normalize(input.base.N + 1.2 * random.unit());
    input.coat = layer_of(coat_n, input.V, random.uniform(0.3, 1.0));
    fragments.push_back(gpu_fragment(input));
  }
  const gpu::Buffer fragment_buffer = gpu->buffer(bytes_of(fragments), STORAGE);

  std::array<Directional, DIRECTIONALS> directional{};
  // The first three lights are replaced and the other two keep their usual values; their rows are
  // not examined here.
  std::array<Object, OBJECTS> points = objects();
  for (std::uint32_t k = 0; k < DIRECTIONALS; ++k) {
    directional[k] = directionals()[k];
    // The zeros are the radius and the inverse squared range, which switch off the widening and
    // the range window. The spot fields keep their defaults, so the spot rows of these lights are
    // black and go unused.
    points[k] = Object{f32(directional[k].direction_to_light * DISTANCE), 0.0, directional[k].color, 0.0};
  }

  for (const auto& [name, defs] : std::vector<std::pair<std::string, std::vector<std::string>>>{
           {"plain", {}},
           {"clearcoat", {"STANDARD_MATERIAL_CLEARCOAT"}},
           {"clearcoat_anisotropy", {"STANDARD_MATERIAL_CLEARCOAT", "STANDARD_MATERIAL_ANISOTROPY"}}}) {
    SCOPED_TRACE(name);
    const auto module = compose(lights_shader(), defs, 2, "point_as_directional_" + name);
    ASSERT_TRUE(module.has_value());
    const auto layout = shader_testing::light_layout(*module);
    ASSERT_TRUE(layout.has_value());
    const gpu::Buffer lights = gpu->buffer(lights_bytes(*layout, directional), UNIFORM);
    const gpu::Buffer object_buffer = gpu->buffer(objects_bytes(*layout, UNIFORM_OBJECTS, points), UNIFORM);
    const auto out = as<Vec4>(gpu->run(
        *module,
        {{0,
          {{1, gpu::BufferBinding{lights, 0, layout->lights_size}},
           {8, gpu::BufferBinding{object_buffer, 0, std::uint64_t{layout->object_size} * UNIFORM_OBJECTS}}}},
         {3, {{1, gpu::BufferBinding{fragment_buffer, 0, std::nullopt}}}}},
        FRAGMENTS * LIGHT_ROWS * sizeof(Vec4), name));
    ASSERT_EQ(out.size(), FRAGMENTS * LIGHT_ROWS);
    int coat_only = 0;
    for (std::uint32_t f = 0; f < FRAGMENTS; ++f) {
      for (std::uint32_t k = 0; k < DIRECTIONALS; ++k) {
        for (const std::uint32_t d : {0U, 1U}) {
          // `d` picks the row with or without diffuse light in both layouts: a point light's rows
          // start at k * 4, a directional light's at 20 + k * 2.
          const Vec4& point = out[f * LIGHT_ROWS + k * 4 + d];
          const Vec4& sun = out[f * LIGHT_ROWS + OBJECTS * 4 + k * 2 + d];
          const std::array<double, 3> expected{sun[0] / (DISTANCE * DISTANCE), sun[1] / (DISTANCE * DISTANCE),
                                               sun[2] / (DISTANCE * DISTANCE)};
          EXPECT_TRUE(relatively_near(std::span<const float>(point).first(3), expected, 1e-3, 1e-5))
              << "light " << k << ", fragment " << f << (d == 0 ? "" : ", specular only");
        }
        const D3 L = directional[k].direction_to_light;
        // Counts lights that are behind the base surface but in front of the coat. There the coat
        // provides all the light, and weighting it by the base normal's cosine would wrongly turn
        // it to black in both kinds of light.
        if (dot(D3{fragments[f].n[0], fragments[f].n[1], fragments[f].n[2]}, L) <= 0.0 &&
            dot(D3{fragments[f].coat_n[0], fragments[f].coat_n[1], fragments[f].coat_n[2]}, L) > 0.0)
          ++coat_only;
      }
    }
    EXPECT_GT(coat_only, 0) << "some light reaches the coat only";
  }
}

// A fragment exactly at a light's centre, of no radius (light 0) and of some (light 1), is lit
// finitely in every layer, by the point light head-on and by the spot light as on its axis.
TEST(PbrLightingGpu, AFragmentAtALightIsLitFinitely) {
  const auto gpu = software_gpu();
  if (!gpu) GTEST_SKIP() << "no Vulkan 1.3 driver";
  Random random(0x0A7);
  std::vector<GpuFragment> fragments;
  for (const std::uint32_t id : {0U, 1U}) {
    Input input = random_input(random, 0.3);
    // The listed positions are already rounded to 32 bits, so the shader's difference between
    // light and fragment is exactly zero. That is the case in which normalizing would divide by
    // zero. Fragment 0 sits in light 0 and fragment 1 in light 1, so a fragment's index is also
    // that of its light.
    input.P = objects()[id].position;
    fragments.push_back(gpu_fragment(input));
  }
  const auto count = static_cast<std::uint32_t>(fragments.size());
  const gpu::Buffer fragment_buffer = gpu->buffer(bytes_of(fragments), STORAGE);
  for (const auto& [name, defs] : std::vector<std::pair<std::string, std::vector<std::string>>>{
           {"plain", {}},
           {"clearcoat_anisotropy", {"STANDARD_MATERIAL_CLEARCOAT", "STANDARD_MATERIAL_ANISOTROPY"}}}) {
    SCOPED_TRACE(name);
    const auto module = compose(lights_shader(), defs, 2, "light_at_fragment_" + name);
    ASSERT_TRUE(module.has_value());
    const auto layout = shader_testing::light_layout(*module);
    ASSERT_TRUE(layout.has_value());
    const gpu::Buffer lights = gpu->buffer(lights_bytes(*layout), UNIFORM);
    const gpu::Buffer object_buffer = gpu->buffer(objects_bytes(*layout, UNIFORM_OBJECTS), UNIFORM);
    // No reference values are computed for this test: `layer_values` divides by a length that is
    // zero here. The results are judged by their properties instead.
    const auto out = as<Vec4>(gpu->run(
        *module,
        {{0,
          {{1, gpu::BufferBinding{lights, 0, layout->lights_size}},
           {8, gpu::BufferBinding{object_buffer, 0, std::uint64_t{layout->object_size} * UNIFORM_OBJECTS}}}},
         {3, {{1, gpu::BufferBinding{fragment_buffer, 0, std::nullopt}}}}},
        count * LIGHT_ROWS * sizeof(Vec4), name));
    ASSERT_EQ(out.size(), count * LIGHT_ROWS);
    for (std::uint32_t f = 0; f < count; ++f) {
      // The point and spot light the fragment sits in: with and without diffuse light.
      for (std::uint32_t r = f * 4; r < f * 4 + 4; ++r) {
        const Vec4& row = out[f * LIGHT_ROWS + r];
        for (std::size_t c = 0; c < 3; ++c) {
          // This catches infinities as well as NaNs, and the next check rejects negative light.
          EXPECT_TRUE(std::isfinite(row[c])) << "fragment " << f << ", row " << r << ", channel " << c;
          EXPECT_GE(row[c], 0.0F) << "fragment " << f << ", row " << r << ", channel " << c;
        }
      }
      const Vec4& lit = out[f * LIGHT_ROWS + f * 4];
      EXPECT_GT(lit[0] + lit[1] + lit[2], 0.0F) << "fragment " << f << " is lit by the light it sits in";
      // Offset 2 is the spot light with diffuse, the counterpart of `lit`. Exact equality means
      // the cone term has to be exactly 1 at the light's position, where no direction is defined.
      EXPECT_EQ(out[f * LIGHT_ROWS + f * 4 + 2], lit) << "fragment " << f << " lies on the spot light's axis";
    }
  }
}

// ---- Importance sampling -------------------------------------------------------------------------

constexpr std::uint32_t GRID = 32;

// `roughness` is handed to the sampler and the density as it stands, without the conversion from
// perceptual roughness. In the storage buffer a case takes two vectors: normal with roughness,
// then the view.
struct SamplingCase {
  const char* name;
  D3 normal;
  double roughness;
  D3 view;
};

constexpr const char* SAMPLING = R"(
#import kelvra_pbr::lighting

@group(3) @binding(0) var<storage, read_write> out: array<vec4<f32>>;
// Per case: the normal and the roughness, the view vector.
@group(3) @binding(1) var<storage, read> cases: array<vec4<f32>>;

const GRID: u32 = 32u;

@compute @workgroup_size(1)
fn main() {
    for (var c = 0u; c < arrayLength(&cases) / 2u; c++) {
        let n = cases[2u * c].xyz;
        let roughness = cases[2u * c].w;
        let v = cases[2u * c + 1u].xyz;
        for (var j = 0u; j < GRID * GRID; j++) {
            let xi = vec2<f32>((f32(j % GRID) + 0.5) / f32(GRID), (f32(j / GRID) + 0.5) / f32(GRID));
            let o = lighting::sample_visible_ggx(xi, roughness, n, v);
            let wi_n = dot(v, n);
            let i = vec3<f32>(length(v - n * wi_n), 0.0, wi_n);
            let pdf = lighting::ggx_vndf_pdf(i, saturate(dot(n, normalize(o + v))), roughness);
            out[c * GRID * GRID + j] = vec4<f32>(o, pdf);
        }
    }
}
)";

TEST(PbrLightingGpu, VisibleNormalSamplesHaveTheDensityOfTheSampler) {
  const auto gpu = software_gpu();
  if (!gpu) GTEST_SKIP() << "no Vulkan 1.3 driver";
  // The normals are picked for the sampler's branches: +z and a tilted one for the first turn, a
  // lower one and -z for the second. All five views lie above their surface, so the narrowed cap
  // is the one in use.
  const std::vector<SamplingCase> cases{
      {"normal +z", {0.0, 0.0, 1.0}, 0.5, normalize({0.3, 0.2, 0.9})},
      {"tilted normal, glossy", normalize({0.2, -0.5, 0.8}), 0.25, normalize({0.9, 0.1, 0.6})},
      {"normal in the lower half space", normalize({0.4, 0.3, -0.6}), 0.7, normalize({0.5, 0.6, -0.2})},
      // The turn about n + z vanishes here.
      {"normal -z", {0.0, 0.0, -1.0}, 0.5, normalize({0.3, 0.1, -0.9})},
      {"grazing view, rough", {0.0, 0.0, 1.0}, 0.9, normalize({0.95, 0.0, 0.1})},
  };
  std::vector<Vec4> records;
  std::vector<SamplingCase> rounded;
  for (const SamplingCase& c : cases) {
    // The reference works on rounded copies, matching the 32-bit values that the shader reads from
    // `records`.
    rounded.push_back({c.name, f32(c.normal), f32(c.roughness), f32(c.view)});
    records.push_back(vec4(c.normal, c.roughness));
    records.push_back(vec4(c.view, 0.0));
  }
  const auto module = compose(SAMPLING, {}, 8, "visible_ggx");
  ASSERT_TRUE(module.has_value());
  const gpu::Buffer input_buffer = gpu->buffer(bytes_of(records), STORAGE);
  // `GRID` squared is 1024 samples per case and 5120 in all. The shader has its own `GRID`
  // constant of 32, which must be kept equal.
  const std::uint32_t samples = GRID * GRID;
  const auto out = as<Vec4>(gpu->run(*module, {{3, {{1, gpu::BufferBinding{input_buffer, 0, std::nullopt}}}}},
                                     cases.size() * samples * sizeof(Vec4), "visible_ggx"));
  ASSERT_EQ(out.size(), cases.size() * samples);

  for (std::size_t c = 0; c < rounded.size(); ++c) {
    const SamplingCase& sc = rounded[c];
    SCOPED_TRACE(sc.name);
    const double wi_n = dot(sc.view, sc.normal);
    // The density depends on the view's height and its length in the surface, not on its heading,
    // so the whole in-surface part can be put on x. The shader builds the same vector.
    const D3 i{length(sc.view - sc.normal * wi_n), 0.0, wi_n};
    double hemisphere = 0.0;
    for (std::uint32_t j = 0; j < samples; ++j) {
      const Vec4& s = out[c * samples + j];
      // Samples sit at the centres of a 32 by 32 grid, which avoids 0 and 1. Sample 33 is column
      // 1, row 1, so both coordinates are 1.5 / 32 = 0.046875. The division of `j` is an integer
      // one and yields the row.
      const D2 xi{(j % GRID + 0.5) / GRID, (j / GRID + 0.5) / GRID};
      const D3 o = sample_visible_ggx(xi, sc.roughness, sc.normal, sc.view);
      const double pdf = ggx_vndf_pdf(i, saturate(dot(sc.normal, normalize(o + sc.view))), sc.roughness);
      // The density is a divisor further down, so it has to be finite and positive. These are
      // ASSERTs so that one broken case does not print a thousand messages.
      ASSERT_TRUE(std::isfinite(s[3]) && s[3] > 0.0F) << "sample " << j << ": density " << s[3];
      ASSERT_TRUE(relatively_near(std::span<const float>(s).first(3), parts(o), 1e-3)) << "sample " << j;
      ASSERT_TRUE(relatively_near(std::span<const float>(s).subspan(3, 1), std::array<double, 1>{pdf}, 1e-3))
          << "sample " << j;
      const D3 gpu_o{s[0], s[1], s[2]};
      // Directions below the surface add nothing here, but they still count in `samples`, by which
      // the sum is divided. Leaving them out of both would overstate the solid angle.
      if (dot(gpu_o, sc.normal) > 0.0) hemisphere += 1.0 / s[3];
    }
    // Every direction above the surface can be drawn, so the mean of 1 / density over the draws
    // that land there is the hemisphere's solid angle.
    EXPECT_NEAR(hemisphere / samples, 2.0 * PI, 0.03 * 2.0 * PI);
  }
}

}  // namespace
}  // namespace kelvra_pbr::render::pbr_lighting_gpu_test
