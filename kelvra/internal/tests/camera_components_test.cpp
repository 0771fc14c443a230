// A camera that loses, or gains while it draws, a component its render systems need or read. Camera
// A changes, camera B is the control: B draws every frame, A draws again once whole, a camera left
// out for want of something is named once, nothing else is said, and the GPU layer reports no error.
//
// What A loses is every component it carries, as spawned with `Camera3d` and the components that
// requires (from the entity itself, so a new requirement joins the cases). What A gains is every
// component an extract plugin mirrors into the render world (from their registrations: each such
// type carries the mirror's removal hook), but those that make an entity another kind of object,
// and the view settings that the camera extraction and the passes read without mirroring.
//
// On the null back end a camera drew in a frame when its main pass began, cleared to the camera's
// own colour; on the software Vulkan driver the pictures of both cameras are read back.

#include <gtest/gtest.h>

#include <kelvra_camera/camera/camera.hpp>
#include <kelvra_camera/projection/projection.hpp>
#include <kelvra_camera/visibility/render_layers.hpp>
#include <kelvra_core_pipeline/oit/settings.hpp>
#include <kelvra_core_pipeline/prepass/markers.hpp>
#include <kelvra_ecs/reflect/app_type_registry.hpp>
#include <kelvra_ecs/reflect/component.hpp>
#include <kelvra_ecs/storage/archetype.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_light/probe.hpp>
#include <kelvra_light/volumetric.hpp>
#include <kelvra_pbr/atmosphere.hpp>
#include <kelvra_reflect/type/type_data.hpp>
#include <kelvra_render/camera/camera.hpp>
#include <kelvra_render/pipelined_rendering.hpp>
#include <kelvra_render/renderer/render_device.hpp>
#include <kelvra_render/sync_component.hpp>
#include <kelvra_render/view/view.hpp>
#include <platform/gpu/format.hpp>
#include <platform/gpu/null.hpp>
#include <platform/log/log.hpp>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "lit_scene.hpp"
#include "milestone_support.hpp"

