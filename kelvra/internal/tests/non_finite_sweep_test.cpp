// One bad value never blacks out the picture. Every floating-point field (each vector, matrix,
// rotation and colour element) of the components and resources the render path extracts from a
// small lit scene with shadows (the lights, their transforms, the cameras, the distance fog, the
// atmosphere, the ambient light) is set in turn to NaN, plus and minus infinity, found through
// reflection. Each case is one of two: the object is left out of the frame and a warning names it
// once, or the value is harmless; either way nothing that the bad object does not own turns bad.
// On the null back end the render world's records are checked, on the software Vulkan driver the
// pixels of the shadowed lights' cases.

#include <gtest/gtest.h>

#include <kelvra_camera/camera/camera.hpp>
#include <kelvra_camera/camera/exposure.hpp>
#include <kelvra_camera/camera/exposure_reflect.hpp>
#include <kelvra_camera/camera/sub_camera_view.hpp>
#include <kelvra_camera/camera/viewport.hpp>
#include <kelvra_core_pipeline/skybox/skybox.hpp>
#include <kelvra_ecs/reflect/app_type_registry.hpp>
#include <kelvra_ecs/reflect/component.hpp>
#include <kelvra_ecs/reflect/resource.hpp>
#include <kelvra_light/probe.hpp>
#include <kelvra_reflect/type/type_data.hpp>
#include <kelvra_reflect/type/type_registry.hpp>
#include <kelvra_render/camera/camera.hpp>
#include <kelvra_render/camera/camera_extraction.hpp>
#include <kelvra_camera/projection/projection.hpp>
#include <kelvra_camera/projection/reflect.hpp>
#include <kelvra_ecs/query/query_state.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_render/main_entity.hpp>
#include <kelvra_render/sync_world.hpp>
#include <kelvra_light/ambient_light.hpp>
#include <kelvra_mesh/components.hpp>
#include <kelvra_mesh/morph.hpp>
#include <kelvra_light/cluster/components.hpp>
#include <kelvra_light/volumetric.hpp>
#include <kelvra_light/directional_light.hpp>
#include <kelvra_light/point_light.hpp>
#include <kelvra_light/reflect/cascade.hpp>
#include <kelvra_light/reflect/lights.hpp>
#include <kelvra_light/spot_light.hpp>
#include <kelvra_pbr/atmosphere.hpp>
#include <kelvra_pbr/atmosphere/atmosphere_reflect.hpp>
#include <kelvra_pbr/fog.hpp>
#include <kelvra_pbr/reflect/fog.hpp>
#include <kelvra_pbr/render/light/extracted.hpp>
#include <kelvra_pbr/render/mesh_instances.hpp>
#include <kelvra_reflect/declare/declare.hpp>
#include <kelvra_reflect/kinds/array.hpp>
#include <kelvra_reflect/kinds/enums.hpp>
#include <kelvra_reflect/kinds/list.hpp>
#include <kelvra_reflect/kinds/struct_trait.hpp>
#include <kelvra_reflect/kinds/tuple.hpp>
#include <kelvra_reflect/kinds/tuple_struct.hpp>
#include <kelvra_ecs/schedule/schedule.hpp>
#include <kelvra_render/extract_param.hpp>
#include <kelvra_render/pipelined_rendering.hpp>
#include <kelvra_render/render_app.hpp>
#include <kelvra_render/view/view.hpp>
#include <kelvra_transform/transform.hpp>
#include <kelvra_transform/transform_reflect.hpp>
#include <platform/gpu/format.hpp>
#include <platform/log/log.hpp>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iostream>
#include <limits>
#include <map>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <tuple>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "lit_scene.hpp"
#include "milestone_support.hpp"

namespace kelvra_internal::non_finite_sweep_test {

namespace ms = milestone_support;
namespace ls = lit_scene;
namespace kr = kelvra_reflect;
using kelvra_ecs::Entity;
using kelvra_transform::Transform;
using vecmath::Vec3;

// ---- the reflective walk

using Visit = std::function<void(const std::string& path, float& value)>;

// Every f32 reachable from `value` through struct, tuple-struct, tuple, enum (the current
// variant's), array and list fields, in field order, with its path.
void walk_floats(kr::PartialReflectMut value, const std::string& path, const Visit& visit) {
  if (auto reflect = value.try_as_reflect_mut()) {
    if (float* f = reflect->downcast_mut<float>()) {
      visit(path, *f);
      return;
    }
  }
  const auto field = [&](std::optional<kr::PartialReflectMut> inner, const std::string& name) {
    if (inner) walk_floats(*inner, path + "." + name, visit);
  };
  kr::ReflectViewMut view = value.reflect_mut();
  switch (view.kind()) {
    case kr::ReflectKind::Struct: {
      const kr::StructMut s(*view.get<kr::ReflectKind::Struct>());
      for (kr::usize i = 0; i < s.as_ref().field_len(); ++i)
        field(s.field_at_mut(i), std::string(s.as_ref().name_at(i).value_or("?")));
      break;
    }
    case kr::ReflectKind::TupleStruct: {
      const kr::TupleStructMut s(*view.get<kr::ReflectKind::TupleStruct>());
      for (kr::usize i = 0; i < s.as_ref().field_len(); ++i) field(s.field_mut(i), std::to_string(i));
      break;
    }
    case kr::ReflectKind::Tuple: {
      const kr::TupleMut s(*view.get<kr::ReflectKind::Tuple>());
      for (kr::usize i = 0; i < s.field_len(); ++i) field(s.field_mut(i), std::to_string(i));
      break;
    }
    case kr::ReflectKind::Enum: {
      const kr::EnumMut e(*view.get<kr::ReflectKind::Enum>());
      const std::string variant(e.as_ref().variant_name());
      for (kr::usize i = 0; i < e.as_ref().field_len(); ++i) {
        const auto name = e.as_ref().name_at(i);
        field(e.field_at_mut(i), variant + "." + (name ? std::string(*name) : std::to_string(i)));
      }
      break;
    }
    case kr::ReflectKind::Array: {
      const kr::ArrayMut a(*view.get<kr::ReflectKind::Array>());
      for (kr::usize i = 0; i < a.len(); ++i) field(a.get_mut(i), std::to_string(i));
      break;
    }
    case kr::ReflectKind::List: {
      const kr::ListMut l(*view.get<kr::ReflectKind::List>());
      for (kr::usize i = 0; i < l.len(); ++i) field(l.get_mut(i), std::to_string(i));
      break;
    }
    default:
      break;
  }
}

// ---- the scene and what each case changes

const Vec3 POINT_AT{1.8F, 2.5F, 1.2F};
const Vec3 SPOT_AT{-2.0F, 3.5F, 1.0F};

// What a subject's warning names it as, and whose views it owns.
enum class Owner : std::uint8_t { Light, Fog, Atmosphere, Camera, Ambient };

struct Subject {
  std::string name;
  Owner owner;
  Entity entity;
  // The reflected value of the subject in the main world.
  std::function<kr::PartialReflectMut(kelvra_ecs::World&)> access;
};

template <class T>
Subject component_subject(std::string name, Owner owner, Entity entity) {
  return Subject{std::move(name), owner, entity, [entity](kelvra_ecs::World& world) {
                   return kr::as_partial_reflect_mut(*world.entity_mut(entity).get_mut<T>());
                 }};
}

struct Leaf {
  std::size_t subject;
  std::size_t index;
  std::string path;
};

// Sets the subject's `index`-th float to `value`, answering the value it held.
float set_leaf(kelvra_ecs::World& world, const Subject& subject, std::size_t index, float value) {
  std::size_t at = 0;
  float old = 0.0F;
  walk_floats(subject.access(world), subject.name, [&](const std::string&, float& f) {
    if (at++ == index) old = std::exchange(f, value);
  });
  return old;
}

// The lit scene of the pixel tests with a shadowed point and spot light beside the sun, a second
// camera drawing into an image of its own with an atmosphere, a third one without, and fog on the
// first camera (off by default: a linear fog that starts beyond the scene).
struct SweepScene {
  kelvra_app::App app;
  kelvra_asset::Handle<kelvra_image::image::Image> image;
  Entity camera{}, second_camera{}, third_camera{}, sun{}, point{}, spot{};
  std::vector<Subject> subjects;

