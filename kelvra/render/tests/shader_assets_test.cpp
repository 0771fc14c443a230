#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include <kelvra_app/app.hpp>
#include <kelvra_app/main_schedule.hpp>
#include <kelvra_asset/assets.hpp>
#include <kelvra_asset/event.hpp>
#include <kelvra_asset/server.hpp>
#include <kelvra_ecs/message/message.hpp>
#include <kelvra_ecs/reflect/app_type_registry.hpp>
#include <kelvra_shader/shader.hpp>

#include "render_app_support.hpp"

#include "kelvra_render/render_app.hpp"
#include "kelvra_render/render_resource/pipeline_cache.hpp"
#include "kelvra_render/shader_assets.hpp"

namespace kelvra_render::shader_assets_test {

using kelvra_asset::Assets;
using kelvra_shader::Shader;

using testing::update_until;

TEST(ShaderAssets, RegistrationMakesShadersAnAssetTypeWithTheirLoader) {
  kelvra_app::App app = testing::render_test_app();
  kelvra_ecs::World& world = app.world();
  EXPECT_TRUE(world.contains_resource<Assets<Shader>>());
  EXPECT_TRUE(world.contains_resource<kelvra_ecs::Messages<kelvra_asset::AssetEvent<Shader>>>());
  EXPECT_TRUE(world.contains_resource<kelvra_ecs::Messages<kelvra_asset::AssetLoadFailedEvent<Shader>>>());
  const auto registry = world.resource<kelvra_ecs::reflect::AppTypeRegistry>().read();
  EXPECT_NE(registry->get_with_type_path("kelvra_asset::handle::Handle<kelvra_shader::shader::Shader>"), nullptr);
}

TEST(ShaderAssets, TheCoreLibrariesLoadFromTheEmbeddedSourceAndServeImports) {
  kelvra_app::App app = testing::render_test_app();
  load_core_shader_libraries(app);
  const auto& kept = app.world().resource<CoreShaderLibraryHandles>().handles;
  ASSERT_EQ(kept.size(), 3U);
  const auto& shaders = app.world().resource<Assets<Shader>>();
  ASSERT_TRUE(update_until(app, [&] {
    for (const auto& handle : kept)
      if (shaders.get(handle.id()) == nullptr) return false;
    return true;
  }));
  EXPECT_EQ(shaders.get(kept[0].id())->import_path, kelvra_shader::ShaderImport::Custom("kelvra_render::maths"));
  EXPECT_EQ(shaders.get(kept[2].id())->path, "embedded://kelvra_render/bindless.wgsl");
  const auto again = app.world().resource<kelvra_asset::AssetServer>().load<Shader>(
      kelvra_asset::AssetPath::parse_static("embedded://kelvra_render/maths.wgsl"));
  EXPECT_EQ(again.id(), kept[0].id());

  // A pipeline whose shader imports from the maths library is made once the library is in the
  // render world.
  const auto user = app.world().resource_mut<Assets<Shader>>().add(Shader::from_wgsl(R"(
#import kelvra_render::maths::PI
@group(0) @binding(0) var<storage, read_write> out: f32;
@compute @workgroup_size(1) fn main() { out = PI; }
)", "user.wgsl"));
  kelvra_ecs::World& render = app.get_sub_app_mut(RenderApp{})->world();
  render_resource::ComputePipelineDescriptor descriptor;
  descriptor.shader = user;
  const auto id = render.resource<PipelineCache>().queue_compute_pipeline(descriptor);
  EXPECT_TRUE(update_until(app, [&] { return render.resource<PipelineCache>().get_compute_pipeline(id) != nullptr; }));
}

}  // namespace kelvra_render::shader_assets_test
