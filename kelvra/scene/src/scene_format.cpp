/*
 * Reads a serialized scene into a DynamicScene, guided by a registry of reflected types.
 * read_scene opens the outer record, whose visitor passes the field values to nested
 * deserializers, which go down through the entities to their components. Seeds ask the reader for
 * a shape and visitors take what arrives, so control alternates between the two on the way down.
 * Types are checked against the registry while reading, before their values are parsed. The first
 * failed Status travels back up through the levels and ends the read.
 */
#include "kelvra_scene/scene_format.hpp"

#include "kelvra_scene/reflect_utils.hpp"
#include "kelvra_scene/scene_spawn_error.hpp"

#include <kelvra_ecs/reflect/component.hpp>
#include <kelvra_ecs/reflect/from_world.hpp>
#include <kelvra_ecs/reflect/resource.hpp>
#include <kelvra_reflect/serial/reader.hpp>
#include <kelvra_reflect/type/type_registry.hpp>

#include <platform/base/hash.hpp>
#include <platform/serial/reader.hpp>

#include <fmt/format.h>

#include <array>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace kelvra_scene::scene_format {

namespace {

namespace serial = platform::serial;

using kelvra_reflect::PartialReflectBox;
using kelvra_reflect::TypeRegistration;
using kelvra_reflect::TypeRegistry;
using serial::Error;
using serial::Status;

constexpr std::string_view SCENE_STRUCT = "Scene";
constexpr std::string_view ENTITY_STRUCT = "Entity";
// The order must match SceneField, because the index of a matched name is cast to the enum:
// "entities" is found at index 1 and becomes SceneField::Entities. The duplicate-field and
// missing-field errors also pick their names by position.
constexpr std::array<std::string_view, 2> SCENE_FIELDS = {"resources", "entities"};
constexpr std::array<std::string_view, 1> ENTITY_FIELDS = {"components"};

enum class SceneField : unsigned char { Resources, Entities };
enum class EntityField : unsigned char { Components };

// Reads a field name of a record and gives its index among `names`; any other name is the
// unknown-field error listing them (the reader adds the record's name).
class FieldVisitor final : public serial::Visitor {
 public:
  explicit FieldVisitor(std::span<const std::string_view> names) noexcept : names_(names) {}
  [[nodiscard]] std::string expecting() const override { return "field identifier"; }
  Status visit_str(std::string_view name) override {
    for (std::size_t i = 0; i < names_.size(); ++i) {
      if (names_[i] == name) {
        index = i;
        return {};
      }
    }
    return serial::fail(Error::unknown_field(name, names_));
  }
  // Meaningful only after visit_str has succeeded. The initial 0 is also a valid index, so it
  // cannot be used to detect a name that was refused.
  std::size_t index = 0;

 private:
  std::span<const std::string_view> names_;
};

// Asks the reader for an identifier and casts the index FieldVisitor found to Field. The cast is
// in range only while the enum has an enumerator for each entry of the names, in the same order. A
// refused name returns before the cast and leaves the value at its default.
template <class Field>
class FieldSeed final : public serial::Seed {
 public:
  explicit FieldSeed(std::span<const std::string_view> names) noexcept : names_(names) {}
  Status read(serial::Reader& reader) override {
    FieldVisitor visitor(names_);
    if (Status read = reader.read_identifier(visitor); !read) return read;
    value = static_cast<Field>(visitor.index);
    return {};
  }
  Field value{};

 private:
  std::span<const std::string_view> names_;
};

// The type data a registration needs for its values to be written into a world as `kind`.
bool has_kind_data(const TypeRegistration& registration, SceneMapKind kind) {
  return kind == SceneMapKind::Components ? registration.contains<kelvra_ecs::reflect::ReflectComponent>()
                                          : registration.contains<kelvra_ecs::reflect::ReflectResource>();
}

// Takes its text from SceneSpawnError, so the read error has the wording of the spawn error. A
// component `a::B` without ReflectComponent gives "scene contains the unregistered component
// `a::B`" and the advice that follows it.
Error missing_kind_data(const TypeRegistration& registration, SceneMapKind kind) {
  std::string path(registration.type_path());
  const SceneSpawnError error = kind == SceneMapKind::Components
                                    ? SceneSpawnError::UnregisteredComponent(std::move(path))
                                    : SceneSpawnError::UnregisteredResource(std::move(path));
  return Error::custom(error.to_string());
}

// Whether the writer can build a value of the type without `ReflectFromReflect`.
bool builds_without_conversion(const TypeRegistration& registration) {
  return registration.contains<kelvra_reflect::ReflectDefault>() ||
         registration.contains<kelvra_ecs::reflect::ReflectFromWorld>();
}

// Looks a type key up and checks, before its value is read, that the map may hold the type: it is
// registered, not given before in this map, has the type data of the map's kind, and its values
// can be built into a world.
class TypeKeyVisitor final : public serial::Visitor {
 public:
  using Seen = platform::base::HashSet<kelvra_reflect::TypeId, kelvra_reflect::TypeIdHash>;

