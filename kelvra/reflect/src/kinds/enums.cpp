/*
 * Supplies the shared behaviour of reflected enums: wrapping a value in the enum view, and
 * walking, printing, comparing, hashing and patching the fields of its active variant. Where the
 * shape matters, struct-like fields are reached by name and tuple-like ones by position, while a
 * unit variant has none. VariantFieldIter hides that difference and yields one field at a time;
 * callers that need the position of the field just yielded take the iterator's index minus one.
 */
#include <kelvra_reflect/kinds/dynamic_enum.hpp>
#include <kelvra_reflect/kinds/enums.hpp>

#include <platform/base/panic.hpp>

#include <string>

namespace kelvra_reflect {

std::string_view variant_shape_name(VariantShape shape) {
  switch (shape) {
    case VariantShape::Struct:
      return "Struct";
    case VariantShape::Tuple:
      return "Tuple";
    case VariantShape::Unit:
      return "Unit";
  }
  // Reached only when shape holds a value outside the three enumerators. Leaving out a default
  // case lets compilers warn when an enumerator is not handled.
  return "Unit";
}

// index_ advances only once a field was found, so at the end the iterator stays put. After the
// first field it is 1, which is why callers subtract one to get position 0.
std::optional<VariantField> VariantFieldIter::next() {
  switch (enum_.variant_type()) {
    case VariantShape::Struct: {
      // Takes two lookups, from position to name and from name to value; if either fails, the walk
      // ends.
      OptionalText name = enum_.name_at(index_);
      if (!name) return std::nullopt;
      std::optional<PartialReflectRef> value = enum_.field(*name);
      if (!value) return std::nullopt;
      ++index_;
      return VariantField{name, *value};
    }
    case VariantShape::Tuple: {
      std::optional<PartialReflectRef> value = enum_.field_at(index_);
      if (!value) return std::nullopt;
      ++index_;
      return VariantField{std::nullopt, *value};
    }
    case VariantShape::Unit:
      break;
  }
  return std::nullopt;
}

// Alternative 7 is the enum slot, the same place, counted from 0, that Enum has in the kind name
// tables.
ReflectView enum_view(const EnumTable* kind, const void* value) {
  return ReflectView(ReflectView::VariantType(std::in_place_index<7>, KindRef<EnumTable>{kind, value}));
}

ReflectViewMut enum_view_mut(const EnumTable* kind, void* value) {
  return ReflectViewMut(ReflectViewMut::VariantType(std::in_place_index<7>, KindMut<EnumTable>{kind, value}));
}

ReflectViewOwned enum_view_owned(const EnumTable* kind, PartialReflectBox owned) {
  return ReflectViewOwned(
      ReflectViewOwned::VariantType(std::in_place_index<7>, KindBox<EnumTable>{kind, std::move(owned)}));
}

FmtResult enum_debug(EnumRef value, Formatter& f) {
  VariantFieldIter fields = value.iter_fields();
  switch (value.variant_type()) {
    case VariantShape::Struct: {
      DebugStruct out = f.debug_struct(value.variant_name());
      while (std::optional<VariantField> item = fields.next()) {
        // The struct-like arm of next() always sets the name, so the empty fallback is not used
        // here.
        out.field_with(item->name.value_or(""), [&](Formatter& inner) { return item->value.debug(inner); });
      }
      return out.finish();
    }
    case VariantShape::Tuple: {
      DebugTuple out = f.debug_tuple(value.variant_name());
      while (std::optional<VariantField> item = fields.next()) {
        out.field_with([&](Formatter& inner) { return item->value.debug(inner); });
      }
      return out.finish();
    }
    case VariantShape::Unit:
      break;
  }
  return f.write_str(value.variant_name());
}

VariantFieldIter enum_defaults::iter_fields(EnumRef self) { return VariantFieldIter(self); }

bool enum_defaults::is_variant(EnumRef self, VariantShape shape) { return self.variant_type() == shape; }

// For a type path `shapes::Figure` and a variant `Round` this gives `shapes::Figure::Round`.
std::string enum_defaults::variant_path(EnumRef self) {
  std::string out(self.as_partial().type_path());
  out += "::";
  out += self.variant_name();
  return out;
}

const EnumInfo* enum_defaults::get_represented_enum_info(PartialReflectRef self) {
  const TypeInfo* info = self.get_represented_type_info();
  return info != nullptr ? info->as_enum() : nullptr;
}

// The caller must already have matched the variants, as neither names nor shapes are compared
// here. Source fields that the target lacks are skipped. The first failing field ends the walk,
// and fields patched before it keep their new values.
ApplyResult enum_defaults::apply_same_variant(EnumMut self, EnumRef source) {
  // A dynamic enum, the usual source, is read in place: a unit variant has nothing to apply, and
  // positional fields go onto the same positions.
  if (source.table() == &DynamicEnum::ENUM_TABLE) {
    // Comparing table addresses has identified the concrete type, which is what makes this cast
    // valid.
    const DynamicVariant& variant = static_cast<const DynamicEnum*>(source.data())->variant();
    if (const DynamicTuple* tuple = variant.as_tuple()) {
      for (usize index = 0; index < tuple->field_len(); ++index) {
        std::optional<PartialReflectMut> target = self.field_at_mut(index);
        if (!target) continue;
        if (ApplyResult r = target->try_apply(*tuple->field(index)); !r) return r;
      }
      return {};
    }
    // Neither tuple nor struct means unit. A struct-like variant goes on to the switch below.
    if (variant.as_struct() == nullptr) return {};
  }
  switch (source.variant_type()) {
    case VariantShape::Struct:
      // By position, so that a source breaking its promise of a name for every field it holds is
      // caught rather than cut short.
      for (usize index = 0; index < source.field_len(); ++index) {
        OptionalText name = source.name_at(index);
        std::optional<PartialReflectRef> value = source.field_at(index);
        if (!name || !value) {
          platform::base::panic("a struct-like variant of `" + std::string(source.as_partial().type_path()) +
                                "` has a field without a name");
        }
        // The target is looked up by name, so the two sides may order their fields differently.
        std::optional<PartialReflectMut> target = self.field_mut(*name);
        if (!target) continue;
        if (ApplyResult r = target->try_apply(*value); !r) return r;
      }
      break;
    case VariantShape::Tuple: {
      VariantFieldIter fields = source.iter_fields();
      while (std::optional<VariantField> item = fields.next()) {
        // next() has already moved on: for the first item index() is 1, and 1 - 1 gives its
        // position 0.
        std::optional<PartialReflectMut> target = self.field_at_mut(fields.index() - 1);
        if (!target) continue;
        if (ApplyResult r = target->try_apply(item->value); !r) return r;
      }
      break;
    }
    case VariantShape::Unit:
      break;
  }
  return {};
}

// Types are not compared, only variant names, shapes and fields, so a dynamic copy can equal the
// concrete enum it was made from.
bool enum_defaults::partial_eq(EnumRef self, PartialReflectRef other) {
  std::optional<EnumRef> that = as_enum(other);
  if (!that) return false;
  if (self.variant_name() != that->variant_name()) return false;
  if (self.variant_type() != that->variant_type()) return false;
  VariantFieldIter fields = self.iter_fields();
  switch (self.variant_type()) {
    case VariantShape::Struct:
      while (std::optional<VariantField> item = fields.next()) {
        std::optional<PartialReflectRef> theirs = that->field(*item->name);
        // The result is a plain bool, so a field comparison that cannot be decided (nullopt)
        // counts as unequal.
        if (!theirs || theirs->reflect_partial_eq(item->value) != std::optional<bool>(true)) return false;
      }
      break;
    case VariantShape::Tuple:
      while (std::optional<VariantField> item = fields.next()) {
        std::optional<PartialReflectRef> theirs = that->field_at(fields.index() - 1);
        if (!theirs || theirs->reflect_partial_eq(item->value) != std::optional<bool>(true)) return false;
      }
      break;
    case VariantShape::Unit:
      break;
  }
  return true;
}

// Name and shape go in ahead of the fields, so two variants holding the same fields still feed
// different data to the hasher. A single field without a hash makes the whole value unhashable,
// reported as nullopt.
std::optional<u64> enum_defaults::hash(EnumRef self, TypeId owner) {
  ReflectHasher hasher;
  hasher.write_type_id(owner);
  hasher.write_bytes(self.variant_name());
  hasher.write_u64(static_cast<u64>(self.variant_type()));
  VariantFieldIter fields = self.iter_fields();
  while (std::optional<VariantField> item = fields.next()) {
    std::optional<u64> field = item->value.reflect_hash();
    if (!field) return std::nullopt;
    hasher.write_u64(*field);
  }
  return hasher.finish();
}

PartialReflectBox enum_defaults::to_dynamic(EnumRef self) { return self.to_dynamic_enum().into_box(); }

}  // namespace kelvra_reflect
