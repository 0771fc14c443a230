#pragma once

#include <kelvra_reflect/declare/declare.hpp>
#include <kelvra_reflect/type/generics.hpp>
#include <kelvra_reflect/kinds/sequence_ops.hpp>
#include <kelvra_reflect/type/type_info.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kelvra_reflect {

class DynamicMap;
class MapIter;

// One entry of a map, read-only.
struct MapEntryRef {
  PartialReflectRef key;
  PartialReflectRef value;
};

// One owned entry, as drain gives them.
struct MapEntryBox {
  PartialReflectBox key;
  PartialReflectBox value;
};

// Called with each entry; false removes and destroys it.
using MapRetain = std::function<bool(PartialReflectRef, PartialReflectMut)>;

// The Map operations of one type, after its PartialReflect table.
struct MapTable {
  const PartialReflectTable* partial;
  std::optional<PartialReflectRef> (*get)(const void*, PartialReflectRef);  // 1
  std::optional<PartialReflectMut> (*get_mut)(void*, PartialReflectRef);    // 2
  usize (*len)(const void*);                                                // 3
  bool (*is_empty)(const void*);                                            // 4
  MapIter (*iter)(const void*);                                             // 5
  std::vector<MapEntryBox> (*drain)(void*);                                 // 6: the map stays, empty
  void (*retain)(void*, const MapRetain&);                                  // 7
  DynamicMap (*to_dynamic_map)(const void*);                                // 8
  std::optional<PartialReflectBox> (*insert_boxed)(void*, PartialReflectBox, PartialReflectBox);  // 9
  std::optional<PartialReflectBox> (*remove)(void*, PartialReflectRef);                           // 10
  const MapInfo* (*get_represented_map_info)(const void*);                                        // 11
};

// The entries of a map in storage order; owns its position.
class MapIter {
 public:
  using Next = std::function<std::optional<MapEntryRef>()>;
  explicit MapIter(Next next) : next_(std::move(next)) {}

  std::optional<MapEntryRef> next() { return next_(); }

 private:
  Next next_;
};

// Any map, read-only.
class MapRef {
 public:
  MapRef(const MapTable* table, const void* value) : table_(table), value_(value) {}
  MapRef(KindRef<MapTable> view) : table_(view.table), value_(view.value) {}

  [[nodiscard]] const MapTable* table() const { return table_; }
  [[nodiscard]] const void* data() const { return value_; }
  [[nodiscard]] PartialReflectRef as_partial() const { return PartialReflectRef(table_->partial, value_); }
  [[nodiscard]] std::optional<PartialReflectRef> get(PartialReflectRef key) const {
    return table_->get(value_, key);
  }
  [[nodiscard]] usize len() const { return table_->len(value_); }
  [[nodiscard]] bool is_empty() const { return table_->is_empty(value_); }
  [[nodiscard]] MapIter iter() const { return table_->iter(value_); }
  [[nodiscard]] DynamicMap to_dynamic_map() const;
  [[nodiscard]] const MapInfo* get_represented_map_info() const {
    return table_->get_represented_map_info(value_);
  }

 private:
  const MapTable* table_;
  const void* value_;
};

// Any map, mutable.
class MapMut {
 public:
  MapMut(const MapTable* table, void* value) : table_(table), value_(value) {}
  MapMut(KindMut<MapTable> view) : table_(view.table), value_(view.value) {}

  [[nodiscard]] MapRef as_ref() const { return MapRef(table_, value_); }
  [[nodiscard]] PartialReflectMut as_partial() const { return PartialReflectMut(table_->partial, value_); }
  [[nodiscard]] std::optional<PartialReflectMut> get_mut(PartialReflectRef key) const {
    return table_->get_mut(value_, key);
  }
  [[nodiscard]] usize len() const { return table_->len(value_); }
  [[nodiscard]] std::vector<MapEntryBox> drain() const { return table_->drain(value_); }
  void retain(const MapRetain& keep) const { table_->retain(value_, keep); }
  std::optional<PartialReflectBox> insert_boxed(PartialReflectBox key, PartialReflectBox value) const {
    return table_->insert_boxed(value_, std::move(key), std::move(value));
  }
  std::optional<PartialReflectBox> remove(PartialReflectRef key) const { return table_->remove(value_, key); }

 private:
  const MapTable* table_;
  void* value_;
};

// The Map view of a value, if it gives one.
std::optional<MapRef> as_map(PartialReflectRef value);
std::optional<MapMut> as_map_mut(PartialReflectMut value);

