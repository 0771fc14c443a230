#pragma once

#include <kelvra_reflect/cell.hpp>
#include <kelvra_reflect/builtins/primitives.hpp>
#include <kelvra_reflect/type/type_id.hpp>

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

namespace kelvra_reflect {

// The five path answers of a type, each static text with program lifetime:
//   type_path()        full path: module path, "::", name, generic arguments
//   short_type_path()  name with the arguments' short paths
//   type_ident()       name alone (none for "()", tuples and arrays)
//   crate_name()       first segment of the module path (none for primitives,
//                      "()", tuples and arrays)
//   module_path()      the module the path places the type in (likewise)
// Specialised per reflected type; declarations of reflected types provide it.
template <class T>
struct TypePath;

template <class T>
concept HasTypePath = requires {
  { TypePath<std::remove_cvref_t<T>>::type_path() } -> std::convertible_to<std::string_view>;
};

using OptionalText = std::optional<std::string_view>;

// The package of a module path: its first segment, the whole path when it has
// no "::". Worked out on each call.
constexpr std::string_view crate_of(std::string_view module_path) {
  return module_path.substr(0, module_path.find("::"));
}

// A named type in a module: module path, identifier and the joined full path
// (static text; KELVRA_NAMED_PATH joins literals at compile time).
struct NamedPath {
  std::string_view module;
  std::string_view ident;
  std::string_view full;
};

#define KELVRA_NAMED_PATH(MODULE, IDENT) \
  ::kelvra_reflect::NamedPath { MODULE, IDENT, MODULE "::" IDENT }

// A path of the declaration's own choosing: all five answers fixed.
struct FixedPath {
  std::string_view full;
  std::string_view short_path;
  OptionalText ident;
  OptionalText crate;
  OptionalText module;
};

// The stored paths of a type inside its type information: the full path,
// taken once when the table is made, and the functions that answer the rest.
class TypePathTable {
 public:
  template <class T>
  static TypePathTable of() {
    using P = TypePath<std::remove_cvref_t<T>>;
    return TypePathTable(P::type_path(), &P::short_type_path, &P::type_ident, &P::crate_name,
                         &P::module_path);
  }

  [[nodiscard]] std::string_view path() const { return path_; }
  [[nodiscard]] std::string_view short_path() const { return short_path_(); }
  [[nodiscard]] OptionalText ident() const { return ident_(); }
  [[nodiscard]] OptionalText crate_name() const { return crate_name_(); }
  [[nodiscard]] OptionalText module_path() const { return module_path_(); }

 private:
  TypePathTable(std::string_view path, std::string_view (*short_path)(), OptionalText (*ident)(),
                OptionalText (*crate_name)(), OptionalText (*module_path)())
      : path_(path),
        short_path_(short_path),
        ident_(ident),
        crate_name_(crate_name),
        module_path_(module_path) {}

