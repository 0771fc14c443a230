/*
 * Builds a value of a type known only by its id from a reflected value. The type's own conversion
 * is tried first; if it is absent or yields nothing, a default or world-made value is created and
 * the source is applied over it. Whatever was built must then have the requested type id. One
 * entry point returns failures as a ReflectValueError, and the other wraps it and panics with the
 * error's stop message. When nothing can build the value or the apply fails, a second walk over
 * the source and the declared parts of its type looks for the part to blame, so successful calls
 * do not pay for it.
 */
#include "kelvra_ecs/reflect/from_world.hpp"

#include <kelvra_reflect/kinds/array.hpp>
#include <kelvra_reflect/kinds/enums.hpp>
#include <kelvra_reflect/kinds/list.hpp>
#include <kelvra_reflect/kinds/struct_trait.hpp>
#include <kelvra_reflect/kinds/tuple.hpp>
#include <kelvra_reflect/kinds/tuple_struct.hpp>
#include <kelvra_reflect/type/type_info.hpp>
#include <kelvra_reflect/type/type_registry.hpp>

#include <platform/base/panic.hpp>

#include <fmt/format.h>

#include <optional>
#include <string>

namespace kelvra_ecs::reflect {

namespace {

using kelvra_reflect::PartialReflectRef;
using kelvra_reflect::TypeId;
using kelvra_reflect::TypeRegistry;

// A type id as an assertion shows it: both halves in hexadecimal.
std::string type_id_text(TypeId id) { return fmt::format("TypeId({:#018x}{:016x})", id.high, id.low); }

// How deep the search for the part at fault goes; parts below count as their ancestor.
constexpr int MAX_PART_DEPTH = 32;

// Whether `part` becomes a value of `type` on its own: through the type's FromReflect, or applied to
// its default. A type the registry does not know, or cannot build either way, is not asked about.
bool part_builds(PartialReflectRef part, TypeId type, const TypeRegistry& registry) {
  // An unknown type counts as building, which keeps the search from blaming a part it has no means
  // to judge.
  const kelvra_reflect::TypeRegistration* registration = registry.get(type);
  if (registration == nullptr) return true;
  const auto* from_reflect = registration->data<kelvra_reflect::ReflectFromReflect>();
  // Only whether a value came out matters here; the converted value itself is dropped.
  if (from_reflect != nullptr && from_reflect->from_reflect(part)) return true;
  const auto* make_default = registration->data<kelvra_reflect::ReflectDefault>();
  if (make_default != nullptr) {
    // The default is a scratch target: the part is applied to it to see whether that works, and it
    // is then thrown away.
    kelvra_reflect::ReflectBox made = make_default->create_default();
    return made.as_mut().as_partial().try_apply(part).has_value();
  }
  // Reached without a default, when FromReflect either failed or is not registered. A failure
  // gives false and a missing record gives true. FromWorld is not consulted, so a type that has
  // nothing but FromWorld is never reported as the part at fault.
  return from_reflect == nullptr;
}

// The dotted path of the first part of `value` (a value for `type`) that does not become a value
// of its declared type, descending into it as far as a deeper part is at fault; empty when every
// part builds on its own (the value as a whole is at fault) or the type says nothing of its parts.
std::string failing_part(PartialReflectRef value, TypeId type, const TypeRegistry& registry, int depth) {
  // Bounds the recursion. Depths 0 to 31 look at parts, so a path names at most 32 nested parts;
  // at 32 the empty result makes the caller's check report its own label.
  if (depth >= MAX_PART_DEPTH) return {};
  const kelvra_reflect::TypeRegistration* registration = registry.get(type);
  if (registration == nullptr) return {};
  const kelvra_reflect::TypeInfo& info = registration->type_info();
  // Tests one part: nullopt means it is not at fault, otherwise the path to the fault is returned.
  // A part the source cannot hand out is passed over. With label "pos" and a deeper result of "1"
  // the path is "pos.1"; with no deeper result it is just "pos".
  const auto check = [&](const std::string& label, std::optional<PartialReflectRef> part,
                         TypeId part_type) -> std::optional<std::string> {
    if (!part || part_builds(*part, part_type, registry)) return std::nullopt;
    const std::string deeper = failing_part(*part, part_type, registry, depth + 1);
    return deeper.empty() ? label : label + "." + deeper;
  };
  // Walks the fields that the source has, not those the type declares, so a declared field missing
  // from the source is not reported.
  const auto named_fields = [&](const auto& declared, auto source, const std::string& prefix) -> std::string {
    for (std::size_t i = 0; i < source.field_len(); ++i) {
      const std::optional<std::string_view> name = source.name_at(i);
      // Fields are matched by name, not by position. One without a name, or with a name the type
      // does not declare, has no declared type to test against and is skipped.
      const kelvra_reflect::NamedField* field = name ? declared.field(*name) : nullptr;
      if (field == nullptr) continue;
      if (auto found = check(prefix + std::string(*name), source.field_at(i), field->type_id())) return *found;
    }
    return {};
  };
  const auto unnamed_fields = [&](const auto& declared, std::size_t count, auto part_at,
                                  const std::string& prefix) -> std::string {
    // Stops at the shorter of the two: with three source fields and two declared ones, indices 0
    // and 1 are tested. The second bound also keeps declared.field_at within range before its
    // result is dereferenced.
    for (std::size_t i = 0; i < count && i < declared.field_len(); ++i) {
      if (auto found = check(prefix + std::to_string(i), part_at(i), declared.field_at(i)->type_id())) return *found;
    }
    return {};
  };
  // The declared kind picks the branch, and the source must then show the same kind. A tuple given
  // for a struct type enters this branch, finds no struct view and falls through to the empty
  // result, which blames the value as a whole.
  if (const auto* declared = info.as_struct()) {
    if (auto source = kelvra_reflect::as_struct(value)) return named_fields(*declared, *source, "");
  } else if (const auto* declared = info.as_tuple_struct()) {
    if (auto source = kelvra_reflect::as_tuple_struct(value)) {
      return unnamed_fields(*declared, source->field_len(), [&](std::size_t i) { return source->field(i); }, "");
    }
  } else if (const auto* declared = info.as_tuple()) {
    if (auto source = kelvra_reflect::as_tuple(value)) {
      return unnamed_fields(*declared, source->field_len(), [&](std::size_t i) { return source->field(i); }, "");
    }
  } else if (const auto* declared = info.as_enum()) {
    if (auto source = kelvra_reflect::as_enum(value)) {
      // The source's variant is looked up by name in the declared enum. If the enum has no such
      // variant there are no fields to compare, and the whole value is at fault.
      const kelvra_reflect::VariantInfo* variant = declared->variant(source->variant_name());
      if (variant == nullptr) return {};
      // The variant name becomes part of the path, so field 0 of a variant `Some` is reported as
      // "Some.0".
      const std::string prefix = std::string(variant->name()) + ".";
      if (const auto* fields = variant->as_struct()) return named_fields(*fields, *source, prefix);
      if (const auto* fields = variant->as_tuple()) {
        return unnamed_fields(*fields, source->field_len(), [&](std::size_t i) { return source->field_at(i); },
                              prefix);
      }
    }
  } else if (const auto* declared = info.as_list()) {
    // Items are labelled by index and share one declared item type. A bad field `x` in the third
    // item gives "2.x".
    if (auto source = kelvra_reflect::as_list(value)) {
      for (std::size_t i = 0; i < source->len(); ++i) {
        if (auto found = check(std::to_string(i), source->get(i), declared->item_ty().id())) return *found;
      }
    }
  } else if (const auto* declared = info.as_array()) {
    if (auto source = kelvra_reflect::as_array(value)) {
      for (std::size_t i = 0; i < source->len(); ++i) {
        if (auto found = check(std::to_string(i), source->get(i), declared->item_ty().id())) return *found;
      }
    }
  }
  // Also reached for a variant without fields and for any kind that has no branch above.
  return {};
}

ReflectValueError no_way_to_build(std::string_view name, PartialReflectRef value, TypeId type,
                                  const TypeRegistry& registry) {
  // The name serves the texts alone, while the type id drives the search for the failing part. The
  // reason is what to_string prints, and the stop message is what the panicking entry point uses.
  return ReflectValueError{
      .kind = ReflectValueError::Kind::NoWayToBuild,
      .type_path = std::string(name),
      .field = failing_part(value, type, registry, 0),
      .reason = "the value does not convert, and the type has neither a default nor a way to build one from "
                "the world",
      .stop_message = fmt::format("Couldn't create an instance of `{}` using the reflected `FromReflect`, `Default` "
                                  "or `FromWorld` traits. Are you perhaps missing a `#[reflect(Default)]` or "
                                  "`#[reflect(FromWorld)]`?",
                                  name)};
}

}  // namespace

// With a field the text reads "`a::B` (at `pos.x`): reason"; an empty field means the value as a
// whole, and the bracketed part is left out.
std::string ReflectValueError::to_string() const {
  if (field.empty()) return fmt::format("`{}`: {}", type_path, reason);
  return fmt::format("`{}` (at `{}`): {}", type_path, field, reason);
}

// The search walks the source value, not the target of the failed apply, so it does not matter how
// far that apply got.
ReflectValueError not_applied(const kelvra_reflect::ApplyError& error, std::string_view type_path,
                              PartialReflectRef value, TypeId type, const TypeRegistry& registry) {
  return ReflectValueError{
      .kind = ReflectValueError::Kind::NotApplied,
      .type_path = std::string(type_path),
      .field = failing_part(value, type, registry, 0),
      .reason = error.message(),
      .stop_message =
          std::string(kelvra_reflect::UNEXPECTED_FAILURE_MESSAGE) + ": " + kelvra_reflect::debug_string(error)};
}

void panic_unexpected_failure() { platform::base::panic(std::string(kelvra_reflect::UNEXPECTED_FAILURE_MESSAGE)); }

void ReflectMapEntities::panic_absent() { platform::base::panic(std::string(kelvra_reflect::UNEXPECTED_ABSENT_MESSAGE)); }

platform::base::Expected<kelvra_reflect::ReflectBox, ReflectValueError> try_from_reflect_with_fallback_erased(
    PartialReflectRef value, World& world, const TypeRegistry& registry, TypeId type, std::string_view name) {
  using platform::base::Unexpected;
  // Stays empty both when the type has no FromReflect record and when that record could not
  // convert the value; the two cases share the fallback below.
  std::optional<kelvra_reflect::ReflectBox> built;
  std::string_view label;
  if (const auto* from_reflect = registry.get_type_data<kelvra_reflect::ReflectFromReflect>(type)) {
    built = from_reflect->from_reflect(value);
    // Set even when the conversion yields nothing, which does no harm: each fallback that builds a
    // value overwrites it.
    label = "FromReflect";
  }
  // A value that came from FromReflect skips this block, so the source is not applied to it a
  // second time.
  if (!built) {
    // Default wins over FromWorld: for a type that has both, from_world is not called and this
    // function leaves the world alone.
    if (const auto* make_default = registry.get_type_data<kelvra_reflect::ReflectDefault>(type)) {
      built.emplace(make_default->create_default());
      label = "Default";
    } else if (const auto* from_world = registry.get_type_data<ReflectFromWorld>(type)) {
      built.emplace(from_world->from_world(world));
      label = "FromWorld";
    } else {
      return Unexpected(no_way_to_build(name, value, type, registry));
    }
    // The created value is a base for the source to be laid over. If that fails the function
    // returns at once and the half-changed base is destroyed, so no caller sees it.
    const kelvra_reflect::ApplyResult applied = built->as_mut().as_partial().try_apply(value);
    if (!applied) return Unexpected(not_applied(applied.error(), name, value, type, registry));
  }
  // The records are type-erased, so nothing at compile time ties the built box to the requested
  // id. This check covers all three ways of building, and label names the one that was used.
  const TypeId made = built->as_ref().type_id();
  if (made != type) {
    return Unexpected(ReflectValueError{
        .kind = ReflectValueError::Kind::OtherType,
        .type_path = std::string(name),
        .field = {},
        .reason = fmt::format("the `{}` record of the type built a value of another type", label),
        .stop_message = fmt::format("assertion `left == right` failed: The registration for the reflected `{}` "
                                    "trait for the type `{}` produced a value of a different type\n  left: {}\n "
                                    "right: {}",
                                    label, name, type_id_text(made), type_id_text(type))});
  }
  return std::move(*built);
}

kelvra_reflect::ReflectBox from_reflect_with_fallback_erased(PartialReflectRef value, World& world,
                                                            const TypeRegistry& registry, TypeId type,
                                                            std::string_view name) {
  // Shares every step with the function above, so the two can differ only in how a failure is
  // delivered.
  auto built = try_from_reflect_with_fallback_erased(value, world, registry, type, name);
  if (!built) platform::base::panic(std::move(built.error().stop_message));
  return std::move(*built);
}

}  // namespace kelvra_ecs::reflect
