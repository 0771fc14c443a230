// The reflection of the cluster types: variant switches and conversions that convert each field
// with its own type's from_reflect, the decal's debug text, and the two component registrations.

#include "kelvra_light/reflect/cluster.hpp"

#include <kelvra_ecs/reflect/component.hpp>

#include <kelvra_ecs/reflect/component.hpp>
#include <kelvra_reflect/kinds/enums.hpp>
#include <kelvra_reflect/type/type_data.hpp>


#include <string>
#include <type_traits>
#include <utility>

namespace kelvra_light::cluster {

namespace {

using kelvra_reflect::EnumOps;
using kelvra_reflect::EnumRef;
using kelvra_reflect::FromReflect;
using kelvra_reflect::PartialReflectRef;

// The source's field for field `J` of variant `I`: by name for a struct variant, by position for a
// tuple variant.
template <class T, std::size_t I, std::size_t J, class F>
std::optional<PartialReflectRef> variant_source_field(const EnumRef& source, const F& field) {
  // The branch is chosen at compile time from the variant's shape, so `field.name` is compiled
  // only for struct variants and `J` matters only for the others. Either lookup may come back
  // empty, and the callers decide what that means: `build_variant` gives nothing, `switch_variant`
  // reports an error.
  if constexpr (EnumOps<T>::template VariantAt<I>::SHAPE == kelvra_reflect::VariantShape::Struct) {
    return source.field(field.name);
  } else {
    return source.field_at(J);
  }
}

// Variant `I` of T with every field converted from the source, or nothing when one is missing or
// does not convert.
template <class T, std::size_t I>
std::optional<T> build_variant(const EnumRef& source) {
  using Ops = EnumOps<T>;
  // The payload starts value-initialised and is then overwritten field by field, so each variant
  // type must be default-constructible. These initial values never leave the function unless every
  // field was replaced.
  typename Ops::template VariantAt<I>::Type value{};
  bool complete = true;
  kelvra_reflect::enum_detail::for_each_field(
      std::get<I>(Ops::DECL.variants).fields, [&](auto j, const auto& f) {
        // `for_each_field` is not told to stop, so after the first failure the flag turns the
        // remaining visits into no-ops.
        if (!complete) return;
        using M = typename std::remove_cvref_t<decltype(f)>::Type;
        std::optional<PartialReflectRef> from = variant_source_field<T, I, j.value>(source, f);
        std::optional<M> converted;
        // A missing source field leaves `converted` empty just as a failed conversion does, so
        // both end in the same branch below.
        if (from) converted = FromReflect<M>::from_reflect(*from);
        if (converted) {
          f.get(value) = std::move(*converted);
        } else {
          complete = false;
        }
      });
  if (!complete) return std::nullopt;
  // The alternative is picked by index rather than by payload type, so the result is variant `I`
  // whatever the payload type converts to.
  return T(std::in_place_index<I>, std::move(value));
}

// Builds a T from any reflected enum, matching by variant name and not by position or concrete
// type. The name becomes a runtime index, and `on_variant` turns that into a compile-time one: a
// source naming T's third variant gives index 2 and runs `build_variant<T, 2>`. A value that is
// not an enum gives nothing.
template <class T>
std::optional<T> enum_from_reflect(PartialReflectRef value) {
  std::optional<EnumRef> source = kelvra_reflect::as_enum(value);
  if (!source) return std::nullopt;
  std::optional<std::size_t> index = EnumOps<T>::variant_named(source->variant_name());
  // A variant name the type lacks gives nothing, like every other value that does not convert.
  if (!index) return std::nullopt;
  std::optional<T> out;
  EnumOps<T>::on_variant(*index, [&](auto i) { out = build_variant<T, i.value>(*source); });
  return out;
}

// Switches `target` to variant `I`, each field converted from the source; stores the new variant
// only when every field converted.
template <class T, std::size_t I>
kelvra_reflect::ApplyResult switch_variant(T& target, const EnumRef& source) {
  using Ops = EnumOps<T>;
  const auto& decl = std::get<I>(Ops::DECL.variants);
  // The new variant is built beside the target, so a field that fails halfway leaves the target
  // with its old variant and old values.
  typename Ops::template VariantAt<I>::Type next{};
  kelvra_reflect::ApplyResult result;
  kelvra_reflect::enum_detail::for_each_field(decl.fields, [&](auto j, const auto& f) {
    // Keeps the first error: later fields are skipped once `result` holds one.
    if (!result) return;
    using M = typename std::remove_cvref_t<decltype(f)>::Type;
    std::optional<PartialReflectRef> from = variant_source_field<T, I, j.value>(source, f);
    if (!from) {
      // The error names a struct variant's field by its declared name and a tuple variant's field
      // by its position, the same way the field was looked up.
      const std::string field_name = Ops::template VariantAt<I>::SHAPE == kelvra_reflect::VariantShape::Struct
                                         ? std::string(f.name)
                                         : kelvra_reflect::enum_detail::positional_field_name(j.value);
      result = platform::base::Unexpected(
          kelvra_reflect::ApplyError::missing_enum_field(std::string(decl.name), field_name));
      return;
    }
    std::optional<M> converted = FromReflect<M>::from_reflect(*from);
    // The message pairs the type found in the source with the type the field needs.
    if (!converted) {
      result = platform::base::Unexpected(kelvra_reflect::ApplyError::mismatched_types(
          std::string(from->type_path()), std::string(kelvra_reflect::TypePath<M>::type_path())));
      return;
    }
    f.get(next) = std::move(*converted);
  });
  // The cast reaches the underlying variant type that provides `emplace`. It replaces the old
  // payload, so it must come after the last field has been converted.
  if (result) static_cast<typename Ops::Alt&>(target).template emplace<I>(std::move(next));
  return result;
}

// Applies a reflected enum to the T behind `p`. The same variant is patched in place, another
// known variant replaces the value, and anything else is an error that leaves the target
// untouched. `p` must point to a live T, since it is cast without a check.
template <class T>
kelvra_reflect::ApplyResult enum_try_apply(void* p, PartialReflectRef source) {
  using kelvra_reflect::ApplyError;
  std::optional<EnumRef> from = kelvra_reflect::as_enum(source);
  if (!from) {
    return platform::base::Unexpected(
        ApplyError::mismatched_kinds(source.reflect_kind(), kelvra_reflect::ReflectKind::Enum));
  }
  // The variant already held takes the shared default path, which works on the existing payload
  // through a mutable view. Going through `switch_variant` instead would demand every field from
  // the source.
  if (from->variant_name() == EnumOps<T>::variant_name(p)) {
    return kelvra_reflect::enum_defaults::apply_same_variant(kelvra_reflect::EnumMut(&EnumOps<T>::KIND, p),
                                                             *from);
  }
  std::optional<std::size_t> index = EnumOps<T>::variant_named(from->variant_name());
  // Unlike `enum_from_reflect`, which gives nothing for an unknown name, applying reports the
  // target type and the name it lacks.
  if (!index) {
    return platform::base::Unexpected(ApplyError::unknown_variant(
        std::string(kelvra_reflect::TypePath<T>::type_path()), std::string(from->variant_name())));
  }
  kelvra_reflect::ApplyResult result;
  T& target = *static_cast<T*>(p);
  // The lambda runs with the index as a compile-time constant, which `switch_variant` needs to
  // name the payload type and its fields.
  EnumOps<T>::on_variant(*index, [&](auto i) { result = switch_variant<T, i.value>(target, *from); });
  return result;
}

}  // namespace

std::optional<ClusterFarZMode> cluster_far_z_mode_from_reflect(PartialReflectRef value) {
  return enum_from_reflect<ClusterFarZMode>(value);
}

std::optional<ClusterConfig> cluster_config_from_reflect(PartialReflectRef value) {
  return enum_from_reflect<ClusterConfig>(value);
}

// The image is written through its own reflection, while `tag` goes straight to the formatter. The
// order of the calls is the order of the fields in the text.
kelvra_reflect::FmtResult ClusteredDecal::debug(kelvra_reflect::Formatter& f) const {
  return f.debug_struct("ClusteredDecal")
      .field_with("image",
                  [&](kelvra_reflect::Formatter& inner) {
                    return kelvra_reflect::as_partial_reflect(image).debug(inner);
                  })
      .field("tag", tag)
      .finish();
}

}  // namespace kelvra_light::cluster