  // The set is borrowed from the map being read and must outlive the visitor. A new visitor is
  // made for each key, so the set is what carries the earlier types from one key to the next.
  TypeKeyVisitor(const TypeRegistry& registry, SceneMapKind kind, Seen& seen) noexcept
      : registry_(registry), kind_(kind), seen_(seen) {}
  [[nodiscard]] std::string expecting() const override { return "string containing `type` entry"; }
  Status visit_str(std::string_view path) override {
    const TypeRegistration* found = registry_.get_with_type_path(path);
    if (found == nullptr) {
      return serial::fail(
          kelvra_reflect::make_custom_error(fmt::format("no registration found for `{}`", path)));
    }
    // insert reports false in second when the type id is already present. The comparison is on the
    // id of the type found, not on the text of the key.
    if (!seen_.insert(found->type_id()).second) {
      return serial::fail(Error::custom(fmt::format("duplicate reflect type: `{}`", found->type_path())));
    }
    if (!has_kind_data(*found, kind_)) return serial::fail(missing_kind_data(*found, kind_));
    // One of the three kinds of type data is enough to pass. With ReflectFromReflect alone the
    // answer is not final, since the conversion may still turn down a particular value;
    // TypedValueSeed checks that once the value is read.
    if (!found->contains<kelvra_reflect::ReflectFromReflect>() && !builds_without_conversion(*found)) {
      return serial::fail(Error::custom(fmt::format(
          "scene contains the type `{}`, whose values cannot be built from reflected data. consider adding "
          "`ReflectFromReflect`, `ReflectDefault` or `ReflectFromWorld` to the type's registration",
          found->type_path())));
    }
    // Set last, so a non-null registration means that all the checks above have passed.
    registration = found;
    return {};
  }
  const TypeRegistration* registration = nullptr;

 private:
  const TypeRegistry& registry_;
  SceneMapKind kind_;
  Seen& seen_;
};

class TypeKeySeed final : public serial::Seed {
 public:
  TypeKeySeed(const TypeRegistry& registry, SceneMapKind kind, TypeKeyVisitor::Seen& seen) noexcept
      : visitor_(registry, kind, seen) {}
  Status read(serial::Reader& reader) override { return reader.read_str(visitor_); }
  // Valid only after a key was read successfully, because the pointer is null until then.
  // SceneMapVisitor calls it after it has ruled out both an error and the end of the map.
  [[nodiscard]] const TypeRegistration& registration() const noexcept { return *visitor_.registration; }

 private:
  TypeKeyVisitor visitor_;
};

// Reads the value of one type key with a typed reader of its own (which starts the thread's type
// chain afresh), converts it to the concrete type where the registration can, and refuses a value
// the writer could not build.
class TypedValueSeed final : public serial::Seed {
 public:
  TypedValueSeed(const TypeRegistration& registration, const TypeRegistry& registry,
                 SceneMapKind kind) noexcept
      : registration_(registration), registry_(registry), kind_(kind) {}

  Status read(serial::Reader& reader) override {
    kelvra_reflect::TypedReflectDeserializer typed(registration_, registry_);
    if (Status read = typed.read(reader); !read) return read;
    PartialReflectBox read_value = typed.take();
    const auto* convert =
        registry_.get_type_data<kelvra_reflect::ReflectFromReflect>(registration_.type_id());
    // A value that is already concrete is left alone. When from_reflect gives nothing, the dynamic
    // value is kept and the next check decides whether it will do.
    if (convert != nullptr && read_value.as_ref().is_dynamic()) {
      if (std::optional<kelvra_reflect::ReflectBox> concrete = convert->from_reflect(read_value.as_ref())) {
        read_value = std::move(*concrete).into_partial_reflect();
      }
    }
    // Still dynamic here means that the type has no ReflectFromReflect or that the conversion gave
    // nothing. With ReflectDefault registered such a value passes and stays dynamic; with
    // ReflectFromReflect as the only type data it is refused.
    if (read_value.as_ref().is_dynamic() && !builds_without_conversion(registration_)) {
      return serial::fail(Error::custom(fmt::format(
          "scene contains a value of `{}` that its `ReflectFromReflect` does not take. consider adding "
          "`ReflectDefault` or `ReflectFromWorld` to the type's registration",
          registration_.type_path())));
    }
    // The writer maps the entities of a resource on a copy of the value, which must be of the type
    // itself.
    if (kind_ == SceneMapKind::Resources &&
        registration_.contains<kelvra_ecs::reflect::ReflectMapEntities>() &&
        reflect_utils::clone_reflect_value(read_value.as_ref(), registration_).as_ref().is_dynamic()) {
      return serial::fail(Error::custom(fmt::format(
          "scene contains a value of the resource `{}` whose entities cannot be mapped: the value does not "
          "convert to the type itself",
          registration_.type_path())));
    }
    value.emplace(std::move(read_value));
    return {};
  }