// Shared behaviour of maps: a DynamicMap of the to_dynamic copies of the
// entries, representing the value's represented type (a non-map type stops
// the program).
DynamicMap map_to_dynamic_map(MapRef map);
// The MapInfo of the represented type when it is a map.
const MapInfo* map_represented_info(PartialReflectRef value);
// Patches any map from a Map source: values under keys the target has are
// applied in place, missing entries inserted as to_dynamic copies, and then
// entries whose keys the source lacks removed. The first value error is
// passed on unchanged, and nothing is removed then.
//
// A fixed table passes `try_insert`, which converts a missing entry once into
// its key and value types and inserts the pair, or answers MismatchedTypes
// (ending the apply) for one that does not convert; with it, an own key the
// source's get does not find is asked for again in its dynamic form before its
// entry is removed, so applying a map read from text, with dynamic keys,
// leaves exactly its entries.
using MapTryInsert = std::optional<ApplyError> (*)(void* map, PartialReflectRef key, PartialReflectRef value);
ApplyResult map_try_apply(MapMut map, PartialReflectRef source, MapTryInsert try_insert = nullptr);
// map_try_apply; an error stops the program with its display message.
void map_apply(MapMut map, PartialReflectRef source);
// False unless the other value is a map with as many entries, each of whose
// keys it finds; then the first value comparison that is not true, else true.
std::optional<bool> map_partial_eq(MapRef map, PartialReflectRef other);
// Map style: {k: v, k: v}.
FmtResult map_debug(MapRef map, Formatter& f);

// A map that only has the shape: owned keys and values found by the keys' own reflected hash and equality,
// and perhaps the TypeInfo of the map type it stands for. Keys without a hash share one bucket, searched by
// equality (linearly; see map.cpp); a key not equal to itself, or an undecided comparison, stops the program.
class DynamicMap {
 public:
  DynamicMap() = default;
  DynamicMap(DynamicMap&&) noexcept = default;
  DynamicMap& operator=(DynamicMap&&) noexcept = default;

  [[nodiscard]] const TypeInfo* represented_type() const { return represented_type_; }
  // None clears; a map info is stored; any other kind stops the program.
  void set_represented_type(const TypeInfo* info);

  // The value that was under an equal key, which keeps its key object.
  std::optional<PartialReflectBox> insert_boxed(PartialReflectBox key, PartialReflectBox value);
  template <Reflected K, Reflected V>
  std::optional<PartialReflectBox> insert(K key, V value) {
    return insert_boxed(partial_reflect_box(std::move(key)), partial_reflect_box(std::move(value)));
  }

  [[nodiscard]] std::optional<PartialReflectRef> get(PartialReflectRef key) const;
  [[nodiscard]] std::optional<PartialReflectMut> get_mut(PartialReflectRef key);
  std::optional<PartialReflectBox> remove(PartialReflectRef key);
  [[nodiscard]] usize len() const { return len_; }
  [[nodiscard]] bool is_empty() const { return len_ == 0; }
  [[nodiscard]] MapIter iter() const;
  // The entries in storage order; the map stays, empty.
  std::vector<MapEntryBox> drain();
  void retain(const MapRetain& keep);

  [[nodiscard]] MapRef as_map() const;
  [[nodiscard]] MapMut as_map_mut();

 private:
  using Bucket = std::vector<MapEntryBox>;

  [[nodiscard]] usize bucket_of(PartialReflectRef key) const;
  // The stored entry with a key equal to `key`.
  [[nodiscard]] const MapEntryBox* find(PartialReflectRef key) const;
  void grow();

  const TypeInfo* represented_type_ = nullptr;
  std::vector<Bucket> buckets_;
  usize len_ = 0;
};

inline constexpr NamedPath DYNAMIC_MAP_PATH = KELVRA_NAMED_PATH("kelvra_reflect", "DynamicMap");

template <>
struct TypePath<DynamicMap> : NamedTypePath<DYNAMIC_MAP_PATH> {};

namespace map_detail {
extern const PartialReflectTable DYNAMIC_PARTIAL;
extern const MapTable DYNAMIC_KIND;

// The reflected hash of a value of a dynamic set (a dynamic map keeps keys
// without one apart); one without it stops the program naming its type.
u64 internal_hash(PartialReflectRef key);
}  // namespace map_detail

