#pragma once

#include "kelvra_ecs/reflect/from_world.hpp"
#include "kelvra_ecs/reflect/mut_reflect.hpp"
#include "kelvra_ecs/world/filtered_resources.hpp"
#include "kelvra_ecs/world/world.hpp"

#include <platform/base/expected.hpp>

#include <optional>
#include <string_view>
#include <utility>

// The resource type data: a table of functions, made per resource type,
// through which code that knows a resource only by its registration inserts,
// applies, removes, reads, writes, copies and registers it.
namespace kelvra_ecs::reflect {

// What the shared implementation needs to know of one resource type R.
struct ResourceFacts {
  TypeId (*ecs_type)() noexcept;
  kelvra_reflect::TypeId reflect_type;
  const kelvra_reflect::ReflectTable* table;
  std::string_view (*type_path)();
  // Makes the R at `value` (moved out of it) the world's R, replacing one present.
  void (*insert)(World& world, void* value);
};

namespace resource_detail {

template <class R>
void insert_of(World& world, void* value) {
  world.insert_resource(std::move(*static_cast<R*>(value)));
}

template <class R>
inline constexpr ResourceFacts FACTS{
    .ecs_type = &type_id<R>,
    .reflect_type = kelvra_reflect::type_id_of<R>(),
    .table = kelvra_reflect::ReflectTableOf<R>::get(),
    .type_path = &kelvra_reflect::TypePath<R>::type_path,
    .insert = &insert_of<R>,
};

// The shared implementation of the functions that need more than one typed call. The ones that build
// or apply a value report a value they cannot build or apply; a missing resource stays a stop.
ValueResult insert(const ResourceFacts& facts, World& world, kelvra_reflect::PartialReflectRef value,
                   const kelvra_reflect::TypeRegistry& registry);
ValueResult apply(const ResourceFacts& facts, World& world, kelvra_reflect::PartialReflectRef value,
                  const kelvra_reflect::TypeRegistry* registry);
ValueResult apply_or_insert(const ResourceFacts& facts, World& world, kelvra_reflect::PartialReflectRef value,
                            const kelvra_reflect::TypeRegistry& registry);
platform::base::Expected<kelvra_reflect::ReflectRef, ResourceViewError> reflect(const ResourceFacts& facts,
                                                                               const FilteredResources& resources);
platform::base::Expected<MutReflect, ResourceViewError> reflect_mut(const ResourceFacts& facts,
                                                                   FilteredResourcesMut& resources);
std::optional<MutReflect> reflect_unchecked_mut(const ResourceFacts& facts, UnsafeWorldCell world);
ValueResult copy(const ResourceFacts& facts, const World& source, World& destination,
                 const kelvra_reflect::TypeRegistry& registry);

// Stops with the error's `stop_message`: the unconditional forms below.
void stop_on_error(ValueResult result);

}  // namespace resource_detail

// Nine function addresses, all made for one resource type; copyable, owns nothing. The functions
// that build or apply a value come in two forms, as for components (component.hpp): the `try_` form
// reports a value it cannot build or apply, the other stops the program with the error's message.
struct ReflectResource {
  ValueResult (*insert_fn)(World&, kelvra_reflect::PartialReflectRef, const kelvra_reflect::TypeRegistry&);
  // The registry, when given, locates the part of a value that does not apply.
  ValueResult (*apply_fn)(World&, kelvra_reflect::PartialReflectRef, const kelvra_reflect::TypeRegistry*);
  ValueResult (*apply_or_insert_fn)(World&, kelvra_reflect::PartialReflectRef, const kelvra_reflect::TypeRegistry&);
  void (*remove_fn)(World&);
  platform::base::Expected<kelvra_reflect::ReflectRef, ResourceViewError> (*reflect_fn)(const FilteredResources&);
  platform::base::Expected<MutReflect, ResourceViewError> (*reflect_mut_fn)(FilteredResourcesMut&);
  std::optional<MutReflect> (*reflect_unchecked_mut_fn)(UnsafeWorldCell);
  ValueResult (*copy_fn)(const World&, World&, const kelvra_reflect::TypeRegistry&);
  ComponentId (*register_resource_fn)(World&);

