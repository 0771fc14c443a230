/*
 * Implements an enum value whose variant name, index and payload are held at run time. Generic
 * calls arrive through the two static tables, pass through an adapter that recovers the
 * `DynamicEnum`, and end in a member or in the shared `enum_defaults` functions. The payload is a
 * struct, a tuple or nothing, and the field accessors choose by that shape. Copying from another
 * enum and switching variant both go through `dynamic_variant_of`, which rebuilds the payload from
 * dynamic copies of the source's fields.
 */
#include <kelvra_reflect/kinds/dynamic_enum.hpp>
#include <kelvra_reflect/kinds/sequence_ops.hpp>

#include <platform/base/panic.hpp>

namespace kelvra_reflect {

namespace {

// Table adapters for `DynamicEnum`; each `p` must point to one, since `self` only restores the
// type that the void pointer lost.
struct DynamicEnumOps : sequence_detail::DynamicBase<DynamicEnum, DynamicEnumOps> {
  // Bound below, once the table that is built from this struct's functions has been defined.
  static const PartialReflectTable& PARTIAL;

  static EnumRef enum_ref(const void* p) { return self(p).as_enum(); }

  static void apply(void* p, PartialReflectRef source) { defaults::apply(PARTIAL, p, source); }

  static ApplyResult try_apply(void* p, PartialReflectRef source) {
    std::optional<EnumRef> from = as_enum(source);
    if (!from) {
      return platform::base::Unexpected(
          ApplyError::mismatched_kinds(source.reflect_kind(), ReflectKind::Enum));
    }
    DynamicEnum& target = self(p);
    // Variants are compared by name, so a differing index alone does not replace the payload. With
    // equal names the existing payload is updated in place through the mutable view.
    if (from->variant_name() == target.variant_name()) {
      return enum_defaults::apply_same_variant(target.as_enum_mut(), *from);
    }
    // Another variant: the new payload is copied from the source, and the
    // index follows the represented enum's variant of that name, or the
    // source's when no enum names it.
    const EnumInfo* info = enum_defaults::get_represented_enum_info(target.as_partial());
    std::optional<usize> index = info != nullptr ? info->index_of(from->variant_name()) : std::nullopt;
    // If the represented enum has this variant at index 1 while the source says 4, the result is
    // 1; with no represented enum, or a name it lacks, the result is 4. The index is worked out
    // beforehand because this setter does no lookup.
    target.set_variant_with_index(index.value_or(from->variant_index()), from->variant_name(),
                                  enum_defaults::dynamic_variant_of(*from));
    return {};
  }
  static ReflectKind kind(const void*) { return ReflectKind::Enum; }
  static ReflectView view(const void* p) { return enum_view(&DynamicEnum::ENUM_TABLE, p); }
  static ReflectViewMut view_mut(void* p) { return enum_view_mut(&DynamicEnum::ENUM_TABLE, p); }
  static ReflectViewOwned view_owned(void* p) {
    return enum_view_owned(&DynamicEnum::ENUM_TABLE, into_partial(p));
  }
  static PartialReflectBox to_dynamic(const void* p) { return enum_defaults::to_dynamic(enum_ref(p)); }
  static std::optional<u64> reflect_hash(const void* p) {
    return enum_defaults::hash(enum_ref(p), type_id_of<DynamicEnum>());
  }
  static std::optional<bool> reflect_partial_eq(const void* p, PartialReflectRef other) {
    return enum_defaults::partial_eq(enum_ref(p), other);
  }
  static FmtResult debug(const void* p, Formatter& f) {
    // Each write runs only if the one before succeeded, so the first formatter failure is what the
    // caller gets.
    FmtResult r = f.write_str("DynamicEnum(");
    if (r) r = enum_debug(enum_ref(p), f);
    if (r) r = f.write_str(")");
    return r;
  }

