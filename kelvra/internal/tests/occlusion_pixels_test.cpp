// Occlusion culling on the software Vulkan driver: a white cube hidden behind a grey wall and a
// small red cube in front of it, under the sun, seen by a camera with a depth prepass and
// occlusion culling. A render-world probe reads the main opaque phase's indirect draws back after
// every frame and finds each mesh's draw by where its indices and vertices live.
//
// Once a frame that draws the wall has built the depth pyramid, the hidden cube is culled in both
// passes: its draw's instance count is 0 in every later frame, while the wall and the front cube
// keep theirs. The
// picture is the one the same scene draws without occlusion culling.

#include <gtest/gtest.h>

#include <kelvra_asset/assets.hpp>
#include <kelvra_color/linear_rgba.hpp>
#include <kelvra_core_pipeline/core_3d/phase_items.hpp>
#include <kelvra_core_pipeline/prepass/markers.hpp>
#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_image/image.hpp>
#include <kelvra_mesh/components.hpp>
#include <kelvra_mesh/mesh.hpp>
#include <kelvra_mesh/primitives/dim3/cuboid.hpp>
#include <kelvra_pbr/mesh_material.hpp>
#include <kelvra_pbr/pbr_material/standard_material.hpp>
#include <kelvra_render/batching/gpu_preprocessing_buffers.hpp>
#include <kelvra_render/experimental/occlusion_culling.hpp>
#include <kelvra_render/mesh/allocator.hpp>
#include <kelvra_render/render_app.hpp>
#include <kelvra_render/renderer/render_device.hpp>
#include <kelvra_render/renderer/render_queue.hpp>
#include <kelvra_transform/transform.hpp>
#include <platform/gpu/format.hpp>
#include <platform/testing/gpu.hpp>
#include <platform/vecmath/vec.hpp>

#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "lit_scene.hpp"
#include "milestone_support.hpp"

namespace kelvra_internal::occlusion_pixels_test {
namespace {

namespace ms = milestone_support;
namespace batching = kelvra_render::batching::gpu_preprocessing;
using kelvra_asset::AssetId;
using kelvra_asset::Handle;
using kelvra_image::Image;
using kelvra_mesh::Mesh;
using kelvra_transform::Transform;
using lit_scene::SIZE;
using vecmath::Vec3;

const Vec3 EYE{0.0F, 1.0F, 6.0F};

// The instance counts of one frame's main opaque draws, by mesh; none for a mesh without a draw.
struct FrameCounts {
  std::optional<std::uint32_t> hidden, front, wall;
};

struct Probe {
  std::mutex mutex;
  std::optional<AssetId<Mesh>> hidden, front, wall;
  std::vector<FrameCounts> frames;

