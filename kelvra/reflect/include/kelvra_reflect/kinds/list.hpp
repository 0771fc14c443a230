#pragma once

#include <kelvra_reflect/declare/declare.hpp>
#include <kelvra_reflect/type/generics.hpp>
#include <kelvra_reflect/kinds/sequence_ops.hpp>
#include <kelvra_reflect/type/type_info.hpp>

#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace kelvra_reflect {

class DynamicList;
class ListIter;

// The List operations of one type, after its PartialReflect table.
struct ListTable {
  const PartialReflectTable* partial;
  std::optional<PartialReflectRef> (*get)(const void*, usize);  // 1
  std::optional<PartialReflectMut> (*get_mut)(void*, usize);    // 2
  void (*insert)(void*, usize, PartialReflectBox);              // 3
  PartialReflectBox (*remove)(void*, usize);                    // 4
  void (*push)(void*, PartialReflectBox);                       // 5
  std::optional<PartialReflectBox> (*pop)(void*);               // 6
  usize (*len)(const void*);                                    // 7
  bool (*is_empty)(const void*);                                // 8
  // 9 (iter) is the shared ListIter over the value.
  std::vector<PartialReflectBox> (*drain)(void*);             // 10: the list stays, empty
  DynamicList (*to_dynamic_list)(const void*);                // 11
  const ListInfo* (*get_represented_list_info)(const void*);  // 12
};

// Any list, read-only.
class ListRef {
 public:
  ListRef(const ListTable* table, const void* value) : table_(table), value_(value) {}
  ListRef(KindRef<ListTable> view) : table_(view.table), value_(view.value) {}

  [[nodiscard]] const ListTable* table() const { return table_; }
  [[nodiscard]] const void* data() const { return value_; }
  [[nodiscard]] PartialReflectRef as_partial() const { return PartialReflectRef(table_->partial, value_); }
  [[nodiscard]] std::optional<PartialReflectRef> get(usize index) const { return table_->get(value_, index); }
  [[nodiscard]] usize len() const { return table_->len(value_); }
  [[nodiscard]] bool is_empty() const { return table_->is_empty(value_); }
  [[nodiscard]] ListIter iter() const;
  [[nodiscard]] DynamicList to_dynamic_list() const;
  [[nodiscard]] const ListInfo* get_represented_list_info() const {
    return table_->get_represented_list_info(value_);
  }

 private:
  const ListTable* table_;
  const void* value_;
};

// Any list, mutable.
class ListMut {
 public:
  ListMut(const ListTable* table, void* value) : table_(table), value_(value) {}
  ListMut(KindMut<ListTable> view) : table_(view.table), value_(view.value) {}

  [[nodiscard]] ListRef as_ref() const { return ListRef(table_, value_); }
  [[nodiscard]] void* data() const { return value_; }
  [[nodiscard]] PartialReflectMut as_partial() const { return PartialReflectMut(table_->partial, value_); }
  [[nodiscard]] std::optional<PartialReflectMut> get_mut(usize index) const {
    return table_->get_mut(value_, index);
  }
  void insert(usize index, PartialReflectBox value) const { table_->insert(value_, index, std::move(value)); }
  [[nodiscard]] PartialReflectBox remove(usize index) const { return table_->remove(value_, index); }
  void push(PartialReflectBox value) const { table_->push(value_, std::move(value)); }
  [[nodiscard]] std::optional<PartialReflectBox> pop() const { return table_->pop(value_); }
  [[nodiscard]] usize len() const { return table_->len(value_); }
  [[nodiscard]] std::vector<PartialReflectBox> drain() const { return table_->drain(value_); }

 private:
  const ListTable* table_;
  void* value_;
};

// The elements of a list in order.
class ListIter {
 public:
  explicit ListIter(ListRef list) : list_(list) {}

  std::optional<PartialReflectRef> next() {
    std::optional<PartialReflectRef> value = list_.get(index_);
    if (value) ++index_;
    return value;
  }
  [[nodiscard]] usize index() const { return index_; }

 private:
  ListRef list_;
  usize index_ = 0;
};

inline ListIter ListRef::iter() const { return ListIter(*this); }

// The List view of a value, if it gives one.
std::optional<ListRef> as_list(PartialReflectRef value);
std::optional<ListMut> as_list_mut(PartialReflectMut value);

