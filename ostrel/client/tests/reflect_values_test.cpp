// Dynamic values a game builds in code, given to every enum type in the client's type registry:
// an enum naming a variant the type lacks, and an enum without a name or a represented type. Each
// path that takes a reflected value answers with an error (or, for the scene spawner, a logged
// error) and never stops the program.

#include "ostrel_client/client_app.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>
#include <kelvra_app/app.hpp>
#include <kelvra_asset/assets.hpp>
#include <kelvra_ecs/reflect/app_type_registry.hpp>
#include <kelvra_ecs/reflect/component.hpp>
#include <kelvra_ecs/reflect/resource.hpp>
#include <kelvra_reflect/kinds/dynamic_enum.hpp>
#include <kelvra_reflect/kinds/dynamic_struct.hpp>
#include <kelvra_reflect/kinds/tuple_struct.hpp>
#include <kelvra_reflect/type/type_data.hpp>
#include <kelvra_reflect/type/type_registry.hpp>
#include <kelvra_scene/dynamic_scene.hpp>
#include <kelvra_scene/scene_spawner.hpp>
#include <kelvra_scene/spawn_systems.hpp>
#include <platform/base/panic.hpp>
#include <platform/log/log.hpp>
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

// The client's app as `main` builds it (never run), against the small asset set and an address
// that is no URL, writing its report into `report_folder`.
kelvra_app::App client_app(const platform::testing::TempFolder& report_folder) {
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  setenv("GPU_BACKEND", "noop", 1);
  ostrel_client::ClientSettings settings;
  settings.asset_root = OSTREL_SMALL_ASSETS;
  settings.server_address = "not a server";
  settings.report_path = fs::path(report_folder.path()) / "fps.json";
  return ostrel_client::build_app(settings);
}