namespace kelvra_reflect {

using kelvra_light::cluster::ClusterConfig;
using kelvra_light::cluster::ClusteredDecal;
using kelvra_light::cluster::ClusterFarZMode;

// This specialisation and the next replace the generic apply for the two cluster enums, so that a
// source with a different variant is converted field by field.
template <>
ApplyResult EnumOps<ClusterFarZMode>::try_apply(void* p, PartialReflectRef source) {
  return kelvra_light::cluster::enum_try_apply<ClusterFarZMode>(p, source);
}

template <>
ApplyResult EnumOps<ClusterConfig>::try_apply(void* p, PartialReflectRef source) {
  return kelvra_light::cluster::enum_try_apply<ClusterConfig>(p, source);
}

TypeRegistration GetTypeRegistration<ClusterConfig>::get_type_registration() {
  return kelvra_ecs::reflect::default_component_registration<ClusterConfig>();
}

// Spelled out entry by entry, without a `ReflectDefault`: whoever looks for a default in this
// registration finds none, so a decal has to come from a complete value.
TypeRegistration GetTypeRegistration<ClusteredDecal>::get_type_registration() {
  TypeRegistration registration = TypeRegistration::of<ClusteredDecal>();
  registration.insert(ReflectFromPtr::from_type<ClusteredDecal>());
  registration.insert(ReflectFromReflect::from_type<ClusteredDecal>());
  registration.insert(kelvra_ecs::reflect::ReflectComponent::from_type<ClusteredDecal>());
  return registration;
}

}  // namespace kelvra_reflect