  std::string_view path_;
  std::string_view (*short_path_)();
  OptionalText (*ident_)();
  OptionalText (*crate_name_)();
  OptionalText (*module_path_)();
};

// A composed type path, as stored in the type-path cells.
using TypePathComponent = std::string;

namespace type_path_detail {

template <class... Args>
std::string join_paths(bool short_form) {
  std::string out;
  bool first = true;
  (
      [&] {
        if (!first) out += ", ";
        first = false;
        out += short_form ? TypePath<Args>::short_type_path() : TypePath<Args>::type_path();
      }(),
      ...);
  return out;
}

// The full-path and short-path cells of one generic definition, told apart by
// a tag type per definition.
template <class Definition, bool SHORT>
struct path_cell_tag;

template <class Definition, bool SHORT>
GenericTypeCell<TypePathComponent>& path_cell() {
  return leaked_cell<path_cell_tag<Definition, SHORT>, GenericTypeCell<TypePathComponent>>();
}

struct TupleDefinition;
struct ArrayDefinition;

}  // namespace type_path_detail

// The path of instantiation `Self` of a generic definition whose path without
// arguments is `base`: base<Arg, Arg>, composed once per type and kept in
// `cell`. Every later call answers the very same text.
template <class Self, class... Args>
std::string_view compose_generic_path(GenericTypeCell<TypePathComponent>& cell, std::string_view base,
                                      bool short_form) {
  return cell.get_or_insert_by_type_id(type_id_of<Self>(), [&] {
    return std::string(base) + "<" + type_path_detail::join_paths<Args...>(short_form) + ">";
  });
}

// TypePath of a generic definition in a module, for its instantiation `Self`
// with arguments `Args`: derive a TypePath specialisation from it.
//   template <class T>
//   struct kelvra_reflect::TypePath<Handle<T>> : GenericTypePath<Handle<T>, HANDLE_PATH, T> {};
template <class Self, const NamedPath& PATH, class... Args>
struct GenericTypePath {
  static std::string_view type_path() {
    return compose_generic_path<Self, Args...>(
        type_path_detail::path_cell<GenericTypePath<void, PATH>, false>(), PATH.full, false);
  }
  static std::string_view short_type_path() {
    return compose_generic_path<Self, Args...>(
        type_path_detail::path_cell<GenericTypePath<void, PATH>, true>(), PATH.ident, true);
  }
  static OptionalText type_ident() { return PATH.ident; }
  static OptionalText crate_name() { return crate_of(PATH.module); }
  static OptionalText module_path() { return PATH.module; }
};

// TypePath of a named, non-generic type in a module.
template <const NamedPath& PATH>
struct NamedTypePath {
  static std::string_view type_path() { return PATH.full; }
  static std::string_view short_type_path() { return PATH.ident; }
  static OptionalText type_ident() { return PATH.ident; }
  static OptionalText crate_name() { return crate_of(PATH.module); }
  static OptionalText module_path() { return PATH.module; }
};

// TypePath with all answers fixed by the declaration.
template <const FixedPath& PATH>
struct FixedTypePath {
  static std::string_view type_path() { return PATH.full; }
  static std::string_view short_type_path() { return PATH.short_path; }
  static OptionalText type_ident() { return PATH.ident; }
  static OptionalText crate_name() { return PATH.crate; }
  static OptionalText module_path() { return PATH.module; }
};

// Primitives answer their own name as path, short path and identifier.
#define KELVRA_PRIMITIVE_TYPE_PATH(TYPE, NAME)                          \
  template <>                                                           \
  struct TypePath<TYPE> {                                               \
    static std::string_view type_path() { return NAME; }                \
    static std::string_view short_type_path() { return NAME; }          \
    static OptionalText type_ident() { return std::string_view(NAME); } \
    static OptionalText crate_name() { return std::nullopt; }           \
    static OptionalText module_path() { return std::nullopt; }          \
  }

KELVRA_PRIMITIVE_TYPE_PATH(bool, "bool");
KELVRA_PRIMITIVE_TYPE_PATH(char32_t, "char");
KELVRA_PRIMITIVE_TYPE_PATH(u8, "u8");
KELVRA_PRIMITIVE_TYPE_PATH(u16, "u16");
KELVRA_PRIMITIVE_TYPE_PATH(u32, "u32");
KELVRA_PRIMITIVE_TYPE_PATH(u64, "u64");
KELVRA_PRIMITIVE_TYPE_PATH(u128, "u128");
KELVRA_PRIMITIVE_TYPE_PATH(usize, "usize");
KELVRA_PRIMITIVE_TYPE_PATH(i8, "i8");
KELVRA_PRIMITIVE_TYPE_PATH(i16, "i16");
KELVRA_PRIMITIVE_TYPE_PATH(i32, "i32");
KELVRA_PRIMITIVE_TYPE_PATH(i64, "i64");
KELVRA_PRIMITIVE_TYPE_PATH(i128, "i128");
KELVRA_PRIMITIVE_TYPE_PATH(isize, "isize");
KELVRA_PRIMITIVE_TYPE_PATH(f32, "f32");
KELVRA_PRIMITIVE_TYPE_PATH(f64, "f64");
KELVRA_PRIMITIVE_TYPE_PATH(std::string_view, "str");

#undef KELVRA_PRIMITIVE_TYPE_PATH

// The unit value "()" is the empty tuple.
template <>
struct TypePath<std::tuple<>> {
  static std::string_view type_path() { return "()"; }
  static std::string_view short_type_path() { return "()"; }
  static OptionalText type_ident() { return std::nullopt; }
  static OptionalText crate_name() { return std::nullopt; }
  static OptionalText module_path() { return std::nullopt; }
};

// Tuples: "(A, B)", composed once per type.
template <class First, class... Rest>
struct TypePath<std::tuple<First, Rest...>> {
  static std::string_view type_path() { return compose(false); }
  static std::string_view short_type_path() { return compose(true); }
  static OptionalText type_ident() { return std::nullopt; }
  static OptionalText crate_name() { return std::nullopt; }
  static OptionalText module_path() { return std::nullopt; }

 private:
  static std::string_view compose(bool short_form) {
    auto& cell = short_form ? type_path_detail::path_cell<type_path_detail::TupleDefinition, true>()
                            : type_path_detail::path_cell<type_path_detail::TupleDefinition, false>();
    return cell.get_or_insert_by_type_id(type_id_of<std::tuple<First, Rest...>>(), [&] {
      std::string path = "(";
      path += type_path_detail::join_paths<First, Rest...>(short_form);
      path += ")";
      return path;
    });
  }
};

// Fixed-size arrays: "[T; N]", composed once per type.
template <class T, std::size_t N>
struct TypePath<std::array<T, N>> {
  static std::string_view type_path() { return compose(false); }
  static std::string_view short_type_path() { return compose(true); }
  static OptionalText type_ident() { return std::nullopt; }
  static OptionalText crate_name() { return std::nullopt; }
  static OptionalText module_path() { return std::nullopt; }

 private:
  static std::string_view compose(bool short_form) {
    auto& cell = short_form ? type_path_detail::path_cell<type_path_detail::ArrayDefinition, true>()
                            : type_path_detail::path_cell<type_path_detail::ArrayDefinition, false>();
    return cell.get_or_insert_by_type_id(type_id_of<std::array<T, N>>(), [&] {
      std::string path = "[";
      path += type_path_detail::join_paths<T>(short_form);
      path += "; ";
      path += std::to_string(N);
      path += "]";
      return path;
    });
  }
};

}  // namespace kelvra_reflect