  // Filled only at the end of a successful read. SceneMapVisitor dereferences it without a test,
  // so a new path that returns success must fill it too.
  std::optional<PartialReflectBox> value;

 private:
  const TypeRegistration& registration_;
  const TypeRegistry& registry_;
  SceneMapKind kind_;
};

// Reads pairs of type key and value and appends the values to the output in input order. An empty
// map succeeds and adds nothing. After a failure the values read so far remain in the output, so
// the Status has to be checked before the list is used.
class SceneMapVisitor final : public serial::Visitor {
 public:
  SceneMapVisitor(const TypeRegistry& registry, SceneMapKind kind,
                  std::vector<PartialReflectBox>& out) noexcept
      : registry_(registry), kind_(kind), out_(out) {}
  [[nodiscard]] std::string expecting() const override { return "map of reflect types"; }
  Status visit_map(serial::MapAccess& map) override {
    // The set lives for one map. Two entities may therefore hold the same component type, while
    // one entity that names it twice is refused.
    TypeKeyVisitor::Seen seen;
    for (;;) {
      TypeKeySeed key(registry_, kind_, seen);
      serial::Result<bool> more = map.next_key_seed(key);
      // Two answers are packed in the result: the outer one says whether reading failed, the inner
      // bool whether there was another key. The error has to be ruled out first, as the bool
      // exists only on success.
      if (!more) return serial::fail(std::move(more).error());
      if (!*more) return {};
      TypedValueSeed value(key.registration(), registry_, kind_);
      if (Status read = map.next_value_seed(value); !read) return read;
      out_.push_back(std::move(*value.value));
    }
  }

 private:
  const TypeRegistry& registry_;
  SceneMapKind kind_;
  std::vector<PartialReflectBox>& out_;
};

// An entity key: the 64-bit form of an id, whose low half must not be zero.
class EntityKeyVisitor final : public serial::Visitor {
 public:
  [[nodiscard]] std::string expecting() const override { return "u64"; }
  Status visit_u64(serial::u64 bits) override {
    const std::optional<kelvra_ecs::Entity> entity = kelvra_ecs::Entity::try_from_u64(bits);
    if (!entity) return serial::fail(Error::custom(std::string(kelvra_ecs::INVALID_ENTITY_MESSAGE)));
    value = *entity;
    return {};
  }
  kelvra_ecs::Entity value;
};

// The visitor is a public member so that the parsed id can be taken from it once the key has been
// read.
class EntityKeySeed final : public serial::Seed {
 public:
  Status read(serial::Reader& reader) override { return reader.read_u64(visitor); }
  EntityKeyVisitor visitor;
};

// Builds one DynamicEntity per map entry. The id is the map key and is not repeated in the record
// below it, so it is parsed first and handed to SceneEntityDeserializer, which puts it together
// with the components.
class SceneEntitiesVisitor final : public serial::Visitor {
 public:
  SceneEntitiesVisitor(const TypeRegistry& registry, std::vector<DynamicEntity>& out) noexcept
      : registry_(registry), out_(out) {}
  [[nodiscard]] std::string expecting() const override { return "map of entities"; }
  Status visit_map(serial::MapAccess& map) override {
    for (;;) {
      EntityKeySeed key;
      serial::Result<bool> more = map.next_key_seed(key);
      if (!more) return serial::fail(std::move(more).error());
      if (!*more) return {};
      SceneEntityDeserializer entity(key.visitor.value, registry_);
      if (Status read = map.next_value_seed(entity); !read) return read;
      out_.push_back(std::move(*entity.value()));
    }
  }