namespace kelvra_internal::camera_components_test {

namespace ms = milestone_support;
namespace ls = lit_scene;
using kelvra_ecs::ComponentId;
using kelvra_ecs::Entity;
using kelvra_ecs::reflect::ReflectComponent;

// Each camera clears to a colour of its own, which the first pass drawing its picture (the main
// pass, or the G-buffer pass of a deferred camera) names on the null back end.
const kelvra_color::LinearRgba CLEAR_A{0.25F, 0.5F, 0.75F, 1.0F};
const kelvra_color::LinearRgba CLEAR_B{0.125F, 0.375F, 0.625F, 1.0F};

std::string cleared_to(const kelvra_color::LinearRgba& clear) {
  return fmt::format("clear({}, {}, {}, {})", clear.red, clear.green, clear.blue, clear.alpha);
}

// A changing component: what it is called, how it is taken away or added, and how A is made as
// it was again.
struct Change {
  std::string name;
  std::function<void(kelvra_ecs::World&, Entity)> apply;
  std::function<void(kelvra_ecs::World&, Entity)> undo;
  // The component an addition of a typed value adds.
  std::function<ComponentId(kelvra_ecs::World&)> component;
};

std::string type_path_of(kelvra_ecs::World& world, ComponentId id) {
  const auto* info = world.components().get_info(id);
  if (info == nullptr || !info->reflect_type_id()) return {};
  const auto registry = world.resource<kelvra_ecs::reflect::AppTypeRegistry>().read();
  const auto* registration = registry->get(*info->reflect_type_id());
  return registration != nullptr ? std::string(registration->type_path()) : std::string();
}

const ReflectComponent* reflect_component_of(kelvra_ecs::World& world, ComponentId id) {
  const auto* info = world.components().get_info(id);
  if (info == nullptr || !info->reflect_type_id()) return nullptr;
  const auto registry = world.resource<kelvra_ecs::reflect::AppTypeRegistry>().read();
  const auto* registration = registry->get(*info->reflect_type_id());
  return registration != nullptr ? registration->data<ReflectComponent>() : nullptr;
}

// Takes away A's component `id`, keeping its value in a world of its own, and puts it back.
Change removal(kelvra_ecs::World& world, ComponentId id, const std::shared_ptr<kelvra_ecs::World>& stash) {
  const ReflectComponent* reflected = reflect_component_of(world, id);
  const Entity slot = stash->spawn_empty().id();
  const auto registry = [](kelvra_ecs::World& w) { return w.resource<kelvra_ecs::reflect::AppTypeRegistry>().read(); };
  return Change{
      type_path_of(world, id),
      [=](kelvra_ecs::World& w, Entity camera) {
        reflected->copy(w, *stash, camera, slot, *registry(w));
        w.entity_mut(camera).remove_by_id(id);
      },
      [=](kelvra_ecs::World& w, Entity camera) {
        reflected->copy(*stash, w, slot, camera, *registry(w));
        stash->entity_mut(slot).despawn();
      },
      {}};
}

// Adds what `insert` inserts to A and takes away again every component that came with it.
Change addition(std::string name, std::function<void(kelvra_ecs::World&, Entity)> insert) {
  auto before = std::make_shared<std::vector<ComponentId>>();
  return Change{std::move(name),
                [before, insert](kelvra_ecs::World& w, Entity camera) {
                  const auto ids = w.entity(camera).archetype().components();
                  before->assign(ids.begin(), ids.end());
                  insert(w, camera);
                },
                [before](kelvra_ecs::World& w, Entity camera) {
                  std::vector<ComponentId> brought;
                  for (const ComponentId id : w.entity(camera).archetype().components()) {
                    if (std::find(before->begin(), before->end(), id) == before->end()) brought.push_back(id);
                  }
                  w.entity_mut(camera).remove_by_ids(brought);
                },
                {}};
}

template <class C>
Change typed_addition(std::string name, C value = C{}) {
  Change change =
      addition(std::move(name), [value](kelvra_ecs::World& w, Entity camera) { w.entity_mut(camera).insert(value); });
  change.component = [](kelvra_ecs::World& w) { return w.register_component<C>(); };
  return change;
}

// Mirrored types that make an entity a light, a fog volume, a decal or a 2D camera, not a 3D
// camera with a setting more.
const std::set<std::string, std::less<>> OTHER_KINDS = {
    "kelvra_light::directional_light::DirectionalLight", "kelvra_light::point_light::PointLight",
    "kelvra_light::spot_light::SpotLight",                "kelvra_light::volumetric::FogVolume",
    "kelvra_light::cluster::ClusteredDecal",              "kelvra_camera::components::Camera2d",
};

// The link to the render twin is the sync world's own record, which its tests change; the marker
// that asks for the twin is a component a user may take away, and is taken away here too.
const std::set<std::string, std::less<>> PAIRING = {"kelvra_render::sync_world::RenderEntity"};

// The view settings read off a camera by its extraction and its passes without an extract plugin,
// and the mirrored ones whose types carry no reflected component operations.
std::vector<Change> unmirrored_settings() {
  namespace prepass = kelvra_core_pipeline::prepass;
  return {
      typed_addition<prepass::DepthPrepass>("kelvra_core_pipeline::prepass::DepthPrepass"),
      typed_addition<prepass::NormalPrepass>("kelvra_core_pipeline::prepass::NormalPrepass"),
      typed_addition<prepass::MotionVectorPrepass>("kelvra_core_pipeline::prepass::MotionVectorPrepass"),
      typed_addition<prepass::DeferredPrepass>("kelvra_core_pipeline::prepass::DeferredPrepass"),
      typed_addition<kelvra_render::camera::TemporalJitter>("kelvra_render::camera::TemporalJitter"),
      typed_addition<kelvra_render::camera::MipBias>("kelvra_render::camera::MipBias"),
      typed_addition<kelvra_camera::visibility::RenderLayers>("kelvra_camera::visibility::render_layers::RenderLayers"),
      typed_addition<kelvra_render::view::NoIndirectDrawing>("kelvra_render::view::NoIndirectDrawing"),
      typed_addition<kelvra_light::EnvironmentMapLight>("kelvra_light::probe::EnvironmentMapLight"),
      typed_addition<kelvra_light::VolumetricFog>("kelvra_light::volumetric::VolumetricFog"),
      typed_addition<kelvra_core_pipeline::oit::OrderIndependentTransparencySettings>(
          "kelvra_core_pipeline::oit::OrderIndependentTransparencySettings"),
      typed_addition<kelvra_pbr::atmosphere::Atmosphere>("kelvra_pbr::atmosphere::Atmosphere"),
  };
}

// The two cameras over the lit scene, with the sun's shadows, each into an image of its own.
struct Rig {
  kelvra_app::App app;
  kelvra_asset::Handle<kelvra_image::image::Image> image_a, image_b;
  Entity a{}, b{};

