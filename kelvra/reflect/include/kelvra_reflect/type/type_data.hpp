#pragma once

#include <kelvra_reflect/declare/declare.hpp>
#include <kelvra_reflect/ptr.hpp>
#include <kelvra_reflect/reflect.hpp>
#include <kelvra_reflect/type/type_id.hpp>

#include <memory>
#include <optional>
#include <utility>

// Type data: small per-type records that a type's registration carries beside its type information,
// so that code knowing a type only by its id can do something type-specific with its values. Each
// record type is a plain value of function addresses (and ids); a record type is made for a
// concrete T by its static `from_type<T>()`.
namespace kelvra_reflect {

// The interface of every record, as a table: the record type's own id, a copy and the destruction.
struct TypeDataTable {
  TypeId record_type_id;
  void* (*clone)(const void*);
  void (*destroy)(void*);
};

namespace type_data_detail {

template <class Record>
inline constexpr TypeDataTable TABLE{
    .record_type_id = type_id_of<Record>(),
    .clone = [](const void* p) -> void* { return new Record(*static_cast<const Record*>(p)); },
    .destroy = [](void* p) { delete static_cast<Record*>(p); },
};

}  // namespace type_data_detail

// A record held through the TypeData interface, owned.
class TypeDataBox {
 public:
  template <class Record>
  static TypeDataBox of(Record record) {
    return TypeDataBox(&type_data_detail::TABLE<Record>, new Record(std::move(record)));
  }

  TypeDataBox(TypeDataBox&& other) noexcept
      : table_(other.table_), record_(std::exchange(other.record_, nullptr)) {}
  TypeDataBox& operator=(TypeDataBox&& other) noexcept {
    if (this != &other) {
      reset();
      table_ = other.table_;
      record_ = std::exchange(other.record_, nullptr);
    }
    return *this;
  }
  TypeDataBox(const TypeDataBox&) = delete;
  TypeDataBox& operator=(const TypeDataBox&) = delete;
  ~TypeDataBox() { reset(); }

  // The id of the record's own type (ReflectDefault's, not that of the type it was made for).
  [[nodiscard]] TypeId type_id() const { return table_->record_type_id; }
  [[nodiscard]] AnyRef as_any() const { return AnyRef(type_id(), record_); }
  [[nodiscard]] AnyMut as_any_mut() { return AnyMut(type_id(), record_); }
  [[nodiscard]] AnyBox into_any() && {
    return AnyBox(type_id(), std::exchange(record_, nullptr), table_->destroy);
  }
  // A shared any-value of the record, for holders that share one record between several owners.
  [[nodiscard]] std::shared_ptr<const void> into_shared_any() && {
    return std::shared_ptr<const void>(std::exchange(record_, nullptr), table_->destroy);
  }
  // A new, independent copy of the record.
  [[nodiscard]] TypeDataBox clone_type_data() const { return TypeDataBox(table_, table_->clone(record_)); }

  // The record as an X when it is one.
  template <class X>
  [[nodiscard]] const X* downcast() const {
    return as_any().downcast<X>();
  }
  template <class X>
  [[nodiscard]] X* downcast_mut() {
    return as_any_mut().downcast<X>();
  }

 private:
  TypeDataBox(const TypeDataTable* table, void* record) : table_(table), record_(record) {}
  void reset() {
    if (record_ != nullptr) table_->destroy(std::exchange(record_, nullptr));
  }

  const TypeDataTable* table_;
  void* record_;
};

// Views an untyped address of a T as a reflected reference. Nothing is read or checked at the
// address: the caller vouches that a live T lives there (compare `value_type_id` first when unsure).
struct ReflectFromPtr {
  TypeId value_type_id;
  ReflectRef (*ptr_to_reflect)(kelvra_ptr::Ptr);
  ReflectMut (*ptr_mut_to_reflect)(kelvra_ptr::PtrMut);

  template <Reflected T>
  static ReflectFromPtr from_type() {
    return ReflectFromPtr{
        .value_type_id = type_id_of<T>(),
        .ptr_to_reflect =
            [](kelvra_ptr::Ptr ptr) { return ReflectRef(ReflectTableOf<T>::get(), ptr.address()); },
        .ptr_mut_to_reflect =
            [](kelvra_ptr::PtrMut ptr) { return ReflectMut(ReflectTableOf<T>::get(), ptr.address()); },
    };
  }
};

// Makes a T's default value as an owned reflected value.
struct ReflectDefault {
  ReflectBox (*create_default)();

  template <Reflected T>
  requires std::is_default_constructible_v<T>
  static ReflectDefault from_type() {
    return ReflectDefault{.create_default = [] { return reflect_box(T{}); }};
  }
};

// Builds a T from any reflected value, concrete or dynamic, through T's FromReflect.
struct ReflectFromReflect {
  std::optional<ReflectBox> (*from_reflect_fn)(PartialReflectRef);

  // The stored function's answer, unchanged: a T, or nothing when the value does not convert.
  [[nodiscard]] std::optional<ReflectBox> from_reflect(PartialReflectRef value) const {
    return from_reflect_fn(value);
  }

  template <Reflected T>
  static ReflectFromReflect from_type() {
    return ReflectFromReflect{.from_reflect_fn = [](PartialReflectRef value) -> std::optional<ReflectBox> {
      std::optional<T> made = FromReflect<T>::from_reflect(value);
      if (!made) return std::nullopt;
      return reflect_box(std::move(*made));
    }};
  }
};

}  // namespace kelvra_reflect