 private:
  const TypeRegistry& registry_;
  std::vector<DynamicEntity>& out_;
};

class SceneEntityVisitor final : public serial::Visitor {
 public:
  SceneEntityVisitor(kelvra_ecs::Entity entity, const TypeRegistry& registry) noexcept
      : entity_(entity), registry_(registry) {}
  [[nodiscard]] std::string expecting() const override { return "struct Entity"; }
  Status visit_map(serial::MapAccess& map) override {
    // Optional, to tell a field that was not seen from an empty one: an empty components map gives
    // an entity without components, while a record lacking the field is an error.
    std::optional<std::vector<PartialReflectBox>> components;
    for (;;) {
      FieldSeed<EntityField> key(ENTITY_FIELDS);
      serial::Result<bool> more = map.next_key_seed(key);
      if (!more) return serial::fail(std::move(more).error());
      if (!*more) break;
      // EntityField has one field, so every key read is "components".
      if (components) return serial::fail(Error::duplicate_field(ENTITY_FIELDS[0]));
      SceneMapDeserializer seed(registry_, SceneMapKind::Components);
      if (Status read = map.next_value_seed(seed); !read) return read;
      components.emplace(std::move(seed.value()));
    }
    if (!components) return serial::fail(Error::missing_field(ENTITY_FIELDS[0]));
    value.emplace(DynamicEntity{entity_, std::move(*components)});
    return {};
  }
  std::optional<DynamicEntity> value;

 private:
  kelvra_ecs::Entity entity_;
  const TypeRegistry& registry_;
};

// Accepts the two fields in either order and requires both, even when they are empty. The results
// are collected in locals, and the scene is put together only after the last key, so a failed read
// leaves no partial scene in the visitor.
class SceneVisitor final : public serial::Visitor {
 public:
  explicit SceneVisitor(const TypeRegistry& registry) noexcept : registry_(registry) {}
  [[nodiscard]] std::string expecting() const override { return "struct Scene"; }
  Status visit_map(serial::MapAccess& map) override {
    std::optional<std::vector<PartialReflectBox>> resources;
    std::optional<std::vector<DynamicEntity>> entities;
    for (;;) {
      FieldSeed<SceneField> key(SCENE_FIELDS);
      serial::Result<bool> more = map.next_key_seed(key);
      if (!more) return serial::fail(std::move(more).error());
      if (!*more) break;
      // Unknown names do not get this far: FieldVisitor has already failed the key, so the two
      // cases cover what can arrive.
      switch (key.value) {
        case SceneField::Resources: {
          // Tested before the value is read, so a repeated field is reported as such and its
          // contents are not parsed.
          if (resources) return serial::fail(Error::duplicate_field(SCENE_FIELDS[0]));
          SceneMapDeserializer seed(registry_, SceneMapKind::Resources);
          if (Status read = map.next_value_seed(seed); !read) return read;
          resources.emplace(std::move(seed.value()));
          break;
        }
        case SceneField::Entities: {
          if (entities) return serial::fail(Error::duplicate_field(SCENE_FIELDS[1]));
          SceneEntitiesDeserializer seed(registry_);
          if (Status read = map.next_value_seed(seed); !read) return read;
          entities.emplace(std::move(seed.value()));
          break;
        }
      }
    }
    // When both fields are absent, this test comes first and the error names "resources".
    if (!resources) return serial::fail(Error::missing_field(SCENE_FIELDS[0]));
    if (!entities) return serial::fail(Error::missing_field(SCENE_FIELDS[1]));
    value.emplace();
    value->resources = std::move(*resources);
    value->entities = std::move(*entities);
    return {};
  }
  std::optional<DynamicScene> value;

 private:
  const TypeRegistry& registry_;
};

}  // namespace

// Clearing first lets the same object be read into again without keeping values of an earlier
// read. The visitor then appends straight into the member, so a failed read may leave it partly
// filled.
Status SceneMapDeserializer::read(serial::Reader& reader) {
  value_.clear();
  SceneMapVisitor visitor(*registry_, kind_, value_);
  return reader.read_map(visitor);
}

Status SceneEntitiesDeserializer::read(serial::Reader& reader) {
  value_.clear();
  SceneEntitiesVisitor visitor(*registry_, value_);
  return reader.read_map(visitor);
}

// Unlike the two list deserializers, this one replaces its value only after success; a failed read
// leaves the previous value in place.
Status SceneEntityDeserializer::read(serial::Reader& reader) {
  SceneEntityVisitor visitor(entity_, *registry_);
  if (Status read = reader.read_struct(ENTITY_STRUCT, ENTITY_FIELDS, visitor); !read) return read;
  value_ = std::move(visitor.value);
  return {};
}

serial::Result<DynamicScene> read_scene(serial::Reader& reader, const TypeRegistry& registry) {
  SceneVisitor visitor(registry);
  if (Status read = reader.read_struct(SCENE_STRUCT, SCENE_FIELDS, visitor); !read) {
    return serial::fail(std::move(read).error());
  }
  // The only successful path of SceneVisitor::visit_map fills the value, which is what this
  // dereference relies on.
  return std::move(*visitor.value);
}

}  // namespace kelvra_scene::scene_format