PartialReflectRef as_partial_reflect(const DynamicMap& value);
PartialReflectMut as_partial_reflect_mut(DynamicMap& value);
PartialReflectBox partial_reflect_box(DynamicMap value);

inline DynamicMap MapRef::to_dynamic_map() const { return table_->to_dynamic_map(value_); }

// ---- Hash maps: std::unordered_map<K, V> and the engine's fixed-seed map ----

// The hash map's path: "std::HashMap<K, V>" (short "HashMap<K, V>", ident
// "HashMap").
inline constexpr NamedPath HASH_MAP_PATH = KELVRA_NAMED_PATH("std", "HashMap");

template <class K, class V>
struct TypePath<std::unordered_map<K, V>> : GenericTypePath<std::unordered_map<K, V>, HASH_MAP_PATH, K, V> {};

namespace map_detail {
struct InfoDefinition;

// True for the engine's fixed-seed tables (kinds/hash_collections.hpp). Their
// `get` and `get_mut` take only a key of the stored type, with no conversion;
// their dynamic form keeps concrete keys; a bad insertion stops the program
// with "Attempted to insert invalid key of type ...", and map apply answers an
// entry that cannot be inserted with MismatchedTypes in place of stopping.
// The standard containers convert probes and keep their own messages.
template <class Table>
inline constexpr bool FIXED_TABLE = false;

// A stored key or element of a concrete map or set from a probe: the probe
// itself when it is a T, else (with `convert`) built with from_reflect.
template <class T>
struct Probe {
  const T* direct = nullptr;
  std::optional<T> built;

  explicit Probe(PartialReflectRef value, bool convert = true) {
    if (std::optional<ReflectRef> reflect = value.try_as_reflect()) direct = reflect->downcast_ref<T>();
    if (direct == nullptr && convert) built = FromReflect<T>::from_reflect(value);
  }
  [[nodiscard]] const T* get() const { return direct != nullptr ? direct : (built ? &*built : nullptr); }
};

// Stops the program for a value that cannot be inserted into a table.
// `role` is "key" or "value".
[[noreturn]] void invalid_insert(std::string_view role, std::string_view given_path,
                                 std::string_view owner_path, bool fixed_table);
// Stops the program for a key of a fixed table that does not rebuild as its
// key type.
[[noreturn]] void invalid_clone_key(std::string_view given_path);

// An owned value as a T; a value that is not one and cannot be built as one
// stops the program.
template <class T, class Owner>
T owned_as(PartialReflectBox value, std::string_view role) {
  auto taken = take_from_reflect<T>(std::move(value));
  if (!taken)
    invalid_insert(role, taken.error().as_ref().type_path(), TypePath<Owner>::type_path(),
                   FIXED_TABLE<Owner>);
  return std::move(*taken);
}

// The dynamic form of a fixed table: concrete keys (a key that does not
// rebuild stops the program), dynamic values.
DynamicMap concrete_key_dynamic_map(MapRef map, PartialReflectBox (*key_copy)(PartialReflectRef));
}  // namespace map_detail

// Static type information of a hash map type; all hash maps share one cell.
// The generic parameters are the key "K" and the value "V"; a hasher is not
// among them.
template <class M>
const TypeInfo& hash_map_type_info() {
  using K = typename M::key_type;
  using V = typename M::mapped_type;
  return generic_type_info<map_detail::InfoDefinition, M>([] {
    return TypeInfo(MapInfo::of<M, K, V>().with_generics(
        Generics{GenericInfo{TypeParamInfo::of<K>("K")}, GenericInfo{TypeParamInfo::of<V>("V")}}));
  });
}

template <class K, class V>
struct Typed<std::unordered_map<K, V>> {
  static const TypeInfo& type_info() { return hash_map_type_info<std::unordered_map<K, V>>(); }
};

// The operations of a hash map type M from K to V. Keys and values come in as
// owned values, moved out when they are of the stored types, else built with
// from_reflect; probes of remove are used as they are when of type K, else
// converted, and so are those of get and get_mut unless M is a fixed table.
template <class M>
struct HashMapOps : ConcreteBase<M, HashMapOps<M>> {
  using K = typename M::key_type;
  using V = typename M::mapped_type;
  using Base = ConcreteBase<M, HashMapOps<M>>;
  using Base::self;
  static constexpr bool FIXED = map_detail::FIXED_TABLE<M>;

  static const ReflectTable TABLE;
  static const MapTable KIND;