  [[nodiscard]] std::vector<FrameCounts> read() {
    const std::lock_guard lock(mutex);
    return frames;
  }
};

// The instances of `mesh` that `draws` draw. Where the draws come in batch sets (the device counts
// them on the GPU), only the first `indirect_parameters_count` records of each set are drawn: an
// empty batch takes no record, so a culled mesh has none.
std::optional<std::uint32_t> count_of(const std::vector<batching::IndirectParametersIndexed>& draws,
                                      const std::vector<bool>& live,
                                      const kelvra_render::mesh::allocator::MeshAllocator& allocator,
                                      const std::optional<AssetId<Mesh>>& mesh) {
  if (!mesh) return std::nullopt;
  const auto indices = allocator.mesh_index_slice(*mesh);
  const auto vertices = allocator.mesh_vertex_slice(*mesh);
  if (!indices || !vertices) return std::nullopt;
  std::uint32_t count = 0;
  for (std::size_t i = 0; i < draws.size(); ++i) {
    if (live[i] && draws[i].first_index == indices->start && draws[i].base_vertex == vertices->start)
      count += draws[i].instance_count;
  }
  return count;
}

// The elements of a copyable GPU buffer of `T`; none when it cannot be read.
template <class T, class V>
std::optional<std::vector<T>> read_gpu(const kelvra_render::renderer::RenderDevice& device,
                                       const kelvra_render::renderer::RenderQueue& queue, const V& vec) {
  if (vec.len() == 0 || !vec.buffer() ||
      !platform::gpu::contains(vec.buffer_usage(), platform::gpu::BufferUsages::COPY_SRC)) {
    return std::nullopt;
  }
  const std::vector<std::uint8_t> bytes =
      platform::testing::read_buffer(device.gpu_device(), queue.value(), vec.buffer()->value());
  std::vector<T> out(vec.len());
  if (bytes.size() < out.size() * sizeof(T)) return std::nullopt;
  std::memcpy(out.data(), bytes.data(), out.size() * sizeof(T));
  return out;
}

void probe_frame(Probe& probe, const kelvra_render::renderer::RenderDevice& device,
                 const kelvra_render::renderer::RenderQueue& queue,
                 const batching::IndirectParametersBuffers& buffers,
                 const kelvra_render::mesh::allocator::MeshAllocator& allocator) {
  const std::lock_guard lock(probe.mutex);
  if (!probe.hidden) return;
  const auto* phase = buffers.get(kelvra_ecs::type_id<kelvra_core_pipeline::core_3d::Opaque3d>());
  // The first frames' draws may be laid out before the copies were allowed.
  if (phase == nullptr) return;
  const auto draws = read_gpu<batching::IndirectParametersIndexed>(device, queue, phase->indexed.parameters);
  if (!draws) return;
  std::vector<bool> live(draws->size(), phase->indexed.batch_sets.len() == 0);
  if (!live.empty() && !live.front()) {
    const auto sets = read_gpu<batching::IndirectBatchSet>(device, queue, phase->indexed.batch_sets);
    if (!sets) return;
    for (const batching::IndirectBatchSet& set : *sets) {
      for (std::uint32_t i = 0; i < set.indirect_parameters_count; ++i) {
        if (set.indirect_parameters_base + i < live.size()) live[set.indirect_parameters_base + i] = true;
      }
    }
  }
  probe.frames.push_back(FrameCounts{count_of(*draws, live, allocator, probe.hidden),
                                     count_of(*draws, live, allocator, probe.front),
                                     count_of(*draws, live, allocator, probe.wall)});
}

// An app with the probe after each frame's passes; its indirect draws can be copied out.
kelvra_app::App occlusion_app(const std::shared_ptr<Probe>& probe) {
  return ms::vulkan_app([probe](kelvra_app::App& app) {
    auto* render_app = app.get_sub_app_mut(kelvra_render::RenderApp{});
    render_app->world().resource_mut<batching::IndirectParametersBuffers>().allow_copies = true;
    render_app->add_systems(
        kelvra_render::Render{},
        kelvra_ecs::into_configs(
            kelvra_ecs::into_system(
                [probe](kelvra_ecs::Res<kelvra_render::renderer::RenderDevice> device,
                        kelvra_ecs::Res<kelvra_render::renderer::RenderQueue> queue,
                        kelvra_ecs::Res<batching::IndirectParametersBuffers> buffers,
                        kelvra_ecs::Res<kelvra_render::mesh::allocator::MeshAllocator> allocator) {
                  probe_frame(*probe, *device, *queue, *buffers, *allocator);
                }))
            .in_set(kelvra_render::RenderSystems(kelvra_render::RenderSystems::Cleanup)));
  });
}

// The camera (with occlusion culling when `occlusion_culling`), the sun, the wall and the two
// cubes, each with a mesh of its own; answers the camera's image.
Handle<Image> spawn_scene(kelvra_app::App& app, Probe& probe, bool occlusion_culling) {
  Handle<Image> image = ms::target_image(app, SIZE, SIZE, platform::gpu::TextureFormat::Rgba8UnormSrgb);
  auto camera = app.world().entity_mut(lit_scene::spawn_camera(app, image, EYE, Vec3{0.0F, 0.75F, 0.0F}));
  camera.insert(kelvra_core_pipeline::prepass::DepthPrepass{});
  if (occlusion_culling) camera.insert(kelvra_render::experimental::occlusion_culling::OcclusionCulling{});
  (void)lit_scene::spawn_sun(app);

  const auto spawn = [&](kelvra_color::LinearRgba colour, Transform at) {
    Handle<Mesh> mesh = lit_scene::add(app, kelvra_mesh::CuboidMeshBuilder{}.build());
    const AssetId<Mesh> id = mesh.id();
    (void)app.world().spawn(
        std::tuple{kelvra_mesh::Mesh3d{std::move(mesh)},
                   kelvra_pbr::mesh_material::MeshMaterial3d<kelvra_pbr::pbr_material::StandardMaterial>{
                       lit_scene::add(app, lit_scene::coloured(colour))},
                   at});
    return id;
  };
  Transform wall = Transform::from_xyz(0.0F, 1.0F, 2.5F);
  wall.scale = Vec3{2.4F, 2.2F, 0.2F};
  Transform front = Transform::from_xyz(0.4F, 0.6F, 4.0F);
  front.scale = Vec3{0.4F, 0.4F, 0.4F};
  const std::lock_guard lock(probe.mutex);
  probe.wall = spawn({0.5F, 0.5F, 0.5F, 1.0F}, wall);
  probe.hidden = spawn({1.0F, 1.0F, 1.0F, 1.0F}, Transform::from_xyz(0.0F, 0.5F, 0.0F));
  probe.front = spawn({0.8F, 0.1F, 0.1F, 1.0F}, front);
  return image;
}

std::string text(const std::optional<std::uint32_t>& count) {
  return count ? std::to_string(*count) : std::string("none");
}

TEST(OcclusionPixels, CubeBehindAWallIsCulledOnceTheWallIsDrawnAndThePictureStays) {
  if (!ms::vulkan_available()) GTEST_SKIP() << ms::NO_VULKAN;
  auto probe = std::make_shared<Probe>();
  kelvra_app::App app = occlusion_app(probe);
  const Handle<Image> image = spawn_scene(app, *probe, true);
  const ms::Picture culled = lit_scene::rendered(app, image);
  ms::expect_golden(culled, "occluded_cube", 2, 0.005);

  // The renderer may take a few frames before every draw is ready (pipelines compile in the
  // background): a frame whose wall is not yet drawn leaves no wall in the depth pyramid. The first
  // frame that draws the wall and the front cube is the first whose pyramid hides the cube; from the
  // next one on the hidden cube has no instance, and the other two keep theirs.
  const auto first_complete = [](const std::vector<FrameCounts>& frames) {
    std::size_t first = 0;
    while (first < frames.size() && !(frames[first].hidden && text(frames[first].front) == "1" &&
                                      text(frames[first].wall) == "1")) {
      ++first;
    }
    return first;
  };
  (void)platform::testing::step_until(
      [&] { app.update(); }, [&] { return first_complete(probe->read()) + 6 <= probe->read().size(); });
  const std::vector<FrameCounts> frames = probe->read();
  const std::size_t first = first_complete(frames);
  ASSERT_LT(first + 3, frames.size()) << "no frame drew the wall and the front cube, or too few followed";
  for (std::size_t f = first; f < frames.size(); ++f) {
    SCOPED_TRACE("frame " + std::to_string(f - first + 1) + " with every draw ready");
    EXPECT_EQ(text(frames[f].front), "1");
    EXPECT_EQ(text(frames[f].wall), "1");
    if (f > first) {
      EXPECT_EQ(text(frames[f].hidden), "0");
    }
  }

  // Without occlusion culling the hidden cube is drawn, behind the wall.
  auto plain_probe = std::make_shared<Probe>();
  kelvra_app::App plain = occlusion_app(plain_probe);
  const Handle<Image> plain_image = spawn_scene(plain, *plain_probe, false);
  ms::expect_golden(lit_scene::rendered(plain, plain_image), "occluded_cube", 2,
                    0.005);
  const std::vector<FrameCounts> plain_frames = plain_probe->read();
  ASSERT_FALSE(plain_frames.empty());
  EXPECT_EQ(text(plain_frames.back().hidden), "1");
}

}  // namespace
}  // namespace kelvra_internal::occlusion_pixels_test