// Shared behaviour of lists: the to_dynamic copies of the elements in order,
// representing the value's represented type (unchecked).
DynamicList list_to_dynamic_list(ListRef list);
// The ListInfo of the represented type when it is a list.
const ListInfo* list_represented_info(PartialReflectRef value);
// Appends an owned item to the list at `list` as its element type, or fails
// (the list unchanged) when the item is neither an element nor converts to one.
using ListAppend = ApplyResult (*)(void* list, PartialReflectBox item);
// Patches any list from a List source: elements below the target's length
// are applied in place, the rest appended as to_dynamic copies, through
// `append` when given (else the list's push); the target never shrinks. The
// first error is passed on unchanged; what was applied before it stays.
ApplyResult list_try_apply(ListMut list, PartialReflectRef source, ListAppend append = nullptr);
// list_try_apply; an error stops the program with its display message.
void list_apply(ListMut list, PartialReflectRef source, ListAppend append = nullptr);
// False unless the other value is a list of the same length; then the first
// element comparison that is not true, else true.
std::optional<bool> list_partial_eq(ListRef list, PartialReflectRef other);
// The element count and element hashes after the type id `owner`; none when
// an element has no hash.
std::optional<u64> list_hash(TypeId owner, ListRef list);
// List style: [a, b].
FmtResult list_debug(ListRef list, Formatter& f);

// The stop of a list offered a value that cannot become an element:
// "Attempted to <action> invalid value of type <path>.".
[[noreturn]] void list_invalid_element(std::string_view action, std::string_view type_path);
// The stops of a list asked for a position it does not have.
[[noreturn]] void list_insertion_out_of_range(usize index, usize len);
[[noreturn]] void list_removal_out_of_range(usize index, usize len);

// A list that only has the shape: owned elements, and perhaps the TypeInfo of
// the list type it stands for.
class DynamicList {
 public:
  DynamicList() = default;
  DynamicList(DynamicList&&) noexcept = default;
  DynamicList& operator=(DynamicList&&) noexcept = default;

  [[nodiscard]] const TypeInfo* represented_type() const { return represented_type_; }
  // None clears; a list info is stored; any other kind stops the program.
  void set_represented_type(const TypeInfo* info);

  void push_box(PartialReflectBox value) { values_.push_back(std::move(value)); }
  template <Reflected T>
  void push(T value) {
    push_box(partial_reflect_box(std::move(value)));
  }

  [[nodiscard]] std::optional<PartialReflectRef> get(usize index) const;
  [[nodiscard]] std::optional<PartialReflectMut> get_mut(usize index);
  // Before `index`; an index past the length stops the program.
  void insert(usize index, PartialReflectBox value);
  // An index at or past the length stops the program.
  PartialReflectBox remove(usize index);
  std::optional<PartialReflectBox> pop();
  [[nodiscard]] usize len() const { return values_.size(); }
  [[nodiscard]] bool is_empty() const { return values_.empty(); }
  [[nodiscard]] ListIter iter() const;
  // The elements in order; the list stays, empty.
  std::vector<PartialReflectBox> drain();

  [[nodiscard]] ListRef as_list() const;
  [[nodiscard]] ListMut as_list_mut();

 private:
  friend DynamicList list_to_dynamic_list(ListRef list);

  const TypeInfo* represented_type_ = nullptr;
  std::vector<PartialReflectBox> values_;
};

template <>
struct TypePath<DynamicList> : NamedTypePath<sequence_detail::DYNAMIC_LIST_PATH> {};

namespace list_detail {
extern const PartialReflectTable DYNAMIC_PARTIAL;
extern const ListTable DYNAMIC_KIND;
}  // namespace list_detail

PartialReflectRef as_partial_reflect(const DynamicList& value);
PartialReflectMut as_partial_reflect_mut(DynamicList& value);
PartialReflectBox partial_reflect_box(DynamicList value);

inline DynamicList ListRef::to_dynamic_list() const { return table_->to_dynamic_list(value_); }

// ---- std::vector<T>, the growable list ----

// The growable list's path: "std::Vec<T>" (short "Vec<T>", ident "Vec",
// package and module "std").
inline constexpr NamedPath VECTOR_PATH = KELVRA_NAMED_PATH("std", "Vec");

