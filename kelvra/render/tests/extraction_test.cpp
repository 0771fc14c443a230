/*
 * Drives small apps frame by frame and checks what crosses from the main world to the render
 * world. A component travels from a main entity to the twin named by its RenderEntity, a resource
 * is copied under its own type, and a uniform component gets an offset into one shared buffer. The
 * helpers look the render world and the twin up afresh on each call, because a twin can be
 * replaced between two frames. Tests change the main world, call update and then compare both
 * sides, so a check placed before the update sees the state of the previous frame.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <kelvra_app/app.hpp>
#include <kelvra_app/task_pool_plugin.hpp>
#include <kelvra_asset/asset_plugin.hpp>
#include <kelvra_camera/visibility/visibility.hpp>
#include <kelvra_ecs/system/into_system.hpp>
#include <platform/log/log.hpp>

#include "render_app_support.hpp"

#include "kelvra_render/extract_component.hpp"
#include "kelvra_render/extract_resource.hpp"
#include "kelvra_render/render_app.hpp"
#include "kelvra_render/renderer/render_device.hpp"
#include "kelvra_render/renderer/render_queue.hpp"
#include "kelvra_render/sync_world.hpp"
#include "platform/base/panic.hpp"
#include "platform/buffer_layout/vecmath_types.hpp"
#include "platform/gpu/gpu.hpp"
#include "platform/gpu/null.hpp"

namespace kelvra_render::extraction_test {

struct Samples {
  int count = 4;
  friend bool operator==(const Samples&, const Samples&) = default;
};
struct Tint {
  float red = 0;
  friend bool operator==(const Tint&, const Tint&) = default;
};
struct Exposure {
  float stops = 0;
  friend bool operator==(const Exposure&, const Exposure&) = default;
};
struct Background {
  int value = 0;
};
// Used by a single test that counts an error logged once per type, so another test adding its
// plugin without a render app would disturb the count.
struct Unrendered {
  int value = 0;
};
// A per-entity uniform of 80 bytes.
struct Fog {
  // The matrix takes bytes 0 to 63 and the color 64 to 75; density fits into the four bytes left
  // behind the color, at 76, which ends the struct at 80.
  vecmath::Mat4 clip_from_view;
  vecmath::Vec3 color;
  float density = 0;
};

}  // namespace kelvra_render::extraction_test

namespace et = kelvra_render::extraction_test;

// These specialisations need a namespace that encloses the templates, so the test namespace is
// closed around them. They also have to come before the first use of the plugins that instantiate
// them.
template <>
struct kelvra_render::extract_component::ExtractComponent<et::Samples> : CopyExtractComponent<et::Samples> {};
template <>
struct kelvra_render::extract_component::ExtractComponent<et::Tint> : CopyExtractComponent<et::Tint> {};
template <>
struct kelvra_render::extract_component::ExtractComponent<et::Exposure> : CopyExtractComponent<et::Exposure> {
};
template <>
struct kelvra_render::extract_resource::ExtractResource<et::Background>
    : CopyExtractResource<et::Background> {};
template <>
struct kelvra_render::extract_resource::ExtractResource<et::Unrendered>
    : CopyExtractResource<et::Unrendered> {};
// The order of the member pointers gives the order of the fields in the shader layout.
template <>
struct platform::buffer_layout::ShaderType<et::Fog>
    : Struct<&et::Fog::clip_from_view, &et::Fog::color, &et::Fog::density> {};

namespace kelvra_render::extraction_test {

namespace gpu = platform::gpu;
using kelvra_camera::visibility::ViewVisibility;
using kelvra_ecs::Entity;
using kelvra_ecs::World;
using sync_world::MainEntity;
using sync_world::RenderEntity;

template <class... P>
kelvra_app::App app_with(P&&... plugins) {
  kelvra_app::App app = testing::render_test_app();
  app.add_plugins(std::forward<P>(plugins)...);
  return app;
}

// Dereferences the sub-app without a check, so the app must have a render app.
World& render_world(kelvra_app::App& app) { return app.get_sub_app_mut(RenderApp{})->world(); }

// Follows the link kept on the main entity. It throws when there is no link, so a missing twin
// fails the test at once and is not mistaken for a twin without the component.
Entity twin_of(kelvra_app::App& app, Entity main_entity) {
  const RenderEntity* render_entity = app.world().get<RenderEntity>(main_entity);
  if (render_entity == nullptr) throw std::runtime_error("the main entity has no render twin");
  return render_entity->id();
}

// Null means that the twin exists but lacks the component; an entity without a twin throws in
// twin_of.
template <class C>
const C* on_twin(kelvra_app::App& app, Entity main_entity) {
  return render_world(app).get<C>(twin_of(app, main_entity));
}

// Gives the message of the panic, or an empty string when the call returned normally, so that a
// search for expected text then fails.
std::string panic_of(const std::function<void()>& f) {
  try {
    f();
  } catch (const platform::base::Panic& panic) {
    return panic.message();
  }
  return "";
}

TEST(ExtractComponent, PairedEntitiesGetTheirComponentEveryFrame) {
  kelvra_app::App app = app_with(ExtractComponentPlugin<Samples>(), ExtractComponentPlugin<Tint>());
  const Entity camera = app.world().spawn(std::tuple{Samples{8}, Tint{0.5F}}).id();
  // The marker that asks for a twin is already there after the spawn, before a frame has run.
  EXPECT_TRUE(app.world().get<sync_world::SyncToRenderWorld>(camera) != nullptr);
  app.update();
  ASSERT_NE((on_twin<Samples>(app, camera)), nullptr);
  EXPECT_EQ(*on_twin<Samples>(app, camera), Samples{8});
  // The pairing can be followed both ways: twin_of goes from main to render, MainEntity goes back.
  EXPECT_EQ(render_world(app).get<MainEntity>(twin_of(app, camera))->id(), camera);

  app.world().get_mut<Samples>(camera)->count = 2;
  app.update();
  EXPECT_EQ(*on_twin<Samples>(app, camera), Samples{2});

  // Removing a mirrored component gives the entity a fresh twin holding what it still has.
  const Entity old_twin = twin_of(app, camera);
  // The old twin's id was read before this point because after the update twin_of already answers
  // with the new twin.
  app.world().entity_mut(camera).remove<Samples>();
  app.update();
  EXPECT_FALSE(render_world(app).get_entity(old_twin).has_value());
  EXPECT_EQ(on_twin<Samples>(app, camera), nullptr);
  ASSERT_NE(on_twin<Tint>(app, camera), nullptr);
  EXPECT_EQ(*on_twin<Tint>(app, camera), Tint{0.5F});

  // Adding the plugin a second time for the same component panics, and the message names the
  // plugin.
  EXPECT_NE(
      panic_of([&] { app.add_plugins(ExtractComponentPlugin<Samples>()); }).find("ExtractComponentPlugin"),
      std::string::npos);
}

TEST(ExtractComponent, VisibleOnlyExtractionLeavesHiddenTwinsAsTheyAre) {
  // The argument restricts extraction to entities whose ViewVisibility is true.
  kelvra_app::App app = app_with(ExtractComponentPlugin<Exposure>(true));
  const Entity shown = app.world().spawn(std::tuple{Exposure{1}, ViewVisibility{true}}).id();
  const Entity hidden = app.world().spawn(std::tuple{Exposure{2}, ViewVisibility{false}}).id();
  // This entity has no ViewVisibility at all and is treated like a hidden one.
  const Entity unknown = app.world().spawn(Exposure{3}).id();
  app.update();
  ASSERT_NE(on_twin<Exposure>(app, shown), nullptr);
  EXPECT_EQ(on_twin<Exposure>(app, hidden), nullptr);
  EXPECT_EQ(on_twin<Exposure>(app, unknown), nullptr);

  // The new value and the hiding fall into the same frame, so the 5 is not extracted and the twin
  // still holds 1.
  app.world().get_mut<Exposure>(shown)->stops = 5;
  app.world().get_mut<ViewVisibility>(shown)->value = false;
  app.update();
  EXPECT_EQ(*on_twin<Exposure>(app, shown), Exposure{1}) << "a hidden entity's twin keeps its copy";
}

TEST(ExtractComponent, WithoutARenderAppOnlyThePairingIsSetUp) {
  kelvra_app::App app;
  app.add_plugins(ExtractComponentPlugin<Samples>());
  const Entity entity = app.world().spawn(Samples{}).id();
  EXPECT_NE(app.world().get<sync_world::SyncToRenderWorld>(entity), nullptr);
  app.update();
}

TEST(ExtractComponent, ABatchForAVanishedTwinWarnsAndInsertsTheRest) {
  kelvra_app::App app = app_with(ExtractComponentPlugin<Samples>());
  const Entity a = app.world().spawn(Samples{1}).id();
  const Entity b = app.world().spawn(Samples{2}).id();
  app.update();
  app.world().get_mut<Samples>(b)->count = 3;
  kelvra_app::SubApp& render = *app.get_sub_app_mut(RenderApp{});
  // The frame is run in two halves so that a twin can vanish between them: extraction has already
  // gathered the batch for both twins, and the render update then inserts it.
  render.extract(app.world());
  ASSERT_TRUE(render.world().despawn(twin_of(app, a)));
  const platform::log::CaptureLogs logs;
  render.update();
  // The value 3 was set after the first frame, so finding it proves that this batch reached the
  // twin that is left.
  EXPECT_EQ(*on_twin<Samples>(app, b), Samples{3});
  std::size_t warnings = 0;
  for (const auto& record : logs.records())
    if (record.level == platform::log::Level::Warn &&
        record.message.find("Could not insert bundles") != std::string::npos)
      ++warnings;
  EXPECT_EQ(warnings, 1U);
}

TEST(ExtractResource, TheRenderCopyFollowsTheSourceWhenItChanges) {
  kelvra_app::App app = app_with(ExtractResourcePlugin<Background>());
  app.update();
  // A missing source is no error; the render world simply has no copy yet.
  EXPECT_FALSE(render_world(app).contains_resource<Background>());

  app.world().insert_resource(Background{1});
  app.update();
  ASSERT_TRUE(render_world(app).contains_resource<Background>());
  EXPECT_EQ(render_world(app).resource<Background>().value, 1);

  // An unchanged source leaves the render copy alone, even one render code changed.
  render_world(app).resource_mut<Background>().value = 9;
  app.update();
  EXPECT_EQ(render_world(app).resource<Background>().value, 9);

  app.world().resource_mut<Background>().value = 2;
  app.update();
  EXPECT_EQ(render_world(app).resource<Background>().value, 2);

  (void)app.world().remove_resource<Background>();
  // Removing the source is not mirrored, and the render copy keeps its last value of 2.
  app.update();
  EXPECT_EQ(render_world(app).resource<Background>().value, 2);
}

TEST(ExtractResource, WithoutARenderAppTheErrorIsLoggedOncePerType) {
  const platform::log::CaptureLogs logs;
  // Two separate apps add the same plugin, which shows that the once-per-type rule outlives a
  // single app.
  for (int i = 0; i < 2; ++i) {
    kelvra_app::App app;
    app.add_plugins(ExtractResourcePlugin<Unrendered>());
  }
  std::vector<std::string> errors;
  for (const auto& record : logs.records())
    if (record.level == platform::log::Level::Error) errors.push_back(record.message);
  ASSERT_EQ(errors.size(), 1U);
  EXPECT_EQ(errors[0],
            "Render app did not exist when trying to add `extract_resource` for "
            "<kelvra_render::extraction_test::Unrendered>.");
}

TEST(UniformComponent, EveryEntityGetsTheOffsetOfItsUniform) {
  kelvra_app::App app = app_with(UniformComponentPlugin<Fog>());
  World& world = render_world(app);
  std::vector<Entity> entities;
  // The components are spawned straight into the render world, since this test is about the upload
  // and not about extraction.
  for (int i = 0; i < 3; ++i) entities.push_back(world.spawn(Fog{}).id());
  EXPECT_FALSE(world.resource<extract_component::ComponentUniforms<Fog>>().binding().has_value());
  app.update();

  std::vector<std::uint32_t> offsets;
  for (const Entity entity : entities) {
    const auto* index = world.get<extract_component::DynamicUniformIndex<Fog>>(entity);
    ASSERT_NE(index, nullptr);
    offsets.push_back(index->get());
  }
  // Sorted because the order in which the entities are written is not part of what is tested.
  std::sort(offsets.begin(), offsets.end());
  // Each 80-byte uniform starts at a multiple of 256, so three of them lie at 0, 256 and 512.
  EXPECT_EQ(offsets, (std::vector<std::uint32_t>{0, 256, 512}));
  const auto binding = world.resource<extract_component::ComponentUniforms<Fog>>().binding();
  ASSERT_TRUE(binding.has_value());
  // The binding spans one uniform and not the whole buffer; the dynamic offset selects which one a
  // draw reads.
  EXPECT_EQ(std::get<gpu::BufferBinding>(*binding).size, 80U);
}

}  // namespace kelvra_render::extraction_test