  explicit SweepScene(kelvra_app::App made, std::uint32_t size) : app(std::move(made)) {
    kelvra_ecs::World& world = app.world();
    image = ms::target_image(app, size, size, platform::gpu::TextureFormat::Rgba8UnormSrgb);
    camera = ls::spawn_camera(app, image, ls::EYE, Vec3{0.0F, 0.0F, 0.0F});
    world.entity_mut(camera).insert(kelvra_pbr::fog::DistanceFog{
        .falloff = kelvra_pbr::fog::FogFalloff::Linear{.start = 1000.0F, .end = 2000.0F}});
    const auto second_image = ms::target_image(app, 16, 16, platform::gpu::TextureFormat::Rgba8UnormSrgb);
    second_camera = ls::spawn_camera(app, second_image, Vec3{0.0F, 1.5F, 5.0F}, Vec3{0.0F, 1.0F, 0.0F});
    world.entity_mut(second_camera).insert(kelvra_pbr::atmosphere::Atmosphere{});
    const auto third_image = ms::target_image(app, 16, 16, platform::gpu::TextureFormat::Rgba8UnormSrgb);
    third_camera = ls::spawn_camera(app, third_image, Vec3{3.0F, 2.0F, 3.0F}, Vec3{0.0F, 0.5F, 0.0F});
    ls::spawn_cube_and_plane(app);
    sun = ls::spawn_sun(app);
    kelvra_light::PointLight point_light;
    point_light.shadows_enabled = true;
    point_light.intensity = 100000.0F;
    point = world.spawn(std::tuple{point_light, Transform::from_xyz(POINT_AT.x, POINT_AT.y, POINT_AT.z)}).id();
    kelvra_light::SpotLight spot_light;
    spot_light.shadows_enabled = true;
    spot_light.intensity = 200000.0F;
    spot_light.outer_angle = 0.5F;
    spot_light.inner_angle = 0.3F;
    Transform spot_at = Transform::from_xyz(SPOT_AT.x, SPOT_AT.y, SPOT_AT.z);
    spot_at.rotation = ls::facing(Vec3{0.0F, 0.0F, 0.0F} - SPOT_AT);
    spot = world.spawn(std::tuple{spot_light, spot_at}).id();

    using kelvra_light::CascadeShadowConfig;
    using kelvra_light::DirectionalLight;
    using kelvra_light::PointLight;
    using kelvra_light::SpotLight;
    subjects = {
        component_subject<PointLight>("PointLight", Owner::Light, point),
        component_subject<Transform>("PointLight/Transform", Owner::Light, point),
        component_subject<SpotLight>("SpotLight", Owner::Light, spot),
        component_subject<Transform>("SpotLight/Transform", Owner::Light, spot),
        component_subject<DirectionalLight>("DirectionalLight", Owner::Light, sun),
        component_subject<Transform>("DirectionalLight/Transform", Owner::Light, sun),
        component_subject<CascadeShadowConfig>("DirectionalLight/CascadeShadowConfig", Owner::Light, sun),
        component_subject<kelvra_pbr::fog::DistanceFog>("DistanceFog", Owner::Fog, camera),
        component_subject<kelvra_pbr::atmosphere::Atmosphere>("Atmosphere", Owner::Atmosphere, second_camera),
        component_subject<kelvra_pbr::atmosphere::AtmosphereSettings>("AtmosphereSettings", Owner::Atmosphere,
                                                                       second_camera),
        component_subject<Transform>("Camera/Transform", Owner::Camera, third_camera),
        component_subject<kelvra_camera::projection::Projection>("Camera/Projection", Owner::Camera,
                                                                  third_camera),
        Subject{"AmbientLight", Owner::Ambient, kelvra_ecs::PLACEHOLDER,
                [](kelvra_ecs::World& world) {
                  return kr::as_partial_reflect_mut(world.resource_mut<kelvra_light::AmbientLight>());
                }},
    };
  }

