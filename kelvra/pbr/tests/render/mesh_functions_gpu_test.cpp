// The mesh shader libraries run on the software Vulkan driver against the CPU: the records are
// encoded by the C++ `MeshUniform`, so the encoding and the shaders' reading are checked together.

#include "kelvra_pbr/render/mesh_records.hpp"
#include "kelvra_pbr/render/shader_sources.hpp"

#include "cpu_reference_support.hpp"
#include "gpu_compute_support.hpp"
#include "mesh_shader_support.hpp"

#include <platform/gpu/gpu.hpp>
#include <platform/testing/gpu.hpp>
#include <platform/testing/gpu_leak_suppressions.hpp>
#include <platform/vecmath/affine.hpp>
#include <platform/vecmath/quat.hpp>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace kelvra_pbr::render::mesh_functions_gpu_test {
namespace {

namespace gpu = platform::gpu;
using cpu_reference::D3;
using cpu_reference::half_of;
using cpu_reference::normalize;
using cpu_reference::Vec4;
using cpu_reference::vec4;
using gpu_compute::as;
using gpu_compute::bytes_of;
using gpu_compute::Entries;
using mesh::MeshUniform;

// Adds mesh-shader composition to the compute helper: sources are first composed with their
// imports and definitions, then handed to the device as a ready module.
struct Gpu : gpu_compute::ComputeGpu {
  gpu::ShaderModule module_of(std::string_view source, const shadeloom::compose::ShaderDefs& defs,
                              const std::string& name) const {
    // A failed composition is reported without stopping, and an empty module takes its place so
    // that the function can still return one. Look at the first failure in the output; later ones
    // may only follow from it.
    auto module = shader_testing::compose_mesh_shader(source, defs, name);
    EXPECT_TRUE(module.has_value());
    return device.create_shader_module(
        {name, gpu::ShaderSource::from_ir(
                   std::make_shared<const platform::shader::ir::Module>(module ? std::move(*module)
                                                                             : platform::shader::ir::Module{}))});
  }

  // One bind group for every group from 0 to `last`, from the pipeline's derived layouts.
  template <class Pipeline>
  std::vector<gpu::BindGroup> groups(const Pipeline& pipeline, const Entries& entries, std::uint32_t last) const {
    std::vector<gpu::BindGroup> out;
    for (std::uint32_t g = 0; g <= last; ++g) {
      // A group without entries still gets an empty bind group, which keeps the result's index
      // equal to the group number. With entries for groups 0 and 2 and `last` 2, element 1 is the
      // empty one.
      const auto found = entries.find(g);
      out.push_back(device.create_bind_group({"test group", pipeline.get_bind_group_layout(g),
                                              found == entries.end() ? std::vector<gpu::BindGroupEntry>{}
                                                                     : found->second}));
    }
    return out;
  }

