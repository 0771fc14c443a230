// Dynamic values a game builds in code, given to every enum type in the client's type registry:
// an enum naming a variant the type lacks, and an enum without a name or a represented type. Each
// path that takes a reflected value answers with an error (or, for the scene spawner, a logged
// error) and never stops the program.

#include "ostrel_client/client_app.hpp"

#include <gtest/gtest.h>
#include <kelvra_app/app.hpp>
#include <kelvra_asset/assets.hpp>
#include <kelvra_ecs/reflect/app_type_registry.hpp>
#include <kelvra_ecs/reflect/component.hpp>
#include <kelvra_ecs/reflect/resource.hpp>
#include <kelvra_reflect/kinds/dynamic_enum.hpp>
#include <kelvra_reflect/type/type_data.hpp>
#include <kelvra_reflect/type/type_registry.hpp>
#include <kelvra_scene/dynamic_scene.hpp>
#include <kelvra_scene/scene_spawner.hpp>
#include <kelvra_scene/spawn_systems.hpp>
#include <platform/base/panic.hpp>
#include <platform/testing/death_test.hpp>
#include <platform/testing/temp_folder.hpp>

#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace reflect_values_test {

namespace fs = std::filesystem;
namespace kr = kelvra_reflect;
using kelvra_ecs::reflect::ReflectComponent;
using kelvra_ecs::reflect::ReflectResource;

// The text of a stop, or "" when `run` returns.
std::string stop_of(const std::function<void()>& run) {
  try {
    run();
  } catch (const platform::base::Panic& stop) {
    return stop.what();
  }
  return {};
}

struct Value {
  const char* name;
  std::function<kr::PartialReflectBox(const kr::TypeInfo&)> make;
};

kr::PartialReflectBox unknown_variant(const kr::TypeInfo& info) {
  kr::DynamicEnum value("NoSuchVariant", kr::DynamicVariant());
  value.set_represented_type(&info);
  return std::move(value).into_box();
}
kr::PartialReflectBox typeless(const kr::TypeInfo&) { return kr::DynamicEnum().into_box(); }

// Fails the check in the child: names what failed and ends it with code 1.
void check(bool ok, const std::string& what) {
  if (!ok) platform::testing::child_fail(what.c_str());
}

// Every enum registered by the client's app as `main` builds it (never run), against the small
// asset set and an address that is no URL, through every path; ends the child with code 0.
[[noreturn]] void every_enum_through_every_path() {
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  setenv("GPU_BACKEND", "noop", 1);
  const platform::testing::TempFolder report_folder("ostrel-client-reflect");
  ostrel_client::ClientSettings settings;
  settings.asset_root = OSTREL_SMALL_ASSETS;
  settings.server_address = "not a server";
  settings.report_path = fs::path(report_folder.path()) / "fps.json";
  kelvra_app::App app = ostrel_client::build_app(settings);
  kelvra_ecs::World& world = app.world();

  const std::vector<Value> values = {{"an unknown variant", unknown_variant}, {"a typeless enum", typeless}};
  // A copy: resources inserted below may move the world's own.
  const kelvra_ecs::reflect::AppTypeRegistry types = world.resource<kelvra_ecs::reflect::AppTypeRegistry>();
  std::vector<const kr::TypeRegistration*> enums;
  {
    const auto registry = types.read();
    for (const kr::TypeRegistration& registration : *registry) {
      if (registration.type_info().as_enum() != nullptr) enums.push_back(&registration);
    }
  }
  check(!enums.empty(), "the client registers enums");
  std::size_t components = 0;
  std::size_t resources = 0;
  for (const kr::TypeRegistration* registration : enums) {
    const kr::TypeInfo& info = registration->type_info();
    const auto* from_reflect = registration->data<kr::ReflectFromReflect>();
    const auto* component = registration->data<ReflectComponent>();
    const auto* resource = registration->data<ReflectResource>();
    for (const Value& value : values) {
      const std::string at = std::string(info.type_path()) + " given " + value.name + ": ";
      const kr::PartialReflectBox given = value.make(info);
      if (from_reflect != nullptr) {
        std::optional<kr::ReflectBox> built;
        check(stop_of([&] { built = from_reflect->from_reflect(given.as_ref()); }).empty(),
              at + "from_reflect stops");
        check(!built.has_value(), at + "from_reflect builds a value");
      }
      if (component != nullptr) {
        ++components;
        kelvra_ecs::EntityWorldMut entity = world.spawn_empty();
        bool inserted = true;
        check(stop_of([&] {
                inserted = component->try_insert(entity, given.as_ref(), *types.read()).has_value();
              }).empty(),
              at + "try_insert stops");
        check(!inserted, at + "try_insert succeeds");
        entity.despawn();
      }
      if (resource != nullptr) {
        ++resources;
        bool inserted = true;
        check(stop_of([&] {
                inserted = resource->try_insert(world, given.as_ref(), *types.read()).has_value();
              }).empty(),
              at + "the resource's try_insert stops");
        check(!inserted, at + "the resource's try_insert succeeds");
      }
      if (component == nullptr && resource == nullptr) continue;

      // The same value in a dynamic scene: written directly, then by the spawner, which logs the
      // failed write.
      kelvra_scene::DynamicScene scene;
      if (component != nullptr) {
        kelvra_scene::DynamicEntity holder{kelvra_ecs::Entity::from_index(1), {}};
        holder.components.push_back(value.make(info));
        scene.entities.push_back(std::move(holder));
      } else {
        scene.resources.push_back(value.make(info));
      }
      kelvra_ecs::EntityHashMap<kelvra_ecs::Entity> map;
      bool written = true;
      check(stop_of([&] { written = scene.write_to_world(world, map).has_value(); }).empty(),
            at + "write_to_world stops");
      check(!written, at + "write_to_world succeeds");

      auto handle =
          world.resource_mut<kelvra_asset::Assets<kelvra_scene::DynamicScene>>().add(std::move(scene));
      const kelvra_ecs::Entity parent = world.spawn_empty().id();
      world.resource_mut<kelvra_scene::SceneSpawner>().queue_dynamic_scene_spawn(handle, parent);
      check(stop_of([&] { kelvra_scene::scene_spawner::scene_spawner_system(world); }).empty(),
            at + "the spawner stops");
    }
  }
  check(components > 0 && resources > 0, "the client registers enum components and resources");
  std::_Exit(0);
}

// In a child of its own: the client's app opens the process's one event loop.
using ClientReflectValuesDeathTest = platform::testing::IsolatedTest;

TEST_F(ClientReflectValuesDeathTest, EnumValuesOfUnknownVariantsAreErrorsOnEveryPathNeverStops) {
  EXPECT_EXIT(every_enum_through_every_path(), ::testing::ExitedWithCode(0), "");
}

}  // namespace reflect_values_test
