/*
 * Gives lists their reflected behaviour: DynamicList, a growable vector of owned reflected values,
 * and free functions that copy, patch, compare, hash and print a list seen through ListRef or
 * ListMut. DynamicListOps turns untyped pointers back into a DynamicList, and two constant tables
 * expose it, so an operation runs from a table entry through the ops function to a member or a
 * shared function. Elements added by conversion or patching are dynamic copies, so the source
 * keeps its own values.
 */
#include <kelvra_reflect/kinds/list.hpp>

#include <platform/base/panic.hpp>

#include <string>

namespace kelvra_reflect {

namespace {

struct DynamicListOps : sequence_detail::DynamicBase<DynamicList, DynamicListOps> {
  // Only declared here and bound further down, because the table is built from this struct, which
  // must be complete first.
  static const PartialReflectTable& PARTIAL;

  static ListRef list(const void* p) { return self(p).as_list(); }
  static ListMut list_mut(void* p) { return self(p).as_list_mut(); }

  static void apply(void* p, PartialReflectRef source) { list_apply(list_mut(p), source); }
  static ApplyResult try_apply(void* p, PartialReflectRef source) {
    return list_try_apply(list_mut(p), source);
  }
  static ReflectKind kind(const void*) { return ReflectKind::List; }
  // Alternative 3 is the list slot, the place List also has among the kinds when counted from 0.
  static ReflectView view(const void* p) {
    return ReflectView(
        ReflectView::VariantType(std::in_place_index<3>, KindRef<ListTable>{&list_detail::DYNAMIC_KIND, p}));
  }
  static ReflectViewMut view_mut(void* p) {
    return ReflectViewMut(ReflectViewMut::VariantType(std::in_place_index<3>,
                                                      KindMut<ListTable>{&list_detail::DYNAMIC_KIND, p}));
  }
  // Ownership of p passes into the box inside the view.
  static ReflectViewOwned view_owned(void* p) {
    return ReflectViewOwned(ReflectViewOwned::VariantType(
        std::in_place_index<3>, KindBox<ListTable>{&list_detail::DYNAMIC_KIND, into_partial(p)}));
  }
  static PartialReflectBox to_dynamic(const void* p) {
    return partial_reflect_box(list_to_dynamic_list(list(p)));
  }
  // The owner mixed into the hash is DynamicList itself, not the type it represents.
  static std::optional<u64> reflect_hash(const void* p) {
    return list_hash(type_id_of<DynamicList>(), list(p));
  }
  static std::optional<bool> reflect_partial_eq(const void* p, PartialReflectRef other) {
    return list_partial_eq(list(p), other);
  }
  static FmtResult debug(const void* p, Formatter& f) {
    FmtResult r = f.write_str("DynamicList(");
    if (r) r = list_debug(list(p), f);
    if (r) r = f.write_str(")");
    return r;
  }

