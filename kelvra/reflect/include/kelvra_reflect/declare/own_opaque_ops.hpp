#pragma once

// The operations of opaque reflected values declared outside the reflection
// core (the asset path, the render-asset usages, the shared pointer to a
// strong handle record, the image): whole-value only and exactly-this-type
// only, as the core's built-in values. What differs per type is in its `Rules`:
//   using Value                       the type
//   static constexpr TABLE            a reference to the type's Reflect table
//   static bool accepts(const Value&) whether a value may be taken in (apply, set)
//   static std::optional<u64> hash(const Value&)
//   static std::optional<bool> eq(const Value&, PartialReflectRef other)
//   static FmtResult debug(const Value&, Formatter&)

#include "kelvra_reflect/declare/declare.hpp"

#include <optional>
#include <string>
#include <utility>

namespace kelvra_reflect {

template <class Rules>
struct OwnOpaqueOps : kelvra_reflect::ConcreteBase<typename Rules::Value, OwnOpaqueOps<Rules>> {
  using T = typename Rules::Value;
  using Base = kelvra_reflect::ConcreteBase<T, OwnOpaqueOps<Rules>>;
  using Base::as_partial;
  using Base::as_partial_mut;
  using Base::into_partial;
  using Base::self;

  static constexpr const kelvra_reflect::ReflectTable& TABLE = Rules::TABLE;

  // The other value as a T, when it is exactly one.
  static const T* exactly(kelvra_reflect::PartialReflectRef other) {
    std::optional<kelvra_reflect::ReflectRef> reflect = other.try_as_reflect();
    if (!reflect) return nullptr;
    return reflect->as_any().template downcast<T>();
  }

  static kelvra_reflect::ApplyResult try_apply(void* p, kelvra_reflect::PartialReflectRef source) {
    if (const T* value = exactly(source); value != nullptr && Rules::accepts(*value)) {
      if (value != &self(p)) self(p) = *value;
      return {};
    }
    return platform::base::Unexpected(kelvra_reflect::ApplyError::mismatched_types(
        std::string(source.type_path()), std::string(kelvra_reflect::TypePath<T>::type_path())));
  }
  static void apply(void* p, kelvra_reflect::PartialReflectRef source) { Base::apply_or_stop(p, source); }
  static kelvra_reflect::ReflectKind kind(const void*) { return kelvra_reflect::ReflectKind::Opaque; }
  static kelvra_reflect::ReflectView view(const void* p) {
    return kelvra_reflect::ReflectView(
        kelvra_reflect::ReflectView::VariantType(std::in_place_index<8>, as_partial(p)));
  }
  static kelvra_reflect::ReflectViewMut view_mut(void* p) {
    return kelvra_reflect::ReflectViewMut(
        kelvra_reflect::ReflectViewMut::VariantType(std::in_place_index<8>, as_partial_mut(p)));
  }
  static kelvra_reflect::ReflectViewOwned view_owned(void* p) {
    return kelvra_reflect::ReflectViewOwned(
        kelvra_reflect::ReflectViewOwned::VariantType(std::in_place_index<8>, into_partial(p)));
  }
  static kelvra_reflect::PartialReflectBox to_dynamic(const void* p) {
    return kelvra_reflect::PartialReflectBox(&TABLE.partial, new T(self(p)));
  }
  static platform::base::Expected<kelvra_reflect::ReflectBox, kelvra_reflect::ReflectCloneError>
  reflect_clone(const void* p) {
    return kelvra_reflect::ReflectBox(&TABLE, new T(self(p)));
  }
  static std::optional<kelvra_reflect::u64> reflect_hash(const void* p) { return Rules::hash(self(p)); }
  static std::optional<bool> reflect_partial_eq(const void* p, kelvra_reflect::PartialReflectRef other) {
    return Rules::eq(self(p), other);
  }
  static kelvra_reflect::FmtResult debug(const void* p, kelvra_reflect::Formatter& f) {
    return Rules::debug(self(p), f);
  }
  // Takes a boxed T that the rules accept; hands anything else back unchanged.
  static platform::base::Expected<void, kelvra_reflect::ReflectBox> set(void* p,
                                                                        kelvra_reflect::ReflectBox value) {
    const T* typed = value.as_ref().template downcast_ref<T>();
    if (typed == nullptr || !Rules::accepts(*typed)) return platform::base::Unexpected(std::move(value));
    auto taken = kelvra_reflect::take<T>(std::move(value));
    if (!taken) return platform::base::Unexpected(std::move(taken).error());
    self(p) = std::move(*taken);
    return {};
  }
};

// A copy of a value of exactly this type that the rules accept; nothing for any other.
template <class Rules>
std::optional<typename Rules::Value> own_opaque_from_reflect(kelvra_reflect::PartialReflectRef value) {
  const typename Rules::Value* typed = OwnOpaqueOps<Rules>::exactly(value);
  if (typed == nullptr || !Rules::accepts(*typed)) return std::nullopt;
  return *typed;
}

}  // namespace kelvra_reflect
