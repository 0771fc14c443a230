/*
 * Compares a scheduled ECS system with the bare device calls at its core. Each benchmark
 * constructs an Env, whose constructor fills the world in dependency order: device and queue, the
 * cube image, the uniform resources and pipeline, the view entities, and lastly the uniform data.
 * One benchmark then runs the bind schedule over that world repeatedly, while the other takes the
 * same resources out of it, fills a single descriptor and creates all its groups from that.
 */
#include <benchmark/benchmark.h>

#include <cstdint>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

#include <kelvra_ecs/schedule/schedule.hpp>
#include <kelvra_ecs/system/into_system.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_render/extract_component.hpp>
#include <kelvra_render/render_app.hpp>
#include <kelvra_render/render_asset.hpp>
#include <kelvra_render/texture/gpu_image.hpp>
#include <kelvra_render/view/view_uniforms.hpp>
#include <platform/base/uuid.hpp>
#include <platform/gpu/descriptors.hpp>

#include "kelvra_core_pipeline/skybox/pipeline.hpp"
#include "kelvra_core_pipeline/skybox/skybox.hpp"
#include "render_test_support.hpp"

// On the null back end: `prepare_skybox_bind_groups` for 8 sky views (the lookups, the 8 bind groups
// and the queued insertions, applied), against making the same 8 bind groups on the device alone.
namespace skybox_bench {

namespace gpu = platform::gpu;
namespace rr = kelvra_render::render_resource;
namespace sky = kelvra_core_pipeline::skybox;
using kelvra_render::texture::gpu_image::GpuImage;

constexpr std::uint32_t VIEWS = 8;

// The id is constant, so each call names the same image: Env stores the GPU image under it, and
// the second benchmark looks the image up by it.
kelvra_asset::Handle<kelvra_image::Image> image() {
  return kelvra_asset::Handle<kelvra_image::Image>(platform::base::Uuid::from_u128(0x5C7B2001));
}

// A render world of 8 sky views whose image and both uniform buffers are ready.
struct Env {
  Env() {
    auto made = kelvra_core_pipeline::render_test_support::null_render_device();
    world.insert_resource(made.device);
    world.insert_resource(made.queue);
    const auto& device = world.resource<kelvra_render::renderer::RenderDevice>();
    gpu::TextureDescriptor texture;
    // A cube view needs six layers, one per face, so this is the smallest texture it can cover.
    texture.size = {1, 1, 6};
    texture.format = gpu::TextureFormat::Rgba8Unorm;
    texture.usage = gpu::TextureUsages::TEXTURE_BINDING;
    rr::Texture made_texture = or_panic(device.create_texture(texture));
    gpu::TextureViewDescriptor view;
    view.dimension = gpu::TextureViewDimension::Cube;
    view.array_layer_count = 6;
    rr::TextureView made_view(made_texture.value().create_view(view));
    kelvra_render::render_asset::RenderAssets<GpuImage> images;
    images.insert(image().id(), GpuImage{std::move(made_texture), std::move(made_view), texture.format,
                                         or_panic(device.create_sampler({})), texture.size, 1});
    world.insert_resource(std::move(images));
    world.insert_resource(kelvra_render::view::ViewUniforms::from_world(world));
    world.insert_resource(kelvra_render::extract_component::ComponentUniforms<sky::SkyboxUniforms>{});
    world.insert_resource(sky::SkyboxPipeline::create(device, {}));
    for (std::uint32_t i = 0; i < VIEWS; ++i) {
      const sky::Skybox skybox{image(), 1000.0F, {}};
      world.spawn(std::tuple{skybox, sky::skybox_uniforms(skybox, nullptr)});
    }
    {
      // The block ends the writer's lifetime before the world is handed to a schedule.
      auto writer = world.resource_mut<kelvra_render::view::ViewUniforms>().uniforms.get_writer(
          VIEWS, device, world.resource<kelvra_render::renderer::RenderQueue>());
      for (std::uint32_t i = 0; i < VIEWS; ++i) (void)writer->write(kelvra_render::view::view_uniform({}, {}));
    }
    // Runs once, so that the skybox uniforms have a buffer to bind before any bind group is made;
    // the view uniforms were written just above.
    kelvra_ecs::Schedule upload{kelvra_render::Render{}};
    upload.add_systems(
        kelvra_ecs::into_system<&kelvra_render::extract_component::prepare_uniform_components<sky::SkyboxUniforms>>());
    upload.run(world);
    // Only registered here; the first run takes place in the timed loop.
    bind.add_systems(kelvra_ecs::into_system<&sky::prepare_skybox_bind_groups>());
  }

  kelvra_ecs::World world;
  kelvra_ecs::Schedule bind{kelvra_render::Render{}};
};

void BM_PrepareSkyboxBindGroups8Views(benchmark::State& state) {
  Env env;
  for (auto _ : state) env.bind.run(env.world);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * VIEWS);
}
BENCHMARK(BM_PrepareSkyboxBindGroups8Views);

void BM_Make8SkyboxBindGroupsOnTheDevice(benchmark::State& state) {
  Env env;
  const auto& device = env.world.resource<kelvra_render::renderer::RenderDevice>();
  // The trailing underscore keeps the variable from hiding the image() function, which its own
  // initialiser calls.
  const GpuImage& image_ =
      *env.world.resource<kelvra_render::render_asset::RenderAssets<GpuImage>>().get(image().id());
  gpu::BindGroupDescriptor descriptor;
  descriptor.label = "skybox_bind_group";
  descriptor.layout = env.world.resource<sky::SkyboxPipeline>().bind_group_layout.value;
  // Bindings 2 and 3 dereference optionals, which relies on Env having filled both uniform
  // buffers.
  descriptor.entries = {{0, image_.texture_view.value()},
                        {1, image_.sampler.value()},
                        {2, *env.world.resource<kelvra_render::view::ViewUniforms>().uniforms.binding()},
                        {3, *env.world.resource<kelvra_render::extract_component::ComponentUniforms<sky::SkyboxUniforms>>().binding()}};
  std::vector<rr::BindGroup> groups;
  groups.reserve(VIEWS);
  for (auto _ : state) {
    // Clearing keeps the reserved capacity, so the loop does not reallocate; the release of the
    // previous 8 groups is timed along with the creation of the new ones.
    groups.clear();
    for (std::uint32_t i = 0; i < VIEWS; ++i) groups.emplace_back(device.gpu_device().create_bind_group(descriptor));
    benchmark::DoNotOptimize(groups.data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * VIEWS);
}
BENCHMARK(BM_Make8SkyboxBindGroupsOnTheDevice);

}  // namespace skybox_bench
