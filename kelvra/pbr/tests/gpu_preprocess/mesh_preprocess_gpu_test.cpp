// The mesh preprocessing shader on the software driver: the records it writes against the CPU,
// frustum culling against the first five planes, and the two passes of occlusion culling against
// a synthetic depth pyramid.

#include "preprocess_cpu_reference.hpp"
#include "preprocess_gpu_support.hpp"
#include "preprocess_shader_support.hpp"

#include "../render/cpu_reference_support.hpp"
#include "kelvra_pbr/render/shader_sources.hpp"

#include <platform/gpu/gpu.hpp>
#include <platform/shader/ir/module.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace kelvra_pbr::render::gpu_preprocess::mesh_preprocess_gpu_test {
namespace {

namespace gpu = platform::gpu;
using cpu_reference::M4;
using preprocess_testing::Binding;
using preprocess_testing::Dispatch;
using preprocess_testing::GpuMetadata;
using preprocess_testing::LateIndirectParameters;
using preprocess_testing::Mesh;
using preprocess_testing::MeshCullingData;
using preprocess_testing::MeshInput;
using preprocess_testing::NONE;
using preprocess_testing::PreprocessWorkItem;
using preprocess_testing::read_only;
using preprocess_testing::read_write;
using preprocess_testing::whole;

constexpr std::uint32_t FRAME = 7;
constexpr std::uint32_t NO_FRUSTUM_CULLING = 1U << 28;
constexpr std::uint32_t UNWRITTEN = 0xDEADBEEFU;
using Planes = std::array<std::array<double, 4>, 6>;

// Every plane passes everything.
constexpr Planes OPEN_PLANES{
    {{0, 0, 0, 1}, {0, 0, 0, 1}, {0, 0, 0, 1}, {0, 0, 0, 1}, {0, 0, 0, 1}, {0, 0, 0, 1}}};

M4 identity() {
  M4 m{};
  for (int i = 0; i < 4; ++i) m[i][i] = 1.0;
  return m;
}

// The test's variants, composed once.
struct Variants {
  std::optional<platform::shader::ir::Module> direct, frustum, early, late;
};

const Variants& variants() {
  static const Variants composed = [] {
    Variants out;
    auto compose = [](const preprocess_testing::PreprocessVariant& variant) {
      return preprocess_testing::compose_preprocess(mesh_preprocess_shader_source(), variant.defs,
                                                    std::string("mesh_preprocess_") + variant.name);
    };
    const auto list = preprocess_testing::preprocess_variants();
    out.direct = compose(list[0]);
    out.frustum = compose(list[1]);
    out.early = compose(list[2]);
    out.late = compose(list[3]);
    return out;
  }();
  return composed;
}

// The bytes of the View uniform: the frustum planes, the frame count and the view matrices.
std::vector<std::uint8_t> view_bytes(const platform::shader::ir::Module& module, const Planes& planes,
                                     const M4& view_from_world, const M4& clip_from_view) {
  const cpu_reference::Layout layout{&module};
  std::vector<std::uint8_t> bytes(layout.size("View"));
  const std::uint32_t frustum = layout.at("View", "frustum");
  for (std::uint32_t p = 0; p < 6; ++p) {
    for (std::uint32_t k = 0; k < 4; ++k) {
      cpu_reference::put(bytes, frustum + p * 16 + k * 4, static_cast<float>(planes[p][k]));
    }
  }
  cpu_reference::put(bytes, layout.at("View", "frame_count"), FRAME);
  cpu_reference::put_matrix(bytes, layout.at("View", "view_from_world"), view_from_world);
  cpu_reference::put_matrix(bytes, layout.at("View", "clip_from_view"), clip_from_view);
  cpu_reference::put_matrix(bytes, layout.at("View", "clip_from_world"),
                            cpu_reference::times(clip_from_view, view_from_world));
  return bytes;
}

// The previous view's matrices: view_from_world, clip_from_world, clip_from_view, then two unused.
std::vector<std::uint8_t> previous_view_bytes(const M4& view_from_world, const M4& clip_from_view) {
  std::vector<std::uint8_t> bytes(320);
  cpu_reference::put_matrix(bytes, 0, view_from_world);
  cpu_reference::put_matrix(bytes, 64, cpu_reference::times(clip_from_view, view_from_world));
  cpu_reference::put_matrix(bytes, 128, clip_from_view);
  return bytes;
}

// A random rotation, scale and translation as three stored rows.
std::array<std::array<float, 4>, 3> random_rows(std::mt19937& random, double spread, double z_low,
                                                double z_high) {
  std::normal_distribution<double> normal;
  std::uniform_real_distribution<double> scale(0.5, 2.0);
  double q[4] = {normal(random), normal(random), normal(random), normal(random)};
  const double n = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
  for (double& c : q) c /= n;
  const double w = q[0], x = q[1], y = q[2], z = q[3];
  const double r[3][3] = {{1 - 2 * (y * y + z * z), 2 * (x * y - w * z), 2 * (x * z + w * y)},
                          {2 * (x * y + w * z), 1 - 2 * (x * x + z * z), 2 * (y * z - w * x)},
                          {2 * (x * z - w * y), 2 * (y * z + w * x), 1 - 2 * (x * x + y * y)}};
  const double s[3] = {scale(random), scale(random), scale(random)};
  const double t[3] = {std::uniform_real_distribution<double>(-spread, spread)(random),
                       std::uniform_real_distribution<double>(-spread, spread)(random),
                       std::uniform_real_distribution<double>(z_low, z_high)(random)};
  std::array<std::array<float, 4>, 3> rows{};
  for (int row = 0; row < 3; ++row) {
    for (int col = 0; col < 3; ++col) rows[row][col] = static_cast<float>(r[row][col] * s[col]);
    rows[row][3] = static_cast<float>(t[row]);
  }
  return rows;
}

std::array<std::array<float, 4>, 3> translation(double x, double y, double z) {
  return {
      {{1, 0, 0, static_cast<float>(x)}, {0, 1, 0, static_cast<float>(y)}, {0, 0, 1, static_cast<float>(z)}}};
}

MeshInput input_with(const std::array<std::array<float, 4>, 3>& rows, std::uint32_t tag) {
  MeshInput input;
  input.world_from_local = rows;
  input.lightmap_uv_rect = {tag * 3U + 1U, tag * 5U + 2U};
  input.flags = tag & 0xFFFFU;
  input.first_vertex_index = tag * 11U;
  input.first_index_index = tag * 13U;
  input.index_count = 36;
  input.current_skin_index = tag % 4 == 0 ? NONE : tag * 2U;
  input.material_and_lightmap_bind_group_slot = (tag << 16U) | (tag + 1U);
  input.timestamp = FRAME;
  input.tag = tag;
  input.pad = 0x5A5AU;
  return input;
}

// An output slot no invocation is to write.
Mesh unwritten() {
  Mesh mesh;
  mesh.tag = UNWRITTEN;
  mesh.pad = UNWRITTEN;
  return mesh;
}

// The GPU's record of `input` against the CPU: the transforms exactly, the inverse transpose
// within 1e-5 of its largest element, the copied fields.
void expect_record(const Mesh& gpu, const MeshInput& input, const std::vector<MeshInput>& previous) {
  SCOPED_TRACE("tag " + std::to_string(input.tag));
  EXPECT_EQ(gpu.world_from_local, input.world_from_local);
  const bool moved = input.timestamp == FRAME && input.previous_input_index != NONE;
  EXPECT_EQ(gpu.previous_world_from_local,
            moved ? previous[input.previous_input_index].world_from_local : input.world_from_local);
  const reference::M3 n = reference::normal_matrix(reference::square(input.world_from_local));
  const auto& a = gpu.local_from_world_transpose_a;
  const double packed[3][3] = {{a[0][0], a[0][1], a[0][2]},
                               {a[0][3], a[1][0], a[1][1]},
                               {a[1][2], a[1][3], gpu.local_from_world_transpose_b}};
  double largest = 0.0;
  for (const auto& column : n)
    for (const double v : column) largest = std::max(largest, std::fabs(v));
  for (int c = 0; c < 3; ++c)
    for (int r = 0; r < 3; ++r) EXPECT_NEAR(packed[c][r], n[c][r], 1e-5 * largest) << c << "," << r;
  EXPECT_EQ(gpu.flags, input.flags);
  EXPECT_EQ(gpu.lightmap_uv_rect, input.lightmap_uv_rect);
  EXPECT_EQ(gpu.first_vertex_index, input.first_vertex_index);
  EXPECT_EQ(gpu.current_skin_index, input.current_skin_index);
  EXPECT_EQ(gpu.material_and_lightmap_bind_group_slot, input.material_and_lightmap_bind_group_slot);
  EXPECT_EQ(gpu.tag, input.tag);
}

// Random inputs and previous inputs: every third moved this frame with a previous record, every
// third changed this frame without one, the rest written in an earlier frame with a stale index.
std::pair<std::vector<MeshInput>, std::vector<MeshInput>> random_inputs(std::mt19937& random,
                                                                        std::uint32_t count) {
  std::vector<MeshInput> inputs, previous;
  for (std::uint32_t i = 0; i < count; ++i) {
    inputs.push_back(input_with(random_rows(random, 30.0, -60.0, 20.0), i));
    previous.push_back(input_with(random_rows(random, 30.0, -60.0, 20.0), 1000 + i));
    if (i % 3 == 0) inputs.back().previous_input_index = (i * 7U) % count;
    if (i % 3 == 2) {
      inputs.back().timestamp = FRAME - 1;
      inputs.back().previous_input_index = (i * 5U) % count;
    }
  }
  return {inputs, previous};
}

std::vector<Binding> common_bindings(const gpu::Buffer& view, const gpu::Buffer& current,
                                     const gpu::Buffer& previous, const gpu::Buffer& work_items,
                                     const gpu::Buffer& output) {
  return {{0, preprocess_testing::uniform(), whole(view)},
          {3, read_only(), whole(current)},
          {4, read_only(), whole(previous)},
          {5, read_only(), whole(work_items)},
          {6, read_write(), whole(output)}};
}

TEST(GpuPreprocessMeshGpu, DirectRecordsMatchTheCpuAndItemsPastTheListWriteNothing) {
  auto g = preprocess_testing::preprocess_gpu();
  if (!g) GTEST_SKIP() << "no software Vulkan driver";
  ASSERT_TRUE(variants().direct.has_value());
  std::mt19937 random(17);
  constexpr std::uint32_t COUNT = 100;
  const auto [inputs, previous] = random_inputs(random, COUNT);
  // Outputs in reverse order, so that an output index taken for the work item index shows.
  std::vector<PreprocessWorkItem> work_items;
  for (std::uint32_t i = 0; i < COUNT; ++i) work_items.push_back({i, COUNT - 1 - i});
  const gpu::Buffer view = g->uniform(view_bytes(*variants().direct, OPEN_PLANES, identity(), identity()));
  const gpu::Buffer output = g->storage(std::vector<Mesh>(128, unwritten()));
  g->run({{&*variants().direct,
           common_bindings(view, g->storage(inputs), g->storage(previous), g->storage(work_items), output),
           std::nullopt, 2}},
         "direct");
  const auto meshes = g->read<Mesh>(output);
  ASSERT_EQ(meshes.size(), 128U);
  for (std::uint32_t i = 0; i < COUNT; ++i) expect_record(meshes[COUNT - 1 - i], inputs[i], previous);
  for (std::uint32_t i = COUNT; i < 128; ++i) EXPECT_EQ(meshes[i].tag, UNWRITTEN) << i;
  // The record's padding is left as it was.
  EXPECT_EQ(meshes[0].pad, UNWRITTEN);
}

// The box-shaped frustum |x| < 10, |y| < 10, -50 < z < -1, inward normals, the far plane last.
constexpr Planes BOX_PLANES{
    {{1, 0, 0, 10}, {-1, 0, 0, 10}, {0, 1, 0, 10}, {0, -1, 0, 10}, {0, 0, -1, -1}, {0, 0, 1, 50}}};

TEST(GpuPreprocessMeshGpu, FrustumCullingKeepsWhatTheCpuKeepsPerBatch) {
  auto g = preprocess_testing::preprocess_gpu();
  if (!g) GTEST_SKIP() << "no software Vulkan driver";
  ASSERT_TRUE(variants().frustum.has_value());
  std::mt19937 random(23);
  const std::vector<std::uint32_t> batch_sizes{70, 60, 70};
  const std::vector<std::uint32_t> bases{0, 100, 200};
  std::vector<MeshInput> inputs;
  std::vector<MeshInput> previous;
  std::vector<MeshCullingData> culling;
  std::uniform_real_distribution<double> extent(0.2, 3.0);
  std::uniform_real_distribution<double> offset(-1.0, 1.0);
  std::uint32_t total = 0;
  for (const std::uint32_t size : batch_sizes) total += size;
  for (std::uint32_t i = 0; i < total; ++i) {
    // Redrawn until the box is clearly inside or outside, so that rounding cannot decide.
    while (true) {
      MeshInput input = input_with(random_rows(random, 16.0, -75.0, 8.0), i);
      if (i % 10 == 0) input.flags |= NO_FRUSTUM_CULLING;
      const MeshCullingData data{{static_cast<float>(offset(random)), static_cast<float>(offset(random)),
                                  static_cast<float>(offset(random)), 0.0F},
                                 {static_cast<float>(extent(random)), static_cast<float>(extent(random)),
                                  static_cast<float>(extent(random)), 0.0F}};
      double margin = 0.0;
      reference::frustum_visible(reference::square(input.world_from_local), data, BOX_PLANES, &margin);
      if (std::fabs(margin) < 1e-2) continue;
      inputs.push_back(input);
      previous.push_back(input_with(random_rows(random, 16.0, -75.0, 8.0), 1000 + i));
      culling.push_back(data);
      break;
    }
  }
  // Fixed cases at the head of the first batch: wholly beyond the far plane, left of the frustum
  // with and without the no-frustum-culling flag.
  inputs[1].world_from_local = translation(0, 0, -70);
  inputs[1].flags = 0;
  inputs[2].world_from_local = translation(-30, 0, -10);
  inputs[2].flags = NO_FRUSTUM_CULLING;
  inputs[3].world_from_local = translation(-30, 0, -10);
  inputs[3].flags = 0;
  for (const int i : {1, 2, 3}) culling[i] = {{0, 0, 0, 0}, {1, 1, 1, 0}};

  // Work items of a batch are listed together; input indices are shuffled against them.
  std::vector<std::uint32_t> order(total);
  for (std::uint32_t i = 0; i < total; ++i) order[i] = i;
  std::shuffle(order.begin() + 4, order.end(), random);
  std::vector<PreprocessWorkItem> work_items;
  std::vector<std::uint32_t> batch_of;
  for (std::uint32_t b = 0, item = 0; b < batch_sizes.size(); ++b) {
    for (std::uint32_t k = 0; k < batch_sizes[b]; ++k, ++item) work_items.push_back({order[item], b});
  }
  std::vector<preprocess_testing::CpuMetadata> cpu_metadata;
  for (const std::uint32_t base : bases) cpu_metadata.push_back({base, NONE});
  const gpu::Buffer view = g->uniform(view_bytes(*variants().frustum, BOX_PLANES, identity(), identity()));
  const gpu::Buffer output = g->storage(std::vector<Mesh>(300, unwritten()));
  const gpu::Buffer gpu_metadata = g->storage(std::vector<GpuMetadata>(3, GpuMetadata{UNWRITTEN, 0, 0}));
  auto bindings =
      common_bindings(view, g->storage(inputs), g->storage(previous), g->storage(work_items), output);
  bindings.push_back({7, read_only(), whole(g->storage(cpu_metadata))});
  bindings.push_back({8, read_write(), whole(gpu_metadata)});
  bindings.push_back({9, read_only(), whole(g->storage(culling))});
  g->run({{&*variants().frustum, bindings, std::nullopt, (total + 63) / 64}}, "frustum culling");

  const auto meshes = g->read<Mesh>(output);
  const auto metadata = g->read<GpuMetadata>(gpu_metadata);
  ASSERT_EQ(metadata.size(), 3U);
  for (std::uint32_t b = 0, item = 0; b < batch_sizes.size(); item += batch_sizes[b], ++b) {
    SCOPED_TRACE("batch " + std::to_string(b));
    std::set<std::uint32_t> expected;
    for (std::uint32_t k = 0; k < batch_sizes[b]; ++k) {
      const std::uint32_t input = work_items[item + k].input_index;
      if ((inputs[input].flags & NO_FRUSTUM_CULLING) != 0 ||
          reference::frustum_visible(reference::square(inputs[input].world_from_local), culling[input],
                                     BOX_PLANES)) {
        expected.insert(input);
      }
    }
    EXPECT_EQ(metadata[b].mesh_index, work_items[item].input_index);
    EXPECT_EQ(metadata[b].early_instance_count, expected.size());
    EXPECT_EQ(metadata[b].late_instance_count, 0U);
    std::set<std::uint32_t> written;
    for (std::uint32_t slot = bases[b]; slot < bases[b] + 100; ++slot) {
      if (slot < bases[b] + expected.size()) {
        ASSERT_LT(meshes[slot].tag, inputs.size()) << slot;
        written.insert(meshes[slot].tag);
        expect_record(meshes[slot], inputs[meshes[slot].tag], previous);
      } else {
        EXPECT_EQ(meshes[slot].tag, UNWRITTEN) << slot;
      }
    }
    EXPECT_EQ(written, expected);
    if (b == 0) {
      EXPECT_TRUE(expected.count(1) == 1 && expected.count(2) == 1 && expected.count(3) == 0);
    }
  }
}

// The 512 x 512 depth pyramid of ten levels, every level 0 (infinitely far) but level `near_level`,
// which is `depth` (by default 1, the near plane: everything that reads it is hidden); every level
// is `depth` when `near_level` is `EVERY_LEVEL`.
struct Pyramid {
  gpu::Texture texture;
  gpu::TextureView view;
};

constexpr std::uint32_t EVERY_LEVEL = 0xFFFF'FFFFU;

Pyramid pyramid(const preprocess_testing::PreprocessGpu& g, std::optional<std::uint32_t> near_level,
                float depth = 1.0F) {
  gpu::TextureDescriptor descriptor;
  descriptor.label = "depth pyramid";
  descriptor.size = {512, 512, 1};
  descriptor.mip_level_count = 10;
  descriptor.format = gpu::TextureFormat::R32Float;
  descriptor.usage = gpu::TextureUsages::TEXTURE_BINDING | gpu::TextureUsages::COPY_DST;
  const gpu::Texture texture = g.device.create_texture(descriptor);
  for (std::uint32_t level = 0; level < 10; ++level) {
    const std::uint32_t size = 512U >> level;
    const bool hiding = near_level == level || near_level == EVERY_LEVEL;
    const std::vector<float> texels(std::size_t{size} * size, hiding ? depth : 0.0F);
    gpu::TexelCopyTextureInfo target;
    target.texture = texture;
    target.mip_level = level;
    g.queue.write_texture(target, gpu_compute::bytes_of(texels), {0, size * 4, size}, {size, size, 1});
  }
  return {texture, texture.create_view({})};
}

struct OcclusionScene {
  std::vector<MeshInput> inputs;
  std::vector<MeshCullingData> culling;
  M4 view_from_world = identity();
  M4 clip_from_view = cpu_reference::perspective(std::acos(-1.0) / 2.0, 1.0, 0.1);
};

constexpr std::uint32_t SMALL = 65;
constexpr std::uint32_t BASE = 5;

// 65 boxes well under a level-0 texel (every other one with the no-frustum-culling flag), then one
// box about 280 level-0 texels wide, all ten units in front of the camera, in one batch.
OcclusionScene occlusion_scene() {
  OcclusionScene scene;
  for (std::uint32_t i = 0; i < SMALL; ++i) {
    MeshInput input = input_with(translation(-4.0 + 0.125 * i, 0.5 * std::sin(i), -10), i);
    input.flags = i % 2 == 0 ? NO_FRUSTUM_CULLING : 0;
    scene.inputs.push_back(input);
    scene.culling.push_back({{0, 0, 0, 0}, {0.004F, 0.004F, 0.001F, 0}});
  }
  MeshInput big = input_with(translation(0, 0, -10), SMALL);
  big.flags = 0;
  scene.inputs.push_back(big);
  scene.culling.push_back({{0, 0, 0, 0}, {5.5F, 2.0F, 0.001F, 0}});
  return scene;
}

struct EarlyResult {
  std::vector<LateIndirectParameters> late_parameters;
  std::vector<PreprocessWorkItem> late_items;
  std::vector<GpuMetadata> metadata;
  std::vector<Mesh> meshes;
};

// The early pass over the scene against a pyramid whose level `near_level` hides everything (at
// `depth`); the late dispatch record is the second of the buffer (the first is another view's,
// left alone), and the late list has room for `late_room` items.
EarlyResult run_early(const preprocess_testing::PreprocessGpu& g, const OcclusionScene& scene,
                      std::optional<std::uint32_t> near_level, float depth = 1.0F,
                      std::uint32_t late_room = 128) {
  const auto& module = *variants().early;
  std::vector<PreprocessWorkItem> work_items;
  for (std::uint32_t i = 0; i < scene.inputs.size(); ++i) work_items.push_back({i, 0});
  const gpu::Buffer view =
      g.uniform(view_bytes(module, OPEN_PLANES, scene.view_from_world, scene.clip_from_view));
  const gpu::Buffer output = g.storage(std::vector<Mesh>(128, unwritten()));
  const gpu::Buffer gpu_metadata = g.storage(std::vector<GpuMetadata>(1));
  const gpu::Buffer late_items =
      g.storage(std::vector<PreprocessWorkItem>(late_room, PreprocessWorkItem{UNWRITTEN, 0}));
  const gpu::Buffer late_parameters =
      g.storage(std::vector<LateIndirectParameters>{{9, 1, 1, 33, {}}, {0, 1, 1, 0, {}}});
  const Pyramid hiding = pyramid(g, near_level, depth);
  auto bindings =
      common_bindings(view, g.storage(scene.inputs), g.storage(scene.inputs), g.storage(work_items), output);
  bindings.push_back({2, preprocess_testing::uniform(),
                      whole(g.uniform(previous_view_bytes(scene.view_from_world, scene.clip_from_view)))});
  bindings.push_back(
      {7, read_only(), whole(g.storage(std::vector<preprocess_testing::CpuMetadata>{{BASE, NONE}}))});
  bindings.push_back({8, read_write(), whole(gpu_metadata)});
  bindings.push_back({9, read_only(), whole(g.storage(scene.culling))});
  bindings.push_back(
      {10,
       gpu::BindingType::texture(gpu::TextureSampleType::UnfilterableFloat, gpu::TextureViewDimension::D2),
       hiding.view});
  bindings.push_back({11, read_write(), whole(late_items)});
  bindings.push_back({12, read_write(), whole(late_parameters)});
  g.run({{&module, bindings, 1U, 2}}, "early occlusion culling");
  return {g.read<LateIndirectParameters>(late_parameters), g.read<PreprocessWorkItem>(late_items),
          g.read<GpuMetadata>(gpu_metadata), g.read<Mesh>(output)};
}

TEST(GpuPreprocessMeshGpu, OcclusionReadsTheLevelOfTheBoxSizeAndQueuesTheHiddenForTheLatePass) {
  auto g = preprocess_testing::preprocess_gpu();
  if (!g) GTEST_SKIP() << "no software Vulkan driver";
  ASSERT_TRUE(variants().early.has_value());
  const OcclusionScene scene = occlusion_scene();
  // The CPU's levels: a box under one texel reads level 0, the wide one level 9.
  for (std::uint32_t i = 0; i < scene.inputs.size(); ++i) {
    const auto box =
        reference::screen_box(reference::square(scene.inputs[i].world_from_local), scene.culling[i],
                              scene.view_from_world, scene.clip_from_view, 512);
    EXPECT_EQ(box.level, i < SMALL ? 0 : 9) << i;
    EXPECT_LT(box.near_depth, 1.0);
  }

  for (const std::optional<std::uint32_t> near_level :
       {std::optional<std::uint32_t>{0}, std::optional<std::uint32_t>{1}, std::optional<std::uint32_t>{8},
        std::optional<std::uint32_t>{9}}) {
    SCOPED_TRACE("hiding level " + std::to_string(*near_level));
    const EarlyResult result = run_early(*g, scene, near_level);
    std::set<PreprocessWorkItem> hidden;
    for (std::uint32_t i = 0; i < scene.inputs.size(); ++i) {
      if ((i < SMALL && near_level == 0U) || (i == SMALL && near_level == 9U)) hidden.insert({i, 0});
    }
    ASSERT_EQ(result.late_parameters.size(), 2U);
    // Another view's record is left alone.
    EXPECT_EQ(result.late_parameters[0].dispatch_x, 9U);
    EXPECT_EQ(result.late_parameters[0].work_item_count, 33U);
    const LateIndirectParameters& late = result.late_parameters[1];
    EXPECT_EQ(late.work_item_count, hidden.size());
    // The 65th queued item opens a second workgroup.
    EXPECT_EQ(late.dispatch_x, (hidden.size() + 63) / 64);
    EXPECT_EQ(late.dispatch_y, 1U);
    EXPECT_EQ(late.dispatch_z, 1U);
    const std::set<PreprocessWorkItem> queued(result.late_items.begin(),
                                              result.late_items.begin() + hidden.size());
    EXPECT_EQ(queued, hidden);
    EXPECT_EQ(result.late_items[hidden.size()].input_index, UNWRITTEN);

    const std::uint32_t visible = static_cast<std::uint32_t>(scene.inputs.size() - hidden.size());
    EXPECT_EQ(result.metadata[0].early_instance_count, visible);
    EXPECT_EQ(result.metadata[0].mesh_index, 0U);
    std::set<std::uint32_t> drawn;
    for (std::uint32_t slot = BASE; slot < BASE + visible; ++slot) drawn.insert(result.meshes[slot].tag);
    for (const auto& item : hidden) EXPECT_EQ(drawn.count(item.input_index), 0U);
    EXPECT_EQ(drawn.size(), visible);
    EXPECT_EQ(result.meshes[BASE + visible].tag, UNWRITTEN);
  }
}

// A box wider than the view would read a level past the last one, and a box in the last column
// and row of level 0 would read texels past its edge: they read the last level and the edge
// texels instead, so that a pyramid hiding everything there hides them. (Reads out of bounds give
// an undefined texel or zero; here the translated shader's own bounds handling happens to clamp
// as well, while the wide box of the test above, at a 1 x 1 level, shows the fault.)
TEST(GpuPreprocessMeshGpu, OcclusionReadsOnlyLevelsAndTexelsThatExist) {
  auto g = preprocess_testing::preprocess_gpu();
  if (!g) GTEST_SKIP() << "no software Vulkan driver";
  ASSERT_TRUE(variants().early.has_value());
  OcclusionScene scene;
  scene.inputs = {input_with(translation(0, 0, -10), 0), input_with(translation(9.98, -9.98, -10), 1)};
  scene.culling = {{{0, 0, 0, 0}, {12.0F, 1.0F, 0.001F, 0}}, {{0, 0, 0, 0}, {0.004F, 0.004F, 0.001F, 0}}};
  const auto wide = reference::screen_box(reference::square(scene.inputs[0].world_from_local),
                                          scene.culling[0], scene.view_from_world, scene.clip_from_view, 512);
  EXPECT_EQ(wide.level, 10);
  const auto corner =
      reference::screen_box(reference::square(scene.inputs[1].world_from_local), scene.culling[1],
                            scene.view_from_world, scene.clip_from_view, 512);
  EXPECT_EQ(corner.level, 0);
  EXPECT_GT(corner.uv[0] * 512, 511.0);
  EXPECT_GT(corner.uv[1] * 512, 511.0);

  for (const auto& [near_level, hidden_input] :
       {std::pair<std::uint32_t, std::uint32_t>{9, 0}, std::pair<std::uint32_t, std::uint32_t>{0, 1}}) {
    SCOPED_TRACE("hiding level " + std::to_string(near_level));
    const EarlyResult result = run_early(*g, scene, near_level);
    EXPECT_EQ(result.late_parameters[1].work_item_count, 1U);
    EXPECT_EQ(result.late_items[0], (PreprocessWorkItem{hidden_input, 0}));
    EXPECT_EQ(result.metadata[0].early_instance_count, 1U);
    EXPECT_EQ(result.meshes[BASE].tag, 1 - hidden_input);
  }
}

struct LateResult {
  std::vector<GpuMetadata> metadata;
  std::vector<Mesh> meshes;
};

// The late pass over `late_items`, after `early`, against an open pyramid.
LateResult run_late(const preprocess_testing::PreprocessGpu& g, const OcclusionScene& scene,
                    const EarlyResult& early, const std::vector<PreprocessWorkItem>& late_items) {
  std::vector<Mesh> meshes(128, unwritten());
  meshes[BASE] = early.meshes[BASE];
  const auto& module = *variants().late;
  const gpu::Buffer view =
      g.uniform(view_bytes(module, OPEN_PLANES, scene.view_from_world, scene.clip_from_view));
  const gpu::Buffer output = g.storage(meshes);
  const gpu::Buffer gpu_metadata = g.storage(early.metadata);
  const Pyramid open = pyramid(g, std::nullopt);
  auto bindings =
      common_bindings(view, g.storage(scene.inputs), g.storage(scene.inputs), g.storage(late_items), output);
  bindings.push_back({2, preprocess_testing::uniform(),
                      whole(g.uniform(previous_view_bytes(scene.view_from_world, scene.clip_from_view)))});
  bindings.push_back(
      {7, read_only(), whole(g.storage(std::vector<preprocess_testing::CpuMetadata>{{BASE, NONE}}))});
  bindings.push_back({8, read_write(), whole(gpu_metadata)});
  bindings.push_back({9, read_only(), whole(g.storage(scene.culling))});
  bindings.push_back(
      {10,
       gpu::BindingType::texture(gpu::TextureSampleType::UnfilterableFloat, gpu::TextureViewDimension::D2),
       open.view});
  bindings.push_back({12, read_write(), whole(g.storage(early.late_parameters))});
  g.run({{&module, bindings, 1U, early.late_parameters[1].dispatch_x}}, "late occlusion culling");
  return {g.read<GpuMetadata>(gpu_metadata), g.read<Mesh>(output)};
}

TEST(GpuPreprocessMeshGpu, TheLatePassDrawsTheQueuedItemsAfterTheEarlyOnes) {
  auto g = preprocess_testing::preprocess_gpu();
  if (!g) GTEST_SKIP() << "no software Vulkan driver";
  ASSERT_TRUE(variants().early.has_value() && variants().late.has_value());
  const OcclusionScene scene = occlusion_scene();
  const EarlyResult early = run_early(*g, scene, 0U);
  ASSERT_EQ(early.late_parameters[1].work_item_count, SMALL);
  ASSERT_EQ(early.metadata[0].early_instance_count, 1U);

  // The late list past the queued count names the wide box, which nothing is to draw again.
  std::vector<PreprocessWorkItem> late_items(early.late_items.begin(), early.late_items.begin() + SMALL);
  late_items.resize(128, PreprocessWorkItem{SMALL, 0});
  const LateResult late = run_late(*g, scene, early, late_items);
  const auto& metadata = late.metadata;
  EXPECT_EQ(metadata[0].early_instance_count, 1U);
  EXPECT_EQ(metadata[0].late_instance_count, SMALL);
  const auto& written = late.meshes;
  EXPECT_EQ(written[BASE].tag, SMALL);
  std::set<std::uint32_t> late_tags;
  for (std::uint32_t slot = BASE + 1; slot < BASE + 1 + SMALL; ++slot) {
    late_tags.insert(written[slot].tag);
    if (written[slot].tag < SMALL)
      expect_record(written[slot], scene.inputs[written[slot].tag], scene.inputs);
  }
  std::set<std::uint32_t> expected;
  for (std::uint32_t i = 0; i < SMALL; ++i) expected.insert(i);
  EXPECT_EQ(late_tags, expected);
  for (std::uint32_t slot = BASE + 1 + SMALL; slot < 128; ++slot)
    EXPECT_EQ(written[slot].tag, UNWRITTEN) << slot;
}

// A late list with room for fewer items than are hidden: the early pass queues what fits, draws
// the rest itself rather than losing them, and the late pass reads no item past the list, whatever
// the count says.
TEST(GpuPreprocessMeshGpu, HiddenItemsBeyondTheLateListAreDrawnEarlyAndReadByNoLatePass) {
  auto g = preprocess_testing::preprocess_gpu();
  if (!g) GTEST_SKIP() << "no software Vulkan driver";
  ASSERT_TRUE(variants().early.has_value() && variants().late.has_value());
  constexpr std::uint32_t ROOM = 10;
  const OcclusionScene scene = occlusion_scene();
  const EarlyResult early = run_early(*g, scene, 0U, 1.0F, ROOM);
  ASSERT_EQ(early.late_items.size(), ROOM);
  const std::set<PreprocessWorkItem> queued(early.late_items.begin(), early.late_items.end());
  EXPECT_EQ(queued.size(), ROOM) << "an item was written over another";
  const std::uint32_t early_count = early.metadata[0].early_instance_count;
  EXPECT_EQ(early_count, 1 + SMALL - ROOM);
  std::multiset<std::uint32_t> seen;
  for (const PreprocessWorkItem& item : queued) {
    EXPECT_LT(item.input_index, SMALL);
    seen.insert(item.input_index);
  }
  for (std::uint32_t slot = BASE; slot < BASE + early_count && slot < early.meshes.size(); ++slot)
    seen.insert(early.meshes[slot].tag);
  for (std::uint32_t i = 0; i <= SMALL; ++i) EXPECT_EQ(seen.count(i), 1U) << "input " << i;

  const LateResult late = run_late(*g, scene, early, early.late_items);
  EXPECT_EQ(late.metadata[0].late_instance_count, ROOM);
  for (std::uint32_t slot = BASE + early_count + ROOM; slot < late.meshes.size(); ++slot)
    EXPECT_EQ(late.meshes[slot].tag, UNWRITTEN) << slot;
}

// Reverse-z orthographic projection over x and y in [-half, half], depth 1 at `near`, 0 at `far`.
M4 orthographic(double half, double near, double far) {
  M4 m{};
  m[0][0] = 1.0 / half;
  m[1][1] = 1.0 / half;
  m[2][2] = 1.0 / (far - near);
  m[3][2] = far / (far - near);
  m[3][3] = 1.0;
  return m;
}

// Under an orthographic view, a box reaching past the near plane is taken from the near plane on,
// where nothing can hide it; a box far behind an occluder is hidden as ever.
TEST(GpuPreprocessMeshGpu, AnOrthographicBoxAcrossTheNearPlaneIsNeverHidden) {
  auto g = preprocess_testing::preprocess_gpu();
  if (!g) GTEST_SKIP() << "no software Vulkan driver";
  ASSERT_TRUE(variants().early.has_value());
  OcclusionScene scene;
  scene.clip_from_view = orthographic(10.0, 0.1, 1000.0);
  scene.inputs = {input_with(translation(-5, 0, 0), 0), input_with(translation(5, 0, -500), 1)};
  for (MeshInput& input : scene.inputs) input.flags = 0;
  scene.culling = {{{0, 0, 0, 0}, {1.0F, 1.0F, 3.0F, 0}}, {{0, 0, 0, 0}, {1.0F, 1.0F, 1.0F, 0}}};
  constexpr float OCCLUDER = 0.9995F;
  const auto near_depth = [&](std::size_t i) {
    return reference::screen_box(reference::square(scene.inputs[i].world_from_local), scene.culling[i],
                                 scene.view_from_world, scene.clip_from_view, 512)
        .near_depth;
  };
  EXPECT_NEAR(near_depth(0), 1.0, 1e-9);
  EXPECT_LT(near_depth(1), OCCLUDER);

  const EarlyResult result = run_early(*g, scene, EVERY_LEVEL, OCCLUDER);
  EXPECT_EQ(result.late_parameters[1].work_item_count, 1U);
  EXPECT_EQ(result.late_items[0], (PreprocessWorkItem{1, 0}));
  EXPECT_EQ(result.metadata[0].early_instance_count, 1U);
  EXPECT_EQ(result.meshes[BASE].tag, 0U);
}

}  // namespace
}  // namespace kelvra_pbr::render::gpu_preprocess::mesh_preprocess_gpu_test