template <class T>
struct TypePath<std::vector<T>> : GenericTypePath<std::vector<T>, VECTOR_PATH, T> {};

namespace list_detail {
struct InfoDefinition;
}  // namespace list_detail

// Static type information of a list type; all lists share one cell.
template <class T>
struct Typed<std::vector<T>> {
  static const TypeInfo& type_info() {
    return generic_type_info<list_detail::InfoDefinition, std::vector<T>>([] {
      return TypeInfo(
          ListInfo::of<std::vector<T>, T>().with_generics(Generics{GenericInfo{TypeParamInfo::of<T>("T")}}));
    });
  }
};

template <class T>
struct FromReflect;

// Whether applying a longer list of T whose extra item does not convert to T
// answers MismatchedTypes (true) rather than stopping the program with the
// push message (false).
template <class T>
struct ListAppendReportsMismatch : std::false_type {};
// The lists that scene data patches (texts, weights, indices; the vectors and
// entities say so next to their own reflection) report such an item.
template <>
struct ListAppendReportsMismatch<std::string> : std::true_type {};
template <>
struct ListAppendReportsMismatch<f32> : std::true_type {};
template <>
struct ListAppendReportsMismatch<u32> : std::true_type {};
template <>
struct ListAppendReportsMismatch<u16> : std::true_type {};

// The operations of the growable list of T. Elements come in as owned values
// and are turned into T's, moved out when they are T's, else built with
// from_reflect; a value that is neither stops the program.
template <class T>
struct ListOps : ConcreteBase<std::vector<T>, ListOps<T>> {
  using V = std::vector<T>;
  using Base = ConcreteBase<V, ListOps<T>>;
  static_assert(!std::is_same_v<T, bool>, "a list of bool has no addressable elements");
  using Base::self;

  static const ReflectTable TABLE;
  static const ListTable KIND;

  // The owned value as an element; `action` ("push" or "insert") names the
  // operation in the stop message of a value that is not one.
  static T element_of(PartialReflectBox value, std::string_view action) {
    auto taken = take_from_reflect<T>(std::move(value));
    if (!taken) list_invalid_element(action, taken.error().as_ref().type_path());
    return std::move(*taken);
  }

  // The shared list patch: elements below the length are applied in place, the
  // rest of a longer source appended. An appended item that cannot become an
  // element stops the program with the push message, or, for the element
  // types that ask for it, fails with MismatchedTypes (its path, then the
  // element's) and ends the patch there; what was applied or appended before
  // it stays. apply stops on the patch's errors with their display message.
  static ApplyResult append(void* p, PartialReflectBox item) {
    auto taken = take_from_reflect<T>(std::move(item));
    if (!taken) {
      return platform::base::Unexpected(ApplyError::mismatched_types(
          std::string(taken.error().as_ref().type_path()), std::string(TypePath<T>::type_path())));
    }
    self(p).push_back(std::move(*taken));
    return {};
  }
  static constexpr ListAppend APPEND = ListAppendReportsMismatch<T>::value ? &append : nullptr;
  static void apply(void* p, PartialReflectRef source) { list_apply(ListMut(&KIND, p), source, APPEND); }
  static ApplyResult try_apply(void* p, PartialReflectRef source) {
    return list_try_apply(ListMut(&KIND, p), source, APPEND);
  }
  static ReflectKind kind(const void*) { return ReflectKind::List; }
  static ReflectView view(const void* p) {
    return ReflectView(ReflectView::VariantType(std::in_place_index<3>, KindRef<ListTable>{&KIND, p}));
  }
  static ReflectViewMut view_mut(void* p) {
    return ReflectViewMut(ReflectViewMut::VariantType(std::in_place_index<3>, KindMut<ListTable>{&KIND, p}));
  }
  static ReflectViewOwned view_owned(void* p) {
    return ReflectViewOwned(ReflectViewOwned::VariantType(std::in_place_index<3>,
                                                          KindBox<ListTable>{&KIND, Base::into_partial(p)}));
  }
  static PartialReflectBox to_dynamic(const void* p) {
    return partial_reflect_box(list_to_dynamic_list(ListRef(&KIND, p)));
  }
  static platform::base::Expected<ReflectBox, ReflectCloneError> reflect_clone(const void* p) {
    auto out = std::make_unique<V>();
    out->reserve(self(p).size());
    for (const T& element : self(p)) {
      auto clone = Base::clone_element(element);
      if (!clone) return platform::base::Unexpected(std::move(clone).error());
      out->push_back(std::move(*clone));
    }
    return ReflectBox(&TABLE, out.release());
  }
  static std::optional<u64> reflect_hash(const void* p) {
    return list_hash(type_id_of<V>(), ListRef(&KIND, p));
  }
  static std::optional<bool> reflect_partial_eq(const void* p, PartialReflectRef other) {
    return list_partial_eq(ListRef(&KIND, p), other);
  }
  static FmtResult debug(const void* p, Formatter& f) { return list_debug(ListRef(&KIND, p), f); }