  // Runs one invocation of the compute shader `source` with `entries` bound, and answers the
  // `size` bytes it wrote to its output at group 3, binding 0.
  std::vector<std::uint8_t> run(std::string_view source, const shadeloom::compose::ShaderDefs& defs,
                                Entries entries, std::uint64_t size, const std::string& name) const {
    auto module = shader_testing::compose_mesh_shader(source, defs, name);
    EXPECT_TRUE(module.has_value());
    // Zero bytes of the requested size keep the callers' size checks passing, so a composition
    // failure is followed by value mismatches and not by reads out of bounds.
    if (!module) return std::vector<std::uint8_t>(size);
    // The qualification is needed: this `run` hides the base one, which takes a composed module.
    return ComputeGpu::run(*module, std::move(entries), size, name);
  }
};

// A view uniform with `clip_from_world` (column-major) and the camera at `world_position`.
std::vector<std::uint8_t> view_bytes(const std::array<float, 16>& clip_from_world, std::array<float, 3> world_position) {
  // Everything except the two fields written below stays zero, so a shader under test may depend
  // on no other view field. The size matches the 768 bytes bound at group 0, binding 0.
  std::vector<std::uint8_t> out(768);
  std::memcpy(out.data(), clip_from_world.data(), sizeof clip_from_world);
  // After the seven matrices of the view record.
  std::memcpy(out.data() + 448, world_position.data(), sizeof world_position);
  return out;
}

constexpr auto UNIFORM = gpu::BufferUsages::UNIFORM;
constexpr auto STORAGE = gpu::BufferUsages::STORAGE;

// The tolerance is absolute and applies to each component by itself. A NaN in the actual value
// fails, because no comparison with NaN holds.
void expect_near(const Vec4& actual, const Vec4& expected, float tolerance, const std::string& what) {
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(actual[i], expected[i], tolerance) << what << ", component " << i;
}

// ---- Transforms ----------------------------------------------------------------------------------

using Mat3 = std::array<std::array<double, 3>, 3>;  // [column][row]

// Widens to double, so that the reference results carry far less rounding error than the
// single-precision shader results they are compared with.
Mat3 columns_of(const vecmath::Mat3A& m) {
  return {{{m.x_axis.x, m.x_axis.y, m.x_axis.z}, {m.y_axis.x, m.y_axis.y, m.y_axis.z}, {m.z_axis.x, m.z_axis.y, m.z_axis.z}}};
}

D3 times(const Mat3& m, D3 v) {
  return {m[0][0] * v.x + m[1][0] * v.y + m[2][0] * v.z, m[0][1] * v.x + m[1][1] * v.y + m[2][1] * v.z,
          m[0][2] * v.x + m[1][2] * v.y + m[2][2] * v.z};
}

// Expands along the first row, whose elements are `m[0][0]`, `m[1][0]` and `m[2][0]` because the
// first index is the column. The tests use its sign to tell a mirrored matrix.
double determinant(const Mat3& m) {
  return m[0][0] * (m[1][1] * m[2][2] - m[2][1] * m[1][2]) - m[1][0] * (m[0][1] * m[2][2] - m[2][1] * m[0][2]) +
         m[2][0] * (m[0][1] * m[1][2] - m[1][1] * m[0][2]);
}

// The inverse transpose by cofactors: element (r, c) is the cofactor of (r, c) over the determinant.
Mat3 inverse_transpose(const Mat3& m) {
  // Must not be zero, since each element is divided by it. The scales used here give 2 x 0.5 x 3 =
  // 3 and -1.5 x 1 x 2 = -3.
  const double det = determinant(m);
  Mat3 out{};
  for (int c = 0; c < 3; ++c) {
    for (int r = 0; r < 3; ++r) {
      // Taking the next two indices cyclically builds the cofactor's sign into the order of the
      // factors, so no separate plus or minus is needed. For column 0, row 1 the product is
      // `m[1][2] * m[2][0] - m[1][0] * m[2][2]`, which is already the negated minor.
      const int c1 = (c + 1) % 3;
      const int c2 = (c + 2) % 3;
      const int r1 = (r + 1) % 3;
      const int r2 = (r + 2) % 3;
      out[c][r] = (m[c1][r1] * m[c2][r2] - m[c1][r2] * m[c2][r1]) / det;
    }
  }
  return out;
}

// Treats `p` as a point: the translation is added and the result has w = 1.
Vec4 affine_times(const vecmath::Affine3A& a, D3 p) {
  return vec4(times(columns_of(a.matrix3), p) + D3{a.translation.x, a.translation.y, a.translation.z}, 1.0);
}

// Writes eight vectors for each of two instances, instance `i` starting at `i * 8`. The constants
// `n`, `t` and `p` are repeated in the test that reads the output and must be changed in both
// places.
constexpr const char* TRANSFORMS = R"(
#import kelvra_pbr::mesh_functions
#import kelvra_pbr::mesh_bindings::mesh

@group(3) @binding(0) var<storage, read_write> out: array<vec4<f32>>;

@compute @workgroup_size(1)
fn main() {
    let n = vec3<f32>(0.3, -0.5, 0.8);
    let t = vec4<f32>(0.6, 0.2, -0.4, 1.0);
    let p = vec4<f32>(1.5, -2.0, 0.5, 1.0);
    for (var i = 0u; i < 2u; i++) {
        let world = mesh_functions::get_world_from_local(i);
        let base = i * 8u;
        out[base] = vec4<f32>(mesh_functions::mesh_normal_local_to_world(n, i), 0.0);
        out[base + 1u] = vec4<f32>(mesh_functions::mesh_normal_local_to_world(vec3<f32>(0.0), i), 0.0);
        out[base + 2u] = mesh_functions::mesh_tangent_local_to_world(world, t, i);
        out[base + 3u] = mesh_functions::mesh_tangent_local_to_world(world, vec4<f32>(0.0), i);
        out[base + 4u] = mesh_functions::get_local_from_world(i) * mesh_functions::mesh_position_local_to_world(world, p);
        out[base + 5u] = mesh_functions::mesh_position_local_to_clip(world, p);
        out[base + 6u] = mesh_functions::get_previous_world_from_local(i) * p;
        out[base + 7u] = vec4<f32>(f32(mesh_functions::get_tag(i)),
            mesh_functions::sign_determinant_model_3x3m(mesh[i].flags), 0.0, 0.0);
    }
}
)";