  static std::optional<PartialReflectRef> field(const void* p, std::string_view name) {
    return self(p).field(name);
  }
  static std::optional<PartialReflectRef> field_at(const void* p, usize i) { return self(p).field_at(i); }
  static std::optional<PartialReflectMut> field_mut(void* p, std::string_view name) {
    return self(p).field_mut(name);
  }
  static std::optional<PartialReflectMut> field_at_mut(void* p, usize i) { return self(p).field_at_mut(i); }
  static std::optional<usize> index_of(const void* p, std::string_view name) {
    return self(p).index_of(name);
  }
  static OptionalText name_at(const void* p, usize i) { return self(p).name_at(i); }
  static VariantFieldIter iter_fields(const void* p) { return enum_defaults::iter_fields(enum_ref(p)); }
  static usize field_len(const void* p) { return self(p).field_len(); }
  static std::string_view variant_name(const void* p) { return self(p).variant_name(); }
  static usize variant_index(const void* p) { return self(p).variant_index(); }
  static VariantShape variant_type(const void* p) { return self(p).variant_type(); }
  static DynamicEnum to_dynamic_enum(const void* p) { return enum_defaults::to_dynamic_enum(enum_ref(p)); }
  static bool is_variant(const void* p, VariantShape shape) {
    return enum_defaults::is_variant(enum_ref(p), shape);
  }
  static std::string variant_path(const void* p) { return enum_defaults::variant_path(enum_ref(p)); }
  static const EnumInfo* represented_enum_info(const void* p) {
    return enum_defaults::get_represented_enum_info(as_partial(p));
  }
};

}  // namespace

const PartialReflectTable DynamicEnum::PARTIAL_TABLE = make_dynamic_partial_table<DynamicEnumOps>();

// Refers to the partial table by address, so both kinds of view reach the same set of basic
// operations.
const EnumTable DynamicEnum::ENUM_TABLE{
    .partial = &DynamicEnum::PARTIAL_TABLE,
    .field = &DynamicEnumOps::field,
    .field_at = &DynamicEnumOps::field_at,
    .field_mut = &DynamicEnumOps::field_mut,
    .field_at_mut = &DynamicEnumOps::field_at_mut,
    .index_of = &DynamicEnumOps::index_of,
    .name_at = &DynamicEnumOps::name_at,
    .iter_fields = &DynamicEnumOps::iter_fields,
    .field_len = &DynamicEnumOps::field_len,
    .variant_name = &DynamicEnumOps::variant_name,
    .variant_index = &DynamicEnumOps::variant_index,
    .variant_type = &DynamicEnumOps::variant_type,
    .to_dynamic_enum = &DynamicEnumOps::to_dynamic_enum,
    .is_variant = &DynamicEnumOps::is_variant,
    .variant_path = &DynamicEnumOps::variant_path,
    .get_represented_enum_info = &DynamicEnumOps::represented_enum_info,
};

// The struct's `PARTIAL` is an alias for the class's table, not a second copy; `apply` passes it
// on to the shared default.
const PartialReflectTable& DynamicEnumOps::PARTIAL = DynamicEnum::PARTIAL_TABLE;
// These two pointers expose the same table objects through `enum_detail`.
const PartialReflectTable* const enum_detail::DYNAMIC_ENUM_PARTIAL = &DynamicEnum::PARTIAL_TABLE;
const EnumTable* const enum_detail::DYNAMIC_ENUM_KIND = &DynamicEnum::ENUM_TABLE;

// The shape follows from the payload that is stored, with unit as what remains. A tuple payload
// with no fields still counts as a tuple.
VariantShape DynamicVariant::shape() const {
  if (as_tuple() != nullptr) return VariantShape::Tuple;
  if (as_struct() != nullptr) return VariantShape::Struct;
  return VariantShape::Unit;
}

// Takes the index straight from the source, then sets the represented type through the checking
// setter. A source that reports type information of another kind therefore panics here, unlike in
// `array_to_dynamic_array`, which stores it unchecked.
DynamicEnum DynamicEnum::from_ref(EnumRef value) {
  DynamicEnum out;
  out.set_variant_with_index(value.variant_index(), value.variant_name(),
                             enum_defaults::dynamic_variant_of(value));
  out.set_represented_type(value.as_partial().get_represented_type_info());
  return out;
}

// Null clears the represented type. The variant name and index stay as they are, since nothing is
// looked up again here.
void DynamicEnum::set_represented_type(const TypeInfo* info) {
  if (info != nullptr && info->kind() != ReflectKind::Enum) {
    platform::base::panic("expected TypeInfo::Enum but received: " + debug_string(*info));
  }
  represented_ = info;
}

// Finds the index by name in the represented enum. Without such an enum, or when it lacks the
// name, `index_` keeps its earlier value: a previous 3 stays 3. Set the represented type before
// calling this if the index is to follow it.
void DynamicEnum::set_variant(std::string_view name, DynamicVariant variant) {
  name_ = std::string(name);
  variant_ = std::move(variant);
  const EnumInfo* info = represented_ != nullptr ? represented_->as_enum() : nullptr;
  if (info == nullptr) return;
  if (std::optional<usize> index = info->index_of(name)) index_ = *index;
}

// Stores the index as given, without comparing it with the represented enum, so the caller answers
// for name and index matching.
void DynamicEnum::set_variant_with_index(usize index, std::string_view name, DynamicVariant variant) {
  name_ = std::string(name);
  variant_ = std::move(variant);
  index_ = index;
}

// Only a struct payload has field names, so a tuple or unit variant gives an empty result.
// `field_mut`, `index_of` and `name_at` follow the same rule.
std::optional<PartialReflectRef> DynamicEnum::field(std::string_view name) const {
  if (const DynamicStruct* s = variant_.as_struct()) return s->field(name);
  return std::nullopt;
}

std::optional<PartialReflectMut> DynamicEnum::field_mut(std::string_view name) {
  if (DynamicStruct* s = variant_.as_struct()) return s->field_mut(name);
  return std::nullopt;
}

// Positions work for both payload shapes: index 1 is the second field of a struct or of a tuple. A
// unit variant has no positions and gives an empty result.
std::optional<PartialReflectRef> DynamicEnum::field_at(usize index) const {
  if (const DynamicStruct* s = variant_.as_struct()) return s->field_at(index);
  if (const DynamicTuple* t = variant_.as_tuple()) return t->field(index);
  return std::nullopt;
}

std::optional<PartialReflectMut> DynamicEnum::field_at_mut(usize index) {
  if (DynamicStruct* s = variant_.as_struct()) return s->field_at_mut(index);
  if (DynamicTuple* t = variant_.as_tuple()) return t->field_mut(index);
  return std::nullopt;
}

std::optional<usize> DynamicEnum::index_of(std::string_view name) const {
  if (const DynamicStruct* s = variant_.as_struct()) return s->index_of(name);
  return std::nullopt;
}

OptionalText DynamicEnum::name_at(usize index) const {
  if (const DynamicStruct* s = variant_.as_struct()) return s->name_at(index);
  return std::nullopt;
}

// Must agree with `field_at`: the count comes from the same payload, and a unit variant counts
// zero fields.
usize DynamicEnum::field_len() const {
  if (const DynamicStruct* s = variant_.as_struct()) return s->field_len();
  if (const DynamicTuple* t = variant_.as_tuple()) return t->field_len();
  return 0;
}

// Callable only on an rvalue because it moves the contents into a new heap object; the original is
// left moved-from.
PartialReflectBox DynamicEnum::into_box() && {
  return PartialReflectBox(&PARTIAL_TABLE, new DynamicEnum(std::move(*this)));
}

DynamicEnum enum_defaults::to_dynamic_enum(EnumRef self) { return DynamicEnum::from_ref(self); }

// Builds a payload of the source's shape, adding fields in iteration order. Each field is
// converted with `to_dynamic`, so the source is only read. A tuple variant with two fields becomes
// a `DynamicTuple` of two boxes.
DynamicVariant enum_defaults::dynamic_variant_of(EnumRef source) {
  VariantFieldIter fields = source.iter_fields();
  switch (source.variant_type()) {
    case VariantShape::Struct: {
      DynamicStruct out;
      // The name is dereferenced without a test, so a source that reports the struct shape must
      // supply a name with every field. The tuple case never reads it.
      while (std::optional<VariantField> item = fields.next())
        out.insert_boxed(*item->name, item->value.to_dynamic());
      return DynamicVariant(std::move(out));
    }
    case VariantShape::Tuple: {
      DynamicTuple out;
      while (std::optional<VariantField> item = fields.next()) out.insert_boxed(item->value.to_dynamic());
      return DynamicVariant(std::move(out));
    }
    case VariantShape::Unit:
      break;
  }
  // Reached for the unit shape, where a default-constructed payload stands for having no fields.
  return DynamicVariant();
}

}  // namespace kelvra_reflect
