// Builds reflected values from arbitrary bytes, as a game builds them from its own data, and hands
// each to one type of the game client's whole type registry (client_registry.hpp) through every
// path that takes such a value: `from_reflect`, a component's and a resource's `try_insert`, a
// dynamic scene's `write_to_world` and one frame of the scene spawner. The values follow the
// chosen type's shape where the bytes say so (its field and variant names, the types of its
// fields) and stray from it where they say otherwise: unknown names, values of another kind,
// missing or extra fields, enums without a name or a represented type. Each path answers with a
// value or an error; a stop (a panic) is a finding, as is a crash, hang or unbounded allocation.
#include "client_registry.hpp"

#include <kelvra_asset/asset_events.hpp>
#include <kelvra_asset/assets.hpp>
#include <kelvra_ecs/entity/entity.hpp>
#include <kelvra_ecs/message/message.hpp>
#include <kelvra_ecs/reflect/component.hpp>
#include <kelvra_ecs/reflect/resource.hpp>
#include <kelvra_ecs/world/world.hpp>
#include <kelvra_reflect/builtins/primitives.hpp>
#include <kelvra_reflect/builtins/std_values.hpp>
#include <kelvra_reflect/kinds/dynamic_enum.hpp>
#include <kelvra_reflect/kinds/dynamic_struct.hpp>
#include <kelvra_reflect/kinds/list.hpp>
#include <kelvra_reflect/kinds/tuple.hpp>
#include <kelvra_reflect/kinds/tuple_struct.hpp>
#include <kelvra_reflect/type/type_data.hpp>
#include <kelvra_reflect/type/type_info.hpp>
#include <kelvra_reflect/type/type_registry.hpp>
#include <kelvra_scene/dynamic_scene.hpp>
#include <kelvra_scene/scene.hpp>
#include <kelvra_scene/scene_spawner.hpp>
#include <kelvra_scene/spawn_systems.hpp>

#include <platform/base/panic.hpp>
#include <platform/log/log.hpp>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace kr = kelvra_reflect;
using kelvra_ecs::World;
using kelvra_ecs::reflect::AppTypeRegistry;
using kelvra_ecs::reflect::ReflectComponent;
using kelvra_ecs::reflect::ReflectResource;

// How deep a built value nests, and how many fields a level holds at the most.
constexpr int MAX_DEPTH = 4;
constexpr std::size_t MAX_FIELDS = 6;

struct Client {
  const AppTypeRegistry& registry;
  // The registered types in type-path order, so that a byte names the same type in every run.
  std::vector<const kr::TypeRegistration*> types;
};

const Client& client() {
  static const Client* made = [] {
    auto* built = new Client{client_scene_fuzz::quiet_client_registry(), {}};
    for (const kr::TypeRegistration& registration : *built->registry.read()) built->types.push_back(&registration);
    std::sort(built->types.begin(), built->types.end(), [](const auto* a, const auto* b) {
      return a->type_info().type_path() < b->type_info().type_path();
    });
    return built;
  }();
  return *made;
}

// Reads the input front to back; an exhausted input reads as zeros.
class Bytes {
 public:
  explicit Bytes(std::span<const std::uint8_t> data) : data_(data) {}

  std::uint8_t byte() { return next_ < data_.size() ? data_[next_++] : 0; }
  std::size_t below(std::size_t count) { return count == 0 ? 0 : (std::size_t{byte()} << 8U | byte()) % count; }
  template <class T>
  T raw() {
    T value{};
    std::uint8_t bytes[sizeof(T)] = {};
    for (std::uint8_t& b : bytes) b = byte();
    std::memcpy(&value, bytes, sizeof(T));
    return value;
  }
  std::string text() {
    const std::size_t length = byte() % 12;
    std::string out;
    for (std::size_t i = 0; i < length; ++i) out += static_cast<char>(byte());
    return out;
  }

 private:
  std::span<const std::uint8_t> data_;
  std::size_t next_ = 0;
};

kr::PartialReflectBox build(Bytes& in, const kr::TypeInfo* shape, int depth);

