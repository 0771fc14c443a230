#pragma once

#include <kelvra_reflect/type/type_data.hpp>
#include <kelvra_reflect/type/type_id.hpp>
#include <kelvra_reflect/type/type_info.hpp>

#include <platform/base/hash.hpp>

#include <concepts>
#include <string_view>
#include <utility>

// The registration of one type: its static type information and the type-data records that give
// access to its optional abilities, at most one record per record type.
namespace kelvra_reflect {

// A record type that can be made for a concrete T: `D::from_type<T>()` gives a new record.
template <class D, class T>
concept FromType = requires {
  { D::template from_type<T>() } -> std::same_as<D>;
};

namespace registration_detail {

// The compiler's name of T, taken from the text of a function instance that names it; it carries the
// namespaces, so it is the full name of the type (for example "kelvra_reflect::ReflectDefault").
template <class T>
constexpr std::string_view full_type_name() {
  constexpr std::string_view signature = type_id_detail::signature<T>();
  constexpr std::string_view marker = "T = ";
  constexpr std::size_t start = signature.find(marker) + marker.size();
  constexpr std::size_t end = signature.find_first_of(";]", start);
  return signature.substr(start, end - start);
}

}  // namespace registration_detail

// The full name (namespaces and name) of a type that need not be reflected, such as a record type.
template <class T>
constexpr std::string_view full_type_name() {
  return registration_detail::full_type_name<std::remove_cvref_t<T>>();
}

// What one type offers the registry. Owns its records; movable, not copyable (`clone` copies).
class TypeRegistration {
 public:
  // A registration of T's static type information with no records.
  template <class T>
  static TypeRegistration of() {
    return TypeRegistration(Typed<std::remove_cvref_t<T>>::type_info());
  }
  // The constructors, assignment and destructor are defined in the library with the record
  // table's operations, which would otherwise be compiled in every unit that registers a type.
  explicit TypeRegistration(const TypeInfo& info);

  TypeRegistration(TypeRegistration&&) noexcept;
  TypeRegistration& operator=(TypeRegistration&&) noexcept;
  TypeRegistration(const TypeRegistration&) = delete;
  TypeRegistration& operator=(const TypeRegistration&) = delete;
  ~TypeRegistration();

  // Stores `record` under its record type's id; a record already stored there is destroyed at once.
  template <class D>
  void insert(D record) {
    insert_boxed(TypeDataBox::of(std::move(record)));
  }
  void insert_boxed(TypeDataBox record);

  // The record of type D, or null. The stored object's own id is checked against D's.
  template <class D>
  [[nodiscard]] const D* data() const {
    const TypeDataBox* box = find(type_id_of<D>());
    return box != nullptr ? box->downcast<D>() : nullptr;
  }
  template <class D>
  [[nodiscard]] D* data_mut() {
    TypeDataBox* box = find_mut(type_id_of<D>());
    return box != nullptr ? box->downcast_mut<D>() : nullptr;
  }
  template <class D>
  [[nodiscard]] bool contains() const {
    return contains(type_id_of<D>());
  }
  [[nodiscard]] bool contains(TypeId record_type) const { return find(record_type) != nullptr; }
  // The record stored under a record type's id, or null.
  [[nodiscard]] const TypeDataBox* data_by_id(TypeId record_type) const { return find(record_type); }

  [[nodiscard]] const TypeInfo& type_info() const { return *info_; }
  [[nodiscard]] TypeId type_id() const { return info_->type_id(); }
  [[nodiscard]] std::string_view type_path() const { return info_->type_path(); }
  [[nodiscard]] std::string_view short_type_path() const { return info_->ty().short_path(); }
  // The number of records.
  [[nodiscard]] usize len() const { return records_.size(); }
  [[nodiscard]] bool is_empty() const { return records_.empty(); }

  // An independent registration of the same type with a copy of every record.
  [[nodiscard]] TypeRegistration clone() const;

 private:
  [[nodiscard]] const TypeDataBox* find(TypeId record_type) const;
  [[nodiscard]] TypeDataBox* find_mut(TypeId record_type);

  platform::base::HashMap<TypeId, TypeDataBox, TypeIdHash> records_;
  const TypeInfo* info_;
};

}  // namespace kelvra_reflect