  [[nodiscard]] std::vector<Leaf> leaves() {
    std::vector<Leaf> out;
    for (std::size_t s = 0; s < subjects.size(); ++s) {
      std::size_t index = 0;
      walk_floats(subjects[s].access(app.world()), subjects[s].name,
                  [&](const std::string& path, float&) { out.push_back(Leaf{s, index++, path}); });
    }
    return out;
  }
};

// The warning that names the subject, and how many captured records carry it.
std::string warning_for(const Subject& subject) {
  const std::string tail = " has a NaN or infinite value and is left out of the frame";
  switch (subject.owner) {
    case Owner::Light:
      return fmt::format("Light {}{}", subject.entity, tail);
    case Owner::Fog:
      return fmt::format("Distance fog of camera {}{}", subject.entity, tail);
    case Owner::Atmosphere:
      return fmt::format("Atmosphere of camera {}{}", subject.entity, tail);
    case Owner::Ambient:
      return "The ambient light resource" + tail;
    case Owner::Camera:
      break;
  }
  return {};
}

// Whether `said` is the warning that names the subject: a camera's warnings name the type and
// field at fault ("PerspectiveProjection::fov of camera 6v0 ..."), the others are whole sentences.
bool names_subject(const Subject& subject, const std::string& said) {
  if (subject.owner == Owner::Camera) return said.find(fmt::format(" of camera {} ", subject.entity)) != std::string::npos;
  return said == warning_for(subject);
}

std::size_t count_warnings(const platform::log::CaptureLogs& logs, const Subject& subject) {
  std::size_t count = 0;
  for (const auto& record : logs.records()) count += record.level == platform::log::Level::Warn && names_subject(subject, record.message);
  return count;
}

// Every warning captured, for a case that names nobody.
std::vector<std::string> warnings(const platform::log::CaptureLogs& logs) {
  std::vector<std::string> out;
  for (const auto& record : logs.records()) {
    if (record.level == platform::log::Level::Warn) out.push_back(record.message);
  }
  return out;
}

const float BAD[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                     -std::numeric_limits<float>::infinity()};
const char* const BAD_NAMES[] = {"NaN", "+inf", "-inf"};

// ---- what the render world holds

bool finite(const vecmath::Mat4& m) {
  return m.x_axis.is_finite() && m.y_axis.is_finite() && m.z_axis.is_finite() && m.w_axis.is_finite();
}
bool finite(const kelvra_transform::GlobalTransform& t) {
  const auto& a = t.affine();
  return a.matrix3.x_axis.is_finite() && a.matrix3.y_axis.is_finite() && a.matrix3.z_axis.is_finite() &&
         a.translation.is_finite();
}

template <class D, class Fn>
void for_each_in(kelvra_ecs::World& world, Fn&& fn) {
  kelvra_ecs::QueryState<D> state(world);
  state.query(world).for_each(std::forward<Fn>(fn));
}

// The non-finite values of the render world that the bad subjects do not own: views (cameras and
// shadow views) of other cameras and lights, the other lights' records, the fog and atmosphere
// copies, the ambient light. A bad camera owns its views and the shadow views made for it, a bad
// light its record and shadow views; fog, atmosphere and ambient light own no view.
std::vector<std::string> foreign_harm(kelvra_ecs::World& render, const std::vector<Entity>& owners) {
  std::vector<std::string> harm;
  const auto owned = [&](Entity main) { return std::find(owners.begin(), owners.end(), main) != owners.end(); };
  for_each_in<std::tuple<Entity, const kelvra_render::view::ExtractedView&>>(
      render, [&](Entity entity, const kelvra_render::view::ExtractedView& view) {
        const auto& id = view.retained_view_entity;
        if (owned(id.main_entity.entity) || owned(id.auxiliary_entity)) return;
        if (!finite(view.clip_from_view) || !finite(view.world_from_view) ||
            (view.clip_from_world && !finite(*view.clip_from_world))) {
          harm.push_back(fmt::format("view {} of {}", entity, id.main_entity.entity));
        }
      });
  using kelvra_pbr::render::light::ExtractedDirectionalLight;
  using kelvra_pbr::render::light::ExtractedPointLight;
  for_each_in<std::tuple<const ExtractedPointLight&, const kelvra_render::MainEntity&>>(
      render, [&](const ExtractedPointLight& light, const kelvra_render::MainEntity& main) {
        if (owned(main.entity)) return;
        if (!std::isfinite(light.intensity) || !finite(light.transform) || std::isnan(light.range)) {
          harm.push_back(fmt::format("point or spot light {}", main.entity));
        }
      });
  for_each_in<std::tuple<const ExtractedDirectionalLight&, const kelvra_render::MainEntity&>>(
      render, [&](const ExtractedDirectionalLight& light, const kelvra_render::MainEntity& main) {
        if (owned(main.entity)) return;
        if (!std::isfinite(light.illuminance) || !finite(light.transform)) {
          harm.push_back(fmt::format("directional light {}", main.entity));
        }
      });
  for_each_in<std::tuple<Entity, const kelvra_pbr::fog::DistanceFog&>>(
      render, [&](Entity entity, const kelvra_pbr::fog::DistanceFog& fog) {
        if (!kelvra_pbr::fog::is_finite(fog)) harm.push_back(fmt::format("fog on {}", entity));
      });
  for_each_in<std::tuple<Entity, const kelvra_pbr::atmosphere::Atmosphere&>>(
      render, [&](Entity entity, const kelvra_pbr::atmosphere::Atmosphere& atmosphere) {
        if (!kelvra_pbr::atmosphere::is_finite(atmosphere, nullptr)) {
          harm.push_back(fmt::format("atmosphere on {}", entity));
        }
      });
  if (const auto* ambient = render.get_resource<kelvra_light::AmbientLight>()) {
    const kelvra_color::LinearRgba linear = ambient->color.to_linear();
    if (!std::isfinite(ambient->brightness) || !std::isfinite(linear.red) || !std::isfinite(linear.green) ||
        !std::isfinite(linear.blue) || !std::isfinite(linear.alpha)) {
      harm.push_back("the ambient light");
    }
  }
  return harm;
}

// A main-thread renderer: the sub-app that would move it to the render thread goes before clean-up,
// so the render world can be looked at between frames.
kelvra_app::App main_thread_null_app() {
  return ms::null_gpu_app([](kelvra_app::App& app) {
    app.sub_apps().labelled.erase(kelvra_render::RenderExtractApp{}.intern());
  });
}

struct Outcome {
  std::size_t left_out = 0;
  std::size_t harmless = 0;
};

// One case: a leaf and the bad value it gets.
struct Case {
  const Leaf* leaf;
  std::size_t value;
};

// The cases in rounds: the subjects of one entity (or the ambient resource) form a queue of their
// leaves times the three values, and each round takes the next case of every queue, so that a
// round's cases sit on different objects and each object is whole again in the frame after.
std::vector<std::vector<Case>> rounds_of(const SweepScene& scene, const std::vector<Leaf>& leaves,
                                         const std::function<bool(const Subject&)>& take) {
  std::map<std::uint64_t, std::vector<Case>> queues;
  for (const Leaf& leaf : leaves) {
    const Subject& subject = scene.subjects[leaf.subject];
    if (!take(subject)) continue;
    for (std::size_t v = 0; v < 3; ++v) queues[subject.entity.to_u64()].push_back(Case{&leaf, v});
  }
  std::vector<std::vector<Case>> rounds;
  for (const auto& [entity, queue] : queues) {
    if (rounds.size() < queue.size()) rounds.resize(queue.size());
    for (std::size_t i = 0; i < queue.size(); ++i) rounds[i].push_back(queue[i]);
  }
  return rounds;
}

std::string case_name(const Case& c) { return c.leaf->path + " = " + BAD_NAMES[c.value]; }

TEST(NonFiniteSweep, EveryExtractedFloatIsLeftOutWithOneWarningOrHarmlessOnTheNullBackEnd) {
  SweepScene scene(main_thread_null_app(), 16);
  kelvra_app::SubApp* render_app = scene.app.get_sub_app_mut(kelvra_render::RenderApp{});
  ASSERT_NE(render_app, nullptr);
  for (int i = 0; i < 3; ++i) scene.app.update();
  ASSERT_TRUE(foreign_harm(render_app->world(), {}).empty());
  const Entity point_twin = scene.app.world().entity(scene.point).get<kelvra_render::sync_world::RenderEntity>()->id();
  ASSERT_NE(render_app->world().entity(point_twin).get<kelvra_pbr::render::light::ExtractedPointLight>(), nullptr);

  const std::vector<Leaf> leaves = scene.leaves();
  std::map<std::string, Outcome> by_subject;
  std::size_t cases = 0;
  for (const std::vector<Case>& round : rounds_of(scene, leaves, [](const Subject&) { return true; })) {
    std::vector<float> old;
    std::vector<Entity> owners;
    for (const Case& c : round) {
      const Subject& subject = scene.subjects[c.leaf->subject];
      old.push_back(set_leaf(scene.app.world(), subject, c.leaf->index, BAD[c.value]));
      if (subject.owner == Owner::Light || subject.owner == Owner::Camera) owners.push_back(subject.entity);
    }
    platform::log::CaptureLogs logs;
    scene.app.update();
    const std::vector<std::string> harm = foreign_harm(render_app->world(), owners);
    std::vector<std::string> names;
    for (const Case& c : round) names.push_back(case_name(c));
    EXPECT_TRUE(harm.empty()) << fmt::format("{} with {}", fmt::join(harm, "; "), fmt::join(names, ", "));
    for (std::size_t i = 0; i < round.size(); ++i) {
      const Subject& subject = scene.subjects[round[i].leaf->subject];
      const std::size_t named = count_warnings(logs, subject);
      EXPECT_LE(named, 1U) << names[i];
      Outcome& outcome = by_subject[subject.name];
      (named == 1 ? outcome.left_out : outcome.harmless) += 1;
      std::cout << "[sweep] " << names[i] << ": " << (named == 1 ? "left out and warned" : "harmless") << "\n";
      (void)set_leaf(scene.app.world(), subject, round[i].leaf->index, old[i]);
    }
    // Nothing else is said.
    for (const std::string& said : warnings(logs)) {
      EXPECT_TRUE(std::any_of(round.begin(), round.end(),
                              [&](const Case& c) { return names_subject(scene.subjects[c.leaf->subject], said); }))
          << said << " with " << fmt::format("{}", fmt::join(names, ", "));
    }
    cases += round.size();
    // Whole for a frame, so that the next bad value of the same object is named again.
    scene.app.update();
  }
  std::cout << "[sweep] " << leaves.size() << " fields, " << cases << " cases\n";
  for (const auto& [name, outcome] : by_subject) {
    std::cout << "[sweep] " << name << ": " << outcome.left_out << " left out and warned, " << outcome.harmless
              << " harmless\n";
  }
}

// ---- every type the render path reads, from the registrations

// The modules whose components and resources the extraction steps and render systems read.
constexpr std::string_view RENDER_MODULES[] = {"kelvra_render::", "kelvra_camera::", "kelvra_core_pipeline::",
                                               "kelvra_pbr::", "kelvra_light::"};

// One registered type with a float field: where its value lives, and how it came into the sweep.
struct Registered {
  std::string path;
  std::string name;
  std::optional<kelvra_ecs::reflect::ReflectComponent> component;
  std::optional<kelvra_ecs::reflect::ReflectResource> resource;
  std::optional<kr::ReflectDefault> make_default;
  bool extract_plugin = false;
};

// Every registered component or resource of the render modules, and every type an extract plugin
// of the app copies, in type-path order.
std::vector<Registered> registered_render_types(const kelvra_app::App& app) {
  const auto& registry_resource = app.world().resource<kelvra_ecs::reflect::AppTypeRegistry>();
  const auto registry = registry_resource.read();
  std::vector<Registered> out;
  for (const kr::TypeRegistration& registration : *registry) {
    Registered type;
    type.path = std::string(registration.type_path());
    type.name = std::string(registration.short_type_path());
    if (const auto* c = registration.data<kelvra_ecs::reflect::ReflectComponent>()) type.component = *c;
    if (const auto* r = registration.data<kelvra_ecs::reflect::ReflectResource>()) type.resource = *r;
    if (const auto* d = registration.data<kr::ReflectDefault>()) type.make_default = *d;
    if (!type.component && !type.resource) continue;
    type.extract_plugin =
        app.is_plugin_added("kelvra_render::extract_component::ExtractComponentPlugin<" + type.path + ">") ||
        app.is_plugin_added("kelvra_render::extract_resource::ExtractResourcePlugin<" + type.path + ">");
    const bool render_module = std::any_of(std::begin(RENDER_MODULES), std::end(RENDER_MODULES),
                                           [&](std::string_view prefix) { return type.path.starts_with(prefix); });
    if (render_module || type.extract_plugin) out.push_back(std::move(type));
  }
  std::sort(out.begin(), out.end(), [](const Registered& a, const Registered& b) { return a.path < b.path; });
  return out;
}

// The components and resources of the main world that an extract plugin copies but the type
// registry does not hold as components or resources: the sweep cannot reach their fields.
std::vector<std::string> extracted_but_unregistered(const kelvra_app::App& app) {
  const auto registry = app.world().resource<kelvra_ecs::reflect::AppTypeRegistry>().read();
  std::vector<std::string> out;
  const kelvra_ecs::Components& components = app.world().components();
  for (std::size_t id = 0; id < components.len(); ++id) {
    const kelvra_ecs::ComponentInfo* info = components.get_info(kelvra_ecs::ComponentId{static_cast<std::uint32_t>(id)});
    if (info == nullptr) continue;
    const std::string path = fmt::format("{}", info->name());
    const bool extracted =
        app.is_plugin_added("kelvra_render::extract_component::ExtractComponentPlugin<" + path + ">") ||
        app.is_plugin_added("kelvra_render::extract_resource::ExtractResourcePlugin<" + path + ">");
    if (!extracted) continue;
    const kr::TypeRegistration* registration = registry->get_with_type_path(path);
    if (registration == nullptr) {
      out.push_back(path + " (not registered)");
    } else if (registration->data<kelvra_ecs::reflect::ReflectComponent>() == nullptr &&
               registration->data<kelvra_ecs::reflect::ReflectResource>() == nullptr) {
      out.push_back(path + " (registered without its component or resource record)");
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::size_t float_count(kr::PartialReflectMut value) {
  std::size_t count = 0;
  walk_floats(value, "", [&](const std::string&, float&) { ++count; });
  return count;
}

// What a case came to.
enum class Verdict : std::uint8_t { LeftOutAndWarned, OwnObjectOnly, Harmless };
const char* verdict_name(Verdict v) {
  switch (v) {
    case Verdict::LeftOutAndWarned:
      return "left out and warned";
    case Verdict::OwnObjectOnly:
      return "own object only";
    case Verdict::Harmless:
      break;
  }
  return "harmless";
}

// Whether any float reachable from the value is NaN or infinite.
bool holds_non_finite(kr::PartialReflectMut value) {
  bool bad = false;
  walk_floats(value, "", [&](const std::string&, float& f) { bad |= !std::isfinite(f); });
  return bad;
}

// A camera's own records in the render world that a bad setting can reach: its view and camera.
bool camera_records_bad(kelvra_ecs::World& render, Entity twin) {
  if (twin == kelvra_ecs::PLACEHOLDER) return false;
  auto entity = render.get_entity(twin);
  if (!entity) return false;
  bool bad = false;
  if (const auto* view = entity->get<kelvra_render::view::ExtractedView>()) {
    bad |= !finite(view->clip_from_view) || !finite(view->world_from_view);
    bad |= !kelvra_render::camera::non_finite_field(view->color_grading).empty();
  }
  if (const auto* camera = entity->get<kelvra_render::camera::ExtractedCamera>()) {
    bad |= !std::isfinite(camera->exposure);
    if (const auto* custom = std::get_if<kelvra_camera::clear_color::ClearColorConfig::Custom>(&camera->clear_color)) {
      const kelvra_color::LinearRgba c = custom->field0.to_linear();
      bad |= !(std::isfinite(c.red) && std::isfinite(c.green) && std::isfinite(c.blue) && std::isfinite(c.alpha));
    }
    if (camera->viewport) bad |= !(std::isfinite(camera->viewport->depth.start) && std::isfinite(camera->viewport->depth.end));
  }
  return bad;
}

// The point and spot lights among `lights` each camera's clusters hold.
std::map<std::uint64_t, std::vector<Entity>> lights_seen(kelvra_ecs::World& world, const std::vector<Entity>& cameras,
                                                         const std::vector<Entity>& lights) {
  std::map<std::uint64_t, std::vector<Entity>> out;
  for (const Entity camera : cameras) {
    std::vector<Entity>& seen = out[camera.to_u64()];
    const auto* visible = world.entity(camera).get<kelvra_light::cluster::VisibleClusterableObjects>();
    if (visible == nullptr) continue;
    for (const Entity light : lights) {
      if (std::find(visible->entities.begin(), visible->entities.end(), light) != visible->entities.end()) {
        seen.push_back(light);
      }
    }
  }
  return out;
}

// The sweep over a list of types, made by `list_types` from the app once it has run: the sweep's
// scene with what the types need to be read: camera A (the scene's first camera) gets a viewport
// and a sub view as large as its target, an exposure, a skybox, an environment light and a
// volumetric fog of its own, the sun scatters into fog, a fog volume and a light probe (an
// irradiance volume) stand over the scene; types that no entity holds are given with their
// defaults to cameras B and C in turn. Each case is left out with one warning naming its object,
// changes its own object only, or is harmless; no camera that is drawn loses a light it saw.
void sweep_types(std::string_view tag, const std::function<std::vector<Registered>(kelvra_app::App&)>& list_types) {
  constexpr std::uint32_t SIZE = 16;
  SweepScene scene(main_thread_null_app(), SIZE);
  kelvra_ecs::World& world = scene.app.world();
  {
    auto camera = world.entity_mut(scene.camera);
    auto* settings = camera.get_mut<kelvra_camera::camera::Camera>();
    settings->viewport = kelvra_camera::camera::Viewport{.physical_position = {0, 0}, .physical_size = {SIZE, SIZE}};
    settings->sub_camera_view = kelvra_camera::camera::SubCameraView{.full_size = {SIZE, SIZE}, .size = {SIZE, SIZE}};
    camera.insert(kelvra_camera::camera::Exposure{});
    kelvra_core_pipeline::skybox::Skybox sky;
    sky.brightness = 1000.0F;
    camera.insert(sky);
    kelvra_light::EnvironmentMapLight environment;
    environment.intensity = 500.0F;
    camera.insert(environment);
    camera.insert(kelvra_light::VolumetricFog{});
  }
  world.entity_mut(scene.sun).insert(kelvra_light::VolumetricLight{});
  Transform fog_at = Transform::from_xyz(0.0F, 1.0F, 0.0F);
  fog_at.scale = Vec3{6.0F, 2.0F, 6.0F};
  const Entity fog_volume = world.spawn(std::tuple{kelvra_light::FogVolume{}, fog_at}).id();
  // The cube, with morph weights of its own: a mesh's floats the extraction reads.
  Entity mesh = kelvra_ecs::PLACEHOLDER;
  for_each_in<std::tuple<Entity, const kelvra_mesh::Mesh3d&>>(world, [&](Entity e, const auto&) {
    if (mesh == kelvra_ecs::PLACEHOLDER) mesh = e;
  });
  ASSERT_NE(mesh, kelvra_ecs::PLACEHOLDER);
  world.entity_mut(mesh).insert(kelvra_mesh::MeshMorphWeights{{0.5F}});
  // One cascade: fewer shadow views a frame, for the many frames of the sweep.
  world.entity_mut(scene.sun).insert(kelvra_light::CascadeShadowConfigBuilder{.num_cascades = 1}.build());
  Transform probe_at = Transform::from_xyz(0.0F, 1.0F, 0.0F);
  probe_at.scale = Vec3{12.0F, 4.0F, 12.0F};
  kelvra_light::IrradianceVolume volume;
  volume.intensity = 200.0F;
  const Entity probe = world.spawn(std::tuple{volume, probe_at}).id();
  kelvra_app::SubApp* render_app = scene.app.get_sub_app_mut(kelvra_render::RenderApp{});
  ASSERT_NE(render_app, nullptr);
  for (int i = 0; i < 3; ++i) scene.app.update();

  // Components the extraction reads that no plugin puts in the type registry: the test registers
  // the ones it has the reflection of, and names the rest.
  for (const std::string& path : extracted_but_unregistered(scene.app)) {
    std::cout << "[" << tag << "] extracted, not reachable through the type registry: " << path << "\n";
  }
  {
    const auto registry = world.resource<kelvra_ecs::reflect::AppTypeRegistry>().write();
    const auto as_component = [&]<class T>(std::type_identity<T>) {
      registry->register_type<T>();
      const kr::TypeRegistration* registration = registry->get<T>();
      if (registration->data<kelvra_ecs::reflect::ReflectComponent>() == nullptr) {
        registry->register_type_data<T, kelvra_ecs::reflect::ReflectComponent>();
        std::cout << "[" << tag << "] given its component record by the test: " << registration->type_path() << "\n";
      }
    };
    as_component(std::type_identity<kelvra_camera::camera::Exposure>{});
    as_component(std::type_identity<kelvra_pbr::atmosphere::Atmosphere>{});
    as_component(std::type_identity<kelvra_pbr::atmosphere::AtmosphereSettings>{});
  }

  const std::vector<Registered> types = list_types(scene.app);
  ASSERT_FALSE(types.empty());
  // The entities a type is looked for on, camera A first.
  const std::vector<Entity> holders = {scene.camera, scene.second_camera, scene.third_camera, scene.sun,
                                       scene.point,  scene.spot,          probe,
                                       fog_volume,   mesh};
  const std::vector<Entity> cameras = {scene.camera, scene.second_camera, scene.third_camera};
  const auto registry_of = [&]() { return world.resource<kelvra_ecs::reflect::AppTypeRegistry>().read(); };

  struct Placed {
    const Registered* type;
    Entity owner;  // PLACEHOLDER for a resource
    std::string how;
  };
  std::vector<Placed> placed;
  std::vector<std::string> skipped;
  std::vector<std::string> no_floats;
  std::size_t defaults = 0;
  for (const Registered& type : types) {
    const auto access = [&](Entity owner) -> std::optional<kr::PartialReflectMut> {
      if (type.resource) {
        auto found = type.resource->reflect_unchecked_mut(world.as_unsafe_world_cell());
        if (found) return found->bypass_change_detection().as_partial();
        return std::nullopt;
      }
      auto cell = world.as_unsafe_world_cell().get_entity(owner);
      if (!cell) return std::nullopt;
      auto found = type.component->reflect_unchecked_mut(*cell);
      if (found) return found->bypass_change_detection().as_partial();
      return std::nullopt;
    };
    std::optional<Placed> at;
    if (type.resource) {
      if (access(kelvra_ecs::PLACEHOLDER)) {
        at = Placed{&type, kelvra_ecs::PLACEHOLDER, "resource"};
      } else if (type.make_default) {
        kr::ReflectBox value = type.make_default->create_default();
        if (float_count(value.as_mut().as_partial()) > 0) {
          type.resource->insert(world, value.as_partial(), *registry_of());
          at = Placed{&type, kelvra_ecs::PLACEHOLDER, "resource (default inserted)"};
        }
      }
    } else {
      for (const Entity holder : holders) {
        if (access(holder)) {
          at = Placed{&type, holder, "held"};
          break;
        }
      }
      if (!at && type.make_default) {
        kr::ReflectBox value = type.make_default->create_default();
        if (float_count(value.as_mut().as_partial()) > 0) {
          // Cameras B and C in turn: cases of one entity wait a frame for each other.
          const bool on_b = defaults++ % 2 == 0;
          auto camera = world.entity_mut(on_b ? scene.second_camera : scene.third_camera);
          type.component->insert(camera, value.as_partial(), *registry_of());
          at = Placed{&type, camera.id(), on_b ? "default on camera B" : "default on camera C"};
        }
      }
    }
    if (!at) {
      skipped.push_back(type.path + " (not in the scene, no default)");
      continue;
    }
    const auto value = access(at->owner);
    if (!value || float_count(*value) == 0) {
      // An opaque value (such as `Exposure`) shows no fields to the walk; the named cases on the
      // software driver reach such values directly.
      no_floats.push_back(type.path);
      continue;
    }
    placed.push_back(*at);
  }
  // Whatever was added settles first.
  for (int i = 0; i < 3; ++i) scene.app.update();
  ASSERT_TRUE(foreign_harm(render_app->world(), {}).empty());
  const std::vector<Entity> lights = {scene.point, scene.spot};
  const std::map<std::uint64_t, std::vector<Entity>> lit = lights_seen(world, cameras, lights);
  for (const Entity camera : cameras) ASSERT_EQ(lit.at(camera.to_u64()).size(), lights.size()) << fmt::format("{}", camera);

  const auto twin_of = [&](Entity owner) {
    if (owner == kelvra_ecs::PLACEHOLDER) return kelvra_ecs::PLACEHOLDER;
    const auto* twin = world.entity(owner).get<kelvra_render::sync_world::RenderEntity>();
    return twin != nullptr ? twin->id() : kelvra_ecs::PLACEHOLDER;
  };
  // The value of a placed type, marked changed as a user's write would.
  const auto value_of = [&](const Placed& p, kelvra_ecs::World& in, Entity owner) -> std::optional<kr::PartialReflectMut> {
    if (p.type->resource) {
      auto found = p.type->resource->reflect_unchecked_mut(in.as_unsafe_world_cell());
      if (found) return found->get_mut().as_partial();
      return std::nullopt;
    }
    auto cell = in.as_unsafe_world_cell().get_entity(owner);
    if (!cell) return std::nullopt;
    auto found = p.type->component->reflect_unchecked_mut(*cell);
    if (found) return found->get_mut().as_partial();
    return std::nullopt;
  };

  // The cases type by type, then taken in turn from each type, so that a frame holds one bad value
  // and puts the last case's value back: a case of the entity (or the resources) just bad waits a
  // whole frame, in which the entity leaves its warning's record and can be named again.
  struct Pending {
    const Placed* placed;
    std::size_t index;
    std::size_t value;
    std::string name;
  };
  std::vector<std::vector<Pending>> queues;
  for (const Placed& p : placed) {
    std::vector<Pending>& queue = queues.emplace_back();
    std::size_t index = 0;
    walk_floats(*value_of(p, world, p.owner), p.type->name, [&](const std::string& path, float&) {
      for (std::size_t v = 0; v < 3; ++v) queue.push_back(Pending{&p, index, v, path + " = " + BAD_NAMES[v]});
      ++index;
    });
  }
  std::vector<Pending> order;
  for (std::size_t round = 0;; ++round) {
    bool any = false;
    for (const auto& queue : queues) {
      if (round < queue.size()) {
        order.push_back(queue[round]);
        any = true;
      }
    }
    if (!any) break;
  }

  // Sets the case's float to `value` and answers the one it held.
  const auto set_case = [&](const Pending& c, float value) {
    float old = 0.0F;
    std::size_t at = 0;
    walk_floats(*value_of(*c.placed, world, c.placed->owner), "", [&](const std::string&, float& f) {
      if (at++ == c.index) old = std::exchange(f, value);
    });
    return old;
  };

  std::size_t cases = 0;
  std::size_t frames = 0;
  std::map<std::string, std::map<Verdict, std::size_t>> by_type;
  std::optional<std::pair<Pending, float>> last;
  for (const Pending& c : order) {
    const Placed& p = *c.placed;
    SCOPED_TRACE(c.name);
    if (last) {
      (void)set_case(last->first, last->second);
      // The warnings are kept by entity: a case of the entity just bad waits for a whole frame.
      if (last->first.placed->owner == c.placed->owner) {
        platform::log::CaptureLogs logs;
        scene.app.update();
        ++frames;
        EXPECT_TRUE(warnings(logs).empty()) << fmt::format("{}", fmt::join(warnings(logs), "; "));
      }
    }
    last = std::pair{c, set_case(c, BAD[c.value])};
    std::vector<std::string> said;
    bool own = false;
    std::vector<std::string> harm;
    {
      platform::log::CaptureLogs logs;
      scene.app.update();
      ++frames;
      said = warnings(logs);
      const std::vector<Entity> owners =
          p.owner == kelvra_ecs::PLACEHOLDER ? std::vector<Entity>{} : std::vector<Entity>{p.owner};
      harm = foreign_harm(render_app->world(), owners);
      const Entity twin = twin_of(p.owner);
      own = camera_records_bad(render_app->world(), twin);
      // Whatever the value, a camera's own view and camera records stay whole: a bad one there is
      // the camera's whole picture black, white or frozen.
      EXPECT_FALSE(own) << "the camera's view or camera record turned NaN or infinite";
      if (!own && twin != kelvra_ecs::PLACEHOLDER) {
        if (auto copy = value_of(p, render_app->world(), twin)) own = holds_non_finite(*copy);
      }
      if (!own && p.type->resource) {
        if (auto copy = value_of(p, render_app->world(), kelvra_ecs::PLACEHOLDER)) own = holds_non_finite(*copy);
      }
    }
    ++cases;
    EXPECT_TRUE(harm.empty()) << fmt::format("{}", fmt::join(harm, "; "));
    EXPECT_LE(said.size(), 1U) << fmt::format("{}", fmt::join(said, "; "));
    // A camera that is drawn (not named) keeps every light it saw but the bad one.
    for (const auto& [camera, seen] : lights_seen(world, cameras, lights)) {
      if (camera == p.owner.to_u64() && !said.empty()) continue;
      for (const Entity light : lit.at(camera)) {
        if (light == p.owner) continue;
        EXPECT_NE(std::find(seen.begin(), seen.end(), light), seen.end())
            << fmt::format("camera {} lost light {}", *Entity::try_from_u64(camera), light);
      }
    }
    if (p.owner != kelvra_ecs::PLACEHOLDER && !said.empty()) {
      EXPECT_NE(said.front().find(fmt::format("{}", p.owner)), std::string::npos) << said.front();
    }
    const Verdict verdict = !said.empty() ? Verdict::LeftOutAndWarned
                            : own         ? Verdict::OwnObjectOnly
                                          : Verdict::Harmless;
    by_type[p.type->path + " [" + p.how + (p.type->extract_plugin ? ", extract plugin" : "") + "]"][verdict] += 1;
    std::cout << "[" << tag << "] " << c.name << ": " << verdict_name(verdict) << "\n";
  }
  if (last) (void)set_case(last->first, last->second);
  std::cout << "[" << tag << "] " << frames << " frames\n";
  std::cout << "[" << tag << "] " << types.size() << " types, " << placed.size()
            << " with float fields in the scene, " << cases << " cases\n";
  for (const std::string& s : skipped) std::cout << "[" << tag << "] skipped " << s << "\n";
  std::cout << "[" << tag << "] no float reached by reflection: " << fmt::format("{}", fmt::join(no_floats, ", "))
            << "\n";
  for (const auto& [type, verdicts] : by_type) {
    std::string line;
    for (const auto& [verdict, count] : verdicts) line += fmt::format("{}{} {}", line.empty() ? "" : ", ", count, verdict_name(verdict));
    std::cout << "[" << tag << "] " << type << ": " << line << "\n";
  }
}

TEST(NonFiniteSweep, EveryFloatOfEveryRegisteredRenderTypeIsLeftOutWarnedOwnObjectOnlyOrHarmlessOnTheNullBackEnd) {
  sweep_types("registry sweep", [](kelvra_app::App& app) { return registered_render_types(app); });
}

// ---- every type the extract systems read, from their own access

// Every component and resource of the main world that a system of the render app's extract
// schedule reads, from the access its Extract parameters claim there, in type-path order: the
// ones the type registry reaches as components or resources; the others are named.
std::vector<Registered> extract_read_types(kelvra_app::App& app) {
  kelvra_app::SubApp* render_app = app.get_sub_app_mut(kelvra_render::RenderApp{});
  EXPECT_NE(render_app, nullptr);
  if (render_app == nullptr) return {};
  kelvra_ecs::World& render = render_app->world();
  const kelvra_ecs::Schedule* extract =
      render.resource<kelvra_ecs::Schedules>().get(kelvra_render::ExtractSchedule{}.intern());
  EXPECT_NE(extract, nullptr);
  const auto* reads = render.get_resource<kelvra_render::MainWorldReads>();
  EXPECT_NE(reads, nullptr);
  if (extract == nullptr || reads == nullptr) return {};

  std::set<std::size_t> ids;
  std::size_t systems = 0, reading = 0;
  for (const kelvra_ecs::SystemWithAccess& system : extract->executable().systems) {
    ++systems;
    bool any = false;
    for (const auto& entry : reads->entries) {
      if (entry.system != system.system->type_id()) continue;
      any = true;
      const kelvra_ecs::Access& access = entry.access.combined();
      EXPECT_FALSE(access.component_reads_inverted() || access.reads_all_resources())
          << "an extract system reads every component or resource: the sweep cannot list them";
      for (const std::size_t id : access.component_reads().ones()) ids.insert(id);
      for (const std::size_t id : access.resource_reads().ones()) ids.insert(id);
    }
    reading += any ? 1 : 0;
  }
  std::cout << "[access sweep] " << systems << " extract systems, " << reading << " reading the main world, "
            << ids.size() << " components and resources read\n";
  EXPECT_GT(reading, 0U);

  const auto registry = app.world().resource<kelvra_ecs::reflect::AppTypeRegistry>().read();
  const kelvra_ecs::Components& components = app.world().components();
  std::vector<Registered> out;
  std::vector<std::string> unreachable;
  for (const std::size_t id : ids) {
    const kelvra_ecs::ComponentInfo* info = components.get_info(kelvra_ecs::ComponentId{static_cast<std::uint32_t>(id)});
    if (info == nullptr) continue;
    const std::optional<kr::TypeId> reflected = info->reflect_type_id();
    const kr::TypeRegistration* registration = reflected ? registry->get(*reflected) : nullptr;
    Registered type;
    type.path = fmt::format("component or resource #{} (not in the type registry)", id);
    if (registration != nullptr) {
      type.path = std::string(registration->type_path());
      type.name = std::string(registration->short_type_path());
      if (const auto* c = registration->data<kelvra_ecs::reflect::ReflectComponent>()) type.component = *c;
      if (const auto* r = registration->data<kelvra_ecs::reflect::ReflectResource>()) type.resource = *r;
      if (const auto* d = registration->data<kr::ReflectDefault>()) type.make_default = *d;
    }
    if (!type.component && !type.resource) {
      unreachable.push_back(type.path);
      continue;
    }
    type.extract_plugin =
        app.is_plugin_added("kelvra_render::extract_component::ExtractComponentPlugin<" + type.path + ">") ||
        app.is_plugin_added("kelvra_render::extract_resource::ExtractResourcePlugin<" + type.path + ">");
    out.push_back(std::move(type));
  }
  std::sort(out.begin(), out.end(), [](const Registered& a, const Registered& b) { return a.path < b.path; });
  std::sort(unreachable.begin(), unreachable.end());
  std::cout << "[access sweep] read, not reachable through the type registry: "
            << fmt::format("{}", fmt::join(unreachable, ", ")) << "\n";
  // What the list adds to the registry's, and what the registry's holds that no extract system reads.
  std::set<std::string> listed, registered;
  for (const Registered& type : out) listed.insert(type.path);
  for (const Registered& type : registered_render_types(app)) registered.insert(type.path);
  std::vector<std::string> added, not_read;
  std::set_difference(listed.begin(), listed.end(), registered.begin(), registered.end(), std::back_inserter(added));
  std::set_difference(registered.begin(), registered.end(), listed.begin(), listed.end(), std::back_inserter(not_read));
  std::cout << "[access sweep] added to the registry sweep's list: " << fmt::format("{}", fmt::join(added, ", "))
            << "\n";
  std::cout << "[access sweep] in the registry sweep's list, read by no extract system: "
            << fmt::format("{}", fmt::join(not_read, ", ")) << "\n";
  return out;
}

// The list comes from what the extract systems read, the camera's transform among it.
TEST(NonFiniteSweep, EveryFloatTheExtractSystemsReadIsLeftOutWarnedOwnObjectOnlyOrHarmlessOnTheNullBackEnd) {
  sweep_types("access sweep", [](kelvra_app::App& app) {
    std::vector<Registered> types = extract_read_types(app);
    const auto has = [&](std::string_view path) {
      return std::any_of(types.begin(), types.end(), [&](const Registered& t) { return t.path == path; });
    };
    EXPECT_TRUE(has("kelvra_transform::components::global_transform::GlobalTransform"));
    EXPECT_TRUE(has("kelvra_camera::projection::Projection"));
    return types;
  });
}

// ---- values held bad over many frames, and a marker taken away

// Whether the camera's twin holds a view this frame.
bool has_view(kelvra_app::App& app, Entity camera) {
  const auto* link = app.world().entity(camera).get<kelvra_render::sync_world::RenderEntity>();
  if (link == nullptr) return false;
  kelvra_ecs::World& render = app.get_sub_app_mut(kelvra_render::RenderApp{})->world();
  auto twin = render.get_entity(link->id());
  return twin && twin->get<kelvra_render::view::ExtractedView>() != nullptr;
}

// Each bad value is held for many frames: one warning in all, naming the type, field and camera;
// the lights every drawn camera saw are kept (a frustum made from a NaN far plane would cull them
// all); the other cameras are drawn; the value put back, the camera is drawn again.
TEST(NonFiniteSweep, ABadCameraValueHeldForManyFramesIsWarnedOnceAndTheLightsAreKept) {
  constexpr int FRAMES = 12;
  SweepScene scene(main_thread_null_app(), 16);
  kelvra_ecs::World& world = scene.app.world();
  world.entity_mut(scene.camera).insert(kelvra_light::VolumetricFog{});
  world.entity_mut(scene.sun).insert(kelvra_light::VolumetricLight{});
  for (int i = 0; i < 3; ++i) scene.app.update();
  const std::vector<Entity> cameras = {scene.camera, scene.second_camera, scene.third_camera};
  const std::vector<Entity> lights = {scene.point, scene.spot};
  const auto lit = lights_seen(world, cameras, lights);
  for (const Entity camera : cameras) {
    ASSERT_EQ(lit.at(camera.to_u64()).size(), lights.size()) << fmt::format("{}", camera);
    ASSERT_TRUE(has_view(scene.app, camera)) << fmt::format("{}", camera);
  }

  using kelvra_camera::camera::Camera;
  using kelvra_camera::projection::OrthographicProjection;
  using kelvra_camera::projection::PerspectiveProjection;
  using kelvra_camera::projection::Projection;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Held {
    std::string name;
    Entity camera;
    std::string warned;
    // Whether the camera is still drawn (it keeps its last projection, or only loses a setting).
    bool drawn;
    std::function<void(kelvra_ecs::World&)> apply;
    std::function<void(kelvra_ecs::World&)> undo;
  };
  const auto camera_of = [](kelvra_ecs::World& w, Entity e) -> Camera& { return *w.entity_mut(e).get_mut<Camera>(); };
  const auto perspective = [&](Entity e, float far) {
    return [=](kelvra_ecs::World& w) {
      PerspectiveProjection p;
      p.far = far;
      *w.entity_mut(e).get_mut<Projection>() = Projection(p);
    };
  };
  const auto orthographic = [&](Entity e, float near) {
    return [=](kelvra_ecs::World& w) {
      OrthographicProjection p = OrthographicProjection::default_3d();
      p.near = near;
      *w.entity_mut(e).get_mut<Projection>() = Projection(p);
    };
  };
  const auto reset_projection = [&](Entity e) {
    return [=](kelvra_ecs::World& w) { *w.entity_mut(e).get_mut<Projection>() = Projection(PerspectiveProjection{}); };
  };
  const auto fog = [&](float intensity) {
    const Entity camera = scene.camera;
    return [=](kelvra_ecs::World& w) {
      w.entity_mut(camera).get_mut<kelvra_light::VolumetricFog>()->ambient_intensity = intensity;
    };
  };
  const auto transform = [&](Entity e, std::function<void(Transform&)> change) {
    return [=](kelvra_ecs::World& w) { change(*w.entity_mut(e).get_mut<Transform>()); };
  };
  const Transform third_at = *world.entity(scene.third_camera).get<Transform>();
  const Entity a = scene.camera, c = scene.third_camera;
  const std::vector<Held> cases = {
      {"SubCameraView::offset = (NaN, 0)", a, "SubCameraView::offset", true,
       [&](kelvra_ecs::World& w) {
         camera_of(w, a).sub_camera_view =
             kelvra_camera::camera::SubCameraView{.full_size = {16, 16}, .offset = {nan, 0.0F}, .size = {16, 16}};
       },
       [&](kelvra_ecs::World& w) { camera_of(w, a).sub_camera_view.reset(); }},
      {"PerspectiveProjection::far = NaN", c, "PerspectiveProjection::far", true, perspective(c, nan),
       reset_projection(c)},
      {"PerspectiveProjection::far = +inf", c, "PerspectiveProjection::far", true, perspective(c, inf),
       reset_projection(c)},
      {"OrthographicProjection::near = +inf", c, "OrthographicProjection::near", true, orthographic(c, inf),
       reset_projection(c)},
      {"OrthographicProjection::near = -inf", c, "OrthographicProjection::near", true, orthographic(c, -inf),
       reset_projection(c)},
      {"VolumetricFog::ambient_intensity = +inf", a, "VolumetricFog::ambient_intensity", true, fog(inf), fog(0.1F)},
      {"VolumetricFog::ambient_intensity = NaN", a, "VolumetricFog::ambient_intensity", true, fog(nan), fog(0.1F)},
      {"VolumetricFog::ambient_intensity = -inf", a, "VolumetricFog::ambient_intensity", true, fog(-inf),
       fog(0.1F)},
      {"Transform::rotation.x = NaN", c, "GlobalTransform::matrix3", false,
       transform(c, [&](Transform& t) { t.rotation.x = nan; }), transform(c, [=](Transform& t) { t = third_at; })},
      {"Transform::scale.y = +inf", c, "GlobalTransform::matrix3", false,
       transform(c, [&](Transform& t) { t.scale.y = inf; }), transform(c, [=](Transform& t) { t = third_at; })},
      {"Transform::translation.z = -inf", c, "GlobalTransform::translation", false,
       transform(c, [&](Transform& t) { t.translation.z = -inf; }), transform(c, [=](Transform& t) { t = third_at; })},
  };
  for (const Held& held : cases) {
    SCOPED_TRACE(held.name);
    std::vector<std::string> said;
    {
      platform::log::CaptureLogs logs;
      held.apply(world);
      for (int i = 0; i < FRAMES; ++i) scene.app.update();
      said = warnings(logs);
      for (const auto& [camera, seen] : lights_seen(world, cameras, lights)) {
        if (!held.drawn && camera == held.camera.to_u64()) continue;
        EXPECT_EQ(seen.size(), lights.size()) << fmt::format("camera {} lost its lights", *Entity::try_from_u64(camera));
      }
      for (const Entity camera : cameras) {
        EXPECT_EQ(has_view(scene.app, camera), held.drawn || camera != held.camera) << fmt::format("{}", camera);
      }
      kelvra_ecs::World& render = scene.app.get_sub_app_mut(kelvra_render::RenderApp{})->world();
      const std::vector<std::string> harm = foreign_harm(render, {held.camera});
      EXPECT_TRUE(harm.empty()) << fmt::format("{}", fmt::join(harm, "; "));
      EXPECT_FALSE(camera_records_bad(render, world.entity(held.camera).get<kelvra_render::sync_world::RenderEntity>()->id()));
    }
    EXPECT_EQ(said.size(), 1U) << fmt::format("{}", fmt::join(said, "; "));
    if (!said.empty()) {
      EXPECT_TRUE(said.front().starts_with(fmt::format("{} of camera {} ", held.warned, held.camera))) << said.front();
      std::cout << "[held] " << held.name << ": " << said.front() << "\n";
    }
    held.undo(world);
    for (int i = 0; i < 3; ++i) scene.app.update();
    EXPECT_TRUE(has_view(scene.app, held.camera));
    for (const auto& [camera, seen] : lights_seen(world, cameras, lights)) EXPECT_EQ(seen.size(), lights.size());
  }
}

// `SyncToRenderWorld` taken away from a drawing camera and from a point light: the app goes on,
// the object is left out of the frame with one warning, the rest is drawn; put back, it is drawn
// again.
TEST(NonFiniteSweep, SyncMarkerTakenFromACameraOrALightLeavesItOutWithOneWarningUntilPutBack) {
  using kelvra_render::sync_world::RenderEntity;
  using kelvra_render::sync_world::SyncToRenderWorld;
  SweepScene scene(main_thread_null_app(), 16);
  kelvra_ecs::World& world = scene.app.world();
  for (int i = 0; i < 3; ++i) scene.app.update();
  kelvra_ecs::World& render = scene.app.get_sub_app_mut(kelvra_render::RenderApp{})->world();
  const auto point_lights = [&] {
    std::vector<Entity> out;
    for_each_in<std::tuple<const kelvra_pbr::render::light::ExtractedPointLight&, const kelvra_render::MainEntity&>>(
        render, [&](const auto&, const kelvra_render::MainEntity& main) { out.push_back(main.entity); });
    return out;
  };
  const auto has = [](const std::vector<Entity>& list, Entity e) {
    return std::find(list.begin(), list.end(), e) != list.end();
  };
  ASSERT_TRUE(has(point_lights(), scene.point));
  ASSERT_TRUE(has(point_lights(), scene.spot));

  for (const Entity taken : {scene.camera, scene.point}) {
    SCOPED_TRACE(fmt::format("{}", taken));
    std::vector<std::string> said;
    std::vector<std::string> errors;
    {
      platform::log::CaptureLogs logs;
      world.entity_mut(taken).remove<SyncToRenderWorld>();
      for (int i = 0; i < 8; ++i) scene.app.update();
      said = warnings(logs);
      for (const auto& record : logs.records()) {
        if (record.level == platform::log::Level::Error) errors.push_back(record.message);
      }
      EXPECT_EQ(world.entity(taken).get<RenderEntity>(), nullptr);
      EXPECT_FALSE(has_view(scene.app, scene.camera) && taken == scene.camera);
      EXPECT_TRUE(has_view(scene.app, scene.second_camera));
      EXPECT_EQ(has(point_lights(), scene.point), taken != scene.point);
      EXPECT_TRUE(has(point_lights(), scene.spot));
      EXPECT_TRUE(foreign_harm(render, {}).empty());
    }
    ASSERT_EQ(said.size(), 1U) << fmt::format("{}", fmt::join(said, "; "));
    EXPECT_EQ(said.front(), fmt::format("Entity {} has no SyncToRenderWorld and is left out of the frame", taken));
    {
      platform::log::CaptureLogs logs;
      world.entity_mut(taken).insert(SyncToRenderWorld{});
      for (int i = 0; i < 3; ++i) scene.app.update();
      for (const auto& record : logs.records()) {
        if (record.level <= platform::log::Level::Warn) errors.push_back(record.message);
      }
    }
    EXPECT_TRUE(errors.empty()) << fmt::format("{}", fmt::join(errors, "; "));
    EXPECT_TRUE(has_view(scene.app, scene.camera));
    EXPECT_TRUE(has(point_lights(), scene.point));
  }
}

// The marker taken away and put back ten times in each of 40 frames, from a camera, a light and a
// mesh: every frame ends with the marker on, so each stays drawn, and nothing is said: the records
// that meet a twin which still mirrors the entity are expected, not a duplicate. Then taken off
// the mesh alone.
TEST(NonFiniteSweep, SyncMarkerToggledInEveryFrameKeepsEachObjectDrawnWithoutAWord) {
  using kelvra_render::sync_world::SyncToRenderWorld;
  SweepScene scene(main_thread_null_app(), 16);
  kelvra_ecs::World& world = scene.app.world();
  for (int i = 0; i < 3; ++i) scene.app.update();
  kelvra_ecs::World& render = scene.app.get_sub_app_mut(kelvra_render::RenderApp{})->world();
  std::vector<Entity> meshes;
  for_each_in<std::tuple<Entity, const kelvra_mesh::Mesh3d&>>(
      world, [&](Entity entity, const auto&) { meshes.push_back(entity); });
  ASSERT_FALSE(meshes.empty());
  const Entity mesh = meshes.front();
  const auto light_drawn = [&] {
    bool found = false;
    for_each_in<std::tuple<const kelvra_pbr::render::light::ExtractedPointLight&, const kelvra_render::MainEntity&>>(
        render, [&](const auto&, const kelvra_render::MainEntity& main) { found = found || main.entity == scene.point; });
    return found;
  };
  const auto mesh_drawn = [&] {
    return render.resource<kelvra_pbr::render::mesh::RenderMeshInstances>()
        .mesh_asset_id(kelvra_render::MainEntity{mesh})
        .has_value();
  };

  platform::log::CaptureLogs logs;
  for (int frame = 0; frame < 40; ++frame) {
    for (const Entity toggled : {scene.camera, scene.point, mesh}) {
      for (int i = 0; i < 10; ++i) {
        world.entity_mut(toggled).remove<SyncToRenderWorld>();
        world.entity_mut(toggled).insert(SyncToRenderWorld{});
      }
    }
    scene.app.update();
    ASSERT_TRUE(has_view(scene.app, scene.camera)) << "frame " << frame;
    ASSERT_TRUE(light_drawn()) << "frame " << frame;
    ASSERT_TRUE(mesh_drawn()) << "frame " << frame;
  }
  // Taken off the mesh for good: a mesh is drawn from its main entity, never through its twin,
  // so it stays drawn and its twin goes without a word.
  world.entity_mut(mesh).remove<SyncToRenderWorld>();
  for (int i = 0; i < 3; ++i) scene.app.update();
  EXPECT_TRUE(mesh_drawn());
  std::vector<std::string> said;
  for (const auto& record : logs.records()) {
    if (record.level <= platform::log::Level::Warn) said.push_back(record.message);
  }
  EXPECT_TRUE(said.empty()) << fmt::format("{}", fmt::join(said, "; "));
  EXPECT_TRUE(foreign_harm(render, {}).empty());
}

// ---- the pixels

// How many texels break the rule, and the first of them. Within `tolerance` per channel: for a
// light, no texel is darker than in the picture without it (a light only ever adds, and may reach
// further with a value such as an infinite range); for anything else, a texel the object does not
// own (the whole picture and the one without the object agree there) is as in the picture without it.
struct Breaks {
  std::size_t count = 0;
  std::string first;
};
Breaks foreign_changes(const ms::Picture& shot, const ms::Picture& whole, const ms::Picture& without,
                       bool additive, int tolerance) {
  Breaks breaks;
  for (std::uint32_t y = 0; y < shot.height; ++y) {
    for (std::uint32_t x = 0; x < shot.width; ++x) {
      const auto p = shot.at(x, y), w = whole.at(x, y), b = without.at(x, y);
      const bool foreign = !additive && ms::worst_difference(w, b) <= tolerance;
      const bool darker = additive && (p.r + tolerance < b.r || p.g + tolerance < b.g || p.b + tolerance < b.b);
      if ((foreign && ms::worst_difference(p, b) > tolerance) || darker) {
        if (breaks.count++ == 0) {
          breaks.first = fmt::format("({}, {}): {} {} {} against {} {} {}", x, y, p.r, p.g, p.b, b.r, b.g, b.b);
        }
      }
    }
  }
  return breaks;
}

bool near_everywhere(const ms::Picture& a, const ms::Picture& b, int tolerance) {
  return ms::texels_near(a.rgba, b.rgba, tolerance);
}

// The cases the pixels are looked at for, in a time a CI run affords: of each shadowed light the
// fields the blackouts came from (a rotation and a scale element, the strength), the point light's
// place and the fog's start, each with one of the three values in turn. The null back end's sweep walks every field with all
// three.
bool on_vulkan(const Subject& subject, const std::string& path) {
  if (subject.owner == Owner::Fog) return path.ends_with(".start");
  // The point light's place: a light that lands in no cluster.
  if (subject.name == "PointLight/Transform" && path.ends_with(".translation.x")) return true;
  if (subject.owner != Owner::Light || subject.name.ends_with("CascadeShadowConfig")) return false;
  for (const char* tail : {".rotation.x", ".scale.x", ".intensity", ".illuminance"}) {
    if (path.ends_with(tail)) return true;
  }
  return false;
}

// The shadowed lights' fields and transforms and the fog, on the software Vulkan driver: each case's
// picture against the whole scene's and the one without the bad object (the fog, which starts
// beyond the scene, owns no texel). A case that is left out and warned draws the picture without
// the object.
TEST(NonFiniteSweep, LitAndShadowedCasesKeepThePixelsTheBadObjectDoesNotOwnOnVulkan) {
  if (!ms::vulkan_available()) GTEST_SKIP() << ms::NO_VULKAN;
  constexpr std::uint32_t SIZE = 48;
  constexpr int TOLERANCE = 2;
  SweepScene scene(ms::vulkan_app(), SIZE);
  // One cascade: fewer shadow passes a frame.
  scene.app.world().entity_mut(scene.sun).insert(kelvra_light::CascadeShadowConfigBuilder{.num_cascades = 1}.build());
  scene.app.world().resource_mut<kelvra_light::DirectionalLightShadowMap>().size = 256;
  scene.app.world().resource_mut<kelvra_light::PointLightShadowMap>().size = 128;
  // A few frames first: until they are through, the readbacks still show the frames before the
  // change, and agree with each other.
  const auto render = [&] {
    for (int i = 0; i < 3; ++i) scene.app.update();
    return ls::rendered(scene.app, scene.image, SIZE, SIZE);
  };
  const ms::Picture whole = render();
  std::map<std::uint64_t, ms::Picture> without;
  // Each light without its strength: the picture without it.
  const auto strength = [&](Entity light) -> float& {
    kelvra_ecs::World& world = scene.app.world();
    if (light == scene.sun) return world.entity_mut(light).get_mut<kelvra_light::DirectionalLight>()->illuminance;
    if (light == scene.point) return world.entity_mut(light).get_mut<kelvra_light::PointLight>()->intensity;
    return world.entity_mut(light).get_mut<kelvra_light::SpotLight>()->intensity;
  };
  for (const Entity light : {scene.sun, scene.point, scene.spot}) {
    const float full = std::exchange(strength(light), 0.0F);
    without[light.to_u64()] = render();
    strength(light) = full;
    EXPECT_FALSE(near_everywhere(without[light.to_u64()], whole, TOLERANCE)) << "a light that lights nothing";
  }
  without[scene.camera.to_u64()] = whole;
  EXPECT_TRUE(near_everywhere(render(), whole, TOLERANCE));

  std::size_t cases = 0;
  std::map<std::string, Outcome> by_subject;
  for (const Leaf& leaf : scene.leaves()) {
    const Subject& subject = scene.subjects[leaf.subject];
    if (!on_vulkan(subject, leaf.path)) continue;
    {
      const std::size_t v = cases % 3;
      SCOPED_TRACE(leaf.path + " = " + BAD_NAMES[v]);
      ++cases;
      const float old = set_leaf(scene.app.world(), subject, leaf.index, BAD[v]);
      ms::Picture shot;
      std::size_t named = 0;
      {
        platform::log::CaptureLogs logs;
        shot = render();
        named = count_warnings(logs, subject);
      }
      const ms::Picture& clean = without.at(subject.entity.to_u64());
      EXPECT_LE(named, 1U);
      if (named == 1) {
        EXPECT_TRUE(near_everywhere(shot, clean, TOLERANCE)) << "left out, yet not the picture without it";
      } else {
        const Breaks breaks = foreign_changes(shot, whole, clean, subject.owner == Owner::Light, TOLERANCE);
        EXPECT_EQ(breaks.count, 0U) << breaks.first;
      }
      Outcome& outcome = by_subject[subject.name];
      (named == 1 ? outcome.left_out : outcome.harmless) += 1;
      (void)set_leaf(scene.app.world(), subject, leaf.index, old);
      // Whole for a frame, so that its next bad value is named again.
      scene.app.update();
    }
  }
  std::cout << "[sweep vulkan] " << cases << " cases\n";
  EXPECT_EQ(cases, 11U);
  for (const auto& [name, outcome] : by_subject) {
    std::cout << "[sweep vulkan] " << name << ": " << outcome.left_out << " left out and warned, "
              << outcome.harmless << " harmless\n";
  }
}

// ---- the named camera, sky and environment cases on the software driver

// One case: what it does to camera A and what its warning names.
struct CameraCase {
  std::string name;
  std::string warned;
  std::function<void(kelvra_ecs::World&, Entity, const kelvra_asset::Handle<kelvra_image::image::Image>&)> apply;
  std::function<void(kelvra_ecs::World&, Entity)> undo;
};

// A lit, shadowed scene with a point light, seen by camera A (cleared to grey, with a full-size
// viewport) and camera B, the control. Each case gives camera A one bad value; its picture must be
// the one without it (the whole picture: every case's setting is one camera A holds none of, or
// holds whole, before; a camera whose projection is bad keeps its last one, and its light), with
// one warning naming the type and field, no GPU error, and camera B's picture as before.
TEST(NonFiniteSweep, CameraSkyAndEnvironmentCasesDrawThePictureWithoutTheBadValueOnVulkan) {
  if (!ms::vulkan_available()) GTEST_SKIP() << ms::NO_VULKAN;
  constexpr std::uint32_t SIZE = 24;
  constexpr int TOLERANCE = 2;
  using kelvra_camera::camera::Camera;
  kelvra_app::App app = ms::vulkan_app();
  kelvra_ecs::World& world = app.world();
  const auto image_a = ms::target_image(app, SIZE, SIZE, platform::gpu::TextureFormat::Rgba8UnormSrgb);
  const auto image_b = ms::target_image(app, SIZE, SIZE, platform::gpu::TextureFormat::Rgba8UnormSrgb);
  const Entity a = ls::spawn_camera(app, image_a, ls::EYE, Vec3{0.0F, 0.0F, 0.0F});
  (void)ls::spawn_camera(app, image_b, Vec3{3.0F, 2.0F, 3.0F}, Vec3{0.0F, 0.5F, 0.0F});
  {
    auto* camera = world.entity_mut(a).get_mut<Camera>();
    camera->clear_color = kelvra_camera::clear_color::ClearColorConfig::Custom{kelvra_color::LinearRgba{0.2F, 0.2F, 0.2F, 1.0F}};
    camera->viewport = kelvra_camera::camera::Viewport{.physical_position = {0, 0}, .physical_size = {SIZE, SIZE}};
  }
  ls::spawn_cube_and_plane(app);
  const Entity sun = ls::spawn_sun(app);
  world.entity_mut(sun).insert(kelvra_light::CascadeShadowConfigBuilder{.num_cascades = 1}.build());
  world.resource_mut<kelvra_light::DirectionalLightShadowMap>().size = 256;
  // A clustered light: what a frustum holding a NaN would cull.
  {
    kelvra_light::PointLight point_light;
    point_light.intensity = 100000.0F;
    (void)world.spawn(std::tuple{point_light, Transform::from_xyz(POINT_AT.x, POINT_AT.y, POINT_AT.z)});
  }
  const Transform a_at = *world.entity(a).get<Transform>();
  const auto cube = ms::cube_map(app, {{{200, 60, 60}, {60, 200, 200}, {60, 200, 60}, {200, 60, 200}, {60, 60, 200},
                                        {200, 200, 60}}});
  const auto render = [&](const kelvra_asset::Handle<kelvra_image::image::Image>& image) {
    for (int i = 0; i < 3; ++i) app.update();
    return ls::rendered(app, image, SIZE, SIZE);
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const auto grading = [](kelvra_ecs::World& w, Entity e) -> kelvra_render::view::ColorGrading& {
    return *w.entity_mut(e).get_mut<kelvra_render::view::ColorGrading>();
  };
  const auto camera_of = [](kelvra_ecs::World& w, Entity e) -> Camera& { return *w.entity_mut(e).get_mut<Camera>(); };
  using kelvra_camera::projection::OrthographicProjection;
  using kelvra_camera::projection::Projection;
  const std::vector<CameraCase> cases = {
      {"Exposure::exposure_value = NaN", "Exposure::exposure_value",
       [&](kelvra_ecs::World& w, Entity e, const auto&) { w.entity_mut(e).insert(kelvra_camera::camera::Exposure{nan}); },
       [](kelvra_ecs::World& w, Entity e) { w.entity_mut(e).remove<kelvra_camera::camera::Exposure>(); }},
      {"ColorGrading global.exposure = +inf", "ColorGrading::global.exposure",
       [&](kelvra_ecs::World& w, Entity e, const auto&) { grading(w, e).global.exposure = inf; },
       [&](kelvra_ecs::World& w, Entity e) { grading(w, e).global.exposure = 0.0F; }},
      {"ColorGrading global.post_saturation = NaN", "ColorGrading::global.post_saturation",
       [&](kelvra_ecs::World& w, Entity e, const auto&) { grading(w, e).global.post_saturation = nan; },
       [&](kelvra_ecs::World& w, Entity e) { grading(w, e).global.post_saturation = 1.0F; }},
      {"Skybox::brightness = -inf", "Skybox::brightness",
       [&](kelvra_ecs::World& w, Entity e, const auto& map) {
         w.entity_mut(e).insert(kelvra_core_pipeline::skybox::Skybox{.image = map, .brightness = -inf});
       },
       [](kelvra_ecs::World& w, Entity e) { w.entity_mut(e).remove<kelvra_core_pipeline::skybox::Skybox>(); }},
      {"EnvironmentMapLight::intensity = NaN", "EnvironmentMapLight::intensity",
       [&](kelvra_ecs::World& w, Entity e, const auto& map) {
         w.entity_mut(e).insert(kelvra_light::EnvironmentMapLight{.diffuse_map = map, .specular_map = map, .intensity = nan});
       },
       [](kelvra_ecs::World& w, Entity e) { w.entity_mut(e).remove<kelvra_light::EnvironmentMapLight>(); }},
      {"Viewport::depth = NaN..1", "Viewport::depth",
       [&](kelvra_ecs::World& w, Entity e, const auto&) { camera_of(w, e).viewport->depth.start = nan; },
       [&](kelvra_ecs::World& w, Entity e) { camera_of(w, e).viewport->depth.start = 0.0F; }},
      {"TemporalJitter::offset = (NaN, 0)", "TemporalJitter::offset",
       [&](kelvra_ecs::World& w, Entity e, const auto&) {
         w.entity_mut(e).insert(kelvra_render::camera::TemporalJitter{.offset = {nan, 0.0F}});
       },
       [](kelvra_ecs::World& w, Entity e) { w.entity_mut(e).remove<kelvra_render::camera::TemporalJitter>(); }},
      {"SubCameraView::offset = (+inf, 0)", "SubCameraView::offset",
       [&](kelvra_ecs::World& w, Entity e, const auto&) {
         camera_of(w, e).sub_camera_view =
             kelvra_camera::camera::SubCameraView{.full_size = {SIZE, SIZE}, .offset = {inf, 0.0F}, .size = {SIZE, SIZE}};
       },
       [&](kelvra_ecs::World& w, Entity e) { camera_of(w, e).sub_camera_view.reset(); }},
      {"OrthographicProjection::scale = NaN", "OrthographicProjection::scale",
       [&](kelvra_ecs::World& w, Entity e, const auto&) {
         OrthographicProjection ortho;
         ortho.scale = nan;
         *w.entity_mut(e).get_mut<Projection>() = Projection(ortho);
       },
       [](kelvra_ecs::World& w, Entity e) {
         *w.entity_mut(e).get_mut<Projection>() = Projection(kelvra_camera::projection::PerspectiveProjection{});
       }},
      {"PerspectiveProjection::far = NaN", "PerspectiveProjection::far",
       [&](kelvra_ecs::World& w, Entity e, const auto&) {
         kelvra_camera::projection::PerspectiveProjection perspective;
         perspective.far = nan;
         *w.entity_mut(e).get_mut<Projection>() = Projection(perspective);
       },
       [](kelvra_ecs::World& w, Entity e) {
         *w.entity_mut(e).get_mut<Projection>() = Projection(kelvra_camera::projection::PerspectiveProjection{});
       }},
      {"OrthographicProjection::near = +inf", "OrthographicProjection::near",
       [&](kelvra_ecs::World& w, Entity e, const auto&) {
         OrthographicProjection ortho = OrthographicProjection::default_3d();
         ortho.near = inf;
         *w.entity_mut(e).get_mut<Projection>() = Projection(ortho);
       },
       [](kelvra_ecs::World& w, Entity e) {
         *w.entity_mut(e).get_mut<Projection>() = Projection(kelvra_camera::projection::PerspectiveProjection{});
       }},
      // Left out: the target keeps the last picture drawn into it.
      {"Transform::rotation.x = NaN", "GlobalTransform::matrix3",
       [&](kelvra_ecs::World& w, Entity e, const auto&) { w.entity_mut(e).get_mut<Transform>()->rotation.x = nan; },
       [&](kelvra_ecs::World& w, Entity e) { *w.entity_mut(e).get_mut<Transform>() = a_at; }},
      {"VolumetricFog::ambient_intensity = +inf", "VolumetricFog::ambient_intensity",
       [&](kelvra_ecs::World& w, Entity e, const auto&) {
         w.entity_mut(sun).insert(kelvra_light::VolumetricLight{});
         kelvra_light::VolumetricFog fog;
         fog.ambient_intensity = inf;
         w.entity_mut(e).insert(fog);
       },
       [&](kelvra_ecs::World& w, Entity e) {
         w.entity_mut(e).remove<kelvra_light::VolumetricFog>();
         w.entity_mut(sun).remove<kelvra_light::VolumetricLight>();
       }},
  };

  const ms::Picture whole = render(image_a);
  const ms::Picture control = render(image_b);
  // Every record from here to the end: the GPU layer's errors are logged from the render thread,
  // up to the frames after a case.
  std::optional<platform::log::CaptureLogs> all;
  all.emplace();
  for (const CameraCase& c : cases) {
    SCOPED_TRACE(c.name);
    ms::Picture shot;
    std::vector<std::string> said;
    {
      platform::log::CaptureLogs logs;
      c.apply(world, a, cube);
      shot = render(image_a);
      said = warnings(logs);
    }
    c.undo(world, a);
    // Whole for a frame, so that the next bad value of the same setting is named again.
    app.update();
    std::string why;
    EXPECT_TRUE(ms::texels_near(shot.rgba, whole.rgba, TOLERANCE, &why)) << why;
    EXPECT_EQ(said.size(), 1U) << fmt::format("{}", fmt::join(said, "; "));
    if (said.empty()) continue;
    EXPECT_TRUE(said.front().starts_with(c.warned + " of camera " + fmt::format("{}", a))) << said.front();
    std::cout << "[camera cases vulkan] " << c.name << ": " << said.front() << "\n";
  }
  std::string why;
  EXPECT_TRUE(ms::texels_near(render(image_b).rgba, control.rgba, TOLERANCE, &why)) << why;
  EXPECT_TRUE(ms::texels_near(render(image_a).rgba, whole.rgba, TOLERANCE, &why)) << why;
  std::vector<std::string> errors;
  for (const auto& record : all->records()) {
    if (record.level == platform::log::Level::Error) errors.push_back(record.message);
  }
  all.reset();
  EXPECT_TRUE(errors.empty()) << fmt::format("{}", fmt::join(errors, "; "));
}

}  // namespace kelvra_internal::non_finite_sweep_test