// A concrete value of a plain type, whatever the shape asks for.
kr::PartialReflectBox primitive(Bytes& in) {
  switch (in.byte() % 6) {
    case 0:
      return kr::partial_reflect_box(in.raw<float>());
    case 1:
      return kr::partial_reflect_box(in.raw<std::int32_t>());
    case 2:
      return kr::partial_reflect_box(in.raw<std::uint32_t>());
    case 3:
      return kr::partial_reflect_box(in.byte() % 2 == 1);
    case 4:
      return kr::partial_reflect_box(in.raw<double>());
    default:
      return kr::partial_reflect_box(in.text());
  }
}

// A name from `known` or, now and then, one of the input's own.
std::string name_from(Bytes& in, const std::vector<std::string_view>& known) {
  if (known.empty() || in.byte() % 5 == 0) return in.text();
  return std::string(known[in.below(known.size())]);
}

// A struct's fields: the shape's, each there or not, and perhaps one the shape lacks.
template <class Field>
kr::DynamicStruct named_fields(Bytes& in, const std::vector<Field>& fields, int depth) {
  kr::DynamicStruct out;
  for (const Field& field : fields) {
    if (out.field_len() >= MAX_FIELDS) break;
    if (in.byte() % 4 != 0) out.insert_boxed(field.name(), build(in, field.type_info(), depth + 1));
  }
  if (in.byte() % 4 == 0) out.insert_boxed(in.text(), build(in, nullptr, depth + 1));
  return out;
}

// A tuple's fields: as many as the shape has, give or take one.
template <class Field, class Tuple>
void unnamed_fields(Bytes& in, const std::vector<Field>& fields, Tuple& out, int depth) {
  std::size_t count = fields.size();
  const std::uint8_t change = in.byte() % 4;
  if (change == 0 && count > 0) --count;
  if (change == 1) ++count;
  count = std::min(count, MAX_FIELDS);
  for (std::size_t i = 0; i < count; ++i) {
    out.insert_boxed(build(in, i < fields.size() ? fields[i].type_info() : nullptr, depth + 1));
  }
}

// An enum value; `type` (null for none) is an enum's type.
kr::PartialReflectBox enum_value(Bytes& in, const kr::TypeInfo* type, int depth) {
  const kr::EnumInfo* shape = type != nullptr ? type->as_enum() : nullptr;
  if (in.byte() % 8 == 0) return kr::DynamicEnum().into_box();  // no name, no type
  std::vector<std::string_view> names;
  if (shape != nullptr) names = shape->variant_names();
  const std::string name = name_from(in, names);
  const kr::VariantInfo* variant = shape != nullptr ? shape->variant(name) : nullptr;
  kr::DynamicVariant payload;
  switch (in.byte() % 3) {
    case 0:
      break;  // a unit variant
    case 1: {
      kr::DynamicTuple tuple;
      static const std::vector<kr::UnnamedField> NO_FIELDS;
      const auto* fields = variant != nullptr ? variant->as_tuple() : nullptr;
      unnamed_fields(in, fields != nullptr ? fields->fields() : NO_FIELDS, tuple, depth);
      payload = kr::DynamicVariant(std::move(tuple));
      break;
    }
    default: {
      static const std::vector<kr::NamedField> NO_FIELDS;
      const auto* fields = variant != nullptr ? variant->as_struct() : nullptr;
      payload = kr::DynamicVariant(named_fields(in, fields != nullptr ? fields->fields() : NO_FIELDS, depth));
      break;
    }
  }
  kr::DynamicEnum out(name, std::move(payload));
  if (shape != nullptr && in.byte() % 2 == 0) out.set_represented_type(type);
  return std::move(out).into_box();
}