// Recomputes each shader result on the CPU from the same affine transforms that went into the
// records, so a wrong field order, a transposed matrix or a wrong flag bit appears as a mismatch.
TEST(MeshFunctionsGpu, NormalsTangentsAndPositionsFollowTheEncodedRecords) {
  const auto gpu = gpu_compute::software_gpu<Gpu>();
  if (!gpu) GTEST_SKIP() << "no Vulkan 1.3 driver";
  // A rotated, non-uniformly scaled instance that moved since last frame, and a mirrored one
  // (negative x scale: the sign bit of its determinant is set, so the flag bit is clear).
  const vecmath::Vec3 axis(0.26726124F, 0.5345225F, 0.8017837F);
  const std::array<vecmath::Affine3A, 2> current{
      vecmath::Affine3A::from_scale_rotation_translation(vecmath::Vec3(2.0F, 0.5F, 3.0F),
                                                         vecmath::Quat::from_axis_angle(axis, 0.7F),
                                                         vecmath::Vec3(1.0F, -2.0F, 3.0F)),
      vecmath::Affine3A::from_scale_rotation_translation(vecmath::Vec3(-1.5F, 1.0F, 2.0F),
                                                         vecmath::Quat::from_rotation_y(0.4F),
                                                         vecmath::Vec3(-3.0F, 0.5F, 2.0F))};
  // The first instance's previous transform differs from its current one, so reading the wrong
  // matrix is noticed: `p` lands at (5.5, 3, 6.5). The mirrored instance did not move.
  const std::array<vecmath::Affine3A, 2> previous{
      vecmath::Affine3A::from_translation(vecmath::Vec3A(4.0F, 5.0F, 6.0F)), current[1]};
  // The shader returns the tag as a float. 0xABCDE is 703710, below 2^24, so the conversion is
  // exact and can be compared for equality.
  const std::array<std::uint32_t, 2> tags{7, 0xABCDE};
  std::vector<MeshUniform> records;
  for (int i = 0; i < 2; ++i) {
    // The sign bit is derived from the matrix here, so the shader's sign function reads what the
    // C++ side encoded and not a value set by hand.
    const std::uint32_t flags = mesh::mesh_flags_word({}, current[i].matrix3);
    records.push_back(MeshUniform::make(current[i], previous[i], flags, {0, 0}, 0, mesh::NO_SKIN_INDEX, 0, tags[i]));
  }
  // Checks the setup: without one instance of each handedness, the sign comparisons below would
  // cover a single case.
  ASSERT_NE(records[0].flags & mesh::mesh_flags::SIGN_DETERMINANT_MODEL_3X3, 0U);
  ASSERT_EQ(records[1].flags & mesh::mesh_flags::SIGN_DETERMINANT_MODEL_3X3, 0U);

  // Column-major and not symmetric, so swapping rows and columns changes the result. Its last row
  // is (0, 0, -1, 0), which makes clip w equal to minus the world z.
  const std::array<float, 16> clip_from_world{1.5F, 0.1F, 0.0F, 0.0F, -0.2F, 2.0F, 0.0F, 0.0F,
                                              0.0F, 0.3F, 0.0F, -1.0F, 0.5F, -0.25F, 0.1F, 0.0F};
  const gpu::Buffer view = gpu->buffer(view_bytes(clip_from_world, {0.0F, 0.0F, 0.0F}), UNIFORM);
  const gpu::Buffer meshes = gpu->buffer(bytes_of(records), STORAGE);
  // The output size is 2 instances x 8 vectors x 16 bytes = 256 bytes.
  const auto out = as<Vec4>(gpu->run(TRANSFORMS, shader_testing::defs_of({}, 8),
                                     {{0, {{0, gpu::BufferBinding{view, 0, 768}}}},
                                      {2, {{0, gpu::BufferBinding{meshes, 0, std::nullopt}}}}},
                                     16 * 16, "mesh_transforms"));
  ASSERT_EQ(out.size(), 16U);

  const D3 n{0.3, -0.5, 0.8};
  const D3 t{0.6, 0.2, -0.4};
  const D3 p{1.5, -2.0, 0.5};
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i == 0 ? "rotated and scaled" : "mirrored");
    const Mat3 m = columns_of(current[i].matrix3);
    // Normals need the inverse transpose because the scale is not uniform; using the plain matrix,
    // as for tangents, would tilt them off the surface.
    expect_near(out[i * 8], vec4(normalize(times(inverse_transpose(m), n)), 0.0), 1e-5F, "normal");
    // Compared exactly: normalizing a zero vector would divide by zero, so the shader has to
    // return it unchanged.
    EXPECT_EQ(out[i * 8 + 1], (Vec4{0.0F, 0.0F, 0.0F, 0.0F})) << "a zero normal is kept";
    // The input tangent has w = 1, so the expected w is just the sign of the determinant: 1 for
    // the first instance and -1 for the mirrored one.
    const float sign = determinant(m) > 0.0 ? 1.0F : -1.0F;
    expect_near(out[i * 8 + 2], vec4(normalize(times(m, t)), sign), 1e-5F, "tangent");
    EXPECT_EQ(out[i * 8 + 3], (Vec4{0.0F, 0.0F, 0.0F, 0.0F})) << "a zero tangent is kept";
    // The shader sends `p` to world space and back, so the expected value is `p` itself whatever
    // the instance's transform.
    expect_near(out[i * 8 + 4], {1.5F, -2.0F, 0.5F, 1.0F}, 1e-4F, "local from world undoes world from local");
    const Vec4 world = affine_times(current[i], p);
    Vec4 clip{};
    for (int r = 0; r < 4; ++r) {
      // Column `c` starts at element `c * 4`, matching the layout the view buffer was filled with.
      for (int c = 0; c < 4; ++c) clip[r] += clip_from_world[c * 4 + r] * world[c];
    }
    expect_near(out[i * 8 + 5], clip, 1e-4F, "clip position");
    expect_near(out[i * 8 + 6], affine_times(previous[i], p), 1e-4F, "previous world position");
    EXPECT_EQ(out[i * 8 + 7][0], static_cast<float>(tags[i]));
    EXPECT_EQ(out[i * 8 + 7][1], sign);
  }
}

// ---- Visibility-range dither ---------------------------------------------------------------------