  static ApplyResult try_apply(void* p, PartialReflectRef source) {
    MapTryInsert insert = nullptr;
    if constexpr (FIXED) insert = &try_insert;
    return map_try_apply(MapMut(&KIND, p), source, insert);
  }
  static void apply(void* p, PartialReflectRef source) {
    ApplyResult r = try_apply(p, source);
    if (!r) platform::base::panic(r.error().message());
  }
  static std::optional<ApplyError> try_insert(void* p, PartialReflectRef key, PartialReflectRef value) {
    std::optional<K> k = FromReflect<K>::from_reflect(key);
    if (!k)
      return ApplyError::mismatched_types(std::string(key.type_path()),
                                          std::string(TypePath<K>::type_path()));
    std::optional<V> v = FromReflect<V>::from_reflect(value);
    if (!v)
      return ApplyError::mismatched_types(std::string(value.type_path()),
                                          std::string(TypePath<V>::type_path()));
    M& map = self(p);
    auto found = map.find(*k);
    if (found == map.end()) {
      map.emplace(std::move(*k), std::move(*v));
    } else {
      found->second = std::move(*v);
    }
    return std::nullopt;
  }
  static ReflectKind kind(const void*) { return ReflectKind::Map; }
  static ReflectView view(const void* p) {
    return ReflectView(ReflectView::VariantType(std::in_place_index<5>, KindRef<MapTable>{&KIND, p}));
  }
  static ReflectViewMut view_mut(void* p) {
    return ReflectViewMut(ReflectViewMut::VariantType(std::in_place_index<5>, KindMut<MapTable>{&KIND, p}));
  }
  static ReflectViewOwned view_owned(void* p) {
    return ReflectViewOwned(ReflectViewOwned::VariantType(std::in_place_index<5>,
                                                          KindBox<MapTable>{&KIND, Base::into_partial(p)}));
  }
  static PartialReflectBox to_dynamic(const void* p) { return partial_reflect_box(to_dynamic_map(p)); }
  static platform::base::Expected<ReflectBox, ReflectCloneError> reflect_clone(const void* p) {
    auto out = std::make_unique<M>();
    out->reserve(self(p).size());
    for (const auto& [key, value] : self(p)) {
      auto key_clone = Base::clone_element(key);
      if (!key_clone) return platform::base::Unexpected(std::move(key_clone).error());
      auto value_clone = Base::clone_element(value);
      if (!value_clone) return platform::base::Unexpected(std::move(value_clone).error());
      out->emplace(std::move(*key_clone), std::move(*value_clone));
    }
    return ReflectBox(&TABLE, out.release());
  }
  static std::optional<u64> reflect_hash(const void*) { return std::nullopt; }
  static std::optional<bool> reflect_partial_eq(const void* p, PartialReflectRef other) {
    return map_partial_eq(MapRef(&KIND, p), other);
  }
  static FmtResult debug(const void* p, Formatter& f) { return map_debug(MapRef(&KIND, p), f); }

