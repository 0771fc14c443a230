/*
 * Implements a tuple struct assembled at run time, with its two function tables and the default
 * apply, equality, print and conversion routines for the tuple struct kind. A call on a
 * type-erased value goes through PARTIAL_TABLE or TUPLE_STRUCT_TABLE to a small function that
 * casts the void pointer back and forwards to the object or to a default. The defaults work on
 * TupleStructRef and TupleStructMut, so they also serve tuple structs that are not dynamic. Fields
 * are matched by position, and the represented type is only a label kept beside them.
 */
#include <kelvra_reflect/kinds/tuple_struct.hpp>

#include <platform/base/panic.hpp>

#include <string>

namespace kelvra_reflect {

namespace {
namespace ops {

using Path = TypePath<DynamicTupleStruct>;

// The cast is unchecked: p must point to a DynamicTupleStruct, which holds as long as these
// functions are called only with the object that was paired with the tables below.
const DynamicTupleStruct& self(const void* p) { return *static_cast<const DynamicTupleStruct*>(p); }
DynamicTupleStruct& self(void* p) { return *static_cast<DynamicTupleStruct*>(p); }

std::string_view type_path(const void*) { return Path::type_path(); }
std::string_view short_type_path(const void*) { return Path::short_type_path(); }
OptionalText type_ident(const void*) { return Path::type_ident(); }
OptionalText crate_name(const void*) { return Path::crate_name(); }
OptionalText module_path(const void*) { return Path::module_path(); }
const TypeInfo* represented(const void* p) { return self(p).represented_type(); }
// Takes ownership of p instead of copying. The object must have been made with new, because
// destroy ends its life with delete, and the caller must not free it afterwards.
PartialReflectBox into_partial(void* p) { return PartialReflectBox(&DynamicTupleStruct::PARTIAL_TABLE, p); }
PartialReflectRef as_partial(const void* p) { return self(p).as_partial(); }
PartialReflectMut as_partial_mut(void* p) { return self(p).as_partial_mut(); }
platform::base::Expected<ReflectBox, PartialReflectBox> try_into_reflect(void* p) {
  // A dynamic value cannot become a concrete one, so the call fails, but the error carries the box
  // and the caller gets the object back rather than losing it.
  return platform::base::Unexpected(into_partial(p));
}
std::optional<ReflectRef> try_as_reflect(const void*) { return std::nullopt; }
std::optional<ReflectMut> try_as_reflect_mut(void*) { return std::nullopt; }
void apply(void* p, PartialReflectRef source) {
  defaults::apply(DynamicTupleStruct::PARTIAL_TABLE, p, source);
}
ApplyResult try_apply(void* p, PartialReflectRef source) {
  return tuple_struct_defaults::try_apply(self(p).as_tuple_struct_mut(), source);
}
ReflectKind kind(const void*) { return ReflectKind::TupleStruct; }
ReflectView view(const void* p) {
  return ReflectView(ReflectView::VariantType(
      std::in_place_index<1>, KindRef<TupleStructTable>{&DynamicTupleStruct::TUPLE_STRUCT_TABLE, p}));
}
ReflectViewMut view_mut(void* p) {
  return ReflectViewMut(ReflectViewMut::VariantType(
      std::in_place_index<1>, KindMut<TupleStructTable>{&DynamicTupleStruct::TUPLE_STRUCT_TABLE, p}));
}
ReflectViewOwned view_owned(void* p) {
  // The view owns the object through the box made by into_partial, so p must not be used as a
  // separate owner after this call.
  return ReflectViewOwned(ReflectViewOwned::VariantType(
      std::in_place_index<1>,
      KindBox<TupleStructTable>{&DynamicTupleStruct::TUPLE_STRUCT_TABLE, into_partial(p)}));
}
PartialReflectBox to_dynamic(const void* p) {
  return tuple_struct_defaults::to_dynamic(self(p).as_tuple_struct());
}
platform::base::Expected<ReflectBox, ReflectCloneError> reflect_clone(const void* p) {
  return defaults::reflect_clone(self(p).as_partial());
}
std::optional<bool> partial_eq(const void* p, PartialReflectRef other) {
  return tuple_struct_defaults::partial_eq(self(p).as_tuple_struct(), other);
}
FmtResult debug(const void* p, Formatter& f) {
  // The represented type gives the name printed inside the wrapper; a value that represents
  // nothing is shown with an underscore instead.
  const TypeInfo* info = self(p).represented_type();
  FmtResult r = f.write_str("DynamicTupleStruct(");
  if (r) {
    r = tuple_struct_defaults::debug_fields(self(p).as_tuple_struct(),
                                            info != nullptr ? info->type_path() : "_", f);
  }
  // The closing parenthesis is written only if all before it succeeded, so the first formatter
  // error is the one returned.
  if (r) r = f.write_str(")");
  return r;
}
bool is_dynamic(const void*) { return true; }
void destroy(void* p) { delete static_cast<DynamicTupleStruct*>(p); }

std::optional<PartialReflectRef> field(const void* p, usize i) { return self(p).field(i); }
std::optional<PartialReflectMut> field_mut(void* p, usize i) { return self(p).field_mut(i); }
usize field_len(const void* p) { return self(p).field_len(); }
TupleStructFieldIter iter_fields(const void* p) { return self(p).iter_fields(); }
DynamicTupleStruct to_dynamic_tuple_struct(const void* p) {
  return tuple_struct_defaults::to_dynamic_tuple_struct(self(p).as_tuple_struct());
}
const TupleStructInfo* represented_tuple_struct_info(const void* p) {
  return tuple_struct_defaults::get_represented_tuple_struct_info(self(p).as_partial());
}

}  // namespace ops
}  // namespace

// The entries are plain function addresses that take the object as their first argument, so one
// table serves all instances. It must be paired only with DynamicTupleStruct objects.
const PartialReflectTable DynamicTupleStruct::PARTIAL_TABLE{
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

const TupleStructTable DynamicTupleStruct::TUPLE_STRUCT_TABLE{
    .partial = &DynamicTupleStruct::PARTIAL_TABLE,
    .field = &ops::field,
    .field_mut = &ops::field_mut,
    .field_len = &ops::field_len,
    .iter_fields = &ops::iter_fields,
    .to_dynamic_tuple_struct = &ops::to_dynamic_tuple_struct,
    .get_represented_tuple_struct_info = &ops::represented_tuple_struct_info,
};

void DynamicTupleStruct::set_represented_type(const TypeInfo* info) {
  // The kind is checked, but not the number or types of the fields, so the represented type may
  // differ from what is stored. Null clears it.
  if (info != nullptr && info->kind() != ReflectKind::TupleStruct) {
    platform::base::panic("expected TypeInfo::TupleStruct but received: " + debug_string(*info));
  }
  represented_ = info;
}

std::optional<PartialReflectRef> DynamicTupleStruct::field(usize index) const {
  // An index past the end is an ordinary outcome, not an error: with two fields, 0 and 1 give a
  // field and 2 gives nullopt. The defaults below test for this result.
  if (index >= fields_.size()) return std::nullopt;
  return fields_[index].as_ref();
}

std::optional<PartialReflectMut> DynamicTupleStruct::field_mut(usize index) {
  if (index >= fields_.size()) return std::nullopt;
  return fields_[index].as_mut();
}

PartialReflectBox DynamicTupleStruct::into_box() && {
  // Callable only on an expiring value, since the fields are moved to a new heap object and this
  // one is left emptied out for destruction.
  return PartialReflectBox(&PARTIAL_TABLE, new DynamicTupleStruct(std::move(*this)));
}

DynamicTupleStruct tuple_struct_defaults::to_dynamic_tuple_struct(TupleStructRef self) {
  DynamicTupleStruct out;
  TupleStructFieldIter fields = self.iter_fields();
  while (std::optional<PartialReflectRef> value = fields.next()) out.insert_boxed(value->to_dynamic());
  // Written straight to the member after the fields are in, so the kind check of
  // set_represented_type does not run and whatever the source reports is taken over.
  out.represented_ = self.as_partial().get_represented_type_info();
  return out;
}

PartialReflectBox tuple_struct_defaults::to_dynamic(TupleStructRef self) {
  // The conversion returns a temporary, which is what into_box requires, so the fields are
  // converted once and then only moved.
  return self.to_dynamic_tuple_struct().into_box();
}

const TupleStructInfo* tuple_struct_defaults::get_represented_tuple_struct_info(PartialReflectRef self) {
  const TypeInfo* info = self.get_represented_type_info();
  return info != nullptr ? info->as_tuple_struct() : nullptr;
}

// Copies values into the fields both sides have. A source of three fields on a target of two
// changes indexes 0 and 1 and passes over 2; target fields beyond the source's end keep their
// values. A failing field ends the walk and leaves the earlier changes in place.
ApplyResult tuple_struct_defaults::try_apply(TupleStructMut self, PartialReflectRef source) {
  std::optional<TupleStructRef> from = as_tuple_struct(source);
  if (!from) {
    return platform::base::Unexpected(
        ApplyError::mismatched_kinds(source.reflect_kind(), ReflectKind::TupleStruct));
  }
  const usize len = self.as_ref().field_len();
  TupleStructFieldIter fields = from->iter_fields();
  while (std::optional<PartialReflectRef> value = fields.next()) {
    // The iterator has already stepped past the field it returned, hence the minus one.
    const usize index = fields.index() - 1;
    if (index >= len) continue;
    std::optional<PartialReflectMut> target = self.field_mut(index);
    if (!target) continue;
    if (ApplyResult r = target->try_apply(*value); !r) return r;
  }
  return {};
}

// A value of another kind or length is plainly unequal, not undecided. Only a field's own
// comparison can produce nullopt here.
std::optional<bool> tuple_struct_defaults::partial_eq(TupleStructRef self, PartialReflectRef other) {
  std::optional<TupleStructRef> that = as_tuple_struct(other);
  if (!that) return false;
  if (self.field_len() != that->field_len()) return false;
  TupleStructFieldIter fields = that->iter_fields();
  while (std::optional<PartialReflectRef> value = fields.next()) {
    std::optional<PartialReflectRef> mine = self.field(fields.index() - 1);
    if (!mine) return false;
    std::optional<bool> same = mine->reflect_partial_eq(*value);
    // Stops at the first field that is not true, so field results of true, nullopt, false give
    // nullopt.
    if (same != std::optional<bool>(true)) return same;
  }
  return true;
}

FmtResult tuple_struct_defaults::debug_fields(TupleStructRef self, std::string_view name, Formatter& f) {
  DebugTuple out = f.debug_tuple(name);
  TupleStructFieldIter fields = self.iter_fields();
  while (std::optional<PartialReflectRef> value = fields.next()) {
    // value is captured by reference and changes with each step, so the callback must be used up
    // within this call and not stored.
    out.field_with([&](Formatter& inner) { return value->debug(inner); });
  }
  return out.finish();
}

}  // namespace kelvra_reflect
