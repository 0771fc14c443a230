#pragma once

// List operations for a declared list type backed by a small inline vector whose Reflect table is
// named by its own public header. `Ops` derives from `SmallListBase<V, Ops>`, names `TABLE` (a
// reference to the table the header declares) and may hide the hooks that differ between lists:
// - `element_of(box, action)`: the owned value as an element; the default moves out an element or
//   converts one with from_reflect, and stops the program naming `action` ("push", "insert") and
//   the value's type path otherwise;
// - `APPEND`: how a patch appends the items past this list's length; null appends through push
//   (which stops on a bad item), `&append_or_mismatch` ends the patch with MismatchedTypes;
// - `apply`, `reflect_hash` (the default has none; `hash_elements` gives the list hash) and
//   `reflect_clone` (the default copies the vector; `clone_elements` clones element by element).
// Only the few sources that declare such lists include this header.

#include <kelvra_reflect/declare/declare.hpp>
#include <kelvra_reflect/kinds/list.hpp>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelvra_reflect {

template <class V, class Ops>
struct SmallListBase : ConcreteBase<V, Ops> {
  using Base = ConcreteBase<V, Ops>;
  using Element = typename V::value_type;
  using Base::into_partial;
  using Base::self;

  static ListRef list(const void* p) { return ListRef(&LIST_TABLE, p); }
  static ListMut list_mut(void* p) { return ListMut(&LIST_TABLE, p); }

  // ---- Hooks ----
  static Element element_of(PartialReflectBox value, std::string_view action) {
    auto taken = take_from_reflect<Element>(std::move(value));
    if (!taken) list_invalid_element(action, taken.error().as_ref().type_path());
    return *taken;
  }
  // An appended item that is no element is a mismatch ending the patch (its path, then the
  // element's); the list is unchanged by it.
  static ApplyResult append_or_mismatch(void* p, PartialReflectBox item) {
    auto taken = take_from_reflect<Element>(std::move(item));
    if (!taken) {
      return platform::base::Unexpected(ApplyError::mismatched_types(
          std::string(taken.error().as_ref().type_path()), std::string(TypePath<Element>::type_path())));
    }
    self(p).push_back(*taken);
    return {};
  }
  static constexpr ListAppend APPEND = nullptr;
  static std::optional<u64> hash_elements(const void* p) { return list_hash(type_id_of<V>(), list(p)); }
  static platform::base::Expected<ReflectBox, ReflectCloneError> clone_elements(const void* p) {
    auto out = std::make_unique<V>();
    out->reserve(self(p).size());
    for (const Element& element : self(p)) {
      auto clone = Base::template clone_element<Element>(element);
      if (!clone) return platform::base::Unexpected(std::move(clone).error());
      out->push_back(*clone);
    }
    return ReflectBox(&Ops::TABLE, out.release());
  }

  // ---- PartialReflect ----
  // Elements below this list's length apply in place; the rest are appended through `APPEND`.
  // The list never shrinks.
  static ApplyResult try_apply(void* p, PartialReflectRef source) {
    return list_try_apply(list_mut(p), source, Ops::APPEND);
  }
  // try_apply; a failure stops the program with its display message.
  static void apply(void* p, PartialReflectRef source) { list_apply(list_mut(p), source, Ops::APPEND); }
  static ReflectKind kind(const void*) { return ReflectKind::List; }
  static ReflectView view(const void* p) {
    return ReflectView(ReflectView::VariantType(std::in_place_index<3>, KindRef<ListTable>{&LIST_TABLE, p}));
  }
  static ReflectViewMut view_mut(void* p) {
    return ReflectViewMut(
        ReflectViewMut::VariantType(std::in_place_index<3>, KindMut<ListTable>{&LIST_TABLE, p}));
  }
  static ReflectViewOwned view_owned(void* p) {
    return ReflectViewOwned(ReflectViewOwned::VariantType(std::in_place_index<3>,
                                                          KindBox<ListTable>{&LIST_TABLE, into_partial(p)}));
  }
  static PartialReflectBox to_dynamic(const void* p) {
    return partial_reflect_box(list_to_dynamic_list(list(p)));
  }
  static platform::base::Expected<ReflectBox, ReflectCloneError> reflect_clone(const void* p) {
    return ReflectBox(&Ops::TABLE, new V(self(p)));
  }
  static std::optional<u64> reflect_hash(const void*) { return std::nullopt; }
  static std::optional<bool> reflect_partial_eq(const void* p, PartialReflectRef other) {
    return list_partial_eq(list(p), other);
  }
  static FmtResult debug(const void* p, Formatter& f) { return list_debug(list(p), f); }

  // ---- List ----
  static std::optional<PartialReflectRef> get(const void* p, usize index) {
    if (index >= self(p).size()) return std::nullopt;
    return as_partial_reflect(self(p)[index]);
  }
  static std::optional<PartialReflectMut> get_mut(void* p, usize index) {
    if (index >= self(p).size()) return std::nullopt;
    return as_partial_reflect_mut(self(p)[index]);
  }
  // Converts first, then checks the position.
  static void insert(void* p, usize index, PartialReflectBox value) {
    const Element element = Ops::element_of(std::move(value), "insert");
    V& elements = self(p);
    if (index > elements.size()) list_insertion_out_of_range(index, elements.size());
    elements.insert(elements.begin() + static_cast<std::ptrdiff_t>(index), element);
  }
  static PartialReflectBox remove(void* p, usize index) {
    V& elements = self(p);
    if (index >= elements.size()) list_removal_out_of_range(index, elements.size());
    const Element element = elements[index];
    elements.erase(elements.begin() + static_cast<std::ptrdiff_t>(index));
    return partial_reflect_box(element);
  }
  static void push(void* p, PartialReflectBox value) {
    self(p).push_back(Ops::element_of(std::move(value), "push"));
  }
  static std::optional<PartialReflectBox> pop(void* p) {
    V& elements = self(p);
    if (elements.empty()) return std::nullopt;
    const Element element = elements.back();
    elements.pop_back();
    return partial_reflect_box(element);
  }
  static usize len(const void* p) { return self(p).size(); }
  static bool is_empty(const void* p) { return self(p).empty(); }
  // Every element moved out in order; the list keeps its storage (clear would give a separate
  // allocation back).
  static std::vector<PartialReflectBox> drain(void* p) {
    V& elements = self(p);
    std::vector<PartialReflectBox> out;
    out.reserve(elements.size());
    for (const Element& element : elements) out.push_back(partial_reflect_box(element));
    elements.erase(elements.begin(), elements.end());
    return out;
  }
  static DynamicList to_dynamic_list(const void* p) { return list_to_dynamic_list(list(p)); }
  static const ListInfo* represented_list_info(const void*) { return Typed<V>::type_info().as_list(); }

  static constexpr ListTable LIST_TABLE{
      .partial = &Ops::TABLE.partial,
      .get = &get,
      .get_mut = &get_mut,
      .insert = &insert,
      .remove = &remove,
      .push = &push,
      .pop = &pop,
      .len = &len,
      .is_empty = &is_empty,
      .drain = &drain,
      .to_dynamic_list = &to_dynamic_list,
      .get_represented_list_info = &represented_list_info,
  };
};

}  // namespace kelvra_reflect
