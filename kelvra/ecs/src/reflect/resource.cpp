/*
 * Gives reflected access to a resource whose type is known only through a ResourceFacts record.
 * Each operation first turns the record's type into a component id in the world at hand, then
 * pairs the stored pointer with the record's reflection table. Writing either patches the stored
 * value in place or builds a complete value and hands it to the record's insert function. Failed
 * conversions and patches come back as results, which stop_on_error can turn into a panic, while
 * apply and copy panic themselves when the resource is absent.
 */
#include "kelvra_ecs/reflect/resource.hpp"

#include <kelvra_reflect/type/type_registry.hpp>

#include <platform/base/panic.hpp>

#include <fmt/format.h>

#include <string>

namespace kelvra_ecs::reflect::resource_detail {

namespace {

// Being noreturn, it lets apply and copy use the found value straight after their check.
[[noreturn]] void panic_resource_missing(const ResourceFacts& facts) {
  platform::base::panic(fmt::format(
      "Requested resource {} does not exist in the `World`.\n"
      "                Did you forget to add it using `app.insert_resource` / `app.init_resource`?\n"
      "                Resources are also implicitly added via `app.add_message`,\n"
      "                and can be added by plugins.",
      facts.type_path()));
}

// Empty in two cases that callers do not tell apart: the world has no valid resource id for the
// type, or it has the id but no stored value.
std::optional<ValueWithTicks> find_resource(const ResourceFacts& facts, World& world) {
  const std::optional<ComponentId> id = world.components().get_valid_resource_id(facts.ecs_type());
  if (!id) return std::nullopt;
  return world.as_unsafe_world_cell().get_resource_by_id(*id);
}

ValueResult apply_found(const ResourceFacts& facts, World& world, const ValueWithTicks& found,
                        kelvra_reflect::PartialReflectRef value, const kelvra_reflect::TypeRegistry* registry) {
  *found.changed = world.change_tick();
  // The changed tick is written before this call, so the resource counts as changed even when the
  // patch fails.
  const kelvra_reflect::ApplyResult applied = facts.table->partial.try_apply(found.value, value);
  if (applied) return {};
  // Without a registry the error is put together here from the patch error alone; with one,
  // not_applied also gets the source value and the reflected type.
  if (registry == nullptr) {
    return platform::base::Unexpected(ReflectValueError{
        .kind = ReflectValueError::Kind::NotApplied,
        .type_path = std::string(facts.type_path()),
        .field = {},
        .reason = applied.error().message(),
        .stop_message = std::string(kelvra_reflect::UNEXPECTED_FAILURE_MESSAGE) + ": " +
                        kelvra_reflect::debug_string(applied.error())});
  }
  return platform::base::Unexpected(not_applied(applied.error(), facts.type_path(), value, facts.reflect_type, *registry));
}

}  // namespace

ValueResult insert(const ResourceFacts& facts, World& world, kelvra_reflect::PartialReflectRef value,
                   const kelvra_reflect::TypeRegistry& registry) {
  // The whole value is built before the world's resource is touched, so a failed conversion leaves
  // any existing one as it was.
  auto built = try_from_reflect_with_fallback_erased(value, world, registry, facts.reflect_type, facts.type_path());
  if (!built) return platform::base::Unexpected(std::move(built.error()));
  // Insert receives a bare pointer into the box; built is a local, so the box lives until the call
  // is over.
  facts.insert(world, built->as_mut().data());
  return {};
}

ValueResult apply(const ResourceFacts& facts, World& world, kelvra_reflect::PartialReflectRef value,
                  const kelvra_reflect::TypeRegistry* registry) {
  const std::optional<ValueWithTicks> found = find_resource(facts, world);
  if (!found) panic_resource_missing(facts);
  return apply_found(facts, world, *found, value, registry);
}

ValueResult apply_or_insert(const ResourceFacts& facts, World& world, kelvra_reflect::PartialReflectRef value,
                            const kelvra_reflect::TypeRegistry& registry) {
  // An existing resource is patched, so it can take a partial value; only when there is none must
  // the value convert into a complete resource.
  if (const std::optional<ValueWithTicks> found = find_resource(facts, world)) {
    return apply_found(facts, world, *found, value, &registry);
  }
  return insert(facts, world, value, registry);
}

platform::base::Expected<kelvra_reflect::ReflectRef, ResourceViewError> reflect(const ResourceFacts& facts,
                                                                               const FilteredResources& resources) {
  const std::optional<ComponentId> id = resources.world().components().get_valid_resource_id(facts.ecs_type());
  // A type without an id is reported as Unregistered here; any other refusal is passed on from
  // get_by_id.
  if (!id) return platform::base::Unexpected(ResourceViewError{ResourceViewError::Kind::Unregistered, {}});
  const platform::base::Expected<ValueWithTicks, ResourceViewError> stored = resources.get_by_id(*id);
  if (!stored) return platform::base::Unexpected(stored.error());
  return kelvra_reflect::ReflectRef(facts.table, stored->value);
}

platform::base::Expected<MutReflect, ResourceViewError> reflect_mut(const ResourceFacts& facts,
                                                                   FilteredResourcesMut& resources) {
  const std::optional<ComponentId> id = resources.world().components().get_valid_resource_id(facts.ecs_type());
  if (!id) return platform::base::Unexpected(ResourceViewError{ResourceViewError::Kind::Unregistered, {}});
  platform::base::Expected<MutUntyped, ResourceViewError> stored = resources.get_mut_by_id_unchecked(*id);
  if (!stored) return platform::base::Unexpected(stored.error());
  // Taking the pointer past change detection means that handing out the view does not mark the
  // resource as changed. The ticks travel with it so that MutReflect can do the marking.
  return MutReflect(kelvra_reflect::ReflectMut(facts.table, stored->bypass_change_detection()), stored->ticks());
}

// Nothing here checks for other borrows of the resource, so the caller must make sure no one else
// is using it while the view lives.
std::optional<MutReflect> reflect_unchecked_mut(const ResourceFacts& facts, UnsafeWorldCell world) {
  const std::optional<ComponentId> id = world.components().get_valid_resource_id(facts.ecs_type());
  if (!id) return std::nullopt;
  const std::optional<ValueWithTicks> found = world.get_resource_by_id(*id);
  if (!found) return std::nullopt;
  return MutReflect(kelvra_reflect::ReflectMut(facts.table, found->value),
                    TickRefsMut{found->added, found->changed, world.last_change_tick(), world.change_tick()});
}

ValueResult copy(const ResourceFacts& facts, const World& source, World& destination,
                 const kelvra_reflect::TypeRegistry& registry) {
  const std::optional<ComponentId> id = source.components().get_valid_resource_id(facts.ecs_type());
  // Each step yields null when the one before found nothing, so the single check below covers a
  // missing id, missing storage and an empty slot.
  const ResourceData<true>* data = id ? source.storages().resources.get(*id) : nullptr;
  const void* stored = data != nullptr ? data->get_data() : nullptr;
  if (stored == nullptr) panic_resource_missing(facts);
  // The value is read from the source world, but the fallback works with the destination, where
  // the result will live.
  auto built = try_from_reflect_with_fallback_erased(kelvra_reflect::ReflectRef(facts.table, stored).as_partial(),
                                                     destination, registry, facts.reflect_type, facts.type_path());
  if (!built) return platform::base::Unexpected(std::move(built.error()));
  facts.insert(destination, built->as_mut().data());
  return {};
}

// Success passes through silently; an error panics with its stop_message, not with the reason
// field.
void stop_on_error(ValueResult result) {
  if (!result) platform::base::panic(std::move(result.error().stop_message));
}

}  // namespace kelvra_ecs::reflect::resource_detail