  static std::optional<PartialReflectRef> get(const void* p, usize index) {
    if (index >= self(p).size()) return std::nullopt;
    return as_partial_reflect(self(p)[index]);
  }
  static std::optional<PartialReflectMut> get_mut(void* p, usize index) {
    if (index >= self(p).size()) return std::nullopt;
    return as_partial_reflect_mut(self(p)[index]);
  }
  static void insert(void* p, usize index, PartialReflectBox value) {
    T element = element_of(std::move(value), "insert");
    V& list = self(p);
    if (index > list.size()) list_insertion_out_of_range(index, list.size());
    list.insert(list.begin() + static_cast<std::ptrdiff_t>(index), std::move(element));
  }
  static PartialReflectBox remove(void* p, usize index) {
    V& list = self(p);
    if (index >= list.size()) list_removal_out_of_range(index, list.size());
    T element = std::move(list[index]);
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(index));
    return partial_reflect_box(std::move(element));
  }
  static void push(void* p, PartialReflectBox value) {
    self(p).push_back(element_of(std::move(value), "push"));
  }
  static std::optional<PartialReflectBox> pop(void* p) {
    V& list = self(p);
    if (list.empty()) return std::nullopt;
    T element = std::move(list.back());
    list.pop_back();
    return partial_reflect_box(std::move(element));
  }
  static usize len(const void* p) { return self(p).size(); }
  static bool is_empty(const void* p) { return self(p).empty(); }
  static std::vector<PartialReflectBox> drain(void* p) {
    std::vector<PartialReflectBox> out;
    out.reserve(self(p).size());
    for (T& element : self(p)) out.push_back(partial_reflect_box(std::move(element)));
    self(p).clear();
    return out;
  }
  static DynamicList to_dynamic_list(const void* p) { return list_to_dynamic_list(ListRef(&KIND, p)); }
  static const ListInfo* represented_list_info(const void*) { return Typed<V>::type_info().as_list(); }
};

template <class T>
constexpr ReflectTable ListOps<T>::TABLE = make_reflect_table<ListOps<T>>();

template <class T>
constexpr ListTable ListOps<T>::KIND{
    .partial = &ListOps<T>::TABLE.partial,
    .get = &ListOps<T>::get,
    .get_mut = &ListOps<T>::get_mut,
    .insert = &ListOps<T>::insert,
    .remove = &ListOps<T>::remove,
    .push = &ListOps<T>::push,
    .pop = &ListOps<T>::pop,
    .len = &ListOps<T>::len,
    .is_empty = &ListOps<T>::is_empty,
    .drain = &ListOps<T>::drain,
    .to_dynamic_list = &ListOps<T>::to_dynamic_list,
    .get_represented_list_info = &ListOps<T>::represented_list_info,
};

template <class T>
requires Reflected<T> && IsFromReflect<T>
struct ReflectTableOf<std::vector<T>> {
  static constexpr const ReflectTable* get() { return &ListOps<T>::TABLE; }
};

// A list from a List view whose elements all convert.
template <class T>
requires IsFromReflect<T>
struct FromReflect<std::vector<T>> {
  static std::optional<std::vector<T>> from_reflect(PartialReflectRef value) {
    std::optional<ListRef> list = as_list(value);
    if (!list) return std::nullopt;
    std::vector<T> out;
    out.reserve(list->len());
    ListIter elements = list->iter();
    while (std::optional<PartialReflectRef> element = elements.next()) {
      std::optional<T> converted = FromReflect<T>::from_reflect(*element);
      if (!converted) return std::nullopt;
      out.push_back(std::move(*converted));
    }
    return out;
  }
};

}  // namespace kelvra_reflect