  static std::optional<PartialReflectRef> get(const void* p, PartialReflectRef key) {
    map_detail::Probe<K> probe(key, !FIXED);
    if (probe.get() == nullptr) return std::nullopt;
    auto found = self(p).find(*probe.get());
    if (found == self(p).end()) return std::nullopt;
    return as_partial_reflect(found->second);
  }
  static std::optional<PartialReflectMut> get_mut(void* p, PartialReflectRef key) {
    map_detail::Probe<K> probe(key, !FIXED);
    if (probe.get() == nullptr) return std::nullopt;
    auto found = self(p).find(*probe.get());
    if (found == self(p).end()) return std::nullopt;
    return as_partial_reflect_mut(found->second);
  }
  static usize len(const void* p) { return self(p).size(); }
  static bool is_empty(const void* p) { return self(p).empty(); }
  static MapIter iter(const void* p) {
    const M* map = &self(p);
    return MapIter([map, at = map->begin()]() mutable -> std::optional<MapEntryRef> {
      if (at == map->end()) return std::nullopt;
      MapEntryRef entry{as_partial_reflect(at->first), as_partial_reflect(at->second)};
      ++at;
      return entry;
    });
  }
  static std::vector<MapEntryBox> drain(void* p) {
    std::vector<MapEntryBox> out;
    out.reserve(self(p).size());
    while (!self(p).empty()) {
      auto node = self(p).extract(self(p).begin());
      out.push_back(MapEntryBox{partial_reflect_box(std::move(node.key())),
                                partial_reflect_box(std::move(node.mapped()))});
    }
    return out;
  }
  static void retain(void* p, const MapRetain& keep) {
    M& map = self(p);
    for (auto at = map.begin(); at != map.end();) {
      if (keep(as_partial_reflect(at->first), as_partial_reflect_mut(at->second))) {
        ++at;
      } else {
        map.erase(at++);
      }
    }
  }
  static PartialReflectBox key_copy(PartialReflectRef key) {
    std::optional<K> copy = FromReflect<K>::from_reflect(key);
    if (!copy) map_detail::invalid_clone_key(key.type_path());
    return partial_reflect_box(std::move(*copy));
  }
  static DynamicMap to_dynamic_map(const void* p) {
    if constexpr (FIXED) {
      return map_detail::concrete_key_dynamic_map(MapRef(&KIND, p), &key_copy);
    } else {
      return map_to_dynamic_map(MapRef(&KIND, p));
    }
  }
  static std::optional<PartialReflectBox> insert_boxed(void* p, PartialReflectBox key,
                                                       PartialReflectBox value) {
    K k = map_detail::owned_as<K, M>(std::move(key), "key");
    V v = map_detail::owned_as<V, M>(std::move(value), "value");
    M& map = self(p);
    auto found = map.find(k);
    if (found == map.end()) {
      map.emplace(std::move(k), std::move(v));
      return std::nullopt;
    }
    V old = std::exchange(found->second, std::move(v));
    return partial_reflect_box(std::move(old));
  }
  static std::optional<PartialReflectBox> remove(void* p, PartialReflectRef key) {
    map_detail::Probe<K> probe(key);
    if (probe.get() == nullptr) return std::nullopt;
    auto found = self(p).find(*probe.get());
    if (found == self(p).end()) return std::nullopt;
    auto node = self(p).extract(found);
    return partial_reflect_box(std::move(node.mapped()));
  }
  static const MapInfo* represented_map_info(const void*) { return Typed<M>::type_info().as_map(); }
};

template <class M>
constexpr ReflectTable HashMapOps<M>::TABLE = make_reflect_table<HashMapOps<M>>();

template <class M>
constexpr MapTable HashMapOps<M>::KIND{
    .partial = &HashMapOps<M>::TABLE.partial,
    .get = &HashMapOps<M>::get,
    .get_mut = &HashMapOps<M>::get_mut,
    .len = &HashMapOps<M>::len,
    .is_empty = &HashMapOps<M>::is_empty,
    .iter = &HashMapOps<M>::iter,
    .drain = &HashMapOps<M>::drain,
    .retain = &HashMapOps<M>::retain,
    .to_dynamic_map = &HashMapOps<M>::to_dynamic_map,
    .insert_boxed = &HashMapOps<M>::insert_boxed,
    .remove = &HashMapOps<M>::remove,
    .get_represented_map_info = &HashMapOps<M>::represented_map_info,
};

template <class K, class V>
requires Reflected<K> && IsFromReflect<K> && Reflected<V> && IsFromReflect<V>
struct ReflectTableOf<std::unordered_map<K, V>> {
  static constexpr const ReflectTable* get() { return &HashMapOps<std::unordered_map<K, V>>::TABLE; }
};

// A hash map from a Map view whose keys and values all convert, filled in the
// view's order; a later entry under an equal key replaces an earlier one.
template <class M>
std::optional<M> hash_map_from_reflect(PartialReflectRef value) {
  using K = typename M::key_type;
  using V = typename M::mapped_type;
  std::optional<MapRef> map = as_map(value);
  if (!map) return std::nullopt;
  M out;
  out.reserve(map->len());
  MapIter entries = map->iter();
  while (std::optional<MapEntryRef> entry = entries.next()) {
    std::optional<K> key = FromReflect<K>::from_reflect(entry->key);
    if (!key) return std::nullopt;
    std::optional<V> converted = FromReflect<V>::from_reflect(entry->value);
    if (!converted) return std::nullopt;
    out.insert_or_assign(std::move(*key), std::move(*converted));
  }
  return out;
}

template <class K, class V>
requires IsFromReflect<K> && IsFromReflect<V>
struct FromReflect<std::unordered_map<K, V>> {
  static std::optional<std::unordered_map<K, V>> from_reflect(PartialReflectRef value) {
    return hash_map_from_reflect<std::unordered_map<K, V>>(value);
  }
};

}  // namespace kelvra_reflect
