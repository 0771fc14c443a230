#pragma once

#include <kelvra_reflect/kinds/map.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <unordered_set>
#include <utility>
#include <vector>

namespace kelvra_reflect {

class DynamicSet;
class SetIter;

// Called with each value; false removes and destroys it.
using SetRetain = std::function<bool(PartialReflectRef)>;

// The Set operations of one type, after its PartialReflect table.
struct SetTable {
  const PartialReflectTable* partial;
  std::optional<PartialReflectRef> (*get)(const void*, PartialReflectRef);  // 1
  usize (*len)(const void*);                                                // 2
  bool (*is_empty)(const void*);                                            // 3
  SetIter (*iter)(const void*);                                             // 4
  std::vector<PartialReflectBox> (*drain)(void*);                           // 5: the set stays, empty
  void (*retain)(void*, const SetRetain&);                                  // 6
  DynamicSet (*to_dynamic_set)(const void*);                                // 7
  bool (*insert_boxed)(void*, PartialReflectBox);                           // 8
  bool (*remove)(void*, PartialReflectRef);                                 // 9
  bool (*contains)(const void*, PartialReflectRef);                         // 10
};

// The values of a set in storage order; owns its position.
class SetIter {
 public:
  using Next = std::function<std::optional<PartialReflectRef>()>;
  explicit SetIter(Next next) : next_(std::move(next)) {}

  std::optional<PartialReflectRef> next() { return next_(); }

 private:
  Next next_;
};

// Any set, read-only.
class SetRef {
 public:
  SetRef(const SetTable* table, const void* value) : table_(table), value_(value) {}
  SetRef(KindRef<SetTable> view) : table_(view.table), value_(view.value) {}

  [[nodiscard]] const SetTable* table() const { return table_; }
  [[nodiscard]] const void* data() const { return value_; }
  [[nodiscard]] PartialReflectRef as_partial() const { return PartialReflectRef(table_->partial, value_); }
  [[nodiscard]] std::optional<PartialReflectRef> get(PartialReflectRef value) const {
    return table_->get(value_, value);
  }
  [[nodiscard]] usize len() const { return table_->len(value_); }
  [[nodiscard]] bool is_empty() const { return table_->is_empty(value_); }
  [[nodiscard]] SetIter iter() const { return table_->iter(value_); }
  [[nodiscard]] DynamicSet to_dynamic_set() const;
  [[nodiscard]] bool contains(PartialReflectRef value) const { return table_->contains(value_, value); }

 private:
  const SetTable* table_;
  const void* value_;
};

// Any set, mutable.
class SetMut {
 public:
  SetMut(const SetTable* table, void* value) : table_(table), value_(value) {}
  SetMut(KindMut<SetTable> view) : table_(view.table), value_(view.value) {}

  [[nodiscard]] SetRef as_ref() const { return SetRef(table_, value_); }
  [[nodiscard]] PartialReflectMut as_partial() const { return PartialReflectMut(table_->partial, value_); }
  [[nodiscard]] usize len() const { return table_->len(value_); }
  [[nodiscard]] std::vector<PartialReflectBox> drain() const { return table_->drain(value_); }
  void retain(const SetRetain& keep) const { table_->retain(value_, keep); }
  bool insert_boxed(PartialReflectBox value) const { return table_->insert_boxed(value_, std::move(value)); }
  bool remove(PartialReflectRef value) const { return table_->remove(value_, value); }

