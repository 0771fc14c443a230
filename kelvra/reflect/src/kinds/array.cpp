/*
 * Gives `DynamicArray` its reflection tables and holds the array operations that work on any value
 * of array kind. A generic call goes through a table of function pointers to an adapter, which
 * recovers the concrete object and forwards to a member or to one of the shared functions. Those
 * shared functions see only `ArrayRef` and `ArrayMut`, so they also serve arrays that are not a
 * `DynamicArray`. Applying and comparing first narrow the other value with `as_array` and then
 * check its length before they look at elements.
 */
#include <kelvra_reflect/kinds/array.hpp>

#include <platform/base/panic.hpp>

namespace kelvra_reflect {

namespace {

// Adapters with the plain function signatures that the tables store. Every `p` they receive must
// point to a `DynamicArray`, because `self` and the cast in `drain` cannot check it.
struct DynamicArrayOps : sequence_detail::DynamicBase<DynamicArray, DynamicArrayOps> {
  // Only declared here: the table is built from this struct's own functions, so the reference is
  // bound after both exist.
  static const PartialReflectTable& PARTIAL;

  static ArrayRef array(const void* p) { return self(p).as_array(); }
  static ArrayMut array_mut(void* p) { return self(p).as_array_mut(); }

  static void apply(void* p, PartialReflectRef source) { array_apply(array_mut(p), source); }
  static ApplyResult try_apply(void* p, PartialReflectRef source) {
    return array_try_apply(array_mut(p), source);
  }
  static ReflectKind kind(const void*) { return ReflectKind::Array; }
  static ReflectView view(const void* p) {
    // Index 4 has to be the position of the array alternative in the view's variant. The mutable
    // and owned views below use the same number, so reordering the alternatives means changing all
    // three.
    return ReflectView(ReflectView::VariantType(std::in_place_index<4>,
                                                KindRef<ArrayTable>{&array_detail::DYNAMIC_KIND, p}));
  }
  static ReflectViewMut view_mut(void* p) {
    return ReflectViewMut(ReflectViewMut::VariantType(std::in_place_index<4>,
                                                      KindMut<ArrayTable>{&array_detail::DYNAMIC_KIND, p}));
  }
  static ReflectViewOwned view_owned(void* p) {
    return ReflectViewOwned(ReflectViewOwned::VariantType(
        std::in_place_index<4>, KindBox<ArrayTable>{&array_detail::DYNAMIC_KIND, into_partial(p)}));
  }
  static PartialReflectBox to_dynamic(const void* p) {
    return partial_reflect_box(array_to_dynamic_array(array(p)));
  }
  static std::optional<u64> reflect_hash(const void* p) {
    return array_hash(type_id_of<DynamicArray>(), array(p));
  }
  static std::optional<bool> reflect_partial_eq(const void* p, PartialReflectRef other) {
    return array_partial_eq(array(p), other);
  }
  static FmtResult debug(const void* p, Formatter& f) {
    FmtResult r = f.write_str("DynamicArray(");
    if (r) r = array_debug(array(p), f);
    if (r) r = f.write_str(")");
    return r;
  }

