/*
 * Implements a struct value whose fields are added by name at run time, and plugs it into the
 * reflection system. A layer of small functions casts an untyped pointer back to DynamicStruct and
 * forwards to its members or to the shared struct defaults; two constant tables collect these
 * functions, so that generic code can work with a pair of table and data pointer. The value keeps
 * its fields, their names and a name-to-index map in step, and a field's position is its order of
 * insertion. At the end, a reflected struct is copied field by field into such a value.
 */
#include <kelvra_reflect/kinds/dynamic_struct.hpp>

#include <platform/base/panic.hpp>

#include <string>

namespace kelvra_reflect {

namespace {
namespace ops {

using Path = TypePath<DynamicStruct>;

// The cast is unchecked: p must point at a DynamicStruct, so the tables below may be paired only
// with such objects.
const DynamicStruct& self(const void* p) { return *static_cast<const DynamicStruct*>(p); }
DynamicStruct& self(void* p) { return *static_cast<DynamicStruct*>(p); }

std::string_view type_path(const void*) { return Path::type_path(); }
std::string_view short_type_path(const void*) { return Path::short_type_path(); }
OptionalText type_ident(const void*) { return Path::type_ident(); }
OptionalText crate_name(const void*) { return Path::crate_name(); }
OptionalText module_path(const void*) { return Path::module_path(); }
const TypeInfo* represented(const void* p) { return self(p).represented_type(); }
// Takes over p. The box gets the table whose destroy entry runs delete, so p must come from new,
// as it does in into_box.
PartialReflectBox into_partial(void* p) { return PartialReflectBox(&DynamicStruct::PARTIAL_TABLE, p); }
PartialReflectRef as_partial(const void* p) { return self(p).as_partial(); }
PartialReflectMut as_partial_mut(void* p) { return self(p).as_partial_mut(); }
// Always the error case: a dynamic struct does not become a full ReflectBox. The error carries the
// box, so ownership of the value goes back to the caller instead of being lost.
platform::base::Expected<ReflectBox, PartialReflectBox> try_into_reflect(void* p) {
  return platform::base::Unexpected(into_partial(p));
}
std::optional<ReflectRef> try_as_reflect(const void*) { return std::nullopt; }
std::optional<ReflectMut> try_as_reflect_mut(void*) { return std::nullopt; }
void apply(void* p, PartialReflectRef source) { defaults::apply(DynamicStruct::PARTIAL_TABLE, p, source); }
ApplyResult try_apply(void* p, PartialReflectRef source) {
  return struct_defaults::try_apply(self(p).as_struct_mut(), source);
}
ReflectKind kind(const void*) { return ReflectKind::Struct; }
// The alternative is picked by position: 0 is the struct slot, just as lists use 3, maps 5 and
// enums 7.
ReflectView view(const void* p) {
  return ReflectView(ReflectView::VariantType(std::in_place_index<0>,
                                              KindRef<StructTable>{&DynamicStruct::STRUCT_TABLE, p}));
}
ReflectViewMut view_mut(void* p) {
  return ReflectViewMut(ReflectViewMut::VariantType(std::in_place_index<0>,
                                                    KindMut<StructTable>{&DynamicStruct::STRUCT_TABLE, p}));
}
// Consumes p, since into_partial wraps it in an owning box; the caller must not destroy it
// afterwards.
ReflectViewOwned view_owned(void* p) {
  return ReflectViewOwned(ReflectViewOwned::VariantType(
      std::in_place_index<0>, KindBox<StructTable>{&DynamicStruct::STRUCT_TABLE, into_partial(p)}));
}
PartialReflectBox to_dynamic(const void* p) { return struct_defaults::to_dynamic(self(p).as_struct()); }
platform::base::Expected<ReflectBox, ReflectCloneError> reflect_clone(const void* p) {
  return defaults::reflect_clone(self(p).as_partial());
}
std::optional<bool> partial_eq(const void* p, PartialReflectRef other) {
  return struct_defaults::partial_eq(self(p).as_struct(), other);
}
// Each write runs only if the one before succeeded, so the first formatter failure is what the
// caller gets. Without a represented type, `_` stands in for the type path.
FmtResult debug(const void* p, Formatter& f) {
  const TypeInfo* info = self(p).represented_type();
  FmtResult r = f.write_str("DynamicStruct(");
  if (r) r = struct_defaults::debug_fields(self(p).as_struct(), info != nullptr ? info->type_path() : "_", f);
  if (r) r = f.write_str(")");
  return r;
}
bool is_dynamic(const void*) { return true; }
// Deleting through the real type is what runs the destructor and releases the fields; a void
// pointer could not do that.
void destroy(void* p) { delete static_cast<DynamicStruct*>(p); }

std::optional<PartialReflectRef> field(const void* p, std::string_view name) { return self(p).field(name); }
std::optional<PartialReflectMut> field_mut(void* p, std::string_view name) { return self(p).field_mut(name); }
std::optional<PartialReflectRef> field_at(const void* p, usize i) { return self(p).field_at(i); }
std::optional<PartialReflectMut> field_at_mut(void* p, usize i) { return self(p).field_at_mut(i); }
OptionalText name_at(const void* p, usize i) { return self(p).name_at(i); }
usize field_len(const void* p) { return self(p).field_len(); }
FieldIter iter_fields(const void* p) { return self(p).iter_fields(); }
DynamicStruct to_dynamic_struct(const void* p) {
  return struct_defaults::to_dynamic_struct(self(p).as_struct());
}
const StructInfo* represented_struct_info(const void* p) {
  return struct_defaults::get_represented_struct_info(self(p).as_partial());
}

}  // namespace ops
}  // namespace

// Designated initialisers must follow the order in which the table declares its members. The hash
// entry is the one taken straight from the shared defaults, without a wrapper in ops.
const PartialReflectTable DynamicStruct::PARTIAL_TABLE{
    .reflect_type_path = &ops::type_path,
    .reflect_short_type_path = &ops::short_type_path,
    .reflect_type_ident = &ops::type_ident,
    .reflect_crate_name = &ops::crate_name,
    .reflect_module_path = &ops::module_path,
    .get_represented_type_info = &ops::represented,
    .into_partial_reflect = &ops::into_partial,
    .as_partial_reflect = &ops::as_partial,
    .as_partial_reflect_mut = &ops::as_partial_mut,
    .try_into_reflect = &ops::try_into_reflect,
    .try_as_reflect = &ops::try_as_reflect,
    .try_as_reflect_mut = &ops::try_as_reflect_mut,
    .apply = &ops::apply,
    .try_apply = &ops::try_apply,
    .reflect_kind = &ops::kind,
    .reflect_ref = &ops::view,
    .reflect_mut = &ops::view_mut,
    .reflect_owned = &ops::view_owned,
    .to_dynamic = &ops::to_dynamic,
    .reflect_clone = &ops::reflect_clone,
    .reflect_hash = &defaults::reflect_hash,
    .reflect_partial_eq = &ops::partial_eq,
    .debug = &ops::debug,
    .is_dynamic = &ops::is_dynamic,
    .destroy = &ops::destroy,
};

// Links back to PARTIAL_TABLE, so code that holds only the struct table can still reach the
// general operations.
const StructTable DynamicStruct::STRUCT_TABLE{
    .partial = &DynamicStruct::PARTIAL_TABLE,
    .field = &ops::field,
    .field_mut = &ops::field_mut,
    .field_at = &ops::field_at,
    .field_at_mut = &ops::field_at_mut,
    .name_at = &ops::name_at,
    .field_len = &ops::field_len,
    .iter_fields = &ops::iter_fields,
    .to_dynamic_struct = &ops::to_dynamic_struct,
    .get_represented_struct_info = &ops::represented_struct_info,
};

// Null is accepted and clears the represented type. Info of another kind panics before the
// assignment, so this setter stores only null or a struct's info.
void DynamicStruct::set_represented_type(const TypeInfo* info) {
  if (info != nullptr && info->kind() != ReflectKind::Struct) {
    platform::base::panic("expected TypeInfo::Struct but received: " + debug_string(*info));
  }
  represented_ = info;
}

DynamicStruct::DynamicStruct() = default;
DynamicStruct::DynamicStruct(DynamicStruct&&) noexcept = default;
DynamicStruct& DynamicStruct::operator=(DynamicStruct&&) noexcept = default;
DynamicStruct::~DynamicStruct() = default;

// Replacing a field keeps its position: with fields a and b, inserting a again overwrites slot 0
// and the length stays 2. The old value is destroyed by the assignment.
void DynamicStruct::insert_boxed(std::string_view name, PartialReflectBox value) {
  if (std::optional<usize> i = index_of(name)) {
    fields_[*i] = std::move(value);
    return;
  }
  fields_.push_back(std::move(value));
  // Runs after the push, so size() - 1 is the new field's position; the third field gets 2. The
  // three containers must grow together, because index_of answers from names_ or indices_ and its
  // result is used to index fields_.
  indices_.emplace(std::string(name), fields_.size() - 1);
  names_.emplace_back(name);
}

std::optional<usize> DynamicStruct::index_of(std::string_view name) const {
  // Up to a handful of fields, comparing the names in turn (length first)
  // costs less than hashing the probe.
  constexpr usize SCANNED_FIELDS = 8;
  // Eight names are still scanned; the ninth switches lookups to indices_. That map therefore has
  // to be filled from the first insertion on, even while it is not read.
  if (names_.size() <= SCANNED_FIELDS) {
    for (usize i = 0; i < names_.size(); ++i) {
      if (names_[i].size() == name.size() && std::string_view(names_[i]) == name) return i;
    }
    return std::nullopt;
  }
  auto it = indices_.find(name);
  if (it == indices_.end()) return std::nullopt;
  return it->second;
}

std::optional<PartialReflectRef> DynamicStruct::field(std::string_view name) const {
  std::optional<usize> i = index_of(name);
  if (!i) return std::nullopt;
  return fields_[*i].as_ref();
}

std::optional<PartialReflectMut> DynamicStruct::field_mut(std::string_view name) {
  std::optional<usize> i = index_of(name);
  if (!i) return std::nullopt;
  return fields_[*i].as_mut();
}

// Callable only on an rvalue: the contents move into a new heap object owned by the box, and the
// source is left moved-from.
PartialReflectBox DynamicStruct::into_box() && {
  return PartialReflectBox(&PARTIAL_TABLE, new DynamicStruct(std::move(*this)));
}

DynamicStruct struct_defaults::to_dynamic_struct(StructRef self) {
  DynamicStruct out;
  // Goes through the checking setter, so a source that reports info of another kind panics before
  // any field is copied.
  out.set_represented_type(self.as_partial().get_represented_type_info());
  const usize len = self.field_len();
  for (usize i = 0; i < len; ++i) {
    OptionalText name = self.name_at(i);
    std::optional<PartialReflectRef> value = self.field_at(i);
    // Each position below field_len must give both a name and a value. A gap panics with the
    // position and the count rather than yielding a shorter struct.
    if (!name || !value) {
      platform::base::panic("struct `" + std::string(self.as_partial().type_path()) + "` has no field " +
                            std::to_string(i) + " of its " + std::to_string(len));
    }
    // Inserting in index order keeps the source's positions, provided its names are distinct; a
    // repeated name would replace the earlier field.
    out.insert_boxed(*name, value->to_dynamic());
  }
  return out;
}

PartialReflectBox struct_defaults::to_dynamic(StructRef self) { return self.to_dynamic_struct().into_box(); }

}  // namespace kelvra_reflect
