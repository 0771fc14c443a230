/*
 * Supplies default apply, equality and print behaviour for structs reached through reflection.
 * Fields are matched by name rather than position, so two structs may list them in different
 * orders. Each walk takes a field from an iterator and asks for the name at the same index.
 */
#include <kelvra_reflect/kinds/dynamic_struct.hpp>
#include <kelvra_reflect/kinds/struct_trait.hpp>

#include <platform/base/panic.hpp>

#include <string>

namespace kelvra_reflect {

const StructInfo* struct_defaults::get_represented_struct_info(PartialReflectRef self) {
  const TypeInfo* info = self.get_represented_type_info();
  return info != nullptr ? info->as_struct() : nullptr;
}

// A struct view owes a name for every position it yields; one that does not is broken, and the
// walk over its fields cannot go on.
[[noreturn]] static void struct_field_without_name(PartialReflectRef source, usize index) {
  platform::base::panic("struct `" + std::string(source.type_path()) + "` yields field " +
                        std::to_string(index) + " without a name");
}

// Fields that only one side has are left alone: applying {a: 1, b: 2} to a struct with b and c
// skips a, sets b to 2 and keeps c. The first field that fails ends the walk, and fields applied
// before it keep their new values.
ApplyResult struct_defaults::try_apply(StructMut self, PartialReflectRef source) {
  // A dynamic struct, the usual source, is read in place; it names every field it holds.
  if (const DynamicStruct* dynamic = DynamicStruct::of(source)) {
    for (usize index = 0; index < dynamic->field_len(); ++index) {
      std::optional<PartialReflectMut> target = self.field_mut(*dynamic->name_at(index));
      if (!target) continue;
      if (ApplyResult r = target->try_apply(*dynamic->field_at(index)); !r) return r;
    }
    return {};
  }
  std::optional<StructRef> from = as_struct(source);
  if (!from) {
    return platform::base::Unexpected(
        ApplyError::mismatched_kinds(source.reflect_kind(), ReflectKind::Struct));
  }
  FieldIter fields = from->iter_fields();
  while (std::optional<PartialReflectRef> value = fields.next()) {
    // next has already moved the iterator on, so the field in hand is one behind index().
    const usize index = fields.index() - 1;
    OptionalText name = from->name_at(index);
    if (!name) struct_field_without_name(source, index);
    std::optional<PartialReflectMut> target = self.field_mut(*name);
    if (!target) continue;
    if (ApplyResult r = target->try_apply(*value); !r) return r;
  }
  return {};
}

std::optional<bool> struct_defaults::partial_eq(StructRef self, PartialReflectRef other) {
  std::optional<StructRef> that = as_struct(other);
  if (!that) return false;
  // With equal counts and no repeated names, finding each of the other's names here covers both
  // sides.
  if (self.field_len() != that->field_len()) return false;
  FieldIter fields = that->iter_fields();
  while (std::optional<PartialReflectRef> value = fields.next()) {
    const usize index = fields.index() - 1;
    OptionalText name = that->name_at(index);
    if (!name) struct_field_without_name(other, index);
    std::optional<PartialReflectRef> mine = self.field(*name);
    if (!mine) return false;
    std::optional<bool> same = mine->reflect_partial_eq(*value);
    // The first result other than true decides: an undecided field met before an unequal one gives
    // nullopt, not false.
    if (same != std::optional<bool>(true)) return same;
  }
  return true;
}

FmtResult struct_defaults::debug_fields(StructRef self, std::string_view name, Formatter& f) {
  DebugStruct out = f.debug_struct(name);
  FieldIter fields = self.iter_fields();
  while (std::optional<PartialReflectRef> value = fields.next()) {
    // Printing tolerates a missing name and shows an empty one, where apply and equality stop the
    // program.
    const std::string_view field_name = self.name_at(fields.index() - 1).value_or("");
    out.field_with(field_name, [&](Formatter& inner) { return value->debug(inner); });
  }
  return out.finish();
}

}  // namespace kelvra_reflect
