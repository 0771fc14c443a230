#pragma once

#include <kelvra_reflect/debug.hpp>
#include <kelvra_reflect/type/type_id.hpp>
#include <kelvra_reflect/type/type_path.hpp>

namespace kelvra_reflect {

// The identity of one concrete type: its path table and its type id. The id
// identifies the type; the table describes it.
class Type {
 public:
  template <class T>
  static Type of() {
    return Type(TypePathTable::of<T>(), type_id_of<T>());
  }

  [[nodiscard]] const TypePathTable& type_path_table() const { return path_table_; }
  [[nodiscard]] std::string_view path() const { return path_table_.path(); }
  [[nodiscard]] std::string_view short_path() const { return path_table_.short_path(); }
  [[nodiscard]] OptionalText ident() const { return path_table_.ident(); }
  [[nodiscard]] OptionalText crate_name() const { return path_table_.crate_name(); }
  [[nodiscard]] OptionalText module_path() const { return path_table_.module_path(); }
  [[nodiscard]] TypeId id() const { return id_; }
  template <class T>
  [[nodiscard]] bool is() const {
    return id_ == type_id_of<T>();
  }

  // The full type path, plain.
  FmtResult debug(Formatter& f) const { return f.write_str(path()); }

  friend bool operator==(const Type& a, const Type& b) { return a.id_ == b.id_; }

 private:
  Type(TypePathTable path_table, TypeId id) : path_table_(path_table), id_(id) {}

  TypePathTable path_table_;
  TypeId id_;
};

}  // namespace kelvra_reflect
