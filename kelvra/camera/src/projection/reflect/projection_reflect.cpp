// The reflection of the projections: conversion of the scaling mode by variant name, and the
// four registrations.

#include "kelvra_camera/projection/reflect.hpp"

#include <kelvra_ecs/reflect/component.hpp>
#include <kelvra_ecs/reflect/from_world.hpp>
#include <kelvra_reflect/kinds/enums.hpp>
#include <kelvra_reflect/serial/deserialize.hpp>
#include <kelvra_reflect/serial/serialize.hpp>
#include <kelvra_reflect/type/type_data.hpp>

#include <platform/base/panic.hpp>

#include <string>

namespace kelvra_camera::projection {

namespace {

// The result is empty both when the variant has no field of this name and when the field does not
// convert to float; callers cannot tell the two apart.
std::optional<float> scaling_mode_field(const kelvra_reflect::EnumRef& source, std::string_view name) {
  std::optional<kelvra_reflect::PartialReflectRef> field = source.field(name);
  if (!field) return std::nullopt;
  return kelvra_reflect::FromReflect<float>::from_reflect(*field);
}

}  // namespace

// Goes by variant and field names, so the source need not be a ScalingMode itself: an enum value
// whose variant is "Fixed", with width 16 and height 9, becomes Fixed{16, 9}. Nothing is filled in
// from defaults. The names must match exactly, so a renamed variant or field has to be renamed
// here too.
std::optional<ScalingMode> scaling_mode_from_reflect(kelvra_reflect::PartialReflectRef value) {
  std::optional<kelvra_reflect::EnumRef> source = kelvra_reflect::as_enum(value);
  if (!source) return std::nullopt;
  const std::string_view name = source->variant_name();
  // Both fields or nothing: with width present and height missing, the whole conversion fails
  // instead of giving a half-filled mode.
  auto two = [&](std::string_view a, std::string_view b) -> std::optional<std::pair<float, float>> {
    std::optional<float> first = scaling_mode_field(*source, a);
    std::optional<float> second = scaling_mode_field(*source, b);
    if (!first || !second) return std::nullopt;
    return std::pair{*first, *second};
  };
  // The unit variant is accepted by name alone; fields the source may carry are not looked at.
  if (name == "WindowSize") return ScalingMode(ScalingMode::WindowSize{});
  if (name == "Fixed") {
    auto f = two("width", "height");
    if (!f) return std::nullopt;
    return ScalingMode(ScalingMode::Fixed{f->first, f->second});
  }
  if (name == "AutoMin") {
    auto f = two("min_width", "min_height");
    if (!f) return std::nullopt;
    return ScalingMode(ScalingMode::AutoMin{f->first, f->second});
  }
  if (name == "AutoMax") {
    auto f = two("max_width", "max_height");
    if (!f) return std::nullopt;
    return ScalingMode(ScalingMode::AutoMax{f->first, f->second});
  }
  if (name == "FixedVertical") {
    std::optional<float> f = scaling_mode_field(*source, "viewport_height");
    if (!f) return std::nullopt;
    return ScalingMode(ScalingMode::FixedVertical{*f});
  }
  if (name == "FixedHorizontal") {
    std::optional<float> f = scaling_mode_field(*source, "viewport_width");
    if (!f) return std::nullopt;
    return ScalingMode(ScalingMode::FixedHorizontal{*f});
  }
  return std::nullopt;
}

// Field 0 converted by the payload's own conversion.
template <class P>
std::optional<Projection> projection_payload(const kelvra_reflect::EnumRef& source) {
  // The payload is addressed by position, not by name. A missing field and a payload that does not
  // convert both end in nullopt.
  std::optional<kelvra_reflect::PartialReflectRef> field = source.field_at(0);
  if (!field) return std::nullopt;
  std::optional<P> payload = kelvra_reflect::FromReflect<P>::from_reflect(*field);
  if (!payload) return std::nullopt;
  return Projection(std::move(*payload));
}

// The variant name alone chooses the payload type, and that type's own conversion does the rest. A
// value that is not an enum, or whose variant has another name, gives nullopt.
std::optional<Projection> projection_from_reflect(kelvra_reflect::PartialReflectRef value) {
  std::optional<kelvra_reflect::EnumRef> source = kelvra_reflect::as_enum(value);
  if (!source) return std::nullopt;
  const std::string_view name = source->variant_name();
  if (name == "Perspective") return projection_payload<PerspectiveProjection>(*source);
  if (name == "Orthographic") return projection_payload<OrthographicProjection>(*source);
  if (name == "Custom") return projection_payload<CustomProjection>(*source);
  return std::nullopt;
}

}  // namespace kelvra_camera::projection