  static std::optional<PartialReflectRef> get(const void* p, usize index) { return self(p).get(index); }
  static std::optional<PartialReflectMut> get_mut(void* p, usize index) { return self(p).get_mut(index); }
  static void insert(void* p, usize index, PartialReflectBox value) {
    self(p).insert(index, std::move(value));
  }
  static PartialReflectBox remove(void* p, usize index) { return self(p).remove(index); }
  static void push(void* p, PartialReflectBox value) { self(p).push_box(std::move(value)); }
  static std::optional<PartialReflectBox> pop(void* p) { return self(p).pop(); }
  static usize len(const void* p) { return self(p).len(); }
  static bool is_empty(const void* p) { return self(p).is_empty(); }
  static std::vector<PartialReflectBox> drain(void* p) { return self(p).drain(); }
  static DynamicList to_dynamic_list(const void* p) { return list_to_dynamic_list(list(p)); }
  static const ListInfo* represented_list_info(const void* p) { return list_represented_info(as_partial(p)); }
};

}  // namespace

namespace list_detail {

// Being constexpr, both tables are ready before any dynamic initialisation runs, so other static
// objects can use them.
constexpr PartialReflectTable DYNAMIC_PARTIAL = make_dynamic_partial_table<DynamicListOps>();
constexpr ListTable DYNAMIC_KIND{
    .partial = &DYNAMIC_PARTIAL,
    .get = &DynamicListOps::get,
    .get_mut = &DynamicListOps::get_mut,
    .insert = &DynamicListOps::insert,
    .remove = &DynamicListOps::remove,
    .push = &DynamicListOps::push,
    .pop = &DynamicListOps::pop,
    .len = &DynamicListOps::len,
    .is_empty = &DynamicListOps::is_empty,
    .drain = &DynamicListOps::drain,
    .to_dynamic_list = &DynamicListOps::to_dynamic_list,
    .get_represented_list_info = &DynamicListOps::represented_list_info,
};

}  // namespace list_detail

const PartialReflectTable& DynamicListOps::PARTIAL = list_detail::DYNAMIC_PARTIAL;

// ---- Shared behaviour ----

std::optional<ListRef> as_list(PartialReflectRef value) {
  // The value's own view decides, so a concrete type that presents itself as a list qualifies as
  // well as DynamicList.
  ReflectView view = value.reflect_ref();
  if (const auto* list = view.get<ReflectKind::List>()) return ListRef(*list);
  return std::nullopt;
}

std::optional<ListMut> as_list_mut(PartialReflectMut value) {
  ReflectViewMut view = value.reflect_mut();
  if (auto* list = view.get<ReflectKind::List>()) return ListMut(*list);
  return std::nullopt;
}

DynamicList list_to_dynamic_list(ListRef list) {
  DynamicList out;
  // Reserves once for the reported length, so the loop does not have to reallocate as it fills the
  // vector.
  out.values_.reserve(list.len());
  ListIter elements = list.iter();
  while (std::optional<PartialReflectRef> element = elements.next())
    out.values_.push_back(element->to_dynamic());
  // Unchecked: whatever the value says it represents.
  out.represented_type_ = list.as_partial().get_represented_type_info();
  return out;
}

const ListInfo* list_represented_info(PartialReflectRef value) {
  const TypeInfo* info = value.get_represented_type_info();
  return info != nullptr ? info->as_list() : nullptr;
}

// Patches by position and never shortens the target: [1, 2, 3] patched with [9] becomes [9, 2, 3],
// and [1] patched with [9, 8] becomes [9, 8]. The first failure returns at once, leaving earlier
// elements patched.
ApplyResult list_try_apply(ListMut list, PartialReflectRef source, ListAppend append) {
  std::optional<ListRef> from = as_list(source);
  if (!from) {
    return platform::base::Unexpected(ApplyError::mismatched_kinds(source.reflect_kind(), ReflectKind::List));
  }
  ListIter elements = from->iter();
  while (std::optional<PartialReflectRef> element = elements.next()) {
    // next() has already advanced, so the element in hand sits one before index().
    const usize index = elements.index() - 1;
    // len() is read anew each round because pushing changes it. Patching [1] with [9, 8], the
    // second element sees index 1 and length 1 and is appended.
    if (index < list.len()) {
      if (std::optional<PartialReflectMut> target = list.get_mut(index)) {
        ApplyResult r = target->try_apply(*element);
        if (!r) return r;
      }
    } else if (append != nullptr) {
      // The hook works on the raw list pointer and can refuse an element with an error, whereas
      // push gives no result to check.
      if (ApplyResult r = append(list.data(), element->to_dynamic()); !r) return r;
    } else {
      list.push(element->to_dynamic());
    }
  }
  return {};
}

// Turns a failed patch into a panic with the error's message; elements patched before the failure
// have already changed.
void list_apply(ListMut list, PartialReflectRef source, ListAppend append) {
  ApplyResult r = list_try_apply(list, source, append);
  if (!r) platform::base::panic(r.error().message());
}

// A value that is not a list, or a different length, gives false. After that the first pair that
// is not equal decides: an undecidable pair followed by an unequal one gives nullopt, not false.
std::optional<bool> list_partial_eq(ListRef list, PartialReflectRef other) {
  std::optional<ListRef> that = as_list(other);
  if (!that) return false;
  if (that->len() != list.len()) return false;
  ListIter elements = that->iter();
  while (std::optional<PartialReflectRef> element = elements.next()) {
    std::optional<PartialReflectRef> mine = list.get(elements.index() - 1);
    if (!mine) return false;
    std::optional<bool> same = mine->reflect_partial_eq(*element);
    if (same != std::optional<bool>(true)) return same;
  }
  return true;
}

std::optional<u64> list_hash(TypeId owner, ListRef list) {
  // The dereference relies on get succeeding for each index below len().
  return sequence_detail::sequence_hash(owner, list.len(), [&](usize i) { return *list.get(i); });
}

FmtResult list_debug(ListRef list, Formatter& f) {
  DebugList out = f.debug_list();
  ListIter elements = list.iter();
  while (std::optional<PartialReflectRef> element = elements.next()) {
    out.entry_with([&](Formatter& inner) { return element->debug(inner); });
  }
  return out.finish();
}

// action is the verb of the message: "push" gives "Attempted to push invalid value of type ...".
void list_invalid_element(std::string_view action, std::string_view type_path) {
  platform::base::panic("Attempted to " + std::string(action) + " invalid value of type " +
                        std::string(type_path) + ".");
}

void list_insertion_out_of_range(usize index, usize len) {
  platform::base::panic("insertion index (is " + std::to_string(index) + ") should be <= len (is " +
                        std::to_string(len) + ")");
}

void list_removal_out_of_range(usize index, usize len) {
  platform::base::panic("removal index (is " + std::to_string(index) + ") should be < len (is " +
                        std::to_string(len) + ")");
}

// ---- DynamicList ----

void DynamicList::set_represented_type(const TypeInfo* info) {
  // Null clears the represented type; info of another kind panics before anything is stored.
  if (info != nullptr && info->kind() != ReflectKind::List) {
    platform::base::panic("expected TypeInfo::List but received: " + debug_string(*info));
  }
  represented_type_ = info;
}

std::optional<PartialReflectRef> DynamicList::get(usize index) const {
  if (index >= values_.size()) return std::nullopt;
  return values_[index].as_ref();
}

std::optional<PartialReflectMut> DynamicList::get_mut(usize index) {
  if (index >= values_.size()) return std::nullopt;
  return values_[index].as_mut();
}

void DynamicList::insert(usize index, PartialReflectBox value) {
  // An index equal to the size is allowed and appends: with 3 elements, 3 is valid and 4 panics.
  // The check comes first because inserting past the end of a vector is undefined.
  if (index > values_.size()) list_insertion_out_of_range(index, values_.size());
  values_.insert(values_.begin() + static_cast<std::ptrdiff_t>(index), std::move(value));
}

PartialReflectBox DynamicList::remove(usize index) {
  if (index >= values_.size()) list_removal_out_of_range(index, values_.size());
  // Moved out before erase, which closes the gap by shifting later elements down over this slot.
  PartialReflectBox out = std::move(values_[index]);
  values_.erase(values_.begin() + static_cast<std::ptrdiff_t>(index));
  return out;
}

std::optional<PartialReflectBox> DynamicList::pop() {
  // back() and pop_back() are undefined on an empty vector, so emptiness is settled first.
  if (values_.empty()) return std::nullopt;
  PartialReflectBox out = std::move(values_.back());
  values_.pop_back();
  return out;
}

std::vector<PartialReflectBox> DynamicList::drain() {
  std::vector<PartialReflectBox> out = std::move(values_);
  // A moved-from vector is only promised to be valid, not empty; clear() makes it so. The
  // represented type is kept, and the list can be filled again.
  values_.clear();
  return out;
}

// The iterator and the views below borrow this list through its address, so the list must outlive
// them and stay where it is.
ListIter DynamicList::iter() const { return ListIter(as_list()); }
ListRef DynamicList::as_list() const { return ListRef(&list_detail::DYNAMIC_KIND, this); }
ListMut DynamicList::as_list_mut() { return ListMut(&list_detail::DYNAMIC_KIND, this); }

PartialReflectRef as_partial_reflect(const DynamicList& value) {
  return PartialReflectRef(&list_detail::DYNAMIC_PARTIAL, &value);
}
PartialReflectMut as_partial_reflect_mut(DynamicList& value) {
  return PartialReflectMut(&list_detail::DYNAMIC_PARTIAL, &value);
}
// Moves the list into a new heap object, which the box then owns.
PartialReflectBox partial_reflect_box(DynamicList value) {
  return PartialReflectBox(&list_detail::DYNAMIC_PARTIAL, new DynamicList(std::move(value)));
}

}  // namespace kelvra_reflect