constexpr const char* DITHER = R"(
#import kelvra_pbr::mesh_functions::{get_world_from_local, get_visibility_range_dither_level}

@group(3) @binding(0) var<storage, read_write> out: array<i32>;

@compute @workgroup_size(1)
fn main() {
    for (var i = 0u; i < arrayLength(&out); i++) {
        out[i] = get_visibility_range_dither_level(i, get_world_from_local(i)[3]);
    }
}
)";

// One instance per case, placed at `distance` from the camera. Two expected levels are needed
// because the tables differ in length: an index inside one may lie past the end of the other.
struct DitherCase {
  std::uint32_t range_index;
  float distance;
  std::int32_t storage_level;  // with a run-time table of two ranges
  std::int32_t uniform_level;  // with the 64 ranges of the uniform table
  const char* what;
};

// Levels run from -16 to 0 through the fade-in band and from 0 to 16 through the fade-out band. An
// instance whose index lies past the table gets -16, the same as one nearer than its fade-in band.
TEST(MeshFunctionsGpu, DitherLevelsRiseThroughTheBandsAndHideInstancesWithoutARange) {
  const auto gpu = gpu_compute::software_gpu<Gpu>();
  if (!gpu) GTEST_SKIP() << "no Vulkan 1.3 driver";
  // Range 0 fades in over 16..32 and out over 64..96. Range 1's fade-in band runs past the start
  // of its fade-out, so only the fade-out band gives 0 at d = 64. Ranges 2 to 63 repeat range 0.
  const std::vector<DitherCase> cases{
      {0, 5.0F, -16, -16, "nearer than the fade-in band"},
      {0, 16.5F, -16, -16, "level 0.5 rounds to even 0"},
      {0, 17.5F, -14, -14, "level 1.5 rounds to even 2"},
      {0, 24.0F, -8, -8, "halfway through the fade-in band"},
      {0, 40.0F, 0, 0, "between the bands"},
      {0, 64.0F, 0, 0, "d = r.z"},
      {0, 80.0F, 8, 8, "halfway through the fade-out band"},
      {0, 200.0F, 16, 16, "beyond the fade-out band"},
      {1, 63.0F, -12, -12, "fade-in band: 63 / 256 x 16 rounds to 4"},
      {1, 64.0F, 0, 0, "d = r.z takes the fade-out band"},
      {0xFFFF, 40.0F, -16, -16, "no range"},
      {2, 80.0F, -16, 8, "past the run-time table, inside the uniform one"},
      {63, 80.0F, -16, 8, "the last uniform entry"},
      {64, 80.0F, -16, -16, "past both tables"},
  };
  // Away from the origin, so a shader that measured distance from the world origin and forgot the
  // camera would give other levels.
  const std::array<float, 3> camera{1.0F, 2.0F, 3.0F};
  std::vector<MeshUniform> records;
  for (const DitherCase& c : cases) {
    // Moves along x alone, which makes the distance to the camera exactly `c.distance`, with no
    // rounding from a square root of several terms.
    const auto place = vecmath::Affine3A::from_translation(
        vecmath::Vec3A(camera[0] + c.distance, camera[1], camera[2]));
    // The range index is passed as the whole flags word, since it occupies the low 16 bits and
    // these cases need no other flag.
    records.push_back(MeshUniform::make(place, place, c.range_index, {0, 0}, 0, mesh::NO_SKIN_INDEX, 0, 0));
  }
  // Worked on (16, 32, 64, 96): at 17.5 the fade-in fraction is 1.5 / 16, times 16 gives 1.5,
  // which rounds to 2, and 2 - 16 = -14. At 80 the fade-out fraction is 16 / 32, which gives level
  // 8.
  std::vector<Vec4> ranges(64, Vec4{16.0F, 32.0F, 64.0F, 96.0F});
  // At distance 64 the fade-in band would give 64 / 256 x 16 - 16 = -12, while the fade-out band
  // gives 0. The expected 0 therefore shows which band is tested first.
  ranges[1] = {0.0F, 256.0F, 64.0F, 128.0F};
  const gpu::Buffer view = gpu->buffer(view_bytes({}, camera), UNIFORM);
  const gpu::Buffer meshes = gpu->buffer(bytes_of(records), STORAGE);
  // Carries both usages because the same buffer is bound as a storage table in one pass and as a
  // uniform table in the other.
  const gpu::Buffer table = gpu->buffer(bytes_of(ranges), UNIFORM | STORAGE);
  for (const bool storage : {true, false}) {
    SCOPED_TRACE(storage ? "storage table" : "uniform table");
    // The second argument of `defs_of` switches the shader between the tables. The storage binding
    // is cut to 32 bytes, two ranges of 16, so the run-time length is 2 and index 2 is out of
    // range there; the uniform pass binds the whole buffer of 64.
    const auto levels = as<std::int32_t>(gpu->run(
        DITHER, shader_testing::defs_of({"VISIBILITY_RANGE_DITHER"}, storage ? 8 : 2),
        {{0,
          {{0, gpu::BufferBinding{view, 0, 768}},
           {14, gpu::BufferBinding{table, 0, storage ? std::optional<std::uint64_t>(32) : std::nullopt}}}},
         {2, {{0, gpu::BufferBinding{meshes, 0, std::nullopt}}}}},
        cases.size() * 4, storage ? "dither_storage" : "dither_uniform"));
    ASSERT_EQ(levels.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
      // The text names the case, since one run covers them all and the index alone says little.
      EXPECT_EQ(levels[i], storage ? cases[i].storage_level : cases[i].uniform_level) << cases[i].what;
    }
  }
}

