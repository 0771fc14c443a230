#pragma once

#include <kelvra_reflect/debug.hpp>
#include <kelvra_reflect/kinds/kind.hpp>

#include <optional>
#include <string>
#include <variant>

namespace kelvra_reflect {

// The program's one message for a failure result that a caller required to be
// a success.
inline constexpr std::string_view UNEXPECTED_FAILURE_MESSAGE = "unexpected failure result";
// The program's one message for a value that a caller required to be present.
inline constexpr std::string_view UNEXPECTED_ABSENT_MESSAGE = "unexpected absent value";

// Which field of a struct or variant is meant.
struct FieldId {
  struct Named {
    std::string name;
  };
  struct Unnamed {
    usize index;
  };
  std::variant<Named, Unnamed> value;

  static FieldId named(std::string name) { return FieldId{Named{std::move(name)}}; }
  static FieldId unnamed(usize index) { return FieldId{Unnamed{index}}; }

  // Named("x") or Unnamed(2).
  FmtResult debug(Formatter& f) const;
};

// The failure of try_apply.
struct ApplyError {
  struct MismatchedKinds {
    ReflectKind from_kind;
    ReflectKind to_kind;
  };
  struct MissingEnumField {
    std::string variant_name;
    std::string field_name;
  };
  struct MismatchedTypes {
    std::string from_type;
    std::string to_type;
  };
  struct DifferentSize {
    usize from_size;
    usize to_size;
  };
  struct UnknownVariant {
    std::string enum_name;
    std::string variant_name;
  };
  std::variant<MismatchedKinds, MissingEnumField, MismatchedTypes, DifferentSize, UnknownVariant> value;

  static ApplyError mismatched_kinds(ReflectKind from, ReflectKind to) { return {MismatchedKinds{from, to}}; }
  static ApplyError missing_enum_field(std::string variant, std::string field) {
    return {MissingEnumField{std::move(variant), std::move(field)}};
  }
  static ApplyError mismatched_types(std::string from, std::string to) {
    return {MismatchedTypes{std::move(from), std::move(to)}};
  }
  static ApplyError different_size(usize from, usize to) { return {DifferentSize{from, to}}; }
  static ApplyError unknown_variant(std::string enum_name, std::string variant) {
    return {UnknownVariant{std::move(enum_name), std::move(variant)}};
  }

  // The display message, e.g. "attempted to apply `struct` to `opaque`".
  [[nodiscard]] std::string message() const;
  FmtResult display(Formatter& f) const;
  // The variant name and its fields in braces.
  FmtResult debug(Formatter& f) const;
};

// The failure of reflect_clone. Debug form only.
struct ReflectCloneError {
  struct NotImplemented {
    std::string type_path;
  };
  struct NotCloneable {
    std::string type_path;
  };
  struct FieldNotCloneable {
    FieldId field;
    std::optional<std::string> variant;
    std::string container_type_path;
  };
  struct FailedDowncast {
    std::string expected;
    std::string received;
  };
  std::variant<NotImplemented, NotCloneable, FieldNotCloneable, FailedDowncast> value;

  static ReflectCloneError not_implemented(std::string type_path) {
    return {NotImplemented{std::move(type_path)}};
  }
  static ReflectCloneError not_cloneable(std::string type_path) {
    return {NotCloneable{std::move(type_path)}};
  }
  static ReflectCloneError field_not_cloneable(FieldId field, std::optional<std::string> variant,
                                               std::string container_type_path) {
    return {FieldNotCloneable{std::move(field), std::move(variant), std::move(container_type_path)}};
  }
  static ReflectCloneError failed_downcast(std::string expected, std::string received) {
    return {FailedDowncast{std::move(expected), std::move(received)}};
  }

  FmtResult debug(Formatter& f) const;
};

}  // namespace kelvra_reflect
