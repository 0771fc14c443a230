#pragma once

#include <kelvra_reflect/debug.hpp>
#include <kelvra_reflect/errors.hpp>
#include <kelvra_reflect/hasher.hpp>
#include <kelvra_reflect/kinds/kind.hpp>
#include <kelvra_reflect/refs.hpp>
#include <kelvra_reflect/type/type_id.hpp>
#include <kelvra_reflect/type/type_path.hpp>

#include <platform/base/panic.hpp>

#include <memory>
#include <optional>
#include <platform/base/expected.hpp>
#include <string>
#include <string_view>

namespace kelvra_reflect {

// The PartialReflect operations of one type, in table order. Every operation
// takes the value's address; owned values are passed as the address the
// caller gives up. `destroy` ends an owned value.
struct PartialReflectTable {
  std::string_view (*reflect_type_path)(const void*);                                     // 1
  std::string_view (*reflect_short_type_path)(const void*);                               // 2
  OptionalText (*reflect_type_ident)(const void*);                                        // 3
  OptionalText (*reflect_crate_name)(const void*);                                        // 4
  OptionalText (*reflect_module_path)(const void*);                                       // 5
  const TypeInfo* (*get_represented_type_info)(const void*);                              // 6
  PartialReflectBox (*into_partial_reflect)(void*);                                       // 7
  PartialReflectRef (*as_partial_reflect)(const void*);                                   // 8
  PartialReflectMut (*as_partial_reflect_mut)(void*);                                     // 9
  platform::base::Expected<ReflectBox, PartialReflectBox> (*try_into_reflect)(void*);     // 10
  std::optional<ReflectRef> (*try_as_reflect)(const void*);                               // 11
  std::optional<ReflectMut> (*try_as_reflect_mut)(void*);                                 // 12
  void (*apply)(void*, PartialReflectRef);                                                // 13
  ApplyResult (*try_apply)(void*, PartialReflectRef);                                     // 14
  ReflectKind (*reflect_kind)(const void*);                                               // 15
  ReflectView (*reflect_ref)(const void*);                                                // 16
  ReflectViewMut (*reflect_mut)(void*);                                                   // 17
  ReflectViewOwned (*reflect_owned)(void*);                                               // 18
  PartialReflectBox (*to_dynamic)(const void*);                                           // 19
  platform::base::Expected<ReflectBox, ReflectCloneError> (*reflect_clone)(const void*);  // 20
  std::optional<u64> (*reflect_hash)(const void*);                                        // 21
  std::optional<bool> (*reflect_partial_eq)(const void*, PartialReflectRef);              // 22
  FmtResult (*debug)(const void*, Formatter&);                                            // 23
  bool (*is_dynamic)(const void*);                                                        // 24
  void (*destroy)(void*);
};

// The Reflect operations of one concrete type: the 24 above, then 9 more.
struct ReflectTable {
  PartialReflectTable partial;                                           // 1-24
  const TypeInfo& (*reflect_type_info)(const void*);                     // 25
  TypeId (*type_id)(const void*);                                        // 26
  AnyBox (*into_any)(void*);                                             // 27
  AnyRef (*as_any)(const void*);                                         // 28
  AnyMut (*as_any_mut)(void*);                                           // 29
  ReflectBox (*into_reflect)(void*);                                     // 30
  ReflectRef (*as_reflect)(const void*);                                 // 31
  ReflectMut (*as_reflect_mut)(void*);                                   // 32
  platform::base::Expected<void, ReflectBox> (*set)(void*, ReflectBox);  // 33
};

// What the operation tables supply for an implementation that has nothing of
// its own.
namespace defaults {

// try_apply; a failure stops the program with the standard message and the
// error's debug form.
void apply(const PartialReflectTable& table, void* self, PartialReflectRef source);
// The MismatchedTypes failure of applying `source` to a value of the type at `to_type`; kept out
// of line, away from the applies that succeed.
[[gnu::cold]] ApplyResult mismatched_types(PartialReflectRef source, std::string_view to_type);
// Stops: the kinds with parts convert themselves (their conversions come with
// their tables).
PartialReflectBox to_dynamic(PartialReflectRef self);
// NotImplemented with the value's type path.
platform::base::Expected<ReflectBox, ReflectCloneError> reflect_clone(PartialReflectRef self);
inline std::optional<u64> reflect_hash(const void*) { return std::nullopt; }
inline std::optional<bool> reflect_partial_eq(const void*, PartialReflectRef) { return std::nullopt; }
// By kind; an opaque value writes "Reflect(" + its type path + ")".
FmtResult debug(PartialReflectRef self, Formatter& f);
inline bool is_dynamic(const void*) { return false; }

}  // namespace defaults

// ---- PartialReflectRef and friends: forwarding through the tables ----

inline std::string_view PartialReflectRef::type_path() const { return table_->reflect_type_path(value_); }
inline std::string_view PartialReflectRef::short_type_path() const {
  return table_->reflect_short_type_path(value_);
}
inline OptionalText PartialReflectRef::type_ident() const { return table_->reflect_type_ident(value_); }
inline OptionalText PartialReflectRef::crate_name() const { return table_->reflect_crate_name(value_); }
inline OptionalText PartialReflectRef::module_path() const { return table_->reflect_module_path(value_); }
inline const TypeInfo* PartialReflectRef::get_represented_type_info() const {
  return table_->get_represented_type_info(value_);
}
inline std::optional<ReflectRef> PartialReflectRef::try_as_reflect() const {
  return table_->try_as_reflect(value_);
}
inline ReflectKind PartialReflectRef::reflect_kind() const { return table_->reflect_kind(value_); }
inline ReflectView PartialReflectRef::reflect_ref() const { return table_->reflect_ref(value_); }
inline PartialReflectBox PartialReflectRef::to_dynamic() const { return table_->to_dynamic(value_); }
inline platform::base::Expected<ReflectBox, ReflectCloneError> PartialReflectRef::reflect_clone() const {
  return table_->reflect_clone(value_);
}
inline std::optional<u64> PartialReflectRef::reflect_hash() const { return table_->reflect_hash(value_); }
inline std::optional<bool> PartialReflectRef::reflect_partial_eq(PartialReflectRef other) const {
  return table_->reflect_partial_eq(value_, other);
}
inline FmtResult PartialReflectRef::debug(Formatter& f) const { return table_->debug(value_, f); }
inline bool PartialReflectRef::is_dynamic() const { return table_->is_dynamic(value_); }

inline std::optional<ReflectMut> PartialReflectMut::try_as_reflect_mut() const {
  return table_->try_as_reflect_mut(value_);
}
inline void PartialReflectMut::apply(PartialReflectRef source) const { table_->apply(value_, source); }
inline ApplyResult PartialReflectMut::try_apply(PartialReflectRef source) const {
  return table_->try_apply(value_, source);
}
inline ReflectViewMut PartialReflectMut::reflect_mut() const { return table_->reflect_mut(value_); }

inline PartialReflectBox& PartialReflectBox::operator=(PartialReflectBox&& other) noexcept {
  if (this != &other) {
    if (value_ != nullptr) table_->destroy(value_);
    table_ = other.table_;
    value_ = std::exchange(other.value_, nullptr);
  }
  return *this;
}
inline PartialReflectBox::~PartialReflectBox() {
  if (value_ != nullptr) table_->destroy(value_);
}
inline platform::base::Expected<ReflectBox, PartialReflectBox> PartialReflectBox::try_into_reflect() && {
  return table_->try_into_reflect(release());
}
inline ReflectViewOwned PartialReflectBox::reflect_owned() && { return table_->reflect_owned(release()); }

inline PartialReflectRef ReflectRef::as_partial() const {
  return PartialReflectRef(&table_->partial, value_);
}
inline const TypeInfo& ReflectRef::reflect_type_info() const { return table_->reflect_type_info(value_); }
inline TypeId ReflectRef::type_id() const { return table_->type_id(value_); }
inline AnyRef ReflectRef::as_any() const { return table_->as_any(value_); }

inline PartialReflectMut ReflectMut::as_partial() const {
  return PartialReflectMut(&table_->partial, value_);
}
inline AnyMut ReflectMut::as_any_mut() const { return table_->as_any_mut(value_); }
inline platform::base::Expected<void, ReflectBox> ReflectMut::set(ReflectBox value) const {
  return table_->set(value_, std::move(value));
}

inline ReflectBox& ReflectBox::operator=(ReflectBox&& other) noexcept {
  if (this != &other) {
    if (value_ != nullptr) table_->partial.destroy(value_);
    table_ = other.table_;
    value_ = std::exchange(other.value_, nullptr);
  }
  return *this;
}
inline ReflectBox::~ReflectBox() {
  if (value_ != nullptr) table_->partial.destroy(value_);
}
inline PartialReflectBox ReflectBox::into_partial_reflect() && {
  return table_->partial.into_partial_reflect(release());
}
inline AnyBox ReflectBox::into_any() && { return table_->into_any(release()); }

// ---- Reading a value of a known concrete type ----

// `source` as a T, or null when it is not a T. `own` is T's Reflect table: a value viewed through
// that very table is a T and is read without a call; any other view is asked through its table,
// as a value of T reflected through another table still is one.
template <class T>
[[nodiscard]] const T* exact_value(PartialReflectRef source, const ReflectTable& own) {
  if (source.table() == &own.partial) return static_cast<const T*>(source.data());
  std::optional<ReflectRef> reflect = source.try_as_reflect();
  return reflect ? reflect->as_any().template downcast<T>() : nullptr;
}

// ---- Downcasting owned values ----

// The owned value as a T, or the box back unchanged when it is not a T.
template <class T>
platform::base::Expected<std::unique_ptr<T>, ReflectBox> downcast(ReflectBox value) {
  if (value.as_ref().as_any().type_id() != type_id_of<T>())
    return platform::base::Unexpected(std::move(value));
  auto any = std::move(value).into_any().template downcast<T>();
  if (!any) platform::base::panic(std::string(UNEXPECTED_FAILURE_MESSAGE));
  return std::move(*any);
}

// The value itself as a T, moved out of its storage, which is freed; or the
// box back unchanged when it is not a T.
template <class T>
platform::base::Expected<T, ReflectBox> take(ReflectBox value) {
  auto owned = downcast<T>(std::move(value));
  if (!owned) return platform::base::Unexpected(std::move(owned).error());
  return T(std::move(**owned));
}

// Clones `value` and takes the clone as a T; a clone of another type is named in the error.
template <class T>
platform::base::Expected<T, ReflectCloneError> reflect_clone_and_take(PartialReflectRef value) {
  auto clone = value.reflect_clone();
  if (!clone) return platform::base::Unexpected(std::move(clone).error());
  auto taken = take<T>(std::move(*clone));
  if (!taken) {
    return platform::base::Unexpected(ReflectCloneError::failed_downcast(
        std::string(TypePath<T>::type_path()), std::string(taken.error().as_partial().type_path())));
  }
  return std::move(*taken);
}

// Building values of a type from reflected data, with the type known;
// specialised per reflected type (from_reflect gives none for a source of the
// wrong shape or type).
template <class T>
struct FromReflect;

template <class T>
concept IsFromReflect = requires(PartialReflectRef r) {
  { FromReflect<T>::from_reflect(r) } -> std::same_as<std::optional<T>>;
};

// A value of T from an owned value: moved out when it is a T, else built with
// from_reflect (destroying the source); or the owned value back unchanged.
template <IsFromReflect T>
platform::base::Expected<T, PartialReflectBox> take_from_reflect(PartialReflectBox value) {
  std::optional<PartialReflectBox> rest;
  auto reflect = std::move(value).try_into_reflect();
  if (reflect) {
    auto taken = take<T>(std::move(*reflect));
    if (taken) return std::move(*taken);
    rest.emplace(std::move(taken).error().into_partial_reflect());
  } else {
    rest.emplace(std::move(reflect).error());
  }
  if (std::optional<T> built = FromReflect<T>::from_reflect(rest->as_ref())) return std::move(*built);
  return platform::base::Unexpected(std::move(*rest));
}

// Formats any reflected reference through its debug operation.
inline std::string debug_string(PartialReflectRef value, bool alternate = false) {
  std::string out;
  Formatter f(out, alternate);
  (void)value.debug(f);
  return out;
}

// The Reflect table of a concrete type from its operation set.
template <class Ops>
constexpr ReflectTable make_reflect_table() {
  return ReflectTable{
      .partial =
          {
              .reflect_type_path = &Ops::type_path,
              .reflect_short_type_path = &Ops::short_type_path,
              .reflect_type_ident = &Ops::type_ident,
              .reflect_crate_name = &Ops::crate_name,
              .reflect_module_path = &Ops::module_path,
              .get_represented_type_info = &Ops::represented,
              .into_partial_reflect = &Ops::into_partial,
              .as_partial_reflect = &Ops::as_partial,
              .as_partial_reflect_mut = &Ops::as_partial_mut,
              .try_into_reflect = &Ops::try_into_reflect,
              .try_as_reflect = &Ops::try_as_reflect,
              .try_as_reflect_mut = &Ops::try_as_reflect_mut,
              .apply = &Ops::apply,
              .try_apply = &Ops::try_apply,
              .reflect_kind = &Ops::kind,
              .reflect_ref = &Ops::view,
              .reflect_mut = &Ops::view_mut,
              .reflect_owned = &Ops::view_owned,
              .to_dynamic = &Ops::to_dynamic,
              .reflect_clone = &Ops::reflect_clone,
              .reflect_hash = &Ops::reflect_hash,
              .reflect_partial_eq = &Ops::reflect_partial_eq,
              .debug = &Ops::debug,
              .is_dynamic = &defaults::is_dynamic,
              .destroy = &Ops::destroy,
          },
      .reflect_type_info = &Ops::reflect_type_info,
      .type_id = &Ops::type_id,
      .into_any = &Ops::into_any,
      .as_any = &Ops::as_any,
      .as_any_mut = &Ops::as_any_mut,
      .into_reflect = &Ops::into_reflect,
      .as_reflect = &Ops::as_reflect,
      .as_reflect_mut = &Ops::as_reflect_mut,
      .set = &Ops::set,
  };
}

// The PartialReflect table of a dynamic value from its operation set: no
// Reflect side, and is_dynamic true.
template <class Ops>
constexpr PartialReflectTable make_dynamic_partial_table() {
  return PartialReflectTable{
      .reflect_type_path = &Ops::type_path,
      .reflect_short_type_path = &Ops::short_type_path,
      .reflect_type_ident = &Ops::type_ident,
      .reflect_crate_name = &Ops::crate_name,
      .reflect_module_path = &Ops::module_path,
      .get_represented_type_info = &Ops::represented,
      .into_partial_reflect = &Ops::into_partial,
      .as_partial_reflect = &Ops::as_partial,
      .as_partial_reflect_mut = &Ops::as_partial_mut,
      .try_into_reflect = &Ops::try_into_reflect,
      .try_as_reflect = &Ops::try_as_reflect,
      .try_as_reflect_mut = &Ops::try_as_reflect_mut,
      .apply = &Ops::apply,
      .try_apply = &Ops::try_apply,
      .reflect_kind = &Ops::kind,
      .reflect_ref = &Ops::view,
      .reflect_mut = &Ops::view_mut,
      .reflect_owned = &Ops::view_owned,
      .to_dynamic = &Ops::to_dynamic,
      .reflect_clone = &Ops::reflect_clone,
      .reflect_hash = &Ops::reflect_hash,
      .reflect_partial_eq = &Ops::reflect_partial_eq,
      .debug = &Ops::debug,
      .is_dynamic = &Ops::is_dynamic,
      .destroy = &Ops::destroy,
  };
}

}  // namespace kelvra_reflect