// A value for `shape` (any when null): mostly of its kind, sometimes of another.
kr::PartialReflectBox build(Bytes& in, const kr::TypeInfo* shape, int depth) {
  const std::uint8_t pick = in.byte();
  if (depth >= MAX_DEPTH || pick % 7 == 0) return primitive(in);
  // One time in seven the value takes a kind of its own choosing.
  if (shape == nullptr || pick % 7 == 1) {
    static const std::vector<kr::NamedField> NO_NAMED;
    switch (pick % 3) {
      case 0:
        return enum_value(in, nullptr, depth);
      case 1:
        return named_fields(in, NO_NAMED, depth).into_box();
      default: {
        kr::DynamicList list;
        const std::size_t count = in.byte() % MAX_FIELDS;
        for (std::size_t i = 0; i < count; ++i) list.push_box(build(in, nullptr, depth + 1));
        return kr::partial_reflect_box(std::move(list));
      }
    }
  }
  if (shape->as_enum() != nullptr) return enum_value(in, shape, depth);
  if (const kr::StructInfo* info = shape->as_struct()) {
    kr::DynamicStruct out = named_fields(in, info->fields(), depth);
    if (in.byte() % 2 == 0) out.set_represented_type(shape);
    return std::move(out).into_box();
  }
  if (const kr::TupleStructInfo* info = shape->as_tuple_struct()) {
    kr::DynamicTupleStruct out;
    unnamed_fields(in, info->fields(), out, depth);
    if (in.byte() % 2 == 0) out.set_represented_type(shape);
    return std::move(out).into_box();
  }
  return primitive(in);
}

// Reports a stop on one of the paths, then ends the run as a finding.
template <class F>
void never_stops(const char* path, const kr::TypeRegistration& type, F&& run) {
  try {
    run();
  } catch (const platform::base::Panic& stop) {
    std::fprintf(stderr, "%s of %.*s stopped: %s\n", path, static_cast<int>(type.type_info().type_path().size()),
                 type.type_info().type_path().data(), stop.what());
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Client& game = client();
  Bytes in(std::span(data, size));
  const kr::TypeRegistration& type = *game.types[in.below(game.types.size())];
  const kr::TypeInfo& info = type.type_info();
  const auto registry = game.registry.read();

  if (const auto* from_reflect = type.data<kr::ReflectFromReflect>()) {
    const kr::PartialReflectBox value = build(in, &info, 0);
    never_stops("from_reflect", type, [&] { (void)from_reflect->from_reflect(value.as_ref()); });
  }
  const auto* component = type.data<ReflectComponent>();
  const auto* resource = type.data<ReflectResource>();
  if (component == nullptr && resource == nullptr) return 0;

  World world;
  client_scene_fuzz::add_scene_resources(world, game.registry);
  if (component != nullptr) {
    const kr::PartialReflectBox value = build(in, &info, 0);
    kelvra_ecs::EntityWorldMut entity = world.spawn_empty();
    never_stops("try_insert", type, [&] { (void)component->try_insert(entity, value.as_ref(), *registry); });
  }
  if (resource != nullptr) {
    const kr::PartialReflectBox value = build(in, &info, 0);
    never_stops("the resource's try_insert", type,
                [&] { (void)resource->try_insert(world, value.as_ref(), *registry); });
  }

  // The same kind of value in a dynamic scene, written directly and then by the spawner.
  const auto scene_of = [&] {
    kelvra_scene::DynamicScene scene;
    if (component != nullptr) {
      kelvra_scene::DynamicEntity holder{kelvra_ecs::Entity::from_index(1), {}};
      holder.components.push_back(build(in, &info, 0));
      scene.entities.push_back(std::move(holder));
    } else {
      scene.resources.push_back(build(in, &info, 0));
    }
    return scene;
  };
  kelvra_scene::DynamicScene written = scene_of();
  kelvra_ecs::EntityHashMap<kelvra_ecs::Entity> map;
  never_stops("write_to_world", type, [&] { (void)written.write_to_world(world, map); });
  auto handle = world.resource_mut<kelvra_asset::Assets<kelvra_scene::DynamicScene>>().add(scene_of());
  const kelvra_ecs::Entity parent = world.spawn_empty().id();
  world.resource_mut<kelvra_scene::SceneSpawner>().queue_dynamic_scene_spawn(handle, parent);
  never_stops("the scene spawner", type, [&] { kelvra_scene::scene_spawner::scene_spawner_system(world); });
  return 0;
}