// ---- Skinning ------------------------------------------------------------------------------------

constexpr const char* SKIN = R"(
#import kelvra_pbr::skinning::skin_model

@group(3) @binding(0) var<storage, read_write> out: array<mat4x4<f32>>;

@compute @workgroup_size(1)
fn main() {
    out[0] = skin_model(vec4<u32>(0u, 2u, 1u, 4u), vec4<f32>(0.1, 0.2, 0.3, 0.4), 1u);
}
)";

// Checks the same blend when the first joint comes from the instance's record and when it comes
// from where the buffer is bound.
TEST(MeshFunctionsGpu, SkinModelBlendsTheJointsOfTheSkinInBothJointModes) {
  const auto gpu = gpu_compute::software_gpu<Gpu>();
  if (!gpu) GTEST_SKIP() << "no Vulkan 1.3 driver";
  // Joint k holds 100 k + element index, so every sum names the joints it took.
  std::vector<std::array<float, 16>> joints(4 + 256);
  // There are 260 joints: enough for a full window of 256 that starts at joint 4.
  for (std::size_t k = 0; k < joints.size(); ++k) {
    for (std::size_t e = 0; e < 16; ++e) joints[k][e] = static_cast<float>(100 * k + e);
  }
  // The skinned instance is record 1, its skin starting at joint 3.
  const auto identity = vecmath::Affine3A::from_translation(vecmath::Vec3A(0.0F, 0.0F, 0.0F));
  // The shader asks for instance 1. Record 0 has skin index 0, so reading the wrong record would
  // blend joints from 0 instead of 3.
  const std::vector<MeshUniform> records{MeshUniform::make(identity, identity, 0, {0, 0}, 0, 0, 0, 0),
                                         MeshUniform::make(identity, identity, 0, {0, 0}, 0, 3, 0, 0)};
  const gpu::Buffer meshes = gpu->buffer(bytes_of(records), STORAGE);
  const gpu::Buffer joint_buffer = gpu->buffer(bytes_of(joints), UNIFORM | STORAGE);
  // These indices and weights repeat the literals in the shader source; change both together.
  const std::array<std::uint32_t, 4> indices{0, 2, 1, 4};
  const std::array<float, 4> weights{0.1F, 0.2F, 0.3F, 0.4F};

  // What differs between the two joint modes. `first_joint` is where the skin starts in the joint
  // buffer, counted in whole matrices, and is used just for the expected sum.
  struct Mode {
    const char* name;
    const char* shader;
    std::vector<std::string> defs;
    Entries entries;
    std::uint32_t first_joint;
  };
  const std::vector<Mode> modes{
      {"storage joints from the record's skin index",
       "skin_storage",
       {"SKINNED"},
       {{2,
         {{0, gpu::BufferBinding{meshes, 0, std::nullopt}}, {1, gpu::BufferBinding{joint_buffer, 0, std::nullopt}}}}},
       3},
      // A window of 256 joints bound from joint 4 (256 bytes in).
      {"a uniform window",
       "skin_uniform",
       {"SKINNED", "SKINS_USE_UNIFORM_BUFFERS"},
       {{2, {{1, gpu::BufferBinding{joint_buffer, 256, 256 * 64}}}}},
       4},
  };
  // The uniform mode binds no mesh records, so there the start of the skin can come from the
  // binding's offset alone: 256 bytes / 64 bytes per matrix = joint 4.
  for (const Mode& mode : modes) {
    SCOPED_TRACE(mode.name);
    const auto out = as<float>(
        gpu->run(SKIN, shader_testing::defs_of(mode.defs, 8), mode.entries, 64, mode.shader));
    ASSERT_EQ(out.size(), 16U);
    for (std::size_t e = 0; e < 16; ++e) {
      float expected = 0.0F;
      // With storage joints, the skin at 3 uses joints 3, 5, 4 and 7: 0.1 x 300 + 0.2 x 500 + 0.3
      // x 400 + 0.4 x 700 = 530, plus the element index since the weights sum to 1. The uniform
      // window uses 4, 6, 5 and 8 and gives 630.
      for (std::size_t j = 0; j < 4; ++j) expected += weights[j] * joints[mode.first_joint + indices[j]][e];
      EXPECT_NEAR(out[e], expected, 1e-3F) << "element " << e;
    }
  }
}

// ---- Morph targets -------------------------------------------------------------------------------

// A morph target texture 7 texels wide, 11 high, of 3 layers (targets): texel (x, y) of layer l
// holds x + 16 y + 256 l, except the position of vertex 2 in layers 0 and 2 and all of layer 1,
// which holds NaN.
constexpr std::uint32_t WIDTH = 7;
constexpr std::uint32_t HEIGHT = 11;
constexpr std::uint32_t LAYERS = 3;