 private:
  const SetTable* table_;
  void* value_;
};

// The Set view of a value, if it gives one.
std::optional<SetRef> as_set(PartialReflectRef value);
std::optional<SetMut> as_set_mut(PartialReflectMut value);

// Shared behaviour of sets: a DynamicSet of the to_dynamic copies of the
// values, representing the value's represented type (a non-set type stops
// the program).
DynamicSet set_to_dynamic_set(SetRef set);
// Patches any set from a Set source: values it lacks are inserted as
// to_dynamic copies (values present are left as they are), then values the
// source lacks are removed. With `retry_dynamic` (a fixed table, map.hpp,
// whose get finds only concrete values), a value of this set that the
// source's get does not find is asked for again in its dynamic form before it
// is removed, so applying a source of dynamic values (a set's own dynamic
// form, a set read from text) leaves exactly the source's values.
ApplyResult set_try_apply(SetMut set, PartialReflectRef source, bool retry_dynamic = false);
// set_try_apply; an error stops the program with its display message.
void set_apply(SetMut set, PartialReflectRef source);
// False unless the other value is a set of the same size holding an equal
// value for each of these; then the first comparison that is not true, else
// true.
std::optional<bool> set_partial_eq(SetRef set, PartialReflectRef other);
// Set style: {a, b}.
FmtResult set_debug(SetRef set, Formatter& f);

// A set that only has the shape: owned values, hashed and compared through
// their own reflected hash and equality, and perhaps the TypeInfo of the set
// type it stands for. A value without them stops the program.
class DynamicSet {
 public:
  DynamicSet() = default;
  DynamicSet(DynamicSet&&) noexcept = default;
  DynamicSet& operator=(DynamicSet&&) noexcept = default;

  [[nodiscard]] const TypeInfo* represented_type() const { return represented_type_; }
  // None clears; a set info is stored; any other kind stops the program.
  void set_represented_type(const TypeInfo* info);

  // True when added; false when an equal value was there, which the new one
  // replaces.
  bool insert_boxed(PartialReflectBox value);
  template <Reflected T>
  bool insert(T value) {
    return insert_boxed(partial_reflect_box(std::move(value)));
  }

  [[nodiscard]] std::optional<PartialReflectRef> get(PartialReflectRef value) const;
  [[nodiscard]] bool contains(PartialReflectRef value) const { return get(value).has_value(); }
  bool remove(PartialReflectRef value);
  [[nodiscard]] usize len() const { return len_; }
  [[nodiscard]] bool is_empty() const { return len_ == 0; }
  [[nodiscard]] SetIter iter() const;
  // The values in storage order; the set stays, empty.
  std::vector<PartialReflectBox> drain();
  void retain(const SetRetain& keep);

  [[nodiscard]] SetRef as_set() const;
  [[nodiscard]] SetMut as_set_mut();

 private:
  using Bucket = std::vector<PartialReflectBox>;

  [[nodiscard]] usize bucket_of(PartialReflectRef value) const;
  // The bucket and position of the stored value equal to `value`.
  [[nodiscard]] std::optional<std::pair<usize, usize>> find(PartialReflectRef value) const;
  void grow();

