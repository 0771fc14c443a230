#pragma once

#include <kelvra_reflect/reflect.hpp>
#include <kelvra_reflect/type/type.hpp>

#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace kelvra_reflect {

// A type parameter: its name, the argument it has in this instantiation and
// the declared default.
struct TypeParamInfo {
  std::string name;
  Type ty;
  std::optional<Type> default_ty;

  template <class A>
  static TypeParamInfo of(std::string name) {
    return TypeParamInfo{std::move(name), Type::of<A>(), std::nullopt};
  }
  TypeParamInfo with_default(Type ty_default) && {
    default_ty = ty_default;
    return std::move(*this);
  }

  FmtResult debug(Formatter& f) const;
};

// A const parameter: its name, the constant's type and the shared default.
struct ConstParamInfo {
  std::string name;
  Type ty;
  std::shared_ptr<const ReflectBox> default_value;

  template <class C>
  static ConstParamInfo of(std::string name) {
    return ConstParamInfo{std::move(name), Type::of<C>(), nullptr};
  }

  FmtResult debug(Formatter& f) const;
};

// One generic parameter: Type or Const.
struct GenericInfo {
  std::variant<TypeParamInfo, ConstParamInfo> value;

  [[nodiscard]] std::string_view name() const;
  [[nodiscard]] const Type& ty() const;
  [[nodiscard]] bool is_const() const { return value.index() == 1; }

  FmtResult debug(Formatter& f) const;
};

// The generic parameters of a type in declaration order.
class Generics {
 public:
  Generics() = default;
  Generics(std::initializer_list<GenericInfo> params) : params_(params) {}

  [[nodiscard]] std::size_t len() const { return params_.size(); }
  [[nodiscard]] bool is_empty() const { return params_.empty(); }
  [[nodiscard]] const GenericInfo* get(std::size_t i) const {
    return i < params_.size() ? &params_[i] : nullptr;
  }
  [[nodiscard]] const GenericInfo* get_named(std::string_view name) const;
  [[nodiscard]] auto begin() const { return params_.begin(); }
  [[nodiscard]] auto end() const { return params_.end(); }

  // Generics([...]).
  FmtResult debug(Formatter& f) const;

 private:
  std::vector<GenericInfo> params_;
};

}  // namespace kelvra_reflect