// Fills the texture so that a texel's value tells its own address, which lets a test see where a
// read landed. Seven texels a row do not divide evenly into nine components a vertex, so vertices
// start at different columns and can wrap onto the next row.
gpu::Texture morph_targets(const Gpu& gpu) {
  std::vector<float> texels(WIDTH * HEIGHT * LAYERS);
  for (std::uint32_t l = 0; l < LAYERS; ++l) {
    for (std::uint32_t y = 0; y < HEIGHT; ++y) {
      for (std::uint32_t x = 0; x < WIDTH; ++x) {
        // NaN survives multiplication by zero, so even a read of layer 1 with weight 0 would spoil
        // the sum and be seen.
        texels[(l * HEIGHT + y) * WIDTH + x] = l == 1 ? NAN : static_cast<float>(x + 16 * y + 256 * l);
      }
    }
  }
  // Vertex 2's position is components 18 to 20: texels (4, 2), (5, 2) and (6, 2).
  const std::array<std::array<float, 3>, 2> offsets{{{1.0F, 2.0F, 3.0F}, {4.0F, 8.0F, 12.0F}}};
  for (int i = 0; i < 2; ++i) {
    const std::uint32_t layer = i == 0 ? 0 : 2;
    // Component 18 is 9 x 2 for vertex 2, at column 18 % 7 = 4 and row 18 / 7 = 2; the three
    // components fill the end of that row.
    for (std::uint32_t c = 0; c < 3; ++c) texels[(layer * HEIGHT + 2) * WIDTH + 4 + c] = offsets[i][c];
  }
  std::vector<std::uint16_t> halves;
  // The largest address value is 6 + 16 x 10 + 256 x 2 = 678. Half floats hold integers up to 2048
  // exactly, so nothing is rounded.
  for (const float texel : texels) halves.push_back(half_of(texel));
  gpu::TextureDescriptor descriptor;
  descriptor.label = "morph targets";
  descriptor.size = {WIDTH, HEIGHT, LAYERS};
  descriptor.dimension = gpu::TextureDimension::D3;
  descriptor.format = gpu::TextureFormat::R16Float;
  descriptor.usage = gpu::TextureUsages::TEXTURE_BINDING | gpu::TextureUsages::COPY_DST;
  return gpu.device.create_texture_with_data(gpu.queue, descriptor, gpu::TextureDataOrder::LayerMajor,
                                             bytes_of(halves));
}

// Weights 0.5, 0 and 0.25 for the three targets; weight 5 is 0.75.
gpu::Buffer morph_weights(const Gpu& gpu) {
  // 64 floats are 256 bytes, the size both tests bind. Weight 5 belongs to none of the three
  // layers; it is there for the shader that reads a weight by index.
  std::vector<float> weights(64, 0.0F);
  weights[0] = 0.5F;
  weights[2] = 0.25F;
  weights[5] = 0.75F;
  return gpu.buffer(bytes_of(weights), UNIFORM);
}

// Packs two results into each vector where they fit: two texel coordinates, then an offset with
// the layer count, then an offset with a weight.
constexpr const char* MORPH_ADDRESSING = R"(
#import kelvra_pbr::morph::{component_texture_coord, morph, layer_count, weight_at, position_offset, tangent_offset}

@group(3) @binding(0) var<storage, read_write> out: array<vec4<f32>>;

@compute @workgroup_size(1)
fn main() {
    out[0] = vec4<f32>(vec2<f32>(component_texture_coord(2u, position_offset)), vec2<f32>(component_texture_coord(3u, 7u)));
    out[1] = vec4<f32>(morph(2u, position_offset, 0u), f32(layer_count()));
    out[2] = vec4<f32>(morph(3u, tangent_offset, 2u), weight_at(5u));
}
)";

// Follows a component from its vertex to its texel and layer. The tangent of vertex 3 crosses the
// end of a row, so its last component is found at column 0 of the next one.
TEST(MeshFunctionsGpu, MorphTargetsAreReadAtTheTexelOfTheVertexComponentAndLayer) {
  const auto gpu = gpu_compute::software_gpu<Gpu>();
  if (!gpu) GTEST_SKIP() << "no Vulkan 1.3 driver";
  const gpu::Texture targets = morph_targets(*gpu);
  const gpu::Buffer weights = morph_weights(*gpu);
  // Nothing but the weights and the target texture is bound, so these functions are tested without
  // mesh records or a view.
  const auto out = as<Vec4>(gpu->run(
      MORPH_ADDRESSING, shader_testing::defs_of({"MORPH_TARGETS"}, 8),
      {{2, {{2, gpu::BufferBinding{weights, 0, 256}}, {3, targets.create_view({})}}}}, 3 * 16, "morph_addressing"));
  ASSERT_EQ(out.size(), 3U);
  // Nine components a vertex: component 9 v + c sits at (that % 7, that / 7).
  EXPECT_EQ(out[0], (Vec4{4.0F, 2.0F, 6.0F, 4.0F}));
  // Vertex 2's position offset in layer 0 is the (1, 2, 3) written over the address pattern, and
  // the last component is the layer count.
  EXPECT_EQ(out[1], (Vec4{1.0F, 2.0F, 3.0F, 3.0F}));
  // Vertex 3's tangent, components 33 to 35 of layer 2: (5, 4), (6, 4), (0, 5).
  EXPECT_EQ(out[2], (Vec4{5.0F + 64.0F + 512.0F, 6.0F + 64.0F + 512.0F, 80.0F + 512.0F, 0.75F}));
}