  const TypeInfo* represented_type_ = nullptr;
  std::vector<Bucket> buckets_;
  usize len_ = 0;
};

inline constexpr NamedPath DYNAMIC_SET_PATH = KELVRA_NAMED_PATH("kelvra_reflect", "DynamicSet");

template <>
struct TypePath<DynamicSet> : NamedTypePath<DYNAMIC_SET_PATH> {};

namespace set_detail {
extern const PartialReflectTable DYNAMIC_PARTIAL;
extern const SetTable DYNAMIC_KIND;
}  // namespace set_detail

PartialReflectRef as_partial_reflect(const DynamicSet& value);
PartialReflectMut as_partial_reflect_mut(DynamicSet& value);
PartialReflectBox partial_reflect_box(DynamicSet value);

inline DynamicSet SetRef::to_dynamic_set() const { return table_->to_dynamic_set(value_); }

// ---- Hash sets: std::unordered_set<T> and the engine's fixed-seed set ----

// The hash set's path: "std::HashSet<T>" (short "HashSet<T>", ident "HashSet").
inline constexpr NamedPath HASH_SET_PATH = KELVRA_NAMED_PATH("std", "HashSet");

template <class T>
struct TypePath<std::unordered_set<T>> : GenericTypePath<std::unordered_set<T>, HASH_SET_PATH, T> {};

namespace set_detail {
struct InfoDefinition;
}  // namespace set_detail

// Static type information of a hash set type; all hash sets share one cell.
// The one generic parameter, the element, is named "T" for the standard set
// and "V" for the engine's.
template <class S>
const TypeInfo& hash_set_type_info() {
  using T = typename S::key_type;
  return generic_type_info<set_detail::InfoDefinition, S>([] {
    return TypeInfo(SetInfo::of<S, T>().with_generics(
        Generics{GenericInfo{TypeParamInfo::of<T>(map_detail::FIXED_TABLE<S> ? "V" : "T")}}));
  });
}

template <class T>
struct Typed<std::unordered_set<T>> {
  static const TypeInfo& type_info() { return hash_set_type_info<std::unordered_set<T>>(); }
};

// The operations of a hash set type S of T. Values come in as owned values,
// moved out when they are T's, else built with from_reflect; probes of remove
// and contains are used as they are when T's, else converted, and so are those
// of get unless S is a fixed table (map.hpp).
template <class S>
struct HashSetOps : ConcreteBase<S, HashSetOps<S>> {
  using T = typename S::key_type;
  using Base = ConcreteBase<S, HashSetOps<S>>;
  using Base::self;
  static constexpr bool FIXED = map_detail::FIXED_TABLE<S>;

  static const ReflectTable TABLE;
  static const SetTable KIND;

  static ApplyResult try_apply(void* p, PartialReflectRef source) {
    return set_try_apply(SetMut(&KIND, p), source, FIXED);
  }
  static void apply(void* p, PartialReflectRef source) {
    ApplyResult r = try_apply(p, source);
    if (!r) platform::base::panic(r.error().message());
  }
  static ReflectKind kind(const void*) { return ReflectKind::Set; }
  static ReflectView view(const void* p) {
    return ReflectView(ReflectView::VariantType(std::in_place_index<6>, KindRef<SetTable>{&KIND, p}));
  }
  static ReflectViewMut view_mut(void* p) {
    return ReflectViewMut(ReflectViewMut::VariantType(std::in_place_index<6>, KindMut<SetTable>{&KIND, p}));
  }
  static ReflectViewOwned view_owned(void* p) {
    return ReflectViewOwned(ReflectViewOwned::VariantType(std::in_place_index<6>,
                                                          KindBox<SetTable>{&KIND, Base::into_partial(p)}));
  }
  static PartialReflectBox to_dynamic(const void* p) {
    return partial_reflect_box(set_to_dynamic_set(SetRef(&KIND, p)));
  }
  static platform::base::Expected<ReflectBox, ReflectCloneError> reflect_clone(const void* p) {
    auto out = std::make_unique<S>();
    out->reserve(self(p).size());
    for (const T& value : self(p)) {
      auto clone = Base::clone_element(value);
      if (!clone) return platform::base::Unexpected(std::move(clone).error());
      out->insert(std::move(*clone));
    }
    return ReflectBox(&TABLE, out.release());
  }
  static std::optional<u64> reflect_hash(const void*) { return std::nullopt; }
  static std::optional<bool> reflect_partial_eq(const void* p, PartialReflectRef other) {
    return set_partial_eq(SetRef(&KIND, p), other);
  }
  static FmtResult debug(const void* p, Formatter& f) { return set_debug(SetRef(&KIND, p), f); }