// Every enum registered by the client's app through every path; ends the child with code 0.
[[noreturn]] void every_enum_through_every_path() {
  const platform::testing::TempFolder report_folder("ostrel-client-reflect");
  kelvra_app::App app = client_app(report_folder);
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

// The record `info` describes with field `field` an enum naming a variant its type lacks (a tuple
// struct's fields before it absent, so only a one-field tuple struct converts), or none when the
// field is not an enum.
std::optional<kr::PartialReflectBox> record_with_unknown_variant(const kr::TypeInfo& info,
                                                                 std::size_t field) {
  if (const kr::StructInfo* record = info.as_struct()) {
    const kr::TypeInfo* field_info = record->field_at(field)->type_info();
    if (field_info == nullptr || field_info->as_enum() == nullptr) return std::nullopt;
    kr::DynamicStruct value;
    value.set_represented_type(&info);
    value.insert_boxed(record->field_at(field)->name(), unknown_variant(*field_info));
    return std::move(value).into_box();
  }
  const kr::TupleStructInfo* record = info.as_tuple_struct();
  const kr::TypeInfo* field_info = record->field_at(field)->type_info();
  if (field_info == nullptr || field_info->as_enum() == nullptr || field != 0) return std::nullopt;
  kr::DynamicTupleStruct value;
  value.set_represented_type(&info);
  value.insert_boxed(unknown_variant(*field_info));
  return std::move(value).into_box();
}

// The warnings in `logs` that name `type`, `field` and the unknown variant.
std::size_t warnings_naming(const platform::log::CaptureLogs& logs, std::string_view type,
                            std::string_view field) {
  std::size_t count = 0;
  for (const platform::log::Record& record : logs.records()) {
    const std::string& text = record.message;
    if (record.level == platform::log::Level::Warn &&
        text.find(fmt::format("`{}`", type)) != std::string::npos &&
        text.find(fmt::format("`{}`", field)) != std::string::npos &&
        text.find("`NoSuchVariant`") != std::string::npos)
      ++count;
  }
  return count;
}

// Every record registered by the client's app (structs and tuple structs) with an unknown variant in
// each of its enum fields, through from_reflect, the component and resource insertions and a dynamic
// scene's write into the world: each
// conversion that builds the record, and so drops the value, says so in exactly one warning naming
// the type, the field and the variant; one that builds nothing says it at most once. Ends the child
// with code 0, or 1 naming every conversion that broke the rule.
[[noreturn]] void every_record_says_each_dropped_variant_once() {
  const platform::testing::TempFolder report_folder("ostrel-client-reflect");
  kelvra_app::App app = client_app(report_folder);
  kelvra_ecs::World& world = app.world();
  const kelvra_ecs::reflect::AppTypeRegistry types = world.resource<kelvra_ecs::reflect::AppTypeRegistry>();
  std::vector<const kr::TypeRegistration*> records;
  {
    const auto registry = types.read();
    for (const kr::TypeRegistration& registration : *registry) {
      const kr::TypeInfo& info = registration.type_info();
      if (info.as_struct() != nullptr || info.as_tuple_struct() != nullptr) records.push_back(&registration);
    }
  }
  std::vector<std::string> broken;
  std::size_t dropped = 0;
  const auto judge = [&](const std::string& at, bool built, std::size_t said) {
    if (built) ++dropped;
    if (built ? said != 1 : said > 1)
      broken.push_back(fmt::format("{}: built {}, said {} times", at, built, said));
  };
  for (const kr::TypeRegistration* registration : records) {
    const kr::TypeInfo& info = registration->type_info();
    const std::size_t fields =
        info.as_struct() != nullptr ? info.as_struct()->field_len() : info.as_tuple_struct()->field_len();
    const auto* from_reflect = registration->data<kr::ReflectFromReflect>();
    const auto* component = registration->data<ReflectComponent>();
    const auto* resource = registration->data<ReflectResource>();
    for (std::size_t f = 0; f < fields; ++f) {
      const std::optional<kr::PartialReflectBox> given = record_with_unknown_variant(info, f);
      if (!given) continue;
      const std::string field = info.as_struct() != nullptr
                                    ? std::string(info.as_struct()->field_at(f)->name())
                                    : std::to_string(f);
      const std::string at = fmt::format("{} field {}", info.type_path(), field);
      if (from_reflect != nullptr) {
        const platform::log::CaptureLogs logs;
        const bool built = from_reflect->from_reflect(given->as_ref()).has_value();
        judge(at + " from_reflect", built, warnings_naming(logs, info.type_path(), field));
      }
      if (component != nullptr) {
        kelvra_ecs::EntityWorldMut entity = world.spawn_empty();
        const platform::log::CaptureLogs logs;
        const bool built = component->try_insert(entity, given->as_ref(), *types.read()).has_value();
        judge(at + " try_insert", built, warnings_naming(logs, info.type_path(), field));
        entity.despawn();
      }
      if (resource != nullptr) {
        const platform::log::CaptureLogs logs;
        const bool built = resource->try_insert(world, given->as_ref(), *types.read()).has_value();
        judge(at + " the resource's try_insert", built, warnings_naming(logs, info.type_path(), field));
      }
      if (component == nullptr && resource == nullptr) continue;
      // The same value in a dynamic scene, written into the world.
      kelvra_scene::DynamicScene scene;
      if (component != nullptr) {
        kelvra_scene::DynamicEntity holder{kelvra_ecs::Entity::from_index(1), {}};
        holder.components.push_back(*record_with_unknown_variant(info, f));
        scene.entities.push_back(std::move(holder));
      } else {
        scene.resources.push_back(*record_with_unknown_variant(info, f));
      }
      kelvra_ecs::EntityHashMap<kelvra_ecs::Entity> map;
      const platform::log::CaptureLogs logs;
      const bool built = scene.write_to_world(world, map).has_value();
      judge(at + " write_to_world", built, warnings_naming(logs, info.type_path(), field));
      for (const auto& [from, to] : map) world.despawn(to);
    }
  }
  check(dropped > 0, "no conversion dropped an unknown variant");
  if (!broken.empty()) {
    const std::string listed =
        fmt::format("{} conversions broke the rule:\n{}", broken.size(), fmt::join(broken, "\n"));
    check(false, listed);
  }
  std::_Exit(0);
}

// In a child of its own: the client's app opens the process's one event loop.
using ClientReflectValuesDeathTest = platform::testing::IsolatedTest;

TEST_F(ClientReflectValuesDeathTest, EnumValuesOfUnknownVariantsAreErrorsOnEveryPathNeverStops) {
  EXPECT_EXIT(every_enum_through_every_path(), ::testing::ExitedWithCode(0), "");
}

TEST_F(ClientReflectValuesDeathTest, EveryRecordSaysEachDroppedVariantOnce) {
  EXPECT_EXIT(every_record_says_each_dropped_variant_once(), ::testing::ExitedWithCode(0), "");
}

}  // namespace reflect_values_test