// Writes the interpolated world position of the mesh shader's vertex stage.
constexpr const char* WORLD_POSITION_FRAGMENT = R"(
#import kelvra_pbr::forward_io::VertexOutput

@fragment
fn fragment(surface: VertexOutput) -> @location(0) vec4<f32> {
    return surface.world_position;
}
)";

// A view whose clip-from-world puts every point on the centre of a 1 x 1 target.
gpu::Buffer centre_view(const Gpu& gpu) {
  std::array<float, 16> to_centre{};
  // Elements 14 and 15 are z and w of the last column. All other elements are zero, so a world
  // point with w = 1 goes to clip (0, 0, 0.5, 1), the middle of the target at a depth inside the
  // clip range.
  to_centre[14] = 0.5F;
  to_centre[15] = 1.0F;
  return gpu.buffer(view_bytes(to_centre, {0.0F, 0.0F, 0.0F}), UNIFORM);
}

// The inputs that differ between the two draw tests. `entries` is keyed by bind group number, and
// groups left out are filled with empty ones.
struct PointDraw {
  // None: mesh.wgsl's own fragment stage.
  std::optional<gpu::ShaderModule> fragment;
  gpu::VertexBufferLayout vertex_layout;
  gpu::Buffer vertices;
  std::uint32_t vertex;
  Entries entries;
};

// Draws vertex `draw.vertex` as a point with the vertex stage of mesh.wgsl under `defs` and
// answers the one texel of the Rgba32Float target.
Vec4 draw_point(const Gpu& gpu, const shadeloom::compose::ShaderDefs& defs, const PointDraw& draw) {
  gpu::RenderPipelineDescriptor descriptor;
  descriptor.label = "mesh point";
  const gpu::ShaderModule mesh_module = gpu.module_of(mesh_shader_source(), defs, "mesh_point");
  descriptor.vertex.module = mesh_module;
  descriptor.vertex.entry_point = "vertex";
  descriptor.vertex.buffers = {draw.vertex_layout};
  // A point at the centre covers the single pixel of the target, so no interpolation between
  // vertices mixes into the value read back.
  descriptor.primitive.topology = gpu::PrimitiveTopology::PointList;
  descriptor.fragment = gpu::FragmentState{
      draw.fragment.value_or(mesh_module),
      "fragment",
      {},
      {gpu::ColorTargetState{gpu::TextureFormat::Rgba32Float, std::nullopt, gpu::ColorWrites::ALL}}};
  const gpu::RenderPipeline pipeline = gpu.device.create_render_pipeline(descriptor);
  // Layouts are derived from the pipeline, so the pipeline has to exist before its bind groups.
  const auto bound = gpu.groups(pipeline, draw.entries, 2);

  gpu::TextureDescriptor target_descriptor;
  target_descriptor.label = "point target";
  target_descriptor.size = {1, 1, 1};
  // A float format keeps values outside 0 to 1, such as a world position of 34.5, which a
  // normalized format would clamp.
  target_descriptor.format = gpu::TextureFormat::Rgba32Float;
  target_descriptor.usage = gpu::TextureUsages::RENDER_ATTACHMENT | gpu::TextureUsages::COPY_SRC;
  const gpu::Texture target = gpu.device.create_texture(target_descriptor);
  gpu::RenderPassDescriptor pass_descriptor;
  pass_descriptor.label = "mesh point";
  pass_descriptor.color_attachments.push_back(gpu::RenderPassColorAttachment{
      target.create_view({}), std::nullopt, {gpu::LoadOp<gpu::Color>::clear({0, 0, 0, 0}), gpu::StoreOp::Store}});
  const gpu::CommandEncoder encoder = gpu.device.create_command_encoder();
  {
    // The pass lives in its own block, so it has ended and been destroyed before the encoder is
    // finished.
    gpu::RenderPass pass = encoder.begin_render_pass(pass_descriptor);
    pass.set_pipeline(pipeline);
    // Includes the empty groups, so each group number from 0 to 2 is set for the pipeline.
    for (std::uint32_t g = 0; g < bound.size(); ++g) pass.set_bind_group(g, bound[g], {});
    pass.set_vertex_buffer(0, draw.vertices);
    pass.draw(draw.vertex, 1);
    pass.end();
  }
  gpu.queue.submit(encoder.finish());
  // One texel of four 32-bit floats is 16 bytes.
  const auto texel = platform::testing::read_texels(gpu.device, gpu.queue, target, 16);
  EXPECT_TRUE(texel.has_value());
  const auto out = as<Vec4>(texel.value_or(std::vector<std::uint8_t>(16)));
  // NaN compares unequal to everything, itself included, so this fallback cannot match an expected
  // colour or position.
  return out.empty() ? Vec4{NAN, NAN, NAN, NAN} : out[0];
}

