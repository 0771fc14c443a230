/*
 * Turns the reflection error types into text. Each holds its cases in a std::variant, and the code
 * picks the wording by the alternative that is active. `ApplyError` has two forms: a prose
 * sentence built by `message()`, which `display` passes on, and a structured debug form that names
 * the case and its fields. `FieldId` and `ReflectCloneError` get the debug form here.
 */
#include <kelvra_reflect/errors.hpp>

#include <string>

namespace kelvra_reflect {

namespace {

// Merges several lambdas into one callable for std::visit, where overload resolution on the
// alternative's type selects the branch. An alternative that no lambda accepts fails to compile,
// so a new error case has to be added to the visits below.
template <class... Fs>
struct Overload : Fs... {
  using Fs::operator()...;
};
// Lets `Overload{...}` deduce its bases from the lambdas, whose types cannot be written out.
template <class... Fs>
Overload(Fs...) -> Overload<Fs...>;

}  // namespace

FmtResult FieldId::debug(Formatter& f) const {
  if (const auto* named = std::get_if<Named>(&value))
    return f.debug_tuple("Named").field(named->name).finish();
  // std::get throws std::bad_variant_access if the value is not `Unnamed`, so a third alternative
  // would need its own test before this line.
  return f.debug_tuple("Unnamed").field(std::get<Unnamed>(value).index).finish();
}

// Each branch returns std::string because std::visit needs one common result type. The value being
// applied is named first and the target second: a `from_size` of 3 and a `to_size` of 2 read
// "attempted to apply type with 3 size to a type with 2 size".
std::string ApplyError::message() const {
  return std::visit(
      Overload{
          [](const MismatchedKinds& e) {
            return "attempted to apply `" + std::string(kind_display_word(e.from_kind)) + "` to `" +
                   std::string(kind_display_word(e.to_kind)) + "`";
          },
          [](const MissingEnumField& e) {
            return "enum variant `" + e.variant_name + "` doesn't have a field named `" + e.field_name + "`";
          },
          [](const MismatchedTypes& e) { return "`" + e.from_type + "` is not `" + e.to_type + "`"; },
          [](const DifferentSize& e) {
            return "attempted to apply type with " + std::to_string(e.from_size) + " size to a type with " +
                   std::to_string(e.to_size) + " size";
          },
          [](const UnknownVariant& e) {
            return "variant with name `" + e.variant_name + "` does not exist on enum `" + e.enum_name + "`";
          },
      },
      value);
}

FmtResult ApplyError::display(Formatter& f) const { return f.pad(message()); }

// The labels are string literals, so renaming a case or a field in the type does not change this
// output. Kinds go through `KindText` here, while `message()` words them with `kind_display_word`.
FmtResult ApplyError::debug(Formatter& f) const {
  return std::visit(Overload{
                        [&](const MismatchedKinds& e) {
                          return f.debug_struct("MismatchedKinds")
                              .field("from_kind", KindText{e.from_kind})
                              .field("to_kind", KindText{e.to_kind})
                              .finish();
                        },
                        [&](const MissingEnumField& e) {
                          return f.debug_struct("MissingEnumField")
                              .field("variant_name", e.variant_name)
                              .field("field_name", e.field_name)
                              .finish();
                        },
                        [&](const MismatchedTypes& e) {
                          return f.debug_struct("MismatchedTypes")
                              .field("from_type", e.from_type)
                              .field("to_type", e.to_type)
                              .finish();
                        },
                        [&](const DifferentSize& e) {
                          return f.debug_struct("DifferentSize")
                              .field("from_size", e.from_size)
                              .field("to_size", e.to_size)
                              .finish();
                        },
                        [&](const UnknownVariant& e) {
                          return f.debug_struct("UnknownVariant")
                              .field("enum_name", e.enum_name)
                              .field("variant_name", e.variant_name)
                              .finish();
                        },
                    },
                    value);
}

// Works like the debug form of `ApplyError`: one branch for each case, with the stored members
// handed to the formatter as they are.
FmtResult ReflectCloneError::debug(Formatter& f) const {
  return std::visit(Overload{
                        [&](const NotImplemented& e) {
                          return f.debug_struct("NotImplemented").field("type_path", e.type_path).finish();
                        },
                        [&](const NotCloneable& e) {
                          return f.debug_struct("NotCloneable").field("type_path", e.type_path).finish();
                        },
                        [&](const FieldNotCloneable& e) {
                          return f.debug_struct("FieldNotCloneable")
                              .field("field", e.field)
                              .field("variant", e.variant)
                              .field("container_type_path", e.container_type_path)
                              .finish();
                        },
                        [&](const FailedDowncast& e) {
                          return f.debug_struct("FailedDowncast")
                              .field("expected", e.expected)
                              .field("received", e.received)
                              .finish();
                        },
                    },
                    value);
}

}  // namespace kelvra_reflect