  Rig(kelvra_app::App made, std::uint32_t size) : app(std::move(made)) {
    using kelvra_camera::clear_color::ClearColorConfig;
    image_a = ms::target_image(app, size, size, platform::gpu::TextureFormat::Rgba8UnormSrgb);
    image_b = ms::target_image(app, size, size, platform::gpu::TextureFormat::Rgba8UnormSrgb);
    a = ls::spawn_camera(app, image_a, ls::EYE, vecmath::Vec3{0.0F, 0.0F, 0.0F});
    b = ls::spawn_camera(app, image_b, vecmath::Vec3{3.0F, 2.0F, 3.0F}, vecmath::Vec3{0.0F, 0.5F, 0.0F});
    app.world().entity_mut(a).get_mut<kelvra_camera::camera::Camera>()->clear_color = ClearColorConfig::Custom{CLEAR_A};
    app.world().entity_mut(b).get_mut<kelvra_camera::camera::Camera>()->clear_color = ClearColorConfig::Custom{CLEAR_B};
    ls::spawn_cube_and_plane(app);
    (void)ls::spawn_sun(app);
  }
};

// What one frame on the null back end drew.
struct Drawn {
  bool a = false, b = false;
};

Drawn null_frame(Rig& rig) {
  const auto& device = rig.app.world().resource<kelvra_render::renderer::RenderDevice>().gpu_device();
  platform::gpu::null::start_trace(device);
  rig.app.update();
  Drawn drawn;
  const std::string pass_a = cleared_to(CLEAR_A), pass_b = cleared_to(CLEAR_B);
  for (const std::string& line : platform::gpu::null::take_trace(device)) {
    if (line.find("begin_render_pass") == std::string::npos) continue;
    drawn.a = drawn.a || line.find(pass_a) != std::string::npos;
    drawn.b = drawn.b || line.find(pass_b) != std::string::npos;
  }
  return drawn;
}

// What was said: each warning once, with how often, and every error (the GPU layer's among them).
struct Said {
  std::map<std::string, int> warnings;
  std::vector<std::string> errors;
};
Said said(const platform::log::CaptureLogs& logs) {
  Said out;
  for (const auto& record : logs.records()) {
    if (record.level == platform::log::Level::Warn) ++out.warnings[record.message];
    if (record.level == platform::log::Level::Error) out.errors.push_back(record.message);
  }
  return out;
}

// The cases: A's own components taken away and put back, then the settings added and taken away.
std::vector<Change> changes_of(Rig& rig) {
  kelvra_ecs::World& world = rig.app.world();
  auto stash = std::make_shared<kelvra_ecs::World>();
  std::vector<Change> changes;
  std::vector<std::string> unreflected;
  const auto carried = world.entity(rig.a).archetype().components();
  for (const ComponentId id : std::vector<ComponentId>(carried.begin(), carried.end())) {
    if (PAIRING.contains(type_path_of(world, id))) continue;
    if (reflect_component_of(world, id) == nullptr) {
      unreflected.push_back(fmt::format("component #{}", id.index()));
      continue;
    }
    changes.push_back(removal(world, id, stash));
  }
  std::vector<Change> settings = unmirrored_settings();
  std::set<ComponentId> typed;
  for (const Change& change : settings) typed.insert(change.component(world));
  const auto registry = world.resource<kelvra_ecs::reflect::AppTypeRegistry>().read();
  for (std::size_t i = 0; i < world.components().len(); ++i) {
    const ComponentId id{i};
    const auto* info = world.components().get_info(id);
    if (info == nullptr || info->hooks().on_remove() != &kelvra_render::sync_component::queue_synced_component_removed) {
      continue;
    }
    if (world.entity(rig.a).contains_id(id) || typed.contains(id)) continue;
    const std::string path = type_path_of(world, id);
    if (OTHER_KINDS.contains(path)) continue;
    const auto* registration = info->reflect_type_id() ? registry->get(*info->reflect_type_id()) : nullptr;
    const auto* reflected = registration != nullptr ? registration->data<ReflectComponent>() : nullptr;
    const auto* made = registration != nullptr ? registration->data<kelvra_reflect::ReflectDefault>() : nullptr;
    if (reflected == nullptr || made == nullptr) {
      // Mirrored types the render world fills itself, without reflection: nothing an app adds.
      unreflected.push_back(path.empty() ? fmt::format("mirrored component #{}", i) : path);
      continue;
    }
    settings.push_back(addition(path, [reflected, made](kelvra_ecs::World& w, Entity camera) {
      const auto value = made->create_default();
      auto entity = w.entity_mut(camera);
      reflected->insert(entity, value.as_partial(),
                        *w.resource<kelvra_ecs::reflect::AppTypeRegistry>().read());
    }));
  }
  std::cout << "[camera components] " << changes.size() << " carried, " << settings.size() << " added; not changed: "
            << fmt::format("{}", fmt::join(unreflected, ", ")) << "\n";
  for (Change& setting : settings) changes.push_back(std::move(setting));
  return changes;
}

TEST(CameraComponents, EachComponentTakenAwayOrAddedWhileDrawingLeavesTheOtherCameraDrawingOnTheNullBackEnd) {
  // The renderer on the main thread: each frame is drawn when `update` returns, and a render
  // system's panic comes out of it.
  Rig rig(ms::null_gpu_app([](kelvra_app::App& app) {
            app.sub_apps().labelled.erase(kelvra_render::RenderExtractApp{}.intern());
          }),
          16);
  for (int i = 0; i < 3; ++i) rig.app.update();
  {
    const Drawn drawn = null_frame(rig);
    ASSERT_TRUE(drawn.a && drawn.b);
  }
  // Enough frames for the passes that a new setting brings to be specialised and recorded.
  constexpr int FRAMES_CHANGED = 6;
  constexpr int FRAMES_TO_COME_BACK = 4;
  for (Change& change : changes_of(rig)) {
    SCOPED_TRACE(change.name);
    platform::log::CaptureLogs logs;
    change.apply(rig.app.world(), rig.a);
    bool a_drew = true;
    for (int i = 0; i < FRAMES_CHANGED; ++i) {
      Drawn drawn;
      ASSERT_NO_THROW(drawn = null_frame(rig));
      EXPECT_TRUE(drawn.b) << "the other camera stopped drawing";
      a_drew = a_drew && drawn.a;
    }
    const Said while_changed = said(logs);
    change.undo(rig.app.world(), rig.a);
    bool back = false;
    for (int i = 0; i < FRAMES_TO_COME_BACK && !back; ++i) {
      Drawn drawn;
      ASSERT_NO_THROW(drawn = null_frame(rig));
      EXPECT_TRUE(drawn.b) << "the other camera stopped drawing";
      back = drawn.a;
    }
    EXPECT_TRUE(back) << "the camera does not draw again once whole";
    const Said all = said(logs);
    // Left out and said why, or drawn on; each thing said once, nothing said again once whole, no
    // error. Without `Camera` the entity is no camera: it draws nothing and nothing is said.
    const bool no_camera = change.name == "kelvra_camera::camera::Camera";
    if (!a_drew && !no_camera) {
      EXPECT_FALSE(while_changed.warnings.empty()) << "left out without a word";
    }
    for (const auto& [message, count] : all.warnings) {
      EXPECT_EQ(count, 1) << message;
      EXPECT_TRUE(while_changed.warnings.contains(message)) << "said once whole: " << message;
    }
    EXPECT_TRUE(all.errors.empty()) << fmt::format("{}", fmt::join(all.errors, "; "));
    std::string words;
    for (const auto& [message, count] : all.warnings) words += "; " + message;
    std::cout << "[camera components] " << change.name << ": " << (a_drew ? "draws on" : "left out") << words << "\n";
  }
}

// The key cases on the software Vulkan driver, the renderer on its own thread: camera A loses its
// `Projection` and gets it back, then gains order-independent transparency while it draws. Camera
// B's picture never changes, A's is its own again each time, the one warning names what A lacked,
// the render world keeps handing the time back, and the GPU layer reports no error.
TEST(CameraComponents, ProjectionTakenAwayAndTransparencyAddedKeepBothCamerasDrawingOnVulkan) {
  if (!ms::vulkan_available()) GTEST_SKIP() << ms::NO_VULKAN;
  constexpr std::uint32_t SIZE = 32;
  constexpr int TOLERANCE = 2;
  Rig rig(ms::vulkan_app(), SIZE);
  const ms::Picture a_whole = ls::rendered(rig.app, rig.image_a, SIZE, SIZE);
  const ms::Picture b_whole = ls::rendered(rig.app, rig.image_b, SIZE, SIZE);
  ASSERT_FALSE(ms::texels_near(a_whole.rgba, b_whole.rgba, TOLERANCE)) << "the two cameras see one picture";
  const auto near = [&](const ms::Picture& shot, const ms::Picture& expected) {
    std::string why;
    const bool same = ms::texels_near(shot.rgba, expected.rgba, TOLERANCE, &why);
    EXPECT_TRUE(same) << why;
  };

  platform::log::CaptureLogs logs;
  using kelvra_camera::projection::Projection;
  const Projection projection = *rig.app.world().get<Projection>(rig.a);
  rig.app.world().entity_mut(rig.a).remove<Projection>();
  near(ls::rendered(rig.app, rig.image_b, SIZE, SIZE), b_whole);
  rig.app.world().entity_mut(rig.a).insert(projection);
  near(ls::rendered(rig.app, rig.image_a, SIZE, SIZE), a_whole);

  rig.app.world().entity_mut(rig.a).insert(kelvra_core_pipeline::oit::OrderIndependentTransparencySettings{});
  // Nothing in the scene is transparent: the resolve leaves the picture as it was.
  near(ls::rendered(rig.app, rig.image_a, SIZE, SIZE), a_whole);
  near(ls::rendered(rig.app, rig.image_b, SIZE, SIZE), b_whole);
  rig.app.world().entity_mut(rig.a).remove<kelvra_core_pipeline::oit::OrderIndependentTransparencySettings>();
  near(ls::rendered(rig.app, rig.image_a, SIZE, SIZE), a_whole);

  const Said all = said(logs);
  EXPECT_TRUE(all.errors.empty()) << fmt::format("{}", fmt::join(all.errors, "; "));
  std::vector<std::string> warnings;
  for (const auto& [message, count] : all.warnings) warnings.push_back(fmt::format("{} x{}", message, count));
  EXPECT_EQ(warnings, std::vector<std::string>{fmt::format(
                          "Camera {} has no Projection and is left out of the frame x1", rig.a)});
}

}  // namespace kelvra_internal::camera_components_test