namespace kelvra_reflect {

using kelvra_camera::projection::CustomProjection;
using kelvra_camera::projection::OrthographicProjection;
using kelvra_camera::projection::PerspectiveProjection;
using kelvra_camera::projection::Projection;
using kelvra_camera::projection::ScalingMode;

namespace {

template <class P>
ApplyResult projection_switch(Projection& target, const EnumRef& source) {
  // Used when the source names a different variant than the target holds. Every check comes before
  // the assignment, so on an error the target keeps its old projection.
  std::optional<PartialReflectRef> field = source.field_at(0);
  if (!field) {
    return platform::base::Unexpected(
        ApplyError::missing_enum_field(std::string(source.variant_name()), ".0"));
  }
  // Unlike an apply to the same variant, this must build a complete payload, because the target
  // has no payload of type P to patch.
  std::optional<P> payload = FromReflect<P>::from_reflect(*field);
  if (!payload) {
    return platform::base::Unexpected(
        ApplyError::mismatched_types(std::string(field->type_path()), std::string(TypePath<P>::type_path())));
  }
  // Replaces the whole value: no setting of the former variant is carried over.
  target = Projection(std::move(*payload));
  return {};
}

}  // namespace

// Chooses between two ways of applying. If the source names the variant already held, its field
// goes to the try_apply of the current payload; otherwise a new payload is converted and swapped
// in. The cast is unchecked, so p must point to a Projection.
template <>
ApplyResult EnumOps<Projection>::try_apply(void* p, PartialReflectRef source) {
  Projection& target = *static_cast<Projection*>(p);
  std::optional<EnumRef> from = as_enum(source);
  if (!from) {
    return platform::base::Unexpected(ApplyError::mismatched_kinds(source.reflect_kind(), ReflectKind::Enum));
  }
  const std::string_view name = from->variant_name();
  if (name == target.variant_name()) {
    // With the variant unchanged, a source without a tuple field has nothing to apply and counts
    // as success. The same gap is an error in projection_switch, where the new variant cannot
    // exist without its payload.
    if (from->variant_type() != VariantShape::Tuple) return {};
    std::optional<PartialReflectRef> field = from->field_at(0);
    if (!field) return {};
    // The names are equal at this point, so the index of the target also tells which payload the
    // source's field is meant for.
    switch (target.index()) {
      case 0:
        return as_partial_reflect_mut(std::get<0>(target).field0).try_apply(*field);
      case 1:
        return as_partial_reflect_mut(std::get<1>(target).field0).try_apply(*field);
      default:
        return as_partial_reflect_mut(std::get<2>(target).field0).try_apply(*field);
    }
  }
  if (name == "Perspective") return projection_switch<PerspectiveProjection>(target, *from);
  if (name == "Orthographic") return projection_switch<OrthographicProjection>(target, *from);
  if (name == "Custom") return projection_switch<CustomProjection>(target, *from);
  // Reached only for a name that is none of the three variants; the target has not been touched.
  return platform::base::Unexpected(
      ApplyError::unknown_variant(std::string(TypePath<Projection>::type_path()), std::string(name)));
}

// Of the registrations listed out in this namespace, this is the one that inserts
// ReflectComponent, the type data for handling a value as a component through reflection.
TypeRegistration GetTypeRegistration<Projection>::get_type_registration() {
  TypeRegistration registration = TypeRegistration::of<Projection>();
  registration.insert(ReflectFromPtr::from_type<Projection>());
  registration.insert(ReflectFromReflect::from_type<Projection>());
  registration.insert(kelvra_ecs::reflect::ReflectComponent::from_type<Projection>());
  registration.insert(ReflectDefault::from_type<Projection>());
  return registration;
}

// The type data comes from DeclaredRegistration instead of a list of inserts, as it does for
// CustomProjection.
TypeRegistration GetTypeRegistration<PerspectiveProjection>::get_type_registration() {
  return DeclaredRegistration<PerspectiveProjection>::get_type_registration();
}

TypeRegistration GetTypeRegistration<CustomProjection>::get_type_registration() {
  return DeclaredRegistration<CustomProjection>::get_type_registration();
}

// Inserts ReflectSerialize and ReflectDeserialize, which the lists for Projection and
// OrthographicProjection do not.
TypeRegistration GetTypeRegistration<ScalingMode>::get_type_registration() {
  TypeRegistration registration = TypeRegistration::of<ScalingMode>();
  registration.insert(ReflectFromPtr::from_type<ScalingMode>());
  registration.insert(ReflectFromReflect::from_type<ScalingMode>());
  registration.insert(ReflectSerialize::from_type<ScalingMode>());
  registration.insert(ReflectDeserialize::from_type<ScalingMode>());
  registration.insert(ReflectDefault::from_type<ScalingMode>());
  return registration;
}

// Inserts ReflectFromWorld where Projection and ScalingMode insert ReflectDefault, so code that
// creates an instance from this list's type data has to go through the former.
TypeRegistration GetTypeRegistration<OrthographicProjection>::get_type_registration() {
  TypeRegistration registration = TypeRegistration::of<OrthographicProjection>();
  registration.insert(ReflectFromPtr::from_type<OrthographicProjection>());
  registration.insert(ReflectFromReflect::from_type<OrthographicProjection>());
  registration.insert(kelvra_ecs::reflect::ReflectFromWorld::from_type<OrthographicProjection>());
  return registration;
}

}  // namespace kelvra_reflect
