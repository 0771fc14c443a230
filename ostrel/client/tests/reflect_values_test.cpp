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

// The client's app as `main` builds it (never run), against the small asset set and an address
// that is no URL.
class ClientReflectValues : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("GPU_BACKEND", "noop", 1);
    ostrel_client::ClientSettings settings;
    settings.asset_root = OSTREL_SMALL_ASSETS;
    settings.server_address = "not a server";
    settings.report_path = fs::path(report_folder_.path()) / "fps.json";
    app_.emplace(ostrel_client::build_app(settings));
  }
  kelvra_ecs::World& world() { return app_->world(); }

  platform::testing::TempFolder report_folder_{"ostrel-client-reflect"};
  std::optional<kelvra_app::App> app_;
};

TEST_F(ClientReflectValues, EnumValuesOfUnknownVariantsAreErrorsOnEveryPathNeverStops) {
  const std::vector<Value> values = {{"an unknown variant", unknown_variant}, {"a typeless enum", typeless}};
  std::vector<const kr::TypeRegistration*> enums;
  // A copy: resources inserted below may move the world's own.
  const kelvra_ecs::reflect::AppTypeRegistry registry_arc =
      world().resource<kelvra_ecs::reflect::AppTypeRegistry>();
  {
    const auto registry = registry_arc.read();
    for (const kr::TypeRegistration& registration : *registry) {
      if (registration.type_info().as_enum() != nullptr) enums.push_back(&registration);
    }
  }
  ASSERT_FALSE(enums.empty());
  std::size_t components = 0;
  for (const kr::TypeRegistration* registration : enums) {
    const kr::TypeInfo& info = registration->type_info();
    const std::string type(info.type_path());
    const auto* from_reflect = registration->data<kr::ReflectFromReflect>();
    const auto* component = registration->data<ReflectComponent>();
    const auto* resource = registration->data<ReflectResource>();
    for (const Value& value : values) {
      SCOPED_TRACE(type + " given " + value.name);
      const kr::PartialReflectBox given = value.make(info);
      if (from_reflect != nullptr) {
        std::optional<kr::ReflectBox> built;
        EXPECT_EQ(stop_of([&] { built = from_reflect->from_reflect(given.as_ref()); }), "");
        EXPECT_FALSE(built.has_value());
      }
      if (component != nullptr) {
        ++components;
        kelvra_ecs::EntityWorldMut entity = world().spawn_empty();
        EXPECT_EQ(stop_of([&] {
                    const auto registry = registry_arc.read();
                    EXPECT_FALSE(component->try_insert(entity, given.as_ref(), *registry));
                  }),
                  "");
        entity.despawn();
      }
      if (resource != nullptr) {
        EXPECT_EQ(stop_of([&] {
                    const auto registry = registry_arc.read();
                    EXPECT_FALSE(resource->try_insert(world(), given.as_ref(), *registry));
                  }),
                  "");
      }
      if (component == nullptr && resource == nullptr) continue;

      // The same value in a dynamic scene: written directly, then by the spawner.
      kelvra_scene::DynamicScene scene;
      if (component != nullptr) {
        kelvra_scene::DynamicEntity holder{kelvra_ecs::Entity::from_index(1), {}};
        holder.components.push_back(value.make(info));
        scene.entities.push_back(std::move(holder));
      } else {
        scene.resources.push_back(value.make(info));
      }
      kelvra_ecs::EntityHashMap<kelvra_ecs::Entity> map;
      EXPECT_EQ(stop_of([&] { EXPECT_FALSE(scene.write_to_world(world(), map)); }), "");

      auto handle =
          world().resource_mut<kelvra_asset::Assets<kelvra_scene::DynamicScene>>().add(std::move(scene));
      const kelvra_ecs::Entity parent = world().spawn_empty().id();
      world().resource_mut<kelvra_scene::SceneSpawner>().queue_dynamic_scene_spawn(handle, parent);
      EXPECT_EQ(stop_of([&] { kelvra_scene::scene_spawner::scene_spawner_system(world()); }), "");
    }
  }
  EXPECT_GT(components, 0U);
}

}  // namespace reflect_values_test