  static std::optional<PartialReflectRef> get(const void* p, usize index) { return self(p).get(index); }
  static std::optional<PartialReflectMut> get_mut(void* p, usize index) { return self(p).get_mut(index); }
  static usize len(const void* p) { return self(p).len(); }
  static bool is_empty(const void* p) { return self(p).is_empty(); }
  // Takes ownership of `p`. The unique_ptr frees the emptied array object when the function
  // returns, so `p` must come from `new DynamicArray`, as in `partial_reflect_box`, and must not
  // be used afterwards.
  static std::vector<PartialReflectBox> drain(void* p) {
    std::unique_ptr<DynamicArray> owned(static_cast<DynamicArray*>(p));
    return std::move(*owned).drain();
  }
  static DynamicArray to_dynamic_array(const void* p) { return array_to_dynamic_array(array(p)); }
  static const ArrayInfo* represented_array_info(const void* p) {
    return array_represented_info(as_partial(p));
  }
};

}  // namespace

namespace array_detail {

constexpr PartialReflectTable DYNAMIC_PARTIAL = make_dynamic_partial_table<DynamicArrayOps>();
constexpr ArrayTable DYNAMIC_KIND{
    .partial = &DYNAMIC_PARTIAL,
    .get = &DynamicArrayOps::get,
    .get_mut = &DynamicArrayOps::get_mut,
    .len = &DynamicArrayOps::len,
    .is_empty = &DynamicArrayOps::is_empty,
    .drain = &DynamicArrayOps::drain,
    .to_dynamic_array = &DynamicArrayOps::to_dynamic_array,
    .get_represented_array_info = &DynamicArrayOps::represented_array_info,
};

}  // namespace array_detail

const PartialReflectTable& DynamicArrayOps::PARTIAL = array_detail::DYNAMIC_PARTIAL;

// ---- Shared behaviour ----

std::vector<PartialReflectBox> drain(KindBox<ArrayTable> array) {
  // The box gives up its pointer first because the table's `drain` becomes the owner; if the box
  // kept it, the object would be freed twice. Any other `ArrayTable` must follow the same
  // ownership rule.
  return array.table->drain(array.value.release());
}

std::optional<ArrayRef> as_array(PartialReflectRef value) {
  ReflectView view = value.reflect_ref();
  if (const auto* array = view.get<ReflectKind::Array>()) return ArrayRef(*array);
  return std::nullopt;
}

std::optional<ArrayMut> as_array_mut(PartialReflectMut value) {
  ReflectViewMut view = value.reflect_mut();
  if (auto* array = view.get<ReflectKind::Array>()) return ArrayMut(*array);
  return std::nullopt;
}

// Builds an independent array by calling `to_dynamic` on each element in order; the source is only
// read.
DynamicArray array_to_dynamic_array(ArrayRef array) {
  std::vector<PartialReflectBox> copies;
  copies.reserve(array.len());
  ArrayIter elements = array.iter();
  while (std::optional<PartialReflectRef> element = elements.next()) copies.push_back(element->to_dynamic());
  DynamicArray out(std::move(copies));
  // Unchecked: whatever the value says it represents.
  out.represented_type_ = array.as_partial().get_represented_type_info();
  return out;
}

// Null has two sources: the value reports no represented type, or that type's information has no
// array form.
const ArrayInfo* array_represented_info(PartialReflectRef value) {
  const TypeInfo* info = value.get_represented_type_info();
  return info != nullptr ? info->as_array() : nullptr;
}

// Kind and length are checked before any element is touched, so those two errors leave the target
// unchanged. An element error stops the loop without rollback: if element 2 fails, elements 0 and
// 1 already hold their new values.
ApplyResult array_try_apply(ArrayMut array, PartialReflectRef source) {
  std::optional<ArrayRef> from = as_array(source);
  if (!from) {
    return platform::base::Unexpected(
        ApplyError::mismatched_kinds(source.reflect_kind(), ReflectKind::Array));
  }
  if (from->len() != array.len()) {
    return platform::base::Unexpected(ApplyError::different_size(from->len(), array.len()));
  }
  for (usize i = 0; i < array.len(); ++i) {
    std::optional<PartialReflectMut> target = array.get_mut(i);
    std::optional<PartialReflectRef> element = from->get(i);
    // After the length check both lookups are in range, so this skips only an element that an
    // accessor declines to give.
    if (!target || !element) continue;
    ApplyResult r = target->try_apply(*element);
    if (!r) return r;
  }
  return {};
}

// Makes the same checks as `array_try_apply` in the same order, but panics where that one returns
// an error.
void array_apply(ArrayMut array, PartialReflectRef source) {
  std::optional<ArrayRef> from = as_array(source);
  if (!from) platform::base::panic("Attempted to apply a non-`Array` type to an `Array` type.");
  if (from->len() != array.len()) platform::base::panic("Attempted to apply different sized `Array` types.");
  for (usize i = 0; i < array.len(); ++i) {
    std::optional<PartialReflectMut> target = array.get_mut(i);
    std::optional<PartialReflectRef> element = from->get(i);
    if (target && element) target->apply(*element);
  }
}

// The answer has three values: true, false, or empty when an element cannot be compared. The first
// element that does not answer true decides the result. If element 1 gives an empty answer, the
// result is empty even when element 2 would differ, because element 2 is never reached.
std::optional<bool> array_partial_eq(ArrayRef array, PartialReflectRef other) {
  std::optional<ArrayRef> that = as_array(other);
  if (!that) return false;
  if (that->len() != array.len()) return false;
  ArrayIter elements = that->iter();
  while (std::optional<PartialReflectRef> element = elements.next()) {
    // After `next()` the iterator's index is already one past the element it returned, so the
    // first element, seen with index 1, is compared with `get(0)`.
    std::optional<PartialReflectRef> mine = array.get(elements.index() - 1);
    if (!mine) return false;
    std::optional<bool> same = mine->reflect_partial_eq(*element);
    if (same != std::optional<bool>(true)) return same;
  }
  return true;
}

std::optional<u64> array_hash(TypeId owner, ArrayRef array) {
  // The lambda dereferences `get(i)` without a test, so it may be called only with indices below
  // the length passed beside it.
  return sequence_detail::sequence_hash(owner, array.len(), [&](usize i) { return *array.get(i); });
}

FmtResult array_debug(ArrayRef array, Formatter& f) {
  DebugList out = f.debug_list();
  ArrayIter elements = array.iter();
  while (std::optional<PartialReflectRef> element = elements.next()) {
    out.entry_with([&](Formatter& inner) { return element->debug(inner); });
  }
  return out.finish();
}

// ---- DynamicArray ----

void DynamicArray::set_represented_type(const TypeInfo* info) {
  // Null is accepted and clears the represented type; information of any other kind panics before
  // the member changes.
  if (info != nullptr && info->kind() != ReflectKind::Array) {
    platform::base::panic("expected TypeInfo::Array but received: " + debug_string(*info));
  }
  represented_type_ = info;
}

std::optional<PartialReflectRef> DynamicArray::get(usize index) const {
  // Valid indices are 0 to size - 1; an index equal to the size gives an empty result instead of
  // reading past the end.
  if (index >= values_.size()) return std::nullopt;
  return values_[index].as_ref();
}

std::optional<PartialReflectMut> DynamicArray::get_mut(usize index) {
  if (index >= values_.size()) return std::nullopt;
  return values_[index].as_mut();
}

ArrayIter DynamicArray::iter() const { return ArrayIter(as_array()); }
// The reference pairs the static table with `this` and owns nothing, so the array must outlive it
// and must not move meanwhile.
ArrayRef DynamicArray::as_array() const { return ArrayRef(&array_detail::DYNAMIC_KIND, this); }
ArrayMut DynamicArray::as_array_mut() { return ArrayMut(&array_detail::DYNAMIC_KIND, this); }

PartialReflectRef as_partial_reflect(const DynamicArray& value) {
  return PartialReflectRef(&array_detail::DYNAMIC_PARTIAL, &value);
}
PartialReflectMut as_partial_reflect_mut(DynamicArray& value) {
  return PartialReflectMut(&array_detail::DYNAMIC_PARTIAL, &value);
}
PartialReflectBox partial_reflect_box(DynamicArray value) {
  // Allocated with `new` because the table's `drain` later adopts the pointer in a unique_ptr.
  return PartialReflectBox(&array_detail::DYNAMIC_PARTIAL, new DynamicArray(std::move(value)));
}

}  // namespace kelvra_reflect