  // Builds an R from `value` (from_reflect_with_fallback) and makes it the
  // world's R, replacing one present.
  void insert(World& world, kelvra_reflect::PartialReflectRef value,
              const kelvra_reflect::TypeRegistry& registry) const {
    resource_detail::stop_on_error(insert_fn(world, value, registry));
  }
  [[nodiscard]] ValueResult try_insert(World& world, kelvra_reflect::PartialReflectRef value,
                                       const kelvra_reflect::TypeRegistry& registry) const {
    return insert_fn(world, value, registry);
  }
  // Marks R changed, then applies `value` to it; stops when R is absent or
  // the value does not apply.
  void apply(World& world, kelvra_reflect::PartialReflectRef value) const {
    resource_detail::stop_on_error(apply_fn(world, value, nullptr));
  }
  // Reports a value that does not apply (the fields before the failing one keep their new values);
  // an absent R still stops.
  [[nodiscard]] ValueResult try_apply(World& world, kelvra_reflect::PartialReflectRef value,
                                      const kelvra_reflect::TypeRegistry& registry) const {
    return apply_fn(world, value, &registry);
  }
  void apply_or_insert(World& world, kelvra_reflect::PartialReflectRef value,
                       const kelvra_reflect::TypeRegistry& registry) const {
    resource_detail::stop_on_error(apply_or_insert_fn(world, value, registry));
  }
  [[nodiscard]] ValueResult try_apply_or_insert(World& world, kelvra_reflect::PartialReflectRef value,
                                                const kelvra_reflect::TypeRegistry& registry) const {
    return apply_or_insert_fn(world, value, registry);
  }
  void remove(World& world) const { remove_fn(world); }
  [[nodiscard]] platform::base::Expected<kelvra_reflect::ReflectRef, ResourceViewError> reflect(
      const FilteredResources& resources) const {
    return reflect_fn(resources);
  }
  [[nodiscard]] platform::base::Expected<MutReflect, ResourceViewError> reflect_mut(
      FilteredResourcesMut& resources) const {
    return reflect_mut_fn(resources);
  }
  // No access check: the caller holds exclusive access to R.
  [[nodiscard]] std::optional<MutReflect> reflect_unchecked_mut(UnsafeWorldCell world) const {
    return reflect_unchecked_mut_fn(world);
  }
  // Builds a new R from the source world's and makes it the destination's R.
  void copy(const World& source, World& destination, const kelvra_reflect::TypeRegistry& registry) const {
    resource_detail::stop_on_error(copy_fn(source, destination, registry));
  }
  [[nodiscard]] ValueResult try_copy(const World& source, World& destination,
                                     const kelvra_reflect::TypeRegistry& registry) const {
    return copy_fn(source, destination, registry);
  }
  ComponentId register_resource(World& world) const { return register_resource_fn(world); }

  template <class R>
  requires kelvra_reflect::Reflected<R>
  static ReflectResource from_type() {
    using resource_detail::FACTS;
    return ReflectResource{
        .insert_fn = [](World& world, kelvra_reflect::PartialReflectRef value,
                        const kelvra_reflect::TypeRegistry& registry) {
          return resource_detail::insert(FACTS<R>, world, value, registry);
        },
        .apply_fn = [](World& world, kelvra_reflect::PartialReflectRef value,
                       const kelvra_reflect::TypeRegistry* registry) {
          return resource_detail::apply(FACTS<R>, world, value, registry);
        },
        .apply_or_insert_fn = [](World& world, kelvra_reflect::PartialReflectRef value,
                                 const kelvra_reflect::TypeRegistry& registry) {
          return resource_detail::apply_or_insert(FACTS<R>, world, value, registry);
        },
        .remove_fn = [](World& world) { (void)world.remove_resource<R>(); },
        .reflect_fn = [](const FilteredResources& resources) { return resource_detail::reflect(FACTS<R>, resources); },
        .reflect_mut_fn = [](FilteredResourcesMut& resources) {
          return resource_detail::reflect_mut(FACTS<R>, resources);
        },
        .reflect_unchecked_mut_fn =
            [](UnsafeWorldCell world) { return resource_detail::reflect_unchecked_mut(FACTS<R>, world); },
        .copy_fn = [](const World& source, World& destination, const kelvra_reflect::TypeRegistry& registry) {
          return resource_detail::copy(FACTS<R>, source, destination, registry);
        },
        .register_resource_fn = [](World& world) { return world.register_resource<R>(); },
    };
  }
};

}  // namespace kelvra_ecs::reflect