// GCC 12 at -O3 reads the end of the draw's temporary vertex layout, at the test's closing brace, as
// a read of an unset vector (-Wmaybe-uninitialized).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
// Morph data is numbered from the mesh's first vertex, while the vertex buffer is shared, so the
// shader has to subtract that first vertex: 7 - 5 = 2, the vertex with known offsets.
TEST(MeshShaderGpu, TheVertexStageMorphsFromTheFirstVertexAndSkipsZeroWeights) {
  const auto gpu = gpu_compute::software_gpu<Gpu>();
  if (!gpu) GTEST_SKIP() << "no Vulkan 1.3 driver";
  // The same definitions build the vertex stage and the test's own fragment stage, so both agree
  // on the contents of `VertexOutput`.
  const auto defs = shader_testing::defs_of({"VERTEX_POSITIONS", "MORPH_TARGETS"}, 8);
  // The mesh starts at vertex 5 of the slab: vertex 7 is its vertex 2.
  const auto identity = vecmath::Affine3A::from_translation(vecmath::Vec3A(0.0F, 0.0F, 0.0F));
  const std::vector<MeshUniform> records{MeshUniform::make(identity, identity, 0, {0, 0}, 5, mesh::NO_SKIN_INDEX, 0, 0)};
  // The other vertices lie at -100, so fetching the wrong one gives a position far from the
  // expected one.
  std::vector<std::array<float, 3>> positions(8, {-100.0F, -100.0F, -100.0F});
  positions[7] = {10.0F, 20.0F, 30.0F};
  const gpu::Buffer meshes = gpu->buffer(bytes_of(records), STORAGE);
  const gpu::Texture targets = morph_targets(*gpu);
  const gpu::Buffer weights = morph_weights(*gpu);
  // The instance's transform is the identity, so the world position read back is the morphed local
  // position.
  const Vec4 world = draw_point(
      *gpu, defs,
      {gpu->module_of(WORLD_POSITION_FRAGMENT, defs, "world_position"),
       {12, gpu::VertexStepMode::Vertex, {{gpu::VertexFormat::Float32x3, 0, 0}}},
       gpu->buffer(bytes_of(positions), gpu::BufferUsages::VERTEX),
       7,
       {{0, {{0, gpu::BufferBinding{centre_view(*gpu), 0, 768}}}},
        {2,
         {{0, gpu::BufferBinding{meshes, 0, std::nullopt}},
          {2, gpu::BufferBinding{weights, 0, 256}},
          {3, targets.create_view({})}}}}});
  // (10, 20, 30) + 0.5 (1, 2, 3) + 0.25 (4, 8, 12); target 1, all NaN, has weight 0 and is not read.
  EXPECT_EQ(world, (Vec4{11.5F, 23.0F, 34.5F, 1.0F}));
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

// Here mesh.wgsl supplies both stages. The same vertex is drawn with and without the colour
// definition, and magenta is what comes out when the shader is built without it.
TEST(MeshShaderGpu, TheFragmentStageOutputsTheVertexColourOrMagenta) {
  const auto gpu = gpu_compute::software_gpu<Gpu>();
  if (!gpu) GTEST_SKIP() << "no Vulkan 1.3 driver";
  const auto identity = vecmath::Affine3A::from_translation(vecmath::Vec3A(0.0F, 0.0F, 0.0F));
  const std::vector<MeshUniform> records{MeshUniform::make(identity, identity, 0, {0, 0}, 0, mesh::NO_SKIN_INDEX, 0, 0)};
  const gpu::Buffer meshes = gpu->buffer(bytes_of(records), STORAGE);
  // One vertex: a position, then a colour.
  const std::vector<float> vertex{1.0F, 2.0F, 3.0F, 0.25F, 0.5F, 0.75F, 0.125F};
  // Seven floats make the 28-byte stride. The colour starts after the 12 bytes of position and
  // goes to shader location 5; it stays in the layout even in the pass whose shader is built
  // without colours.
  const gpu::VertexBufferLayout layout{
      28, gpu::VertexStepMode::Vertex,
      {{gpu::VertexFormat::Float32x3, 0, 0}, {gpu::VertexFormat::Float32x4, 12, 5}}};
  for (const bool colours : {false, true}) {
    SCOPED_TRACE(colours ? "with colours" : "without colours");
    const auto defs = shader_testing::defs_of(
        colours ? std::vector<std::string>{"VERTEX_POSITIONS", "VERTEX_COLORS"} : std::vector<std::string>{"VERTEX_POSITIONS"},
        8);
    const Vec4 colour = draw_point(*gpu, defs,
                                   {std::nullopt, layout,
                                    gpu->buffer(bytes_of(vertex), gpu::BufferUsages::VERTEX), 0,
                                    {{0, {{0, gpu::BufferBinding{centre_view(*gpu), 0, 768}}}},
                                     {2, {{0, gpu::BufferBinding{meshes, 0, std::nullopt}}}}}});
    // Exact comparison works because the four colour components are sums of powers of two, and the
    // alpha of 0.125 shows that no blending is applied.
    EXPECT_EQ(colour, colours ? (Vec4{0.25F, 0.5F, 0.75F, 0.125F}) : (Vec4{1.0F, 0.0F, 1.0F, 1.0F}));
  }
}

}  // namespace
}  // namespace kelvra_pbr::render::mesh_functions_gpu_test