  static std::optional<PartialReflectRef> get(const void* p, PartialReflectRef value) {
    map_detail::Probe<T> probe(value, !FIXED);
    if (probe.get() == nullptr) return std::nullopt;
    auto found = self(p).find(*probe.get());
    if (found == self(p).end()) return std::nullopt;
    return as_partial_reflect(*found);
  }
  static usize len(const void* p) { return self(p).size(); }
  static bool is_empty(const void* p) { return self(p).empty(); }
  static SetIter iter(const void* p) {
    const S* set = &self(p);
    return SetIter([set, at = set->begin()]() mutable -> std::optional<PartialReflectRef> {
      if (at == set->end()) return std::nullopt;
      return as_partial_reflect(*at++);
    });
  }
  static std::vector<PartialReflectBox> drain(void* p) {
    std::vector<PartialReflectBox> out;
    out.reserve(self(p).size());
    while (!self(p).empty())
      out.push_back(partial_reflect_box(std::move(self(p).extract(self(p).begin()).value())));
    return out;
  }
  static void retain(void* p, const SetRetain& keep) {
    S& set = self(p);
    for (auto at = set.begin(); at != set.end();) {
      if (keep(as_partial_reflect(*at))) {
        ++at;
      } else {
        set.erase(at++);
      }
    }
  }
  static DynamicSet to_dynamic_set(const void* p) { return set_to_dynamic_set(SetRef(&KIND, p)); }
  static bool insert_boxed(void* p, PartialReflectBox value) {
    T v = map_detail::owned_as<T, S>(std::move(value), "value");
    S& set = self(p);
    auto found = set.find(v);
    if (found == set.end()) {
      set.insert(std::move(v));
      return true;
    }
    if constexpr (!FIXED) {
      // The new value takes the place of the stored equal one.
      auto node = set.extract(found);
      node.value() = std::move(v);
      set.insert(std::move(node));
    }
    return false;
  }
  static bool remove(void* p, PartialReflectRef value) {
    map_detail::Probe<T> probe(value);
    if (probe.get() == nullptr) return false;
    return self(p).erase(*probe.get()) > 0;
  }
  static bool contains(const void* p, PartialReflectRef value) {
    map_detail::Probe<T> probe(value);
    return probe.get() != nullptr && self(p).contains(*probe.get());
  }
};

template <class S>
constexpr ReflectTable HashSetOps<S>::TABLE = make_reflect_table<HashSetOps<S>>();

template <class S>
constexpr SetTable HashSetOps<S>::KIND{
    .partial = &HashSetOps<S>::TABLE.partial,
    .get = &HashSetOps<S>::get,
    .len = &HashSetOps<S>::len,
    .is_empty = &HashSetOps<S>::is_empty,
    .iter = &HashSetOps<S>::iter,
    .drain = &HashSetOps<S>::drain,
    .retain = &HashSetOps<S>::retain,
    .to_dynamic_set = &HashSetOps<S>::to_dynamic_set,
    .insert_boxed = &HashSetOps<S>::insert_boxed,
    .remove = &HashSetOps<S>::remove,
    .contains = &HashSetOps<S>::contains,
};

template <class T>
requires Reflected<T> && IsFromReflect<T>
struct ReflectTableOf<std::unordered_set<T>> {
  static constexpr const ReflectTable* get() { return &HashSetOps<std::unordered_set<T>>::TABLE; }
};

// A hash set from a Set view whose values all convert.
template <class S>
std::optional<S> hash_set_from_reflect(PartialReflectRef value) {
  using T = typename S::key_type;
  std::optional<SetRef> set = as_set(value);
  if (!set) return std::nullopt;
  S out;
  out.reserve(set->len());
  SetIter values = set->iter();
  while (std::optional<PartialReflectRef> element = values.next()) {
    std::optional<T> converted = FromReflect<T>::from_reflect(*element);
    if (!converted) return std::nullopt;
    out.insert(std::move(*converted));
  }
  return out;
}

template <class T>
requires IsFromReflect<T>
struct FromReflect<std::unordered_set<T>> {
  static std::optional<std::unordered_set<T>> from_reflect(PartialReflectRef value) {
    return hash_set_from_reflect<std::unordered_set<T>>(value);
  }
};

}  // namespace kelvra_reflect
